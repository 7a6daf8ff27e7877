/*
 * One pass over the bytes, without decoding UTF-8: the switch handles control bytes that have a
 * short escape, and the test after it sorts the rest into hex escapes and plain copies.
 */
#include "text/visible_text.hpp"

#include <array>
#include <cstdint>

namespace runtime {

std::string visibleText(std::string_view text) {
    static constexpr std::array<char, 16> HEX = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                 '8', '9', 'a', 'b', 'c', 'd', 'e', 'f'};
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Where char is signed, a UTF-8 byte such as 0xC5 would be negative and pass the
        // below-0x20 test.
        const auto byte = static_cast<std::uint8_t>(ch);
        switch (byte) {
            case 0x1b:
                out += "\\e";
                // Continues the for loop, so the raw byte is not appended as well.
                continue;
            case '\a':
                out += "\\a";
                continue;
            case '\t':
                out += "\\t";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            default:
                break;
        }
        if (byte < 0x20 || byte == 0x7f) {
            // Always two digits: 0x7f gives \x7f, 0x01 gives \x01.
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0x0f];
        } else {
            // A backslash is copied too, so the result cannot be decoded back unambiguously.
            out += ch;
        }
    }
    return out;
}

}  // namespace runtime

/*
 * Builds CSV records and JSON string literals in fresh strings, with no state kept between calls;
 * csvLine passes each field through csvField, so callers hand it raw text, since quotes already
 * added would be doubled.
 */
#include "katalog/text_output.hpp"

#include <array>
#include <cstdio>

namespace katalog {

std::string csvField(std::string_view text) {
    // Only a comma, quote, CR or LF forces quoting; other text, the empty field included, goes out
    // bare.
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    std::string quoted = "\"";
    for (const char ch : text) {
        // An inner quote is written twice: a"b becomes "a""b".
        if (ch == '"') {
            quoted += '"';
        }
        quoted += ch;
    }
    quoted += '"';
    return quoted;
}

std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += csvField(fields[i]);
    }
    // Added even for an empty list, which yields a lone newline.
    line += '\n';
    return line;
}

std::string jsonString(std::string_view utf8) {
    std::string quoted = "\"";
    for (const char ch : utf8) {
        // Bytes from 0x80 up stay above the control range, so UTF-8 sequences are copied
        // unchanged.
        const auto byte = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            case '\t':
                quoted += "\\t";
                break;
            default:
                if (byte < 0x20U || byte == 0x7FU) {
                    std::array<char, 8> escape{};
                    std::snprintf(escape.data(), escape.size(), "\\u%04x",
                                  static_cast<unsigned>(byte));
                    quoted += escape.data();
                } else {
                    quoted += ch;
                }
        }
    }
    quoted += '"';
    return quoted;
}

}  // namespace katalog

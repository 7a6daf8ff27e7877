/*
 * Builds output strings from plain values: counts, CSV fields and lines, JSON strings and padded
 * cells. csvLine goes through csvField to appendCsvField, where the quoting rule lives, and both
 * pads measure with displayWidth. The functions share no state, and UTF-8 input is not validated.
 */
#include "katalog/base/text_output.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace katalog {

std::string withThousands(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in where the digits still to come are a multiple of three: 1150 gets one at
        // index 1, with three left. The test i > 0 keeps 700000 from starting with one.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += ',';
        }
        text += digits[i];
    }
    return text;
}

std::string counted(std::uint64_t count, std::string_view noun) {
    std::string text = std::to_string(count);
    text += ' ';
    text += noun;
    // Only an "s" is added, so the noun must form its plural that way.
    if (count != 1) {
        text += 's';
    }
    return text;
}

void appendCsvField(std::string& out, std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
         quote = text.find('"')) {
        // Each pass copies up to and including the quote, adds its double and drops that part from
        // the view: a"b comes out as "a""b".
        out.append(text.substr(0, quote + 1));
        out.push_back('"');
        text.remove_prefix(quote + 1);
    }
    out.append(text);
    out.push_back('"');
}

std::string csvField(std::string_view text) {
    std::string out;
    appendCsvField(out, text);
    return out;
}

std::string csvLine(const std::vector<std::string>& fields) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line += csvField(fields[i]);
    }
    line += '\n';
    return line;
}

std::string jsonString(std::string_view utf8) {
    std::string quoted = "\"";
    for (const char ch : utf8) {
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

std::size_t displayWidth(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char ch) {
        // Continuation bytes have the form 10xxxxxx and are not counted, so é, the bytes C3 A9, is
        // one column.
        return (static_cast<unsigned char>(ch) & 0xC0U) != 0x80U;
    }));
}

std::string padRight(std::string text, std::size_t width) {
    const std::size_t shown = displayWidth(text);
    if (shown < width) {
        text.append(width - shown, ' ');
    }
    return text;
}

std::string padLeft(const std::string& text, std::size_t width) {
    const std::size_t shown = displayWidth(text);
    return shown < width ? std::string(width - shown, ' ') + text : text;
}

}  // namespace katalog

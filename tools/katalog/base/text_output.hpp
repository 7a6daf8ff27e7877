// The small pieces of the tool's output texts: a counted noun for its messages, and the
// quoting of its machine-readable output, RFC 4180 CSV fields and JSON strings (UTF-8 in,
// escaped as JSON requires).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace katalog {

// The count and its noun, the noun with an "s" for any count but one: "1 record",
// "0 records", "18 master CDs".
std::string counted(std::uint64_t count, std::string_view noun);

// The number with a comma between each three digits: "1,150", "700,000".
std::string withThousands(std::uint64_t count);

// Quoted only when it holds a comma, a double quote, CR or LF; inner quotes doubled.
std::string csvField(std::string_view text);
// The same, appended to `out`.
void appendCsvField(std::string& out, std::string_view text);
// One CSV line of the fields, ended by LF.
std::string csvLine(const std::vector<std::string>& fields);

// The columns a UTF-8 text takes on a terminal, one a character; and the text padded with
// spaces to `width` columns, after it or before it (a longer one is left as it is).
std::size_t displayWidth(std::string_view utf8);
std::string padRight(std::string text, std::size_t width);
std::string padLeft(const std::string& text, std::size_t width);

// The text in double quotes with ", \ and the control characters escaped.
std::string jsonString(std::string_view utf8);

}  // namespace katalog

// A page of catalogue rows as JSON text, written straight into one buffer: each code-page
// byte by a table of its escaped UTF-8 form, each number by to_chars, with no document and
// no allocation beyond the buffer itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/cd_record.hpp"

namespace katalog::serve {

// The most bytes appendRowJson adds for the record (it needs them all free to write in).
[[nodiscard]] std::size_t rowJsonBound(const catalogue::CdRecord& record);

// A JSON string of UTF-8 text, quoted, with quote, backslash and control bytes escaped.
void appendJsonString(std::string& out, std::string_view utf8);

// The record's row {"name":...,"markable":...,"position":P,"index":I} with its code-page
// texts in UTF-8.
void appendRowJson(std::string& out, const catalogue::CdRecord& record, std::size_t position,
                   std::uint32_t index);

}  // namespace katalog::serve

// A record's fields as text: the columns of its CSV form (the names and order import reads
// and export writes), and one record's fields in UTF-8 for a CSV row or a JSON object, as
// export and the order report print them.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/cd_record.hpp"
#include "katalog/base/code_page.hpp"

namespace katalog {

// The columns of the CSV form of a category file, in the order export writes them.
inline constexpr std::array<std::string_view, 7> CSV_COLUMNS = {
    "name", "code", "disks", "size_kb", "cd", "directory", "update"};

// The fields of one record as the CSV columns show them, in CSV_COLUMNS order.
std::vector<std::string> recordFields(const catalogue::CdRecord& record, Cp437Converter& converter);
// The members of one record's JSON object without the braces, e.g. "name":"X",...
std::string recordJsonMembers(const catalogue::CdRecord& record, Cp437Converter& converter);

}  // namespace katalog

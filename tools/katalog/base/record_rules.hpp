// What a record must be for the browser to show and use it, shared by import (which refuses
// what breaks them) and check (which reports it in files made some other way): the numbers
// fit their list columns, the size fits on one CD, the name, code and directory are there;
// and what is probably a slip (no kB, no disks, no CD number, a code used twice, a directory
// wider than its list column, a row that reaches the screen's last column).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/cd_record.hpp"
#include "katalog/base/diagnostic.hpp"

namespace katalog {

struct RecordFinding {
    Severity severity;
    std::string_view field;  // the CSV column name
    std::string message;
};

// The findings of one record on its own, in column order.
std::vector<RecordFinding> recordFindings(const catalogue::CdRecord& record);

// The number's decimal text is wider than its list column: it would push the rest of the
// row to the right and break the screen.
bool widerThanColumn(std::int64_t value, std::size_t columnWidth);

}  // namespace katalog

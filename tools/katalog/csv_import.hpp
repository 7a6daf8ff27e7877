// Builds the records of one category file from a shop spreadsheet exported as CSV: the
// header names the columns, every text is converted to code page 437 and checked against
// its field, every number against its range, every update number for being in 1..4000
// and unique. Writes nothing itself.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/cd_record.hpp"
#include "katalog/diagnostic.hpp"

namespace katalog {

// The columns of the CSV form of a category file, in the order export writes them.
inline constexpr std::array<std::string_view, 7> CSV_COLUMNS = {
    "name", "code", "disks", "size_kb", "cd", "directory", "update"};

struct ImportOptions {
    bool transliterate = false;  // characters code page 437 lacks: nearest form, a warning
    bool truncate = false;       // texts longer than their field: cut, a warning
};

struct ImportResult {
    std::vector<catalogue::CdRecord> records;
    std::vector<Diagnostic> diagnostics;
};

// `fileName` only names the input in the diagnostics.
ImportResult importCsv(std::string_view csvText, const std::string& fileName,
                       const ImportOptions& options);

}  // namespace katalog

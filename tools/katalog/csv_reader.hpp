// Splits CSV text (RFC 4180 quoting, CR LF or LF line ends) into rows of fields with the
// line each field starts on, through libcsv. Knows nothing of what the columns mean.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace katalog {

struct CsvField {
    std::string text;
    std::size_t line = 0;
};

struct CsvRow {
    std::size_t line = 0;  // the line the row starts on
    std::vector<CsvField> fields;
};

struct CsvParseError {
    std::size_t line = 0;
    std::string message;
};

struct CsvTable {
    std::vector<CsvRow> rows;
    std::optional<CsvParseError> error;
};

// Fields are taken exactly: spaces around them are kept, and a byte-order mark at the
// very start is passed over.
CsvTable parseCsv(std::string_view text);

}  // namespace katalog

// Builds the records of one category file from a shop spreadsheet exported as CSV: the
// header names the columns (its separator found or given), every text is converted to code
// page 437 and checked against its field, every number against its range and its list
// column, every update number for being in 1..4000 and unique, and every record against
// what the browser can show. The file comes in pieces and rows are handled as they end, so
// memory stays flat in the input's size. Writes nothing itself.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/cd_record.hpp"
#include "katalog/base/diagnostic.hpp"
#include "katalog/base/record_text.hpp"

namespace katalog {

// The Croatian headings a shop's spreadsheet names the columns by, each for one column of
// CSV_COLUMNS; matched as the column names are, and with č, ć, š, ž and đ as c, c, s, z
// and d ("Šifra" is sifra).
struct HeadingAlias {
    std::string_view heading;
    std::string_view column;
};
inline constexpr std::array<HeadingAlias, 15> HEADING_ALIASES = {{{"naziv", "name"},
                                                                  {"ime", "name"},
                                                                  {"naslov", "name"},
                                                                  {"sifra", "code"},
                                                                  {"kod", "code"},
                                                                  {"disk", "disks"},
                                                                  {"diskova", "disks"},
                                                                  {"diskete", "disks"},
                                                                  {"velicina", "size_kb"},
                                                                  {"kb", "size_kb"},
                                                                  {"cd_broj", "cd"},
                                                                  {"direktorij", "directory"},
                                                                  {"mapa", "directory"},
                                                                  {"putanja", "directory"},
                                                                  {"azuriranje", "update"}}};

// The headings by column, for the help: "name: naziv, ime, naslov; code: sifra, kod; ...".
std::string headingAliasesText();

struct ImportOptions {
    bool transliterate = false;     // characters code page 437 lacks: nearest form, a warning
    bool truncate = false;          // texts longer than their field: cut, a warning
    std::optional<char> separator;  // none: found from the header line
    std::vector<std::string> ignoredColumns;  // header names whose fields are passed over
    std::string fromEncoding;                 // empty: the file is UTF-8
    // Between the thousands of a number ("4.500", "4 500"): '.', ',' or ' ' (which takes a
    // no-break space too); none: a number is digits only.
    std::optional<char> thousands;
};

// The digits of a number written with `separator` between its thousands ("4.500" with '.'
// is "4500"): groups of three after a first one of one to three digits; empty otherwise.
std::optional<std::string> withoutThousands(std::string_view text, char separator);

struct ImportResult {
    std::vector<catalogue::CdRecord> records;  // empty when there is an error
    DiagnosticList diagnostics;
};

class CsvImport {
  public:
    // `fileName` only names the input in the diagnostics. Throws std::invalid_argument for
    // an encoding iconv does not know.
    CsvImport(std::string fileName, ImportOptions options);
    ~CsvImport();
    CsvImport(const CsvImport&) = delete;
    CsvImport& operator=(const CsvImport&) = delete;

    // The next piece of the file. False once nothing more needs reading (the header or
    // the CSV itself is broken).
    bool feed(std::string_view bytes);
    ImportResult finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The whole text at once.
ImportResult importCsv(std::string_view csvText, const std::string& fileName,
                       const ImportOptions& options);

}  // namespace katalog

// Splits CSV text (RFC 4180 quoting, CR LF, LF or CR line ends, a comma, semicolon or tab
// between fields) into rows of fields with the line each field starts on, through libcsv.
// The text comes in pieces of any size and each row goes to the caller as soon as it ends,
// so memory stays flat however long the input: a field longer than MAX_FIELD_BYTES stops
// the reading, and a row keeps at most MAX_ROW_FIELDS fields (counting the rest). Knows
// nothing of what the columns mean.
#pragma once

#include <csv.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace katalog {

inline constexpr std::size_t MAX_FIELD_BYTES = 65536;
inline constexpr std::size_t MAX_ROW_FIELDS = 256;

struct CsvField {
    std::string text;
    std::size_t line = 0;
};

struct CsvRow {
    std::size_t line = 0;  // the line the row starts on
    std::vector<CsvField> fields;
    std::size_t fieldCount = 0;  // fields in the row, kept or not
};

struct CsvParseError {
    std::size_t line = 0;
    std::string message;
    std::optional<std::size_t> field;  // the 0-based place in its row of the field it is in
};

// The separator the header line uses: whichever of comma, semicolon and tab it holds most
// often outside double quotes; a comma when it holds none of them.
char detectSeparator(std::string_view headerLine);

class CsvReader {
  public:
    // Gets each row as it ends; returns false to stop the reading.
    using RowHandler = std::function<bool(const CsvRow&)>;

    CsvReader(char separator, RowHandler onRow);
    ~CsvReader();
    CsvReader(const CsvReader&) = delete;
    CsvReader& operator=(const CsvReader&) = delete;

    // The next piece of the text. False once the text has an error or the handler stopped;
    // what follows is then not read. A byte-order mark at the very start is passed over.
    bool feed(std::string_view text);
    // The end of the text: the last row, if it has no line end.
    bool finish();

    [[nodiscard]] const std::optional<CsvParseError>& error() const { return error_; }

  private:
    static void onField(void* data, std::size_t size, void* self);
    static void onRowEnd(int terminator, void* self);
    bool feedSegment(std::string_view segment);
    // What libcsv refused at `at` of the segment: a quote inside a field not in quotes, or
    // a closing quote followed by more than a separator or a line end.
    [[nodiscard]] CsvParseError quoteOutOfPlace(std::string_view segment, std::size_t at) const;
    [[nodiscard]] std::size_t fieldInRow() const;

    csv_parser parser_{};
    RowHandler onRow_;
    CsvRow row_;
    std::size_t line_ = 1;
    std::size_t rowLine_ = 1;
    std::size_t nextFieldLine_ = 1;
    bool rowOpen_ = false;     // a field of the row has ended
    bool rowContent_ = false;  // a byte of the row has been read
    bool stopped_ = false;
    bool crEnded_ = false;     // the last piece ended with a CR, whose LF may come next
    std::size_t bomSeen_ = 0;  // how much of a byte-order mark the text has begun with
    bool pastStart_ = false;
    std::optional<CsvParseError> error_;
};

struct CsvTable {
    std::vector<CsvRow> rows;
    std::optional<CsvParseError> error;
};

// The whole text at once, for small inputs and tests.
CsvTable parseCsv(std::string_view text, char separator = ',');

}  // namespace katalog

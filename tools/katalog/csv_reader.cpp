/*
 * Feeds the text to libcsv one byte at a time and gathers what its callbacks deliver in a
 * ParseProgress, passed to them as the context pointer. Before each byte parseCsv marks the row
 * and the field that the byte opens; onField and onRowEnd store them and clear the marks, so that
 * the next byte can open the next one. The closing csv_fini delivers a last row without a line
 * end, so it needs the same callbacks.
 */
#include "katalog/csv_reader.hpp"

#include <csv.h>

namespace katalog {

namespace {

// What the libcsv callbacks see while the text is fed to the parser one byte at a time,
// so that every field knows the line it started on.
struct ParseProgress {
    CsvTable table;
    CsvRow row;
    std::size_t line = 1;
    bool rowOpen = false;
    bool fieldOpen = false;
    std::size_t fieldLine = 1;
};

void onField(void* data, std::size_t size, void* context) {
    auto& progress = *static_cast<ParseProgress*>(context);
    CsvField field;
    if (size > 0) {
        field.text.assign(static_cast<const char*>(data), size);
    }
    field.line = progress.fieldLine;
    progress.row.fields.push_back(std::move(field));
    progress.fieldOpen = false;
}

void onRowEnd(int /*terminator*/, void* context) {
    auto& progress = *static_cast<ParseProgress*>(context);
    progress.table.rows.push_back(std::move(progress.row));
    progress.row = CsvRow{};
    progress.rowOpen = false;
    progress.fieldOpen = false;
}

// No byte counts as a space, so libcsv keeps the spaces around unquoted fields.
int noSpaces(unsigned char /*byte*/) {
    return 0;
}

class Parser {
  public:
    Parser() : ok_(csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) == 0) {
        csv_set_space_func(&parser_, noSpaces);
    }
    ~Parser() { csv_free(&parser_); }
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    [[nodiscard]] bool ok() const { return ok_; }
    csv_parser* get() { return &parser_; }

  private:
    // Declared before ok_, whose initialiser runs csv_init on it: the other way round, the braces
    // would zero the parser after its setup.
    csv_parser parser_{};
    bool ok_;
};

}  // namespace

CsvTable parseCsv(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    ParseProgress progress;
    Parser parser;
    if (!parser.ok()) {
        progress.table.error = CsvParseError{0, "the CSV parser could not start"};
        return progress.table;
    }
    for (const char ch : text) {
        const bool lineEnd = ch == '\r' || ch == '\n';
        // A line end outside a row opens nothing, so the LF of a CR LF and blank lines add no row;
        // they still count as lines through the LF.
        if (!progress.rowOpen && !lineEnd) {
            progress.rowOpen = true;
            progress.row.line = progress.line;
        }
        if (progress.rowOpen && !progress.fieldOpen) {
            progress.fieldOpen = true;
            progress.fieldLine = progress.line;
        }
        if (csv_parse(parser.get(), &ch, 1, onField, onRowEnd, &progress) != 1) {
            progress.table.error = CsvParseError{
                progress.line, csv_error(parser.get()) == CSV_EPARSE
                                   ? "a double quote out of place (fields with commas, quotes or "
                                     "line breaks go in double quotes, inner quotes doubled)"
                                   : csv_strerror(csv_error(parser.get()))};
            return progress.table;
        }
        if (ch == '\n') {
            ++progress.line;
        }
    }
    if (csv_fini(parser.get(), onField, onRowEnd, &progress) != 0) {
        // An unclosed quote swallows the rest of the text, so the error names the line where the
        // open row began, not the last line reached.
        progress.table.error =
            CsvParseError{progress.row.line != 0 ? progress.row.line : progress.line,
                          "a quoted field is not closed"};
    }
    return progress.table;
}

}  // namespace katalog

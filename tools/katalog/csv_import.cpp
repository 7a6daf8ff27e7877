/*
 * Builds catalogue records from CSV text, all or none: one error leaves the result without
 * records. parseCsv splits the text, mapHeader finds which field holds each column, and importCsv
 * then takes the rows one at a time, with importText and importNumber converting the fields and
 * reporting through a RowContext. Checking goes on after a bad field or row, so one run can report
 * several problems. Warnings do not keep a record out.
 */
#include "katalog/csv_import.hpp"

#include <charconv>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>

#include "katalog/cp437.hpp"
#include "katalog/csv_reader.hpp"
#include "order/tag_block.hpp"

namespace katalog {

namespace {

// The values index both CSV_COLUMNS and the positions mapHeader returns, so their order must stay
// that of CSV_COLUMNS; COLUMN_COUNT is the number of columns, not one of them.
enum Column : std::size_t { NAME, CODE, DISKS, SIZE_KB, CD, DIRECTORY, UPDATE, COLUMN_COUNT };

// Made anew for each row, so rowOk starts true every time, while the converter and the diagnostics
// behind the references are shared by the rows. An Error turns rowOk off for the rest of the row,
// a Warning leaves it.
struct RowContext {
    const std::string& fileName;
    const ImportOptions& options;
    Cp437Converter& converter;
    std::vector<Diagnostic>& diagnostics;
    bool rowOk = true;

    void report(Severity severity, std::size_t line, std::string_view field, std::string message) {
        diagnostics.push_back(
            {severity, fileName, line, 0, std::string(field), std::move(message)});
        if (severity == Severity::Error) {
            rowOk = false;
        }
    }
};

// Converts a field to code page 437 and stores it, or reports an error and leaves target as it
// was. The length is checked after conversion, when each character is one byte: Zürich is seven
// bytes in UTF-8 but counts as six against N.
template <std::size_t N>
void importText(RowContext& context, const CsvField& field, std::string_view column,
                runtime::Text<N>& target) {
    Cp437Text text = context.converter.fromUtf8(field.text, context.options.transliterate);
    if (text.failedColumn) {
        const std::string what =
            text.malformedUtf8 ? "byte " + describeCharacter(text.failedCharacter) + " is not UTF-8"
                               : "character " + describeCharacter(text.failedCharacter) +
                                     " has no code page 437 form";
        // The hint is left out where --translit would not help: the bytes are not UTF-8, or it is
        // already on.
        context.report(Severity::Error, field.line, column,
                       "column " + std::to_string(*text.failedColumn) + ": " + what +
                           (text.malformedUtf8 || context.options.transliterate
                                ? ""
                                : " (--translit writes the nearest one)"));
        return;
    }
    for (const Replacement& replacement : text.replacements) {
        context.report(Severity::Warning, field.line, column,
                       "column " + std::to_string(replacement.column) + ": " +
                           describeCharacter(replacement.original) + " written as \"" +
                           replacement.written + "\"");
    }
    if (text.bytes.size() > N) {
        if (!context.options.truncate) {
            context.report(Severity::Error, field.line, column,
                           "text of " + std::to_string(text.bytes.size()) +
                               " characters is longer than its field (" + std::to_string(N) +
                               "; --truncate cuts it)");
            return;
        }
        context.report(Severity::Warning, field.line, column,
                       "text of " + std::to_string(text.bytes.size()) + " characters cut to " +
                           std::to_string(N));
    }
    target.assign(text.bytes);
}

std::optional<std::int64_t> importNumber(RowContext& context, const CsvField& field,
                                         std::string_view column, std::int64_t lo,
                                         std::int64_t hi) {
    std::int64_t value = 0;
    const char* first = field.text.data();
    const char* last = first + field.text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    // from_chars takes no leading blank or plus sign, and end falls short of last in 12a or 12.5,
    // so texts like these are refused here.
    if (field.text.empty() || error == std::errc::invalid_argument || end != last) {
        context.report(Severity::Error, field.line, column,
                       "\"" + field.text + "\" is not a whole number");
        return std::nullopt;
    }
    // Digits too large for 64 bits pass the check above, since from_chars still reads to their
    // end. value then stays 0, which may lie within lo..hi, so the error code has to be tested as
    // well.
    if (error == std::errc::result_out_of_range || value < lo || value > hi) {
        context.report(
            Severity::Error, field.line, column,
            field.text + " is outside " + std::to_string(lo) + ".." + std::to_string(hi));
        return std::nullopt;
    }
    return value;
}

// Which CSV field holds each column; reports what is missing, repeated or unknown.
std::optional<std::array<std::size_t, COLUMN_COUNT>> mapHeader(const CsvRow& header,
                                                               const std::string& fileName,
                                                               std::vector<Diagnostic>& out) {
    constexpr std::size_t ABSENT = std::numeric_limits<std::size_t>::max();
    std::array<std::size_t, COLUMN_COUNT> position{};
    position.fill(ABSENT);
    bool ok = true;
    for (std::size_t i = 0; i < header.fields.size(); ++i) {
        const std::string& name = header.fields[i].text;
        std::size_t column = 0;
        // Names have to match exactly, in case and blanks too.
        while (column < COLUMN_COUNT && CSV_COLUMNS[column] != name) {
            ++column;
        }
        if (column == COLUMN_COUNT) {
            out.push_back({Severity::Error, fileName, header.line, 0, "",
                           "unknown column \"" + name + "\" in the header"});
            ok = false;
        } else if (position[column] != ABSENT) {
            out.push_back({Severity::Error, fileName, header.line, 0, name,
                           "column named twice in the header"});
            ok = false;
        } else {
            position[column] = i;
        }
    }
    for (std::size_t column = 0; column < COLUMN_COUNT; ++column) {
        if (position[column] == ABSENT) {
            out.push_back({Severity::Error, fileName, header.line, 0,
                           std::string(CSV_COLUMNS[column]), "column missing from the header"});
            ok = false;
        }
    }
    // Unknown, repeated and missing names each clear ok, so a header that gets past here has the
    // seven columns once each, in any order. If the name column is the third field, position[NAME]
    // is 2.
    if (!ok) {
        return std::nullopt;
    }
    return position;
}

}  // namespace

ImportResult importCsv(std::string_view csvText, const std::string& fileName,
                       const ImportOptions& options) {
    ImportResult result;
    // Called without a separator, so the fields are split at commas.
    const CsvTable table = parseCsv(csvText);
    // Rows read before the error are in the table but are not used.
    if (table.error) {
        result.diagnostics.push_back(
            {Severity::Error, fileName, table.error->line, 0, "", table.error->message});
        return result;
    }
    if (table.rows.empty()) {
        result.diagnostics.push_back(
            {Severity::Error, fileName, 1, 0, "", "no header row naming the columns"});
        return result;
    }
    const auto position = mapHeader(table.rows.front(), fileName, result.diagnostics);
    if (!position) {
        return result;
    }
    Cp437Converter converter;
    std::map<int, std::size_t> lineOfUpdate;
    for (std::size_t r = 1; r < table.rows.size(); ++r) {
        const CsvRow& row = table.rows[r];
        RowContext context{fileName, options, converter, result.diagnostics};
        // The lookup below does not check its index, so a row of another length must be passed
        // over before it.
        if (row.fields.size() != table.rows.front().fields.size()) {
            context.report(Severity::Error, row.line, "",
                           std::to_string(row.fields.size()) + " fields where the header has " +
                               std::to_string(table.rows.front().fields.size()));
            continue;
        }
        const auto field = [&](Column column) -> const CsvField& {
            return row.fields[(*position)[column]];
        };
        catalogue::CdRecord record{};
        importText(context, field(NAME), CSV_COLUMNS[NAME], record.name);
        importText(context, field(CODE), CSV_COLUMNS[CODE], record.code);
        // The upper bounds are the largest values of the types stored, 32767 here and 2147483647
        // for sizeKb, so the casts lose nothing.
        if (const auto disks = importNumber(context, field(DISKS), CSV_COLUMNS[DISKS], 0,
                                            std::numeric_limits<std::int16_t>::max())) {
            record.disks = static_cast<std::int16_t>(*disks);
        }
        if (const auto size = importNumber(context, field(SIZE_KB), CSV_COLUMNS[SIZE_KB], 0,
                                           std::numeric_limits<std::int32_t>::max())) {
            record.sizeKb = static_cast<std::int32_t>(*size);
        }
        importText(context, field(CD), CSV_COLUMNS[CD], record.cdNumber);
        importText(context, field(DIRECTORY), CSV_COLUMNS[DIRECTORY], record.directory);
        if (const auto update =
                importNumber(context, field(UPDATE), CSV_COLUMNS[UPDATE], 1, order::MAXP)) {
            record.update = static_cast<std::int16_t>(*update);
            const auto [earlier, fresh] =
                lineOfUpdate.emplace(static_cast<int>(*update), field(UPDATE).line);
            if (!fresh) {
                context.report(Severity::Error, field(UPDATE).line, CSV_COLUMNS[UPDATE],
                               field(UPDATE).text + " repeats the update number of line " +
                                   std::to_string(earlier->second));
            }
        }
        if (context.rowOk) {
            result.records.push_back(record);
        }
    }
    // Tests the whole list, so one bad row takes the good ones with it; the warning below is for a
    // header with no rows after it.
    if (hasError(result.diagnostics)) {
        result.records.clear();
    } else if (result.records.empty()) {
        result.diagnostics.push_back({Severity::Warning, fileName, table.rows.front().line, 0, "",
                                      "no records after the header: the category will be empty"});
    }
    return result;
}

}  // namespace katalog

/*
 * Turns catalogue records into CSV or into JSON with one object per line. Both forms start from
 * recordFields, whose texts pass through the caller's converter to UTF-8, and take their names
 * from CSV_COLUMNS.
 */
#include "katalog/export.hpp"

#include "katalog/csv_import.hpp"
#include "katalog/text_output.hpp"

namespace katalog {

// The order must be that of CSV_COLUMNS, since the callers match value and name by position alone.
std::vector<std::string> recordFields(const catalogue::CdRecord& record,
                                      Cp437Converter& converter) {
    return {converter.toUtf8(record.name.view()),     converter.toUtf8(record.code.view()),
            std::to_string(record.disks.get()),       std::to_string(record.sizeKb.get()),
            converter.toUtf8(record.cdNumber.view()), converter.toUtf8(record.directory.view()),
            std::to_string(record.update.get())};
}

std::string recordJsonMembers(const catalogue::CdRecord& record, Cp437Converter& converter) {
    const std::vector<std::string> fields = recordFields(record, converter);
    std::string members;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // These columns are written bare, as "disks":3, the others as quoted strings. A new
        // numeric column has to be named here or it comes out quoted.
        const bool number =
            CSV_COLUMNS[i] == "disks" || CSV_COLUMNS[i] == "size_kb" || CSV_COLUMNS[i] == "update";
        if (i > 0) {
            members += ',';
        }
        members += jsonString(CSV_COLUMNS[i]);
        members += ':';
        members += number ? fields[i] : jsonString(fields[i]);
    }
    return members;
}

std::string exportRecords(const std::vector<catalogue::CdRecord>& records, RecordFormat format,
                          Cp437Converter& converter) {
    std::string text;
    // With no records the CSV is still its header line, while the JSON form is an empty text.
    if (format == RecordFormat::Csv) {
        text += csvLine(std::vector<std::string>(CSV_COLUMNS.begin(), CSV_COLUMNS.end()));
        for (const catalogue::CdRecord& record : records) {
            text += csvLine(recordFields(record, converter));
        }
        return text;
    }
    for (const catalogue::CdRecord& record : records) {
        text += '{';
        text += recordJsonMembers(record, converter);
        text += "}\n";
    }
    return text;
}

}  // namespace katalog

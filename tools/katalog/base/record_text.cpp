/*
 * Turns a record into seven UTF-8 texts, and builds its JSON members by pairing them by index with
 * CSV_COLUMNS.
 */
#include "katalog/base/record_text.hpp"

#include "katalog/base/text_output.hpp"
#include "text/cp437.hpp"

namespace katalog {

std::vector<std::string> recordFields(const catalogue::CdRecord& record,
                                      Cp437Converter& /*converter*/) {
    // The order must be that of CSV_COLUMNS: a swapped pair would put values under the wrong names
    // and could leave a text unquoted in the JSON.
    return {
        runtime::cp437ToUtf8(record.name.view()),     runtime::cp437ToUtf8(record.code.view()),
        std::to_string(record.disks.get()),           std::to_string(record.sizeKb.get()),
        runtime::cp437ToUtf8(record.cdNumber.view()), runtime::cp437ToUtf8(record.directory.view()),
        std::to_string(record.update.get())};
}

std::string recordJsonMembers(const catalogue::CdRecord& record, Cp437Converter& converter) {
    const std::vector<std::string> fields = recordFields(record, converter);
    std::string members;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        // These three columns hold std::to_string output, already a valid JSON number, so they go
        // out without quotes.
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

}  // namespace katalog

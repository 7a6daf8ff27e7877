/*
 * Turns catalogue records into text, either CSV lines under one heading line or one JSON object
 * per line with no heading and no enclosing array. Both entry points put the heading in a buffer
 * first and then share the same appending step, so a whole vector and a file read in batches give
 * the same layout. The callers own the buffers and pass them down, which lets one scratch string
 * serve every record.
 */
#include "katalog/csv/export.hpp"

#include <array>
#include <charconv>
#include <ostream>
#include <span>

#include "katalog/base/record_store.hpp"
#include "katalog/base/record_text.hpp"
#include "katalog/base/text_output.hpp"
#include "text/cp437.hpp"

namespace katalog {

namespace {

void appendNumber(std::string& out, std::int64_t value) {
    // The longest 64-bit value, the minimum, takes 20 characters with its sign, so the conversion
    // cannot run out of room.
    std::array<char, 24> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

// The record's CSV line, appended to `out`; `scratch` holds each text's UTF-8 on its way.
void appendCsvRecord(std::string& out, const catalogue::CdRecord& record, std::string& scratch) {
    // Ends each text with a comma, which is right only because a number, the update, closes the
    // line.
    const auto text = [&](std::string_view cp437) {
        scratch.clear();
        runtime::cp437ToUtf8(cp437, scratch);
        appendCsvField(out, scratch);
        out.push_back(',');
    };
    // This order is written out by hand while the heading comes from CSV_COLUMNS, so a change to
    // either needs the other.
    text(record.name.view());
    text(record.code.view());
    appendNumber(out, record.disks.get());
    out.push_back(',');
    appendNumber(out, record.sizeKb.get());
    out.push_back(',');
    text(record.cdNumber.view());
    text(record.directory.view());
    appendNumber(out, record.update.get());
    out.push_back('\n');
}

}  // namespace

namespace {

std::string exportHeading(RecordFormat format) {
    return format == RecordFormat::Csv
               ? csvLine(std::vector<std::string>(CSV_COLUMNS.begin(), CSV_COLUMNS.end()))
               : std::string();
}

void appendRecords(std::string& text, std::span<const catalogue::CdRecord> records,
                   RecordFormat format, Cp437Converter& converter, std::string& scratch) {
    if (format == RecordFormat::Csv) {
        // A row is rarely more than a hundred bytes; one reservation saves the regrowing.
        text.reserve(text.size() + records.size() * 128);
        for (const catalogue::CdRecord& record : records) {
            appendCsvRecord(text, record, scratch);
        }
        return;
    }
    for (const catalogue::CdRecord& record : records) {
        text += '{';
        text += recordJsonMembers(record, converter);
        text += "}\n";
    }
}

}  // namespace

std::string exportRecords(const std::vector<catalogue::CdRecord>& records, RecordFormat format,
                          Cp437Converter& converter) {
    std::string text = exportHeading(format);
    std::string scratch;
    appendRecords(text, records, format, converter, scratch);
    return text;
}

void exportCategoryFile(runtime::FileSystem& files, const std::string& name, RecordFormat format,
                        std::ostream& out) {
    Cp437Converter converter;
    // The heading waits here for the first batch.
    std::string text = exportHeading(format);
    std::string scratch;
    readRecordBatches(files, name, [&](std::span<const catalogue::CdRecord> batch) {
        appendRecords(text, batch, format, converter, scratch);
        out << text;
        text.clear();
    });
    // With no batches this writes the heading alone; after any batch the text is already empty and
    // nothing is added.
    out << text;
}

}  // namespace katalog

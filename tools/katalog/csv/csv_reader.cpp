#include "katalog/csv/csv_reader.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

namespace katalog {

namespace {

// No byte counts as a space, so libcsv keeps the spaces around unquoted fields.
int noSpaces(unsigned char /*byte*/) {
    return 0;
}

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// Pieces given to libcsv at once: at most one line, and never so long that a field can grow
// far past its limit between two looks at it.
constexpr std::size_t SEGMENT_BYTES = 16384;

}  // namespace

char detectSeparator(std::string_view headerLine) {
    std::array<std::size_t, 3> counts{};
    constexpr std::array<char, 3> CANDIDATES = {',', ';', '\t'};
    bool quoted = false;
    for (const char ch : headerLine) {
        if (ch == '"') {
            quoted = !quoted;
        }
        for (std::size_t i = 0; !quoted && i < CANDIDATES.size(); ++i) {
            counts[i] += ch == CANDIDATES[i] ? 1 : 0;
        }
    }
    const auto most = std::max_element(counts.begin(), counts.end());
    return *most == 0 ? ',' : CANDIDATES[static_cast<std::size_t>(most - counts.begin())];
}

CsvReader::CsvReader(char separator, RowHandler onRow) : onRow_(std::move(onRow)) {
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        throw std::runtime_error("the CSV parser could not start");
    }
    csv_set_space_func(&parser_, noSpaces);
    csv_set_delim(&parser_, static_cast<unsigned char>(separator));
}

CsvReader::~CsvReader() {
    csv_free(&parser_);
}

void CsvReader::onField(void* data, std::size_t size, void* self) {
    auto& reader = *static_cast<CsvReader*>(self);
    if (reader.stopped_) {
        return;
    }
    CsvRow& row = reader.row_;
    if (!reader.rowOpen_) {
        reader.rowOpen_ = true;
        row.line = reader.rowLine_;
        row.fieldCount = 0;
    }
    if (row.fieldCount < MAX_ROW_FIELDS) {
        if (row.fieldCount == row.fields.size()) {
            row.fields.emplace_back();
        }
        CsvField& field = row.fields[row.fieldCount];
        field.text.assign(size > 0 ? static_cast<const char*>(data) : "", size);
        field.line = reader.nextFieldLine_;
    }
    ++row.fieldCount;
    reader.nextFieldLine_ = reader.line_;
}

void CsvReader::onRowEnd(int /*terminator*/, void* self) {
    auto& reader = *static_cast<CsvReader*>(self);
    if (reader.stopped_) {
        return;
    }
    CsvRow& row = reader.row_;
    row.fields.resize(std::min(row.fieldCount, MAX_ROW_FIELDS));
    if (!reader.onRow_(row)) {
        reader.stopped_ = true;
    }
    reader.rowOpen_ = false;
    reader.rowContent_ = false;
    reader.rowLine_ = reader.line_;
    reader.nextFieldLine_ = reader.line_;
}

bool CsvReader::feedSegment(std::string_view segment) {
    if (!rowOpen_ && !rowContent_) {
        rowLine_ = line_;
        nextFieldLine_ = line_;
    }
    rowContent_ = rowContent_ || segment.find_first_not_of("\r\n") != std::string_view::npos;
    if (csv_parse(&parser_, segment.data(), segment.size(), onField, onRowEnd, this) !=
        segment.size()) {
        error_ = CsvParseError{
            line_, csv_error(&parser_) == CSV_EPARSE
                       ? "a double quote out of place (fields with separators, quotes or "
                         "line breaks go in double quotes, inner quotes doubled)"
                       : csv_strerror(csv_error(&parser_))};
        return false;
    }
    if (parser_.entry_pos > MAX_FIELD_BYTES) {
        error_ =
            CsvParseError{nextFieldLine_, "a field longer than " + std::to_string(MAX_FIELD_BYTES) +
                                              " bytes (is a double quote not closed?)"};
        return false;
    }
    return !stopped_;
}

bool CsvReader::feed(std::string_view text) {
    if (error_ || stopped_) {
        return false;
    }
    while (!pastStart_ && !text.empty()) {
        if (text.front() != BYTE_ORDER_MARK[bomSeen_]) {
            pastStart_ = true;
            if (bomSeen_ > 0 &&
                !feedSegment(BYTE_ORDER_MARK.substr(0, std::exchange(bomSeen_, 0)))) {
                return false;
            }
            break;
        }
        text.remove_prefix(1);
        pastStart_ = ++bomSeen_ == BYTE_ORDER_MARK.size();
    }
    while (!text.empty()) {
        const std::size_t lineEnd = text.find('\n');
        const std::size_t length =
            std::min(lineEnd == std::string_view::npos ? text.size() : lineEnd + 1, SEGMENT_BYTES);
        if (!feedSegment(text.substr(0, length))) {
            return false;
        }
        if (text[length - 1] == '\n') {
            ++line_;
        }
        text.remove_prefix(length);
    }
    return true;
}

bool CsvReader::finish() {
    if (error_ || stopped_) {
        return false;
    }
    if (!pastStart_ && bomSeen_ > 0 && bomSeen_ < BYTE_ORDER_MARK.size()) {
        pastStart_ = true;
        if (!feedSegment(BYTE_ORDER_MARK.substr(0, bomSeen_))) {
            return false;
        }
    }
    if (csv_fini(&parser_, onField, onRowEnd, this) != 0) {
        error_ = CsvParseError{rowOpen_ ? row_.line : rowLine_, "a quoted field is not closed"};
        return false;
    }
    return !stopped_;
}

CsvTable parseCsv(std::string_view text, char separator) {
    CsvTable table;
    CsvReader reader(separator, [&table](const CsvRow& row) {
        table.rows.push_back(row);
        return true;
    });
    if (reader.feed(text)) {
        reader.finish();
    }
    table.error = reader.error();
    return table;
}

}  // namespace katalog

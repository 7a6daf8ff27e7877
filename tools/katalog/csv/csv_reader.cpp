/*
 * Splits pieces of CSV text into rows through libcsv's callbacks while keeping its own count of
 * lines. feed strips a byte-order mark and cuts the text after each line end, feedSegment hands
 * one cut to csv_parse, and onField and onRowEnd fill the one shared row_ and pass it to the
 * handler. line_ moves on after a segment is parsed, so the callbacks see the line they are on.
 * finish has to follow the last feed, or a last row without a line end is lost. An error or a stop
 * by the handler sticks: later calls return false.
 */
#include "katalog/csv/csv_reader.hpp"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <utility>

#include "katalog/base/code_page.hpp"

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

// The longest field a message writes out again as it should be quoted.
constexpr std::size_t SHOWN_FIELD_BYTES = 60;

std::size_t characterCount(std::string_view utf8) {
    return static_cast<std::size_t>(std::count_if(utf8.begin(), utf8.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0U) != 0x80U;
    }));
}

// The field's text as RFC 4180 writes it: in double quotes, each inner one doubled.
std::string quotedForm(std::string_view text) {
    std::string out = "\"";
    for (const char ch : text) {
        out += ch == '"' ? "\"\"" : std::string(1, ch);
    }
    return out + '"';
}

std::string asItShouldBe(std::string_view text) {
    return text.size() > SHOWN_FIELD_BYTES ? std::string() : ", " + quotedForm(text);
}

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
    // max_element gives the first of equal counts, so a tie goes to the comma, then the semicolon:
    // a;b;c,d counts 1, 2 and 0 and gives the semicolon.
    const auto most = std::max_element(counts.begin(), counts.end());
    return *most == 0 ? ',' : CANDIDATES[static_cast<std::size_t>(most - counts.begin())];
}

CsvReader::CsvReader(char separator, RowHandler onRow) : onRow_(std::move(onRow)) {
    // CSV_STRICT makes csv_parse stop at a misplaced quote, and CSV_STRICT_FINI makes csv_fini
    // fail on a quoted field left open; the error messages rest on both.
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) {
        throw std::runtime_error("the CSV parser could not start");
    }
    // csv_init sets libcsv's own defaults, so both settings must come after it.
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
        // The fields of the row before stay in the vector and are overwritten, which reuses their
        // strings; onRowEnd cuts off what a longer row left behind.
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
    const std::size_t parsed =
        csv_parse(&parser_, segment.data(), segment.size(), onField, onRowEnd, this);
    // csv_parse returns how many bytes it took; with CSV_EPARSE that is the index of the refused
    // byte.
    if (parsed != segment.size()) {
        error_ = csv_error(&parser_) == CSV_EPARSE
                     ? quoteOutOfPlace(segment, parsed)
                     : CsvParseError{line_, csv_strerror(csv_error(&parser_)), std::nullopt};
        return false;
    }
    // entry_pos is the length of the field still being read. It was at most 65536 at the last look
    // and one segment adds at most 16384, so it gets no further than 81920.
    if (parser_.entry_pos > MAX_FIELD_BYTES) {
        error_ = CsvParseError{nextFieldLine_,
                               "a field longer than " + std::to_string(MAX_FIELD_BYTES) +
                                   " bytes (is a double quote not closed?)",
                               fieldInRow()};
        return false;
    }
    return !stopped_;
}

std::size_t CsvReader::fieldInRow() const {
    // Until a field of the new row has ended, fieldCount still belongs to the row before.
    return rowOpen_ ? row_.fieldCount : 0;
}

CsvParseError CsvReader::quoteOutOfPlace(std::string_view segment, std::size_t at) const {
    const std::string_view before =
        parser_.entry_pos == 0
            ? std::string_view()
            : std::string_view(reinterpret_cast<const char*>(parser_.entry_buf), parser_.entry_pos);
    const std::string_view rest = segment.substr(at);
    const auto endsField = [this, rest](std::size_t i) {
        return i == rest.size() || rest[i] == static_cast<char>(parser_.delim_char) ||
               rest[i] == '\r' || rest[i] == '\n';
    };
    std::string message;
    // In 5" disk the quote is refused with 5 already in the buffer, so the message names character
    // 2 and shows "5"" disk".
    if (parser_.quoted == 0) {
        std::size_t end = 0;
        while (!endsField(end)) {
            ++end;
        }
        message = "a double quote at character " + std::to_string(characterCount(before) + 1) +
                  " of a field not in double quotes: write the field in double quotes with "
                  "the quote doubled" +
                  asItShouldBe(std::string(before) + std::string(rest.substr(0, end)));
    } else {
        // The field so far ends with the quote that seemed to close it.
        const std::string_view inner = before.substr(0, before.empty() ? 0 : before.size() - 1);
        std::size_t blanks = 0;
        while (blanks < rest.size() && (rest[blanks] == ' ' || rest[blanks] == '\t')) {
            ++blanks;
        }
        if (blanks > 0 && endsField(blanks)) {
            return CsvParseError{line_,
                                 "blanks follow the double quote that closes a quoted field: "
                                 "remove them, or put them inside the quotes",
                                 fieldInRow()};
        }
        const std::size_t length = std::max<std::size_t>(
            1, std::min(utf8SequenceLength(static_cast<unsigned char>(rest.front())), rest.size()));
        message = "a double quote at character " + std::to_string(characterCount(inner) + 1) +
                  " of a quoted field is followed by " + describeCharacter(rest.substr(0, length)) +
                  ", not by a separator or the line's end: double each double quote inside "
                  "the field";
        // Looks for the quote that really ends the field: in "say "hi" now" the one after hi is
        // passed over, the one after now is followed by the line's end, and the form shown is "say
        // ""hi"" now".
        for (std::size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] == '"' && endsField(i + 1)) {
                message += asItShouldBe(std::string(inner) + '"' + std::string(rest.substr(0, i)));
                break;
            }
        }
    }
    return CsvParseError{line_, std::move(message), fieldInRow()};
}

bool CsvReader::feed(std::string_view text) {
    if (error_ || stopped_) {
        return false;
    }
    while (!pastStart_ && !text.empty()) {
        // The mark may be split between pieces, so its bytes are held back one by one. If the text
        // turns out otherwise, as EF BB 41, the held EF BB are data and go to libcsv before the
        // rest.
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
    // A line ends in CR LF, LF or CR alone (as spreadsheets on old Macs write); the two
    // bytes of a CR LF may come in different pieces.
    while (!text.empty()) {
        const std::size_t lineEnd = text.find_first_of("\r\n");
        std::size_t length = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
        if (lineEnd != std::string_view::npos && text[lineEnd] == '\r' &&
            text.substr(lineEnd + 1).starts_with('\n')) {
            ++length;
        }
        // The cap may fall between a CR and its LF; crEnded_ then keeps the LF from counting as
        // another line.
        length = std::min(length, SEGMENT_BYTES);
        if (!feedSegment(text.substr(0, length))) {
            return false;
        }
        const char last = text[length - 1];
        if (last == '\r' || (last == '\n' && !(length == 1 && crEnded_))) {
            ++line_;
        }
        crEnded_ = last == '\r';
        text.remove_prefix(length);
    }
    return true;
}

bool CsvReader::finish() {
    if (error_ || stopped_) {
        return false;
    }
    // A text that ends part way through the mark has those bytes as its content.
    if (!pastStart_ && bomSeen_ > 0 && bomSeen_ < BYTE_ORDER_MARK.size()) {
        pastStart_ = true;
        if (!feedSegment(BYTE_ORDER_MARK.substr(0, bomSeen_))) {
            return false;
        }
    }
    // csv_fini runs the same callbacks for a last row without a line end, so the handler may stop
    // even here.
    if (csv_fini(&parser_, onField, onRowEnd, this) != 0) {
        error_ = CsvParseError{rowOpen_ ? row_.line : rowLine_, "a quoted field is not closed",
                               fieldInRow()};
        return false;
    }
    return !stopped_;
}

CsvTable parseCsv(std::string_view text, char separator) {
    CsvTable table;
    CsvReader reader(separator, [&table](const CsvRow& row) {
        // The reader reuses its row, so the table needs a copy. Rows read before an error stay in
        // the table beside it.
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

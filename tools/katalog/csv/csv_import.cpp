/*
 * Turns CSV bytes, fed in pieces of any size, into catalogue records, or into diagnostics and no
 * records. The bytes pass through a decoder if the file is not UTF-8, are held until the header
 * line is complete so that its separator can be found, and then go to a CsvReader that calls back
 * row by row. The first row settles which field holds which column; later rows are converted and
 * checked, alone and against earlier rows. Bad rows do not end the reading, so one run tells of
 * many problems. `finish` must come once, after the last piece: it flushes what is still held and
 * adds the findings that need the whole file.
 */
#include "katalog/csv/csv_import.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <unordered_map>

#include "katalog/base/code_page.hpp"
#include "katalog/base/record_rules.hpp"
#include "katalog/base/text_output.hpp"
#include "katalog/csv/csv_reader.hpp"
#include "katalog/csv/input_encoding.hpp"
#include "order/tag_block.hpp"

namespace katalog {

namespace {

// The order must be that of CSV_COLUMNS: an index found in that table is used as a Column and the
// other way round.
enum Column : std::size_t { NAME, CODE, DISKS, SIZE_KB, CD, DIRECTORY, UPDATE, COLUMN_COUNT };

// Marks a column the header has not named; zero cannot serve, as it is the index of the first
// field.
constexpr std::size_t ABSENT = std::numeric_limits<std::size_t>::max();

// A field's text in a message: long ones are cut, so a broken file cannot fill the screen.
constexpr std::size_t SHOWN_TEXT = 40;

// The limit counts bytes: a text of 40 is shown whole, one of 41 as its first 40 and "...".
std::string shownText(std::string_view text) {
    return std::string(text.substr(0, SHOWN_TEXT)) + (text.size() > SHOWN_TEXT ? "..." : "");
}

std::string quotedField(std::string_view text) {
    return '"' + shownText(text) + '"';
}

// A header name as the columns are matched: without the blanks a spreadsheet cell keeps
// around it, in lower case.
std::string columnKey(std::string_view name) {
    // A name of nothing but blanks gives an empty key, which the header and row checks use as
    // their test for an empty cell.
    const std::size_t first = name.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    std::string key(name.substr(first, name.find_last_not_of(" \t") - first + 1));
    // Lowers A to Z alone. The bytes of letters beyond ASCII pass unchanged, so foldedKey has to
    // know both cases of those.
    for (char& ch : key) {
        if (ch >= 'A' && ch <= 'Z') {
            ch = static_cast<char>(ch - 'A' + 'a');
        }
    }
    return key;
}

// The key with the Croatian letters as their plain ones, upper case or lower.
std::string foldedKey(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, char>, 10> LETTERS = {{
        {"\u010d", 'c'},
        {"\u010c", 'c'},
        {"\u0107", 'c'},
        {"\u0106", 'c'},
        {"\u0161", 's'},
        {"\u0160", 's'},
        {"\u017e", 'z'},
        {"\u017d", 'z'},
        {"\u0111", 'd'},
        {"\u0110", 'd'},
    }};
    const std::string key = columnKey(name);
    std::string folded;
    // A listed letter is two bytes long in UTF-8 and becomes one character, so the position moves
    // on by the letter's own length; any other byte is copied. "Šifra" comes out as "sifra".
    for (std::size_t at = 0; at < key.size();) {
        const auto letter = std::find_if(LETTERS.begin(), LETTERS.end(), [&](const auto& entry) {
            return std::string_view(key).substr(at).starts_with(entry.first);
        });
        if (letter != LETTERS.end()) {
            folded += letter->second;
            at += letter->first.size();
        } else {
            folded += key[at++];
        }
    }
    return folded;
}

// The column a header name stands for: its own name or one of its Croatian headings.
std::optional<std::size_t> columnNamed(std::string_view name) {
    // The column's own name is compared without folding; the headings are compared folded, so
    // HEADING_ALIASES must hold them in lower case with plain letters or they cannot match.
    const std::string key = columnKey(name);
    const auto known = std::find(CSV_COLUMNS.begin(), CSV_COLUMNS.end(), key);
    if (known != CSV_COLUMNS.end()) {
        return static_cast<std::size_t>(known - CSV_COLUMNS.begin());
    }
    const std::string folded = foldedKey(name);
    for (const HeadingAlias& alias : HEADING_ALIASES) {
        if (alias.heading == folded) {
            // `alias.column` has to be one of CSV_COLUMNS: for any other text the search ends at
            // the table's end and the index would be one past the last column.
            return static_cast<std::size_t>(
                std::find(CSV_COLUMNS.begin(), CSV_COLUMNS.end(), alias.column) -
                CSV_COLUMNS.begin());
        }
    }
    return std::nullopt;
}

// The Levenshtein distance: the fewest letters to insert, delete or change. One row of the table
// is enough: before round i, `row[j]` is the distance between the first i-1 letters of `a` and the
// first j of `b`. "cod" to "code" is 1, while the swapped "nmae" to "name" is 2.
std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // Saved before the cell is overwritten, because the next cell needs it as its
            // diagonal.
            const std::size_t above = row[j];
            row[j] =
                std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

// The known column an unknown header name is nearest to: a name or heading a letter or two
// away, or one the name begins with or that begins with it ("size" for size_kb, "Naziv
// igre" for name).
std::optional<std::string_view> nearestColumn(std::string_view name) {
    const std::string folded = foldedKey(name);
    // A key of one byte is within two edits of any very short name, so a suggestion would mean
    // nothing.
    if (folded.size() < 2) {
        return std::nullopt;
    }
    std::optional<std::string_view> best;
    // Starting at 3 with a strict comparison accepts distances up to 2. On a tie the first
    // candidate stays, so a column's own name wins over a heading.
    std::size_t bestDistance = 3;
    const auto consider = [&](std::string_view candidate, std::string_view column) {
        // A shared beginning counts as distance 1 whatever the lengths: "size" is 3 edits from
        // "size_kb" and would be turned down otherwise. The candidate must have two letters as
        // well, or a single letter would match too much.
        const bool prefix = candidate.size() >= 2 &&
                            (folded.starts_with(candidate) || candidate.starts_with(folded));
        const std::size_t distance = prefix ? 1 : editDistance(folded, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = column;
        }
    };
    for (const std::string_view column : CSV_COLUMNS) {
        consider(column, column);
    }
    for (const HeadingAlias& alias : HEADING_ALIASES) {
        consider(alias.heading, alias.column);
    }
    return best;
}

// The name as one word of a shell's command line: as it stands when nothing in it is
// special, otherwise in single quotes.
std::string shellWord(std::string_view text) {
    // An empty name is not plain: it has to appear as '' or the option on the suggested command
    // line would lose its value.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char ch) {
        return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
               std::string_view("_-.,/:=+@%").find(ch) != std::string_view::npos;
    });
    if (plain) {
        return std::string(text);
    }
    std::string word = "'";
    for (const char ch : text) {
        // A single quote cannot stand inside single quotes, so the word is closed, an escaped
        // quote added and the word opened again: it's becomes 'it'\''s'.
        word += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    }
    return word + "'";
}

std::string hexByte(unsigned char byte) {
    constexpr std::string_view DIGITS = "0123456789ABCDEF";
    return {DIGITS[byte >> 4U], DIGITS[byte & 0xFU]};
}

std::string separatorName(char separator) {
    switch (separator) {
        case ';':
            return "semicolons (--separator ';')";
        case '\t':
            return "tabs (--separator tab)";
        default:
            return "commas (--separator ',')";
    }
}

}  // namespace

// All that lasts between two calls of `feed`. Three flags steer it: `stopped` ends the reading,
// `failed` means the import yields no records and is not taken back, and `rowOk` speaks of the
// current row and is set anew for each row that is checked.
struct CsvImport::State {
    std::string fileName;
    ImportOptions options;
    Cp437Converter converter;
    Cp437Text scratch;  // every field's conversion, its buffers kept from row to row
    std::optional<EncodingDecoder> decoder;
    std::string encoding;  // the one the decoder reads, as messages name it
    std::string start;     // the first bytes, until they show whether the file is UTF-16
    bool startRead = false;
    std::string decoded;
    std::string head;  // the text before the reader starts: the header line, for its separator
    std::unique_ptr<CsvReader> reader;
    char separator = ',';
    bool stopped = false;

    bool sawHeader = false;
    std::size_t headerLine = 1;
    std::size_t headerFields = 0;
    std::vector<std::string> headerNames;  // as messages show them; empty for no name
    std::size_t namedFields = 0;           // the header's fields up to its last named one
    bool unnamedIgnored = false;           // --ignore-column '': unnamed columns may hold anything
    // The index of the header field for each Column. Once takeHeader has returned true no entry is
    // ABSENT.
    std::array<std::size_t, COLUMN_COUNT> position{};

    ImportResult result;
    bool failed = false;
    bool rowOk = true;
    // Indexed by the update number itself, hence the extra slot; 0 means the number has not been
    // used yet.
    std::array<std::size_t, order::MAXP + 1> lineOfUpdate{};
    std::size_t recordRows = 0;
    std::size_t firstRowTooMany = 0;  // the line of the row past the last update number
    std::unordered_map<std::string, std::size_t> lineOfCode;

    // The first byte that is not UTF-8 is reported once, with a guess at the encoding that
    // is made when the whole file has been seen.
    std::optional<std::size_t> malformedAt;  // index among the shown diagnostics
    // Kept apart from `malformedAt`, which stays empty when the finding came too late to be among
    // the shown ones. Later malformed fields must be counted rather than reported in that case
    // too.
    bool malformedSeen = false;
    std::size_t moreMalformed = 0;
    HighByteCounts highBytes;

    State(std::string name, ImportOptions opts)
        : fileName(std::move(name)), options(std::move(opts)) {
        if (!options.fromEncoding.empty()) {
            // With a decoder in place from the start, feedStart does not look for the marks of
            // UTF-16: the encoding that was asked for wins.
            decoder.emplace(options.fromEncoding);
            encoding = options.fromEncoding;
        }
        // Rows with a new update number are at most MAXP, and so are the codes kept.
        lineOfCode.reserve(order::MAXP);
    }

    // The one way a finding enters the result. An error also clears `rowOk` and sets `failed`; a
    // warning touches neither, so its row can still be kept.
    void report(Severity severity, std::size_t line, std::string_view field, std::string message) {
        result.diagnostics.add(
            {severity, fileName, line, 0, std::string(field), std::move(message)});
        if (severity == Severity::Error) {
            rowOk = false;
            failed = true;
        }
    }

    void startReader() {
        // With no line break in `head` the search gives npos and the whole text counts as the
        // first line.
        const std::string_view firstLine =
            std::string_view(head).substr(0, head.find_first_of("\r\n"));
        separator = options.separator.value_or(detectSeparator(firstLine));
        // `sawHeader` is set inside takeHeader, so the first row goes there and the following ones
        // to takeRecord. The callback keeps `this`: the State must not move while the reader
        // lives, which holding it by pointer in CsvImport ensures.
        reader = std::make_unique<CsvReader>(separator, [this](const CsvRow& row) {
            return sawHeader ? takeRecord(row) : takeHeader(row);
        });
        const bool more = reader->feed(head);
        head.clear();
        head.shrink_to_fit();
        if (!more) {
            stopReading();
        }
    }

    // Reached for two reasons. A reader error is reported here; without one, it was takeHeader
    // that refused to go on, and it has reported why.
    void stopReading() {
        stopped = true;
        if (reader && reader->error()) {
            const CsvParseError& error = *reader->error();
            report(Severity::Error, error.line, error.field ? fieldName(*error.field) : "",
                   error.message);
        }
    }

    bool feedText(std::string_view text) {
        if (!reader) {
            head.append(text);
            // Text is held until the first line is complete, since the separator is found from it.
            // The size limit keeps a file without line breaks from being gathered whole in memory.
            if (head.find_first_of("\r\n") == std::string::npos && head.size() < MAX_FIELD_BYTES) {
                return true;
            }
            startReader();
            return !stopped;
        }
        if (!reader->feed(text)) {
            stopReading();
        }
        return !stopped;
    }

    // False means that no more bytes are wanted. The first bytes are held until there are
    // UNICODE_FORM_BYTES of them, as a first piece may be shorter than the signs of UTF-16; a file
    // that stays shorter is passed on by `finish`.
    bool feed(std::string_view bytes) {
        if (stopped) {
            return false;
        }
        if (!startRead) {
            start.append(bytes);
            return start.size() < UNICODE_FORM_BYTES || feedStart();
        }
        return feedBytes(bytes);
    }

    // A spreadsheet's "Unicode text" is UTF-16: read as such unless an encoding was given.
    bool feedStart() {
        startRead = true;
        std::string bytes = std::move(start);
        if (!decoder) {
            if (const std::optional<UnicodeForm> form = unicodeForm(bytes)) {
                decoder.emplace(form->encoding);
                encoding = form->encoding;
                // The mark is not text: left in, it would become part of the first column's name
                // and that column would not be recognised.
                bytes.erase(0, form->markLength);
            }
        }
        return feedBytes(bytes);
    }

    bool feedBytes(std::string_view bytes) {
        if (malformedSeen) {
            highBytes.add(bytes);
        }
        // Counting begins with the piece in which the first malformed byte was reported. That
        // piece is counted after it has been read, later ones before, so no piece is counted
        // twice.
        const bool seenBefore = malformedSeen;
        if (decoder) {
            decoded.clear();
            if (!decoder->decode(bytes, decoded)) {
                decodeFailed();
                return false;
            }
            bytes = decoded;
        }
        const bool more = feedText(bytes);
        if (malformedSeen && !seenBefore) {
            highBytes.add(bytes);
        }
        return more;
    }

    // Called once `decode` or `finish` of the decoder has returned false, so its error is there to
    // read. Setting `stopped` also keeps `finish` from flushing the reader, which would add
    // complaints about a text cut short by this failure.
    void decodeFailed() {
        const EncodingDecoder::Failure& failure = *decoder->error();
        // A code unit of UTF-16 or UTF-32 is shown whole, a byte of any other encoding.
        const std::string form = columnKey(encoding);
        // columnKey lowers the name first, so "UTF-16LE" is recognised and gives 2. Anything that
        // is not UTF-16 or UTF-32 is treated as made of single bytes.
        const std::size_t unit = form.starts_with("utf-16") || form.starts_with("utf16")   ? 2
                                 : form.starts_with("utf-32") || form.starts_with("utf32") ? 4
                                                                                           : 1;
        std::string message;
        if (unit == 1 && !failure.atEnd) {
            message = "byte " + describeCharacter(failure.bytes.substr(0, 1)) +
                      " is no character of " + encoding;
        } else {
            // The bytes of one unit in hexadecimal with blanks between them: 0xD8 and 0x00 become
            // "D8 00".
            std::string bytes;
            for (const char byte : std::string_view(failure.bytes).substr(0, unit)) {
                bytes += (bytes.empty() ? "" : " ") + hexByte(static_cast<unsigned char>(byte));
            }
            message = failure.atEnd ? "the file ends inside a character of " + encoding +
                                          " (its last bytes " + bytes + ")"
                                    : "bytes " + bytes + " are no character of " + encoding;
        }
        report(Severity::Error, failure.line, "", std::move(message));
        stopped = true;
    }

    // A field by its column: the header's name for it, or its place.
    std::string fieldName(std::size_t index) const {
        // This test has to come first: before the header is read `position` holds zeros, and the
        // search below would take field 0 for a named column. Indexes count from 0 and are shown
        // from 1, so index 2 is "field 3 of the header".
        if (!sawHeader) {
            return "field " + std::to_string(index + 1) + " of the header";
        }
        const auto known = std::find(position.begin(), position.end(), index);
        if (known != position.end()) {
            return std::string(CSV_COLUMNS[static_cast<std::size_t>(known - position.begin())]);
        }
        if (index < headerNames.size() && !headerNames[index].empty()) {
            return headerNames[index];
        }
        return "field " + std::to_string(index + 1);
    }

    // `key` must already be a columnKey. The names given by the user are brought to the same form,
    // so case and outer blanks do not matter, and an empty name stands for unnamed columns.
    bool ignored(std::string_view key) const {
        return std::any_of(options.ignoredColumns.begin(), options.ignoredColumns.end(),
                           [key](const std::string& name) { return columnKey(name) == key; });
    }

    bool takeHeader(const CsvRow& header) {
        sawHeader = true;
        headerLine = header.line;
        headerFields = header.fieldCount;
        // The initial zeros would read as "found in field 0", and every column would then be
        // reported as named twice.
        position.fill(ABSENT);
        if (header.fieldCount > MAX_ROW_FIELDS) {
            report(Severity::Error, header.line, "",
                   "the header has " + std::to_string(header.fieldCount) +
                       " columns, more than the " + std::to_string(MAX_ROW_FIELDS) +
                       " it may have");
            return false;
        }
        headerNames.clear();
        for (const CsvField& field : header.fields) {
            headerNames.push_back(columnKey(field.text).empty() ? std::string()
                                                                : shownText(field.text));
        }
        // A spreadsheet writes empty cells after the last named column wherever a row
        // reaches further: those columns are passed over while they stay empty.
        namedFields = header.fields.size();
        // Of the four fields in "name,code,," the first two remain. An empty name between named
        // ones is not trimmed; it goes through the loop below like any unknown column.
        while (namedFields > 0 && columnKey(header.fields[namedFields - 1].text).empty()) {
            --namedFields;
        }
        unnamedIgnored = ignored("");
        for (std::size_t i = 0; i < namedFields; ++i) {
            const std::string& name = header.fields[i].text;
            const std::string key = columnKey(name);
            const std::optional<std::size_t> known = columnNamed(name);
            // Ignoring goes before knowing: a known column can be passed over too, which helps
            // when a sheet has two columns for the same thing. If no other field names that
            // column, it is reported as missing further down.
            if (!known || ignored(key)) {
                if (!ignored(key) && unknownColumn(header, name)) {
                    return false;  // the columns it names are all in that one field
                }
                continue;
            }
            const std::size_t column = *known;
            if (position[column] != ABSENT) {
                report(Severity::Error, header.line, CSV_COLUMNS[column],
                       "column named twice in the header");
            } else {
                position[column] = i;
            }
        }
        // Every missing column is reported, not just the first. When this ends without an error,
        // all positions are filled and lie below `namedFields`, which fieldOf relies on.
        for (std::size_t column = 0; column < COLUMN_COUNT; ++column) {
            if (position[column] == ABSENT) {
                report(Severity::Error, header.line, CSV_COLUMNS[column],
                       "column missing from the header");
            }
        }
        return !failed;
    }

    // True when the header is this one field, which holds another separator.
    bool unknownColumn(const CsvRow& header, const std::string& name) {
        std::string message = "unknown column " + quotedField(name) + " in the header";
        const char other = detectSeparator(name);
        // With --separator , the header "name;code;disks" arrives as a single field. The other
        // separator must really occur in the name, or any unknown header of one column could be
        // taken for this case. Returning true ends the header check, so the reader of the message
        // is not also told of every column as missing.
        const bool otherSeparator = header.fields.size() == 1 && other != separator &&
                                    name.find(other) != std::string::npos;
        if (otherSeparator) {
            message += ": the file looks separated by " + separatorName(other);
        } else {
            if (const auto nearest = nearestColumn(name)) {
                message += ": did you mean " + std::string(*nearest) + "?";
            }
            // The hint repeats the name in full for the command line, so it is given for names
            // short enough to be shown uncut.
            if (name.size() <= SHOWN_TEXT) {
                message += " (--ignore-column " + shellWord(name) + " passes over it)";
            }
        }
        report(Severity::Error, header.line, "", std::move(message));
        return otherSeparator;
    }

    // The row's fields past the named columns hold nothing, unless they are passed over.
    bool unnamedFieldsEmpty(const CsvRow& row) {
        if (unnamedIgnored) {
            return true;
        }
        // Blanks alone count as empty here. A row that ends before `namedFields` is passed does
        // not enter the loop, and the first filled cell ends it, so a row gets one such error.
        for (std::size_t i = namedFields; i < row.fields.size(); ++i) {
            if (!columnKey(row.fields[i].text).empty()) {
                report(Severity::Error, row.fields[i].line, "",
                       "field " + std::to_string(i + 1) + ", " + quotedField(row.fields[i].text) +
                           ", is in a column with no name in the header (name the column, "
                           "or --ignore-column '' passes over unnamed columns)");
                return false;
            }
        }
        return true;
    }

    // Fields after the first malformed one are counted without a message, so the flags that
    // `report` would set are set by hand.
    void malformed(const CsvField& field, std::string_view column, const Cp437Text& text) {
        if (malformedSeen) {
            ++moreMalformed;
            rowOk = false;
            failed = true;
            return;
        }
        malformedSeen = true;
        if (result.diagnostics.size() < DiagnosticList::SHOWN) {
            // Taken before `report` adds the finding, so the present size is the index it will
            // get. `finish` uses it to extend that message.
            malformedAt = result.diagnostics.size();
        }
        report(Severity::Error, field.line, column,
               "byte " + describeCharacter(text.failedText) + " at character " +
                   std::to_string(*text.failedCharacter) + " of the field is not UTF-8");
    }

    // A line break or other control character a cell holds is invisible in the spreadsheet
    // and shows as a picture in the list (a line break as one or two): no option can guess
    // what was meant in its place.
    bool controlFree(const CsvField& field, std::string_view column) {
        // The cast matters where `char` is signed: the bytes of a letter such as č would be
        // negative there and pass for control characters.
        const auto control = std::find_if(field.text.begin(), field.text.end(), [](char ch) {
            return static_cast<unsigned char>(ch) < 0x20 || ch == '\x7F';
        });
        if (control == field.text.end()) {
            return true;
        }
        const std::string_view before(field.text.data(),
                                      static_cast<std::size_t>(control - field.text.begin()));
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are left out of the count: the
        // three bytes of "ča" give 2 characters.
        const auto characters =
            static_cast<std::size_t>(std::count_if(before.begin(), before.end(), [](char ch) {
                return (static_cast<unsigned char>(ch) & 0xC0U) != 0x80U;
            }));
        // A carriage return counts as a line break when a line feed follows it; alone it is
        // reported as a control character.
        const bool crLf = *control == '\r' && control + 1 != field.text.end() && control[1] == '\n';
        if (*control == '\n' || crLf) {
            const auto breaks =
                static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
            report(Severity::Error, field.line, column,
                   "a line break after character " + std::to_string(characters) +
                       " of the field, which goes on at line " +
                       std::to_string(field.line + breaks + 1) +
                       ": the list shows a title on one line (join the lines in the spreadsheet; "
                       "no option does)");
        } else {
            report(Severity::Error, field.line, column,
                   "character " + std::to_string(characters + 1) + " of the field is " +
                       (*control == '\t' ? std::string("a tab (U+0009)")
                                         : "the control character " +
                                               describeCharacter(std::string(1, *control))) +
                       ", which the list shows as a picture (remove it in the spreadsheet; no "
                       "option does)");
        }
        return false;
    }

    // Converts one text field and assigns it to `target` when it returns true; on false the target
    // keeps the zeros its record began with. The steps build on each other: control characters are
    // refused first, then the text is converted, and its length is measured last. Replacements are
    // warned of before the length is tested, so they are told even if the text then proves too
    // long.
    template <std::size_t N>
    bool importText(const CsvField& field, std::string_view column, runtime::Text<N>& target) {
        if (!controlFree(field, column)) {
            return false;
        }
        Cp437Text& text = scratch;
        converter.fromUtf8(field.text, options.transliterate, text);
        if (text.failedCharacter) {
            if (text.malformedUtf8) {
                malformed(field, column, text);
                return false;
            }
            for (const MissingCharacter& missing : text.missing) {
                report(Severity::Error, field.line, column,
                       "character " + std::to_string(missing.character) + " of the field, " +
                           describeCharacter(missing.text) + ", has no code page 437 form" +
                           (options.transliterate ? "" : " (--translit writes the nearest one)"));
            }
            return false;
        }
        for (const Replacement& replacement : text.replacements) {
            report(Severity::Warning, field.line, column,
                   "character " + std::to_string(replacement.character) + " of the field, " +
                       describeCharacter(replacement.original) + ", written as \"" +
                       replacement.written + "\"");
        }
        // The length is that of the converted text, where a character takes one byte, so letters
        // that need two bytes in UTF-8 do not use up the field twice as fast.
        if (text.bytes.size() > N) {
            if (!options.truncate) {
                report(Severity::Error, field.line, column,
                       "text of " + std::to_string(text.bytes.size()) +
                           " characters is longer than its field (" + std::to_string(N) +
                           "; --truncate cuts it)");
                return false;
            }
            report(Severity::Warning, field.line, column,
                   "text of " + std::to_string(text.bytes.size()) + " characters cut to " +
                       std::to_string(N));
        }
        target.assign(text.bytes);
        return true;
    }

    // How to read a number written with a separator between its thousands, if it is one.
    std::string thousandsHint(std::string_view digits) const {
        // The separator already in use is skipped, as advising it again would not help. For
        // "4.500" the hint offers '.' and shows 4500; a text that is not grouped in threes by any
        // of them gets no hint.
        for (const char separator : {'.', ',', ' '}) {
            if (options.thousands == separator || !withoutThousands(digits, separator)) {
                continue;
            }
            const std::string shown = separator == ' ' ? "' '" : std::string(1, separator);
            return " (for \"" + std::string(1, separator) +
                   "\" between the thousands, --thousands " + shown + " reads it as " +
                   *withoutThousands(digits, separator) + ")";
        }
        return "";
    }

    // Gives the value when the whole field is a number within `lo` to `hi`, both included;
    // otherwise it reports one error and gives nothing.
    std::optional<std::int64_t> importNumber(const CsvField& field, std::string_view column,
                                             std::int64_t lo, std::int64_t hi) {
        // Blanks around a number are what a hand-edited file has, and cannot change it.
        std::string_view digits = field.text;
        // In a field of blanks the search finds nothing and gives npos, which `min` cuts to the
        // length; the view becomes empty and is refused below instead of being cut out of range.
        digits.remove_prefix(std::min(digits.size(), digits.find_first_not_of(" \t")));
        digits.remove_suffix(digits.size() - (digits.find_last_not_of(" \t") + 1));
        std::int64_t value = 0;
        const char* first = digits.data();
        const char* last = first + digits.size();
        std::string plain;
        if (options.thousands) {
            // The text without its marks is moved into `plain`, which must outlive the parsing
            // because `first` and `last` then point into it. A number that is not grouped, such as
            // "4500", is read as it stands.
            if (auto ungrouped = withoutThousands(digits, *options.thousands)) {
                plain = std::move(*ungrouped);
                first = plain.data();
                last = first + plain.size();
            }
        }
        const auto [end, error] = std::from_chars(first, last, value);
        // `from_chars` stops at the first character that does not belong to the number, so "12.5"
        // ends at the point and is refused for what is left over.
        if (digits.empty() || error == std::errc::invalid_argument || end != last) {
            report(Severity::Error, field.line, column,
                   quotedField(field.text) + " is not a whole number" + thousandsHint(digits));
            return std::nullopt;
        }
        // A number too long for 64 bits leaves `value` at 0, which may well lie in the range, so
        // the error code has to be tested besides the bounds.
        if (error == std::errc::result_out_of_range || value < lo || value > hi) {
            report(Severity::Error, field.line, column,
                   shownText(digits) + " is outside " + std::to_string(lo) + ".." +
                       std::to_string(hi));
            return std::nullopt;
        }
        return value;
    }

    // A row of separators with nothing between them is passed over without being counted as a
    // record. A cell with a blank in it is not empty here, so such a row is checked like the
    // others.
    static bool allEmpty(const CsvRow& row) {
        return row.fieldCount == row.fields.size() &&
               std::all_of(row.fields.begin(), row.fields.end(),
                           [](const CsvField& field) { return field.text.empty(); });
    }

    // Each record needs an update number of its own: the rows past the last one are
    // counted for one error, not checked for an error each.
    bool withinRecordLimit(const CsvRow& row) {
        // Counting goes on past the limit because `finish` reports the total. That report also
        // makes the import fail; here the row is just left out.
        if (++recordRows > static_cast<std::size_t>(order::MAXP)) {
            firstRowTooMany = firstRowTooMany == 0 ? row.line : firstRowTooMany;
            return false;
        }
        return true;
    }

    // A row may stop short of the empty header cells after the last named column.
    bool fieldsMatchHeader(const CsvRow& row) {
        // With seven named columns and two empty header cells after them, rows of 7, 8 or 9 fields
        // pass; 6 and 10 are refused.
        if (row.fieldCount < namedFields || row.fieldCount > headerFields) {
            report(Severity::Error, row.line, "",
                   counted(row.fieldCount, "field") + " where the header has " +
                       std::to_string(namedFields) +
                       (namedFields == headerFields
                            ? ""
                            : " named columns (and " + std::to_string(headerFields - namedFields) +
                                  " empty cells after them)"));
            return false;
        }
        return unnamedFieldsEmpty(row);
    }

    // Has no bounds check of its own: takeHeader has filled every position, and fieldsMatchHeader
    // must have accepted the row first.
    const CsvField& fieldOf(const CsvRow& row, Column column) const {
        return row.fields[position[column]];
    }

    // The columns before the update number, each marked when it was taken as it stands.
    std::array<bool, COLUMN_COUNT> importFields(const CsvRow& row, catalogue::CdRecord& record) {
        // All false to begin with, and UPDATE stays so: importUpdate deals with that column, and a
        // record rule about it is not repeated for the row.
        std::array<bool, COLUMN_COUNT> imported{};
        imported[NAME] = importText(fieldOf(row, NAME), CSV_COLUMNS[NAME], record.name);
        imported[CODE] = importText(fieldOf(row, CODE), CSV_COLUMNS[CODE], record.code);
        // The upper bound is the largest value the record's field can hold, so the cast cannot
        // change the number: 32767 is taken, 32768 refused. The size below is bounded the same
        // way.
        if (const auto disks = importNumber(fieldOf(row, DISKS), CSV_COLUMNS[DISKS], 0,
                                            std::numeric_limits<std::int16_t>::max())) {
            record.disks = static_cast<std::int16_t>(*disks);
            imported[DISKS] = true;
        }
        if (const auto size = importNumber(fieldOf(row, SIZE_KB), CSV_COLUMNS[SIZE_KB], 0,
                                           std::numeric_limits<std::int32_t>::max())) {
            record.sizeKb = static_cast<std::int32_t>(*size);
            imported[SIZE_KB] = true;
        }
        imported[CD] = importText(fieldOf(row, CD), CSV_COLUMNS[CD], record.cdNumber);
        imported[DIRECTORY] =
            importText(fieldOf(row, DIRECTORY), CSV_COLUMNS[DIRECTORY], record.directory);
        return imported;
    }

    // The rules of a record, told only of the fields that were imported: a field already
    // refused says so once.
    void reportRecordFindings(const CsvRow& row, const catalogue::CdRecord& record,
                              const std::array<bool, COLUMN_COUNT>& imported) {
        // The rules look at the whole record, in which a refused field still holds zero. Without
        // the test of `imported`, a disk count of "x" would be reported as no number and then
        // judged as 0 disks.
        for (RecordFinding& finding : recordFindings(record)) {
            const auto column = static_cast<std::size_t>(
                std::find(CSV_COLUMNS.begin(), CSV_COLUMNS.end(), finding.field) -
                CSV_COLUMNS.begin());
            if (column < COLUMN_COUNT && imported[column]) {
                report(finding.severity, fieldOf(row, static_cast<Column>(column)).line,
                       finding.field, std::move(finding.message));
            }
        }
    }

    void importUpdate(const CsvRow& row, catalogue::CdRecord& record) {
        const CsvField& field = fieldOf(row, UPDATE);
        const auto update = importNumber(field, CSV_COLUMNS[UPDATE], 1, order::MAXP);
        if (!update) {
            return;
        }
        record.update = static_cast<std::int16_t>(*update);
        std::size_t& earlier = lineOfUpdate[static_cast<std::size_t>(*update)];
        if (earlier != 0) {
            report(Severity::Error, field.line, CSV_COLUMNS[UPDATE],
                   std::to_string(*update) + " repeats the update number of line " +
                       std::to_string(earlier));
        } else {
            earlier = field.line;
        }
    }

    void noteCode(const CsvRow& row, const catalogue::CdRecord& record) {
        const CsvField& field = fieldOf(row, CODE);
        // `emplace` leaves an existing entry alone, so later rows are compared with the first one.
        // The key is the converted code as the record holds it, so spellings that end up as the
        // same bytes count as one code. It is a warning, and the record is kept.
        const auto [first, fresh] = lineOfCode.emplace(record.code.str(), field.line);
        if (!fresh) {
            report(Severity::Warning, field.line, CSV_COLUMNS[CODE],
                   quotedField(field.text) + " is the code of line " +
                       std::to_string(first->second) + " too");
        }
    }

    // Once a row has failed no record is kept: the category is written whole or not at all.
    void keepRecord(const catalogue::CdRecord& record) {
        if (failed) {
            result.records.clear();
        } else {
            result.records.push_back(record);
        }
    }

    // Returns true even for a bad row, so that the reader goes on and the rows after it are
    // checked in the same run.
    bool takeRecord(const CsvRow& row) {
        if (allEmpty(row) || !withinRecordLimit(row)) {
            return true;
        }
        rowOk = true;
        // Must precede importFields, which picks fields by their position in the header and would
        // reach past the end of a short row.
        if (!fieldsMatchHeader(row)) {
            return true;
        }
        catalogue::CdRecord record{};
        const std::array<bool, COLUMN_COUNT> imported = importFields(row, record);
        reportRecordFindings(row, record, imported);
        importUpdate(row, record);
        // A row with an error does not enter its code, which may be empty or incomplete; warnings
        // do not keep it out.
        if (rowOk) {
            noteCode(row, record);
        }
        keepRecord(record);
        return true;
    }

    // Flushes the stages in the order the bytes pass through them, each step looking at `stopped`
    // again because the one before may have failed. feedStart comes first, as it may still create
    // the decoder that is finished next.
    ImportResult finish() {
        if (!stopped && !startRead) {
            feedStart();
        }
        if (!stopped && decoder) {
            if (!decoder->finish()) {
                decodeFailed();
            }
        }
        // A header line without a line break is still waiting in `head`, so the reader has not
        // been made yet; an empty file comes here as well.
        if (!stopped && !reader) {
            startReader();
        }
        if (!stopped && !reader->finish()) {
            stopReading();
        }
        // If reading was stopped before a header was seen, the reason has been reported already.
        if (!sawHeader && !stopped) {
            report(Severity::Error, 1, "", "no header row naming the columns");
        }
        if (firstRowTooMany != 0) {
            report(Severity::Error, firstRowTooMany, "",
                   std::to_string(recordRows) + " rows of records, more than the " +
                       std::to_string(order::MAXP) +
                       " a category holds (each needs an update number of its own, 1.." +
                       std::to_string(order::MAXP) +
                       "); the rows from this one on are not checked");
        }
        if (malformedAt) {
            const std::string encoding = likelyEncoding(highBytes);
            // The finding is extended where it stands, so it keeps its place among the others. The
            // advice had to wait, since the bytes that tell the encodings apart may come later in
            // the file.
            std::string& message = result.diagnostics.shown()[*malformedAt].message;
            message += "; the file looks like " + encoding + ": --from-encoding " + encoding +
                       " reads it (or any other encoding iconv knows, such as " +
                       (encoding == "windows-1250" ? "iso-8859-2" : "windows-1250") + ")";
            if (moreMalformed > 0) {
                message += "; " + std::to_string(moreMalformed) +
                           " more fields hold bytes that are not UTF-8";
            }
        }
        // Needed again although keepRecord clears too: the errors reported in this method can come
        // after the last good record was kept. The warning about an empty category is for imports
        // without errors.
        if (failed) {
            result.records.clear();
        } else if (result.records.empty()) {
            report(Severity::Warning, headerLine, "",
                   "no records after the header: the category will be empty");
        }
        // `result` is a member, so it would be copied without the move; it is left emptied, which
        // is why `finish` serves one call.
        return std::move(result);
    }
};

CsvImport::CsvImport(std::string fileName, ImportOptions options)
    : state_(std::make_unique<State>(std::move(fileName), std::move(options))) {}

// Defined here because deleting State through its pointer needs the complete type, which the
// header's users do not see.
CsvImport::~CsvImport() = default;

bool CsvImport::feed(std::string_view bytes) {
    return state_->feed(bytes);
}

ImportResult CsvImport::finish() {
    return state_->finish();
}

ImportResult importCsv(std::string_view csvText, const std::string& fileName,
                       const ImportOptions& options) {
    // The whole text goes in as one piece. What `feed` returns can be passed over, since `finish`
    // reports the reason if it stopped early.
    CsvImport import(fileName, options);
    import.feed(csvText);
    return import.finish();
}

}  // namespace katalog

namespace katalog {

// Gives the digits without their marks when the text is strictly grouped in threes: "4.500"
// becomes "4500" and "1.234.567" becomes "1234567". Everything else gives nothing, including
// "500", which has no mark, and a number with a sign.
std::optional<std::string> withoutThousands(std::string_view text, char separator) {
    // A spreadsheet may put a no-break space (or a narrow one) where a space is meant.
    std::vector<std::string_view> marks{std::string_view(&separator, 1)};
    if (separator == ' ') {
        marks.emplace_back("\u00a0");
        marks.emplace_back("\u202f");
    }
    std::string digits;
    std::size_t group = 0;
    bool grouped = false;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] >= '0' && text[at] <= '9') {
            digits += text[at++];
            ++group;
            // No group may be longer than three digits, the first included, so "1234.567" is
            // refused, as is the plain "4500".
            if (group > 3) {
                return std::nullopt;
            }
            continue;
        }
        const auto mark = std::find_if(marks.begin(), marks.end(), [&](std::string_view m) {
            return text.substr(at).starts_with(m);
        });
        // A mark must follow a digit, which rules out one at the start or two in a row. The first
        // group may have one to three digits; a later one must be complete before the next mark.
        if (mark == marks.end() || group == 0 || (grouped && group != 3)) {
            return std::nullopt;
        }
        at += mark->size();
        grouped = true;
        group = 0;
    }
    // The last group is tested here, as no mark follows it: "4.50" ends with a group of 2 and is
    // refused, so a decimal number is not read as a larger whole one.
    if (!grouped || group != 3) {
        return std::nullopt;
    }
    return digits;
}

// Builds the list for the help text in the order of CSV_COLUMNS, with commas between the headings
// of a column and semicolons between columns. A column without other headings is left out.
std::string headingAliasesText() {
    std::string text;
    for (const std::string_view column : CSV_COLUMNS) {
        std::string headings;
        for (const HeadingAlias& alias : HEADING_ALIASES) {
            if (alias.column == column) {
                headings += (headings.empty() ? "" : ", ") + std::string(alias.heading);
            }
        }
        if (!headings.empty()) {
            text += (text.empty() ? "" : "; ") + std::string(column) + ": " + headings;
        }
    }
    return text;
}

}  // namespace katalog

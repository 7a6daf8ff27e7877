/*
 * Turns catalogue records, typed search texts and order blocks into the forms the web front end
 * needs, by calling the catalogue and order libraries. For the search, appendFoldedPieces packs a
 * record and foldedRowOf unpacks it into a padded row, while foldedQuery folds the typed text the
 * same way, so that one can be looked for in the other. For an order, savedBlock builds on a base
 * block, tagFileBytes scrambles the result for the file, and loadedBlock reverses that and checks
 * it. Nothing is kept between calls.
 */
#include "katalog/serve/core_adapter.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "catalogue/category_files.hpp"
#include "catalogue/row_match.hpp"
#include "catalogue/sort_order.hpp"
#include "order/marking.hpp"
#include "order/tag_codec.hpp"
#include "runtime/cp437.hpp"
#include "runtime/texts.hpp"
#include "runtime/transliterate.hpp"

namespace katalog::serve {

// The cast checks nothing, so sortKey must already be one of the library's keys, 1..4.
std::vector<std::uint32_t> keyOrder(std::span<const catalogue::CdRecord> records, int sortKey) {
    return catalogue::sortedOrder(records, static_cast<catalogue::SortKey>(sortKey));
}

void appendFoldedRow(const catalogue::CdRecord& record, std::string& out) {
    out += catalogue::foldedSearchText(catalogue::formatRow(record).view());
}

namespace {

// The row text's columns, in the order formatRow writes its fields.
constexpr std::array<std::size_t, 6> COLUMN_WIDTHS = {
    catalogue::NAME_COLUMN_WIDTH, catalogue::CODE_COLUMN_WIDTH, catalogue::DISKS_COLUMN_WIDTH,
    catalogue::SIZE_COLUMN_WIDTH, catalogue::CD_COLUMN_WIDTH,   catalogue::DIRECTORY_COLUMN_WIDTH};

// Writes "ABBA" as the byte 4 and then the four letters. The length has a single byte, so a text
// must stay within 255 bytes for foldedRowOf to find the next piece.
void appendPiece(std::string_view text, std::string& out) {
    out += static_cast<char>(static_cast<std::uint8_t>(text.size()));
    out += text;
}

}  // namespace

void appendFoldedPieces(const catalogue::CdRecord& record, std::string& out) {
    // These six calls follow the order of COLUMN_WIDTHS, because foldedRowOf hands out the widths
    // by position alone; a change to one needs the same change to the other.
    appendPiece(catalogue::foldedSearchText(record.name.view()), out);
    appendPiece(catalogue::foldedSearchText(record.code.view()), out);
    appendPiece(std::to_string(record.disks.get()), out);
    appendPiece(std::to_string(record.sizeKb.get()), out);
    appendPiece(catalogue::foldedSearchText(record.cdNumber.view()), out);
    appendPiece(catalogue::foldedSearchText(record.directory.view()), out);
}

catalogue::RowText foldedRowOf(std::string_view pieces) {
    catalogue::RowText row;
    std::size_t at = 0;
    for (const std::size_t width : COLUMN_WIDTHS) {
        // Pieces that end early give a row with fewer columns instead of a read past the end.
        if (at >= pieces.size()) {
            break;
        }
        // Goes through an unsigned byte because char may be signed: a length of 200 would
        // otherwise become -56 and then a huge count.
        const std::size_t n = static_cast<std::uint8_t>(pieces[at++]);
        row.append(pieces.substr(at, n), width);
        at += n;
    }
    return row;
}

std::string foldedQuery(std::string_view utf8) {
    // Letters as the customer's questions take them; a character they refuse may still be one
    // of the code page's own (½, ░), and is looked for as that byte.
    std::string bytes;
    // The text is tried as a whole first; the loop below runs only when something in it was
    // refused, to find out which characters those are.
    if (auto whole = runtime::editorText(utf8)) {
        return catalogue::foldedSearchText(*whole);
    }
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        // The lead byte gives the UTF-8 length: "½" is C2 BD, and C2 is below E0, so two bytes are
        // taken. A sequence cut off at the end is shortened by substr.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        const std::string_view one = utf8.substr(i, length);
        i += length;
        if (const auto letters = runtime::editorText(one)) {
            bytes += *letters;
            continue;
        }
        char32_t refused = 0;
        (void)runtime::editorText(one, &refused);
        const auto byte = runtime::cp437FromTextCharacter(refused);
        // One character without a byte in the code page makes the whole query empty, since no row
        // could hold it. U+FFFD is turned away as well.
        if (!byte || refused == U'\uFFFD') {
            return {};
        }
        bytes += static_cast<char>(*byte);
    }
    return catalogue::foldedSearchText(bytes);
}

std::string_view categoryName(int category) {
    return catalogue::categoryDisplayName(category);
}

std::string_view sortKeyName(int sortKey) {
    // The table is indexed by the key itself, so 0 and anything above the last key must be stopped
    // here; they get an empty name.
    if (sortKey < 1 || sortKey > catalogue::SORT_KEY_COUNT) {
        return {};
    }
    return runtime::texts::SORT_KEY_NAMES[static_cast<std::size_t>(sortKey)];
}

order::TagBlock freshTagBlock() {
    order::OrderState state{};
    order::initOrder(state);
    return state.tag;
}

// The questions' own minimums and the notices the terminal shows for a refused answer.
AnswerRule nameRule() {
    return {runtime::texts::CUSTOMER_NAME_FIELD, runtime::texts::MIN_NAME,
            runtime::texts::NAME_TOO_SHORT};
}
AnswerRule addressRule() {
    return {runtime::texts::ADDRESS_FIELD, runtime::texts::MIN_ADDRESS,
            runtime::texts::ANSWER_EMPTY};
}
AnswerRule phoneRule() {
    return {runtime::texts::PHONE_FIELD, runtime::texts::MIN_PHONE,
            runtime::texts::PHONE_TOO_SHORT};
}
AnswerRule fileNameRule() {
    return {runtime::texts::FILE_NAME_FIELD, runtime::texts::MIN_FILE,
            runtime::texts::ANSWER_EMPTY};
}

bool namesTagFile(std::string_view fileName) {
    // Only the part before the first dot is judged: "ivana.ta4" is tested as "ivana", and a name
    // without a dot is tested whole.
    return order::isTagBaseName(fileName.substr(0, fileName.find('.')));
}

order::TagBlock savedBlock(const order::TagBlock& base, std::span<const std::pair<int, int>> marked,
                           const Answers& answers) {
    order::TagBlock tag = base;
    // Wanted marks are gathered first, so the order of the pairs and any duplicates make no
    // difference. Pairs outside the mark table are skipped before they can index the array.
    std::array<bool, order::MAXP * order::MARK_CATEGORIES> wanted{};
    for (const auto& [category, update] : marked) {
        if (order::MarkTable::holds(update, category)) {
            wanted[order::MarkTable::index(update, category)] = true;
        }
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i]) {
            // A wanted mark becomes 1 whatever its byte held before; an unwanted one is cleared
            // only if it was exactly 1.
            tag.marks.bytes[i] = 1;
        } else if (tag.marks.bytes[i] == 1) {
            tag.marks.bytes[i] = 0;
        }
    }
    // An answer equal to the stored text leaves the field's bytes exactly as they were.
    const auto answer = [](auto& field, const std::string& text) {
        if (field.view() != text) {
            field = text;
        }
    };
    answer(tag.customerName, answers.customerName);
    answer(tag.address, answers.address);
    answer(tag.phone, answers.phone);
    answer(tag.fileName, answers.fileName);
    tag.saved = 1;
    // Computed after the phone answer is stored and while the block is still unscrambled, the same
    // state in which loadedBlock checks it.
    tag.checksum = order::phoneChecksum(tag.phone);
    order::tagFileBaseName(tag);
    return tag;
}

std::string tagFileBytes(const order::TagBlock& block) {
    // Scrambling works in place, so it is done on a copy and the caller's block stays readable.
    // The file is the struct's memory as it lies, so a change to its layout changes the file
    // format.
    order::TagBlock stored = block;
    order::scrambleCustomer(stored);
    return {reinterpret_cast<const char*>(&stored), sizeof stored};
}

std::string tagFileName(const order::TagBlock& block) {
    return order::tagFilePath(block);
}

std::optional<order::TagBlock> loadedBlock(std::string_view fileBytes) {
    // A shorter file would make the memcpy read past its end. Bytes beyond the block are ignored.
    if (fileBytes.size() < order::TAG_BLOCK_SIZE) {
        return std::nullopt;
    }
    order::TagBlock block{};
    std::memcpy(&block, fileBytes.data(), sizeof block);
    // Must come before the checksum test, which needs the readable phone number.
    order::unscrambleCustomer(block);
    if (!order::hasValidChecksum(block)) {
        return std::nullopt;
    }
    return block;
}

Notices notices() {
    namespace texts = runtime::texts;
    // "; OSTALO MJESTA NA CD-U:" without the status line's separators.
    constexpr std::string_view SPACE_LEFT =
        texts::STATUS_SPACE_LEFT.substr(2, texts::STATUS_SPACE_LEFT.size() - 3);
    // For spaceLeft, starting at 2 with a length of size - 3 drops two characters in front and one
    // at the end.
    return {
        .noRoom = texts::NO_ROOM_ON_CD,
        .notFound = texts::NOT_FOUND,
        .saved = texts::SAVED,
        .loaded = texts::LOADED,
        .notValid = texts::NOT_VALID,
        .spaceLeft = SPACE_LEFT,
    };
}

}  // namespace katalog::serve

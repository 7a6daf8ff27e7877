/*
 * Passes the web front end's calls on to the catalogue, order, text and request libraries, and
 * keeps no state between calls. For the search, appendFoldedPieces packs a record into a short
 * string, foldedRowOf rebuilds the row from it, and foldedQuery folds the typed text the same way
 * so that the two can be compared byte for byte. For orders, savedBlock completes a block,
 * tagFileBytes turns it into the file's bytes, and loadedBlock goes the other way and checks the
 * result.
 */
#include "katalog/serve/core_adapter.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "catalogue/category_files.hpp"
#include "catalogue/row_match.hpp"
#include "catalogue/sort_order.hpp"
#include "order/marking.hpp"
#include "order/saving.hpp"
#include "order/tag_codec.hpp"
#include "text/cp437.hpp"
#include "text/transliterate.hpp"
#include "texts/texts.hpp"

namespace katalog::serve {

// The cast checks no range, so the caller passes a real key here and handles 0, the file's own
// order, itself.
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

// One byte holds the length, so a piece may have at most 255 bytes; the cast through uint8_t keeps
// lengths from 128 up intact where char is signed.
void appendPiece(std::string_view text, std::string& out) {
    out += static_cast<char>(static_cast<std::uint8_t>(text.size()));
    out += text;
}

}  // namespace

// The six pieces must stay in the order of COLUMN_WIDTHS, because foldedRowOf pairs them with the
// widths by place alone.
void appendFoldedPieces(const catalogue::CdRecord& record, std::string& out) {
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
        // For a row starting with the byte 4 and "DOOM", n is 4, the text is taken from place 1,
        // and at moves to 5, the next length byte.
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
    // The usual case: the editor's letters cover the whole text, and the loop below is not needed.
    if (auto whole = runtime::editorText(utf8)) {
        return catalogue::foldedSearchText(*whole);
    }
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<std::uint8_t>(utf8[i]);
        // The lead byte gives the length of the UTF-8 sequence: "½" is C2 BD, so 0xC2 gives 2.
        // substr shortens a sequence that the end of the text cuts off.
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
        // One character without a byte in the code page empties the whole query, since no row
        // could hold it.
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
    // Key 0 and keys out of range get an empty name; the table is indexed by the key itself,
    // without subtracting one.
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

namespace {

// The values are filled in by position, and capacity and minimum are both numbers, so a swap would
// still compile.
AnswerRule ruleOf(order::Question question) {
    const order::QuestionRule rule = order::questionRule(question);
    return {rule.capacity, rule.minimum, rule.tooShort};
}

}  // namespace

// The questions' own minimums and the notices the terminal shows for a refused answer.
AnswerRule nameRule() {
    return ruleOf(order::Question::CustomerName);
}
AnswerRule addressRule() {
    return ruleOf(order::Question::Address);
}
AnswerRule phoneRule() {
    return ruleOf(order::Question::Phone);
}
AnswerRule fileNameRule() {
    return ruleOf(order::Question::FileName);
}

// The order:: qualifier matters: without it this function would call itself. The same goes for
// fitsOnCd.
bool namesTagFile(std::string_view fileName) {
    return order::namesTagFile(fileName);
}

order::TagBlock savedBlock(const order::TagBlock& base, std::span<const std::pair<int, int>> marked,
                           const Answers& answers) {
    // The marks go into a copy first, so order::savedBlock completes a block that already has its
    // final marks, and base stays as it was.
    order::TagBlock tag = base;
    order::setMarks(tag, marked);
    return order::savedBlock(tag, answers);
}

bool fitsOnCd(std::int64_t totalKb) {
    return order::fitsOnCd(totalKb);
}

std::string tagFileBytes(const order::TagBlock& block) {
    // Scrambling works in place, so it is done on a copy and the caller's block stays readable.
    order::TagBlock stored = block;
    order::scrambleCustomer(stored);
    return {reinterpret_cast<const char*>(&stored), sizeof stored};
}

std::string tagFileName(const order::TagBlock& block) {
    return order::tagFilePath(block);
}

std::optional<order::TagBlock> loadedBlock(std::string_view fileBytes) {
    order::TagBlock block{};
    // Bytes beyond a block's size are not copied, and a shorter file leaves the rest of the block
    // as initialised. The verdict therefore gets the count as well as the block.
    const std::size_t got = std::min(fileBytes.size(), sizeof block);
    std::memcpy(&block, fileBytes.data(), got);
    order::unscrambleCustomer(block);
    if (order::loadVerdict(got, block) != order::LoadVerdict::Valid) {
        return std::nullopt;
    }
    return block;
}

std::span<const requests::Request> commandTable() {
    return requests::requests();
}

// The cut takes two bytes off the front and one off the end: the 24 bytes quoted below become the
// 21 of "OSTALO MJESTA NA CD-U".
Notices notices() {
    namespace texts = runtime::texts;
    // "; OSTALO MJESTA NA CD-U:" without the status line's separators.
    constexpr std::string_view SPACE_LEFT =
        texts::STATUS_SPACE_LEFT.substr(2, texts::STATUS_SPACE_LEFT.size() - 3);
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

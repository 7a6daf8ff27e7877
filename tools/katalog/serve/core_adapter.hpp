// The few places where the web front end meets the catalogue's and the order's libraries: the
// terminal's sort order, its search's matching, its marking rule, and the tag file's encoding
// and validation. Everything else in serve/ goes through these, so the libraries can move
// without the server noticing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/category_files.hpp"
#include "catalogue/cd_record.hpp"
#include "order/marking.hpp"
#include "order/questions.hpp"
#include "order/tag_block.hpp"
#include "requests/requests.hpp"

namespace katalog::serve {

// The record numbers of `records` in the order the terminal's Z leaves the file for the sort
// key 1..4: each chunk as its exchange sort leaves it, the chunks merged with equal keys kept
// in file order.
[[nodiscard]] std::vector<std::uint32_t> keyOrder(std::span<const catalogue::CdRecord> records,
                                                  int sortKey);

// The record's row text folded for the search, appended to `out`: the code page's accented
// letters as their plain letters, then upper-cased as F does, so "muller" finds "Müller".
void appendFoldedRow(const catalogue::CdRecord& record, std::string& out);
// The same row kept small: each of its six fields folded (the numbers in decimal) behind a
// length byte, without the columns' blanks, which foldedRowOf puts back as the row text
// does. Half the bytes of the row, for the search's copy of a whole category.
void appendFoldedPieces(const catalogue::CdRecord& record, std::string& out);
[[nodiscard]] catalogue::RowText foldedRowOf(std::string_view pieces);
// A typed search text folded the same way (the customer's letters first, then upper case);
// empty when no record could hold it.
[[nodiscard]] std::string foldedQuery(std::string_view utf8);

// The names the list shows for the categories and the sort keys.
[[nodiscard]] std::string_view categoryName(int category);
[[nodiscard]] std::string_view sortKeyName(int sortKey);

// A fresh order block, as the browser starts with.
[[nodiscard]] order::TagBlock freshTagBlock();

// The customer's answers as the four questions store them: already in the editor's bytes.
using Answers = order::Answers;

// The least each answer needs, and the notice a shorter one gets: the order's own rules.
struct AnswerRule {
    std::size_t capacity;
    std::size_t minimum;
    std::string_view refusal;
};
[[nodiscard]] AnswerRule nameRule();
[[nodiscard]] AnswerRule addressRule();
[[nodiscard]] AnswerRule phoneRule();
[[nodiscard]] AnswerRule fileNameRule();
// Whether the file name answer gives a base name a tag file may have.
[[nodiscard]] bool namesTagFile(std::string_view fileName);

// What S stores after the questions, by the order's one rule: `base` with its marks set to
// `marked` (pairs of category and update number; a mark byte of another value that is not
// marked again is left as it is), the answers as typed, `saved` 1, the checksum and the
// base name.
[[nodiscard]] order::TagBlock savedBlock(const order::TagBlock& base,
                                         std::span<const std::pair<int, int>> marked,
                                         const Answers& answers);
// Whether an order of `totalKb` fits on the CD, by the rule Space refuses a mark with.
[[nodiscard]] bool fitsOnCd(std::int64_t totalKb);

// The marked titles and their total over the records served, and each answer's stored form
// and verdict, by the order's own rules.
using order::AnswerCheck;
using order::CategorySpans;
using order::checkAnswer;
using order::forEachMarked;
using order::markedKb;
using order::storedAnswer;
// The tag file's bytes for a block, exactly as S writes them.
[[nodiscard]] std::string tagFileBytes(const order::TagBlock& block);
[[nodiscard]] std::string tagFileName(const order::TagBlock& block);

// L's verdict on a file's bytes: the unscrambled block when it is a whole, valid tag file.
[[nodiscard]] std::optional<order::TagBlock> loadedBlock(std::string_view fileBytes);

// The command table the terminal's keys and help come from, for the page's key map and key
// hint line: each request's name, its keys' names, its help and its hint.
[[nodiscard]] std::span<const requests::Request> commandTable();

// The notices of the terminal's questions and commands, as the page shows them.
struct Notices {
    std::string_view noRoom;
    std::string_view notFound;
    std::string_view saved;
    std::string_view loaded;
    std::string_view notValid;
    std::string_view spaceLeft;
};
[[nodiscard]] Notices notices();

}  // namespace katalog::serve

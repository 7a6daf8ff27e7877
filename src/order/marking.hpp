// The marks against the space on the CD, over records handed to the order: the one capacity
// rule, marking or unmarking one title, the marked titles and their total, and the order's
// start and reset. Every front end counts and refuses with these; no screen (the Space
// command's refusal box is the dialogs').
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>

#include "catalogue/category_files.hpp"
#include "catalogue/cd_record.hpp"
#include "order/tag_block.hpp"

namespace order {

// An order fits on a disc while its total stays below the disc's capacity: an order of
// exactly the capacity does not. Totals are 64-bit, so no sum of stored sizes wraps.
[[nodiscard]] constexpr bool fitsWithin(std::int64_t totalKb, std::int64_t capacityKb) {
    return totalKb < capacityKb;
}
[[nodiscard]] constexpr bool fitsOnCd(std::int64_t totalKb) {
    return fitsWithin(totalKb, CD_CAPACITY_KB);
}

void initOrder(OrderState& order);
void resetOrder(OrderState& order);

enum class MarkChange : std::uint8_t {
    Marked,
    Unmarked,
    Refused,  // the order would not fit on the CD with it: nothing changed
    NotHeld,  // the mark table holds no such update number: nothing changed
};

// Toggles the mark of `record` of `category` and keeps `used` in step; a title is marked
// only when the order still fits with it.
MarkChange toggleRecordMark(OrderState& order, const catalogue::CdRecord& record, int category);

// Whether leaving now would lose marks: some title is marked, and the marks have changed
// since the order was last saved or loaded, or since the start.
[[nodiscard]] bool marksWouldBeLost(const OrderState& order);

// The records of categories 1..3 as a front end holds them, index 0 unused.
using CategorySpans =
    std::array<std::span<const catalogue::CdRecord>, catalogue::CATEGORY_COUNT + 1>;

// Calls `visit(category, record)` for each record `block` marks, category by category in
// file order. Titles sharing an update number are all marked by its one mark.
template <typename Visit>
void forEachMarked(const TagBlock& block, const CategorySpans& records, Visit&& visit) {
    for (int c = 1; c <= catalogue::CATEGORY_COUNT; ++c) {
        for (const catalogue::CdRecord& record : records[static_cast<std::size_t>(c)]) {
            if (isMarked(block, record.update.get(), c)) {
                visit(c, record);
            }
        }
    }
}

// The kilobytes of the records `block` marks.
[[nodiscard]] std::int64_t markedKb(const TagBlock& block, const CategorySpans& records);

// The same total read from the category files, from the first whole record of each file to
// the last, for a front end that does not hold the records.
[[nodiscard]] std::int64_t markedKb(catalogue::CatalogueState& catalogue, const TagBlock& block);

// Sets the marks of `block` to `marked` (pairs of category and update number; pairs the mark
// table does not hold are passed over). A mark byte of another value than 1 that is not
// marked again is left as it is.
void setMarks(TagBlock& block, std::span<const std::pair<int, int>> marked);

}  // namespace order

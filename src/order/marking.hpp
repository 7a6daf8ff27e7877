// The marks against the space left on the CD: marking or unmarking one title, the marked
// total counted from the category files, and the order's start and reset. No screen: the
// Space command's refusal box is the dialogs'.
#pragma once

#include <cstdint>

#include "catalogue/category_files.hpp"
#include "catalogue/cd_record.hpp"
#include "order/tag_block.hpp"

namespace order {

void initOrder(OrderState& order);
void resetOrder(OrderState& order);

enum class MarkChange : std::uint8_t {
    Marked,
    Unmarked,
    Refused,  // it would not fit on the CD: nothing changed
    NotHeld,  // the mark table holds no such update number: nothing changed
};

// Toggles the mark of `record` of `category` and keeps `used` in step. A title is refused
// when the space left after it would be less than 1 kB.
MarkChange toggleRecordMark(OrderState& order, const catalogue::CdRecord& record, int category);

// Whether leaving now would lose marks: some title is marked, and the marks have changed
// since the order was last saved or loaded, or since the start.
[[nodiscard]] bool marksWouldBeLost(const OrderState& order);

// The kilobytes of the records of all three categories that `block` marks, read from the
// first whole record of each file to the last.
[[nodiscard]] std::int32_t markedKb(catalogue::CatalogueState& catalogue, const TagBlock& block);

}  // namespace order

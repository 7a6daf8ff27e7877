/*
 * Changes an order's marks and adds up the sizes of the marked records. toggleRecordMark moves the
 * mark byte and the running total `used` together, while setMarks writes mark bytes alone, so
 * after it `used` has to be set separately; markedKb gives the sum for that.
 */
#include "order/marking.hpp"

#include <algorithm>
#include <cstdint>

namespace order {

void initOrder(OrderState& order) {
    order.tag.marks = {};
    order.loaded = 0;
    order.tag.saved = 0;
    order.tag.header = "Dont chnge file4.5";
}

MarkChange toggleRecordMark(OrderState& order, const catalogue::CdRecord& record, int category) {
    const int update = record.update.get();
    // This comes before the table is indexed, since an update number outside it has no byte to
    // toggle.
    if (!MarkTable::holds(update, category)) {
        return MarkChange::NotHeld;
    }
    std::uint8_t& mark = order.tag.marks.at(update, category);
    const std::int64_t size = record.sizeKb.get();
    if (mark == 1) {
        mark = 0;
        order.used -= size;
        order.marksChanged = true;
        return MarkChange::Unmarked;
    }
    // Only marking is tested, so a title can be taken off however full the order is. With 100 KB
    // left, a title of 100 KB is refused and one of 99 KB is taken.
    if (!fitsOnCd(order.used + size)) {
        return MarkChange::Refused;
    }
    mark = 1;
    order.used += size;
    order.marksChanged = true;
    return MarkChange::Marked;
}

std::int64_t markedKb(const TagBlock& block, const CategorySpans& records) {
    std::int64_t total = 0;
    forEachMarked(block, records, [&total](int, const catalogue::CdRecord& record) {
        total += record.sizeKb.get();
    });
    return total;
}

std::int64_t markedKb(catalogue::CatalogueState& catalogue, const TagBlock& block) {
    std::int64_t total = 0;
    for (int c = 1; c <= catalogue::CATEGORY_COUNT; ++c) {
        catalogue::forEachRecord(catalogue, c, [&](const catalogue::CdRecord& record) {
            // Each record is passed as a span of one in its own category's slot, the other slots
            // being empty, so both overloads count by the same rule.
            const std::span<const catalogue::CdRecord> one(&record, 1);
            CategorySpans records{};
            records[static_cast<std::size_t>(c)] = one;
            total += markedKb(block, records);
        });
    }
    return total;
}

void setMarks(TagBlock& block, std::span<const std::pair<int, int>> marked) {
    // The wanted marks are gathered first, so a pair given twice counts once and the order of the
    // pairs does not matter.
    std::array<bool, MAXP * MARK_CATEGORIES> wanted{};
    for (const auto& [category, update] : marked) {
        if (MarkTable::holds(update, category)) {
            wanted[MarkTable::index(update, category)] = true;
        }
    }
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (wanted[i]) {
            block.marks.bytes[i] = 1;
        } else if (block.marks.bytes[i] == 1) {
            block.marks.bytes[i] = 0;
        }
    }
}

bool marksWouldBeLost(const OrderState& order) {
    return order.marksChanged &&
           std::ranges::find(order.tag.marks.bytes, std::uint8_t{1}) != order.tag.marks.bytes.end();
}

void resetOrder(OrderState& order) {
    // marksChanged stays as it was: with no byte at 1, marksWouldBeLost answers no whatever the
    // flag says.
    order.tag.marks = {};
    order.used = 0;
    order.loaded = 0;
    order.tag.saved = 0;
}

}  // namespace order

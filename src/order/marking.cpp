/*
 * Keeps the order's mark bytes and its running total `used` in step. A toggle flips one byte and
 * adds or subtracts that record's size, without reading the category files. markedKb instead
 * recounts from the records, for a block that need not be the current order, so a loaded block can
 * be totalled before it is adopted.
 */
#include "order/marking.hpp"

#include <algorithm>
#include <cstdint>

namespace order {

namespace {

// The total is 32-bit and wraps as the stored sizes may be anything; signed overflow
// must not be undefined here.
std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrappingSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

void initOrder(OrderState& order) {
    order.tag.marks = {};
    order.loaded = 0;
    order.tag.saved = 0;
    order.tag.header = "Dont chnge file4.5";
}

MarkChange toggleRecordMark(OrderState& order, const catalogue::CdRecord& record, int category) {
    const int update = record.update.get();
    // Must come before at(), which indexes without a check: update 4000 in category 3 is byte
    // 11999, the last one.
    if (!MarkTable::holds(update, category)) {
        return MarkChange::NotHeld;
    }
    std::uint8_t& mark = order.tag.marks.at(update, category);
    const std::int32_t size = record.sizeKb.get();
    if (mark == 1) {
        mark = 0;
        order.used = wrappingSub(order.used, size);
        order.marksChanged = true;
        return MarkChange::Unmarked;
    }
    // With 649000 kB used, a 999 kB title leaves 1 and is marked, while a 1000 kB title leaves 0
    // and is refused. Unmarking has returned above, so it is never refused for space.
    const std::int32_t free = wrappingSub(CD_CAPACITY_KB, wrappingAdd(order.used, size));
    if (free < 1) {
        return MarkChange::Refused;
    }
    mark = 1;
    order.used = wrappingAdd(order.used, size);
    order.marksChanged = true;
    return MarkChange::Marked;
}

std::int32_t markedKb(catalogue::CatalogueState& catalogue, const TagBlock& block) {
    // Summed as the stored 32-bit total would wrap, never as an overflow.
    std::uint32_t total = 0;
    for (int c = 1; c <= catalogue::CATEGORY_COUNT; ++c) {
        catalogue::forEachRecord(catalogue, c, [&](const catalogue::CdRecord& record) {
            if (isMarked(block, record.update.get(), c)) {
                total += static_cast<std::uint32_t>(record.sizeKb.get());
            }
        });
    }
    return static_cast<std::int32_t>(total);
}

bool marksWouldBeLost(const OrderState& order) {
    return order.marksChanged &&
           std::ranges::find(order.tag.marks.bytes, std::uint8_t{1}) != order.tag.marks.bytes.end();
}

// marksChanged keeps its value, yet marksWouldBeLost answers false afterwards because no byte is
// 1.
void resetOrder(OrderState& order) {
    order.tag.marks = {};
    order.used = 0;
    order.loaded = 0;
    order.tag.saved = 0;
}

}  // namespace order

#include "order/marking.hpp"

#include <cstdint>

#include "ui/message_box.hpp"

namespace order {

namespace {

constexpr int REFUSAL_ROW = 13;
constexpr const char* REFUSAL_TEXT = " Nema vise mjesta na CD-u! ";

// The total is 32-bit and wraps as the stored sizes may be anything; signed overflow
// must not be undefined here.
std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrappingSub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

void refuseTitle(runtime::Console& console) {
    ui::messageBox(console, REFUSAL_ROW, REFUSAL_TEXT);
    console.readKey();
    console.clearWindow();
}

void toggle(runtime::Console& console, OrderState& order, const catalogue::CdRecord& record,
            int category) {
    const int update = record.update.get();
    if (!MarkTable::holds(update, category)) {
        return;
    }
    std::uint8_t& mark = order.tag.marks.at(update, category);
    const std::int32_t size = record.sizeKb.get();
    if (mark == 1) {
        mark = 0;
        order.used = wrappingSub(order.used, size);
        return;
    }
    const std::int32_t free = wrappingSub(CD_CAPACITY_KB, wrappingAdd(order.used, size));
    if (free < 1) {
        refuseTitle(console);
        return;
    }
    mark = 1;
    order.used = wrappingAdd(order.used, size);
}

}  // namespace

void initOrder(OrderState& order) {
    order.tag.marks = {};
    order.loaded = 0;
    order.tag.saved = 0;
    order.tag.header = "Dont chnge file4.5";
}

void toggleMark(runtime::Console& console, catalogue::CatalogueState& catalogue,
                ui::BrowseState& browse, OrderState& order) {
    const int category = browse.cat;
    const std::int32_t index = ui::cursorIndex(browse);
    if (index < 0 || index >= catalogue::recordCount(catalogue, category)) {
        return;
    }
    catalogue::readCategoryRecord(catalogue, category, index);
    toggle(console, order, catalogue.cur, category);
    ui::advanceAfterMark(browse.list);
}

void resetOrder(OrderState& order) {
    order.tag.marks = {};
    order.used = 0;
    order.loaded = 0;
    order.tag.saved = 0;
}

}  // namespace order

/*
 * Toggles the mark of the record under the cursor: reads it into catalogue.cur, lets
 * toggleRecordMark decide, shows a box on refusal, and moves the cursor on.
 */
#include "order_dialogs/mark_dialog.hpp"

#include <cstdint>

#include "order/marking.hpp"
#include "texts/texts.hpp"
#include "ui/message_box.hpp"

namespace order_dialogs {

namespace {

constexpr int REFUSAL_ROW = 13;

void refuseTitle(runtime::Console& console) {
    ui::messageBox(console, REFUSAL_ROW, runtime::texts::NO_ROOM_ON_CD);
    // The key only dismisses the box; its value is dropped.
    console.readKey();
    console.clearWindow();
}

}  // namespace

void toggleMark(runtime::Console& console, catalogue::CatalogueState& catalogue,
                ui::BrowseState& browse, order::OrderState& order) {
    const int category = browse.cat;
    const std::int32_t index = ui::cursorIndex(browse);
    if (index < 0 || index >= catalogue::recordCount(catalogue, category)) {
        return;
    }
    catalogue::readCategoryRecord(catalogue, category, index);
    if (order::toggleRecordMark(order, catalogue.cur, category) == order::MarkChange::Refused) {
        refuseTitle(console);
    }
    // Reached after a refusal too, so the cursor advances whether or not the mark changed.
    ui::advanceAfterMark(browse.list);
}

}  // namespace order_dialogs

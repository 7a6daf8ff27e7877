// Space over the list: the cursor's title marked or unmarked, a box when it would not fit,
// and the cursor one row down.
#pragma once

#include "catalogue/category_files.hpp"
#include "order/tag_block.hpp"
#include "screen/console.hpp"
#include "ui/browse_state.hpp"

namespace order_dialogs {

// Space: toggles the mark of the cursor record, refusing a title that would not fit, and
// moves the cursor down one row. A record whose update number the mark table does not hold
// is never marked; a category without a record under the cursor is left alone.
void toggleMark(runtime::Console& console, catalogue::CatalogueState& catalogue,
                ui::BrowseState& browse, order::OrderState& order);

}  // namespace order_dialogs

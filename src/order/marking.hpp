// Marking titles against the space left on the CD, and the order's start and reset.
// The mark table itself and its layout belong to the order block.
#pragma once

#include "catalogue/category_files.hpp"
#include "order/tag_block.hpp"
#include "runtime/console.hpp"
#include "ui/browse_state.hpp"

namespace order {

void initOrder(OrderState& order);
// Space: toggles the mark of the cursor record, refusing a title that would not fit, and
// moves the cursor down one row. A record whose update number the mark table does not hold
// is never marked; a category without a record under the cursor is left alone.
void toggleMark(runtime::Console& console, catalogue::CatalogueState& catalogue,
                ui::BrowseState& browse, OrderState& order);
void resetOrder(OrderState& order);

}  // namespace order

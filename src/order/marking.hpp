// Marking titles against the space left on the CD, and the order's start and reset.
#pragma once

#include "order/tag_block.hpp"

namespace browser {
struct Program;
}

namespace order {

void initOrder(OrderState& order);
// Space: toggles the mark of the cursor record, refusing a title that would not fit, and
// moves the cursor down one row.
void toggleMark(browser::Program& program);
void resetOrder(OrderState& order);

}  // namespace order

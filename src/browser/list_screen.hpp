// The browser's screen: frame with the category name and column titles, the 18 rows of the
// page with marks and the cursor bar, and the two status lines. It keeps nothing between
// draws: every draw reads its rows from the category file afresh.
#pragma once

#include "runtime/screen.hpp"

namespace browser {

struct Program;

// The rows around the page, top to bottom: the frame and the column titles, the two status
// lines, and the grid's last row, which the last status line's line end moves the cursor to.
inline constexpr int LIST_HEADING_ROWS = 4;
inline constexpr int LIST_STATUS_ROWS = 2;

// The rows of the page on a grid of `size`.
[[nodiscard]] constexpr int listPageRows(runtime::GridSize size) {
    return size.rows - LIST_HEADING_ROWS - LIST_STATUS_ROWS - 1;
}
static_assert(listPageRows(runtime::SCREEN_SIZE) == 18);

void drawListScreen(Program& program);

}  // namespace browser

// The browser's screen: frame with the category name and column titles, the 18 rows of the
// page with marks and the cursor bar, and the two status lines. It keeps nothing between
// draws: every draw reads its rows from the category file afresh.
#pragma once

#include "screen/screen.hpp"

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

// A block of cells, 1-based and inclusive; empty when `right` < `left`.
struct ScreenArea {
    int left = 1;
    int top = 1;
    int right = 0;
    int bottom = 0;
    [[nodiscard]] bool holds(int column, int row) const {
        return column >= left && column <= right && row >= top && row <= bottom;
    }
};

// What a click can hit, where the last draw of the list put it: the page's rows that show a
// record, and the "F1 - HELP" label. A click is tested against these, never against columns
// counted again from the texts.
struct ListAreas {
    ScreenArea rows;
    ScreenArea helpLabel;
};

// Draws the whole list screen and notes its areas in `program.areas`.
void drawListScreen(Program& program);
// Draws the two status lines alone, in their place under the page, for a change that
// touches nothing else.
void drawStatusLines(Program& program);

}  // namespace browser

/*
 * The moves change `top` and `row` by plain arithmetic, mostly without looking at the limits, and
 * keepInBounds then settles both against `count` and `pageRows`.
 */
#include "ui/list_viewport.hpp"

#include <algorithm>

namespace ui {

void moveRows(ListViewport& list, int rows) {
    list.row = static_cast<std::uint8_t>(list.row + rows);
}

void movePages(ListViewport& list, int pages) {
    list.top += pages * list.pageRows;
    list.row = 1;
}

void moveHome(ListViewport& list) {
    list.top = 0;
    list.row = 1;
}

void moveEnd(ListViewport& list) {
    // A list shorter than a page has its last record above the page's last row.
    list.top = std::max<std::int32_t>(0, list.count - list.pageRows);
    // An empty list gives row 1, not 0. The clamp needs `pageRows` to be at least 1.
    list.row = static_cast<std::uint8_t>(std::clamp<std::int32_t>(list.count, 1, list.pageRows));
}

void advanceAfterMark(ListViewport& list) {
    if (list.row >= list.pageRows) {
        ++list.top;
        list.row = static_cast<std::uint8_t>(list.pageRows);
    } else {
        ++list.row;
    }
}

void showRecord(ListViewport& list, std::int32_t index) {
    // A list shorter than a page keeps its first record on row 1, as keepInBounds does.
    const std::int32_t lastTop = std::max<std::int32_t>(0, list.count - list.pageRows);
    // With 30 records and 18 rows the last top is 12: record 5 gives top 5, row 1, and record 20
    // gives top 12, row 9.
    list.top = std::min(index, lastTop);
    list.row = static_cast<std::uint8_t>(index - list.top + 1);
}

void keepInBounds(ListViewport& list) {
    if (list.row > list.pageRows) {
        list.row = static_cast<std::uint8_t>(list.pageRows);
        ++list.top;
    }
    // The row is unsigned, so Up from row 1 arrives here as 0.
    if (list.row < 1) {
        list.row = 1;
        --list.top;
    }
    if (list.top < 0) {
        list.top = 0;
        list.row = 1;
    }
    const std::int32_t lastRow = std::clamp<std::int32_t>(list.count, 1, list.pageRows);
    const std::int32_t lastTop = std::max<std::int32_t>(0, list.count - list.pageRows);
    // Page Down from top 12 of 30 records gives 30, which returns to 12 with the cursor on row 18.
    if (list.top > lastTop) {
        list.top = lastTop;
        list.row = static_cast<std::uint8_t>(lastRow);
    }
    if (list.row > lastRow) {
        list.row = static_cast<std::uint8_t>(lastRow);
    }
}

}  // namespace ui

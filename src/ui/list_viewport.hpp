// The page a list shows: how many rows it holds, the record on its first row, the cursor row
// and how many records there are, and the moves the commands make on them. A move may leave
// the cursor off the page or off the records; keepInBounds puts it back, as the key loop
// does after each key.
#pragma once

#include <cstdint>

namespace ui {

struct ListViewport {
    int pageRows = 0;        // rows of the page
    std::int32_t count = 0;  // records in the list
    std::int32_t top = 0;    // index of the record on row 1
    std::uint8_t row = 0;    // cursor row, 1..pageRows
};

// Index of the cursor record.
[[nodiscard]] inline std::int32_t cursorIndex(const ListViewport& list) {
    return list.top + list.row - 1;
}

// Up (-1) and Down (+1): the cursor row alone.
void moveRows(ListViewport& list, int rows);
// Page Up (-1) and Page Down (+1): a page on, the cursor on row 1.
void movePages(ListViewport& list, int pages);
// Home: the first record on row 1 under the cursor.
void moveHome(ListViewport& list);
// End: the last page, the cursor on the last record, also in a list shorter than a page.
void moveEnd(ListViewport& list);
// After a mark: the cursor a row down, the page scrolled by one from the last row.
void advanceAfterMark(ListViewport& list);
// Where the list stands after a search hit on record `index`: the hit on row 1 when a full
// page starts with it, else the last page with the cursor on the hit.
void showRecord(ListViewport& list, std::int32_t index);

// Keeps the cursor on the page and on a record: a row past either end of the page scrolls
// it by one. A list of fewer than a page of records keeps `top` at 0 and the cursor on its
// last record at most.
void keepInBounds(ListViewport& list);

}  // namespace ui

// Where the list stands: the category on screen, the record on its first row and the
// cursor row, which the list draws and the commands that move the cursor change.
#pragma once

#include <cstdint>

namespace ui {

inline constexpr int PAGE_ROWS = 18;

struct BrowseState {
    std::uint8_t cat = 0;  // the category on screen, 1..3
    std::int32_t top = 0;  // index of the record on list row 1
    std::uint8_t row = 0;  // cursor row, 1..PAGE_ROWS
    std::uint8_t prevKey = 0;
};

// Index of the cursor record.
[[nodiscard]] inline std::int32_t cursorIndex(const BrowseState& browse) {
    return browse.top + browse.row - 1;
}

}  // namespace ui

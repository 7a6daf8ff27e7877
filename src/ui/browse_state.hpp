// Where the browser stands: the category on screen and the page of it the list shows, which
// the list draws and the commands that move the cursor change, and the key read last.
#pragma once

#include <cstdint>

#include "ui/list_viewport.hpp"

namespace ui {

struct BrowseState {
    std::uint8_t cat = 0;  // the category on screen, 1..3
    ListViewport list;
    std::uint8_t prevKey = 0;
};

// Index of the cursor record.
[[nodiscard]] inline std::int32_t cursorIndex(const BrowseState& browse) {
    return cursorIndex(browse.list);
}

}  // namespace ui

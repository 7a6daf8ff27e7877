// The framed one-line notice or prompt centred at a given row. It does not keep what lay
// beneath it.
#pragma once

#include <cstdint>
#include <string_view>

#include "screen/console.hpp"

namespace ui {

// Draws the box with its top line on `row` and returns its left column (low 8 bits).
// Leaves plain colours and the cursor at the start of the row below the box.
std::uint8_t messageBox(runtime::Console& console, int row, std::string_view text);

}  // namespace ui

// The framed one-line notice or prompt centred at a given row, and the F1 help window.
// Neither keeps what lay beneath it.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/console.hpp"

namespace browser {

// Draws the box with its top line on `row` and returns its left column (low 8 bits).
// Leaves light grey on black and the cursor at the start of the row below the box.
std::uint8_t messageBox(runtime::Console& console, int row, std::string_view text);

// Draws the help window, waits for one key and gives the whole screen back as window.
void showHelp(runtime::Console& console);

namespace glyph {
inline constexpr char TOP_LEFT = '\xDA';
inline constexpr char TOP_RIGHT = '\xBF';
inline constexpr char BOTTOM_LEFT = '\xC0';
inline constexpr char BOTTOM_RIGHT = '\xD9';
inline constexpr char HORIZONTAL = '\xC4';
inline constexpr char VERTICAL = '\xB3';
inline constexpr char TEE_DOWN = '\xC2';
inline constexpr char TEE_UP = '\xC1';
inline constexpr char MARK = '\xAF';  // »
}  // namespace glyph

}  // namespace browser

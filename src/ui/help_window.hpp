// The F1 help window's drawing: a frame titled "F1 - POMOC" with the keys' texts placed in
// it, shown until a key is pressed. Which keys it lists is the caller's.
#pragma once

#include <span>
#include <string_view>

#include "screen/console.hpp"
#include "texts/texts.hpp"

namespace ui {

inline constexpr int HELP_BODY_LINES = 7;
inline constexpr int HELP_BODY_WIDTH = static_cast<int>(runtime::texts::HELP_BODY_WIDTH);

// One key's text in the window: body line 1..HELP_BODY_LINES, from column `column` of the
// frame's inside (0 is the first column after the left side).
struct HelpText {
    int line = 0;
    int column = 0;
    std::string_view text;
};

// Draws the window, waits for one key and gives the whole screen back as window.
void showHelpWindow(runtime::Console& console, std::span<const HelpText> texts);

}  // namespace ui

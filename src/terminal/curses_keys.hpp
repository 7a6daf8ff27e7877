// What curses reports of the host's input, as host keys: its key codes (KEY_UP, KEY_F(5)...)
// and the button state and cell of a mouse event. The rest is key_decode's.
#pragma once

#include <optional>

#include "runtime/input_event.hpp"
#include "terminal/key_decode.hpp"

namespace terminal {

// The host key of a curses key code (one that wget_wch reports with KEY_CODE_YES). A mouse
// event and a resize carry more than the code: see mouseFromCurses and the terminal.
[[nodiscard]] HostKey hostKeyFromCurses(int code);

// The mouse event of a curses button state (`bstate`) at the 0-based cell x, y; none for a
// state that is no press or release of a button the program knows.
[[nodiscard]] std::optional<runtime::MouseEvent> mouseFromCurses(unsigned long buttonState, int x,
                                                                 int y);

}  // namespace terminal

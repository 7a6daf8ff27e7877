// What curses reports of the host's input, as host keys: its key codes (KEY_UP, KEY_F(5)...)
// and the button state and cell of a mouse event. The rest is key_decode's.
#pragma once

#include <vector>

#include "screen/input_event.hpp"
#include "terminal/key_decode.hpp"
#include "terminal/mouse_decode.hpp"

namespace terminal {

// The host key of a curses key code (one that wget_wch reports with KEY_CODE_YES). A mouse
// event and a resize carry more than the code: see mouseFromCurses and the terminal.
[[nodiscard]] HostKey hostKeyFromCurses(int code);

// The mouse events of a curses button state (`bstate`) at the 0-based cell x, y, in the
// order they happened: a press, a release, or a press and a release for each click curses
// counted into it (a double-click is two of them). None for a state that is no press,
// release or click of a button the program knows, or for a cell beyond any screen.
[[nodiscard]] std::vector<runtime::MouseEvent> mouseFromCurses(unsigned long buttonState, int x,
                                                               int y);

}  // namespace terminal

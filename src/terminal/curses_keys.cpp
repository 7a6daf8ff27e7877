/*
 * Translates what curses reports into the terminal's own key and mouse types, keeping nothing
 * between calls. Key codes go through a range test and one switch, which folds several curses
 * codes into one host key. A mouse or resize code gives the bare name, with no event or size
 * filled in. Button states are looked up in a table, where the first row that matches makes the
 * events.
 */
#include "terminal/curses_keys.hpp"

#include <curses.h>

#include <array>

namespace terminal {

using runtime::MouseAction;
using runtime::MouseButton;

HostKey hostKeyFromCurses(int code) {
    // KEY_F(n) is KEY_F0 + n, so the subtraction gives the number back: KEY_F(5) becomes 5.
    // KEY_F(0) is outside the range and ends as Unknown.
    if (code >= KEY_F(1) && code <= KEY_F(63)) {
        return HostKey::functionKey(code - KEY_F0);
    }
    switch (code) {
        case KEY_UP:
            return HostKey::named(HostKeyName::Up);
        case KEY_DOWN:
            return HostKey::named(HostKeyName::Down);
        case KEY_LEFT:
            return HostKey::named(HostKeyName::Left);
        case KEY_RIGHT:
            return HostKey::named(HostKeyName::Right);
        // Where a terminal's description names ESC [ 1 ~ Find and ESC [ 4 ~ Select (vt220,
        // xterm-mono, rxvt), those are the Home and End keys of the keyboards sending them.
        case KEY_HOME:
        case KEY_FIND:
        // KEY_A1, KEY_A3, KEY_C1 and KEY_C3 are the corners of the keypad: upper left, upper
        // right, lower left and lower right.
        case KEY_A1:
            return HostKey::named(HostKeyName::Home);
        case KEY_END:
        case KEY_SELECT:
        case KEY_C1:
            return HostKey::named(HostKeyName::End);
        case KEY_PPAGE:
        case KEY_A3:
            return HostKey::named(HostKeyName::PageUp);
        case KEY_NPAGE:
        case KEY_C3:
            return HostKey::named(HostKeyName::PageDown);
        case KEY_IC:
            return HostKey::named(HostKeyName::Insert);
        case KEY_DC:
            return HostKey::named(HostKeyName::Delete);
        case KEY_B2:
            return HostKey::named(HostKeyName::KeypadCentre);
        case KEY_ENTER:
            return HostKey::named(HostKeyName::Enter);
        case KEY_BACKSPACE:
            return HostKey::named(HostKeyName::Backspace);
        case KEY_BTAB:
            return HostKey::named(HostKeyName::BackTab);
        case KEY_RESIZE:
            return HostKey::named(HostKeyName::Resize);
        case KEY_MOUSE:
            return HostKey::named(HostKeyName::Mouse);
        default:
            return HostKey::named(HostKeyName::Unknown);
    }
}

// A double-click state at x 4, y 2 gives four events, press, release, press, release, each at
// column 5, row 3.
std::vector<runtime::MouseEvent> mouseFromCurses(unsigned long buttonState, int x, int y) {
    struct Bit {
        unsigned long mask;
        MouseButton button;
        MouseAction action;
        int clicks;  // press and release pairs curses counted into the state; 0 for one action
    };
    // The wheel has presses only, so a release bit of button 4 or 5 matches no row and gives no
    // events.
    static constexpr std::array<Bit, 17> BITS = {{
        {BUTTON1_PRESSED, MouseButton::Left, MouseAction::Press, 0},
        {BUTTON1_RELEASED, MouseButton::Left, MouseAction::Release, 0},
        {BUTTON1_CLICKED, MouseButton::Left, MouseAction::Press, 1},
        {BUTTON1_DOUBLE_CLICKED, MouseButton::Left, MouseAction::Press, 2},
        {BUTTON1_TRIPLE_CLICKED, MouseButton::Left, MouseAction::Press, 3},
        {BUTTON2_PRESSED, MouseButton::Middle, MouseAction::Press, 0},
        {BUTTON2_RELEASED, MouseButton::Middle, MouseAction::Release, 0},
        {BUTTON2_CLICKED, MouseButton::Middle, MouseAction::Press, 1},
        {BUTTON2_DOUBLE_CLICKED, MouseButton::Middle, MouseAction::Press, 2},
        {BUTTON2_TRIPLE_CLICKED, MouseButton::Middle, MouseAction::Press, 3},
        {BUTTON3_PRESSED, MouseButton::Right, MouseAction::Press, 0},
        {BUTTON3_RELEASED, MouseButton::Right, MouseAction::Release, 0},
        {BUTTON3_CLICKED, MouseButton::Right, MouseAction::Press, 1},
        {BUTTON3_DOUBLE_CLICKED, MouseButton::Right, MouseAction::Press, 2},
        {BUTTON3_TRIPLE_CLICKED, MouseButton::Right, MouseAction::Press, 3},
        {BUTTON4_PRESSED, MouseButton::WheelUp, MouseAction::Press, 0},
        {BUTTON5_PRESSED, MouseButton::WheelDown, MouseAction::Press, 0},
    }};
    std::vector<runtime::MouseEvent> events;
    // Compared before the 1 is added: curses hands on what a report said, up to INT_MAX.
    if (x < 0 || y < 0 || x >= MOUSE_CELL_MAX || y >= MOUSE_CELL_MAX) {
        // Cell 65534 still passes and becomes 65535, the largest a report may name; 65535 itself
        // is refused.
        return events;
    }
    for (const Bit& bit : BITS) {
        if ((buttonState & bit.mask) == 0) {
            continue;
        }
        const runtime::MouseEvent event{bit.button, bit.action, x + 1, y + 1};
        if (bit.clicks == 0) {
            events.push_back(event);
        }
        // Rows with a click count have Press as their action, so the event built above serves as
        // the press of each pair and only the release is made here.
        for (int i = 0; i < bit.clicks; ++i) {
            events.push_back(event);
            events.push_back(runtime::MouseEvent{bit.button, MouseAction::Release, x + 1, y + 1});
        }
        return events;
    }
    return events;
}

}  // namespace terminal

/*
 * Checks the two translations from curses to the program's own input types. A key code becomes a
 * HostKey with a name. A mouse state mask with its zero-based cell becomes a list of MouseEvents
 * on one-based cells; the list lets one report stand for several events, as a counted click does,
 * or for none. Both translations are called directly on curses constants, so no test here starts a
 * curses screen.
 */
#include "terminal/curses_keys.hpp"

#include <curses.h>
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using runtime::MouseAction;
using runtime::MouseButton;
using runtime::MouseEvent;
using terminal::HostKey;
using terminal::hostKeyFromCurses;
using terminal::HostKeyName;
using terminal::mouseFromCurses;

TEST(CursesKeys, NamedKeysAndTheKeypadsAliases) {
    // Several codes may share one name: KEY_HOME, KEY_A1 and KEY_FIND all have to give Home. The
    // text in each row is printed on a failure, which tells such aliases apart.
    const std::vector<std::tuple<std::string, int, HostKeyName>> cases = {
        {"Up", KEY_UP, HostKeyName::Up},
        {"Down", KEY_DOWN, HostKeyName::Down},
        {"Left", KEY_LEFT, HostKeyName::Left},
        {"Right", KEY_RIGHT, HostKeyName::Right},
        {"Home", KEY_HOME, HostKeyName::Home},
        {"keypad 7", KEY_A1, HostKeyName::Home},
        {"End", KEY_END, HostKeyName::End},
        {"keypad 1", KEY_C1, HostKeyName::End},
        {"Find, which vt220 names ESC [ 1 ~", KEY_FIND, HostKeyName::Home},
        {"Select, which vt220 names ESC [ 4 ~", KEY_SELECT, HostKeyName::End},
        {"Page Up", KEY_PPAGE, HostKeyName::PageUp},
        {"keypad 9", KEY_A3, HostKeyName::PageUp},
        {"Page Down", KEY_NPAGE, HostKeyName::PageDown},
        {"keypad 3", KEY_C3, HostKeyName::PageDown},
        {"Insert", KEY_IC, HostKeyName::Insert},
        {"Delete", KEY_DC, HostKeyName::Delete},
        {"keypad 5", KEY_B2, HostKeyName::KeypadCentre},
        {"keypad Enter", KEY_ENTER, HostKeyName::Enter},
        {"Backspace", KEY_BACKSPACE, HostKeyName::Backspace},
        {"Shift+Tab", KEY_BTAB, HostKeyName::BackTab},
        {"resize", KEY_RESIZE, HostKeyName::Resize},
        {"mouse", KEY_MOUSE, HostKeyName::Mouse},
        {"a key the program does not know", KEY_SHELP, HostKeyName::Unknown},
    };
    for (const auto& [what, code, name] : cases) {
        const HostKey key = hostKeyFromCurses(code);
        EXPECT_EQ(key.name, name) << what;
        // A code from curses says nothing of Alt, so the flag has to stay off for every row,
        // Unknown included.
        EXPECT_FALSE(key.alt) << what;
    }
}

TEST(CursesKeys, FunctionKeysKeepTheirNumber) {
    // curses sets aside 64 codes for function keys, KEY_F(0) to KEY_F(63), and 63 is the last that
    // may come out as Function.
    for (const int n : {1, 10, 12, 13, 24, 25, 49, 63}) {
        const HostKey key = hostKeyFromCurses(KEY_F(n));
        EXPECT_EQ(key.name, HostKeyName::Function) << n;
        EXPECT_EQ(key.function, n);
    }
    // One past that range is a code curses uses for something else, so it must not be read as
    // function key 64.
    EXPECT_EQ(hostKeyFromCurses(KEY_F(64)).name, HostKeyName::Unknown);
}

TEST(CursesKeys, MouseButtonsAndWheelAtOneBasedCells) {
    struct Case {
        std::string what;
        mmask_t state;
        MouseButton button;
        MouseAction action;
    };
    // curses reports the wheel as buttons 4 and 5, and a notch is a press with no release. The
    // last row adds a modifier bit to the mask, which must neither hide the button nor add an
    // event.
    const std::vector<Case> cases = {
        {"left press", BUTTON1_PRESSED, MouseButton::Left, MouseAction::Press},
        {"left release", BUTTON1_RELEASED, MouseButton::Left, MouseAction::Release},
        {"middle press", BUTTON2_PRESSED, MouseButton::Middle, MouseAction::Press},
        {"middle release", BUTTON2_RELEASED, MouseButton::Middle, MouseAction::Release},
        {"right press", BUTTON3_PRESSED, MouseButton::Right, MouseAction::Press},
        {"right release", BUTTON3_RELEASED, MouseButton::Right, MouseAction::Release},
        {"wheel up", BUTTON4_PRESSED, MouseButton::WheelUp, MouseAction::Press},
        {"wheel down", BUTTON5_PRESSED, MouseButton::WheelDown, MouseAction::Press},
        {"with Shift held", BUTTON1_PRESSED | BUTTON_SHIFT, MouseButton::Left, MouseAction::Press},
    };
    for (const Case& c : cases) {
        // The zero-based cell 9, 4 comes back as 10, 5. Comparing with a whole one-element list
        // also fails if an extra event is produced.
        EXPECT_EQ(mouseFromCurses(c.state, 9, 4),
                  (std::vector<MouseEvent>{{c.button, c.action, 10, 5}}))
            << c.what;
    }
    // The top left cell is a real position: 0, 0 must give 1, 1 and not count as a missing cell.
    EXPECT_EQ(mouseFromCurses(BUTTON1_PRESSED, 0, 0),
              (std::vector<MouseEvent>{{MouseButton::Left, MouseAction::Press, 1, 1}}));
}

// Reports that arrive in one read curses counts into clicks itself: each click is given back
// as the press and release it was, so that a double-click is two presses on one cell.
TEST(CursesKeys, ClicksCursesCountedAreTheirPressesAndReleases) {
    // These are the one-based form of the cell 19, 11 passed in below.
    const MouseEvent press{MouseButton::Left, MouseAction::Press, 20, 12};
    const MouseEvent release{MouseButton::Left, MouseAction::Release, 20, 12};
    EXPECT_EQ(mouseFromCurses(BUTTON1_CLICKED, 19, 11), (std::vector<MouseEvent>{press, release}));
    EXPECT_EQ(mouseFromCurses(BUTTON1_DOUBLE_CLICKED, 19, 11),
              (std::vector<MouseEvent>{press, release, press, release}));
    // Three clicks of two events each make 6.
    EXPECT_EQ(mouseFromCurses(BUTTON1_TRIPLE_CLICKED, 19, 11).size(), 6U);
    const std::vector<MouseEvent> right = mouseFromCurses(BUTTON3_CLICKED, 19, 11);
    // The next line indexes the list, so a wrong size has to end the test here.
    ASSERT_EQ(right.size(), 2U);
    EXPECT_EQ(right[0].button, MouseButton::Right);
    EXPECT_EQ(mouseFromCurses(BUTTON2_DOUBLE_CLICKED, 19, 11).size(), 4U);
}

TEST(CursesKeys, MouseStatesThatAreNoButtonGiveNothing) {
    // In turn: an empty mask, movement without a button, a modifier alone, and a real press whose
    // column lies left of the screen.
    EXPECT_TRUE(mouseFromCurses(0, 3, 3).empty());
    EXPECT_TRUE(mouseFromCurses(REPORT_MOUSE_POSITION, 3, 3).empty());
    EXPECT_TRUE(mouseFromCurses(BUTTON_CTRL, 3, 3).empty());
    EXPECT_TRUE(mouseFromCurses(BUTTON1_PRESSED, -1, 3).empty());
}

// curses hands on the cell of a report as it read it, up to INT_MAX (ESC [ < 0 ; 2147483648
// ; 1 M): such a report names no cell of any screen and is ignored, where the 1-based cell
// would overflow. The sanitizer build stops on that overflow.
TEST(CursesKeys, AReportBeyondAnyScreenIsIgnored) {
    constexpr int most = std::numeric_limits<int>::max();
    // The large value is tried in each coordinate and in both, so a check of x alone would not
    // pass. MOUSE_CELL_MAX is refused as a zero-based column because its one-based form would be
    // one above the limit.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{
             {most, 0}, {0, most}, {most, most}, {terminal::MOUSE_CELL_MAX, 0}}) {
        EXPECT_TRUE(mouseFromCurses(BUTTON1_PRESSED, x, y).empty()) << x << "," << y;
        // A counted click yields several events, and the limit has to hold for that path as well.
        EXPECT_TRUE(mouseFromCurses(BUTTON1_DOUBLE_CLICKED, x, y).empty()) << x << "," << y;
    }
    // The largest column accepted: MOUSE_CELL_MAX - 1 becomes MOUSE_CELL_MAX. If the report were
    // refused, at(0) would throw instead of reading from an empty list.
    EXPECT_EQ(mouseFromCurses(BUTTON1_PRESSED, terminal::MOUSE_CELL_MAX - 1, 0).at(0).column,
              terminal::MOUSE_CELL_MAX);
}

}  // namespace

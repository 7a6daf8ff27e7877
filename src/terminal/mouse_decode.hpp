// The mouse as the program sees it: xterm's SGR reports (ESC [ < b ; x ; y M or m) read as
// mouse events, and the presses counted into clicks, so that the second quick press of one
// button on one cell is a double-click. Pure: the terminal reads the bytes and the time.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "screen/input_event.hpp"

namespace terminal {

// The furthest cell a mouse report may name, 1-based: the most a terminal's size can hold
// (a window size is 16 bits a side). A report beyond it names no cell of any screen.
inline constexpr int MOUSE_CELL_MAX = 65535;

// The introducer of an SGR report; what follows it is `b;x;y` and then M (press) or m
// (release).
inline constexpr std::string_view SGR_MOUSE_INTRODUCER = "\x1b[<";
// The most bytes an SGR report holds after its introducer that the program reads: three
// numbers of a 9999-cell terminal, their separators and the final letter.
inline constexpr std::size_t SGR_MOUSE_BODY_MAX = 16;

// The mouse event of the body of an SGR report (`0;12;5M`); none for a body that is no
// report, a motion report, a button the program does not know, or a cell beyond any screen.
[[nodiscard]] std::optional<runtime::MouseEvent> sgrMouseReport(std::string_view body);

// Whether a report's body is whole: it ends with its final letter.
[[nodiscard]] bool sgrMouseBodyEnds(std::string_view body);

// The presses of one button on one cell count up while each follows the last within
// DOUBLE_CLICK_INTERVAL; any other press starts again at 1.
class ClickCounter {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds DOUBLE_CLICK_INTERVAL{400};

    // The event with its click count, pressed or released at `at`.
    [[nodiscard]] runtime::MouseEvent count(runtime::MouseEvent event, Clock::time_point at);

  private:
    std::optional<runtime::MouseEvent> lastPress_;
    Clock::time_point lastAt_{};
};

}  // namespace terminal

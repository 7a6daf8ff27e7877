/*
 * Parses the body of an SGR mouse report into one event, and numbers quick repeated presses. The
 * report is read front to back by helpers that cut what they have read off the view, and a missing
 * or surplus piece refuses it whole. ClickCounter keeps the last press and its time between calls,
 * so events must reach it in the order they happened.
 */
#include "terminal/mouse_decode.hpp"

#include <charconv>
#include <system_error>

namespace terminal {

using runtime::MouseAction;
using runtime::MouseButton;
using runtime::MouseEvent;

namespace {

// The low bits of the button number name the button; these add Shift, Meta and Ctrl, which
// the program takes as the plain button.
constexpr int MODIFIER_BITS = 4 | 8 | 16;
constexpr int MOTION_BIT = 32;
constexpr int WHEEL_BIT = 64;

// With no number at the front, or one too large for an int, text and value stay as they were.
bool readNumber(std::string_view& text, int& value) {
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc{} || end == first) {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(end - first));
    return true;
}

bool readSeparator(std::string_view& text) {
    if (text.empty() || text.front() != ';') {
        return false;
    }
    text.remove_prefix(1);
    return true;
}

}  // namespace

bool sgrMouseBodyEnds(std::string_view body) {
    return !body.empty() && (body.back() == 'M' || body.back() == 'm');
}

std::optional<MouseEvent> sgrMouseReport(std::string_view body) {
    if (!sgrMouseBodyEnds(body)) {
        return std::nullopt;
    }
    // The final letter has to be read before it is cut off, since the numbers must then use up the
    // whole body.
    const MouseAction action = body.back() == 'M' ? MouseAction::Press : MouseAction::Release;
    body.remove_suffix(1);
    int code = 0;
    int column = 0;
    int row = 0;
    if (!readNumber(body, code) || !readSeparator(body) || !readNumber(body, column) ||
        !readSeparator(body) || !readNumber(body, row) || !body.empty()) {
        return std::nullopt;
    }
    if (column < 1 || row < 1 || column > MOUSE_CELL_MAX || row > MOUSE_CELL_MAX ||
        (code & MOTION_BIT) != 0) {
        return std::nullopt;
    }
    // Code 20 is 16 + 4 + 0, Ctrl and Shift with the left button, and leaves 0; 68 leaves 64, the
    // wheel turned up.
    const int button = code & ~MODIFIER_BITS;
    MouseButton which = MouseButton::Left;
    switch (button) {
        case 0:
            which = MouseButton::Left;
            break;
        case 1:
            which = MouseButton::Middle;
            break;
        case 2:
            which = MouseButton::Right;
            break;
        case WHEEL_BIT:
            which = MouseButton::WheelUp;
            break;
        case WHEEL_BIT + 1:
            which = MouseButton::WheelDown;
            break;
        default:
            return std::nullopt;
    }
    const bool wheel = which == MouseButton::WheelUp || which == MouseButton::WheelDown;
    if (wheel && action == MouseAction::Release) {
        return std::nullopt;  // a turn of the wheel is its press alone
    }
    return MouseEvent{which, action, column, row};
}

MouseEvent ClickCounter::count(MouseEvent event, Clock::time_point at) {
    event.clicks = 1;
    const bool wheel =
        event.button == MouseButton::WheelUp || event.button == MouseButton::WheelDown;
    // Releases and wheel turns leave the stored press alone, so the release between two presses
    // does not break the count.
    if (event.action != MouseAction::Press || wheel) {
        return event;
    }
    // The interval runs from the previous press, not the first: presses at 0, 300 and 600 ms count
    // 1, 2, 3, and one at 1001 ms starts again at 1.
    if (lastPress_ && lastPress_->button == event.button && lastPress_->column == event.column &&
        lastPress_->row == event.row && at - lastAt_ <= DOUBLE_CLICK_INTERVAL) {
        event.clicks = lastPress_->clicks + 1;
    }
    lastPress_ = event;
    lastAt_ = at;
    return event;
}

}  // namespace terminal

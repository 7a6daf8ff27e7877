// What reaches the program from the terminal, one event at a time: a key (a byte, or a
// special key's scan code, or break), a typed letter outside ASCII, a mouse button or wheel,
// or a new terminal size; the source that hands the events out; and the key bytes an event
// stands for, which the key table and the line editor read.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

namespace runtime {

// One key as the key table sees it: one byte, or a special key's 0 and scan code, or break.
struct KeyEvent {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
    bool special = false;   // two bytes: 0, then `second`
    bool breakKey = false;  // Ctrl+C: ends the program

    static constexpr KeyEvent byte(std::uint8_t b) { return {b, 0, false, false}; }
    static constexpr KeyEvent scan(std::uint8_t code) { return {0, code, true, false}; }
    static constexpr KeyEvent ctrlBreak() { return {0, 0, false, true}; }
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// A typed character outside ASCII, as the locale decoded it: a Unicode code point from
// U+00A0 on. ASCII characters arrive as keys.
struct TextEvent {
    char32_t codePoint = 0;
    friend bool operator==(const TextEvent&, const TextEvent&) = default;
};

enum class MouseButton : std::uint8_t { Left, Middle, Right, WheelUp, WheelDown };
enum class MouseAction : std::uint8_t { Press, Release };

// A mouse button or a turn of the wheel (always a press) over a cell of the screen.
struct MouseEvent {
    MouseButton button = MouseButton::Left;
    MouseAction action = MouseAction::Press;
    int column = 1;  // 1-based, as the console's columns
    int row = 1;     // 1-based, as the console's rows
    // The press's place in a run of quick presses of one button on one cell: 2 for the
    // second press of a double-click. A release, and a turn of the wheel, carries 1.
    int clicks = 1;
    friend bool operator==(const MouseEvent&, const MouseEvent&) = default;
};

// The terminal has changed its size; it is now this many character cells.
struct ResizeEvent {
    int cols = 0;
    int rows = 0;
    friend bool operator==(const ResizeEvent&, const ResizeEvent&) = default;
};

using InputEvent = std::variant<KeyEvent, TextEvent, MouseEvent, ResizeEvent>;

class InputSource {
  public:
    virtual ~InputSource() = default;
    // Blocks until the next event.
    virtual InputEvent nextEvent() = 0;
    // Asked during long work: has break been pressed since the last event was read?
    virtual bool breakPending() { return false; }
};

// The key an event stands for: a key as it is, a typed letter as its code page 437 byte.
// Nothing for a letter code page 437 lacks, a mouse event or a resize.
[[nodiscard]] std::optional<KeyEvent> keyOf(const InputEvent& event);

}  // namespace runtime

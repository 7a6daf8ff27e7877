// The host's input as the program sees it: one key the host terminal reported (a typed
// character, or a named key such as an arrow or F5, perhaps after an Esc prefix, or a mouse
// event or a resize) becomes the program's input events. Pure: the terminal reads the keys,
// this only translates them.
#pragma once

#include <array>
#include <cstdint>

#include "screen/input_event.hpp"

namespace terminal {

enum class HostKeyName : std::uint8_t {
    None,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    Insert,
    Delete,
    KeypadCentre,
    Enter,
    Backspace,
    BackTab,
    Function,  // with `function`: the host's function key number, 1..63
    Resize,    // with `size`
    Mouse,     // with `mouse`
    Unknown,
};

struct HostKey {
    HostKeyName name = HostKeyName::None;  // None: a typed character
    char32_t character = 0;                // the Unicode code point typed, control codes included
    int function = 0;
    bool alt = false;  // an Esc arrived together with the key
    runtime::MouseEvent mouse{};
    runtime::ResizeEvent size{};

    static constexpr HostKey typed(char32_t codePoint, bool alt = false) {
        return {HostKeyName::None, codePoint, 0, alt, {}, {}};
    }
    static constexpr HostKey named(HostKeyName keyName, bool alt = false) {
        return {keyName, 0, 0, alt, {}, {}};
    }
    static constexpr HostKey functionKey(int number, bool alt = false) {
        return {HostKeyName::Function, 0, number, alt, {}, {}};
    }
    static constexpr HostKey mouseEvent(runtime::MouseEvent event, bool alt = false) {
        return {HostKeyName::Mouse, 0, 0, alt, event, {}};
    }
    static constexpr HostKey resized(int cols, int rows) {
        return {HostKeyName::Resize, 0, 0, false, {}, {cols, rows}};
    }
};

// What the terminal does with a host key: hand the events to the program, stop the
// program for the shell (Ctrl+Z), or nothing.
enum class KeyAction : std::uint8_t { Deliver, Suspend, Ignore };

struct DecodedKey {
    KeyAction action = KeyAction::Ignore;
    // At most two: an Esc prefix that made no Alt key arrives as Esc, then the key itself.
    std::array<runtime::InputEvent, 2> events{};
    int count = 0;

    friend bool operator==(const DecodedKey&, const DecodedKey&) = default;
};

[[nodiscard]] DecodedKey decodeHostKey(const HostKey& key);

// The PC scan code of a letter or digit pressed with Alt, or 0 when it has none.
[[nodiscard]] std::uint8_t altScanCode(char32_t character);

}  // namespace terminal

// The sixteen console colours by name, and the pairs the screens are drawn in, named by
// their use. The console takes a background modulo 8, so the light backgrounds the program
// asks for show as their dark halves (dark grey as black, light blue as blue).
#pragma once

#include <cstdint>

#include "screen/console.hpp"

namespace ui {

enum class Colour : std::uint8_t {
    Black = 0,
    Blue = 1,
    Green = 2,
    Cyan = 3,
    Red = 4,
    Magenta = 5,
    Brown = 6,
    LightGrey = 7,
    DarkGrey = 8,
    LightBlue = 9,
    LightGreen = 10,
    LightCyan = 11,
    LightRed = 12,
    LightMagenta = 13,
    Yellow = 14,
    White = 15,
};

struct Colours {
    Colour text;
    Colour background;
};

// Light grey on black, what every screen returns to: a background keeps only the low three
// bits of its colour, so dark grey (8) is black there.
inline constexpr Colours PLAIN{Colour::LightGrey, Colour::DarkGrey};
// Frames, boxes and the list's column titles.
inline constexpr Colours FRAME{Colour::White, Colour::Blue};
inline constexpr Colours CURSOR_BAR{Colour::White, Colour::Green};
inline constexpr Colours STATUS_LINES{Colour::LightGrey, Colour::LightBlue};
// The help window and the title screen's banner.
inline constexpr Colours BANNER{Colour::White, Colour::Red};
inline constexpr Colours KEY_PROMPT{Colour::White, Colour::LightGrey};
inline constexpr Colours LISTING{Colour::White, Colour::Black};

inline void setBackground(runtime::Console& console, Colour colour) {
    console.setTextBackground(static_cast<int>(colour));
}

inline void setTextColour(runtime::Console& console, Colour colour) {
    console.setTextColour(static_cast<int>(colour));
}

inline void setColours(runtime::Console& console, Colours colours) {
    setBackground(console, colours.background);
    setTextColour(console, colours.text);
}

}  // namespace ui

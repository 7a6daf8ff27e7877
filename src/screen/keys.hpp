// The key bytes the program reads: the codes of the ordinary keys it acts on, and the scan
// codes that follow the 0 of a special key.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <cstdint>

namespace runtime::keys {

inline constexpr std::uint8_t SPECIAL = 0;  // comes first, its scan code next
inline constexpr std::uint8_t BACKSPACE = 8;
inline constexpr std::uint8_t TAB = 9;
inline constexpr std::uint8_t ENTER = 13;
inline constexpr std::uint8_t ESC = 27;
inline constexpr std::uint8_t SPACE = 32;

namespace scan {
inline constexpr std::uint8_t SHIFT_TAB = 15;
inline constexpr std::uint8_t F1 = 59;
inline constexpr std::uint8_t HOME = 71;
inline constexpr std::uint8_t UP = 72;
inline constexpr std::uint8_t PAGE_UP = 73;
inline constexpr std::uint8_t LEFT = 75;
inline constexpr std::uint8_t KEYPAD_CENTRE = 76;
inline constexpr std::uint8_t RIGHT = 77;
inline constexpr std::uint8_t END = 79;
inline constexpr std::uint8_t DOWN = 80;
inline constexpr std::uint8_t PAGE_DOWN = 81;
inline constexpr std::uint8_t INSERT = 82;
inline constexpr std::uint8_t DEL = 83;
}  // namespace scan

}  // namespace runtime::keys

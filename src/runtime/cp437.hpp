// Code page 437, the character set of the console grid: each byte's glyph as a Unicode code
// point (control bytes included, as their pictures), the way back for typed characters, and
// the stand-ins a terminal without UTF-8 shows instead. Pure tables; no terminal here.
#pragma once

#include <cstdint>
#include <optional>

namespace runtime {

// The glyph the byte is drawn as. Every byte has one: 1 is "☺", 127 "⌂", 0 a blank.
[[nodiscard]] char32_t cp437ToUnicode(std::uint8_t byte);

// The byte whose glyph is `codePoint`, for a character typed on the host keyboard. Never 0.
[[nodiscard]] std::optional<std::uint8_t> unicodeToCp437(char32_t codePoint);

// The line-drawing piece a byte shows, so a terminal without UTF-8 can draw it from its own
// line set. Double lines become single ones there.
enum class LinePiece : std::uint8_t {
    None,
    UpperLeftCorner,
    UpperRightCorner,
    LowerLeftCorner,
    LowerRightCorner,
    Horizontal,
    Vertical,
    TeeRight,  // ├
    TeeLeft,   // ┤
    TeeDown,   // ┬
    TeeUp,     // ┴
    Cross,
    Shade,
    Block,
};
[[nodiscard]] LinePiece cp437LinePiece(std::uint8_t byte);

// A printable ASCII character close to the byte's glyph ("é" → 'e', "┌" → '+', "»" → '>').
[[nodiscard]] char cp437ToAscii(std::uint8_t byte);

}  // namespace runtime

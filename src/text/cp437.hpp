// Code page 437, the character set of the console grid and of every text the two programs
// store: each byte's glyph as a Unicode code point (control bytes included, as their
// pictures), the way back for typed characters, the UTF-8 text form the shop's tool reads
// and writes, and the stand-ins a terminal without UTF-8 shows instead. Pure tables; no
// terminal here.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// The glyph the byte is drawn as. Every byte has one: 1 is "☺", 127 "⌂", 0 a blank.
[[nodiscard]] char32_t cp437ToUnicode(std::uint8_t byte);

// The byte whose glyph is `codePoint`, for a character typed on the host keyboard. Never 0.
[[nodiscard]] std::optional<std::uint8_t> unicodeToCp437(char32_t codePoint);

// The character a byte is written as in UTF-8 text: its glyph, except byte 0, whose glyph is
// a blank like the space's and which is written "␀" so that the two stay apart. No byte's
// text form is a control character, so stored text can never steer a terminal.
[[nodiscard]] char32_t cp437TextCharacter(std::uint8_t byte);

// How a byte is written in UTF-8: its text form, or its glyph as a UTF-8 terminal is sent
// it (byte 0 a blank like the space).
enum class Cp437Form : std::uint8_t { Text, Glyph };

// The bytes in UTF-8, each byte in the given form, appended to `out`; or returned, as text.
void cp437ToUtf8(std::string_view cp437, std::string& out, Cp437Form form = Cp437Form::Text);
[[nodiscard]] std::string cp437ToUtf8(std::string_view cp437);

// The byte a character of UTF-8 text stands for: the byte whose text form it is, and a
// control character (U+0000..U+001F, U+007F) as the byte of the same value. Each byte's
// text form comes back as that byte.
[[nodiscard]] std::optional<std::uint8_t> cp437FromTextCharacter(char32_t codePoint);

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

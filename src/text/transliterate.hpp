// The one transliteration of a customer's letters into the bytes the line editor stores: the
// Croatian letters as Croatian writes them without their marks (đ → dj), every other Latin
// letter in its usual ASCII form (ICU's Latin-ASCII), and nothing for a character with no
// such form.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace runtime {

// The bytes the line editor accepts: the blank, 34..90 and 97..122.
[[nodiscard]] constexpr bool isEditorByte(char32_t c) {
    return c == 32 || (c >= 34 && c <= 90) || (c >= 97 && c <= 122);
}

// The ASCII letters a character is written with: an ASCII character stands for itself, a
// Latin letter for its plain form ("č" → "c", "Đ" → "Dj", "ß" → "ss"). Empty for a character
// with no such form (another script, a symbol, a control character).
[[nodiscard]] std::optional<std::string> asciiLetters(char32_t c);

// asciiLetters, kept only when every byte is one the line editor accepts ("!" and "[" are
// refused as the editor refuses them).
[[nodiscard]] std::optional<std::string> editorLetters(char32_t c);

// A whole UTF-8 text, composed first (a "c" followed by a combining caron is "č"). Empty when
// the text is not UTF-8 or holds a character editorLetters refuses; then `refused`, when
// given, receives that character (U+FFFD for bytes that are not UTF-8).
[[nodiscard]] std::optional<std::string> editorText(std::string_view utf8,
                                                    char32_t* refused = nullptr);

}  // namespace runtime

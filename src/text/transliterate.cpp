#include "text/transliterate.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

namespace runtime {
namespace {

// ICU writes Đ and đ as "D" and "d"; Croatian writes them "Dj" and "dj".
std::optional<std::string> croatianLetters(char32_t c) {
    switch (c) {
        case U'č':
        case U'ć':
            return "c";
        case U'Č':
        case U'Ć':
            return "C";
        case U'š':
            return "s";
        case U'Š':
            return "S";
        case U'ž':
            return "z";
        case U'Ž':
            return "Z";
        case U'đ':
            return "dj";
        case U'Đ':
            return "Dj";
        default:
            return std::nullopt;
    }
}

// Every Latin letter outside ASCII with the ASCII letters ICU's Latin-ASCII transform
// writes it with, in code point order: made from ICU when the program is built, so that a
// start never loads ICU's libraries and data, and the first letter typed costs no more than
// the next.
struct LatinLetter {
    char32_t codePoint;
    const char* letters;
};
#include "latin_ascii_table.inc"

std::optional<std::string> latinLetters(char32_t c) {
    const auto* found = std::lower_bound(
        LATIN_LETTERS.begin(), LATIN_LETTERS.end(), c,
        [](const LatinLetter& letter, char32_t wanted) { return letter.codePoint < wanted; });
    if (found == LATIN_LETTERS.end() || found->codePoint != c) {
        return std::nullopt;
    }
    return std::string(found->letters);
}

}  // namespace

std::optional<std::string> asciiLetters(char32_t c) {
    if (c < 128) {
        if (c < 32 || c == 127)
            return std::nullopt;
        return std::string(1, static_cast<char>(c));
    }
    if (auto croatian = croatianLetters(c))
        return croatian;
    return latinLetters(c);
}

std::optional<std::string> editorLetters(char32_t c) {
    auto letters = asciiLetters(c);
    if (!letters)
        return std::nullopt;
    for (const char byte : *letters) {
        if (!isEditorByte(static_cast<unsigned char>(byte)))
            return std::nullopt;
    }
    return letters;
}

}  // namespace runtime

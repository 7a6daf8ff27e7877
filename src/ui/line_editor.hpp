// The one way the user types text: a small editor at the cursor that echoes the text as it
// grows, knows Backspace, and ends on Enter or Esc. A letter outside ASCII is kept as the
// plain letters it is written with (runtime/transliterate), so the box shows what is stored.
// It sets no colours of its own, and keeps no more characters than its caller can store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/console.hpp"

namespace ui {

inline constexpr std::size_t LINE_EDITOR_MAX_LENGTH = 255;

struct EditResult {
    std::string text;      // what was typed, also when the edit ended with Esc
    bool escaped = false;  // true for Esc, false for Enter
};

// The bytes the editor takes as characters: the blank, 34..90 and the small letters.
[[nodiscard]] constexpr bool isEditorCharacter(std::uint8_t key) {
    return key == 32 || (key >= 34 && key <= 90) || (key >= 97 && key <= 122);
}

// Takes at most `maxLength` characters (and never more than LINE_EDITOR_MAX_LENGTH): the
// caller passes what the text it fills can hold and what fits in its box, so what the user
// sees is what is kept. A letter whose plain form does not fit whole is not taken. A special
// key (0 and its scan code) types nothing; a character with no plain form, or a byte the
// editor does not take, rings the bell once and changes nothing.
EditResult editLine(runtime::Console& console, std::size_t maxLength);

}  // namespace ui

// The one way the user types text: a small editor at the cursor that echoes the text as it
// grows, knows Backspace, and ends on Enter or Esc. It sets no colours of its own, and keeps
// no more characters than its caller can store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/console.hpp"

namespace browser {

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
// sees is what is kept. A special key (0 and its scan code) types nothing.
EditResult editLine(runtime::Console& console, std::size_t maxLength);

}  // namespace browser

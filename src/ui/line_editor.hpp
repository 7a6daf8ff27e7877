// The one way the user types text: a small editor at the cursor that echoes the text as it
// grows, knows Backspace, and ends on Enter or Esc. A letter outside ASCII is kept as the
// plain letters it is written with (text/transliterate), so the box shows what is stored.
// It sets no colours of its own, and keeps no more characters than its caller can store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "screen/console.hpp"

namespace ui {

inline constexpr std::size_t LINE_EDITOR_MAX_LENGTH = 255;

struct EditResult {
    std::string text;      // what was typed, also when the edit ended with Esc
    bool escaped = false;  // true for Esc, false for Enter
};

// What Tab adds to the text typed so far: empty when the text is already whole, nothing
// when there is no way on (the bell rings).
using Completion = std::function<std::optional<std::string>(std::string_view typed)>;

// Takes at most `maxLength` characters (and never more than LINE_EDITOR_MAX_LENGTH): the
// caller passes what the text it fills can hold and what fits in its box, so what the user
// sees is what is kept. A special key (0 and its scan code) types nothing. A character with
// no plain form, a byte the editor does not take, and a character refused because the text
// is full (also a letter whose plain form does not fit whole) ring the bell once and change
// nothing. With `complete`, Tab adds what it gives, or rings the bell where it gives nothing
// or more than the text can take.
EditResult editLine(runtime::Console& console, std::size_t maxLength,
                    const Completion& complete = {});

}  // namespace ui

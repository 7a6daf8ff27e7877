/*
 * Reduces an event to a key. A break key passes with its flag intact, and a character
 * unicodeToCp437 cannot map ends in the same empty result as a mouse event.
 */
#include "screen/input_event.hpp"

#include "text/cp437.hpp"

namespace runtime {

std::optional<KeyEvent> keyOf(const InputEvent& event) {
    if (const auto* key = std::get_if<KeyEvent>(&event)) {
        return *key;
    }
    if (const auto* text = std::get_if<TextEvent>(&event)) {
        if (const auto byte = unicodeToCp437(text->codePoint)) {
            return KeyEvent::byte(*byte);
        }
    }
    return std::nullopt;
}

}  // namespace runtime

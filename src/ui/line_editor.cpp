#include "ui/line_editor.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <variant>

#include "screen/keys.hpp"
#include "text/transliterate.hpp"

namespace ui {

namespace {

// Adds `letters` when they fit whole: half of "Dj" would store a different name. False when
// the field is too full to take them.
bool append(std::string& text, std::string_view letters, std::size_t limit) {
    if (text.size() + letters.size() > limit) {
        return false;
    }
    text += letters;
    return true;
}

}  // namespace

EditResult editLine(runtime::Console& console, std::size_t maxLength, const Completion& complete) {
    const std::size_t limit = std::min(maxLength, LINE_EDITOR_MAX_LENGTH);
    const int x0 = console.whereX();
    const int y0 = console.whereY();
    EditResult result;
    std::string& text = result.text;
    for (;;) {
        const runtime::InputEvent event = console.readEvent();
        if (const auto* typed = std::get_if<runtime::TextEvent>(&event)) {
            const std::optional<std::string> letters = runtime::editorLetters(typed->codePoint);
            if (!letters || !append(text, *letters, limit)) {
                console.ringBell();
            }
        } else if (const auto* key = std::get_if<runtime::KeyEvent>(&event)) {
            if (key->special) {
                // Its scan code is no character: an arrow or Delete would otherwise type a
                // letter.
            } else if (key->first == runtime::keys::ENTER || key->first == runtime::keys::ESC) {
                result.escaped = key->first == runtime::keys::ESC;
                return result;
            } else if (runtime::isEditorByte(key->first)) {
                if (!append(text, std::string(1, static_cast<char>(key->first)), limit)) {
                    console.ringBell();
                }
            } else if (key->first == runtime::keys::TAB && complete) {
                const std::optional<std::string> more = complete(text);
                if (!more || !append(text, *more, limit)) {
                    console.ringBell();
                }
            } else if (key->first == runtime::keys::BACKSPACE) {
                if (!text.empty()) {
                    // Writing the text without its last character and then a blank puts the
                    // blank where that character was shown, also when the text has wrapped
                    // onto more rows.
                    text.pop_back();
                    console.gotoXY(x0, y0);
                    console.writeText(text);
                    console.writeChar(' ');
                }
            } else {
                console.ringBell();
            }
        }
        console.gotoXY(x0, y0);
        console.writeText(text);
    }
}

}  // namespace ui

#include "browser/line_editor.hpp"

#include <algorithm>

#include "runtime/keys.hpp"

namespace browser {

EditResult editLine(runtime::Console& console, std::size_t maxLength) {
    const std::size_t limit = std::min(maxLength, LINE_EDITOR_MAX_LENGTH);
    const int x0 = console.whereX();
    const int y0 = console.whereY();
    EditResult result;
    std::string& text = result.text;
    std::uint8_t key = 0;
    do {
        key = console.readKey();
        if (key == runtime::keys::SPECIAL) {
            // Its scan code is no character: an arrow or Delete would otherwise type a letter.
            console.readKey();
        } else if (isEditorCharacter(key)) {
            if (text.size() < limit) {
                text.push_back(static_cast<char>(key));
            }
        } else if (key == runtime::keys::BACKSPACE && !text.empty()) {
            // Writing the text without its last character and then a blank puts the blank
            // where that character was shown, also when the text has wrapped onto more rows.
            text.pop_back();
            console.gotoXY(x0, y0);
            console.writeText(text);
            console.writeChar(' ');
        }
        console.gotoXY(x0, y0);
        console.writeText(text);
    } while (key != runtime::keys::ENTER && key != runtime::keys::ESC);
    result.escaped = key == runtime::keys::ESC;
    return result;
}

}  // namespace browser

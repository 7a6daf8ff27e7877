#include "ui/line_editor.hpp"

#include "runtime/keys.hpp"

namespace ui {

EditResult editLine(runtime::Console& console) {
    const int x0 = console.whereX();
    const int y0 = console.whereY();
    EditResult result;
    std::string& text = result.text;
    std::uint8_t key = 0;
    do {
        key = console.readKey();
        if (isEditorCharacter(key)) {
            if (text.size() < LINE_EDITOR_MAX_LENGTH) {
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

}  // namespace ui

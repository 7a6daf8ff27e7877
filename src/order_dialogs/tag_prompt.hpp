// The boxes the save and the load share: a question on row 10 answered on the box's blank
// row, and a notice that waits for a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "screen/console.hpp"
#include "ui/line_editor.hpp"
#include "ui/message_box.hpp"

namespace order_dialogs {

inline constexpr int TAG_BOX_ROW = 10;

// Shows the box and runs the editor on its blank row, one column in, taking at most
// `maxLength` characters: what the field the answer goes to can store. A question at least
// as long as that keeps the answer inside its box. Tab adds what `complete` gives.
inline ui::EditResult askInBox(runtime::Console& console, std::string_view question,
                               std::size_t maxLength, const ui::Completion& complete = {}) {
    const std::uint8_t boxCol = ui::messageBox(console, TAG_BOX_ROW, question);
    console.gotoXY(boxCol + 1, TAG_BOX_ROW + 2);
    return ui::editLine(console, maxLength, complete);
}

// Shows the box without waiting.
inline void showInBox(runtime::Console& console, std::string_view text) {
    ui::messageBox(console, TAG_BOX_ROW, text);
}

// Shows the box and returns the key that dismissed it.
inline std::uint8_t noticeInBox(runtime::Console& console, std::string_view text) {
    showInBox(console, text);
    return console.readKey();
}

}  // namespace order_dialogs

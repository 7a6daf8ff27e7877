// The boxes the save and the load share: a question on row 10 answered on the box's blank
// row, and a notice that waits for a key. Each box's column goes to `boxCol`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "browser/line_editor.hpp"
#include "browser/message_box.hpp"
#include "browser/program.hpp"

namespace order {

inline constexpr int TAG_BOX_ROW = 10;

// Shows the box and runs the editor on its blank row, one column in, taking at most
// `maxLength` characters: what the field the answer goes to can store. A question at least
// as long as that keeps the answer inside its box.
inline browser::EditResult askInBox(browser::Program& program, std::string_view question,
                                    std::size_t maxLength) {
    program.search.boxCol = browser::messageBox(program.console, TAG_BOX_ROW, question);
    program.console.gotoXY(program.search.boxCol + 1, TAG_BOX_ROW + 2);
    return browser::editLine(program.console, maxLength);
}

// Shows the box without waiting.
inline void showInBox(browser::Program& program, std::string_view text) {
    program.search.boxCol = browser::messageBox(program.console, TAG_BOX_ROW, text);
}

// Shows the box and returns the key that dismissed it.
inline std::uint8_t noticeInBox(browser::Program& program, std::string_view text) {
    showInBox(program, text);
    return program.console.readKey();
}

}  // namespace order

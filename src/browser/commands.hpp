// The browser's one key table: which key runs which command, at which step of a pass of the
// key loop, and what the help window says about it. The loop only looks keys up here.
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/input_event.hpp"
#include "ui/help_window.hpp"

namespace browser {

struct Program;

// How a table key is matched against the byte the console hands out. A special key comes
// as 0 and its scan code, and that scan code is looked up like any byte, so a command
// letter also answers to the special keys whose scan code is that letter (noted at each
// entry).
enum class KeyMatch : std::uint8_t {
    AnyCase,   // the letter in either case
    Exact,     // the byte itself
    ScanCode,  // the byte only when it follows a 0
};

// Where in a pass the command runs: before the cursor is put back on the page and on a
// record (it moves the cursor), or after that.
enum class Step : std::uint8_t { MovesCursor, AfterBounds };

struct Command {
    std::uint8_t key = 0;
    KeyMatch match = KeyMatch::Exact;
    Step step = Step::AfterBounds;
    void (*run)(Program& program, std::uint8_t key) = nullptr;
    ui::HelpText help;  // empty text: not in the help window
};

// The entry for `key` read after `prevKey`, or none.
[[nodiscard]] const Command* findCommand(std::uint8_t key, std::uint8_t prevKey);

// What a mouse press does on the list screen: the wheel moves the cursor three rows as the
// arrows do, a click on a row of a record puts the cursor there and a second click of a
// double-click marks it as Space does, a click on "F1 - HELP" opens the help. Anything else
// does nothing. The cursor is left within the bounds.
void runMouse(Program& program, const runtime::MouseEvent& mouse);

// The help window's texts, one per entry that has one.
[[nodiscard]] std::vector<ui::HelpText> helpTexts();

}  // namespace browser

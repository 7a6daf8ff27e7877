// What the browser runs for each request of the command table (requests/), and at which step
// of a pass of the key loop; the keys and the help window's texts are the table's. The loop
// only looks keys up here.
#pragma once

#include <cstdint>
#include <vector>

#include "requests/requests.hpp"
#include "screen/input_event.hpp"
#include "ui/help_window.hpp"

namespace browser {

struct Program;

// Where in a pass the command runs: before the cursor is put back on the page and on a
// record (it moves the cursor), or after that.
enum class Step : std::uint8_t { MovesCursor, AfterBounds };

// What a command changed on the screen, so that the loop draws only that: the whole list
// (rows, cursor, or anything a box was drawn over), the status lines alone, or nothing; or
// the grid is as it was but the terminal no longer shows it (a resize), and it is presented
// again in full.
enum class Redraw : std::uint8_t { Nothing, StatusLines, List, Screen };

// What the browser runs for a request of the command table.
struct Command {
    requests::RequestId request{};
    Step step = Step::AfterBounds;
    Redraw (*run)(Program& program, std::uint8_t key) = nullptr;
};

// The entry for `key` read after `prevKey`, or none.
[[nodiscard]] const Command* findCommand(std::uint8_t key, std::uint8_t prevKey);

// The entry of a request no key asks for (the resize).
[[nodiscard]] const Command& commandOf(requests::RequestId request);

// What a mouse press does on the list screen: the wheel moves the cursor three rows as the
// arrows do, a click on a row of a record puts the cursor there and a second click of a
// double-click marks it as Space does, a click on "F1 - HELP" opens the help. Anything else
// does nothing. The cursor is left within the bounds.
Redraw runMouse(Program& program, const runtime::MouseEvent& mouse);

// The help window's texts, one per entry that has one.
[[nodiscard]] std::vector<ui::HelpText> helpTexts();

}  // namespace browser

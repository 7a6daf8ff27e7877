/*
 * Maps a request found for a key, or a mouse event, to a function that acts on the shared
 * `Program` and returns how much of the screen has to be drawn again. `findCommand` turns a key
 * and the one before it into a request and uses the request's id as an index into `COMMANDS`, so
 * the table's order matters. The row found also tells the key loop whether to run it before or
 * after the cursor is put back in bounds. `runMouse` bypasses the table, calling the same handlers
 * directly and restoring the bounds itself.
 */
#include "browser/commands.hpp"

#include <array>
#include <string_view>

#include "browser/program.hpp"
#include "listing/listing.hpp"
#include "order/marking.hpp"
#include "order_dialogs/mark_dialog.hpp"
#include "order_dialogs/tag_dialogs.hpp"
#include "requests/requests.hpp"
#include "screen/keys.hpp"
#include "search/search.hpp"
#include "sort/category_sort.hpp"
#include "sort/sort_keys.hpp"
#include "texts/texts.hpp"
#include "ui/message_box.hpp"

namespace browser {

namespace {

namespace keys = runtime::keys;
namespace scan = runtime::keys::scan;
namespace texts = runtime::texts;

constexpr int QUESTION_ROW = 10;

// The move may leave the cursor outside the list. That is why these requests are marked
// `MovesCursor`: the bounds are restored afterwards, not here. `key` is compared as a scan code,
// not as a character.
Redraw moveCursor(Program& program, std::uint8_t key) {
    ui::ListViewport& list = program.browse.list;
    switch (key) {
        case scan::DOWN:
            ui::moveRows(list, 1);
            break;
        case scan::UP:
            ui::moveRows(list, -1);
            break;
        case scan::PAGE_UP:
            ui::movePages(list, -1);
            break;
        case scan::PAGE_DOWN:
            ui::movePages(list, 1);
            break;
        case scan::HOME:
            ui::moveHome(list);
            break;
        case scan::END:
            ui::moveEnd(list);
            break;
        default:
            break;
    }
    return Redraw::List;
}

// The digit typed is the category number: '2' - '0' gives 2. The subtraction relies on the request
// table sending only digit keys here. The cursor goes home because its old position belonged to
// the previous category's list.
Redraw selectCategory(Program& program, std::uint8_t key) {
    program.browse.cat = static_cast<std::uint8_t>(key - '0');
    ui::moveHome(program.browse.list);
    return Redraw::List;
}

Redraw toggleMark(Program& program, std::uint8_t /*key*/) {
    order_dialogs::toggleMark(program.console, program.catalogue, program.browse, program.order);
    return Redraw::List;
}

// Anything but d or D, Esc included, keeps the order. The list is redrawn even then, because the
// question box was drawn over it.
Redraw askToResetOrder(Program& program, std::uint8_t /*key*/) {
    ui::messageBox(program.console, QUESTION_ROW, texts::ASK_RESET);
    const std::uint8_t answer = program.console.readKey();
    if (answer == 'd' || answer == 'D') {
        order::resetOrder(program.order);
    }
    return Redraw::List;
}

// A customer who presses Esc once too many to close a question must not lose the order.
Redraw leaveProgram(Program& program, std::uint8_t /*key*/) {
    // The question is asked only when marks would be lost; otherwise the program leaves at once.
    // Leaving just sets a flag, so the current pass still returns normally to the loop.
    if (order::marksWouldBeLost(program.order)) {
        ui::messageBox(program.console, QUESTION_ROW, texts::ASK_LEAVE);
        const std::uint8_t answer = program.console.readKey();
        if (answer != 'd' && answer != 'D') {
            return Redraw::List;
        }
    }
    program.leaving = true;
    return Redraw::List;
}

// Choosing another key does not sort, so the rows stay as they are and the status lines alone are
// drawn again.
Redraw nextSortKey(Program& program, std::uint8_t /*key*/) {
    sort::nextSortKey(program.sort, program.browse.cat);
    return Redraw::StatusLines;
}

// What Z tells the user when the sort did not put the category in order; a sort that did
// says nothing.
std::string_view sortNotice(sort::SortResult result) {
    switch (result) {
        case sort::SortResult::Failed:
            return texts::SORT_FAILED;
        case sort::SortResult::Changed:
            return texts::SORT_AGAIN;
        case sort::SortResult::Busy:
            return texts::SORT_BUSY;
        case sort::SortResult::Sorted:
            break;
    }
    return {};
}

Redraw sortCategory(Program& program, std::uint8_t /*key*/) {
    // Passed to the sort as a callback, so the box can switch between the waiting and the sorting
    // text while the sort is still running.
    const auto showStage = [&program](sort::SortStage stage) {
        ui::messageBox(
            program.console, QUESTION_ROW,
            stage == sort::SortStage::WaitingForLock ? texts::WAITING_FOR_SORT : texts::SORTING);
    };
    showStage(sort::SortStage::Sorting);
    // The count must be taken before the sort: a failure is blamed on a changed category only if
    // the count afterwards differs, say 120 before and 97 after.
    const std::int32_t before = catalogue::recordCount(program.catalogue, program.browse.cat);
    const sort::SortResult result =
        sort::sortCategory(program.console, program.files, program.catalogue, program.sort,
                           program.browse.cat, showStage);
    std::string_view notice = sortNotice(result);
    // A sort that failed on a file cut short under it says what it met.
    if (result == sort::SortResult::Failed &&
        catalogue::recordCount(program.catalogue, program.browse.cat) != before) {
        notice = texts::CATEGORY_CHANGED;
    }
    // A successful sort leaves the notice empty and returns without waiting for a key; the other
    // results hold their box until one is pressed.
    if (!notice.empty()) {
        ui::messageBox(program.console, QUESTION_ROW, notice);
        program.console.readKey();
    }
    return Redraw::List;
}

Redraw searchText(Program& program, std::uint8_t /*key*/) {
    search::searchText(program.console, program.catalogue, program.browse, program.search);
    return Redraw::List;
}

Redraw listMarked(Program& program, std::uint8_t /*key*/) {
    listing::listMarked(program.console, program.catalogue, program.order);
    return Redraw::List;
}

Redraw saveTagFile(Program& program, std::uint8_t /*key*/) {
    order_dialogs::saveTagFile(program.console, program.files, program.order);
    return Redraw::List;
}

Redraw saveTagFileAs(Program& program, std::uint8_t /*key*/) {
    order_dialogs::saveTagFileAs(program.console, program.files, program.order);
    return Redraw::List;
}

Redraw loadTagFile(Program& program, std::uint8_t /*key*/) {
    order_dialogs::loadTagFile(program.console, program.files, program.catalogue, program.order);
    return Redraw::List;
}

Redraw showHelp(Program& program, std::uint8_t /*key*/) {
    ui::showHelpWindow(program.console, helpTexts());
    return Redraw::List;
}

// The grid does not depend on the terminal's size: only what the terminal shows of it is
// gone.
Redraw redrawAfterResize(Program& /*program*/, std::uint8_t /*key*/) {
    return Redraw::Screen;
}

using requests::RequestId;
using enum Step;

// What each request runs, and at which step of the pass; indexed by the request's id.
constexpr std::array COMMANDS = {
    Command{RequestId::Down, MovesCursor, moveCursor},
    Command{RequestId::Up, MovesCursor, moveCursor},
    Command{RequestId::PageUp, MovesCursor, moveCursor},
    Command{RequestId::PageDown, MovesCursor, moveCursor},
    Command{RequestId::Home, MovesCursor, moveCursor},
    Command{RequestId::End, MovesCursor, moveCursor},
    Command{RequestId::Games, MovesCursor, selectCategory},
    Command{RequestId::Programs, MovesCursor, selectCategory},
    Command{RequestId::CdTitles, MovesCursor, selectCategory},
    Command{RequestId::Mark, MovesCursor, toggleMark},
    Command{RequestId::Help, AfterBounds, showHelp},
    Command{RequestId::NextSortKey, AfterBounds, nextSortKey},
    Command{RequestId::Find, AfterBounds, searchText},
    Command{RequestId::Sort, AfterBounds, sortCategory},
    Command{RequestId::ResetOrder, AfterBounds, askToResetOrder},
    Command{RequestId::ListMarked, AfterBounds, listMarked},
    Command{RequestId::Save, AfterBounds, saveTagFile},
    Command{RequestId::SaveAs, AfterBounds, saveTagFileAs},
    Command{RequestId::Load, AfterBounds, loadTagFile},
    Command{RequestId::Leave, AfterBounds, leaveProgram},
    Command{RequestId::Resize, AfterBounds, redrawAfterResize},
};

// Checks at compile time that row i holds the request with id i and that no id up to `Resize`
// lacks a row. Lookups index the table without comparing ids, so a swapped row would run the wrong
// command. `Resize` has to stay the last id, since the table's length is measured against it.
constexpr bool commandsInIdOrder() {
    for (std::size_t i = 0; i < COMMANDS.size(); ++i) {
        if (static_cast<std::size_t>(COMMANDS.at(i).request) != i) {
            return false;
        }
    }
    return COMMANDS.size() == static_cast<std::size_t>(RequestId::Resize) + 1;
}
static_assert(commandsInIdOrder());

}  // namespace

namespace {

constexpr int WHEEL_ROWS = 3;

// Bounds are restored after every single row, so each step starts from a valid position, as it
// would with three separate arrow presses.
void turnWheel(ui::ListViewport& list, int step) {
    for (int i = 0; i < WHEEL_ROWS; ++i) {
        ui::moveRows(list, step);
        ui::keepInBounds(list);
    }
}

}  // namespace

Redraw runMouse(Program& program, const runtime::MouseEvent& mouse) {
    ui::ListViewport& list = program.browse.list;
    // Refreshed first, because the click test below compares against this count.
    list.count = catalogue::recordCount(program.catalogue, program.browse.cat);
    if (mouse.button == runtime::MouseButton::WheelUp ||
        mouse.button == runtime::MouseButton::WheelDown) {
        turnWheel(list, mouse.button == runtime::MouseButton::WheelDown ? 1 : -1);
        return Redraw::List;
    }
    if (mouse.button != runtime::MouseButton::Left) {
        return Redraw::Nothing;
    }
    if (program.areas.helpLabel.holds(mouse.column, mouse.row)) {
        return showHelp(program, 0);
    }
    const ScreenArea& rows = program.areas.rows;
    // The record's index is `list.top` plus the row's offset in the area. With `rows.top` 4,
    // `list.top` 36 and a click on screen row 6 it is 38, so at least 39 records are needed.
    // Clicks on blank rows below the last record are ignored.
    if (!rows.holds(mouse.column, mouse.row) || list.top + (mouse.row - rows.top) >= list.count) {
        return Redraw::Nothing;
    }
    // Cursor rows count from 1, so the same click gives 6 - 4 + 1 = 3.
    list.row = static_cast<std::uint8_t>(mouse.row - rows.top + 1);
    // The cursor is already on the clicked row, so the mark goes to that record.
    if (mouse.clicks >= 2) {
        toggleMark(program, keys::SPACE);
        ui::keepInBounds(list);
    }
    return Redraw::List;
}

// Returns null when the key asks for nothing; otherwise the pointer refers to the constant table
// and stays valid for the whole run.
const Command* findCommand(std::uint8_t key, std::uint8_t prevKey) {
    const requests::Request* request = requests::findRequest(key, prevKey);
    if (request == nullptr) {
        return nullptr;
    }
    return &COMMANDS.at(static_cast<std::size_t>(request->id));
}

const Command& commandOf(requests::RequestId request) {
    return COMMANDS.at(static_cast<std::size_t>(request));
}

// Requests with an empty help text are skipped; the rest keep the request table's order and bring
// their own line and column.
std::vector<ui::HelpText> helpTexts() {
    std::vector<ui::HelpText> texts;
    for (const requests::Request& request : requests::requests()) {
        if (!request.help.empty()) {
            texts.push_back({request.place.line, request.place.column, request.help});
        }
    }
    return texts;
}

}  // namespace browser

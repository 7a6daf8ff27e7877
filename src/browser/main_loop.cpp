#include "browser/main_loop.hpp"

#include <algorithm>
#include <optional>
#include <string_view>
#include <variant>

#include "browser/commands.hpp"
#include "browser/list_screen.hpp"
#include "browser/program.hpp"
#include "browser/start_screen.hpp"
#include "catalogue/category_files.hpp"
#include "platform/io_stop.hpp"
#include "platform/record_file.hpp"
#include "sort/category_sort.hpp"
#include "texts/texts.hpp"
#include "ui/colours.hpp"
#include "ui/message_box.hpp"

namespace browser {

namespace {

// The list learns the record count of the category on screen, which a key may have changed.
void countRecords(Program& program) {
    program.browse.list.count = catalogue::recordCount(program.catalogue, program.browse.cat);
}

constexpr int NOTICE_ROW = 10;

// The category whose file a stop names ("read data2a.cd"), or none: a stop of another file
// has nothing the browser could go on without.
std::optional<int> categoryOfStop(const runtime::IoStop& stop) {
    for (int c = 1; c <= catalogue::CATEGORY_COUNT; ++c) {
        const std::string name = catalogue::categoryFileName(c);
        const std::string& location = stop.location();
        if (location.size() > name.size() &&
            location.compare(location.size() - name.size(), name.size(), name) == 0 &&
            location[location.size() - name.size() - 1] == ' ') {
            return c;
        }
    }
    return std::nullopt;
}

// A category file failed under the browser (gone, unreadable, shortened, replaced): no work
// file of a sort stays, the category is opened again as it now is, or shows nothing while it
// cannot be, and the notice says which. The order is not touched, so S still saves it.
void recoverCategory(Program& program, int category, const runtime::IoStop& failed) {
    program.files.removeWorkFile(sort::SORT_FILE);
    program.files.removeWorkFile(sort::TEMP_FILE);
    runtime::RecordFile& file = program.catalogue.dataFile[category];
    if (file.isOpen()) {
        abandonFile(file);
    }
    // Opened again, a file whose read came up short was cut or replaced; any other failure
    // of a file that is still there is one of reading it.
    std::string_view notice = failed.code() == runtime::IO_READ_SHORT
                                  ? runtime::texts::CATEGORY_CHANGED
                                  : runtime::texts::CATEGORY_UNREADABLE;
    try {
        openForUpdate(file, catalogue::RECORD_SIZE);
    } catch (const runtime::IoStop& stop) {
        abandonFile(file);
        const bool missing =
            stop.code() == runtime::IO_FILE_NOT_FOUND || stop.code() == runtime::IO_PATH_NOT_FOUND;
        notice = missing ? runtime::texts::CATEGORY_MISSING : runtime::texts::CATEGORY_UNREADABLE;
    }
    ui::messageBox(program.console, NOTICE_ROW, notice);
    program.console.readKey();
}

// A category whose file went away is opened again once the file is back.
void reopenIfBack(Program& program) {
    runtime::RecordFile& file = program.catalogue.dataFile[program.browse.cat];
    if (file.isOpen()) {
        return;
    }
    try {
        openForUpdate(file, catalogue::RECORD_SIZE);
    } catch (const runtime::IoStop&) {
        abandonFile(file);
    }
}

Redraw runAtStep(Program& program, const Command* command, std::uint8_t key, Step step) {
    if (command != nullptr && command->step == step) {
        return command->run(program, key);
    }
    return Redraw::Nothing;
}

using Input = std::variant<std::uint8_t, runtime::MouseEvent, runtime::ResizeEvent>;

// What one key, mouse press or resize asks: a command's two steps with the cursor put back
// on the page between them, or the mouse's own. Returns what it changed on the screen.
Redraw runInput(Program& program, const Input& input) {
    if (const auto* mouse = std::get_if<runtime::MouseEvent>(&input)) {
        return runMouse(program, *mouse);
    }
    if (std::holds_alternative<runtime::ResizeEvent>(input)) {
        const Command& resize = commandOf(requests::RequestId::Resize);
        return resize.run(program, 0);
    }
    const std::uint8_t key = std::get<std::uint8_t>(input);
    const Command* command = findCommand(key, program.browse.prevKey);
    const Redraw moved = runAtStep(program, command, key, Step::MovesCursor);
    countRecords(program);
    ui::keepInBounds(program.browse.list);
    return std::max(moved, runAtStep(program, command, key, Step::AfterBounds));
}

void draw(Program& program, Redraw redraw) {
    if (redraw == Redraw::List) {
        program.console.gotoXY(1, 1);
        drawListScreen(program);
    } else if (redraw == Redraw::StatusLines) {
        drawStatusLines(program);
    } else if (redraw == Redraw::Screen) {
        program.console.repaint();
    }
}

// One pass: the input run and what it changed drawn. A failing category file is recovered
// and the list drawn again within what is left of it; a file that fails again at once is
// left closed, so the list shows nothing.
void runPass(Program& program, const Input& input) {
    Redraw redraw = Redraw::List;
    for (int attempt = 0;; ++attempt) {
        try {
            if (attempt == 0) {
                reopenIfBack(program);
                countRecords(program);
                redraw = runInput(program, input);
            }
            // The command may have changed the file under the cursor (Z after an import).
            countRecords(program);
            ui::keepInBounds(program.browse.list);
            draw(program, attempt == 0 ? redraw : Redraw::List);
            return;
        } catch (const runtime::IoStop& stop) {
            const std::optional<int> category = categoryOfStop(stop);
            if (!category || attempt >= 2) {
                throw;
            }
            if (attempt == 0) {
                recoverCategory(program, *category, stop);
            } else {
                abandonFile(program.catalogue.dataFile[*category]);
            }
        }
    }
}

void sayFarewell(Program& program) {
    catalogue::closeCategoryFiles(program.catalogue);
    ui::setColours(program.console, ui::PLAIN);
    program.console.clearWindow();
    program.console.writeText(runtime::texts::FAREWELL);
    program.console.writeLine();
}

void mainRoutine(Program& program, const RunHooks& hooks) {
    showStartScreen(program);
    showMessageFile(program);
    program.console.clearWindow();
    drawListScreen(program);
    while (!program.leaving) {
        const Input input = program.console.readInput();
        runPass(program, input);
        // A mouse press or a resize is a pass of its own, with no key: the key read last stays
        // the one a special key's scan code is matched after.
        if (const auto* key = std::get_if<std::uint8_t>(&input)) {
            program.browse.prevKey = *key;
        }
        if (hooks.afterPass) {
            hooks.afterPass(program);
        }
    }
    sayFarewell(program);
}

// Missing files that are no catalogue at all, rather than one file of it gone, most likely
// mean a folder the shop has not set up yet.
bool holdsNoCatalogue(const runtime::FileSystem& files) {
    for (int c = 1; c <= catalogue::CATEGORY_COUNT; ++c) {
        if (runtime::fileExists(files, catalogue::categoryFileName(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace

RunOutcome runBrowser(runtime::Console& console, runtime::FileSystem& files,
                      const RunHooks& hooks) {
    Program program{console, files};
    try {
        mainRoutine(program, hooks);
        return {0, Ending::Farewell, std::string(runtime::texts::FAREWELL), ""};
    } catch (const runtime::IoStop& stop) {
        console.writeText(stop.message());
        console.writeLine();
        const bool noCatalogue =
            stop.code() == runtime::IO_FILE_NOT_FOUND && holdsNoCatalogue(files);
        return {stop.code(), Ending::RuntimeError, stop.message(),
                noCatalogue ? std::string(NO_CATALOGUE_HINT) : ""};
    } catch (const runtime::BreakStop&) {
        return {runtime::BREAK_EXIT_STATUS, Ending::Break, std::string(runtime::texts::BREAK), ""};
    }
}

}  // namespace browser

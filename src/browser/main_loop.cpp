#include "browser/main_loop.hpp"

#include <string_view>
#include <variant>

#include "browser/commands.hpp"
#include "browser/list_screen.hpp"
#include "browser/program.hpp"
#include "browser/start_screen.hpp"
#include "catalogue/category_files.hpp"
#include "runtime/io_stop.hpp"
#include "runtime/record_file.hpp"
#include "runtime/texts.hpp"
#include "ui/colours.hpp"

namespace browser {

namespace {

// The list learns the record count of the category on screen, which a key may have changed.
void countRecords(Program& program) {
    program.browse.list.count = catalogue::recordCount(program.catalogue, program.browse.cat);
}

void runAtStep(Program& program, const Command* command, std::uint8_t key, Step step) {
    if (command != nullptr && command->step == step) {
        command->run(program, key);
    }
}

void mainRoutine(Program& program, const RunHooks& hooks) {
    runtime::Console& console = program.console;
    ui::BrowseState& browse = program.browse;
    showStartScreen(program);
    showMessageFile(program);
    console.clearWindow();
    drawListScreen(program);
    for (;;) {
        const std::variant<std::uint8_t, runtime::MouseEvent> input = console.readKeyOrMouse();
        if (const auto* mouse = std::get_if<runtime::MouseEvent>(&input)) {
            runMouse(program, *mouse);
            console.gotoXY(1, 1);
            drawListScreen(program);
            if (hooks.afterPass) {
                hooks.afterPass(program);
            }
            continue;
        }
        const std::uint8_t key = std::get<std::uint8_t>(input);
        const Command* command = findCommand(key, browse.prevKey);
        countRecords(program);
        runAtStep(program, command, key, Step::MovesCursor);
        countRecords(program);
        ui::keepInBounds(browse.list);
        runAtStep(program, command, key, Step::AfterBounds);
        console.gotoXY(1, 1);
        drawListScreen(program);
        browse.prevKey = key;
        if (hooks.afterPass) {
            hooks.afterPass(program);
        }
        if (program.leaving) {
            break;
        }
    }
    catalogue::closeCategoryFiles(program.catalogue);
    ui::setColours(console, ui::PLAIN);
    console.clearWindow();
    console.writeText(runtime::texts::FAREWELL);
    console.writeLine();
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

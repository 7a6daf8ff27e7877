#include "browser/main_loop.hpp"

#include <algorithm>
#include <string_view>

#include "browser/list_screen.hpp"
#include "browser/message_box.hpp"
#include "browser/program.hpp"
#include "browser/start_screen.hpp"
#include "catalogue/category_files.hpp"
#include "listing/listing.hpp"
#include "order/marking.hpp"
#include "order/tag_file.hpp"
#include "runtime/io_stop.hpp"
#include "runtime/keys.hpp"
#include "runtime/record_file.hpp"
#include "search/search.hpp"
#include "sort/category_sort.hpp"
#include "sort/sort_keys.hpp"

namespace browser {

namespace {

namespace keys = runtime::keys;
namespace scan = runtime::keys::scan;

void navigate(BrowseState& browse, std::uint8_t key, std::int32_t count) {
    switch (key) {
        case scan::DOWN:
            ++browse.row;
            break;
        case scan::UP:
            --browse.row;
            break;
        case scan::PAGE_UP:
            browse.top -= PAGE_ROWS;
            browse.row = 1;
            break;
        case scan::PAGE_DOWN:
            browse.row = 1;
            browse.top += PAGE_ROWS;
            break;
        case scan::HOME:
            browse.top = 0;
            browse.row = 1;
            break;
        case scan::END:
            browse.top = count - PAGE_ROWS;
            browse.row = PAGE_ROWS;
            break;
        default:
            break;
    }
}

// Keeps the cursor on the page and on a record. A category of fewer than a page of
// records keeps `top` at 0 and the cursor on its last record at most.
void keepInBounds(BrowseState& browse, std::int32_t count) {
    if (browse.row > PAGE_ROWS) {
        browse.row = PAGE_ROWS;
        ++browse.top;
    }
    if (browse.row < 1) {
        browse.row = 1;
        --browse.top;
    }
    if (browse.top < 0) {
        browse.top = 0;
        browse.row = 1;
    }
    const std::int32_t lastRow = std::clamp<std::int32_t>(count, 1, PAGE_ROWS);
    const std::int32_t lastTop = std::max<std::int32_t>(0, count - PAGE_ROWS);
    if (browse.top > lastTop) {
        browse.top = lastTop;
        browse.row = static_cast<std::uint8_t>(lastRow);
    }
    if (browse.row > lastRow) {
        browse.row = static_cast<std::uint8_t>(lastRow);
    }
}

void askToResetOrder(Program& program) {
    messageBox(program.console, 10, " Da li zelite ponistiti izbor? (d/N) ");
    const std::uint8_t answer = program.console.readKey();
    if (answer == 'd' || answer == 'D') {
        order::resetOrder(program.order);
    }
}

// What Z tells the user when the sort did not put the category in order; a sort that did
// says nothing.
std::string_view sortNotice(sort::SortResult result) {
    switch (result) {
        case sort::SortResult::Failed:
            return " Sortiranje nije uspjelo! ";
        case sort::SortResult::Changed:
            return " Datoteka je u medjuvremenu promijenjena, pritisnite Z ponovo! ";
        case sort::SortResult::Busy:
            return " Drugo sortiranje je u tijeku, pokusajte kasnije! ";
        case sort::SortResult::Sorted:
            break;
    }
    return {};
}

void sortOnScreen(Program& program) {
    messageBox(program.console, 10, sort::SORTING_NOTICE);
    const std::string_view notice = sortNotice(sort::sortCategory(program));
    if (!notice.empty()) {
        messageBox(program.console, 10, notice);
        program.console.readKey();
    }
}

void runCommand(Program& program, std::uint8_t key, std::uint8_t keyUp) {
    switch (keyUp) {
        case 'X':
            sort::nextSortKey(program);
            return;
        case 'F':
            search::searchText(program);
            return;
        case 'Z':
            sortOnScreen(program);
            return;
        default:
            break;
    }
    if (key == scan::F1 && program.browse.prevKey == 0) {
        showHelp(program.console);
        return;
    }
    switch (keyUp) {
        case 'C':
            askToResetOrder(program);
            return;
        case 'W':
            listing::listMarked(program);
            return;
        case 'S':
            order::saveTagFile(program);
            return;
        case 'A':
            order::saveTagFileAs(program);
            return;
        case 'L':
            order::loadTagFile(program);
            return;
        default:
            return;
    }
}

void mainRoutine(Program& program, const RunHooks& hooks) {
    runtime::Console& console = program.console;
    BrowseState& browse = program.browse;
    showStartScreen(program);
    showMessageFile(program);
    console.clearWindow();
    drawListScreen(program);
    for (;;) {
        const std::uint8_t key = console.readKey();
        const auto keyUp = static_cast<std::uint8_t>(runtime::upCase(static_cast<char>(key)));
        if (key >= '1' && key <= '3') {
            browse.cat = static_cast<std::uint8_t>(key - '0');
            browse.top = 0;
            browse.row = 1;
        }
        if (browse.prevKey == 0) {
            navigate(browse, key, catalogue::recordCount(program.catalogue, browse.cat));
        }
        if (key == keys::SPACE) {
            order::toggleMark(program);
        }
        keepInBounds(browse, catalogue::recordCount(program.catalogue, browse.cat));
        runCommand(program, key, keyUp);
        console.gotoXY(1, 1);
        drawListScreen(program);
        browse.prevKey = key;
        if (hooks.afterPass) {
            hooks.afterPass(program);
        }
        if (key == keys::ESC) {
            break;
        }
    }
    catalogue::closeCategoryFiles(program.catalogue);
    console.setTextBackground(8);
    console.setTextColor(7);
    console.clearWindow();
    console.writeText(FAREWELL);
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
        return {0, Ending::Farewell, FAREWELL, ""};
    } catch (const runtime::IoStop& stop) {
        console.writeText(stop.message());
        console.writeLine();
        const bool noCatalogue =
            stop.code() == runtime::IO_FILE_NOT_FOUND && holdsNoCatalogue(files);
        return {stop.code(), Ending::RuntimeError, stop.message(),
                noCatalogue ? std::string(NO_CATALOGUE_HINT) : ""};
    } catch (const runtime::BreakStop&) {
        return {runtime::BREAK_EXIT_STATUS, Ending::Break, "^C", ""};
    }
}

}  // namespace browser

/*
 * Brings a run to the state the list screen is drawn from, then shows an optional welcome text.
 * The title step must come before any list drawing: it opens the category files and fills the
 * names, cursor position, order and sort state in the shared program object. A failure to open a
 * category file passes through to the caller, while a failed welcome text ends only that text.
 */
#include "browser/start_screen.hpp"

#include "browser/program.hpp"
#include "order/marking.hpp"
#include "platform/io_stop.hpp"
#include "platform/record_file.hpp"
#include "platform/text_file.hpp"
#include "texts/texts.hpp"
#include "ui/colours.hpp"
#include "version.hpp"

namespace browser {

namespace {

namespace texts = runtime::texts;

// The program's name twice, the second time on the banner; plain colours after it.
void drawTitle(runtime::Console& console) {
    ui::setColours(console, ui::PLAIN);
    console.clearWindow();
    console.writeLine();
    console.writeText(texts::START_TITLE);
    console.writeText(korvandelis::VERSION);
    console.writeLine();
    console.writeLine();
    console.writeLine();
    console.writeLine();
    ui::setColours(console, ui::BANNER);
    console.writeText(texts::START_BANNER);
    console.writeText(korvandelis::VERSION);
    console.writeText(texts::START_BANNER_END);
    console.writeLine();
    ui::setColours(console, ui::PLAIN);
}

// Opens the category files and shows how many records each holds.
void openAndCount(runtime::Console& console, runtime::FileSystem& files,
                  catalogue::CatalogueState& catalogue) {
    console.writeText(texts::START_OPENING);
    // Must come before the counts: recordCount gives 0 for a file that is not open.
    catalogue::openCategoryFiles(catalogue, files);
    console.writeText(texts::START_OPENED);
    console.writeLine();
    console.writeText(texts::START_RECORD_COUNTS);
    console.writeLine();
    for (int k = 1; k <= catalogue::CATEGORY_COUNT; ++k) {
        console.writeText(texts::START_COUNT_FILE);
        console.writeNumber(k, 1);
        console.writeText(texts::START_COUNT_DOTS);
        console.writeNumber(catalogue::recordCount(catalogue, k), 0);
        console.writeLine();
    }
}

}  // namespace

void showStartScreen(Program& program) {
    runtime::Console& console = program.console;
    drawTitle(console);
    console.writeLine();
    openAndCount(console, program.files, program.catalogue);
    // The row counts from 1 and the top record from 0, so row 1 with top 0 puts the cursor bar on
    // record 0, the first one.
    program.browse.list.row = 1;
    console.writeText(texts::START_INITIALISING);
    for (int k = 1; k <= catalogue::CATEGORY_COUNT; ++k) {
        program.catName[k] = catalogue::categoryDisplayName(k);
    }
    order::initOrder(program.order);
    console.writeText(texts::START_INITIALISED);
    console.writeLine();
    program.browse.cat = 1;
    program.browse.list.top = 0;
    program.search.lastSearch = "";
    sort::initSortKeys(program.sort);
    console.writeText(texts::START_MAXP);
    console.writeNumber(order::MAXP, 0);
    console.writeLine();
    ui::setColours(console, ui::KEY_PROMPT);
    console.writeText(texts::START_PRESS_KEY);
    console.writeLine();
    ui::setColours(console, ui::PLAIN);
    console.readKey();
}

void showMessageFile(Program& program) {
    if (!runtime::fileExists(program.files, MESSAGE_FILE)) {
        return;
    }
    runtime::TextFile text(program.files, MESSAGE_FILE);
    // A failure here leaves the title screen as it is and waits for no key, since the window is
    // cleared only after a successful open.
    try {
        text.open();
    } catch (const runtime::IoStop&) {
        // An optional welcome text that cannot be read is passed over as if it were absent.
        return;
    }
    runtime::Console& console = program.console;
    console.clearWindow();
    try {
        do {
            console.writeText(text.readLine());
            console.writeLine();
        } while (!text.atEnd());
        text.close();
    } catch (const runtime::IoStop&) {
        // What was read stays on screen; the rest of the text is passed over.
    }
    // Reached after a failed read too. The main routine clears the window next, so without this
    // wait the text would vanish at once.
    console.readKey();
}

}  // namespace browser

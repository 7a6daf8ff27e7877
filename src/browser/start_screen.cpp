#include "browser/start_screen.hpp"

#include "browser/program.hpp"
#include "order/marking.hpp"
#include "runtime/io_stop.hpp"
#include "runtime/record_file.hpp"
#include "runtime/text_file.hpp"
#include "version.hpp"

namespace browser {

void showStartScreen(Program& program) {
    runtime::Console& console = program.console;
    console.setTextBackground(8);
    console.setTextColor(7);
    console.clearWindow();
    console.writeLine();
    console.writeText("                               KORVANDELIS V");
    console.writeText(korvandelis::VERSION);
    console.writeLine();
    console.writeLine();
    console.writeLine();
    console.writeLine();
    console.setTextBackground(4);
    console.setTextColor(15);
    console.writeText("                              KORVA V");
    console.writeText(korvandelis::VERSION);
    console.writeText(" GROMAR                                ");
    console.writeLine();
    console.setTextBackground(8);
    console.setTextColor(7);
    console.writeLine();
    console.writeText("Otvaranje datoteke");
    catalogue::openCategoryFiles(program.catalogue, program.files);
    console.writeText("........ok");
    console.writeLine();
    console.writeText("Ukupno podataka: ");
    console.writeLine();
    for (int k = 1; k <= catalogue::CATEGORY_COUNT; ++k) {
        console.writeText("data");
        console.writeNumber(k, 1);
        console.writeText("...");
        console.writeNumber(catalogue::recordCount(program.catalogue, k), 0);
        console.writeLine();
    }
    program.browse.row = 1;
    console.writeText("Inicijalizacija varijabli");
    for (int k = 1; k <= catalogue::CATEGORY_COUNT; ++k) {
        program.catName[k] = catalogue::categoryDisplayName(k);
    }
    order::initOrder(program.order);
    console.writeText("....ok");
    console.writeLine();
    program.browse.cat = 1;
    program.browse.top = 0;
    program.search.lastSearch = "";
    sort::initSortKeys(program.sort);
    console.writeText("Max podataka MAXP:........");
    console.writeNumber(order::MAXP, 0);
    console.writeLine();
    console.setTextBackground(7);
    console.setTextColor(15);
    console.writeText("PRITISNITE BILO KOJU TIPKU.......");
    console.writeLine();
    console.setTextBackground(8);
    console.setTextColor(7);
    console.readKey();
}

void showMessageFile(Program& program) {
    if (!runtime::fileExists(program.files, MESSAGE_FILE)) {
        return;
    }
    runtime::TextFile text(program.files, MESSAGE_FILE);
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
    console.readKey();
}

}  // namespace browser

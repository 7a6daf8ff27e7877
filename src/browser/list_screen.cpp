#include "browser/list_screen.hpp"

#include <string_view>

#include "browser/message_box.hpp"
#include "browser/program.hpp"
#include "version.hpp"

namespace browser {

namespace {

constexpr std::string_view FRAME_TOP =
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC2\xC4\xC4\xC4\xC4"
    "\xC2\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF";
constexpr std::string_view FRAME_BOTTOM =
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC1\xC4\xC4\xC4\xC4"
    "\xC1\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9";
constexpr std::string_view TITLES_AFTER_NAME =
    "                   \xB3SIFRA  \xB3"
    "BROJ\xB3ZAUZIMA\xB3 CD \xB3"
    "DIREKTORIJ\xB3";
constexpr std::string_view COLUMN_TITLES =
    "\xB3 IME                                   \xB3(IME)  \xB3"
    "DISK\xB3NA CD-U\xB3"
    "BROJ\xB3          \xB3";
static_assert(FRAME_TOP.size() == 78 && FRAME_BOTTOM.size() == 78);
static_assert(TITLES_AFTER_NAME.size() == 57 && COLUMN_TITLES.size() == 78);

// What a list row shows where the category has no record: the width of a mark and a row
// text whose fields all fit, in blanks.
constexpr int EMPTY_ROW_WIDTH = 78;
constexpr int STATUS_NUMBER_WIDTH = 5;

}  // namespace

void drawListScreen(Program& program) {
    runtime::Console& console = program.console;
    const BrowseState& browse = program.browse;
    catalogue::CatalogueState& catalogue = program.catalogue;
    const int cat = browse.cat;
    const std::int32_t count = catalogue::recordCount(catalogue, cat);

    console.setTextBackground(1);
    console.setTextColor(15);
    console.writeText(FRAME_TOP);
    console.writeLine();
    console.writeChar(glyph::VERTICAL);
    console.writeText(program.catName[cat].view(), 20);
    console.writeText(TITLES_AFTER_NAME);
    console.writeLine();
    console.writeText(COLUMN_TITLES);
    console.writeLine();
    console.writeText(FRAME_BOTTOM);
    console.writeLine();

    for (int k = 0; k < PAGE_ROWS; ++k) {
        console.setTextBackground(8);
        console.setTextColor(7);
        const std::int32_t index = browse.top + k;
        if (index >= count) {
            console.writeText({}, EMPTY_ROW_WIDTH);
            console.writeLine();
            continue;
        }
        catalogue::readCategoryRecord(catalogue, cat, index);
        if (browse.row == k + 1) {
            console.setTextBackground(2);
            console.setTextColor(15);
        }
        console.writeChar(order::isMarked(program.order.tag, catalogue.cur.update.get(), cat)
                              ? glyph::MARK
                              : ' ');
        console.writeText(catalogue::formatRow(catalogue.cur).view());
        console.writeLine();
    }

    const std::int32_t cursor = cursorIndex(browse);
    const bool onRecord = cursor < count;
    if (onRecord) {
        catalogue::readCategoryRecord(catalogue, cat, cursor);
    }
    console.setTextBackground(9);
    console.setTextColor(7);
    console.writeText("  REDNI BROJ:");
    if (onRecord) {
        console.writeNumber(cursor, STATUS_NUMBER_WIDTH);
    } else {
        console.writeText({}, STATUS_NUMBER_WIDTH);
    }
    console.writeText("; OSTALO MJESTA NA CD-U:");
    console.writeNumber(order::CD_CAPACITY_KB - program.order.used, 8);
    console.writeText(" kB;    KORVANDELIS V");
    console.writeText(korvandelis::VERSION);
    console.writeLine();
    console.writeText("  UPDATE: ");
    if (onRecord) {
        console.writeNumber(catalogue.cur.update.get(), STATUS_NUMBER_WIDTH);
    } else {
        console.writeText({}, STATUS_NUMBER_WIDTH);
    }
    console.writeText("        Sort po: ");
    console.writeText(program.sort.sortName[program.sort.sortBy[cat]].view());
    console.writeText("       F1 - HELP                 ");
    console.writeLine();
    console.setTextBackground(1);
}

}  // namespace browser

#include "browser/list_screen.hpp"

#include <array>
#include <span>
#include <string_view>

#include "browser/program.hpp"
#include "texts/texts.hpp"
#include "ui/colours.hpp"
#include "ui/frame.hpp"
#include "version.hpp"

namespace browser {

namespace {

namespace texts = runtime::texts;

// The widths of the six columns between the frame's sides.
constexpr int NAME_COLUMN = 39;
constexpr int CODE_COLUMN = 7;
constexpr int DISKS_COLUMN = 4;
constexpr int SIZE_COLUMN = 7;
constexpr int CD_COLUMN = 4;
constexpr int DIRECTORY_COLUMN = 10;

constexpr ui::RuledLine<78> FRAME_TOP{
    ui::glyph::TOP_LEFT,
    ui::glyph::TEE_DOWN,
    ui::glyph::TOP_RIGHT,
    {NAME_COLUMN, CODE_COLUMN, DISKS_COLUMN, SIZE_COLUMN, CD_COLUMN, DIRECTORY_COLUMN}};
constexpr ui::RuledLine<78> FRAME_BOTTOM{
    ui::glyph::BOTTOM_LEFT,
    ui::glyph::TEE_UP,
    ui::glyph::BOTTOM_RIGHT,
    {NAME_COLUMN, CODE_COLUMN, DISKS_COLUMN, SIZE_COLUMN, CD_COLUMN, DIRECTORY_COLUMN}};
static_assert(FRAME_TOP.filled() && FRAME_BOTTOM.filled());

// The titles of the columns, each followed by the frame's side; the first row's name column
// holds the category name.
constexpr std::array TITLES_AFTER_NAME = texts::LIST_TITLES_AFTER_NAME;
constexpr std::array COLUMN_TITLES = texts::LIST_COLUMN_TITLES;
static_assert(texts::LIST_COLUMN_WIDTHS == std::array<std::size_t, 6>{NAME_COLUMN, CODE_COLUMN,
                                                                      DISKS_COLUMN, SIZE_COLUMN,
                                                                      CD_COLUMN, DIRECTORY_COLUMN});
constexpr int CATEGORY_NAME_WIDTH = static_cast<int>(texts::CATEGORY_NAME_LIMIT);

void writeTitles(runtime::Console& console, std::span<const std::string_view> titles) {
    for (const std::string_view title : titles) {
        console.writeText(title);
        console.writeChar(ui::glyph::VERTICAL);
    }
}

// What a list row shows where the category has no record: the width of a mark and a row
// text whose fields all fit, in blanks.
constexpr int EMPTY_ROW_WIDTH = 78;
constexpr int STATUS_NUMBER_WIDTH = 5;

constexpr std::string_view HELP_LABEL = "F1 - HELP";
static_assert(texts::STATUS_HELP.find(HELP_LABEL) != std::string_view::npos);

void drawHeading(runtime::Console& console, std::string_view categoryName) {
    ui::setColours(console, ui::FRAME);
    console.writeText(FRAME_TOP.view());
    console.writeLine();
    console.writeChar(ui::glyph::VERTICAL);
    console.writeText(categoryName, CATEGORY_NAME_WIDTH);
    console.writeText({}, NAME_COLUMN - CATEGORY_NAME_WIDTH);
    console.writeChar(ui::glyph::VERTICAL);
    writeTitles(console, TITLES_AFTER_NAME);
    console.writeLine();
    console.writeChar(ui::glyph::VERTICAL);
    writeTitles(console, COLUMN_TITLES);
    console.writeLine();
    console.writeText(FRAME_BOTTOM.view());
    console.writeLine();
}

// The columns a row text may take beside its mark: up to the screen's right edge.
constexpr std::size_t ROW_TEXT_ROOM = runtime::SCREEN_COLUMNS - 1;

// Ends a list row at the screen's edge: a row cut there has moved the cursor on already, and
// a shorter one leaves no character of an earlier, longer row in the columns after it.
void endRow(runtime::Console& console, int y, int written) {
    ui::setColours(console, ui::PLAIN);
    console.writeText({}, runtime::SCREEN_COLUMNS - written);
    console.gotoXY(1, y + 1);
}

void drawRows(Program& program, std::int32_t count) {
    runtime::Console& console = program.console;
    const ui::BrowseState& browse = program.browse;
    catalogue::CatalogueState& catalogue = program.catalogue;
    const int cat = browse.cat;
    program.areas.rows = {1, console.whereY(), runtime::SCREEN_COLUMNS, console.whereY() - 1};
    for (int k = 0; k < browse.list.pageRows; ++k) {
        const int y = console.whereY();
        ui::setColours(console, ui::PLAIN);
        const std::int32_t index = browse.list.top + k;
        if (index >= count) {
            console.writeText({}, EMPTY_ROW_WIDTH);
            endRow(console, y, EMPTY_ROW_WIDTH);
            continue;
        }
        catalogue::readCategoryRecord(catalogue, cat, index);
        if (browse.list.row == k + 1) {
            ui::setColours(console, ui::CURSOR_BAR);
        }
        console.writeChar(order::isMarked(program.order.tag, catalogue.cur.update.get(), cat)
                              ? ui::glyph::MARK
                              : ' ');
        // A directory longer than its column runs the row past the edge: the row is cut
        // there, so that it never wraps onto the next row and never scrolls the screen.
        const catalogue::RowText row = catalogue::formatRow(catalogue.cur);
        const std::string_view text = row.view().substr(0, ROW_TEXT_ROOM);
        console.writeText(text);
        endRow(console, y, 1 + static_cast<int>(text.size()));
        program.areas.rows.bottom = y;
    }
}

void writeStatusLines(Program& program, std::int32_t count) {
    runtime::Console& console = program.console;
    catalogue::CatalogueState& catalogue = program.catalogue;
    const int cat = program.browse.cat;
    const std::int32_t cursor = ui::cursorIndex(program.browse);
    const bool onRecord = cursor < count;
    if (onRecord) {
        catalogue::readCategoryRecord(catalogue, cat, cursor);
    }
    ui::setColours(console, ui::STATUS_LINES);
    console.writeText(texts::STATUS_RECORD);
    if (onRecord) {
        console.writeNumber(cursor, STATUS_NUMBER_WIDTH);
    } else {
        console.writeText({}, STATUS_NUMBER_WIDTH);
    }
    console.writeText(texts::STATUS_SPACE_LEFT);
    console.writeNumber(order::CD_CAPACITY_KB - program.order.used, 8);
    console.writeText(texts::STATUS_PROGRAM);
    console.writeText(korvandelis::VERSION);
    console.writeLine();
    console.writeText(texts::STATUS_UPDATE);
    if (onRecord) {
        console.writeNumber(catalogue.cur.update.get(), STATUS_NUMBER_WIDTH);
    } else {
        console.writeText({}, STATUS_NUMBER_WIDTH);
    }
    console.writeText(texts::STATUS_SORT);
    console.writeText(program.sort.sortName[program.sort.sortBy[cat]].view());
    const int labelColumn =
        console.whereX() + static_cast<int>(texts::STATUS_HELP.find(HELP_LABEL));
    program.areas.helpLabel = {labelColumn, console.whereY(),
                               labelColumn + static_cast<int>(HELP_LABEL.size()) - 1,
                               console.whereY()};
    console.writeText(texts::STATUS_HELP);
    console.writeLine();
}

}  // namespace

void drawListScreen(Program& program) {
    const std::int32_t count = catalogue::recordCount(program.catalogue, program.browse.cat);
    drawHeading(program.console, program.catName[program.browse.cat].view());
    drawRows(program, count);
    writeStatusLines(program, count);
    ui::setBackground(program.console, ui::FRAME.background);
}

void drawStatusLines(Program& program) {
    program.console.gotoXY(1, LIST_HEADING_ROWS + program.browse.list.pageRows + 1);
    writeStatusLines(program, catalogue::recordCount(program.catalogue, program.browse.cat));
    ui::setBackground(program.console, ui::FRAME.background);
}

}  // namespace browser

/*
 * Each test writes a small catalogue to a temporary directory, runs the program on scripted keys
 * and compares the frames captured at its key waits, or the list position after a pass. `text` and
 * `bg` take the column before the row, while `colours` takes the row first. The list's records
 * stand on screen rows 5 to 22, between the titles and the two status lines, so record 0 is on row
 * 5.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using testing_support::cp437;
using testing_support::Keys;
using testing_support::makeRecord;
using testing_support::runScripted;
using testing_support::TempDir;
using testing_support::writeCatalogue;
using testing_support::writeCategory;

// The first list screen is the third key wait: title screen, then the list (no poruka.dat).
constexpr std::size_t FIRST_LIST = 2;

// Used with an empty text to get a whole blank screen row of 80 columns.
std::string padded(std::string text) {
    text.resize(80, ' ');
    return text;
}

TEST(ListScreen, FrameTitlesAndStatusLinesAreExact) {
    TempDir dir;
    writeCatalogue(dir.path(), 30);
    const auto run = runScripted(dir.path(), Keys().start());
    const auto& screen = run.frame(FIRST_LIST);
    // The six fields are 39, 7, 4, 7, 4 and 10 columns wide, which with seven frame glyphs makes
    // 78. cp437 turns each glyph into one byte, so that a byte is a column.
    EXPECT_EQ(
        screen.text(1, 1, 78),
        cp437("┌───────────────────────────────────────┬───────┬────┬───────┬────┬──────────┐"));
    EXPECT_EQ(
        screen.text(1, 2, 78),
        cp437("│                Igre                   │SIFRA  │BROJ│ZAUZIMA│ CD │DIREKTORIJ│"));
    EXPECT_EQ(
        screen.text(1, 3, 78),
        cp437("│ IME                                   │(IME)  │DISK│NA CD-U│BROJ│          │"));
    EXPECT_EQ(
        screen.text(1, 4, 78),
        cp437("└───────────────────────────────────────┴───────┴────┴───────┴────┴──────────┘"));
    // The record number is the index from 0, right-aligned in five columns: four blanks and a 0 on
    // the first record. Nothing is marked, so the free space is the full 650000 kB.
    EXPECT_EQ(screen.text(1, 23, 74),
              "  REDNI BROJ:    0; OSTALO MJESTA NA CD-U:  650000 kB;    KORVANDELIS V4.5");
    EXPECT_EQ(screen.text(1, 24, 78),
              "  UPDATE:     1        Sort po: Imenu               F1 - HELP                 ");
}

TEST(ListScreen, RowsStandInTheirColumnsWithTheCursorBar) {
    TempDir dir;
    writeCatalogue(dir.path(), 0, 20, 20);
    writeCategory(dir.path(), 1,
                  {makeRecord({.name = "DOOM",
                               .code = "DM",
                               .disks = 2,
                               .sizeKb = 700,
                               .cdNumber = "12",
                               .directory = "GAME",
                               .update = 5}),
                   makeRecord({.name = "TETRIS", .update = 6})});
    const auto run = runScripted(dir.path(), Keys().start());
    const auto& screen = run.frame(FIRST_LIST);
    // Column 1 is for the mark and the name has columns 2 to 41. After a blank the code starts in
    // column 43, and the directory fills columns 69 to 78.
    const std::string row1 =
        std::string(" DOOM") + std::string(37, ' ') + "DM      2    700     12   GAME      ";
    EXPECT_EQ(screen.text(1, 5, 78), row1);
    EXPECT_TRUE(screen.colours(5, 1, 78, 15, 2)) << "cursor row white on green";
    EXPECT_EQ(screen.bg(79, 5), 0) << "the bar covers the mark and the row text only";
    EXPECT_TRUE(screen.colours(6, 1, 78, 7, 0)) << "other rows light grey on black";
    EXPECT_TRUE(screen.colours(1, 1, 78, 15, 1));
    EXPECT_TRUE(screen.colours(4, 1, 78, 15, 1));
    // The status lines ask for background 9, light blue, which the console takes modulo 8 and
    // shows as 1, blue.
    EXPECT_TRUE(screen.colours(23, 1, 74, 7, 1));
    EXPECT_TRUE(screen.colours(24, 1, 78, 7, 1));
}

// The 21 characters compared are the frame's side and the twenty columns of the name: "Igre" has
// 16 blanks before it, the longest name only two.
TEST(ListScreen, CategoryNamesAreRightAlignedInTwentyColumns) {
    TempDir dir;
    writeCatalogue(dir.path(), 20, 20, 20);
    const auto run = runScripted(dir.path(), Keys().start().text("23"));
    EXPECT_EQ(run.frame(2).text(1, 2, 21), cp437("│                Igre"));
    EXPECT_EQ(run.frame(3).text(1, 2, 21), cp437("│          Aplikacije"));
    EXPECT_EQ(run.frame(4).text(1, 2, 21), cp437("│  CD aplikacije/igre"));
}

// A row longer than the screen is cut at its right edge: it wrapped onto the next row and
// pushed the screen up, so that the terminal no longer showed what the program drew.
TEST(ListScreen, ALongRowIsCutAtTheRightEdgeAndTheScreenStaysInPlace) {
    // The three long rows differ in how far they pass column 80, the first just reaching it. Going
    // to category 2 and back shows that the cut rows leave nothing behind and are drawn the same
    // again.
    TempDir dir;
    writeCatalogue(dir.path(), 0, 20, 20);
    std::vector<catalogue::CdRecord> records = testing_support::numberedRecords(20);
    records[0].cdNumber = "1234567";                                // 80 columns with the mark
    records[1].directory = "\\GAMES\\STARKNIGHT\\DATA\\LEVELS\\A";  // 31 characters
    records[2].directory = "\\GAMES\\STARKNI";  // 14 characters: 2 past the edge
    writeCategory(dir.path(), 1, records);
    const auto run = runScripted(dir.path(), Keys().start().text("2").text("1"));
    const auto& screen = run.frame(FIRST_LIST);
    // The title here and the status line on row 24 below would both be displaced if a long row had
    // wrapped and scrolled the screen.
    EXPECT_EQ(screen.text(1, 2, 21), cp437("│                Igre"));
    EXPECT_EQ(screen.text(2, 5, 10), "TITLE 0000");
    EXPECT_EQ(screen.text(2, 6, 10), "TITLE 0001");
    EXPECT_EQ(screen.text(2, 7, 10), "TITLE 0002");
    // The leading blank is the empty mark column, which formatRow does not include; the cut at 80
    // counts it.
    const std::string second = " " + std::string(catalogue::formatRow(records[1]).view());
    EXPECT_EQ(screen.line(6), second.substr(0, 80));
    // The directory starts in column 69, so twelve of its fourteen characters fit.
    EXPECT_EQ(screen.text(69, 7, 12), "\\GAMES\\STARK");
    EXPECT_EQ(screen.text(1, 24, 10), "  UPDATE: ");
    // Category 2's short rows leave nothing of category 1's long ones in columns 79 and 80.
    const auto& other = run.frame(FIRST_LIST + 1);
    for (int y = 5; y <= 22; ++y) {
        EXPECT_EQ(other.text(79, y, 2), "  ") << y;
    }
    EXPECT_EQ(run.frame(FIRST_LIST + 2).line(6), second.substr(0, 80));
}

TEST(ListScreen, ShortCategoryShowsBlankRowsAndStaysOnItsRecords) {
    TempDir dir;
    writeCatalogue(dir.path(), 5, 0, 20);
    // End puts the cursor on row 5 and each Down is brought back there. Page Down moves the top to
    // 18, past the last top of 0, and again ends on the last record.
    const auto run = runScripted(dir.path(), Keys().start().end().down(3).pageDown());
    const auto& first = run.frame(FIRST_LIST);
    // The fifth and last record is on screen row 9, so row 10 is the first that must be blank.
    EXPECT_EQ(first.text(2, 9, 10), "TITLE 0004");
    EXPECT_EQ(first.line(10), padded(""));
    EXPECT_TRUE(first.colours(10, 1, 78, 7, 0));
    const auto& last = run.passes.back();
    EXPECT_EQ(last.browse.list.top, 0);
    EXPECT_EQ(last.browse.list.row, 5);
    EXPECT_FALSE(run.ranOutOfKeys && run.outcome.ending == browser::Ending::RuntimeError);
    EXPECT_TRUE(run.ranOutOfKeys);
}

TEST(ListScreen, EmptyCategoryShowsAnEmptyListAndBlankStatusFields) {
    TempDir dir;
    writeCatalogue(dir.path(), 20, 0, 20);
    // Down, End and the marking blank are all tried with no record under the cursor; each must
    // leave the list at top 0, row 1.
    const auto run = runScripted(dir.path(), Keys().start().text("2").down().end().text(" "));
    ASSERT_TRUE(run.ranOutOfKeys) << run.outcome.lastLine;
    const auto& screen = run.lastFrame();
    for (int y = 5; y <= 22; ++y) {
        EXPECT_EQ(screen.line(y).substr(0, 78), std::string(78, ' ')) << y;
        // Row 5 is included, so an empty list shows no cursor bar.
        EXPECT_TRUE(screen.colours(y, 1, 78, 7, 0)) << y;
    }
    // The number field keeps its five columns as blanks, so the rest of the line does not shift.
    EXPECT_EQ(screen.text(1, 23, 74),
              "  REDNI BROJ:     ; OSTALO MJESTA NA CD-U:  650000 kB;    KORVANDELIS V4.5");
    EXPECT_EQ(screen.text(1, 24, 20), "  UPDATE:           ");
    EXPECT_EQ(run.lastPass().browse.list.top, 0);
    EXPECT_EQ(run.lastPass().browse.list.row, 1);
}

TEST(ListScreen, DamagedLengthBytesAreCutToTheField) {
    TempDir dir;
    writeCatalogue(dir.path(), 0, 20, 20);
    std::vector<catalogue::CdRecord> records = testing_support::numberedRecords(20);
    records[1].name.chars.fill('N');
    // The length byte claims 255 characters where the field holds 40. The row must show forty of
    // them, then the blank and the code in its usual column 43.
    records[1].name.length = 255;
    writeCategory(dir.path(), 1, records);
    const auto run = runScripted(dir.path(), Keys().start());
    ASSERT_TRUE(run.ranOutOfKeys);
    EXPECT_EQ(run.frame(FIRST_LIST).text(1, 6, 43), " " + std::string(40, 'N') + " C");
}

}  // namespace

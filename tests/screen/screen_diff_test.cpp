/*
 * Checks changedRuns, which compares two grids and gives the runs of cells that turn the first
 * into the second, and wholeRows, which gives full rows without comparing. Changes in one row are
 * joined into one run when sending the unchanged gap again takes no more bytes than moving over
 * it. The table pins down single kinds of change, and the random test checks what must hold
 * whatever the grids.
 */
#include "screen/screen_diff.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using runtime::CellRun;
using runtime::Screen;

constexpr std::uint8_t PLAIN = runtime::makeAttr(7, 0);
constexpr std::uint8_t BAR = runtime::makeAttr(15, 2);
constexpr std::uint8_t BOX_LINE = 0xC4;  // three bytes in UTF-8

// ASCII takes one byte, the line glyph three; a move over a gap takes five.
runtime::GapCost utf8Costs() {
    runtime::GapCost cost;
    cost.glyphBytes.fill(1);
    cost.glyphBytes[BOX_LINE] = 3;
    cost.moveBytes = 5;
    return cost;
}

Screen blankScreen() {
    Screen screen;
    screen.cells.fill(runtime::Cell{' ', PLAIN});
    return screen;
}

// Each char fills one cell, so a glyph must be a single byte. Nothing wraps: the text must end by
// column 80.
void put(Screen& screen, int x, int y, std::string_view text, std::uint8_t attr = PLAIN) {
    for (const char ch : text) {
        screen.at(x++, y) = runtime::Cell{static_cast<std::uint8_t>(ch), attr};
    }
}

struct DiffCase {
    const char* what;
    void (*change)(Screen& after);
    int rows;
    // A run reads row, column, length, while put takes the column first.
    std::vector<CellRun> expected;
};

const DiffCase DIFF_CASES[] = {
    {"nothing changed", [](Screen&) {}, 25, {}},
    {"one cell", [](Screen& s) { put(s, 10, 3, "x"); }, 25, {{3, 10, 1}}},
    {"a word", [](Screen& s) { put(s, 1, 1, "Igra"); }, 25, {{1, 1, 4}}},
    {"colour alone is a change", [](Screen& s) { put(s, 5, 2, "  ", BAR); }, 25, {{2, 5, 2}}},
    {"a gap cheaper to send again than to move over joins the runs",
     [](Screen& s) {
         // The gap is columns 3 to 7, five one-byte blanks against a move of five. A tie joins,
         // which gives one run of 9 cells.
         put(s, 1, 4, "ab");
         put(s, 8, 4, "cd");
     },
     25,
     {{4, 1, 9}}},
    {"a gap dearer than the move splits them",
     [](Screen& s) {
         // One column further on, the gap is six bytes against five.
         put(s, 1, 4, "ab");
         put(s, 9, 4, "cd");
     },
     25,
     {{4, 1, 2}, {4, 9, 2}}},
    {"a gap in other colours is never sent",
     [](Screen& s) {
         // The gap is a single byte, far less than the move, so it is the colours alone that split
         // the runs.
         put(s, 1, 5, "ab");  // column 3 stays a blank in the bar's colours
         put(s, 4, 5, "cd", BAR);
     },
     25,
     {{5, 1, 2}, {5, 4, 2}}},
    {"a gap of line glyphs counts their bytes, three a glyph",
     [](Screen& s) {
         // Two glyphs of three bytes make six, dearer than the move of five; counted as two cells
         // they would join.
         put(s, 1, 6, "a");
         put(s, 4, 6, "b");
     },
     25,
     {{6, 1, 1}, {6, 4, 1}}},
    {"runs never cross rows",
     [](Screen& s) {
         put(s, 80, 7, "x");
         put(s, 1, 8, "y");
     },
     25,
     {{7, 80, 1}, {8, 1, 1}}},
    {"rows past the terminal's last are left out",
     [](Screen& s) {
         put(s, 1, 24, "a");
         put(s, 1, 25, "b");
     },
     24,
     {{24, 1, 1}}},
};

TEST(ScreenDiff, ChangedRunsOfEachKindOfChange) {
    for (const DiffCase& c : DIFF_CASES) {
        Screen before = blankScreen();
        // Row 6 holds line glyphs between its two changes, row 5 a gap in other colours.
        for (int x = 2; x <= 3; ++x) {
            before.at(x, 6).ch = BOX_LINE;
        }
        put(before, 3, 5, " ", BAR);
        // Copied only now, so the line glyphs and the coloured blank are in both grids and do not
        // count as changes.
        Screen after = before;
        c.change(after);
        EXPECT_EQ(runtime::changedRuns(before, after, c.rows, utf8Costs()), c.expected) << c.what;
    }
}

TEST(ScreenDiff, LineGlyphGapNoDearerThanTheMoveJoinsTheRuns) {
    Screen before = blankScreen();
    for (int x = 2; x <= 3; ++x) {
        before.at(x, 6).ch = BOX_LINE;
    }
    Screen after = before;
    put(after, 1, 6, "a");
    put(after, 4, 6, "b");
    runtime::GapCost cost = utf8Costs();
    cost.moveBytes = 6;  // two line glyphs are six bytes
    EXPECT_EQ(runtime::changedRuns(before, after, 25, cost), (std::vector<CellRun>{{6, 1, 4}}));
}

// Whatever the grids, writing the runs' cells over the old grid gives the new one, and no
// run holds a cell at either end that did not change.
TEST(ScreenDiff, WritingTheRunsOverTheOldGridGivesTheNewOne) {
    // The fixed seed makes a failing round come up again on the next run.
    std::mt19937 random(14);
    std::uniform_int_distribution<int> chance(0, 99);
    const std::uint8_t glyphs[] = {' ', 'a', 'b', BOX_LINE};
    const std::uint8_t attrs[] = {PLAIN, BAR};
    for (int round = 0; round < 200; ++round) {
        Screen before = blankScreen();
        for (runtime::Cell& cell : before.cells) {
            // The 100 values divide evenly by 4 and by 2, so each glyph and each colour is equally
            // likely.
            cell = {glyphs[chance(random) % 4], attrs[chance(random) % 2]};
        }
        Screen after = before;
        const int density = chance(random);
        for (runtime::Cell& cell : after.cells) {
            // With density from 0 to 99, a round rewrites anything from no cell to nearly all. A
            // rewritten cell may draw its old value and so not be a change.
            if (chance(random) < density) {
                cell = {glyphs[chance(random) % 4], attrs[chance(random) % 2]};
            }
        }
        const std::vector<CellRun> runs = runtime::changedRuns(before, after, 25, utf8Costs());
        Screen written = before;
        for (const CellRun& run : runs) {
            ASSERT_GE(run.length, 1);
            ASSERT_LE(run.column + run.length - 1, runtime::SCREEN_COLUMNS);
            // Only the two ends must differ; an unchanged gap inside a joined run is allowed.
            EXPECT_NE(before.at(run.column, run.row), after.at(run.column, run.row));
            const int last = run.column + run.length - 1;
            EXPECT_NE(before.at(last, run.row), after.at(last, run.row));
            for (int x = run.column; x <= last; ++x) {
                written.at(x, run.row) = after.at(x, run.row);
            }
        }
        // A changed cell that no run covered would still hold its old value here.
        ASSERT_EQ(written.cells, after.cells) << "round " << round;
    }
}

TEST(ScreenDiff, WholeRowsCoverEveryCellOfTheRowsShown) {
    const std::vector<CellRun> runs = runtime::wholeRows(24);
    // The loop below indexes by row, so a wrong count has to stop the test first.
    ASSERT_EQ(runs.size(), 24U);
    for (int y = 1; y <= 24; ++y) {
        EXPECT_EQ(runs[static_cast<std::size_t>(y - 1)], (CellRun{y, 1, runtime::SCREEN_COLUMNS}));
    }
}

}  // namespace

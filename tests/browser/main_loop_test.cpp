#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using testing_support::cp437;
using testing_support::Keys;
using testing_support::runScripted;
using testing_support::TempDir;
using testing_support::writeCatalogue;

struct NavigationCase {
    const char* what;
    // Records in category 1, the list shown after the start. The other two categories get 100 and
    // 20 in these cases.
    int records;
    Keys keys;
    // Records scrolled off above the page, so 0 at the start of the list. The cursor is on record
    // top + row, as in 82 + 18 = 100 for End.
    int top;
    // Counted from 1 to 18 within the page, unlike top, which starts at 0.
    int row;
};

TEST(MainLoop, NavigationKeepsTheCursorWithinTheBounds) {
    // From row 1, 20 Downs take 17 steps to row 18 and then scroll 3 times: top 3. Page Down on 30
    // records has no full page left and lands on the end: 30 - 18 = 12, row 18. The letters P (80)
    // and H (72) equal the scan codes of Down and Up, which count only after a 0. The first P
    // follows prevKey 0 and moves, the second follows 80 and does not; the H follows the last
    // Down's 80, so row 4 stays.
    const std::vector<NavigationCase> cases = {
        {"End on 100 records", 100, Keys().end(), 82, 18},
        {"End on 1 record", 1, Keys().end(), 0, 1},
        {"End on 17 records", 17, Keys().end(), 0, 17},
        {"End on 18 records", 18, Keys().end(), 0, 18},
        {"End on 19 records", 19, Keys().end(), 1, 18},
        {"Home, then End on 17 records", 17, Keys().down(3).home().end(), 0, 17},
        {"End then Page Down on 100", 100, Keys().end().pageDown(), 82, 18},
        {"Page Down on 30 records", 30, Keys().pageDown(), 12, 18},
        {"Page Up from top 5", 100, Keys().down(22).pageUp(), 0, 1},
        {"Page Down twice on 100", 100, Keys().pageDown().pageDown(), 36, 1},
        {"Down past row 18 scrolls", 100, Keys().down(20), 3, 18},
        {"Up on row 1 at the top stays", 100, Keys().up(2), 0, 1},
        {"Up on row 1 scrolls back", 100, Keys().pageDown().up(), 17, 1},
        {"Home after End", 100, Keys().end().home(), 0, 1},
        {"18 records: Down to the last row", 18, Keys().down(30), 0, 18},
        {"18 records: End and Page Down", 18, Keys().end().pageDown(), 0, 18},
        {"first key a typed capital P moves down", 100, Keys().text("PP"), 0, 2},
        {"a typed H as first key moves up", 100, Keys().down(3).text("H"), 0, 4},
        {"2 while category 2 is shown returns to its start", 100,
         Keys().text("2").down(5).text("2"), 0, 1},
        {"an unknown byte only redraws", 100, Keys().down(2).text("q?#"), 0, 3},
    };
    for (const NavigationCase& c : cases) {
        TempDir dir;
        writeCatalogue(dir.path(), c.records, 100, 20);
        // The keys of a case begin at the list, so the key that leaves the title goes in front of
        // them.
        Keys keys = Keys().start();
        for (const auto& event : c.keys.events()) {
            keys.repeat(1, event);
        }
        const auto run = runScripted(dir.path(), keys);
        // Only a run that used up its script has handled all keys of the case. If the program
        // ended by itself, its last line goes into the failure message.
        ASSERT_TRUE(run.ranOutOfKeys) << c.what << ": " << run.outcome.lastLine;
        EXPECT_EQ(run.lastPass().browse.list.top, c.top) << c.what;
        EXPECT_EQ(run.lastPass().browse.list.row, c.row) << c.what;
    }
}

// Letters outside ASCII and the mouse reach the program as events of their own. A letter code
// page 437 lacks or a button's release leaves the screen, the state and the key waits as they
// were (a press acts: MouseTest; a resize is a request: below).
TEST(MainLoop, EventsThatStandForNoKeyChangeNothing) {
    using runtime::MouseAction;
    using runtime::MouseButton;
    TempDir dir;
    writeCatalogue(dir.path(), 100, 100, 20);
    const auto plain = runScripted(dir.path(), Keys().start().down(3));
    const auto withEvents =
        runScripted(dir.path(), Keys()
                                    .start()
                                    .down()
                                    .typed(U'\u010D')  // č
                                    .mouse(MouseButton::Left, MouseAction::Release, 5, 7)
                                    .mouse(MouseButton::Right, MouseAction::Release, 5, 7)
                                    .down(2)
                                    .typed(U'\U0001F600'));
    ASSERT_EQ(withEvents.frames.size(), plain.frames.size());
    for (std::size_t n = 1; n <= plain.frames.size(); ++n) {
        EXPECT_EQ(withEvents.frame(n).screen.cells, plain.frame(n).screen.cells) << "wait " << n;
    }
    EXPECT_EQ(withEvents.lastPass().browse.list.top, plain.lastPass().browse.list.top);
    EXPECT_EQ(withEvents.lastPass().browse.list.row, plain.lastPass().browse.list.row);
}

// A new size leaves the terminal showing nothing it showed: the list's wait hands the resize
// to the loop, which runs it as a request of its own and has the same grid presented again
// in full. Nothing else moves: the cursor, the key a scan code is matched after, the grid.
TEST(MainLoop, AResizeIsARequestTheLoopAnswersByRepaintingTheGrid) {
    TempDir dir;
    writeCatalogue(dir.path(), 100, 100, 20);
    const auto plain = runScripted(dir.path(), Keys().start().down(3));
    const auto resized = runScripted(dir.path(), Keys().start().down().resize(100, 30).down(2));
    ASSERT_EQ(resized.repaints.size(), 1U);
    EXPECT_TRUE(plain.repaints.empty());
    // Waits: the title, the list, the list after Down; the resize came at the third.
    const testing_support::Repaint& repaint = resized.repaints.front();
    ASSERT_EQ(repaint.afterWait, 3U);
    EXPECT_EQ(repaint.frame.screen.cells, resized.frame(3).screen.cells);
    // The loop waits again after the resize's pass, on the grid as it was.
    ASSERT_EQ(resized.frames.size(), plain.frames.size() + 1);
    EXPECT_EQ(resized.frame(4).screen.cells, resized.frame(3).screen.cells);
    ASSERT_EQ(resized.passes.size(), plain.passes.size() + 1);
    EXPECT_EQ(resized.passes[2].browse.list.row, resized.passes[1].browse.list.row);
    EXPECT_EQ(resized.lastPass().browse.list.row, plain.lastPass().browse.list.row);
    EXPECT_EQ(resized.lastFrame().screen.cells, plain.lastFrame().screen.cells);
}

// A wait inside a command (the help window, W's list, a question) has no loop to hand the
// resize to: the grid as that wait shows it is presented again there, and the wait goes on.
TEST(MainLoop, AResizeInsideACommandRepaintsWhatThatWaitShows) {
    struct Case {
        const char* what;
        Keys before;
        Keys after;
    };
    const std::vector<Case> cases = {
        {"the help window", Keys().start().f1(), Keys().esc()},
        {"W's list", Keys().start().byte(' ').byte('W'), Keys().esc()},
        {"the question of a save", Keys().start().byte(' ').byte('A'), Keys().text("ANA")},
        {"the question of C", Keys().start().byte(' ').byte('C'), Keys().text("N")},
    };
    for (const Case& c : cases) {
        TempDir dir;
        writeCatalogue(dir.path(), 100, 100, 20);
        Keys plainKeys = c.before;
        Keys resizedKeys = c.before;
        resizedKeys.resize(100, 30);
        for (const auto& event : c.after.events()) {
            plainKeys.repeat(1, event);
            resizedKeys.repeat(1, event);
        }
        const auto plain = runScripted(dir.path(), plainKeys);
        const auto resized = runScripted(dir.path(), resizedKeys);
        ASSERT_EQ(resized.repaints.size(), 1U) << c.what;
        const testing_support::Repaint& repaint = resized.repaints.front();
        EXPECT_EQ(repaint.afterWait, testing_support::nextWait(c.before)) << c.what;
        EXPECT_EQ(repaint.frame.screen.cells, resized.frame(repaint.afterWait).screen.cells)
            << c.what;
        ASSERT_EQ(resized.frames.size(), plain.frames.size()) << c.what;
        for (std::size_t n = 1; n <= plain.frames.size(); ++n) {
            EXPECT_EQ(resized.frame(n).screen.cells, plain.frame(n).screen.cells)
                << c.what << ", wait " << n;
        }
    }
}

// Down arrives as 0 and then 80. The pass for the 0 leaves the cursor on row 1 and the pass for
// the 80 moves it to row 2. The key that leaves the title is read before the loop and makes no
// pass.
TEST(MainLoop, ASpecialKeyTakesTwoPassesAndItsScanCodeIsTestedInTheSecond) {
    TempDir dir;
    writeCatalogue(dir.path(), 100);
    const auto run = runScripted(dir.path(), Keys().start().down());
    ASSERT_EQ(run.passes.size(), 2U);
    EXPECT_EQ(run.passes[0].browse.list.row, 1);
    EXPECT_EQ(run.passes[1].browse.list.row, 2);
}

TEST(MainLoop, EscClosesAndLeavesTheFarewellOnACleanedScreen) {
    TempDir dir;
    writeCatalogue(dir.path(), 30);
    const auto run = runScripted(dir.path(), Keys().start().down().esc());
    ASSERT_FALSE(run.ranOutOfKeys);
    EXPECT_EQ(run.outcome.status, 0);
    EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
    // The farewell is written after the last key wait, so no numbered frame holds it; finalFrame
    // gives the screen as the run left it.
    const auto screen = run.finalFrame();
    EXPECT_EQ(screen.trimmedLine(1), " Have a nize (D)OS(2)!");
    // The arguments are the row, the first and last column, then foreground and background, here
    // light grey on black across the full width.
    EXPECT_TRUE(screen.colours(1, 1, 80, 7, 0));
    for (int y = 2; y <= 25; ++y) {
        EXPECT_EQ(screen.trimmedLine(y), "") << y;
    }
}

TEST(MainLoop, BreakEndsTheRunWithCaretCAnd255) {
    TempDir dir;
    writeCatalogue(dir.path(), 30);
    const auto run = runScripted(dir.path(), Keys().start().down().ctrlBreak());
    ASSERT_FALSE(run.ranOutOfKeys);
    // The status and the ending both differ from those of Esc, which gives 0 and Farewell.
    EXPECT_EQ(run.outcome.status, 255);
    EXPECT_EQ(run.outcome.ending, browser::Ending::Break);
    EXPECT_EQ(run.outcome.lastLine, "^C");
}

TEST(MainLoop, AMissingCategoryFileStopsWithCodeTwo) {
    TempDir dir;
    writeCatalogue(dir.path(), 30);
    std::filesystem::remove(dir / "data2a.cd");
    const auto run = runScripted(dir.path(), Keys().start());
    ASSERT_FALSE(run.ranOutOfKeys);
    EXPECT_EQ(run.outcome.status, 2);
    EXPECT_EQ(run.outcome.ending, browser::Ending::RuntimeError);
    EXPECT_EQ(run.outcome.lastLine, "Runtime error 2 at open data2a.cd.");
    // Frames exist for key waits only, and the files are opened before the title waits for its
    // key.
    EXPECT_TRUE(run.frames.empty()) << "no key wait before the error";
    const auto screen = run.finalFrame();
    // The opening text stands on row 8 with no line end when the open fails, so the error follows
    // it directly. After a good open the same row goes on with dots and "ok".
    EXPECT_EQ(screen.trimmedLine(8), "Otvaranje datotekeRuntime error 2 at open data2a.cd.");
}

TEST(MainLoop, AFolderWithoutACatalogueStopsWithCodeTwoAndAHintHowToMakeOne) {
    TempDir dir;
    const auto run = runScripted(dir.path(), Keys().start());
    EXPECT_EQ(run.outcome.status, 2);
    EXPECT_EQ(run.outcome.ending, browser::Ending::RuntimeError);
    EXPECT_EQ(run.outcome.lastLine, "Runtime error 2 at open data1a.cd.");
    EXPECT_EQ(run.outcome.hint, browser::NO_CATALOGUE_HINT);
    const std::string hint = run.outcome.hint;
    EXPECT_EQ(hint.find('\n'), std::string::npos) << "one line";
    // Searching backwards from position 0 can match at the start only, which makes this a test for
    // the prefix.
    EXPECT_EQ(hint.rfind("korvandelis: ", 0), 0U);
    EXPECT_NE(hint.find("\"katalog demo .\""), std::string::npos);
    EXPECT_NE(hint.find("\"katalog import\""), std::string::npos);
    EXPECT_LT(hint.size(), 80U) << "one row of the terminal";
    // The console shows only the runtime error; the hint is for after the terminal is back.
    EXPECT_EQ(run.finalFrame().trimmedLine(8),
              "Otvaranje datotekeRuntime error 2 at open data1a.cd.");
}

// A missing data1a.cd gives the same error line as an empty folder, so that line alone cannot
// decide about the hint. It is given when the other category files are absent too.
TEST(MainLoop, NoHintWhereSomeOfTheCatalogueIsThere) {
    struct Case {
        const char* missing;
        const char* line;
    };
    for (const Case c : {Case{"data1a.cd", "Runtime error 2 at open data1a.cd."},
                         Case{"data2a.cd", "Runtime error 2 at open data2a.cd."},
                         Case{"data3a.cd", "Runtime error 2 at open data3a.cd."}}) {
        TempDir dir;
        writeCatalogue(dir.path(), 30);
        std::filesystem::remove(dir / c.missing);
        const auto run = runScripted(dir.path(), Keys().start());
        EXPECT_EQ(run.outcome.lastLine, c.line);
        EXPECT_EQ(run.outcome.hint, "") << c.missing;
    }
    TempDir dir;
    // The only entry is a directory under the first file's name. Opening it fails with 5 instead
    // of 2, and that gets no hint although no category file is there.
    std::filesystem::create_directory(dir / "data1a.cd");
    const auto run = runScripted(dir.path(), Keys().start());
    EXPECT_EQ(run.outcome.status, 5);
    EXPECT_EQ(run.outcome.hint, "");
}

TEST(MainLoop, ACategoryFileThatIsADirectoryStopsWithAccessDenied) {
    TempDir dir;
    writeCatalogue(dir.path(), 30);
    // The file has to go first, since create_directory cannot make a directory under a name that a
    // regular file holds.
    std::filesystem::remove(dir / "data3a.cd");
    std::filesystem::create_directory(dir / "data3a.cd");
    const auto run = runScripted(dir.path(), Keys().start());
    EXPECT_EQ(run.outcome.status, 5);
    EXPECT_EQ(run.outcome.lastLine, "Runtime error 5 at open data3a.cd.");
}

TEST(Help, WindowTextPlaceAndColours) {
    TempDir dir;
    writeCatalogue(dir.path(), 30);
    const auto run = runScripted(dir.path(), Keys().start().f1());
    // F1 is read as 0 and 59, but reading the 59 adds no frame, so the help is already frame 3.
    const auto& help = run.frame(3);  // title, list, then the help wait
    const std::vector<std::string> lines = {
        "┌─────────────────F1 - POMOC─────────────────┐",
        "│  S - SNIMI         ESC - IZADI             │",
        "│  A - SNIMI KAO     SPACE - OBILJEZI        │",
        "│  F - NADI          1 - IGRE                │",
        "│  L - UCITAJ        2 - PROGRAMI            │",
        "│  C - RESETIRAJ     3 - CD APLIKACIJE/IGRE  │",
        "│  X - TIP SORTA     Z - SORTIRAJ            │",
        "│     W - ISPIS SVIH IZABRANIH I/P/C         │",
        "└────────────────────────────────────────────┘",
    };
    // The nine lines fill rows 7 to 15. Each takes columns 10 to 55, as 10 + 46 - 1 = 55.
    for (int i = 0; i < 9; ++i) {
        const int y = 7 + i;
        // The expected lines are converted because a frame character takes three bytes in UTF-8
        // but a single cell, and a single code page 437 byte, on the screen.
        EXPECT_EQ(help.text(10, y, 46), cp437(lines[static_cast<std::size_t>(i)])) << y;
        EXPECT_TRUE(help.colours(y, 10, 55, 15, 4)) << y;
        // Here the column comes before the row, the other way round from colours.
        EXPECT_EQ(help.bg(56, y), 0) << "the 47th column stays black, row " << y;
        EXPECT_EQ(help.screen.at(56, y).ch, ' ');
    }
    EXPECT_EQ(help.text(1, 7, 9), run.frame(2).text(1, 7, 9)) << "the list around it stays";
}

TEST(Help, ASpecialKeyClosesItAndItsScanCodeReachesTheLoopAsAByte) {
    TempDir dir;
    writeCatalogue(dir.path(), 100);
    // F1, then Down at the help window: its 0 closes the help, its 80 arrives with
    // prevKey = 59, so it is no navigation.
    const auto run = runScripted(dir.path(), Keys().start().f1().down());
    ASSERT_TRUE(run.ranOutOfKeys);
    EXPECT_EQ(run.lastPass().browse.list.row, 1);
    // The 80 as prevKey shows that the loop did read the byte; it was not dropped together with
    // the help.
    EXPECT_EQ(run.lastPass().browse.prevKey, 80);
}

// A special key comes as 0 and its scan code, and the scan code is then read like any key:
// where it is a command letter, that command runs (the key table notes each at its entry).
struct ScanCodeCase {
    const char* key;
    // Equals the character code of the letter in brackets: 83 is S, 76 is L and 102 is the small
    // f.
    std::uint8_t scanCode;
    std::string_view shown;  // what the command puts on screen at its first key wait
};

TEST(KeyTable, ASpecialKeyWhoseScanCodeIsACommandLetterRunsThatCommand) {
    const std::vector<ScanCodeCase> cases = {
        {"Delete (S)", 83, "Upisite Vase ime i prezime"},
        {"keypad 5 (L)", 76, "Upisite ime datoteke koju zelite ucitati"},
        {"F7 (A)", 65, "Upisite Vase ime i prezime"},
        {"F9 (C)", 67, "Da li zelite ponistiti izbor? (d/N)"},
        {"Shift+F4 (W)", 87, "Pritisnite bilo koju tipku..."},
        {"Ctrl+F9 (f)", 102, "Unesite podatak koji zelite traziti"},
    };
    for (const ScanCodeCase& c : cases) {
        TempDir dir;
        writeCatalogue(dir.path(), 30);
        const auto run = runScripted(dir.path(), Keys().start().scan(c.scanCode));
        // Fewer than three frames would mean that the command never came to a key wait of its own,
        // and frame 3 could not be read.
        ASSERT_GE(run.frames.size(), 3U) << c.key;
        const auto& frame = run.frame(3);  // title, list, then the command's wait
        bool found = false;
        // The commands do not share one fixed row for their text, so the whole screen is searched.
        for (int y = 1; y <= runtime::SCREEN_ROWS; ++y) {
            found = found || frame.line(y).find(c.shown) != std::string::npos;
        }
        EXPECT_TRUE(found) << c.key << " shows \"" << c.shown << "\"";
    }
}

}  // namespace

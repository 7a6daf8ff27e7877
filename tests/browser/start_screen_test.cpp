/*
 * Checks what the program shows before the list: the title with its record counts, then the
 * message from poruka.dat if there is such a file. The title is frame 1. With a message file the
 * message is frame 2 and the list frame 3, and start(true) supplies the keys for both waits;
 * without one the list is already frame 2. The last test follows a special key from the title into
 * the main loop.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using testing_support::Keys;
using testing_support::runScripted;
using testing_support::TempDir;
using testing_support::writeBytes;
using testing_support::writeCatalogue;

TEST(StartScreen, RowsTextsAndColours) {
    TempDir dir;
    writeCatalogue(dir.path(), 30, 0, 4000);
    // The script is empty, so the run ends at the title's own wait, whose frame is still recorded.
    const auto run = runScripted(dir.path(), Keys());
    const auto& title = run.frame(1);
    const std::vector<std::string> rows = {
        "",
        "                               KORVANDELIS V4.5",
        "",
        "",
        "",
        "                              KORVA V4.5 GROMAR",
        "",
        "Otvaranje datoteke........ok",
        "Ukupno podataka:",
        "data1...30",
        "data2...0",
        "data3...4000",
        "Inicijalizacija varijabli....ok",
        "Max podataka MAXP:........4000",
        "PRITISNITE BILO KOJU TIPKU.......",
        "",
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The vector counts from 0 and the screen from 1. Only trailing blanks are trimmed, so the
        // leading ones in the expected rows check the centring.
        EXPECT_EQ(title.trimmedLine(static_cast<int>(i) + 1), rows[i]) << "row " << i + 1;
    }
    EXPECT_TRUE(title.colours(6, 1, 79, 15, 4)) << "the red bar";
    EXPECT_EQ(title.bg(80, 6), 0);
    // The colour covers just the prompt's 33 characters: 26 of text and 7 dots.
    EXPECT_TRUE(title.colours(15, 1, 33, 15, 7));
    EXPECT_EQ(title.bg(34, 15), 0);
    EXPECT_TRUE(title.colours(8, 1, 28, 7, 0));
}

TEST(StartScreen, MessageFileIsShownWholeUntilByte26) {
    TempDir dir;
    writeCatalogue(dir.path(), 30);
    // The line ends are mixed on purpose: CR LF, a lone CR and a lone LF each start one new row.
    // The S after \x1a is no hex digit, so the escape ends before it.
    writeBytes(dir / "poruka.dat",
               std::string_view("Dobro dosli!\r\nDruga\rTreca\nCetvrta\x1aSkriveno\r\n"));
    const auto run = runScripted(dir.path(), Keys().start(true));
    ASSERT_GE(run.frames.size(), 3U);
    const auto& message = run.frame(2);
    EXPECT_EQ(message.trimmedLine(1), "Dobro dosli!");
    EXPECT_EQ(message.trimmedLine(2), "Druga");
    EXPECT_EQ(message.trimmedLine(3), "Treca");
    EXPECT_EQ(message.trimmedLine(4), "Cetvrta");
    EXPECT_EQ(message.trimmedLine(5), "");
    // Byte DA is the upper left frame corner in code page 437, the first cell of the list screen.
    EXPECT_EQ(run.frame(3).text(1, 1, 1), "\xDA") << "then the list";
}

TEST(StartScreen, EmptyMessageFileShowsOneEmptyLineAndWaits) {
    TempDir dir;
    writeCatalogue(dir.path(), 30);
    writeBytes(dir / "poruka.dat", std::string_view(""));
    const auto run = runScripted(dir.path(), Keys().start(true));
    ASSERT_GE(run.frames.size(), 3U);
    for (int y = 1; y <= 25; ++y) {
        EXPECT_EQ(run.frame(2).trimmedLine(y), "") << y;
    }
    // Blank rows alone would not show that a line was written; the cursor on row 2 does.
    EXPECT_EQ(run.frame(2).screen.cursorY, 2);
}

TEST(StartScreen, LongMessageLinesKeepTheirFirst255Characters) {
    TempDir dir;
    writeCatalogue(dir.path(), 30);
    // Of the 300 characters the last 45 are dropped, not carried over, so the next line follows on
    // row 5.
    writeBytes(dir / "poruka.dat", std::string(300, 'x') + "\r\nkraj");
    const auto run = runScripted(dir.path(), Keys().start(true));
    const auto& message = run.frame(2);
    EXPECT_EQ(message.trimmedLine(4), std::string(15, 'x'));  // 255 = 3 x 80 + 15
    EXPECT_EQ(message.trimmedLine(5), "kraj");
}

TEST(StartScreen, ADirectoryNamedLikeTheMessageFileIsPassedOver) {
    TempDir dir;
    writeCatalogue(dir.path(), 30);
    std::filesystem::create_directory(dir / "poruka.dat");
    const auto run = runScripted(dir.path(), Keys().start());
    EXPECT_EQ(run.frame(2).text(1, 1, 1), "\xDA");
}

TEST(StartScreen, ASpecialKeyAtTheTitleGivesItsScanCodeToTheLoop) {
    TempDir dir;
    writeCatalogue(dir.path(), 100);
    // Down at the title: 0 ends the title, 80 is the loop's first key with prevKey 0.
    const auto run = runScripted(dir.path(), Keys().down());
    // The title took the 0, so only the 80 makes a pass, where the same key pressed at the list
    // makes two.
    ASSERT_EQ(run.passes.size(), 1U);
    EXPECT_EQ(run.passes[0].browse.list.row, 2);
}

}  // namespace

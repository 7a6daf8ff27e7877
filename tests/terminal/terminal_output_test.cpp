/*
 * Checks the exact bytes a FrameWriter sends for a screen, by letting it write into a pipe and
 * reading them back. The writer remembers the frame it last sent and sends only what differs, so
 * most tests present one screen as a base and then examine the output of a second. The sequences
 * expected come from the terminfo entry opened for the test, which is why some fixtures repeat the
 * setup for other terminals or without colours.
 */
#include "terminal/terminal_output.hpp"

#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <term.h>
#include <unistd.h>

#include <array>
#include <string>
#include <string_view>

namespace {

using runtime::Screen;

// The foreground comes first, then the background: FIELD is colour 7 on 0, BOX is 15 on 1.
constexpr std::uint8_t FIELD = runtime::makeAttr(7, 0);
constexpr std::uint8_t BOX = runtime::makeAttr(15, 1);

// A FrameWriter for an xterm whose frames land in a pipe, each read back whole, with the
// number of writes that carried it.
class FrameWriterTest : public testing::Test {
  protected:
    void SetUp() override { open("xterm-256color"); }
    // The pipe has to exist before setupterm and the writer, since both are given its write end. A
    // failed ASSERT leaves open early, and googletest then skips the test body, so no test runs
    // without a writer.
    void open(const char* terminal, terminal::ColourMode colours = terminal::ColourMode::Sixteen) {
        ASSERT_EQ(pipe(pipe_.data()), 0);
        // The write end stays open in this same process, so a blocking read of an empty pipe would
        // never return.
        fcntl(pipe_[0], F_SETFL, O_NONBLOCK);
        int error = 0;
        ASSERT_EQ(setupterm(terminal, pipe_[1], &error), OK) << "no terminfo entry " << terminal;
        writer_.emplace(true, colours, pipe_[1]);
    }
    void TearDown() override {
        // The writer goes first, while the terminal entry and the descriptor it was built on still
        // exist.
        writer_.reset();
        del_curterm(cur_term);
        close(pipe_[0]);
        close(pipe_[1]);
    }
    // Drains the pipe until read reports nothing left, so each call returns just the bytes sent
    // since the call before.
    std::string sent() {
        std::string out;
        std::array<char, 65536> buffer{};
        for (ssize_t n = read(pipe_[0], buffer.data(), buffer.size()); n > 0;
             n = read(pipe_[0], buffer.data(), buffer.size())) {
            out.append(buffer.data(), static_cast<std::size_t>(n));
        }
        return out;
    }
    // The frame is written in full before any of it is read, on one thread, so it has to fit in
    // the pipe's buffer.
    std::string present(const Screen& screen, bool cursorShown = true) {
        writer_->present(screen, runtime::SCREEN_ROWS, cursorShown);
        return sent();
    }

    // Element 0 is the read end, element 1 the write end.
    std::array<int, 2> pipe_{};
    // Optional because it can be built only once open has made the pipe, and has to be destroyed
    // before the pipe is closed.
    std::optional<terminal::FrameWriter> writer_;
};

Screen blankScreen() {
    Screen screen;
    screen.cells.fill(runtime::Cell{' ', FIELD});
    return screen;
}

// Columns and rows count from 1. The text is not wrapped or cut, so callers keep it within the
// row: "yz" at column 79 fills 79 and 80.
void put(Screen& screen, int x, int y, std::string_view text, std::uint8_t attr) {
    for (const char ch : text) {
        screen.at(x++, y) = runtime::Cell{static_cast<std::uint8_t>(ch), attr};
    }
}

// A search field: a box line above, the typed text in the field's colours, the cursor after it.
Screen fieldScreen(std::string_view typed) {
    Screen screen = blankScreen();
    put(screen, 10, 14, "Unesite podatak", BOX);
    put(screen, 11, 15, "[]", FIELD);
    put(screen, 13, 15, typed, FIELD);
    // The cursor stands just after the typed text: column 13 for an empty field, 15 for "c1".
    screen.cursorX = 13 + static_cast<int>(typed.size());
    screen.cursorY = 15;
    return screen;
}

TEST_F(FrameWriterTest, AGridAlreadyShownSendsNothing) {
    const std::string first = present(fieldScreen(""));
    // The first and the last match are at the same place, so the clearing sequence is not
    // repeated.
    EXPECT_EQ(first.rfind("\x1b[H\x1b[2J"), first.find("\x1b[H\x1b[2J")) << "cleared once";
    EXPECT_NE(first.find("Unesite podatak"), std::string::npos);
    EXPECT_EQ(present(fieldScreen("")), "");
}

TEST_F(FrameWriterTest, ACharacterTypedInTheColoursAlreadySetIsOneByte) {
    present(fieldScreen(""));
    // The first frame left the cursor at column 13 in the field's colours. Writing the letter
    // moves it to 14, which is where the new screen wants it.
    EXPECT_EQ(present(fieldScreen("c")), "c") << "no colours, no moves, nothing at the end";
    EXPECT_EQ(present(fieldScreen("c1")), "1");
}

TEST_F(FrameWriterTest, OnlyTheColourThatChangesIsSent) {
    Screen screen = blankScreen();
    put(screen, 1, 5, "Igra", runtime::makeAttr(15, 2));
    present(screen);
    put(screen, 1, 5, "Igra", runtime::makeAttr(7, 2));
    const std::string changed = present(screen);
    // 37 selects foreground 7 and 42 background 2. Only the foreground went from 15 to 7, so only
    // the first may appear.
    EXPECT_NE(changed.find("\x1b[37m"), std::string::npos) << changed;
    EXPECT_EQ(changed.find("\x1b[42m"), std::string::npos) << "the background stayed";
}

TEST_F(FrameWriterTest, ABlankRunToTheRowsEndIsOneErase) {
    Screen screen = blankScreen();
    put(screen, 1, 6, std::string(60, 'x'), FIELD);
    present(screen);
    put(screen, 1, 6, std::string(60, ' '), FIELD);
    // Row 6, erase to the end of the row, then home. No column move is needed, as the cursor
    // already stands in column 1.
    EXPECT_EQ(present(screen), "\x1b[6d\x1b[K\x1b[H") << "down from the cursor at 1, 1 and back";
}

TEST_F(FrameWriterTest, AHiddenCursorIsHiddenOnce) {
    EXPECT_NE(present(fieldScreen(""), false).find("\x1b[?25l"), std::string::npos);
    EXPECT_EQ(present(fieldScreen("c"), false), "c") << "the last cell written left it there";
    EXPECT_EQ(present(fieldScreen("c"), true).find("\x1b[?25l"), std::string::npos);
}

TEST_F(FrameWriterTest, HandingBackResetsTheColoursAndRedrawsTheNextFrameInFull) {
    present(fieldScreen(""));
    // The row and column are zero-based here: row 24 is sent as 25 and column 0 as a carriage
    // return.
    writer_->handBack(24, 0);
    const std::string handed = sent();
    EXPECT_EQ(handed, "\x1b(B\x1b[m\x1b[25d\r") << "normal colours, the cursor where curses has it";
    const std::string again = present(fieldScreen(""));
    // The first cursor-home found is the one that begins the clearing, so the redraw starts from
    // an empty screen although the grid is the same as before.
    EXPECT_EQ(again.find("\x1b[H\x1b[2J"), again.find("\x1b[H")) << again;
    EXPECT_NE(again.find("Unesite podatak"), std::string::npos);
}

// An "ansi" terminal has auto-margins but no deferred wrap (`am` without `xenl`): a character in
// its last column of its last row scrolls the whole screen up a line.
class FrameWriterWithoutDeferredWrap : public FrameWriterTest {
  protected:
    void SetUp() override { open("ansi"); }
};

TEST_F(FrameWriterTest, TheLastCellOfTheScreenIsWrittenWhereTheTerminalWaitsToWrap) {
    present(blankScreen());
    Screen screen = blankScreen();
    // Cell 80, 25 is the bottom right corner. xterm holds the wrap back until another character
    // follows, so filling it does not scroll.
    put(screen, 79, 25, "yz", FIELD);
    EXPECT_NE(present(screen).find("yz"), std::string::npos);
}

TEST_F(FrameWriterWithoutDeferredWrap, TheLastCellOfTheScreenIsNeverWritten) {
    present(blankScreen());
    Screen screen = blankScreen();
    put(screen, 79, 25, "yz", FIELD);
    // Row 24 also ends in column 80. A wrap there only moves on to row 25, so both its letters
    // have to be sent.
    put(screen, 79, 24, "ab", FIELD);
    const std::string sent = present(screen);
    EXPECT_NE(sent.find("ab"), std::string::npos) << "the row above ends as any other";
    EXPECT_NE(sent.find('y'), std::string::npos);
    EXPECT_EQ(sent.find('z'), std::string::npos) << sent;
}

// Terminals met without colours (NO_COLOR on a colour xterm, xterm-mono, vt220).
class FrameWriterWithoutColours : public FrameWriterTest,
                                  public testing::WithParamInterface<const char*> {
  protected:
    void SetUp() override { open(GetParam(), terminal::ColourMode::None); }
};

// The cursor bar is reverse video over the mark and the whole row text, its blanks too: an
// erase there would leave plain blanks, splitting the bar.
TEST_P(FrameWriterWithoutColours, TheBarIsReverseVideoOverItsBlanksToo) {
    const std::uint8_t bar = runtime::makeAttr(15, 2);
    // The row is 8 + 35 + 16 + 20 = 79 characters long, with blank runs in the middle and at the
    // end where an erase would be shorter.
    const std::string row =
        " Igra 03" + std::string(35, ' ') + "C103    3    300" + std::string(20, ' ');
    Screen screen = blankScreen();
    put(screen, 1, 7, row, bar);
    present(blankScreen());
    const std::string sent = present(screen);
    const std::size_t from = sent.find("\x1b[7m");
    // Without a match, substr would be called with npos and throw.
    ASSERT_NE(from, std::string::npos) << sent;
    const std::string reversed = sent.substr(from);
    // Finding the row in one piece shows that no move, colour change or erase was sent inside it.
    EXPECT_NE(reversed.find(row), std::string::npos) << "written whole: " << reversed;
    // ESC [ n X erases n characters. The row's own text has no X, so any X would come from such an
    // erase.
    EXPECT_EQ(reversed.find('X'), std::string::npos) << "no erase under reverse video";
    EXPECT_EQ(reversed.find("\x1b[K"), std::string::npos) << reversed;
}

// Each terminal needs its terminfo entry on the machine; open fails the test and names the entry
// if it is absent.
INSTANTIATE_TEST_SUITE_P(Terminals, FrameWriterWithoutColours,
                         testing::Values("xterm-256color", "xterm-mono", "vt220"));

}  // namespace

/*
 * Drives ui::editLine with scripted keys and checks the text it returns, the cells it leaves on
 * screen, the cursor and the bell. An Editor ties a scripted key source and a counting display to
 * a real Console, so a test lists its keys, runs the editor once and then reads the results from
 * those objects. A key list has to end in Enter (13) or Esc (27), since the editor goes on reading
 * until one of them arrives. Parameterized suites cover single bytes and special keys; the other
 * tests cover limits, completion, echo and wrapping.
 */
#include "ui/line_editor.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "screen/console.hpp"
#include "text/transliterate.hpp"

namespace {

using runtime::KeyEvent;

// Draws nothing and keeps counts, so a test can tell how often the console presented its screen
// and rang the bell.
class CountingDisplay : public runtime::Display {
  public:
    void present(const runtime::Screen& /*screen*/, runtime::PresentReason /*reason*/) override {
        ++presents;
    }
    void ringBell() override { ++bells; }
    int presents = 0;
    int bells = 0;
};

class ListedKeys : public runtime::InputSource {
  public:
    explicit ListedKeys(std::vector<KeyEvent> keys) : keys_(std::move(keys)) {}
    // The bounds check of at() matters: an editor that reads past the end of the script gets an
    // exception, which fails the test instead of leaving it waiting for a key.
    runtime::InputEvent nextEvent() override { return keys_.at(next_++); }
    // Events handed out so far, which shows whether the editor stopped at the key that ended the
    // edit.
    [[nodiscard]] std::size_t used() const { return next_; }

  private:
    std::vector<KeyEvent> keys_;
    std::size_t next_ = 0;
};

// Takes ints so that a list can mix letters with key codes, as in {'a', 8, 13}; values have to lie
// in 0..255 to survive the cast.
std::vector<KeyEvent> bytes(std::initializer_list<int> values) {
    std::vector<KeyEvent> keys;
    for (const int b : values) {
        keys.push_back(KeyEvent::byte(static_cast<std::uint8_t>(b)));
    }
    return keys;
}

// The text followed by its ending key, Enter unless the caller passes another such as 27 for Esc.
std::vector<KeyEvent> typed(std::string_view text, std::uint8_t last = 13) {
    std::vector<KeyEvent> keys;
    for (const char ch : text) {
        keys.push_back(KeyEvent::byte(static_cast<std::uint8_t>(ch)));
    }
    keys.push_back(KeyEvent::byte(last));
    return keys;
}

// Member order counts here: console is built from display and keys, so both have to be declared
// before it.
struct Editor {
    explicit Editor(std::vector<KeyEvent> keys) : keys(std::move(keys)) {}
    CountingDisplay display;
    ListedKeys keys;
    runtime::Console console{display, keys};

    // The editor starts at the cursor, so the cursor is placed first. The screen and the counters
    // stay readable after the return.
    ui::EditResult run(int x = 19, int y = 12, std::size_t maxLength = ui::LINE_EDITOR_MAX_LENGTH) {
        console.gotoXY(x, y);
        return ui::editLine(console, maxLength);
    }
    // Reads along one row without wrapping, so x + length - 1 has to stay within that row.
    [[nodiscard]] std::string cells(int x, int y, int length) const {
        std::string out;
        for (int i = 0; i < length; ++i) {
            out.push_back(static_cast<char>(console.screen().at(x + i, y).ch));
        }
        return out;
    }
};

TEST(LineEditor, AcceptsExactlyTheBlankThe34To90RangeAndSmallLetters) {
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int b = 0; b < 256; ++b) {
        const bool expected = b == 32 || (b >= 34 && b <= 90) || (b >= 97 && b <= 122);
        EXPECT_EQ(runtime::isEditorByte(static_cast<std::uint8_t>(b)), expected) << b;
    }
}

struct ByteCase {
    int byte;
    bool kept;
};

class LineEditorBytes : public ::testing::TestWithParam<ByteCase> {};

// The byte under test stands between two letters: "a" shows that text before it survives, "b" that
// the editor still takes input after it. A refused byte such as 33 gives "ab" and one bell; a kept
// one such as 32 gives "a b" and none.
TEST_P(LineEditorBytes, KeepsOrIgnoresTheByte) {
    const ByteCase c = GetParam();
    Editor editor(bytes({'a', c.byte, 'b', 13}));
    const ui::EditResult result = editor.run();
    const std::string expected =
        c.kept ? std::string{'a', static_cast<char>(c.byte), 'b'} : std::string("ab");
    EXPECT_EQ(result.text, expected);
    EXPECT_FALSE(result.escaped);
    EXPECT_EQ(editor.display.bells, c.kept ? 0 : 1) << "a refused byte rings the bell once";
}

// Byte 0 is not in the table: it is the first byte of a special key, whose scan code the
// editor takes with it (LineEditorSpecialKeys).
INSTANTIATE_TEST_SUITE_P(
    Table, LineEditorBytes,
    ::testing::Values(ByteCase{32, true}, ByteCase{33, false}, ByteCase{34, true},
                      ByteCase{'/', true}, ByteCase{'0', true}, ByteCase{'?', true},
                      ByteCase{'@', true}, ByteCase{'Z', true}, ByteCase{91, false},
                      ByteCase{92, false}, ByteCase{93, false}, ByteCase{94, false},
                      ByteCase{95, false}, ByteCase{96, false}, ByteCase{97, true},
                      ByteCase{122, true}, ByteCase{123, false}, ByteCase{126, false},
                      ByteCase{127, false}, ByteCase{128, false}, ByteCase{200, false},
                      ByteCase{255, false}, ByteCase{1, false}, ByteCase{7, false},
                      ByteCase{9, false}, ByteCase{10, false}, ByteCase{12, false},
                      ByteCase{26, false}, ByteCase{31, false}),
    [](const auto& info) {
        // The test framework wants unique names of letters and digits, so the byte is written as
        // its number and not as a character.
        return "Byte" + std::to_string(info.param.byte) + (info.param.kept ? "Kept" : "Ignored");
    });

// A special key types nothing: typed as a character, its scan code (up arrow "H", Delete
// "S") would put letters into a field while moving about in it.
class LineEditorSpecialKeys : public ::testing::TestWithParam<int> {};

// The scan code comes once between two letters and once just before Enter, so a stray character
// would show up inside the text or at its end, in the returned string as well as in the cells.
TEST_P(LineEditorSpecialKeys, TypesNothing) {
    const auto scan = static_cast<std::uint8_t>(GetParam());
    Editor editor({KeyEvent::byte('a'), KeyEvent::scan(scan), KeyEvent::byte('b'),
                   KeyEvent::scan(scan), KeyEvent::byte(13)});
    const ui::EditResult result = editor.run(19, 12);
    EXPECT_EQ(result.text, "ab");
    EXPECT_FALSE(result.escaped);
    EXPECT_EQ(editor.cells(19, 12, 3), "ab ");
    // The scan code was taken by the editor, not left for whoever reads next.
    EXPECT_EQ(editor.keys.used(), 5U);
}

// Every scan code the terminal makes: F1..F12, Shift/Ctrl/Alt+F1, the cursor block, Insert,
// Delete, the keypad centre, Shift+Tab, Alt+Q, Alt+A, Alt+Z, Alt+M and Alt+1, Alt+0.
INSTANTIATE_TEST_SUITE_P(EveryKind, LineEditorSpecialKeys,
                         ::testing::Values(59, 60, 68, 133, 134, 84, 94, 104, 71, 72, 73, 75, 76,
                                           77, 79, 80, 81, 82, 83, 15, 16, 30, 44, 50, 120, 129),
                         [](const auto& info) { return "Scan" + std::to_string(info.param); });

// If Left or Home moved an insertion point, Delete would then take a letter out of "Ivan". The
// text is edited at its end alone, so the four keys change nothing.
TEST(LineEditor, LeftLeftHomeDeleteLeaveTheTextAsTyped) {
    std::vector<KeyEvent> keys = bytes({'I', 'v', 'a', 'n'});
    for (const int scan : {75, 75, 71, 83}) {
        keys.push_back(KeyEvent::scan(static_cast<std::uint8_t>(scan)));
    }
    keys.push_back(KeyEvent::byte(13));
    Editor editor(keys);
    EXPECT_EQ(editor.run().text, "Ivan");
}

// The byte after a special key must keep its own meaning. Were Backspace swallowed along with scan
// code 77, the first edit would return "xy" instead of "x".
TEST(LineEditor, EscEnterAndBackspaceStillWorkRightAfterASpecialKey) {
    Editor backspace({KeyEvent::byte('x'), KeyEvent::byte('y'), KeyEvent::scan(77),
                      KeyEvent::byte(8), KeyEvent::byte(13)});
    EXPECT_EQ(backspace.run().text, "x");
    Editor esc({KeyEvent::byte('x'), KeyEvent::scan(72), KeyEvent::byte(27)});
    const ui::EditResult escaped = esc.run();
    EXPECT_EQ(escaped.text, "x");
    EXPECT_TRUE(escaped.escaped);
    Editor enter({KeyEvent::scan(80), KeyEvent::byte(13)});
    const ui::EditResult entered = enter.run();
    EXPECT_EQ(entered.text, "");
    EXPECT_FALSE(entered.escaped);
}

// Two letters remain from column 19, so the cursor ends on column 21, the cell just blanked and
// the place of the next letter.
TEST(LineEditor, BackspaceRemovesTheLastCharacterAndBlanksItsCell) {
    Editor editor(bytes({'a', 'b', 'c', 8, 13}));
    EXPECT_EQ(editor.run(19, 12).text, "ab");
    EXPECT_EQ(editor.cells(19, 12, 4), "ab  ");
    EXPECT_EQ(editor.console.whereX(), 21);
    EXPECT_EQ(editor.console.whereY(), 12);
}

// The first two Backspaces meet empty text, the third removes "x" and the fourth meets empty text
// again; "y" is then taken as usual.
TEST(LineEditor, BackspaceOnEmptyTextChangesNothing) {
    Editor editor(bytes({8, 8, 'x', 8, 8, 'y', 13}));
    EXPECT_EQ(editor.run().text, "y");
}

// Esc does not discard the text: the caller gets it together with the escaped flag and can tell it
// from an accepted one.
TEST(LineEditor, EscReturnsWhatWasTyped) {
    Editor editor(typed("abc", 27));
    const ui::EditResult result = editor.run();
    EXPECT_EQ(result.text, "abc");
    EXPECT_TRUE(result.escaped);
}

TEST(LineEditor, EnterOnNothingGivesEmptyText) {
    Editor editor(bytes({13}));
    const ui::EditResult result = editor.run();
    EXPECT_EQ(result.text, "");
    EXPECT_FALSE(result.escaped);
}

TEST(LineEditor, LettersStayAsTyped) {
    Editor editor(typed("aBc Dz"));
    EXPECT_EQ(editor.run().text, "aBc Dz");
}

// Five letters and Enter make six reads, hence six presents. The blank at column 29 shows that the
// echo does not spill to the left of its start.
TEST(LineEditor, EchoesTheTextFromTheStartPositionAfterEveryByte) {
    Editor editor(typed("hello"));
    editor.run(30, 5);
    EXPECT_EQ(editor.cells(30, 5, 6), "hello ");
    EXPECT_EQ(editor.cells(29, 5, 1), " ");
    // One grid presented per byte read: the echo of each byte is on screen at the next.
    EXPECT_EQ(editor.display.presents, 6);
}

// The second run asks for 1000 characters and still gets 255: a caller can lower the limit but not
// raise it past the editor's own.
TEST(LineEditor, KeepsAtMost255Characters) {
    Editor editor(typed(std::string(300, 'q')));
    EXPECT_EQ(editor.run(1, 1).text, std::string(255, 'q'));
    Editor above(typed(std::string(300, 'q')));
    EXPECT_EQ(above.run(1, 1, 1000).text, std::string(255, 'q'));
}

// "f", "g" and "h" are refused, Backspace removes "e", "x" takes its place and "y" is refused
// again. The cursor ends at 30 + 5 = 35.
TEST(LineEditor, TakesNoCharacterPastItsLimitAndShowsWhatItKeeps) {
    // Limit 5: "abcdefgh" keeps "abcde"; Backspace makes room for one more.
    std::vector<KeyEvent> keys = bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 8, 'x', 'y', 13});
    Editor editor(keys);
    EXPECT_EQ(editor.run(30, 5, 5).text, "abcdx");
    EXPECT_EQ(editor.cells(30, 5, 6), "abcdx ");
    EXPECT_EQ(editor.console.whereX(), 35);
}

// With five characters kept, "f", "g" and "h" ring once each.
TEST(LineEditor, EachCharacterRefusedBecauseTheTextIsFullRingsTheBellOnce) {
    Editor editor(typed("abcdefgh"));
    EXPECT_EQ(editor.run(30, 5, 5).text, "abcde");
    EXPECT_EQ(editor.display.bells, 3);
}

// Tab asks the completion for what to add to the text typed so far; the bell rings where it
// has no way on, or more than the text can take.
TEST(LineEditor, TabAddsWhatTheCompletionGivesOrRingsTheBell) {
    // An empty completion differs from none: "" is an answer that adds nothing and stays silent,
    // while nullopt rings the bell.
    struct Case {
        std::string_view typed;
        std::optional<std::string> added;
        std::size_t limit;
        std::string_view kept;
        int bells;
    };
    // "na" and "rudzba" make 8 characters. They fit a limit of 15; under a limit of 5 the whole
    // addition is refused, not cut down to "narud".
    for (const Case& c :
         {Case{"na", "rudzba", 15, "narudzba", 0}, Case{"na", "", 15, "na", 0},
          Case{"na", std::nullopt, 15, "na", 1}, Case{"na", "rudzba", 5, "na", 1}}) {
        SCOPED_TRACE(std::string(c.typed) + "+" + c.added.value_or("(none)"));
        std::vector<KeyEvent> keys = bytes({});
        for (const char ch : c.typed) {
            keys.push_back(KeyEvent::byte(static_cast<std::uint8_t>(ch)));
        }
        keys.push_back(KeyEvent::byte(9));
        keys.push_back(KeyEvent::byte(13));
        Editor editor(keys);
        std::string asked;
        // Editor::run passes no completion, so this test places the cursor and calls the editor
        // itself.
        editor.console.gotoXY(19, 12);
        const ui::EditResult result =
            ui::editLine(editor.console, c.limit, [&](std::string_view typedSoFar) {
                // Copied into a string that outlives the call, to be compared once the edit is
                // over.
                asked = std::string(typedSoFar);
                return c.added;
            });
        EXPECT_EQ(asked, c.typed);
        EXPECT_EQ(result.text, c.kept);
        EXPECT_EQ(editor.cells(19, 12, static_cast<int>(c.kept.size())), c.kept);
        EXPECT_EQ(editor.display.bells, c.bells);
    }
}

// With no room at all each letter is refused, yet Esc still ends the edit.
TEST(LineEditor, ALimitOfNothingTakesNoCharacter) {
    Editor editor(typed("abc", 27));
    const ui::EditResult result = editor.run(30, 5, 0);
    EXPECT_EQ(result.text, "");
    EXPECT_TRUE(result.escaped);
}

// Characters 1 to 6 take columns 75 to 80 of row 3 and "7" goes to column 1 of row 4. Backspace
// has to step back across the row's end to blank that cell.
TEST(LineEditor, WrapsPastTheRightEdgeAndBackspaceBlanksTheWrappedCell) {
    // From column 75 six characters fill the row; the seventh lands on column 1 below.
    Editor editor(bytes({'1', '2', '3', '4', '5', '6', '7', 8, 13}));
    EXPECT_EQ(editor.run(75, 3).text, "123456");
    EXPECT_EQ(editor.cells(75, 3, 6), "123456");
    EXPECT_EQ(editor.cells(1, 4, 1), " ");
}

}  // namespace

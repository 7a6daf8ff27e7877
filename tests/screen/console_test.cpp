/*
 * Drives a Console with a display that only counts frames and a scripted source of events, then
 * reads back the cell grid, the cursor and the counts. The fixture tests write text and colours
 * inside a window; the key tests queue events and check what readKey, readInput and readEvent each
 * hand out and how many key waits that took. The progress test adds a fake clock, so intervals
 * pass without real waiting. Cursor positions count from 1 within the window, while screen().at
 * counts from 1 over the whole screen.
 */
#include "screen/console.hpp"

#include <gtest/gtest.h>

#include "platform/io_stop.hpp"
#include "support/fake_clock.hpp"
#include "text/text.hpp"

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace {

using runtime::Console;

class NoDisplay : public runtime::Display {
  public:
    void present(const runtime::Screen&, runtime::PresentReason reason) override {
        if (reason == runtime::PresentReason::KeyWait) {
            ++keyWaits;
        } else if (reason == runtime::PresentReason::Repaint) {
            ++repaints;
        }
    }
    int keyWaits = 0;
    int repaints = 0;
};

class ListedKeys : public runtime::InputSource {
  public:
    explicit ListedKeys(std::vector<runtime::InputEvent> keys) : keys_(std::move(keys)) {}
    // at() throws once the list is used up, so a Console that reads more events than a test listed
    // fails there instead of reading past the end.
    runtime::InputEvent nextEvent() override { return keys_.at(next_++); }

  private:
    std::vector<runtime::InputEvent> keys_;
    std::size_t next_ = 0;
};

// x and y are screen positions, not window ones, and x + length - 1 must stay within the 80
// columns.
std::string row(const Console& console, int y, int x = 1, int length = 80) {
    std::string out;
    for (int i = 0; i < length; ++i) {
        out.push_back(static_cast<char>(console.screen().at(x + i, y).ch));
    }
    return out;
}

// Members are built in the order declared and console takes the other two, so display and keys
// must stay above it. The key list is empty: reading a key here would throw.
struct ConsoleTest : ::testing::Test {
    NoDisplay display;
    ListedKeys keys{{}};
    Console console{display, keys};
};

TEST_F(ConsoleTest, PositionsAreRelativeToTheWindow) {
    console.setWindow(10, 7, 56, 15);
    EXPECT_EQ(console.whereX(), 1);
    EXPECT_EQ(console.whereY(), 1);
    console.gotoXY(3, 2);
    console.writeChar('A');
    // Window column 3 is screen column 10 + 3 - 1 = 12, and window row 2 is screen row 7 + 2 - 1 =
    // 8.
    EXPECT_EQ(console.screen().at(12, 8).ch, 'A');
    EXPECT_EQ(console.whereX(), 4);
    EXPECT_EQ(console.whereY(), 2);
}

TEST_F(ConsoleTest, GotoOutsideTheWindowIsIgnored) {
    console.setWindow(10, 7, 56, 15);
    console.gotoXY(5, 3);
    // The window is 56 - 10 + 1 = 47 columns by 9 rows, so 48 and 10 are the first positions past
    // its edges. The cursor starts away from the corner so that a jump to 1, 1 would show too.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{0, 1}, {48, 1}, {1, 10}, {-3, 2}}) {
        console.gotoXY(x, y);
        EXPECT_EQ(console.whereX(), 5) << x << "," << y;
        EXPECT_EQ(console.whereY(), 3) << x << "," << y;
    }
}

TEST_F(ConsoleTest, WritingPastTheRightEdgeWrapsAtOnce) {
    console.writeText(std::string(80, 'x'));
    // The cursor moves on with the 80th character and does not wait for an 81st.
    EXPECT_EQ(console.whereX(), 1);
    EXPECT_EQ(console.whereY(), 2);
    console.writeText("ab");
    EXPECT_EQ(row(console, 2, 1, 2), "ab");
}

TEST_F(ConsoleTest, GoingBelowTheLastRowScrollsOnlyTheWindow) {
    console.writeText("outside");
    console.setWindow(1, 10, 80, 12);
    console.writeText("one");
    console.writeLine();
    console.writeText("two");
    console.writeLine();
    console.writeText("three");
    console.writeLine();
    // The window has three rows, so the third writeLine scrolls it: "one" is lost, the other two
    // move up, and the cursor stays on window row 3.
    EXPECT_EQ(row(console, 10, 1, 3), "two");
    EXPECT_EQ(row(console, 11, 1, 5), "three");
    EXPECT_EQ(row(console, 12, 1, 5), "     ");
    EXPECT_EQ(row(console, 1, 1, 7), "outside");
    EXPECT_EQ(console.whereY(), 3);
}

// The width is a minimum: 650000 in 8 gets two blanks in front, while -32768 in 3 keeps all six of
// its characters.
TEST_F(ConsoleTest, NumbersAreRightAlignedAndNeverCut) {
    struct Case {
        long long n;
        int width;
        std::string shown;
    };
    for (const Case& c : std::vector<Case>{{0, 5, "    0"},
                                           {650000, 8, "  650000"},
                                           {-1, 8, "      -1"},
                                           {-32768, 3, "-32768"},
                                           {12345, 0, "12345"},
                                           {7, 1, "7"}}) {
        // clearWindow also takes the cursor back to 1, 1, which both checks below count from.
        console.clearWindow();
        console.writeNumber(c.n, c.width);
        EXPECT_EQ(row(console, 1, 1, static_cast<int>(c.shown.size())), c.shown) << c.n;
        EXPECT_EQ(console.whereX(), static_cast<int>(c.shown.size()) + 1) << c.n;
    }
}

// 9 gives background 9 mod 8 = 1 and 8 gives 0, and the foreground 15 must come through unchanged.
TEST_F(ConsoleTest, BackgroundIsTakenModEight) {
    console.setTextColour(15);
    console.setTextBackground(9);
    console.writeChar('a');
    console.setTextBackground(8);
    console.writeChar('b');
    EXPECT_EQ(console.screen().at(1, 1).background(), 1);
    EXPECT_EQ(console.screen().at(1, 1).foreground(), 15);
    EXPECT_EQ(console.screen().at(2, 1).background(), 0);
}

TEST_F(ConsoleTest, ClearWindowUsesTheCurrentBackground) {
    console.setTextBackground(4);
    console.setWindow(2, 2, 3, 3);
    console.clearWindow();
    EXPECT_EQ(console.screen().at(2, 2).background(), 4);
    EXPECT_EQ(console.screen().at(3, 3).background(), 4);
    // These two cells lie just outside the window and keep background 0: setting the colour paints
    // nothing by itself.
    EXPECT_EQ(console.screen().at(4, 3).background(), 0);
    EXPECT_EQ(console.screen().at(1, 1).background(), 0);
}

TEST(ConsoleKeys, SpecialKeyIsZeroThenItsScanCodeWithoutWaiting) {
    NoDisplay display;
    ListedKeys keys({runtime::KeyEvent::scan(80), runtime::KeyEvent::byte('a')});
    Console console(display, keys);
    EXPECT_EQ(console.readKey(), 0);
    // The console kept this second half from the read before, so no new wait is announced.
    EXPECT_EQ(console.readKey(), 80);
    EXPECT_EQ(display.keyWaits, 1);
    EXPECT_EQ(console.readKey(), 'a');
    EXPECT_EQ(display.keyWaits, 2);
}

// The key bytes are read over the events: a letter as its code page 437 byte, and whatever
// stands for no key passed over within the same key wait: a button's release and the wheel
// too. A resize is repainted within the wait, which has no loop to hand it to.
TEST(ConsoleKeys, EventsWithoutAKeyArePassedOverInTheSameWait) {
    using runtime::MouseAction;
    using runtime::MouseButton;
    NoDisplay display;
    ListedKeys keys({runtime::TextEvent{U'\u010D'},  // č, not in code page 437
                     runtime::MouseEvent{MouseButton::Left, MouseAction::Release, 3, 3},
                     runtime::MouseEvent{MouseButton::WheelDown, MouseAction::Press, 3, 3},
                     runtime::ResizeEvent{100, 30}, runtime::TextEvent{U'\u00E9'},
                     runtime::ResizeEvent{80, 25}, runtime::KeyEvent::scan(80)});
    Console console(display, keys);
    EXPECT_EQ(console.readKey(), 130);
    // Five events went into this one wait, the last of them the é that gave 130.
    EXPECT_EQ(display.keyWaits, 1);
    EXPECT_EQ(console.readKey(), 0);
    EXPECT_EQ(console.readKey(), 80);
    EXPECT_EQ(display.keyWaits, 2);
    EXPECT_EQ(display.repaints, 2);
}

// A click answers a wait for any key as Enter; the list reads the presses themselves, and the
// resizes, which it answers itself.
TEST(ConsoleKeys, AClickIsEnterToAKeyWaitAndItselfToTheList) {
    using runtime::MouseAction;
    using runtime::MouseButton;
    NoDisplay display;
    const runtime::MouseEvent wheel{MouseButton::WheelUp, MouseAction::Press, 4, 9};
    const runtime::MouseEvent click{MouseButton::Right, MouseAction::Press, 4, 9};
    ListedKeys keys({runtime::MouseEvent{MouseButton::Left, MouseAction::Press, 1, 1}, wheel, click,
                     runtime::MouseEvent{MouseButton::Left, MouseAction::Release, 4, 9},
                     runtime::ResizeEvent{100, 30}, runtime::KeyEvent::byte('q')});
    Console console(display, keys);
    EXPECT_EQ(console.readKey(), 13);
    EXPECT_EQ(std::get<runtime::MouseEvent>(console.readInput()), wheel);
    EXPECT_EQ(std::get<runtime::MouseEvent>(console.readInput()), click);
    EXPECT_EQ(std::get<runtime::ResizeEvent>(console.readInput()), (runtime::ResizeEvent{100, 30}));
    EXPECT_EQ(display.repaints, 0);
    EXPECT_EQ(std::get<std::uint8_t>(console.readInput()), 'q');
    // readKey and the four readInput calls wait once each; the release before the resize is passed
    // over within the fourth wait.
    EXPECT_EQ(display.keyWaits, 5);
}

// Text and a button's release come out as they are, even where they stand for no key. A resize
// does not come out: it is repainted and passed over, so the second wait takes in two events and
// three waits serve all four.
TEST(ConsoleKeys, ReadEventHandsOutEveryEventAndStopsOnBreak) {
    NoDisplay display;
    const runtime::MouseEvent click{runtime::MouseButton::Right, runtime::MouseAction::Release, 80,
                                    25};
    ListedKeys keys({runtime::TextEvent{U'\u010D'}, runtime::ResizeEvent{100, 30}, click,
                     runtime::KeyEvent::ctrlBreak()});
    Console console(display, keys);
    EXPECT_EQ(console.readEvent(), runtime::InputEvent{runtime::TextEvent{U'\u010D'}});
    EXPECT_EQ(console.readEvent(), runtime::InputEvent{click});
    EXPECT_EQ(display.repaints, 1);
    EXPECT_THROW((void)console.readEvent(), runtime::BreakStop);
    EXPECT_EQ(display.keyWaits, 3);
}

TEST(ConsoleKeys, BreakWritesCaretCAndStops) {
    NoDisplay display;
    ListedKeys keys({runtime::KeyEvent::ctrlBreak()});
    Console console(display, keys);
    console.gotoXY(1, 5);
    EXPECT_THROW(console.readKey(), runtime::BreakStop);
    EXPECT_EQ(row(console, 5, 1, 2), "^C");
    // The cursor also goes on to the next line after the ^C, from row 5 to row 6.
    EXPECT_EQ(console.whereY(), 6);
}

// A key that was long in coming does not make the work it starts show its first step: the
// grid on the terminal is the one the key found until the work has run a while.
TEST(ConsoleProgress, TheWorkAKeyStartsIsShownOnlyAfterItHasRunAWhile) {
    struct CountingDisplay : runtime::Display {
        void present(const runtime::Screen&, runtime::PresentReason reason) override {
            progressFrames += reason == runtime::PresentReason::Progress ? 1 : 0;
        }
        int progressFrames = 0;
    };
    struct SlowKey : runtime::InputSource {
        explicit SlowKey(testing_support::FakeClock& clock) : clock(clock) {}
        runtime::InputEvent nextEvent() override {
            // The key takes three intervals to come. If the console measured from before the key,
            // the first progress() would already be due.
            clock.advance(3 * Console::PROGRESS_INTERVAL);
            return runtime::KeyEvent::byte('f');
        }
        testing_support::FakeClock& clock;
    };
    CountingDisplay display;
    testing_support::FakeClock clock;
    SlowKey keys(clock);
    Console console(display, keys, clock);
    ASSERT_EQ(console.readKey(), 'f');
    console.progress();
    EXPECT_EQ(display.progressFrames, 0) << "the first step, right after the key";
    clock.advance(Console::PROGRESS_INTERVAL - std::chrono::milliseconds(1));
    console.progress();
    EXPECT_EQ(display.progressFrames, 0) << "just short of the interval";
    clock.advance(std::chrono::milliseconds(1));
    console.progress();
    EXPECT_EQ(display.progressFrames, 1) << "once the work has run for the interval";
    // No time has passed since the frame just shown, which started the interval anew.
    console.progress();
    EXPECT_EQ(display.progressFrames, 1) << "and not again until the next interval";
}

// '{' comes right after 'z' in ASCII, so it tests the upper bound. '\x82' is é in code page 437
// and stays as it is.
TEST(UpCase, OnlyAsciiLettersChange) {
    EXPECT_EQ(runtime::upCase('a'), 'A');
    EXPECT_EQ(runtime::upCase('z'), 'Z');
    EXPECT_EQ(runtime::upCase('A'), 'A');
    EXPECT_EQ(runtime::upCase('{'), '{');
    EXPECT_EQ(runtime::upCase('\x82'), '\x82');
}

}  // namespace

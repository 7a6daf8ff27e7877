// What the mouse does on the list screen and in the waits for any key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <curses.h>

#include <chrono>
#include <functional>

#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"
#include "terminal/curses_keys.hpp"
#include "terminal/mouse_decode.hpp"

namespace {

using runtime::MouseAction;
using runtime::MouseButton;
using testing_support::Keys;
using testing_support::nextWait;
using testing_support::runScripted;
using testing_support::TempDir;
using testing_support::writeCatalogue;

constexpr int FIRST_LIST_ROW = 5;  // the page's row 1 on the screen
constexpr int HELP_ROW = 24;       // the status line with "F1 - HELP"

Keys& wheel(Keys& keys, MouseButton button, int times = 1) {
    for (int i = 0; i < times; ++i) {
        keys.mouse(button, MouseAction::Press, 40, 10);
    }
    return keys;
}

Keys& click(Keys& keys, int column, int row, int clicks = 1) {
    return keys.mouse(MouseButton::Left, MouseAction::Press, column, row, clicks)
        .mouse(MouseButton::Left, MouseAction::Release, column, row);
}

struct WheelCase {
    const char* what;
    int records;
    Keys keys;  // after the start
    int top;
    int row;
};

// The wheel moves the cursor three rows with the arrows' bounds: it scrolls the page by one
// at its edges and stops at the first and the last record.
TEST(MouseTest, TheWheelMovesThreeRowsWithinTheArrowsBounds) {
    Keys down1;
    wheel(down1, MouseButton::WheelDown);
    Keys down6;
    wheel(down6, MouseButton::WheelDown, 6);
    Keys up1;
    wheel(up1, MouseButton::WheelUp);
    Keys endUp;
    endUp.end();
    wheel(endUp, MouseButton::WheelUp);
    Keys endDown;
    endDown.end();
    wheel(endDown, MouseButton::WheelDown);
    Keys pageUp;
    pageUp.pageDown();
    wheel(pageUp, MouseButton::WheelUp);
    Keys shortDown;
    wheel(shortDown, MouseButton::WheelDown, 3);
    const std::vector<WheelCase> cases = {
        {"down once", 100, down1, 0, 4},
        {"down past the page's last row scrolls", 100, down6, 1, 18},
        {"up at the first record stays", 100, up1, 0, 1},
        {"up from the last record", 100, endUp, 82, 15},
        {"down at the last record stays", 100, endDown, 82, 18},
        {"up from row 1 scrolls back", 100, pageUp, 15, 1},
        {"down in a short list stops on its last record", 5, shortDown, 0, 5},
    };
    for (const WheelCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeCatalogue(dir.path(), c.records, 20, 20);
        Keys keys = Keys().start();
        for (const auto& event : c.keys.events()) {
            keys.event(event);
        }
        const auto run = runScripted(dir.path(), keys);
        ASSERT_TRUE(run.ranOutOfKeys);
        EXPECT_EQ(run.lastPass().browse.list.top, c.top);
        EXPECT_EQ(run.lastPass().browse.list.row, c.row);
    }
}

// A click on a row of a record puts the cursor there; a click below the last record, on the
// frame or on the status lines leaves it.
TEST(MouseTest, AClickOnARowPutsTheCursorThere) {
    TempDir dir;
    writeCatalogue(dir.path(), 30, 5, 20);
    for (int row = 1; row <= 18; ++row) {
        SCOPED_TRACE(row);
        Keys keys = Keys().start().pageDown();
        click(keys, 1 + (row * 4) % 80, FIRST_LIST_ROW + row - 1);
        const auto run = runScripted(dir.path(), keys);
        EXPECT_EQ(run.lastPass().browse.list.top, 12);
        EXPECT_EQ(run.lastPass().browse.list.row, row);
        EXPECT_EQ(run.lastFrame().bg(40, FIRST_LIST_ROW + row - 1), 2) << "the cursor bar";
    }
    for (const int y : {1, 2, 3, 4, 23, 25}) {
        SCOPED_TRACE(y);
        Keys keys = Keys().start().down(2);
        click(keys, 10, y);
        const auto run = runScripted(dir.path(), keys);
        EXPECT_EQ(run.lastPass().browse.list.row, 3);
    }
    Keys belowTheRecords = Keys().start().text("2").down();
    click(belowTheRecords, 10, FIRST_LIST_ROW + 7);  // row 8 of 5 records
    const auto run = runScripted(dir.path(), belowTheRecords);
    EXPECT_EQ(run.lastPass().browse.list.row, 2);
    EXPECT_EQ(run.lastPass().order.used, 0);
}

// A double-click marks or unmarks its row as Space does, the cursor a row on; a title that
// would not fit is refused with Space's box, which a click closes.
TEST(MouseTest, ADoubleClickMarksAsSpaceDoesUpToTheRefusal) {
    TempDir dir;
    std::vector<catalogue::CdRecord> records = testing_support::numberedRecords(20);
    records[2].sizeKb = 640000;
    records[3].sizeKb = 20000;
    testing_support::writeCategory(dir.path(), 1, records);
    testing_support::writeCategory(dir.path(), 2, testing_support::numberedRecords(20));
    testing_support::writeCategory(dir.path(), 3, testing_support::numberedRecords(20));
    Keys keys = Keys().start();
    click(keys, 5, FIRST_LIST_ROW + 2);  // row 3: the cursor goes there
    click(keys, 5, FIRST_LIST_ROW + 2, 2);
    click(keys, 5, FIRST_LIST_ROW + 3);
    click(keys, 5, FIRST_LIST_ROW + 3, 2);  // refused: 640000 + 20000 > 650000
    const std::size_t refusal = nextWait(keys);
    click(keys, 5, 1);  // closes the refusal box
    click(keys, 5, FIRST_LIST_ROW + 2);
    click(keys, 5, FIRST_LIST_ROW + 2, 2);  // unmarks row 3
    const auto run = runScripted(dir.path(), keys);
    ASSERT_TRUE(run.ranOutOfKeys);
    ASSERT_GE(run.passes.size(), 6U);
    EXPECT_TRUE(order::isMarked(run.passes[1].order.tag, records[2].update.get(), 1));
    EXPECT_EQ(run.passes[1].browse.list.row, 4) << "a row on, as after Space";
    EXPECT_EQ(run.passes[3].order.used, 640000);
    EXPECT_NE(run.frame(refusal).line(14).find("Nema vise mjesta na CD-u!"), std::string::npos)
        << run.frame(refusal).trimmedLine(14);
    EXPECT_EQ(run.lastPass().order.used, 0);
    EXPECT_FALSE(order::isMarked(run.lastPass().order.tag, records[2].update.get(), 1));
}

// Every form a click on row 3 reaches the program in, through the terminal's own reading:
// reports the terminal reads itself (SGR, one at a time or written in one read), and button
// states curses hands over (a press and a release apart, or a click or a double-click
// curses counted from reports that came in one read). A click puts the cursor on row 3; a
// double-click also marks it and moves a row on.
TEST(MouseTest, EveryFormOfAClickAndADoubleClickDoesTheSame) {
    using Clock = terminal::ClickCounter::Clock;
    struct Form {
        const char* what;
        // The reports, each with the milliseconds since the first.
        std::function<std::vector<std::pair<runtime::MouseEvent, int>>()> events;
        bool doubleClick;
    };
    constexpr int X = 20;
    constexpr int Y = FIRST_LIST_ROW + 2;
    const auto sgr = [](const std::vector<std::pair<std::string, int>>& reports) {
        std::vector<std::pair<runtime::MouseEvent, int>> out;
        out.reserve(reports.size());
        for (const auto& [body, ms] : reports) {
            out.emplace_back(terminal::sgrMouseReport(body).value(), ms);
        }
        return out;
    };
    const auto curses = [](const std::vector<std::pair<mmask_t, int>>& states) {
        std::vector<std::pair<runtime::MouseEvent, int>> out;
        for (const auto& [state, ms] : states) {
            for (const runtime::MouseEvent& event :
                 terminal::mouseFromCurses(state, X - 1, Y - 1)) {
                out.emplace_back(event, ms);
            }
        }
        return out;
    };
    const std::string press = "0;" + std::to_string(X) + ";" + std::to_string(Y) + "M";
    const std::string release = "0;" + std::to_string(X) + ";" + std::to_string(Y) + "m";
    const std::vector<Form> forms = {
        {"SGR press and release apart",
         [&] {
             return sgr({{press, 0}, {release, 50}});
         },
         false},
        {"SGR press and release in one read",
         [&] {
             return sgr({{press, 0}, {release, 0}});
         },
         false},
        {"SGR press alone",
         [&] {
             return sgr({{press, 0}});
         },
         false},
        {"SGR four reports in one read",
         [&] {
             return sgr({{press, 0}, {release, 0}, {press, 0}, {release, 0}});
         },
         true},
        {"SGR two clicks apart",
         [&] {
             return sgr({{press, 0}, {release, 50}, {press, 150}, {release, 200}});
         },
         true},
        {"curses press and release apart",
         [&] {
             return curses({{BUTTON1_PRESSED, 0}, {BUTTON1_RELEASED, 50}});
         },
         false},
        {"curses click",
         [&] {
             return curses({{BUTTON1_CLICKED, 0}});
         },
         false},
        {"curses double-click",
         [&] {
             return curses({{BUTTON1_DOUBLE_CLICKED, 0}});
         },
         true},
        {"curses two clicks apart",
         [&] {
             return curses({{BUTTON1_CLICKED, 0}, {BUTTON1_CLICKED, 150}});
         },
         true},
    };
    TempDir dir;
    writeCatalogue(dir.path(), 30, 20, 20);
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        terminal::ClickCounter counter;
        const Clock::time_point start = Clock::now();
        Keys keys = Keys().start();
        for (const auto& [event, ms] : form.events()) {
            keys.event(counter.count(event, start + std::chrono::milliseconds(ms)));
        }
        const auto run = runScripted(dir.path(), keys);
        const auto& pass = run.lastPass();
        EXPECT_EQ(pass.browse.list.row, form.doubleClick ? 4 : 3);
        EXPECT_EQ(pass.order.used > 0, form.doubleClick) << "row 3 marked";
    }
}

// A click where the program waits for any key counts as that key: the start screen, the
// help, a notice; a click on "F1 - HELP" opens the help.
TEST(MouseTest, AClickAnswersAWaitAndOpensTheHelp) {
    TempDir dir;
    writeCatalogue(dir.path(), 30, 20, 20);
    Keys keys;
    click(keys, 30, 20);  // the start screen
    const std::size_t list = nextWait(keys);
    click(keys, 52, HELP_ROW);  // just before "F1 - HELP"
    click(keys, 53, HELP_ROW);  // its "F"
    const std::size_t help = nextWait(keys) - 1;
    click(keys, 1, 1);          // closes the help
    click(keys, 61, HELP_ROW);  // its "P"
    click(keys, 70, 20);        // closes the help
    keys.text("F").text("nothing like it").enter();
    const std::size_t notFound = nextWait(keys);
    click(keys, 70, 20);  // closes the notice
    const auto run = runScripted(dir.path(), keys);
    ASSERT_TRUE(run.ranOutOfKeys);
    EXPECT_EQ(run.frame(list).text(2, 5, 5), "TITLE");
    EXPECT_EQ(run.frame(help + 1).text(1, 5, 10), run.frame(list).text(1, 5, 10))
        << "a click before the label does nothing";
    const auto helpShown = [](const testing_support::Frame& frame) {
        for (int y = 1; y <= 25; ++y) {
            if (frame.line(y).find("F1 - POMOC") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_FALSE(helpShown(run.frame(help)));
    EXPECT_TRUE(helpShown(run.frame(help + 1)));
    EXPECT_FALSE(helpShown(run.frame(help + 2)));
    EXPECT_TRUE(helpShown(run.frame(help + 3)));
    EXPECT_NE(run.frame(notFound).line(14).find("Podatak nije nadjen!"), std::string::npos);
    EXPECT_EQ(run.lastFrame().line(14).find("Podatak nije nadjen!"), std::string::npos);
}

}  // namespace

/*
 * Checks how the text of an SGR mouse report becomes a MouseEvent, and how successive events are
 * counted into double and triple clicks. The parser works on the body alone, button;column;row and
 * a final M for a press or m for a release, and gives nothing for a body it does not take. The
 * counter is handed the time with each event, so the tests set the clock themselves and never
 * wait.
 */
#include "terminal/mouse_decode.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace {

using runtime::MouseAction;
using runtime::MouseButton;
using runtime::MouseEvent;
using terminal::ClickCounter;
using terminal::sgrMouseReport;

TEST(SgrMouseReport, ButtonsWheelAndTheCellAsXtermWritesThem) {
    // The button number is a sum of bits: 24 is left (0) with Meta and Ctrl (8 + 16), 81 is wheel
    // down (65) with Ctrl (16), and 35 is motion (32) with no button (3). Cells are one-based
    // already, so they pass through unchanged and column 0 is refused. 65535 is the largest cell
    // taken and 65536 the first refused.
    const std::vector<std::tuple<std::string, std::optional<MouseEvent>>> cases = {
        {"0;10;7M", MouseEvent{MouseButton::Left, MouseAction::Press, 10, 7}},
        {"0;10;7m", MouseEvent{MouseButton::Left, MouseAction::Release, 10, 7}},
        {"1;1;1M", MouseEvent{MouseButton::Middle, MouseAction::Press, 1, 1}},
        {"2;80;25m", MouseEvent{MouseButton::Right, MouseAction::Release, 80, 25}},
        {"64;3;9M", MouseEvent{MouseButton::WheelUp, MouseAction::Press, 3, 9}},
        {"65;3;9M", MouseEvent{MouseButton::WheelDown, MouseAction::Press, 3, 9}},
        // Shift (4), Meta (8) and Ctrl (16) leave the button as it is.
        {"4;5;6M", MouseEvent{MouseButton::Left, MouseAction::Press, 5, 6}},
        {"24;5;6M", MouseEvent{MouseButton::Left, MouseAction::Press, 5, 6}},
        {"81;5;6M", MouseEvent{MouseButton::WheelDown, MouseAction::Press, 5, 6}},
        // Cells past the old reports' 223 columns.
        {"0;300;120M", MouseEvent{MouseButton::Left, MouseAction::Press, 300, 120}},
        // Motion, a wheel's release, buttons the program lacks, and what is no report.
        {"32;10;7M", std::nullopt},
        {"35;10;7M", std::nullopt},
        {"64;3;9m", std::nullopt},
        {"3;1;1M", std::nullopt},
        {"128;1;1M", std::nullopt},
        {"0;0;7M", std::nullopt},
        {"0;10M", std::nullopt},
        {"0;10;7", std::nullopt},
        {"0;10;7;1M", std::nullopt},
        {"a;10;7M", std::nullopt},
        {"-1;10;7M", std::nullopt},
        {"", std::nullopt},
        // Cells beyond any screen: past a signed int, and past what a size can hold.
        {"0;2147483648;1M", std::nullopt},
        {"0;1;2147483648M", std::nullopt},
        {"0;2147483647;1M", std::nullopt},
        {"0;65536;1M", std::nullopt},
        {"0;65535;65535M", MouseEvent{MouseButton::Left, MouseAction::Press, 65535, 65535}},
    };
    for (const auto& [body, event] : cases) {
        EXPECT_EQ(sgrMouseReport(body), event) << body;
    }
}

TEST(SgrMouseReport, ABodyEndsWithItsFinalLetter) {
    // Either letter ends a body. Without one it is still incomplete, and the empty body counts as
    // incomplete too.
    EXPECT_TRUE(terminal::sgrMouseBodyEnds("0;1;1M"));
    EXPECT_TRUE(terminal::sgrMouseBodyEnds("0;1;1m"));
    EXPECT_FALSE(terminal::sgrMouseBodyEnds("0;1;1"));
    EXPECT_FALSE(terminal::sgrMouseBodyEnds(""));
}

// The presses of one button on one cell within the interval count up; anything between
// them that is another press, or a wait past the interval, starts again.
TEST(ClickCounter, QuickPressesOnOneCellAreADoubleClick) {
    using std::chrono::milliseconds;
    const MouseEvent press{MouseButton::Left, MouseAction::Press, 10, 7};
    const MouseEvent release{MouseButton::Left, MouseAction::Release, 10, 7};
    const MouseEvent elsewhere{MouseButton::Left, MouseAction::Press, 11, 7};
    const MouseEvent right{MouseButton::Right, MouseAction::Press, 10, 7};
    const MouseEvent wheel{MouseButton::WheelUp, MouseAction::Press, 10, 7};
    // A made-up start, an hour past the clock's epoch, so that the first event does not fall on a
    // default time_point.
    const auto t0 = ClickCounter::Clock::time_point{} + std::chrono::hours(1);
    // Taken from the class, so the two boundary cases follow the interval if it changes.
    const auto gap = ClickCounter::DOUBLE_CLICK_INTERVAL;

    // One event, its distance in time, and the count expected for it.
    struct Step {
        MouseEvent event;
        milliseconds after;  // since the step before
        int clicks;
    };
    // The interval is inclusive: a press exactly gap later is the second click, one millisecond
    // more starts again at 1. A release reports 1 even after a double-click, without ending the
    // run. A right press between two left ones resets the count, whereas a wheel notch reports 1
    // and leaves it, so the next left press is 2.
    const std::vector<std::tuple<std::string, std::vector<Step>>> cases = {
        {"a double-click",
         {{press, {}, 1},
          {release, milliseconds(50), 1},
          {press, milliseconds(50), 2},
          {release, milliseconds(50), 1}}},
        {"a triple-click",
         {{press, {}, 1}, {press, milliseconds(100), 2}, {press, milliseconds(100), 3}}},
        {"at the interval", {{press, {}, 1}, {press, gap, 2}}},
        {"past the interval", {{press, {}, 1}, {press, gap + milliseconds(1), 1}}},
        {"on another cell", {{press, {}, 1}, {elsewhere, milliseconds(50), 1}}},
        {"another button between",
         {{press, {}, 1}, {right, milliseconds(50), 1}, {press, milliseconds(50), 1}}},
        {"the wheel between",
         {{press, {}, 1}, {wheel, milliseconds(50), 1}, {press, milliseconds(50), 2}}},
        {"a release stays 1", {{release, {}, 1}, {release, milliseconds(10), 1}}},
    };
    for (const auto& [what, steps] : cases) {
        // A fresh counter for each case, or the last press of one would count towards the first of
        // the next.
        ClickCounter counter;
        auto at = t0;
        for (const Step& step : steps) {
            // The distances add up: in the double-click case the second press comes 50 + 50 = 100
            // ms after the first.
            at += step.after;
            EXPECT_EQ(counter.count(step.event, at).clicks, step.clicks) << what;
        }
    }
}

}  // namespace

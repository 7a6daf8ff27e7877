// Esc when it would lose marks not saved: the question, its answers, and when Esc leaves at
// once as it always has.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using testing_support::cp437;
using testing_support::Keys;
using testing_support::nextWait;
using testing_support::runScripted;
using testing_support::TempDir;
using testing_support::writeCatalogue;

// 44 characters, which puts the box's left side in column 16 and the question itself in columns 17
// to 60.
constexpr std::string_view QUESTION = " Narudzba nije snimljena! Izaci ipak? (d/N) ";
// The box's left frame column, centred as every box at row 10 is.
constexpr int BOX_COLUMN = 40 - static_cast<int>(QUESTION.size()) / 2 - 2;

// Extends `keys` in place and returns the same object. The last blank only dismisses the notice,
// so it marks nothing.
Keys& saveAs(Keys& keys, std::string_view file) {
    keys.byte('S');
    for (const std::string_view answer : {"Ivo Ivanovic", "Ilica 1", "123456"}) {
        keys.text(answer).enter();
    }
    return keys.text(file).enter().byte(' ');  // the notice of the save
}

// `asks` and `leaves` are separate because Esc can leave without a question, and a question can be
// answered either way.
struct LeaveCase {
    std::string_view what;
    Keys before;  // after the start, before Esc
    Keys answer;  // after Esc, when it asks
    bool asks;
    bool leaves;
};

// Each case plays its keys in a run of its own, then checks whether the question was drawn and
// whether the program ended. The longer scripts are built from copies of the shorter ones, so a
// change to `saved` reaches all that follow.
TEST(LeaveQuestion, EscAsksOnlyWhenMarksWouldBeLost) {
    Keys saved = Keys().byte(' ');
    saveAs(saved, "order");
    Keys savedThenMarked = saved;
    savedThenMarked.byte(' ');
    // C answered with d clears the marks, so those present after L come from the file. The final
    // blank dismisses the notice of the load.
    Keys loaded = saved;
    loaded.text("Cd").byte('L').text("order").enter().byte(' ');
    // The first record is already marked by the load and a blank there would unmark it, so the new
    // mark goes on the second.
    Keys loadedThenMarked = loaded;
    loadedThenMarked.home().down().byte(' ');
    // A mark moves the cursor down a row, which is why unmarking needs Up first and two blanks in
    // a row mark two records.
    const std::vector<LeaveCase> cases = {
        {"nothing marked", Keys(), Keys(), false, true},
        {"a mark, d", Keys().byte(' '), Keys().byte('d'), true, true},
        {"a mark, D", Keys().byte(' '), Keys().byte('D'), true, true},
        {"a mark, n", Keys().byte(' '), Keys().byte('n'), true, false},
        {"a mark, Enter", Keys().byte(' '), Keys().enter(), true, false},
        {"a mark, Esc", Keys().byte(' '), Keys().esc(), true, false},
        {"a mark, a special key", Keys().byte(' '), Keys().down(), true, false},
        {"marked and unmarked again", Keys().byte(' ').up().byte(' '), Keys(), false, true},
        {"marks cleared by C", Keys().text("  Cd"), Keys(), false, true},
        {"marks kept by C answered n", Keys().text("  Cn"), Keys().byte('d'), true, true},
        {"after S", saved, Keys(), false, true},
        {"a mark after S", savedThenMarked, Keys().byte('n'), true, false},
        {"after L", loaded, Keys(), false, true},
        {"a mark added after L", loadedThenMarked, Keys().byte('d'), true, true},
    };
    for (const LeaveCase& c : cases) {
        SCOPED_TRACE(std::string(c.what));
        // A new directory for each case keeps an order saved by one from being found by the next.
        TempDir dir;
        writeCatalogue(dir.path(), 30);
        Keys keys = Keys().start();
        for (const auto& event : c.before.events()) {
            keys.event(event);
        }
        keys.esc();
        // Must be taken after Esc and before the answer is added: it numbers the wait at which the
        // question would stand.
        const std::size_t asked = nextWait(keys);
        for (const auto& event : c.answer.events()) {
            keys.event(event);
        }
        const auto run = runScripted(dir.path(), keys);
        // A program that stays uses up the script and wants another key; one that leaves ends by
        // itself.
        EXPECT_EQ(run.ranOutOfKeys, !c.leaves) << run.outcome.lastLine;
        if (c.leaves) {
            EXPECT_EQ(run.outcome.status, 0);
            EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
            EXPECT_EQ(run.finalFrame().trimmedLine(1), " Have a nize (D)OS(2)!");
        }
        // The size is tested first because a run that left on Esc has no frame with this number.
        // Comparing with `asks` fails both a missing question and a needless one.
        EXPECT_EQ(run.frames.size() >= asked &&
                      run.frame(asked).text(BOX_COLUMN + 1, 11, QUESTION.size()) == QUESTION,
                  c.asks);
        if (c.asks) {
            const auto& box = run.frame(asked);
            EXPECT_EQ(box.text(BOX_COLUMN, 10, 1), cp437("┌"));
            EXPECT_EQ(box.text(BOX_COLUMN + static_cast<int>(QUESTION.size()) + 1, 13, 1),
                      cp437("┘"));
        }
        if (c.asks && !c.leaves) {
            // The program goes on: the box is gone and the marks are kept.
            EXPECT_EQ(run.lastFrame().text(BOX_COLUMN + 1, 11, QUESTION.size()).find("Narudzba"),
                      std::string::npos);
            // Each case that reaches this check began with a blank on the first record, so one
            // lookup serves them all.
            EXPECT_TRUE(order::isMarked(run.lastPass().order.tag, 1, 1));
        }
    }
}

}  // namespace

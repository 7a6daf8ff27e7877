#include <gtest/gtest.h>

#include <string>

#include "order/tag_block.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using testing_support::cp437;
using testing_support::Keys;
using testing_support::runScripted;
using testing_support::ScriptedRun;
using testing_support::TempDir;
using testing_support::writeCatalogue;

constexpr std::string_view QUESTION = " Da li zelite ponistiti izbor? (d/N) ";

// One mark in each category (update 1 everywhere, 100 kB each), then C and `answer`.
// `ending` ends the run; Esc asks before it drops the marks, so it ends with Esc and d.
ScriptedRun askAfterMarking(const Keys& answer, const Keys& ending = Keys().esc().byte('d')) {
    TempDir dir;
    writeCatalogue(dir.path(), 20, 20, 20);
    Keys keys = Keys().start().text(" 2 3 C");
    for (const auto& event : answer.events()) {
        keys.repeat(1, event);
    }
    for (const auto& event : ending.events()) {
        keys.repeat(1, event);
    }
    return runScripted(dir.path(), keys);
}

constexpr std::size_t C_PASS = 5;  // Space, 2, Space, 3, Space, then C

bool allThreeMarked(const order::OrderState& state) {
    return order::isMarked(state.tag, 1, 1) && order::isMarked(state.tag, 1, 2) &&
           order::isMarked(state.tag, 1, 3) && state.used == 300;
}

TEST(ResetQuestion, OnlySmallOrCapitalDResetsAllThreeCategories) {
    struct Case {
        const char* what;
        Keys answer;
        bool resets;
    };
    const Case cases[] = {
        {"d", Keys().text("d"), true},  {"D", Keys().text("D"), true},
        {"n", Keys().text("n"), false}, {"Enter", Keys().enter(), false},
        {"Esc", Keys().esc(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptedRun run = askAfterMarking(c.answer);
        ASSERT_GT(run.passes.size(), C_PASS);
        ASSERT_TRUE(allThreeMarked(run.passes[C_PASS - 1].order));
        // The question is the key wait of the C pass: title, list, five passes, then it.
        const auto& asked = run.frame(8);
        EXPECT_EQ(asked.text(20, 10, 39), cp437("┌─────────────────────────────────────┐"));
        EXPECT_EQ(asked.text(21, 11, 37), QUESTION);
        const auto& after = run.passes[C_PASS].order;
        if (c.resets) {
            EXPECT_EQ(after.tag.marks.bytes, order::MarkTable{}.bytes);
            EXPECT_EQ(after.used, 0);
            EXPECT_EQ(run.frame(9).text(44, 23, 7), " 650000");
        } else {
            EXPECT_TRUE(allThreeMarked(after));
        }
        // Esc at the question is its answer only: the run goes on to the next Esc, which asks
        // before it drops the marks kept.
        EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
        EXPECT_FALSE(run.ranOutOfKeys);
    }
}

TEST(ResetQuestion, SpecialKeyAnswersWithItsZeroAndItsScanCodeIsTheNextKey) {
    // Delete is 0 and 83: the 0 answers "no", and 83 ("S") is the next pass's key, which
    // saves the order.
    const ScriptedRun run = askAfterMarking(Keys().del(), Keys().esc().esc().byte('d'));
    ASSERT_GT(run.passes.size(), C_PASS + 1);
    EXPECT_TRUE(allThreeMarked(run.passes[C_PASS].order));
    const auto& next = run.passes[C_PASS + 1];
    EXPECT_EQ(next.browse.prevKey, 83) << "the scan code was that pass's key";
    EXPECT_TRUE(allThreeMarked(next.order));
    EXPECT_EQ(next.browse.list.row, run.passes[C_PASS].browse.list.row)
        << "never taken as navigation";
    // The save asks its first question (the frame after the reset question); the first Esc
    // ends it unsaved, the second asks before it drops the marks, and d ends the run.
    EXPECT_NE(run.frame(9).line(11).find("Upisite Vase ime i prezime..............:"),
              std::string::npos)
        << run.frame(9).trimmedLine(11);
    EXPECT_EQ(run.passes.size(), C_PASS + 3);
}

}  // namespace

// Categories past 32,767 records: every position is a 32-bit index, so End, Page Down, the
// search, the listing and the sort are right on the last record as on the first (a 16-bit
// top wrapped: End read past the file, Page Down went negative, a hit was never found).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using catalogue::CdRecord;
using testing_support::Keys;
using testing_support::runScripted;
using testing_support::ScriptedRun;
using testing_support::TempDir;

constexpr int LAST_MARKED = 50;  // the last records share update number 1
constexpr std::string_view LAST_NAME = "ZADNJI NASLOV";

std::string titleOf(int i) {
    std::string digits = std::to_string(i);
    return "TITLE " + std::string(5 - std::min<std::size_t>(5, digits.size()), '0') + digits;
}

// Names in order, the last one unlike any other; update numbers 2..4000 over and over, then
// 1 for the last LAST_MARKED records, so that marking the last record marks exactly those.
std::vector<CdRecord> largeCategory(int count) {
    std::vector<CdRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const bool last = i == count - 1;
        const auto update = static_cast<std::int16_t>(i >= count - LAST_MARKED ? 1 : 2 + i % 3999);
        records.push_back(testing_support::makeRecord(
            {.name = last ? std::string(LAST_NAME) : titleOf(i), .sizeKb = 10, .update = update}));
    }
    return records;
}

class LargeCategory : public ::testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        testing_support::writeCategory(dir.path(), 1, largeCategory(GetParam()));
        testing_support::writeCategory(dir.path(), 2, testing_support::numberedRecords(20));
        testing_support::writeCategory(dir.path(), 3, testing_support::numberedRecords(20));
    }
    [[nodiscard]] ScriptedRun run(const Keys& keys) const { return runScripted(dir.path(), keys); }

    // The list stands on its last page with the cursor on the last record.
    void expectOnLastRecord(const ScriptedRun& r, const std::string& what) const {
        const int count = GetParam();
        ASSERT_FALSE(r.passes.empty()) << what;
        EXPECT_EQ(r.lastPass().browse.list.top, count - 18) << what;
        EXPECT_EQ(r.lastPass().browse.list.row, 18) << what;
        const testing_support::Frame& shown = r.lastFrame();
        EXPECT_EQ(shown.text(2, 22, static_cast<int>(LAST_NAME.size())), LAST_NAME) << what;
        EXPECT_EQ(shown.text(2, 21, 11), titleOf(count - 2)) << what;
        // The status line keeps its layout: five digits in the field of five.
        EXPECT_EQ(shown.text(1, 23, 18), "  REDNI BROJ:" + std::to_string(count - 1)) << what;
        EXPECT_EQ(shown.text(19, 23, 24), "; OSTALO MJESTA NA CD-U:") << what;
    }

    TempDir dir;
};

TEST_P(LargeCategory, EndShowsTheLastPage) {
    const ScriptedRun r = run(Keys().start().end());
    EXPECT_TRUE(r.ranOutOfKeys) << r.outcome.lastLine;
    expectOnLastRecord(r, "End");
}

TEST_P(LargeCategory, PageDownReachesTheLastPageAndStaysThere) {
    Keys keys = Keys().start();
    for (int i = 0; i < GetParam() / 18 + 2; ++i) {
        keys.pageDown();
    }
    const ScriptedRun r = run(keys);
    EXPECT_TRUE(r.ranOutOfKeys) << r.outcome.lastLine;
    expectOnLastRecord(r, "Page Down");
}

TEST_P(LargeCategory, TheSearchFindsTheLastRecord) {
    const ScriptedRun r = run(Keys().start().byte('F').text("zadnji").enter());
    EXPECT_TRUE(r.ranOutOfKeys) << r.outcome.lastLine;
    expectOnLastRecord(r, "search");
}

TEST_P(LargeCategory, TheListingPagesTheMarksOfTheLastRecords) {
    // Space on the last record marks the LAST_MARKED records of its update number: 21 rows
    // a page, so the listing waits after 21, after 42 and at its end.
    Keys keys = Keys().start().end().byte(' ').byte('W');
    for (int i = 0; i < 5; ++i) {
        keys.byte('0');
    }
    const ScriptedRun r = run(keys);
    EXPECT_EQ(r.passes.at(2).order.used, 10) << "the total counts the record marked";
    const std::size_t listingFrom = 5;  // title, list, End's two waits, Space's redraw
    int pages = 0;
    for (std::size_t n = listingFrom; n <= r.frames.size(); ++n) {
        for (int y = 1; y <= 25; ++y) {
            if (r.frame(n).trimmedLine(y) == " Pritisnite bilo koju tipku...") {
                ++pages;
            }
        }
    }
    EXPECT_EQ(pages, 3);
}

TEST_P(LargeCategory, SortKeepsThePlaceAndPutsTheLastRecordLast) {
    const int count = GetParam();
    std::vector<CdRecord> reversed = largeCategory(count);
    std::reverse(reversed.begin(), reversed.end());
    testing_support::writeCategory(dir.path(), 1, reversed);
    const ScriptedRun r = run(Keys().start().end().byte('Z'));
    EXPECT_TRUE(r.ranOutOfKeys) << r.outcome.lastLine;
    const std::vector<CdRecord> sorted = testing_support::readRecords(dir / "data1a.cd");
    ASSERT_EQ(sorted.size(), static_cast<std::size_t>(count));
    EXPECT_TRUE(std::is_sorted(
        sorted.begin(), sorted.end(),
        [](const CdRecord& a, const CdRecord& b) { return a.name.view() < b.name.view(); }));
    expectOnLastRecord(r, "Z");
}

INSTANTIATE_TEST_SUITE_P(Records, LargeCategory, ::testing::Values(32767, 32768, 70000),
                         [](const auto& info) { return std::to_string(info.param); });

}  // namespace

#include "sort/sort_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using catalogue::SortKey;
using testing_support::Keys;
using testing_support::makeRecord;
using testing_support::runScripted;
using testing_support::TempDir;
using testing_support::writeCatalogue;

TEST(SortKeys, StartUpSortsEveryCategoryByName) {
    sort::SortState state;
    sort::initSortKeys(state);
    EXPECT_EQ(state.sortName[1].str(), "Imenu        ");
    EXPECT_EQ(state.sortName[2].str(), "Sifri        ");
    EXPECT_EQ(state.sortName[3].str(), "CD broju     ");
    EXPECT_EQ(state.sortName[4].str(), "Datum(update)");
    for (int c = 1; c <= 3; ++c) {
        EXPECT_EQ(state.sortBy[c], 1);
    }
}

// The key name as the status line shows it, row 24 from column 33.
std::string statusKey(const testing_support::Frame& frame) {
    return frame.text(33, 24, 13);
}

TEST(NextSortKey, XStepsTheKeyOfTheCategoryOnScreenOnlyAndFourPressesReturn) {
    TempDir dir;
    writeCatalogue(dir.path(), 20);
    const auto run = runScripted(dir.path(), Keys().start().text("xXxX").esc());
    ASSERT_EQ(run.passes.size(), 5U);
    const std::uint8_t expected[] = {2, 3, 4, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(run.passes[i].sort.sortBy[1], expected[i]) << "after press " << i + 1;
        EXPECT_EQ(run.passes[i].sort.sortBy[2], 1);
        EXPECT_EQ(run.passes[i].sort.sortBy[3], 1);
    }
    // Frames: title screen, the first list, then one after each pass.
    EXPECT_EQ(statusKey(run.frame(2)), "Imenu        ");
    EXPECT_EQ(statusKey(run.frame(3)), "Sifri        ");
    EXPECT_EQ(statusKey(run.frame(4)), "CD broju     ");
    EXPECT_EQ(statusKey(run.frame(5)), "Datum(update)");
    EXPECT_EQ(statusKey(run.frame(6)), "Imenu        ");
}

TEST(NextSortKey, EachCategoryKeepsAndShowsItsOwnKey) {
    TempDir dir;
    writeCatalogue(dir.path(), 20);
    // Category 2 to code, category 3 to CD number, then back to 1 and 2 again.
    const auto run = runScripted(dir.path(), Keys().start().text("2x3xx12").esc());
    const auto& last = run.lastPass();
    EXPECT_EQ(last.sort.sortBy[1], 1);
    EXPECT_EQ(last.sort.sortBy[2], 2);
    EXPECT_EQ(last.sort.sortBy[3], 3);
    // Frames: title screen, the first list, then one after each of the seven passes.
    EXPECT_EQ(statusKey(run.frame(7)), "CD broju     ");  // after the second x in category 3
    EXPECT_EQ(statusKey(run.frame(8)), "Imenu        ");  // category 1
    EXPECT_EQ(statusKey(run.frame(9)), "Sifri        ");  // category 2 again
}

}  // namespace

/*
 * Checks the arithmetic of a scrolling list, mostly as tables of moves with the positions they
 * lead to. top is the index of the first record on the page and counts from 0, row is the cursor's
 * line on it and counts from 1, so the cursor's record is top + row - 1. A move may leave the list
 * out of range, and keepInBounds afterwards brings it back, which is why the two run in that
 * order.
 */
#include "ui/list_viewport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using ui::ListViewport;

// With 100 records the highest top is 100 - 18 = 82, which many of the expected values below come
// from.
constexpr int PAGE = 18;

ListViewport at(std::int32_t count, std::int32_t top, int row) {
    return {PAGE, count, top, static_cast<std::uint8_t>(row)};
}

struct MoveCase {
    std::string what;
    ListViewport start;
    std::function<void(ListViewport&)> move;
    // The position expected after the move and the bounds, in the same counting as the start.
    std::int32_t top;
    int row;
};

// Each move as the key loop makes it: the move, then the list kept in bounds.
TEST(ListViewport, MovesKeptInBounds) {
    const std::vector<MoveCase> cases = {
        {"Down in mid-page", at(100, 10, 5), [](auto& l) { ui::moveRows(l, 1); }, 10, 6},
        {"Down on the last row scrolls", at(100, 10, 18), [](auto& l) { ui::moveRows(l, 1); }, 11,
         18},
        {"Down on the last record stays", at(100, 82, 18), [](auto& l) { ui::moveRows(l, 1); }, 82,
         18},
        {"Up on row 1 scrolls back", at(100, 17, 1), [](auto& l) { ui::moveRows(l, -1); }, 16, 1},
        {"Up at the first record stays", at(100, 0, 1), [](auto& l) { ui::moveRows(l, -1); }, 0, 1},
        {"Page Down", at(100, 0, 7), [](auto& l) { ui::movePages(l, 1); }, 18, 1},
        {"Page Down past the end", at(100, 80, 3), [](auto& l) { ui::movePages(l, 1); }, 82, 18},
        {"Page Down on 30 records", at(30, 0, 1), [](auto& l) { ui::movePages(l, 1); }, 12, 18},
        {"Page Up", at(100, 40, 9), [](auto& l) { ui::movePages(l, -1); }, 22, 1},
        {"Page Up from top 5", at(100, 5, 18), [](auto& l) { ui::movePages(l, -1); }, 0, 1},
        {"Home", at(100, 60, 12), [](auto& l) { ui::moveHome(l); }, 0, 1},
        {"End", at(100, 0, 1), [](auto& l) { ui::moveEnd(l); }, 82, 18},
        {"End on exactly a page", at(18, 0, 1), [](auto& l) { ui::moveEnd(l); }, 0, 18},
        // End reaches the last record of a short list as Page Down does, not row 1.
        {"End on 5 records", at(5, 0, 3), [](auto& l) { ui::moveEnd(l); }, 0, 5},
        {"End on 1 record", at(1, 0, 1), [](auto& l) { ui::moveEnd(l); }, 0, 1},
        {"End on 17 records", at(17, 0, 1), [](auto& l) { ui::moveEnd(l); }, 0, 17},
        {"End on 19 records", at(19, 0, 1), [](auto& l) { ui::moveEnd(l); }, 1, 18},
        {"End on an empty list", at(0, 0, 1), [](auto& l) { ui::moveEnd(l); }, 0, 1},
        {"Down past the last of 5 records", at(5, 0, 5), [](auto& l) { ui::moveRows(l, 1); }, 0, 5},
        {"a list that shrank under the cursor", at(10, 30, 12), [](auto&) {}, 0, 10},
    };
    for (const MoveCase& c : cases) {
        // A copy, so that the start still holds the count to compare with.
        ListViewport list = c.start;
        c.move(list);
        ui::keepInBounds(list);
        EXPECT_EQ(list.top, c.top) << c.what;
        EXPECT_EQ(list.row, c.row) << c.what;
        EXPECT_EQ(list.count, c.start.count) << c.what;
        // For an empty list this is 0, the cursor resting on row 1 though no record is there.
        EXPECT_EQ(ui::cursorIndex(list), c.top + c.row - 1) << c.what;
    }
}

TEST(ListViewport, AMarkAdvancesTheCursorAndScrollsFromTheLastRow) {
    ListViewport list = at(100, 0, 17);
    ui::advanceAfterMark(list);
    EXPECT_EQ(list.top, 0);
    EXPECT_EQ(list.row, 18);
    ui::advanceAfterMark(list);
    EXPECT_EQ(list.top, 1);
    EXPECT_EQ(list.row, 18);
    // On the last record the page scrolls past it; the bounds bring it back.
    list = at(100, 82, 18);
    ui::advanceAfterMark(list);
    // The cursor's index is now 83 + 18 - 1 = 100, one past the last of 100 records, so it is not
    // to be used before the bounds are applied.
    EXPECT_EQ(list.top, 83);
    ui::keepInBounds(list);
    EXPECT_EQ(list.top, 82);
    EXPECT_EQ(list.row, 18);
}

TEST(ListViewport, ASearchHitOnRowOneUnlessOnTheLastPage) {
    struct Case {
        int found, count, top, row;
    };
    // found counts from 0. Record 95 of 100 cannot head a page, as top stops at 82, so it sits on
    // row 95 - 82 + 1 = 14; record 81 still can.
    for (const Case c :
         {Case{95, 100, 82, 14}, Case{82, 100, 82, 1}, Case{81, 100, 81, 1}, Case{99, 100, 82, 18},
          Case{0, 18, 0, 1}, Case{17, 18, 0, 18}, Case{3, 5, 0, 4}}) {
        // The old position must not matter: for 5 or 18 records a top of 40 is already out of
        // range.
        ListViewport list = at(c.count, 40, 9);
        ui::showRecord(list, c.found);
        EXPECT_EQ(list.top, c.top) << c.found << " of " << c.count;
        EXPECT_EQ(list.row, c.row) << c.found << " of " << c.count;
    }
}

// The page's height is the viewport's own: a taller or shorter page moves by its own rows.
TEST(ListViewport, ThePageHeightIsAValue) {
    ListViewport list{10, 100, 0, 1};
    ui::movePages(list, 1);
    ui::keepInBounds(list);
    EXPECT_EQ(list.top, 10);
    // Ten rows put the last page at 100 - 10 = 90.
    ui::moveEnd(list);
    ui::keepInBounds(list);
    EXPECT_EQ(list.top, 90);
    EXPECT_EQ(list.row, 10);
}

}  // namespace

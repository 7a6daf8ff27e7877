/*
 * Checks how marking a record, resetting an order and initialising one change the order state held
 * in memory. Marks are bytes looked up by update number and category, and a running total of
 * kilobytes has to move together with them.
 */
#include "order/marking.hpp"

#include <gtest/gtest.h>

#include <cstdint>

#include "support/fixtures.hpp"

namespace {

using testing_support::makeRecord;

TEST(ToggleRecordMark, SaysWhatItDidAndKeepsTheTotalInStep) {
    using order::MarkChange;
    struct Case {
        const char* what;
        std::int32_t usedBefore;
        std::uint8_t markBefore;
        std::int32_t sizeKb;
        std::int16_t update;
        MarkChange change;
        std::int32_t usedAfter;
    };
    // The total must stay below 650,000: 649,000 + 999 is accepted, 649,000 + 1,000 is refused and
    // leaves the total alone. Unmarking subtracts the record's size, 1000 - 400 = 600. Only a byte
    // of 1 means marked.
    const Case cases[] = {
        {"the total reaches 649,999", 649000, 0, 999, 7, MarkChange::Marked, 649999},
        {"the total would reach 650,000", 649000, 0, 1000, 7, MarkChange::Refused, 649000},
        {"unmarking", 1000, 1, 400, 7, MarkChange::Unmarked, 600},
        {"a mark byte of 2 counts as unmarked", 10, 2, 50, 7, MarkChange::Marked, 60},
        {"update 0 is no place in the table", 10, 0, 50, 0, MarkChange::NotHeld, 10},
        {"update 4001 is no place in the table", 10, 0, 50, 4001, MarkChange::NotHeld, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        order::OrderState state;
        state.used = c.usedBefore;
        // Updates 0 and 4001 have no byte in the table, so there is nothing to preset for them.
        if (order::MarkTable::holds(c.update, 1)) {
            state.tag.marks.at(c.update, 1) = c.markBefore;
        }
        const auto record = makeRecord({.name = "TITLE", .sizeKb = c.sizeKb, .update = c.update});
        EXPECT_EQ(order::toggleRecordMark(state, record, 1), c.change);
        EXPECT_EQ(state.used, c.usedAfter);
        // Holds for refused and unheld updates too, as those rows start unmarked; isMarked must
        // answer false even for 0 and 4001.
        EXPECT_EQ(order::isMarked(state.tag, c.update, 1), c.change == MarkChange::Marked);
    }
}

TEST(ResetOrder, ClearsMarksTotalAndFlagsButKeepsTheCustomer) {
    order::OrderState state;
    order::initOrder(state);
    // Covers both ends of the update range, 1 and 4000, and a byte other than 0 or 1, so a reset
    // that clears only part of the table or only the 1s fails.
    state.tag.marks.at(1, 1) = 1;
    state.tag.marks.at(4000, 3) = 1;
    state.tag.marks.at(17, 2) = 9;
    state.tag.customerName = "Ivan Horvat";
    state.tag.address = "Ilica 1";
    state.tag.phone = "123456";
    state.tag.fileName = "narudzba";
    state.tag.checksum = 321;
    state.tag.saved = 1;
    state.loaded = 1;
    state.used = 12345;

    order::resetOrder(state);

    EXPECT_EQ(state.tag.marks.bytes, order::MarkTable{}.bytes);
    EXPECT_EQ(state.used, 0);
    EXPECT_EQ(state.loaded, 0);
    EXPECT_EQ(state.tag.saved, 0);
    EXPECT_EQ(state.tag.customerName.str(), "Ivan Horvat");
    EXPECT_EQ(state.tag.address.str(), "Ilica 1");
    EXPECT_EQ(state.tag.phone.str(), "123456");
    EXPECT_EQ(state.tag.fileName.str(), "narudzba");
    // 321 is not the checksum of this telephone number, so a reset that recalculated it would be
    // noticed.
    EXPECT_EQ(state.tag.checksum.get(), 321);
    EXPECT_EQ(state.tag.header.str(), "Dont chnge file4.5");
}

// The state starts out dirty, which shows that initOrder clears old values and does not rely on a
// fresh object.
TEST(InitOrder, SetsTheHeaderAndClearsMarksAndFlags) {
    order::OrderState state;
    state.tag.marks.at(5, 2) = 1;
    state.tag.saved = 1;
    state.loaded = 1;
    order::initOrder(state);
    EXPECT_EQ(state.tag.header.str(), "Dont chnge file4.5");
    EXPECT_EQ(state.tag.marks.bytes, order::MarkTable{}.bytes);
    EXPECT_EQ(state.tag.saved, 0);
    EXPECT_EQ(state.loaded, 0);
}

}  // namespace

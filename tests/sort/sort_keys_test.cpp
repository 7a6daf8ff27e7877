#include "sort/sort_keys.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using sort::KeyText;
using sort::SortKey;
using testing_support::Keys;
using testing_support::makeRecord;
using testing_support::runScripted;
using testing_support::TempDir;
using testing_support::writeCatalogue;

KeyText text(std::string_view value) {
    KeyText key;
    key.assign(value);
    return key;
}

std::string updateKey(std::int16_t update) {
    return sort::sortKeyText(makeRecord({.name = "X", .update = update}), SortKey::Update).str();
}

TEST(SortKeyText, KeysOneToThreeAreTheStoredFieldUntouched) {
    const auto record = makeRecord({.name = " mixed Case ", .code = "ab C", .cdNumber = " 9"});
    EXPECT_EQ(sort::sortKeyText(record, SortKey::Name).str(), " mixed Case ");
    EXPECT_EQ(sort::sortKeyText(record, SortKey::Code).str(), "ab C");
    EXPECT_EQ(sort::sortKeyText(record, SortKey::CdNumber).str(), " 9");
}

TEST(SortKeyText, DamagedLengthByteReadsNoFurtherThanTheField) {
    auto record = makeRecord({.name = "N", .code = "ABCDEFGH"});
    record.code.length = 200;
    EXPECT_EQ(sort::sortKeyText(record, SortKey::Code).str(), "ABCDEFGH");
}

TEST(SortKeyText, UpdateNumberIsRightAlignedToFourCharacters) {
    struct Case {
        std::int16_t update;
        std::string_view expected;
    };
    const Case cases[] = {{5, "   5"},        {123, " 123"},  {4000, "4000"},   {0, "   0"},
                          {-5, "  -5"},       {-123, "-123"}, {-1234, "-1234"}, {12345, "12345"},
                          {-32768, "-32768"}, {9999, "9999"}};
    for (const Case& c : cases) {
        EXPECT_EQ(updateKey(c.update), c.expected) << c.update;
    }
}

TEST(KeyOrder, BytewiseUnsignedWithAPrefixFirst) {
    struct Case {
        std::string_view a, b;
        bool aGreater;
    };
    const Case cases[] = {
        {"ABC", "AB", true},                             // a proper prefix sorts first
        {"AB", "ABC", false},      {"AB", "AB", false},  // equal keys: neither is greater
        {"", "", false},           {"A", "", true},
        {"apple", "Zebra", true},                          // capitals before small letters
        {"Zebra", "apple", false}, {"ABC ", "ABC", true},  // a stored trailing space counts
        {" 9", "10", false},                               // a space before digits
        {"9", "10", true},                                 // texts, not numbers
        {"\x80", "z", true},                               // bytes above 127 after plain ASCII
        {"z", "\xFF", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sort::keyGreater(text(c.a), text(c.b)), c.aGreater)
            << '"' << c.a << "\" > \"" << c.b << '"';
    }
}

TEST(KeyOrder, UpdateNumbersOrderByValueAndOddOnesByText) {
    // Each list is in key order: every key is greater than the one before it.
    const std::int16_t orders[][3] = {{9, -5, 10}, {1000, 10000, 1001}, {999, -123, 1000}};
    for (const auto& order : orders) {
        for (int i = 0; i + 1 < 3; ++i) {
            const auto before = text(updateKey(order[i]));
            const auto after = text(updateKey(order[i + 1]));
            EXPECT_TRUE(sort::keyGreater(after, before)) << order[i] << " before " << order[i + 1];
            EXPECT_FALSE(sort::keyGreater(before, after)) << order[i] << " before " << order[i + 1];
        }
    }
}

TEST(KeyOrder, RecordComparisonAgreesWithTheKeyTexts) {
    const catalogue::CdRecord records[] = {
        makeRecord({.name = "AB", .code = "K1", .cdNumber = "9", .update = 9}),
        makeRecord({.name = "ABC", .code = "K10", .cdNumber = "10", .update = -5}),
        makeRecord({.name = "Zebra", .code = "k1", .cdNumber = " 9", .update = 10}),
        makeRecord({.name = "apple", .code = "", .cdNumber = "", .update = 10000}),
        makeRecord({.name = "ABC ", .code = "K1", .cdNumber = "9", .update = 1001}),
        makeRecord({.name = "\x81"
                            "ber",
                    .code = "K1 ",
                    .cdNumber = "10",
                    .update = -32768})};
    for (int key = 1; key <= 4; ++key) {
        const auto k = static_cast<SortKey>(key);
        for (const auto& a : records) {
            for (const auto& b : records) {
                EXPECT_EQ(sort::recordGreater(a, b, k),
                          sort::keyGreater(sort::sortKeyText(a, k), sort::sortKeyText(b, k)))
                    << "key " << key << ": " << a.name.str() << " vs " << b.name.str();
            }
        }
    }
}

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

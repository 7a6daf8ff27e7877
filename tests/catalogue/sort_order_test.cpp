// The order of the sort keys: the key text of a record and the order of two key texts.
#include "catalogue/sort_order.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/fixtures.hpp"

namespace {

using catalogue::KeyText;
using catalogue::SortKey;
using testing_support::makeRecord;

// A literal reaches the comparison through the same `KeyText` type that `sortKeyText` returns, so
// the cases below need no record.
KeyText text(std::string_view value) {
    KeyText key;
    key.assign(value);
    return key;
}

// Goes through `sortKeyText` rather than formatting the number here, so the order test below runs
// on the padding the catalogue really makes.
std::string updateKey(std::int16_t update) {
    return catalogue::sortKeyText(makeRecord({.name = "X", .update = update}), SortKey::Update)
        .str();
}

// Leading, inner and trailing spaces and the case of letters all survive; trimming or folding in
// the key would change the order of records.
TEST(SortKeyText, KeysOneToThreeAreTheStoredFieldUntouched) {
    const auto record = makeRecord({.name = " mixed Case ", .code = "ab C", .cdNumber = " 9"});
    EXPECT_EQ(catalogue::sortKeyText(record, SortKey::Name).str(), " mixed Case ");
    EXPECT_EQ(catalogue::sortKeyText(record, SortKey::Code).str(), "ab C");
    EXPECT_EQ(catalogue::sortKeyText(record, SortKey::CdNumber).str(), " 9");
}

TEST(SortKeyText, DamagedLengthByteReadsNoFurtherThanTheField) {
    auto record = makeRecord({.name = "N", .code = "ABCDEFGH"});
    // The length byte now claims 200 characters while the field holds eight. The key must stop at
    // the eighth instead of taking in the bytes that follow.
    record.code.length = 200;
    EXPECT_EQ(catalogue::sortKeyText(record, SortKey::Code).str(), "ABCDEFGH");
}

TEST(SortKeyText, UpdateNumberIsRightAlignedToFourCharacters) {
    struct Case {
        std::int16_t update;
        std::string_view expected;
    };
    // The sign counts towards the width: -5 gets two spaces where 5 gets three. Four is a minimum,
    // not a limit: 12345 and -32768 keep all their five and six characters.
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
    // The comparison is strict, so equal texts give false. The "\x80" and "\xFF" rows fail if
    // bytes are compared as signed char, where 0x80 is -128 and falls below 'z' (122).
    for (const Case& c : cases) {
        EXPECT_EQ(catalogue::keyGreater(text(c.a), text(c.b)), c.aGreater)
            << '"' << c.a << "\" > \"" << c.b << '"';
    }
}

TEST(KeyOrder, UpdateNumbersOrderByValueAndOddOnesByText) {
    // Each list is in key order: every key is greater than the one before it.
    const std::int16_t orders[][3] = {{9, -5, 10}, {1000, 10000, 1001}, {999, -123, 1000}};
    // The first list gives "   9", "  -5", "  10": the third character decides, as space (0x20) <
    // '-' (0x2D) < '1' (0x31). In the second, "1000" is a prefix of "10000", which differs from
    // "1001" at the fourth character.
    for (const auto& order : orders) {
        for (int i = 0; i + 1 < 3; ++i) {
            const auto before = text(updateKey(order[i]));
            const auto after = text(updateKey(order[i + 1]));
            EXPECT_TRUE(catalogue::keyGreater(after, before))
                << order[i] << " before " << order[i + 1];
            // The reverse direction catches a comparison that answers true both ways.
            EXPECT_FALSE(catalogue::keyGreater(before, after))
                << order[i] << " before " << order[i + 1];
        }
    }
}

TEST(KeyOrder, RecordComparisonAgreesWithTheKeyTexts) {
    // The names hold prefixes, a trailing space, mixed case and a high byte, and some codes and
    // numbers repeat to give ties. "\x81" is a separate literal because the hex escape would
    // otherwise swallow the 'b' and 'e' of "ber".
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
            // Both loops run over all six records, so each pair is tried in both orders and each
            // record against itself, where neither side may be greater.
            for (const auto& b : records) {
                EXPECT_EQ(catalogue::recordGreater(a, b, k),
                          catalogue::keyGreater(catalogue::sortKeyText(a, k),
                                                catalogue::sortKeyText(b, k)))
                    << "key " << key << ": " << a.name.str() << " vs " << b.name.str();
            }
        }
    }
}

}  // namespace

/*
 * Checks the steps that prepare a tag block for its file and read it back: the telephone checksum,
 * the reversible shift of the customer texts, and the file name rules. The texts carry an explicit
 * length, and characters beyond it must take no part in the checksum or the shift.
 */
#include "order/tag_codec.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "support/tag_files.hpp"

namespace {

using order::TagBlock;

runtime::Text<30> phone(std::string_view digits) {
    runtime::Text<30> text;
    text = digits;
    return text;
}

// "123456" has codes 49 to 54, sum 309, and 309 / 6 = 51.5 is cut to 51. The empty number must
// give 0 without dividing by its length.
TEST(TagCodec, PhoneChecksumIsTheTruncatedMeanOfTheCodes) {
    struct Case {
        std::string_view phone;
        int checksum;
    };
    for (const Case c : {Case{"123456", 51}, Case{"1", 49}, Case{"12", 49}, Case{"19", 53},
                         Case{"abcdef", 99}, Case{"", 0}}) {
        EXPECT_EQ(order::phoneChecksum(phone(c.phone)), c.checksum) << c.phone;
    }
    // Thirty bytes of 0xFF must average 255, which holds only if characters are read as unsigned;
    // as signed values they would average -1.
    runtime::Text<30> high;
    high.length = 30;
    high.chars.fill('\xFF');
    EXPECT_EQ(order::phoneChecksum(high), 255);
}

TEST(TagCodec, AnEmptyTelephoneNumberIsNeverAValidChecksum) {
    TagBlock block{};
    // Here the stored checksum 0 equals the one computed for an empty number, so comparing the two
    // is not enough to reject the block.
    EXPECT_FALSE(order::hasValidChecksum(block));
    block.phone = "123456";
    block.checksum = 51;
    EXPECT_TRUE(order::hasValidChecksum(block));
    block.checksum = 52;
    EXPECT_FALSE(order::hasValidChecksum(block));
}

TEST(TagCodec, ScramblingShiftsOnlyTheSignificantCustomerCharacters) {
    TagBlock block{};
    block.header = testing_support::TAG_HEADER;
    block.marks.at(7, 2) = 1;
    block.customerName = "Ana";
    block.customerName.chars[5] = 'q';  // beyond the length: travels unchanged
    block.address = "\xF0";
    block.phone = "12";
    block.fileName = "order";
    block.checksum = 49;
    block.saved = 1;
    TagBlock scrambled = block;
    order::scrambleCustomer(scrambled);

    // Goes through unsigned char so that a byte such as 0xF0 is not negative before the addition
    // and the remainder.
    const auto add = [](char ch) {
        return static_cast<char>((static_cast<unsigned char>(ch) + order::SCRAMBLE_ADDEND) % 256);
    };
    EXPECT_EQ(scrambled.customerName.length, 3);
    EXPECT_EQ(scrambled.customerName.chars[0], add('A'));
    EXPECT_EQ(scrambled.customerName.chars[2], add('a'));
    EXPECT_EQ(scrambled.customerName.chars[5], 'q');
    EXPECT_EQ(scrambled.address.chars[0], add('\xF0'));  // wraps past 255
    EXPECT_EQ(scrambled.phone.chars[1], add('2'));
    EXPECT_EQ(scrambled.phone.chars[2], '\0');
    // Nothing outside the three texts changes.
    EXPECT_EQ(std::memcmp(&scrambled, &block, offsetof(TagBlock, customerName)), 0);
    // Together with the comparison above this covers all bytes but those from customerName up to
    // fileName, where the three shifted texts lie.
    EXPECT_EQ(std::memcmp(&scrambled.fileName, &block.fileName,
                          sizeof(TagBlock) - offsetof(TagBlock, fileName)),
              0);
}

TEST(TagCodec, UnscrambleUndoesScrambleForEveryByte) {
    TagBlock block{};
    block.customerName.length = 30;
    block.address.length = 30;
    block.phone.length = 30;
    // Fills all 30 places with varied bytes, many of them above 127; i * 9 itself passes 255 at i
    // = 29, where 261 is stored as 5.
    for (std::size_t i = 0; i < 30; ++i) {
        block.customerName.chars[i] = static_cast<char>(i * 9);
        block.address.chars[i] = static_cast<char>(255 - i);
        block.phone.chars[i] = static_cast<char>(i + 200);
    }
    block.marks.bytes.fill(2);
    const TagBlock original = block;
    order::scrambleCustomer(block);
    // Without this check a scramble and unscramble that both did nothing would pass the round
    // trip.
    EXPECT_NE(std::memcmp(&block, &original, sizeof block), 0);
    order::unscrambleCustomer(block);
    EXPECT_EQ(std::memcmp(&block, &original, sizeof block), 0);
}

TEST(TagCodec, BaseNameIsCutAtTheFirstDot) {
    struct Case {
        std::string_view typed;
        std::string_view base;
    };
    for (const Case c :
         {Case{"order", "order"}, Case{"order.txt", "order"}, Case{"order.ta4", "order"},
          Case{"a.b.c", "a"}, Case{".hidden", ""}, Case{"x.", "x"}}) {
        TagBlock block{};
        block.fileName = c.typed;
        // Cuts the name inside the block, so it has to run before tagFilePath, which adds ".ta4":
        // "order.ta4" must not become "order.ta4.ta4".
        order::tagFileBaseName(block);
        EXPECT_EQ(block.fileName.view(), c.base) << c.typed;
        EXPECT_EQ(order::tagFilePath(block), std::string(c.base) + ".ta4");
    }
}

// An empty base name (".ta4", which every name starting with "." would share) and control
// bytes (which would land in the folder's listing as terminal sequences) are no names.
TEST(TagCodec, ABaseNameIsNonEmptyPrintableAsciiWithoutSlash) {
    struct Case {
        std::string_view base;
        bool valid;
    };
    // The length 3 is given because a plain literal would end at the zero byte. "\x84" stands
    // apart from "ak" because the hex escape would otherwise take in the "a".
    for (const Case& c :
         {Case{"order", true}, Case{"x y", true}, Case{"A-1_~", true}, Case{"", false},
          Case{"sub/order", false}, Case{"/tmp", false}, Case{std::string_view("a\0b", 3), false},
          Case{"x \x1b[31m \x07y", false}, Case{"\x7f", false},
          Case{"\x84"
               "ak",
               false}}) {
        // PrintToString escapes control bytes, so a failure message does not send them raw to the
        // terminal.
        EXPECT_EQ(order::isTagBaseName(c.base), c.valid) << testing::PrintToString(c.base);
    }
}

}  // namespace

/*
 * Checks the conversion between UTF-8 and code page 437 in both directions. fromUtf8 reports
 * through one Cp437Text: an empty failedColumn means the whole text was converted, and
 * malformedUtf8 tells broken input from a character that has no code page form. Columns count
 * characters from 1, not bytes.
 */
#include "katalog/cp437.hpp"

#include <gtest/gtest.h>

namespace katalog {
namespace {

TEST(Cp437Converter, EveryByteSurvivesTheWayToUtf8AndBack) {
    Cp437Converter converter;
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    // Includes byte 0 and the control codes, so no two bytes may share a character.
    const Cp437Text back = converter.fromUtf8(converter.toUtf8(all), false);
    EXPECT_FALSE(back.failedColumn);
    EXPECT_EQ(back.bytes, all);
}

TEST(Cp437Converter, WritesTheCodePageFormOfAccentedLetters) {
    Cp437Converter converter;
    const Cp437Text text = converter.fromUtf8("Caf\xC3\xA9 \xC3\xBC", false);  // "Café ü"
    EXPECT_FALSE(text.failedColumn);
    EXPECT_EQ(text.bytes, "Caf\x82 \x81");
    EXPECT_TRUE(text.replacements.empty());
    EXPECT_EQ(converter.toUtf8("\x82"), "\xC3\xA9");
}

TEST(Cp437Converter, NamesTheColumnOfACharacterTheCodePageLacks) {
    Cp437Converter converter;
    const Cp437Text text = converter.fromUtf8(
        "Ka\xC4\x8D"
        "ic",
        false);  // "Kačic"
    ASSERT_TRUE(text.failedColumn);
    // "K" and "a" are columns 1 and 2; the bytes C4 8D together are column 3.
    EXPECT_EQ(*text.failedColumn, 3U);
    EXPECT_EQ(text.failedCharacter, "\xC4\x8D");
    EXPECT_FALSE(text.malformedUtf8);
}

TEST(Cp437Converter, TransliteratesAndRecordsEachReplacement) {
    Cp437Converter converter;
    // "Đurđević": both "đ" and "Đ" are missing from the code page, "é" is not.
    const Cp437Text text = converter.fromUtf8("\xC4\x90urdevi\xC4\x87 \xC3\xA9", true);
    ASSERT_FALSE(text.failedColumn);
    EXPECT_EQ(text.bytes, "Durdevic \x82");
    ASSERT_EQ(text.replacements.size(), 2U);
    EXPECT_EQ(text.replacements[0].column, 1U);
    EXPECT_EQ(text.replacements[0].written, "D");
    // Counted in characters of the input: the two-byte letter at column 1 takes one column.
    EXPECT_EQ(text.replacements[1].column, 8U);
    EXPECT_EQ(text.replacements[1].original, "\xC4\x87");
    EXPECT_EQ(text.replacements[1].written, "c");
}

TEST(Cp437Converter, RejectsMalformedUtf8EvenWhenTransliterating) {
    Cp437Converter converter;
    // In order: a byte UTF-8 never uses, a sequence cut off by the end, a lead byte before "(",
    // and a continuation byte without a lead.
    for (const std::string bad : {"ab\xFF", "ab\xC3", "ab\xC3(", "\x80"}) {
        const Cp437Text text = converter.fromUtf8(bad, true);
        ASSERT_TRUE(text.failedColumn) << bad;
        EXPECT_TRUE(text.malformedUtf8) << bad;
    }
}

TEST(DescribeCharacter, ShowsPrintableCharactersAndCodesOfTheRest) {
    EXPECT_EQ(describeCharacter("\xC4\x8D"), "\"\xC4\x8D\" (U+010D)");
    EXPECT_EQ(describeCharacter("\x01"), "U+0001");
    EXPECT_EQ(describeCharacter("\xFF"), "\\xFF");
}

}  // namespace
}  // namespace katalog

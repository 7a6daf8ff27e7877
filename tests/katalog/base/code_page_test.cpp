#include "katalog/base/code_page.hpp"

#include <gtest/gtest.h>

#include "katalog/base/diagnostic.hpp"

namespace katalog {
namespace {

TEST(Cp437Converter, EveryByteSurvivesTheWayToUtf8AndBack) {
    Cp437Converter converter;
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    const Cp437Text back = converter.fromUtf8(converter.toUtf8(all), false);
    EXPECT_FALSE(back.failedCharacter);
    EXPECT_EQ(back.bytes, all);
}

// The browser draws control bytes as pictures; the tool writes and reads the same pictures,
// so what export prints never holds a control character and import gives the byte back.
TEST(Cp437Converter, ControlBytesTravelAsTheBrowsersPictures) {
    Cp437Converter converter;
    EXPECT_EQ(converter.toUtf8(std::string("\x1B]52\x07\x7F", 6)),
              "\xE2\x86\x90]52\xE2\x80\xA2\xE2\x8C\x82");               // ←]52•⌂
    EXPECT_EQ(converter.toUtf8(std::string(1, '\0')), "\xE2\x90\x80");  // ␀, not a blank
    const Cp437Text back = converter.fromUtf8("\xE2\x86\x90\xE2\x90\x80\xC2\xA7", false);
    EXPECT_EQ(back.bytes, std::string("\x1B\0\x15", 3));  // ←, ␀ and § (byte 21)
    // A raw control character in a spreadsheet cell stays the byte it is.
    EXPECT_EQ(converter.fromUtf8("a\tb", false).bytes, "a\tb");
}

TEST(Cp437Converter, WritesTheCodePageFormOfAccentedLetters) {
    Cp437Converter converter;
    const Cp437Text text = converter.fromUtf8("Caf\xC3\xA9 \xC3\xBC", false);  // "Café ü"
    EXPECT_FALSE(text.failedCharacter);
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
    ASSERT_TRUE(text.failedCharacter);
    EXPECT_EQ(*text.failedCharacter, 3U);
    EXPECT_EQ(text.failedText, "\xC4\x8D");
    EXPECT_FALSE(text.malformedUtf8);
}

TEST(Cp437Converter, TransliteratesAndRecordsEachReplacement) {
    Cp437Converter converter;
    // "Đurdević": "Đ" and "ć" are missing from the code page, "é" is not. "Đ" is written
    // "Dj" as the browser stores it typed, where iconv wrote "D".
    const Cp437Text text = converter.fromUtf8("\xC4\x90urdevi\xC4\x87 \xC3\xA9", true);
    ASSERT_FALSE(text.failedCharacter);
    EXPECT_EQ(text.bytes, "Djurdevic \x82");
    ASSERT_EQ(text.replacements.size(), 2U);
    EXPECT_EQ(text.replacements[0].character, 1U);
    EXPECT_EQ(text.replacements[0].written, "Dj");
    EXPECT_EQ(text.replacements[1].character, 8U);
    EXPECT_EQ(text.replacements[1].original, "\xC4\x87");
    EXPECT_EQ(text.replacements[1].written, "c");
}

// Letters go through the browser's one transliteration; a sign without a letter's form keeps
// iconv's nearest one, and another script has none.
TEST(Cp437Converter, TransliteratesLettersAsTheBrowserStoresThem) {
    Cp437Converter converter;
    struct Case {
        const char* utf8;
        const char* written;
    };
    const Case cases[] = {{"\xC4\x91", "dj"},
                          {"\xC5\xA1", "s"},
                          {"\xC5\x81", "L"},
                          {"\xC5\x93", "oe"},
                          {"\xE2\x80\x93", "-"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        const Cp437Text text = converter.fromUtf8(c.utf8, true);
        ASSERT_FALSE(text.failedCharacter);
        EXPECT_EQ(text.bytes, c.written);
    }
    EXPECT_TRUE(converter.fromUtf8("\xD0\x96", true).failedCharacter);  // Cyrillic Zhe
}

TEST(Cp437Converter, RejectsMalformedUtf8EvenWhenTransliterating) {
    Cp437Converter converter;
    // Overlong forms and surrogates are malformed too.
    for (const std::string bad : {"ab\xFF", "ab\xC3", "ab\xC3(", "\x80", "\xE0\x80\xAF",
                                  "\xED\xA0\x80", "\xF4\x90\x80\x80"}) {
        const Cp437Text text = converter.fromUtf8(bad, true);
        ASSERT_TRUE(text.failedCharacter) << bad;
        EXPECT_TRUE(text.malformedUtf8) << bad;
    }
}

TEST(WithoutControlBytes, ShowsWhatCouldSteerATerminalAsPicturesOrCodes) {
    // ESC as its picture, a C1 control (CSI) by its code, a byte that is not UTF-8 in hex.
    EXPECT_EQ(withoutControlBytes("a\x1B[2J\xC2\x9B\xFF\xC3\xA9\x7F"),
              "a\xE2\x86\x90[2JU+009B\\xFF\xC3\xA9\xE2\x8C\x82");
}

TEST(DescribeCharacter, ShowsPrintableCharactersAndCodesOfTheRest) {
    EXPECT_EQ(describeCharacter("\xC4\x8D"), "\"\xC4\x8D\" (U+010D)");
    EXPECT_EQ(describeCharacter("\x01"), "U+0001");
    EXPECT_EQ(describeCharacter("\xFF"), "\\xFF");
}

}  // namespace
}  // namespace katalog

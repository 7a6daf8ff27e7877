/*
 * Checks how a customer's letters are reduced to the characters an order can store. asciiLetters
 * and editorLetters turn one character into its ASCII spelling or refuse it, the editor's version
 * refusing more. editorText does the same for a whole UTF-8 text and names the character that
 * stopped it. The last test holds the built-in table against ICU over the range of Unicode beyond
 * ASCII.
 */
#include "text/transliterate.hpp"

#include <gtest/gtest.h>
#include <unicode/translit.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// An empty optional, written {} in the table, means the character is refused, which is not the
// same as being stored as an empty string.
struct LetterCase {
    char32_t input;
    std::optional<std::string> stored;
};

// The customer's letters as the line editor stores them: Croatian first, then the other Latin
// letters, then what has no form the editor takes.
const LetterCase kLetters[] = {
    {U'č', "c"},  {U'ć', "c"},   {U'Č', "C"},     {U'Ć', "C"},  {U'š', "s"}, {U'Š', "S"},
    {U'ž', "z"},  {U'Ž', "Z"},   {U'đ', "dj"},    {U'Đ', "Dj"}, {U'é', "e"}, {U'ü', "u"},
    {U'ß', "ss"}, {U'æ', "ae"},  {U'Æ', "AE"},    {U'ø', "o"},  {U'ł', "l"}, {U'Ł', "L"},
    {U'ñ', "n"},  {U'Œ', "OE"},  {U'a', "a"},     {U'Z', "Z"},  {U' ', " "}, {U'"', "\""},
    {U'9', "9"},  {U'@', "@"},   {U'!', {}},      {U'[', {}},   {U'_', {}},  {U'~', {}},
    {U'\t', {}},  {0x7f, {}},    {U'Ж', {}},      {U'字', {}},  {U'€', {}},  {U'«', {}},
    {U'½', {}},   {0x1F600, {}}, {U'\u0301', {}},
};

TEST(Transliterate, EachLetterAsTheEditorStoresIt) {
    for (const auto& [input, stored] : kLetters) {
        // The unary plus turns the character into a plain integer, so the message shows its code
        // in hex.
        EXPECT_EQ(runtime::editorLetters(input), stored) << "U+" << std::hex << +input;
    }
}

TEST(Transliterate, AsciiLettersKeepWhatOnlyTheEditorRefuses) {
    // '!' is printable ASCII and passes here, while the editor's table above refuses it. The line
    // feed is ASCII too, but is refused as a control character.
    EXPECT_EQ(runtime::asciiLetters(U'!'), "!");
    EXPECT_EQ(runtime::asciiLetters(U'Đ'), "Dj");
    EXPECT_EQ(runtime::asciiLetters(U'Ж'), std::nullopt);
    EXPECT_EQ(runtime::asciiLetters(U'\n'), std::nullopt);
}

// refused is the first character that stopped the text, or 0 if the whole text was stored.
struct TextCase {
    const char* input;
    std::optional<std::string> stored;
    char32_t refused;
};

// The empty text is stored as empty and not refused. The combining caron is taken together with
// its c, though a combining mark alone is refused in the letter table. That literal is split since
// a hex escape would otherwise swallow the following "a". A byte that is not valid UTF-8 is
// reported as U+FFFD, and "a[1]" names '[', the first of its two refusals.
const TextCase kTexts[] = {
    {"Đurđica Čačić", "Djurdjica Cacic", 0},
    {"Jürgen Müller", "Jurgen Muller", 0},
    {"Ilica 5, Zagreb", "Ilica 5, Zagreb", 0},
    {"c\xcc\x8c"
     "ak",
     "cak", 0},  // a c with a combining caron
    {"", "", 0},
    {"Ivan!", {}, U'!'},
    {"Иван", {}, U'И'},
    {"ok \xff", {}, U'\uFFFD'},
    {"a[1]", {}, U'['},
};

TEST(Transliterate, WholeTexts) {
    for (const auto& [input, stored, refused] : kTexts) {
        char32_t seen = 0;
        EXPECT_EQ(runtime::editorText(input, &seen), stored) << input;
        // Starting from 0 and comparing every time also shows that a stored text reports no
        // refused character.
        EXPECT_EQ(seen, refused) << input;
    }
    // Angle brackets are bytes the editor accepts: the text is stored, and never made markup.
    EXPECT_EQ(runtime::editorText("<script>"), "<script>");
}

// The table the build made holds what ICU's Latin-ASCII transform says of every Latin letter
// today, outside the Croatian letters the transliteration writes its own way.
TEST(Transliterate, TheBuildsTableIsWhatIcuSaysOfEveryLatinLetter) {
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::Transliterator> latin(
        icu::Transliterator::createInstance("Latin-ASCII", UTRANS_FORWARD, status));
    ASSERT_TRUE(U_SUCCESS(status) && latin);
    int compared = 0;
    for (UChar32 cp = 0x80; cp <= 0x10FFFF; ++cp) {
        const auto c = static_cast<char32_t>(cp);
        // These ten follow the program's own rule: Đ becomes "Dj", where ICU writes a plain "D".
        if (std::u32string_view(U"čćČĆšŠžŽđĐ").find(c) != std::u32string_view::npos) {
            continue;
        }
        UErrorCode script = U_ZERO_ERROR;
        const bool latinLetter = u_isalpha(cp) != 0 &&
                                 uscript_getScript(cp, &script) == USCRIPT_LATIN &&
                                 U_SUCCESS(script);
        // Stays empty for whatever is not a Latin letter, so an entry too many in the table fails
        // just as a missing one does.
        std::optional<std::string> expected;
        if (latinLetter) {
            icu::UnicodeString text(cp);
            latin->transliterate(text);
            std::string out;
            text.toUTF8String(out);
            // ICU leaves some Latin letters without an ASCII form. Such a result, or an empty one,
            // means the table must refuse the letter.
            const bool ascii = !out.empty() && std::all_of(out.begin(), out.end(), [](char b) {
                return static_cast<unsigned char>(b) >= 32 && static_cast<unsigned char>(b) < 127;
            });
            if (ascii) {
                expected = out;
            }
            ++compared;
        }
        // An ASSERT, so that a broken table stops at the first difference instead of reporting up
        // to a million.
        ASSERT_EQ(runtime::asciiLetters(c), expected) << "U+" << std::hex << cp;
    }
    // Guards against a run that compared next to nothing, for instance if no character were
    // recognised as a Latin letter.
    EXPECT_GT(compared, 1000);
}

}  // namespace

#include "runtime/transliterate.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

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
        EXPECT_EQ(runtime::editorLetters(input), stored) << "U+" << std::hex << +input;
    }
}

TEST(Transliterate, AsciiLettersKeepWhatOnlyTheEditorRefuses) {
    EXPECT_EQ(runtime::asciiLetters(U'!'), "!");
    EXPECT_EQ(runtime::asciiLetters(U'Đ'), "Dj");
    EXPECT_EQ(runtime::asciiLetters(U'Ж'), std::nullopt);
    EXPECT_EQ(runtime::asciiLetters(U'\n'), std::nullopt);
}

struct TextCase {
    const char* input;
    std::optional<std::string> stored;
    char32_t refused;
};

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
        EXPECT_EQ(seen, refused) << input;
    }
    // Angle brackets are bytes the editor accepts: the text is stored, and never made markup.
    EXPECT_EQ(runtime::editorText("<script>"), "<script>");
}

}  // namespace

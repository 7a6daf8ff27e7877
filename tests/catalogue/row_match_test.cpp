// The search's match: the row upper-cased like the text, and the next record that holds it.
#include "catalogue/row_match.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/category_files.hpp"
#include "support/fixtures.hpp"

namespace {

using testing_support::makeRecord;

TEST(SearchHelpers, TheRowIsFoldedBeforeItIsSearched) {
    EXPECT_FALSE(catalogue::rowContainsFolded("ANYTHING", ""));
    EXPECT_TRUE(catalogue::rowContainsFolded("ANYTHING", "THING"));
    EXPECT_TRUE(catalogue::rowContainsFolded("Anything", "THING"));
    EXPECT_TRUE(catalogue::rowContainsFolded("anyThing", "ANYTHING"));
    EXPECT_FALSE(catalogue::rowContainsFolded("any thing", "THING "));
    // The accents are folded too, so that a customer finds "Cafe" however it was stored:
    // code page 437's e acute (130) and E acute (144) are both "E".
    EXPECT_TRUE(catalogue::rowContainsFolded("caf\x82", "CAFE"));
    EXPECT_TRUE(catalogue::rowContainsFolded("CAF\x90", "CAFE"));
    EXPECT_FALSE(catalogue::rowContainsFolded("caf\x82", "CAF\x82")) << "the wanted text is folded";
    // Bytes that are no letter stay as they are.
    EXPECT_TRUE(
        catalogue::rowContainsFolded("a\xC4"
                                     "b",
                                     "A\xC4"
                                     "B"));
    // The longest row text there is.
    const std::string longest(catalogue::RowText::MAX_LENGTH - 1, 'x');
    EXPECT_TRUE(catalogue::rowContainsFolded(longest + "z", "XZ"));
}

TEST(FindRecord, TheFirstRowFromTheStartThatHoldsTheText) {
    const std::vector<catalogue::CdRecord> records = {
        makeRecord({.name = "Dark Racer"}), makeRecord({.name = "Office"}),
        makeRecord({.name = "dark forest"}), makeRecord({.name = "Paint"})};
    struct Case {
        std::size_t from;
        const char* typed;
        std::optional<std::size_t> found;
    };
    const Case cases[] = {{0, "dark", 0},
                          {1, "dark", 2},
                          {3, "dark", std::nullopt},
                          {0, "", std::nullopt},
                          {4, "paint", std::nullopt},
                          {0, "paint", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.typed << " from " << c.from);
        EXPECT_EQ(catalogue::findRecord(records, c.from, catalogue::foldedSearchText(c.typed)),
                  c.found);
    }
    EXPECT_EQ(catalogue::upCasedSearchText("caf\x82 ab"), "CAF\x82 AB");
    EXPECT_EQ(catalogue::foldedSearchText("caf\x82 ab M\x81ller \x9A"), "CAFE AB MULLER U");
}

}  // namespace

/*
 * Plays scripted keys into the catalogue browser and checks where a text search leaves the list,
 * what it remembers as the last search and what it draws. A test has its category files written
 * first, builds its keys and then runs them. nextWait has to be called before the next key is
 * added, because it marks the frame on screen while that key is awaited. Results are read from the
 * frames and from snapshots of the state, in the order the commands were handled. The search looks
 * only below the cursor and does not wrap.
 */
#include "search/search.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using testing_support::Keys;
using testing_support::makeRecord;
using testing_support::nextWait;
using testing_support::numberedRecords;
using testing_support::runScripted;
using testing_support::ScriptedRun;
using testing_support::StateSnapshot;
using testing_support::TempDir;
using testing_support::writeCategory;

// The frame number of the key wait at which the next key added to `keys` is read.
struct SearchFixture : ::testing::Test {
    TempDir dir;

    void SetUp() override { writeCatalogue(numberedRecords(100)); }

    // Rewrites the files of three categories, so a test can call it after SetUp to replace the
    // first catalogue, as long as it does so before run.
    void writeCatalogue(const std::vector<catalogue::CdRecord>& first) {
        writeCategory(dir.path(), 1, first);
        writeCategory(dir.path(), 2, numberedRecords(20));
        writeCategory(dir.path(), 3, numberedRecords(20));
    }

    ScriptedRun run(const Keys& keys) { return runScripted(dir.path(), keys); }
};

struct HitCase {
    std::string typed;
    // Index of the record on the list's first row, counted from 0, while row counts from 1: the
    // cursor is on record top + row - 1.
    int top;
    int row;
};

class SearchHits : public SearchFixture, public ::testing::WithParamInterface<HitCase> {};

// A page shows 18 rows, so with 100 records top goes no higher than 82. Record 81 can still be put
// on row 1, but record 95 keeps top at 82 and lands on row 95 - 82 + 1 = 14.
TEST_P(SearchHits, PutsTheFoundRecordOnRowOneOrOnTheLastPage) {
    const HitCase c = GetParam();
    const ScriptedRun r = run(Keys().start().text("f").text(c.typed).enter());
    EXPECT_EQ(r.lastPass().browse.list.top, c.top);
    EXPECT_EQ(r.lastPass().browse.list.row, c.row);
    // Puts the last two digits of the typed text behind a fixed upper-case start, so a new case
    // must be ten characters long with 00 before those digits.
    EXPECT_EQ(r.lastPass().search.lastSearch.str(), "TITLE 00" + c.typed.substr(8));
}

// The typed text is upper-cased before the search, so "title" finds "TITLE".
INSTANTIATE_TEST_SUITE_P(
    With100Records, SearchHits,
    ::testing::Values(HitCase{"title 0095", 82, 14}, HitCase{"title 0082", 82, 1},
                      HitCase{"title 0081", 81, 1}, HitCase{"TITLE 0099", 82, 18},
                      HitCase{"title 0001", 1, 1}),
    [](const auto& info) { return testing_support::caseName(info.param.typed); });

TEST_F(SearchFixture, DrawsThePromptWithTheLastSearchInBrackets) {
    Keys keys = Keys().start().text("F").text("title 0005").enter().byte('F');
    const std::size_t prompt = nextWait(keys);
    keys.esc();
    const ScriptedRun r = run(keys);
    const auto& frame = r.frame(prompt);
    EXPECT_EQ(
        frame.text(10, 14, 59),
        testing_support::cp437("│Unesite podatak koji zelite traziti (ENTER trazi ponovo):│"));
    // The frame is in column 10 and the bracket in 11, the ten characters of the last text fill 12
    // to 21 and the closing bracket is in 22, which leaves 23 for the cursor.
    EXPECT_EQ(frame.text(10, 15, 14), testing_support::cp437("│[TITLE 0005] "));
    EXPECT_TRUE(frame.colours(15, 11, 22, 7, 0));
    // The field starts right after the closing bracket.
    EXPECT_EQ(frame.screen.cursorX, 23);
    EXPECT_EQ(frame.screen.cursorY, 15);
}

// The row text is upper-cased like the typed text, so a lower-case letter of a name
// matches too.
TEST_F(SearchFixture, TheRowTextIsUpperCasedLikeTheTypedText) {
    std::vector<catalogue::CdRecord> records = numberedRecords(100);
    // Both names match once raised to upper case. A search that raised only the typed text would
    // pass over record 40 and stop at 60.
    records[40] = makeRecord({.name = "quiet river", .update = 41});
    records[60] = makeRecord({.name = "QUIET RIVER", .update = 61});
    writeCatalogue(records);
    const ScriptedRun r = run(Keys().start().text("F").text("quiet river").enter());
    EXPECT_EQ(r.lastPass().browse.list.top, 40);
    EXPECT_EQ(r.lastPass().browse.list.row, 1);
}

// Mixed-case names as a real catalogue has them, searched from the first row.
struct MixedCaseFixture : SearchFixture {
    // Need not call the base SetUp, as writeCatalogue writes the other two categories as well. Two
    // words occur twice, "knight" in records 20 and 50 and "pinball" in 35 and 70, so a first
    // search has to stop at the lower one.
    void SetUp() override {
        std::vector<catalogue::CdRecord> records = numberedRecords(100);
        records[20] = makeRecord({.name = "Ancient Knight 3D", .code = "AncKn", .update = 21});
        records[35] = makeRecord({.name = "Pinball Dreams", .code = "PinDr", .update = 36});
        records[50] = makeRecord({.name = "Knightmare", .code = "KnMar", .update = 51});
        records[70] = makeRecord({.name = "PINBALL FANTASIES", .code = "PINFA", .update = 71});
        writeCatalogue(records);
    }
};

struct CaseHit {
    std::string typed;
    int top;  // of the hit, on row 1; -1 for a miss
    std::string lastSearch;
};

class SearchInAnyCase : public MixedCaseFixture, public ::testing::WithParamInterface<CaseHit> {};

TEST_P(SearchInAnyCase, FindsTheNameWhateverTheCaseOfEither) {
    const CaseHit c = GetParam();
    Keys keys = Keys().start().text("F").text(c.typed).enter();
    const std::size_t after = nextWait(keys);
    // On a miss this key closes the message box. The state checks below use the first snapshot, so
    // they do not depend on what the key does after a hit.
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    const StateSnapshot& pass = r.passes.at(0);
    if (c.top < 0) {
        EXPECT_EQ(r.frame(after).text(26, 14, 26),
                  testing_support::cp437("│  Podatak nije nadjen!  │"));
        EXPECT_EQ(pass.browse.list.top, 0);
    } else {
        EXPECT_EQ(pass.browse.list.top, c.top);
    }
    EXPECT_EQ(pass.browse.list.row, 1);
    EXPECT_EQ(pass.search.lastSearch.str(), c.lastSearch);
}

// The three blanks after "dreams" are part of the text and match the padding behind the name.
// "knmar" is found in the code column, and "pinball dreamz" fails only on its last letter.
INSTANTIATE_TEST_SUITE_P(
    Table, SearchInAnyCase,
    ::testing::Values(CaseHit{"knight", 20, "KNIGHT"}, CaseHit{"Knight", 20, "KNIGHT"},
                      CaseHit{"KNIGHT", 20, "KNIGHT"},
                      CaseHit{"aNcIeNt kNiGhT 3d", 20, "ANCIENT KNIGHT 3D"},
                      CaseHit{"pinball", 35, "PINBALL"}, CaseHit{"PINBALL", 35, "PINBALL"},
                      CaseHit{"fantasies", 70, "FANTASIES"}, CaseHit{"knmar", 50, "KNMAR"},
                      CaseHit{"dreams   ", 35, "DREAMS   "}, CaseHit{"knights", -1, "KNIGHTS"},
                      CaseHit{"pinball dreamz", -1, "PINBALL DREAMZ"}),
    [](const auto& info) { return testing_support::caseName(info.param.typed); });

// Names with the catalogue's code page 437 accents: u umlaut 0x81, E acute 0x90, a umlaut
// 0x84.
struct AccentFixture : SearchFixture {
    void SetUp() override {
        std::vector<catalogue::CdRecord> records = numberedRecords(100);
        records[20] = makeRecord({.name = "Carobnjak", .update = 21});
        // A hex escape takes in the hex digits that follow it. The l after \x81 ends it, but a
        // name with a letter from a to f in that place would need its literal split.
        records[40] = makeRecord({.name = "M\x81ller Sport", .update = 41});
        records[60] = makeRecord({.name = "CAF\x90 DE PARIS", .update = 61});
        records[80] = makeRecord({.name = "\x84rger", .update = 81});
        writeCatalogue(records);
    }
};

struct AccentHit {
    // Names the test case, since a test name may hold only ASCII letters, digits and underscores
    // and some typed texts have accents.
    std::string_view label;
    std::u32string_view typed;
    int top;  // of the hit, on row 1
    std::string_view lastSearch;
    // Bells rung over the whole run: the euro sign is refused with one, and the letters on either
    // side of it close up.
    int bells;
};

class SearchInAnyAccent : public AccentFixture, public ::testing::WithParamInterface<AccentHit> {};

// The typed letters are written as the line editor stores them, and both sides are folded:
// a customer finds a title whatever the accents of either.
TEST_P(SearchInAnyAccent, FindsTheNameWhateverTheAccentsOfEither) {
    const AccentHit& c = GetParam();
    Keys keys = Keys().start().text("F").typedText(c.typed).enter().byte(' ');
    const ScriptedRun r = run(keys);
    const StateSnapshot& pass = r.passes.at(0);
    EXPECT_EQ(pass.browse.list.top, c.top);
    EXPECT_EQ(pass.browse.list.row, 1);
    EXPECT_EQ(pass.search.lastSearch.str(), c.lastSearch);
    EXPECT_EQ(r.bells, c.bells);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SearchInAnyAccent,
    ::testing::Values(AccentHit{"Plain", U"carobnjak", 20, "CAROBNJAK", 0},
                      AccentHit{"Caron", U"Čarobnjak", 20, "CAROBNJAK", 0},
                      AccentHit{"Capitals", U"CAROBNJAK", 20, "CAROBNJAK", 0},
                      AccentHit{"UmlautInTheCatalogueOnly", U"muller", 40, "MULLER", 0},
                      AccentHit{"UmlautOnBothSides", U"Müller", 40, "MULLER", 0},
                      AccentHit{"CapitalUmlaut", U"MÜLLER sp", 40, "MULLER SP", 0},
                      AccentHit{"AcuteOnBothSides", U"café de", 60, "CAFE DE", 0},
                      AccentHit{"AcuteInTheCatalogueOnly", U"cafe", 60, "CAFE", 0},
                      AccentHit{"LeadingUmlaut", U"ärger", 80, "ARGER", 0},
                      AccentHit{"ARefusedCharacterIsLeftOut", U"Čaro€bnjak", 20, "CAROBNJAK", 1}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MixedCaseFixture, TheRepeatFindsTheNextNameInAnyCaseThenMisses) {
    // An Enter on an empty field repeats the search from the record below the cursor, so the
    // second goes past record 20 to 50. The third finds nothing after 50 and does not start again
    // from the top, so the list stays there.
    Keys keys = Keys().start().text("f").text("kNight").enter().text("F").enter().text("F").enter();
    const std::size_t miss = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    ASSERT_GE(r.passes.size(), 3U);
    EXPECT_EQ(r.passes[0].browse.list.top, 20);
    EXPECT_EQ(r.passes[1].browse.list.top, 50);
    EXPECT_EQ(r.frame(miss).text(26, 14, 26), testing_support::cp437("│  Podatak nije nadjen!  │"));
    EXPECT_EQ(r.passes[2].browse.list.top, 50);
    EXPECT_EQ(r.passes[2].search.lastSearch.str(), "KNIGHT");
}

// A special key types nothing (its scan code would make "kni", Left, "ght" into "KNIKGHT",
// which misses): the text is searched as typed.
TEST_F(MixedCaseFixture, SpecialKeysInTheSearchTextTypeNothing) {
    Keys keys = Keys().start().text("F").text("kni");
    // Read as characters, these codes would be K, G, O, S, R, a semicolon and H, and one of them
    // inside the word would be enough for a miss.
    for (const std::uint8_t scan : {75, 71, 79, 83, 82, 59, 72}) {
        keys.scan(scan);
    }
    keys.text("ght");
    const std::size_t typed = nextWait(keys);
    keys.enter();
    const ScriptedRun r = run(keys);
    EXPECT_EQ(r.frame(typed).text(11, 15, 10), "[]knight  ");
    EXPECT_EQ(r.lastPass().browse.list.top, 20);
    EXPECT_EQ(r.lastPass().search.lastSearch.str(), "KNIGHT");
}

// The field row of the box: "[", the last text, "]", the new text, each text at most 27
// characters so that a new one of full length always fits beside the last one.
TEST_F(SearchFixture, TheTypedTextStopsWhereTheBoxHasNoRoomForIt) {
    const std::string long40 = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    Keys keys = Keys().start().text("F").text(long40);
    const std::size_t typedFirst = nextWait(keys);
    keys.enter().byte(' ').text("F").text(long40);
    const std::size_t typedSecond = nextWait(keys);
    keys.esc();
    const ScriptedRun r = run(keys);

    // Inside the frame are 57 columns: two brackets, 27 characters and 28 blanks. The field starts
    // in column 13, so the cursor stops at 13 + 27 = 40.
    const auto& first = r.frame(typedFirst);
    EXPECT_EQ(first.text(10, 15, 59), testing_support::cp437("│[]abcdefghijklmnopqrstuvwxyz0" +
                                                             std::string(28, ' ') + "│"));
    EXPECT_EQ(first.screen.cursorX, 40);

    // The fullest the row gets: two brackets and twice 27 characters are 56 of the 57 columns,
    // which leaves one for the cursor.
    const auto& second = r.frame(typedSecond);
    EXPECT_EQ(
        second.text(10, 15, 59),
        testing_support::cp437("│[ABCDEFGHIJKLMNOPQRSTUVWXYZ0]abcdefghijklmnopqrstuvwxyz0 │"));
    // Nothing of the text lands on the row below the box or past its frame.
    std::string bottom = "└";
    for (int i = 0; i < 57; ++i) {
        bottom += "─";
    }
    EXPECT_EQ(second.text(10, 16, 59), testing_support::cp437(bottom + "┘"));
    EXPECT_EQ(r.lastPass().search.lastSearch.str(), "ABCDEFGHIJKLMNOPQRSTUVWXYZ0");
}

TEST_F(SearchFixture, EnterOnAnEmptyFieldFindsTheNextOccurrenceBelowTheCursor) {
    std::vector<catalogue::CdRecord> records = numberedRecords(100);
    for (const int at : {10, 30, 50}) {
        records[static_cast<std::size_t>(at)] =
            makeRecord({.name = "ABBA GOLD", .update = static_cast<std::int16_t>(at + 1)});
    }
    writeCatalogue(records);
    const ScriptedRun r =
        run(Keys().start().text("F").text("abba").enter().text("F").enter().text("f").enter());
    ASSERT_GE(r.passes.size(), 3U);
    EXPECT_EQ(r.passes[0].browse.list.top, 10);
    EXPECT_EQ(r.passes[1].browse.list.top, 30);
    EXPECT_EQ(r.passes[2].browse.list.top, 50);
    EXPECT_EQ(r.passes[2].browse.list.row, 1);
    EXPECT_EQ(r.passes[2].search.lastSearch.str(), "ABBA");
}

TEST_F(SearchFixture, EnterOnEmptyWithNoLastSearchIsAMissAndKeepsItEmpty) {
    Keys keys = Keys().start().text("F").enter();
    const std::size_t miss = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    EXPECT_EQ(r.frame(miss).text(26, 14, 26), testing_support::cp437("│  Podatak nije nadjen!  │"));
    EXPECT_EQ(r.lastPass().search.lastSearch.str(), "");
    EXPECT_EQ(r.lastPass().browse.list.top, 0);
}

TEST_F(SearchFixture, CursorOnTheLastRecordMissesAtOnce) {
    // End puts the cursor on record 82 + 18 - 1 = 99, below which there is nothing to examine,
    // although the text is in other records.
    Keys keys = Keys().start().end().text("F").text("title").enter();
    const std::size_t miss = nextWait(keys);
    keys.byte('x');
    const ScriptedRun r = run(keys);
    const auto& frame = r.frame(miss);
    EXPECT_EQ(frame.text(26, 14, 26), testing_support::cp437("│  Podatak nije nadjen!  │"));
    // The searching box (columns 24..54) was drawn once, under the miss box.
    EXPECT_EQ(frame.text(24, 13, 2), testing_support::cp437("┌─"));
    // The miss box covers columns 26 to 51, so the end of the searching box still shows in 52 to
    // 54.
    EXPECT_EQ(frame.text(52, 14, 3), testing_support::cp437("k │"));
    EXPECT_EQ(r.lastPass().browse.list.top, 82);
    EXPECT_EQ(r.lastPass().browse.list.row, 18);
    EXPECT_EQ(r.lastPass().search.lastSearch.str(), "TITLE");
}

TEST_F(SearchFixture, AHitOnTheLastRecordCounts) {
    const ScriptedRun r = run(Keys().start().end().up().text("F").text("title 0099").enter());
    EXPECT_EQ(r.lastPass().browse.list.top, 82);
    EXPECT_EQ(r.lastPass().browse.list.row, 18);
}

TEST_F(SearchFixture, ATextOnlyAboveTheCursorIsAMiss) {
    // Two pages of 18 and three rows put the cursor on record 36 + 4 - 1 = 39, well past record
    // 10.
    Keys keys = Keys().start().pageDown().pageDown().down(3).text("F").text("title 0010").enter();
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    const auto& before = r.passes[r.passes.size() - 2].browse.list;
    EXPECT_EQ(before.top, 36);
    EXPECT_EQ(before.row, 4);
    EXPECT_EQ(r.lastPass().browse.list.top, 36);
    EXPECT_EQ(r.lastPass().browse.list.row, 4);
    EXPECT_EQ(r.lastPass().search.lastSearch.str(), "TITLE 0010");
}

TEST_F(SearchFixture, TheCursorRecordItselfIsNotExamined) {
    const ScriptedRun r = run(Keys().start().text("F").text("title 0000").enter().byte(' '));
    EXPECT_EQ(r.lastPass().browse.list.top, 0);
    EXPECT_EQ(r.lastPass().browse.list.row, 1);
}

TEST_F(SearchFixture, EscLeavesRowTopAndLastSearch) {
    const ScriptedRun r = run(Keys()
                                  .start()
                                  .text("F")
                                  .text("title 0040")
                                  .enter()
                                  .down(2)
                                  .text("F")
                                  .text("title 0090")
                                  .esc());
    // An Enter in place of Esc would have gone to record 90, at top 82 and row 9.
    const auto& last = r.lastPass();
    EXPECT_EQ(last.browse.list.top, 40);
    EXPECT_EQ(last.browse.list.row, 3);
    EXPECT_EQ(last.search.lastSearch.str(), "TITLE 0040");
}

TEST_F(SearchFixture, MatchesAcrossTheBlanksBetweenTwoColumns) {
    std::vector<catalogue::CdRecord> records = numberedRecords(100);
    records[70] = makeRecord({.name = "NAME", .code = "QX", .disks = 7, .update = 71});
    writeCatalogue(records);
    // The code "QX", six blanks to fill its column, then the number of disks.
    const ScriptedRun r = run(Keys().start().text("F").text("QX      7").enter());
    EXPECT_EQ(r.lastPass().browse.list.top, 70);
}

TEST_F(SearchFixture, TheUpdateNumberIsNeverSearched) {
    std::vector<catalogue::CdRecord> records(30, makeRecord({.name = "SAME"}));
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Record 5 gets 7005, so a search that included this number would move the list to top 5.
        records[i].update = static_cast<std::int16_t>(7000 + i);
    }
    writeCatalogue(records);
    const ScriptedRun r = run(Keys().start().text("F").text("7005").enter().byte(' '));
    EXPECT_EQ(r.lastPass().browse.list.top, 0);
    EXPECT_EQ(r.lastPass().search.lastSearch.str(), "7005");
}

TEST_F(SearchFixture, AnEmptyCategoryIsAMiss) {
    writeCategory(dir.path(), 2, {});
    Keys keys = Keys().start().text("2F").text("title").enter();
    const std::size_t miss = nextWait(keys);
    // The space closes the miss box and Esc then leaves the browser, which shows that an empty
    // category does not end the run early.
    keys.byte(' ').esc();
    const ScriptedRun r = run(keys);
    EXPECT_EQ(r.frame(miss).text(26, 14, 26), testing_support::cp437("│  Podatak nije nadjen!  │"));
    EXPECT_EQ(r.outcome.ending, browser::Ending::Farewell);
}

TEST_F(SearchFixture, ATrailingPartialRecordEndsTheSearchLikeTheEndOfTheFile) {
    std::vector<std::uint8_t> bytes = testing_support::readBytes(dir / "data1a.cd");
    // The only place with three Zs in a row is this tail, so finding "zzz" would mean the partial
    // record had been read as a whole one.
    bytes.resize(bytes.size() + 50, 'Z');
    testing_support::writeBytes(dir / "data1a.cd", bytes);
    Keys keys = Keys().start().text("F").text("zzz").enter();
    const std::size_t miss = nextWait(keys);
    keys.byte(' ').text("F").text("title 0099").enter().esc();
    const ScriptedRun r = run(keys);
    EXPECT_EQ(r.frame(miss).text(26, 14, 26), testing_support::cp437("│  Podatak nije nadjen!  │"));
    EXPECT_EQ(r.outcome.ending, browser::Ending::Farewell);
    // Were the tail counted as record 100, the last page would start at 83 and this hit would be
    // on row 17.
    EXPECT_EQ(r.lastPass().browse.list.top, 82);
    EXPECT_EQ(r.lastPass().browse.list.row, 18);
}

TEST_F(SearchFixture, AShortCategoryPutsTheHitOnItsOwnRow) {
    writeCategory(dir.path(), 3, numberedRecords(5));
    // Five records fit on one page, so top stays 0 and record 3 is on row 3 - 0 + 1 = 4.
    const ScriptedRun r = run(Keys().start().text("3F").text("title 0003").enter());
    EXPECT_EQ(r.lastPass().browse.list.top, 0);
    EXPECT_EQ(r.lastPass().browse.list.row, 4);
}

}  // namespace

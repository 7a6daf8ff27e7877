/*
 * Plays scripted keys against three category files in a temporary directory and checks the screens
 * that W brings up. A test queues its keys first and calls nextWait where a key wait is due,
 * before adding the key that answers it; the number it returns later picks that wait's frame out
 * of the finished run. The fixture's vectors supply both the files written and the rows expected,
 * so a test edits them before it starts the run.
 */
#include "listing/listing.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/category_files.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using testing_support::Frame;
using testing_support::Keys;
using testing_support::nextWait;
using testing_support::numberedRecords;
using testing_support::runScripted;
using testing_support::ScriptedRun;
using testing_support::TempDir;

// The leading space counts: trimmedLine is compared with this text whole, so it must drop blanks
// at the right end only.
constexpr std::string_view PROMPT = " Pritisnite bilo koju tipku...";

std::string rowOf(const catalogue::CdRecord& record) {
    std::string row(catalogue::formatRow(record).view());
    // On a row of nothing but spaces find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole row is erased.
    row.erase(row.find_last_not_of(' ') + 1);
    return row;
}

// Space marks the cursor record and moves down, so `count` Spaces mark the first `count`.
Keys& markFirst(Keys& keys, char category, int count) {
    keys.byte(static_cast<std::uint8_t>(category));
    return keys.repeat(count, runtime::KeyEvent::byte(' '));
}

// GoogleTest builds a new fixture for each test, so edits to these records and files do not carry
// over to the next one.
struct ListingFixture : ::testing::Test {
    TempDir dir;
    std::vector<catalogue::CdRecord> first = numberedRecords(40);
    std::vector<catalogue::CdRecord> second = numberedRecords(30);
    std::vector<catalogue::CdRecord> third = numberedRecords(20);

    ScriptedRun run(const Keys& keys) {
        // The files are written here, not in the constructor, so that a test's changes to the
        // vectors reach the disk.
        testing_support::writeCategory(dir.path(), 1, first);
        testing_support::writeCategory(dir.path(), 2, second);
        testing_support::writeCategory(dir.path(), 3, third);
        return runScripted(dir.path(), keys);
    }
    // `fromLine` is a screen line counted from 1, while `from` is an index into `records` counted
    // from 0.
    static void expectRows(const Frame& frame, int fromLine,
                           const std::vector<catalogue::CdRecord>& records, int from, int count) {
        for (int i = 0; i < count; ++i) {
            EXPECT_EQ(frame.trimmedLine(fromLine + i),
                      rowOf(records[static_cast<std::size_t>(from + i)]))
                << "line " << fromLine + i;
        }
    }
    // Also requires every line below the prompt to be blank, so rows left over from a longer page
    // or from the list fail the test.
    static void expectPromptAlone(const Frame& frame, int line) {
        EXPECT_EQ(frame.trimmedLine(line), PROMPT);
        for (int y = line + 1; y <= runtime::SCREEN_ROWS; ++y) {
            EXPECT_EQ(frame.trimmedLine(y), "") << "line " << y;
        }
    }
};

TEST_F(ListingFixture, NothingMarkedShowsOnlyThePrompt) {
    Keys keys = Keys().start().byte('w');
    const std::size_t prompt = nextWait(keys);
    keys.byte('x');
    const std::size_t list = nextWait(keys);
    const ScriptedRun r = run(keys);
    expectPromptAlone(r.frame(prompt), 1);
    EXPECT_TRUE(r.frame(prompt).colours(1, 1, 80, 15, 0));
    EXPECT_TRUE(r.frame(prompt).colours(25, 1, 80, 15, 0));
    // One key returns to the list.
    EXPECT_EQ(r.frame(list).text(1, 1, 1), testing_support::cp437("┌"));
}

// Rows `from`..`from + count - 1` of a category, as one stretch of a listing page.
struct Stretch {
    int category = 1;
    int from = 0;
    int count = 0;
};

struct PagingCase {
    std::string_view name;
    std::array<int, 3> marked;                // the first records marked in categories 1..3
    std::vector<std::vector<Stretch>> pages;  // each page's rows, above its prompt
};

class ListingPages : public ListingFixture, public ::testing::WithParamInterface<PagingCase> {};

TEST_P(ListingPages, ShowTwentyOneRowsAPageCountedAcrossCategories) {
    const PagingCase& c = GetParam();
    Keys keys = Keys().start();
    for (int category = 1; category <= 3; ++category) {
        // A category with nothing to mark gets no keys at all, not even the digit that would
        // switch to it.
        if (const int count = c.marked[static_cast<std::size_t>(category - 1)]; count > 0) {
            markFirst(keys, static_cast<char>('0' + category), count);
        }
    }
    keys.byte('W');
    std::vector<std::size_t> waits;
    // Each page ends in exactly one wait, answered by one Space, so waits[i] belongs to pages[i].
    // An empty last page counts too, as its prompt waits like the others.
    for (std::size_t i = 0; i < c.pages.size(); ++i) {
        waits.push_back(nextWait(keys));
        keys.byte(' ');
    }
    const ScriptedRun r = run(keys);
    const std::array<const std::vector<catalogue::CdRecord>*, 3> records = {&first, &second,
                                                                            &third};
    for (std::size_t page = 0; page < c.pages.size(); ++page) {
        SCOPED_TRACE("page " + std::to_string(page + 1));
        const Frame& frame = r.frame(waits[page]);
        // Runs on over the stretches of a page: 15 rows and then 6 leave it at 22, which is where
        // the prompt must stand.
        int line = 1;
        for (const Stretch& stretch : c.pages[page]) {
            expectRows(frame, line, *records[static_cast<std::size_t>(stretch.category - 1)],
                       stretch.from, stretch.count);
            line += stretch.count;
        }
        expectPromptAlone(frame, line);
    }
}

// In the third case 15 + 10 marks make 25 rows. Page one takes all 15 of category 1 and the first
// 6 of category 2; page two starts at index 6 and holds the remaining 4.
INSTANTIATE_TEST_SUITE_P(
    Table, ListingPages,
    ::testing::Values(
        // A full page waits at its prompt; the final prompt then stands alone on a new page.
        PagingCase{"ExactlyTwentyOneFillOnePage", {21, 0, 0}, {{{1, 0, 21}}, {}}},
        PagingCase{
            "TheTwentySecondRowStartsTheSecondPage", {22, 0, 0}, {{{1, 0, 21}}, {{1, 21, 1}}}},
        PagingCase{"ThePageCountRunsOnAcrossCategories",
                   {15, 10, 0},
                   {{{1, 0, 15}, {2, 0, 6}}, {{2, 6, 4}}}}),
    [](const ::testing::TestParamInfo<PagingCase>& info) { return std::string(info.param.name); });

// A mark belongs to an update number within a category, not to a single record. One Space on
// record 0 therefore lists record 10 too, while the same number in category 2 stays out.
TEST_F(ListingFixture, RecordsSharingAMarkedUpdateNumberAreAllListed) {
    first[10].update = 1;  // shares update 1 with record 0 of category 1
    second[3].update = 1;  // update 1 of category 2 is not marked
    third[4].update = 30;  // marked in its own category below
    Keys keys = Keys().start();
    markFirst(keys, '1', 1);
    // The cursor starts at index 0, so four steps down reach third[4], the record whose update was
    // changed above.
    keys.byte('3').down(4).byte(' ');
    keys.byte('W');
    const std::size_t page = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    const Frame& frame = r.frame(page);
    EXPECT_EQ(frame.trimmedLine(1), rowOf(first[0]));
    EXPECT_EQ(frame.trimmedLine(2), rowOf(first[10]));
    EXPECT_EQ(frame.trimmedLine(3), rowOf(third[4]));
    expectPromptAlone(frame, 4);
}

TEST_F(ListingFixture, ASpecialKeyAtAPromptLeavesItsScanCodeForTheNextRead) {
    // At the page prompt the 0 ends the wait and the scan code ends the final prompt at
    // once; at the final prompt Delete's scan code ("S") reaches the list as a save.
    Keys keys = Keys().start();
    // Exactly 21 marks give two prompts in a row, one under the full page and one alone on the
    // next, so the two bytes of a special key can end one each.
    markFirst(keys, '1', 21).byte('W');
    const std::size_t page = nextWait(keys);
    keys.scan(77);
    const std::size_t afterListing = nextWait(keys);
    // This time Space ends the page prompt, so Delete meets the final one: its 0 ends that wait
    // and 83, the code of "S", is left for the list.
    keys.byte('w').byte(' ').del();
    const std::size_t saveQuestion = nextWait(keys);
    keys.esc();
    const ScriptedRun r = run(keys);
    expectPromptAlone(r.frame(page), 22);
    // No wait at the final prompt: the next grid shown is the list again.
    EXPECT_EQ(r.frame(afterListing).text(1, 1, 1), testing_support::cp437("┌"));
    EXPECT_EQ(r.frame(saveQuestion).text(19, 11, 26), "Upisite Vase ime i prezime");
}

TEST_F(ListingFixture, ALongRowContinuesOnTheNextScreenLine) {
    first[0] = testing_support::makeRecord(
        {.name = "LONG", .directory = std::string(34, 'D'), .update = 1});
    Keys keys = Keys().start();
    markFirst(keys, '1', 2).byte('W');
    const std::size_t page = nextWait(keys);
    keys.byte(' ');
    const ScriptedRun r = run(keys);
    const std::string row = rowOf(first[0]);
    // Stops the test if the row fits on one line, since there would then be no continuation to
    // check and substr(80) throws on a row shorter than 80.
    ASSERT_GT(row.size(), 80U);
    EXPECT_EQ(r.frame(page).line(1), row.substr(0, 80));
    EXPECT_EQ(r.frame(page).trimmedLine(2), row.substr(80));
    EXPECT_EQ(r.frame(page).trimmedLine(3), rowOf(first[1]));
}

TEST_F(ListingFixture, ATrailingPartialRecordIsPassedOver) {
    Keys keys = Keys().start();
    markFirst(keys, '3', 20).byte('W');
    const std::size_t page = nextWait(keys);
    keys.byte(' ').esc();
    // Written out here because run() would write data3a.cd afresh and so remove the bytes appended
    // below.
    testing_support::writeCategory(dir.path(), 1, first);
    testing_support::writeCategory(dir.path(), 2, second);
    testing_support::writeCategory(dir.path(), 3, third);
    std::vector<std::uint8_t> bytes = testing_support::readBytes(dir / "data3a.cd");
    bytes.resize(bytes.size() + 40, 0x01);
    testing_support::writeBytes(dir / "data3a.cd", bytes);
    const ScriptedRun r = runScripted(dir.path(), keys);
    expectRows(r.frame(page), 1, third, 0, 20);
    expectPromptAlone(r.frame(page), 21);
    EXPECT_EQ(r.outcome.ending, browser::Ending::Farewell);
}

}  // namespace

/*
 * Exercises toggleMark, the step that marks or unmarks the title under the cursor and keeps the
 * order's running total of kilobytes. Some tests call it directly on a program state built over a
 * temporary directory, with a key source that shows whether a refusal waited for a key. The others
 * play a key script through the whole program and then read the recorded frames and passes. In
 * both kinds the category files have to be on disk before the catalogue is opened. The cursor is a
 * pair: the record acted on is number top + row, counted from 1, so top 0 and row 5 mean
 * records[4].
 */
#include "order_dialogs/mark_dialog.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "catalogue/category_files.hpp"
#include "order/marking.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using catalogue::CdRecord;
using testing_support::cp437;
using testing_support::Keys;
using testing_support::makeRecord;
using testing_support::numberedRecords;
using testing_support::runScripted;
using testing_support::TempDir;
using testing_support::writeCategory;

// Discards what is presented, so tests using it judge the result from the state or from the
// console's own screen grid.
class QuietDisplay : public runtime::Display {
  public:
    void present(const runtime::Screen& /*screen*/, runtime::PresentReason /*reason*/) override {}
};

// Answers every key wait with "q", which no wait gives a meaning, and counts the waits.
class CountingKeys : public runtime::InputSource {
  public:
    runtime::InputEvent nextEvent() override {
        ++reads;
        return runtime::KeyEvent::byte('q');
    }
    // Stays 0 as long as the code under test asks for no key, which is how a refusal is told from
    // an acceptance.
    int reads = 0;
};

// The state toggleMark uses, on a fixture directory.
struct DirectProgram {
    // The order matters: the three category files are written first, then the file system is
    // created on the directory and the catalogue opened from it. Category 3 gets 20 plain records
    // that no direct test changes. The cursor starts on the first record of category 1 with an
    // 18-row page.
    explicit DirectProgram(const std::vector<CdRecord>& category1,
                           const std::vector<CdRecord>& category2 = numberedRecords(20)) {
        writeCategory(dir.path(), 1, category1);
        writeCategory(dir.path(), 2, category2);
        writeCategory(dir.path(), 3, numberedRecords(20));
        files = std::make_unique<runtime::FileSystem>(dir.str());
        catalogue::openCategoryFiles(catalogue, *files);
        order::initOrder(order);
        browse = {.cat = 1, .list = {.pageRows = 18, .top = 0, .row = 1}, .prevKey = 0};
    }
    // Returns a reference, so a test can plant a byte before the toggle and read it back
    // afterwards. The index is the update number, not the record's position in the list.
    std::uint8_t& mark(int update, int category = 1) {
        return order.tag.marks.at(update, category);
    }
    void toggleMark() { order_dialogs::toggleMark(console, catalogue, browse, order); }

    TempDir dir;
    QuietDisplay display;
    CountingKeys keys;
    // Initialised from display and keys, so it has to stay declared after them: members are
    // constructed in declaration order.
    runtime::Console console{display, keys};
    // A pointer because it can be created only in the constructor body, once the category files
    // exist.
    std::unique_ptr<runtime::FileSystem> files;
    catalogue::CatalogueState catalogue;
    ui::BrowseState browse;
    order::OrderState order;
};

constexpr std::string_view REFUSAL = " Nema vise mjesta na CD-u! ";

// Looks for the top border at columns 25 to 53 of row 13 and the message just inside it on row 14.
// The message is 27 characters long, its blanks included, which fills the box's inner width
// exactly.
bool showsRefusal(const runtime::Screen& screen) {
    const testing_support::Frame frame{screen};
    return frame.text(25, 13, 29) == cp437("┌───────────────────────────┐") &&
           frame.text(26, 14, 27) == REFUSAL;
}

// A title is accepted while used + sizeKb stays below 650,000: 649,000 + 999 = 649,999 fits,
// 649,000 + 1,000 does not. Only a mark byte of exactly 1 counts as marked, and taking a mark off
// skips the capacity test, so 700,000 - 1,000 = 699,000 goes through.
TEST(ToggleMark, CapacityMarkByteAndTotal) {
    struct Case {
        const char* what;
        std::int32_t usedBefore;
        std::uint8_t markBefore;
        std::int32_t sizeKb;
        std::uint8_t markAfter;
        std::int32_t usedAfter;
        bool refused;
    };
    const Case cases[] = {
        {"the total reaches 649,999", 649000, 0, 999, 1, 649999, false},
        {"the total would reach 650,000", 649000, 0, 1000, 0, 649000, true},
        {"the total would pass the capacity", 649000, 0, 5000, 0, 649000, true},
        {"an empty order takes a title of 649,999", 0, 0, 649999, 1, 649999, false},
        {"a title of 650,000 never fits", 0, 0, 650000, 0, 0, true},
        {"unmarking below the capacity", 1000, 1, 400, 0, 600, false},
        {"unmarking above the capacity, as after a load", 700000, 1, 1000, 0, 699000, false},
        {"a mark byte of 2 counts as unmarked and becomes 1", 10, 2, 50, 1, 60, false},
        {"a mark byte of 255 counts as unmarked", 10, 255, 50, 1, 60, false},
        {"an unmarked byte without room stays as it was", 649999, 2, 1, 2, 649999, true},
        {"a negative free space refuses even 0 kB", 700000, 0, 0, 0, 700000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<CdRecord> records = numberedRecords(20);
        // The first record carries update 7, so a toggle that indexed the marks by list position
        // would change the wrong byte and fail.
        records[0] = makeRecord({.name = "TITLE", .sizeKb = c.sizeKb, .update = 7});
        DirectProgram run(records);
        // The total is planted without matching marks, which makes states such as 700,000
        // reachable in one step.
        run.order.used = c.usedBefore;
        run.mark(7) = c.markBefore;

        run.toggleMark();

        EXPECT_EQ(run.mark(7), c.markAfter);
        EXPECT_EQ(run.order.used, c.usedAfter);
        EXPECT_EQ(run.keys.reads, c.refused ? 1 : 0) << "a refusal waits for one key";
        EXPECT_EQ(run.browse.list.row, 2) << "the cursor advances in every case";
        EXPECT_EQ(run.browse.list.top, 0);
    }
}

// The box is already gone when toggleMark returns, so it has to be observed from inside the key
// wait. The title of 650,000 kB is refused even on an empty order.
TEST(ToggleMark, RefusalShowsItsBoxOnRow13AndClearsTheScreenAfterTheKey) {
    std::vector<CdRecord> records = numberedRecords(20);
    records[0] = makeRecord({.name = "BIG", .sizeKb = 650000, .update = 1});
    DirectProgram run(records);
    // Looks at the grid when the refusal waits for its key.
    struct BoxWatch : runtime::InputSource {
        runtime::InputEvent nextEvent() override {
            seenBox = console != nullptr && showsRefusal(console->screen());
            return runtime::KeyEvent::byte(13);
        }
        // Set after construction, since the console needs its key source first and the key source
        // then needs the console. Until then the null test in nextEvent applies.
        const runtime::Console* console = nullptr;
        bool seenBox = false;
    };
    BoxWatch keys;
    runtime::Console console(run.display, keys);
    keys.console = &console;
    catalogue::CatalogueState catalogue;
    catalogue::openCategoryFiles(catalogue, *run.files);
    ui::BrowseState browse{.cat = 1, .list = {.pageRows = 18, .top = 0, .row = 1}, .prevKey = 0};
    order::OrderState order;

    order_dialogs::toggleMark(console, catalogue, browse, order);

    EXPECT_TRUE(keys.seenBox);
    const testing_support::Frame after{console.screen()};
    // The whole grid is blank at this point: toggleMark does not redraw the list itself. In a full
    // run the list is back in the frame that follows the refusal.
    for (int y = 1; y <= runtime::SCREEN_ROWS; ++y) {
        EXPECT_EQ(after.trimmedLine(y), "") << "row " << y << " after clearWindow";
    }
}

// Below row 18 the row grows by one; on row 18 the row stays and top grows instead, so top 12, row
// 18 becomes top 13, row 18. A refusal moves the cursor just as an acceptance does.
TEST(ToggleMark, CursorAdvancesOrScrollsAfterAcceptanceAndRefusal) {
    struct Case {
        std::int16_t top;
        std::uint8_t row;
        std::int32_t sizeKb;  // 650,000 is refused
        std::int16_t topAfter;
        std::uint8_t rowAfter;
    };
    const Case cases[] = {
        {0, 5, 10, 0, 6},   {0, 5, 650000, 0, 6},   {3, 17, 10, 3, 18},
        {0, 18, 10, 1, 18}, {0, 18, 650000, 1, 18}, {12, 18, 650000, 13, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "top " << c.top << " row " << int{c.row});
        // All 40 records get the same size, so the outcome does not depend on which one the cursor
        // picks. The furthest case acts on record 12 + 18 = 30, which leaves records below it to
        // scroll to.
        std::vector<CdRecord> records = numberedRecords(40, c.sizeKb);
        DirectProgram run(records);
        run.browse.list.top = c.top;
        run.browse.list.row = c.row;
        run.toggleMark();
        EXPECT_EQ(run.browse.list.top, c.topAfter);
        EXPECT_EQ(run.browse.list.row, c.rowAfter);
    }
}

TEST(ToggleMark, UpdateNumberOutsideTheTableIsNeverMarked) {
    for (const std::int16_t update : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{4001},
                                      std::int16_t{32767}, std::int16_t{-32768}}) {
        SCOPED_TRACE(update);
        std::vector<CdRecord> records = numberedRecords(20);
        records[0] = makeRecord({.name = "ODD", .sizeKb = 300, .update = update});
        DirectProgram run(records);
        const order::TagBlock before = run.order.tag;

        run.toggleMark();

        // Comparing the whole block also catches a stray write into the fields around the marks,
        // which a bad index could reach.
        EXPECT_EQ(std::memcmp(&before, &run.order.tag, sizeof before), 0);
        EXPECT_EQ(run.order.used, 0);
        EXPECT_FALSE(order::isMarked(run.order.tag, update, 1));
        // Such a title is passed over without a refusal box, yet the cursor still moves on.
        EXPECT_EQ(run.keys.reads, 0);
        EXPECT_EQ(run.browse.list.row, 2);
    }
}

TEST(ToggleMark, EmptyCategoryIsLeftAloneWithoutReading) {
    const std::vector<std::vector<std::uint8_t>> contents = {{},
                                                             std::vector<std::uint8_t>(50, 'x')};
    for (const auto& bytes : contents) {
        SCOPED_TRACE(bytes.size());
        DirectProgram run(numberedRecords(20));
        testing_support::writeBytes(run.dir / "data2a.cd", bytes);
        // The constructor opened the category with 20 records in it, so it has to be opened again
        // after the file is overwritten. Both contents, no bytes and 50 bytes, count as an empty
        // category.
        catalogue::openCategoryFiles(run.catalogue, *run.files);
        run.browse.cat = 2;
        // Taken after the reopening, so that only operations made by toggleMark itself can raise
        // the count.
        const std::uint64_t operations = run.files->operationCount();

        run.toggleMark();

        EXPECT_EQ(run.files->operationCount(), operations);
        EXPECT_EQ(run.browse.list.row, 1);
        EXPECT_EQ(run.browse.list.top, 0);
        EXPECT_EQ(run.order.used, 0);
    }
}

TEST(ToggleMark, RecordsSharingAnUpdateNumberShareOneMark) {
    std::vector<CdRecord> records = numberedRecords(20);
    records[4] = makeRecord({.name = "FIRST", .sizeKb = 300, .update = 7});
    records[5] = makeRecord({.name = "SECOND", .sizeKb = 500, .update = 7});
    // In the numbered records this position would hold update 7 as well; giving it update 8 leaves
    // exactly two records sharing the mark.
    records[6] = makeRecord({.name = "UPDATE EIGHT", .sizeKb = 10, .update = 8});
    DirectProgram run(records);
    run.browse.list.row = 5;
    run.toggleMark();
    EXPECT_TRUE(order::isMarked(run.order.tag, 7, 1));
    EXPECT_EQ(run.order.used, 300);
    // On the second record of update 7 the shared mark is taken off by that record's size.
    run.toggleMark();
    EXPECT_FALSE(order::isMarked(run.order.tag, 7, 1));
    // The total follows the size of the record under the cursor: 0 + 300 on the first, then 300 -
    // 500 = -200 on the second.
    EXPECT_EQ(run.order.used, -200);
}

TEST(ToggleMark, ScriptedSpaceShowsTheMarkTheFreeSpaceAndMovesDown) {
    TempDir dir;
    std::vector<CdRecord> records = numberedRecords(30);
    records[4] = makeRecord({.name = "FIRST", .sizeKb = 300, .update = 7});
    records[5] = makeRecord({.name = "SECOND", .sizeKb = 500, .update = 7});
    records[6] = makeRecord({.name = "THIRD", .sizeKb = 500, .update = 99});
    writeCategory(dir.path(), 1, records);
    std::vector<CdRecord> games2 = numberedRecords(20);
    writeCategory(dir.path(), 2, games2);  // update 7 there is record 6
    writeCategory(dir.path(), 3, numberedRecords(20));
    const auto run = runScripted(dir.path(), Keys().start().down(4).text(" 2").esc());
    // Frames: title, list, then one per key wait (a special key's second byte does not wait):
    // four downs, the Space, "2".
    const auto& marked = run.frame(7);
    EXPECT_EQ(marked.text(1, 9, 6), cp437("»FIRST"));    // list row 5
    EXPECT_EQ(marked.text(1, 10, 7), cp437("»SECOND"));  // shares update number 7
    EXPECT_EQ(marked.text(1, 11, 1), " ");
    // The number shown counts from 0, hence 5 with the cursor on row 6. The free space is 650,000
    // - 300 = 649,700.
    EXPECT_EQ(marked.text(1, 23, 50), "  REDNI BROJ:    5; OSTALO MJESTA NA CD-U:  649700");
    EXPECT_TRUE(marked.colours(10, 2, 70, 15, 2)) << "the cursor bar is on row 6 now";
    const auto& other = run.frame(8);
    EXPECT_EQ(other.text(1, 11, 11), " TITLE 0006") << "update 7 of category 2 is not marked";
    EXPECT_FALSE(order::isMarked(run.lastPass().order.tag, 7, 2));
    EXPECT_TRUE(order::isMarked(run.lastPass().order.tag, 7, 1));
}

TEST(ToggleMark, ScriptedSpaceOnTheLastRowScrollsTheList) {
    TempDir dir;
    testing_support::writeCatalogue(dir.path(), 40);
    const auto run = runScripted(dir.path(), Keys().start().down(17).text(" ").esc());
    // Seventeen downs fill passes 0 to 33, so pass 34 is the Space pressed on row 18.
    const auto& pass = run.passes[34];  // a down arrow is two bytes, two passes
    EXPECT_EQ(pass.browse.list.top, 1);
    EXPECT_EQ(pass.browse.list.row, 18);
    EXPECT_TRUE(order::isMarked(pass.order.tag, 18, 1));
    // Frame 20 is the title, the list, 17 downs and the Space. With top 1, row 17 shows record 18,
    // whose name is numbered from 0.
    EXPECT_EQ(run.frame(20).text(1, 21, 11), cp437("»TITLE 0017")) << "row 17 after the scroll";
}

TEST(ToggleMark, ScriptedRefusalWaitsForAKeyAndTheListComesBack) {
    TempDir dir;
    std::vector<CdRecord> records = numberedRecords(20);
    records[0] = makeRecord({.name = "HUGE", .sizeKb = 649000, .update = 1});
    // Exactly one kilobyte too many: 649,000 + 1,000 reaches 650,000, which is already refused.
    records[1] = makeRecord({.name = "TOO BIG", .sizeKb = 1000, .update = 2});
    writeCategory(dir.path(), 1, records);
    writeCategory(dir.path(), 2, numberedRecords(20));
    writeCategory(dir.path(), 3, numberedRecords(20));
    // The "q" answers the refusal; Esc and d (the marks are unsaved) end the run.
    const auto run = runScripted(dir.path(), Keys().start().text("  q").esc().byte('d'));
    EXPECT_TRUE(showsRefusal(run.frame(4).screen));
    // The three passes are the two Spaces and the Esc; the q and the d are read inside the pass
    // that asked for them.
    EXPECT_EQ(run.passes.size(), 3U) << "the q went to the refusal, not to a pass";
    const auto& after = run.passes[1];
    EXPECT_EQ(after.order.used, 649000);
    EXPECT_FALSE(order::isMarked(after.order.tag, 2, 1));
    EXPECT_EQ(after.browse.list.row, 3);
    EXPECT_EQ(run.frame(5).text(1, 23, 50), "  REDNI BROJ:    2; OSTALO MJESTA NA CD-U:    1000");
}

}  // namespace

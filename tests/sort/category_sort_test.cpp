/*
 * Sorts small catalogue files with the program's chunked sort and compares the result byte for
 * byte with a slow model of the same order. Most cases write three category files into a fresh
 * temporary folder, play a string of keys through the whole browser, then read the files back from
 * disk. Two cases call the sort directly, because they need their own display and key source. The
 * model and the key presses share one numbering of the sort keys, 1 to 4, so a change to it has to
 * be made in both. Record makers are deterministic, which lets a test build the same records again
 * for its expected value.
 */
#include "sort/category_sort.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/category_files.hpp"
#include "catalogue/sort_order.hpp"
#include "order/tag_block.hpp"
#include "platform/io_stop.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"
#include "ui/message_box.hpp"

namespace {

using catalogue::CdRecord;
using catalogue::SortKey;
using testing_support::bytesOf;
using testing_support::cp437;
using testing_support::Keys;
using testing_support::makeRecord;
using testing_support::numberedRecords;
using testing_support::readBytes;
using testing_support::readRecords;
using testing_support::runScripted;
using testing_support::TempDir;
using testing_support::writeCategory;
using testing_support::writeRecords;

// The key text as the order of the catalogue defines it, built here independently of the
// program: the stored field, or the update number right-aligned to 4 characters.
// std::string compares its bytes as unsigned values with a proper prefix first.
std::string modelKey(const CdRecord& record, int key) {
    // Keys 1 to 3 are compared as stored, so trailing spaces and letter case count: "Zebra" comes
    // before "Zebra ", and "AB" before "apple".
    switch (key) {
        case 1:
            return record.name.str();
        case 2:
            return record.code.str();
        case 3:
            return record.cdNumber.str();
        default: {
            // Update numbers are ordered as text, not by value. 9 becomes "   9" and -5 becomes "
            // -5", so 9 comes first, a space being lower than a minus sign. 10000 has five
            // characters and gets no padding, which puts it between 1000 and 1001.
            std::string digits = std::to_string(record.update.get());
            // The test also guards the subtraction below: sizes are unsigned, so 4 - 5 for "10000"
            // would wrap to a huge count of spaces.
            if (digits.size() < 4) {
                digits.insert(0, 4 - digits.size(), ' ');
            }
            return digits;
        }
    }
}

// What the chunked sort must give, record for record: each chunk of 100 put in order by
// exchanges (a swap only when strictly greater), then merged with what came before, the
// earlier records first on equal keys. Done naively in memory, on the records' places in
// the file, with every key text built once.
std::vector<CdRecord> expectedOrder(const std::vector<CdRecord>& file, int key) {
    // Places in the file are moved about instead of whole records. With 64,000 records the 640
    // merges below make about 20.5 million moves, so what is moved has to be small.
    std::vector<std::string> keys;
    keys.reserve(file.size());
    for (const CdRecord& record : file) {
        keys.push_back(modelKey(record, key));
    }
    std::vector<std::size_t> sorted;
    for (std::size_t start = 0; start < file.size(); start += 100) {
        std::vector<std::size_t> chunk;
        // The bound cuts the last chunk short: of 101 records the second chunk holds place 100
        // alone.
        for (std::size_t i = start; i < std::min(file.size(), start + 100); ++i) {
            chunk.push_back(i);
        }
        // Place i is compared with each later place and swapped at once, so the smallest remaining
        // key ends up at i. A swap can carry a record past others with its own key, so this sort
        // is not stable, and replacing it with a library sort would change the expected bytes.
        for (std::size_t i = 0; i < chunk.size(); ++i) {
            for (std::size_t j = i + 1; j < chunk.size(); ++j) {
                if (keys[chunk[i]] > keys[chunk[j]]) {
                    std::swap(chunk[i], chunk[j]);
                }
            }
        }
        std::vector<std::size_t> merged;
        merged.reserve(sorted.size() + chunk.size());
        std::size_t p = 0;
        std::size_t q = 0;
        while (p < sorted.size() && q < chunk.size()) {
            // Strictly greater is what keeps earlier records first: on equal keys the else branch
            // takes from the part already merged.
            if (keys[sorted[p]] > keys[chunk[q]]) {
                merged.push_back(chunk[q++]);
            } else {
                merged.push_back(sorted[p++]);
            }
        }
        // At most one of these two inserts has something to add, as the loop ends when either side
        // runs out. For the first chunk nothing has been merged yet, so the loop is skipped and
        // the chunk is copied whole.
        merged.insert(merged.end(), sorted.begin() + static_cast<std::ptrdiff_t>(p), sorted.end());
        merged.insert(merged.end(), chunk.begin() + static_cast<std::ptrdiff_t>(q), chunk.end());
        sorted = std::move(merged);
    }
    std::vector<CdRecord> records;
    records.reserve(sorted.size());
    for (const std::size_t at : sorted) {
        records.push_back(file[at]);
    }
    return records;
}

// Start, X until `key` is the key of category 1, Z, and Esc.
Keys sortBy(int key, int times = 1) {
    // The browser starts on key 1, so key k takes k - 1 presses of X: key 3 plays "xxz". With
    // times at 2 the file is sorted again by the same key in the same run.
    Keys keys = Keys().start();
    for (int i = 1; i < key; ++i) {
        keys.text("x");
    }
    for (int i = 0; i < times; ++i) {
        keys.text("z");
    }
    return keys.esc();
}

// Records whose keys repeat across and within chunks; the directory tells them apart.
std::vector<CdRecord> crowdedRecords(int count) {
    // The values are picked for the edges of text order: a name that is another plus a space, a
    // name that is a prefix of another, capitals against small letters, and a first byte past 127
    // that would sort first if chars were compared as signed.
    const std::string names[] = {"apple", "Zebra", "Zebra ", "AB", "ABC", "mango", "\x84uto"};
    // By bytes these run "", "K1", "K10", "K2", "k1": the empty code is a prefix of the rest, and
    // capitals come before small letters.
    const std::string codes[] = {"K1", "K10", "K2", "k1", ""};
    // The CD number is text as well, so " 9" comes before "1" and "9" after "10". "10" stands
    // twice in the list to make equal keys more frequent.
    const std::string cds[] = {"9", "10", " 9", "1", "10"};
    // Numbers of one to five characters, negatives and a repeated 9 exercise the padding: -123
    // fills its four places and sorts after 999, whose padded key starts with a space.
    const std::int16_t updates[] = {9, -5, 10, 1000, 10000, 1001, 0, -123, 999, 4000, 9};
    std::vector<CdRecord> records;
    for (int i = 0; i < count; ++i) {
        const auto u = static_cast<std::size_t>(i);
        // The multiplier walks through the table and the slow quotient shifts the walk, so the
        // pattern does not simply repeat. Record 0 takes name 0, while record 7 takes (35 + 1) % 7
        // = 1. The other fields use other steps, so their values do not move in line with the
        // names.
        records.push_back(makeRecord({.name = names[(u * 5 + u / 7) % std::size(names)],
                                      .code = codes[(u * 3 + u / 11) % std::size(codes)],
                                      .sizeKb = 10 + i,
                                      .cdNumber = cds[(u * 7 + u / 13) % std::size(cds)],
                                      .directory = 'R' + std::to_string(i),
                                      .update = updates[(u * 4 + u / 17) % std::size(updates)]}));
    }
    return records;
}

// Records whose keys are mostly all different: texts of any length up to the field's, of
// spaces, digits, capitals, small letters and bytes past 127, and update numbers of the
// whole 16-bit range. The directory tells them apart.
std::vector<CdRecord> scatteredRecords(int count) {
    const std::string alphabet = std::string(" 09AZaz") + "\x84\xff";
    // The fixed seed makes each call give the same records, so a failure can be repeated.
    std::uint32_t seed = 2024;
    const auto next = [&seed](std::uint32_t below) {
        // Unsigned arithmetic wraps at 32 bits by definition, which this generator relies on; a
        // signed seed would overflow. The low 8 bits are dropped before the remainder is taken.
        seed = seed * 1103515245U + 12345U;
        return (seed >> 8) % below;
    };
    const auto text = [&](std::size_t longest) {
        // Adding 1 makes the full length possible as well as 0, so empty keys and keys that fill
        // the field both occur.
        std::string out(next(static_cast<std::uint32_t>(longest) + 1), ' ');
        for (char& c : out) {
            c = alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
        }
        return out;
    };
    std::vector<CdRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // The initializers in the braces are evaluated in the order written, so the draws happen
        // in a fixed sequence. For the update number the unsigned difference may wrap, and the
        // cast brings it back into range: a draw of 0 gives -32768 and 65535 gives 32767.
        records.push_back(makeRecord({.name = text(12),
                                      .code = text(8),
                                      .sizeKb = i,
                                      .cdNumber = text(4),
                                      .directory = "S" + std::to_string(i),
                                      .update = static_cast<std::int16_t>(next(65536) - 32768)}));
    }
    return records;
}

// Categories 2 and 3 get a plain set of 20 records so that the browser finds its three files; what
// varies between tests is category 1.
void writeFixture(const TempDir& dir, const std::vector<CdRecord>& category1) {
    writeCategory(dir.path(), 1, category1);
    writeCategory(dir.path(), 2, numberedRecords(20));
    writeCategory(dir.path(), 3, numberedRecords(20));
}

bool exists(const TempDir& dir, const char* name) {
    return std::filesystem::exists(dir / name);
}

// Place 0 holds B/x. It equals B/y, so it stays, then it is greater than A and changes places with
// it, landing behind y. A stable sort would give a, x, y and fail here.
TEST(SortChunk, ExchangeOrderOfEqualKeys) {
    std::vector<CdRecord> chunk = {makeRecord({.name = "B", .directory = "x"}),
                                   makeRecord({.name = "B", .directory = "y"}),
                                   makeRecord({.name = "A", .directory = "a"})};
    catalogue::sortChunk(chunk, SortKey::Name);
    ASSERT_EQ(chunk.size(), 3U);
    EXPECT_EQ(chunk[0].directory.str(), "a");
    EXPECT_EQ(chunk[1].directory.str(), "y");
    EXPECT_EQ(chunk[2].directory.str(), "x");
}

// Equal neighbours are not strictly greater, so no exchange takes place and even the order of
// directories 1 to 4 survives. Whole records are compared as bytes because the names alone would
// not show a swap of two equal ones.
TEST(SortChunk, ChunkInOrderAndSingleRecordStayAsTheyAre) {
    std::vector<CdRecord> inOrder = {
        makeRecord({.name = "A", .directory = "1"}), makeRecord({.name = "A", .directory = "2"}),
        makeRecord({.name = "B", .directory = "3"}), makeRecord({.name = "B", .directory = "4"})};
    const auto before = bytesOf(inOrder);
    catalogue::sortChunk(inOrder, SortKey::Name);
    EXPECT_EQ(bytesOf(inOrder), before);
    std::vector<CdRecord> one = {makeRecord({.name = "Z"})};
    catalogue::sortChunk(one, SortKey::Name);
    EXPECT_EQ(one[0].name.str(), "Z");
}

// The counts sit on both sides of the chunk size, so the file is sorted with and without a merge.
// The folder is made anew for each key; otherwise a later key would start from the order the
// previous one left, and equal keys would come out differently.
TEST(SortCategory, FileComesOutInTheChunkedOrderByEveryKey) {
    struct Case {
        int count;
        const char* what;
    };
    const Case cases[] = {{100, "one chunk"},
                          {101, "a last chunk of one record"},
                          {450, "five chunks, the last half full"},
                          {2, "two records"},
                          {1, "one record"}};
    for (const Case& c : cases) {
        const std::vector<CdRecord> file = crowdedRecords(c.count);
        for (int key = 1; key <= 4; ++key) {
            SCOPED_TRACE(testing::Message() << c.what << ", key " << key);
            TempDir dir;
            writeFixture(dir, file);
            const auto run = runScripted(dir.path(), sortBy(key));
            ASSERT_EQ(run.outcome.ending, browser::Ending::Farewell) << run.outcome.lastLine;
            EXPECT_EQ(readBytes(dir / "data1a.cd"), bytesOf(expectedOrder(file, key)));
            EXPECT_FALSE(exists(dir, "sort.cd"));
            EXPECT_FALSE(exists(dir, "temp.cd"));
        }
    }
}

// Three results have to agree for each size and key: the file the browser leaves, the naive model
// and the catalogue's sort in memory. Crowded keys bring out the handling of ties, scattered ones
// the comparison of many different texts.
TEST(SortCategory, FilesOfUpTo64000RecordsComeOutAsTheNaiveChunkAndMergeByteForByte) {
    // Past 32,767 records a 16-bit index would wrap; 64,000 records are 640 runs merged at once.
    struct Fixture {
        const char* what;
        std::vector<CdRecord> (*make)(int);
    };
    const Fixture fixtures[] = {{"keys crowded", crowdedRecords},
                                {"keys scattered", scatteredRecords}};
    for (const int count : {1, 100, 101, 4000, 10001, 64000}) {
        for (const Fixture& fixture : fixtures) {
            const std::vector<CdRecord> file = fixture.make(count);
            for (int key = 1; key <= 4; ++key) {
                SCOPED_TRACE(testing::Message()
                             << count << " records, " << fixture.what << ", key " << key);
                TempDir dir;
                writeFixture(dir, file);
                const auto run = runScripted(dir.path(), sortBy(key));
                ASSERT_EQ(run.outcome.ending, browser::Ending::Farewell) << run.outcome.lastLine;
                const std::vector<std::uint8_t> sorted = readBytes(dir / "data1a.cd");
                EXPECT_TRUE(sorted == bytesOf(expectedOrder(file, key)));
                // The catalogue's sort in memory gives the very order Z leaves the file in.
                std::vector<CdRecord> inMemory = file;
                // The cast ties the numbers 1 to 4 to the values of SortKey, in the order modelKey
                // uses: name, code, CD number, update number. Reordering that enumeration would
                // break this line without a compile error.
                catalogue::sortRecords(inMemory, static_cast<SortKey>(key));
                EXPECT_TRUE(bytesOf(inMemory) == sorted);
                EXPECT_FALSE(exists(dir, "sort.cd"));
                EXPECT_FALSE(exists(dir, "temp.cd"));
            }
        }
    }
}

TEST(SortCategory, TheExpectedOrderReallyMovesEqualKeysWithinAChunk) {
    // Guards the fixture: were equal keys kept in file order, the test above could not tell
    // the exchange sort from a stable one.
    const std::vector<CdRecord> file = crowdedRecords(450);
    // The check runs for each key, since a key whose ties happened to stay in file order would
    // weaken the tests for that key alone.
    for (int key = 1; key <= 4; ++key) {
        std::vector<CdRecord> stable = file;
        std::stable_sort(stable.begin(), stable.end(), [key](const CdRecord& a, const CdRecord& b) {
            return modelKey(a, key) < modelKey(b, key);
        });
        EXPECT_NE(bytesOf(expectedOrder(file, key)), bytesOf(stable)) << "key " << key;
        // ...and both are in key order.
        const auto expected = expectedOrder(file, key);
        EXPECT_TRUE(std::is_sorted(expected.begin(), expected.end(),
                                   [key](const CdRecord& a, const CdRecord& b) {
                                       return modelKey(a, key) < modelKey(b, key);
                                   }));
    }
}

// Places 10, 150 and 249 fall into chunks 0 to 99, 100 to 199 and 200 to 249. With a single SAME
// per chunk the exchanges cannot reorder them, so the result depends on how the merge treats equal
// keys.
TEST(SortCategory, EqualKeysFromDifferentChunksStayInFileOrder) {
    std::vector<CdRecord> file = numberedRecords(250);
    file[10] = makeRecord({.name = "SAME", .directory = "first", .update = 11});
    file[150] = makeRecord({.name = "SAME", .directory = "second", .update = 151});
    file[249] = makeRecord({.name = "SAME", .directory = "third", .update = 250});
    TempDir dir;
    writeFixture(dir, file);
    runScripted(dir.path(), sortBy(1));
    std::vector<std::string> same;
    for (const CdRecord& r : readRecords(dir / "data1a.cd")) {
        if (r.name.str() == "SAME") {
            same.push_back(r.directory.str());
        }
    }
    EXPECT_EQ(same, (std::vector<std::string>{"first", "second", "third"}));
}

// A second sort finds no strictly greater pair inside a chunk, and its merges take earlier records
// first, so it has nothing to move. This holds even though the first sort may have reordered equal
// keys.
TEST(SortCategory, FileInOrderAndSortingTwiceChangeNothing) {
    for (const int count : {100, 101, 450}) {
        SCOPED_TRACE(count);
        {
            TempDir dir;
            writeFixture(dir, numberedRecords(count));  // in name order already
            const auto before = readBytes(dir / "data1a.cd");
            runScripted(dir.path(), sortBy(1));
            EXPECT_EQ(readBytes(dir / "data1a.cd"), before);
        }
        for (int key = 1; key <= 4; ++key) {
            TempDir once;
            TempDir twice;
            writeFixture(once, crowdedRecords(count));
            writeFixture(twice, crowdedRecords(count));
            runScripted(once.path(), sortBy(key));
            const auto run = runScripted(twice.path(), sortBy(key, 2));
            EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
            EXPECT_EQ(readBytes(twice / "data1a.cd"), readBytes(once / "data1a.cd"))
                << "key " << key;
        }
    }
}

TEST(SortCategory, MarksFreeSpaceTopAndRowAreKeptAndTheListShowsTheNewOrder) {
    TempDir dir;
    std::vector<CdRecord> file = crowdedRecords(230);
    for (int i = 0; i < 230; ++i) {
        // Marks are looked up by update number, and the crowded records repeat theirs. Numbering
        // them 1 to 230 gives each mark one record to follow when the sort moves it.
        file[static_cast<std::size_t>(i)].update = static_cast<std::int16_t>(i + 1);
    }
    writeFixture(dir, file);
    // Mark records 0, 1 and 2, move to list row 4 of page 2 (top 18), then sort by name.
    // Esc asks while the marks are unsaved; d leaves.
    Keys keys = Keys().start().text("   ").pageDown().down(3).text("z").esc().byte('d');
    const auto run = runScripted(dir.path(), keys);
    ASSERT_EQ(run.outcome.ending, browser::Ending::Farewell) << run.outcome.lastLine;
    // The last pass belongs to Esc and its answer, the one before it to Z, and the one before that
    // to the third Down. Adding keys after the sort would shift these offsets.
    const auto& beforeSort = run.passes[run.passes.size() - 3];
    const auto& afterSort = run.passes[run.passes.size() - 2];
    EXPECT_EQ(afterSort.order.tag.marks.bytes, beforeSort.order.tag.marks.bytes);
    // Sizes start at 10 and grow by 1 per record, so the three marked ones take 33.
    EXPECT_EQ(afterSort.order.used, 10 + 11 + 12);
    EXPECT_EQ(afterSort.browse.list.top, beforeSort.browse.list.top);
    EXPECT_EQ(afterSort.browse.list.row, beforeSort.browse.list.row);
    EXPECT_EQ(afterSort.browse.list.top, 18);
    EXPECT_EQ(afterSort.browse.list.row, 4);

    const auto sorted = readRecords(dir / "data1a.cd");
    ASSERT_EQ(bytesOf(sorted), bytesOf(expectedOrder(file, 1)));
    const auto& shown = run.frame(run.frames.size() - 1);  // the last is Esc's question
    for (std::size_t k = 0; k < 18; ++k) {
        const CdRecord& record = sorted[18 + k];
        // The mark is expected from the update number of the record now at this place, so a mark
        // that stayed with its old row would show up as a difference.
        const bool marked = order::isMarked(afterSort.order.tag, record.update.get(), 1);
        const std::string expected = (marked ? cp437("»") : std::string(" ")) +
                                     std::string(catalogue::formatRow(record).view().substr(0, 40));
        EXPECT_EQ(shown.text(1, static_cast<int>(5 + k), 41), expected) << "list row " << k + 1;
    }
    // The record number counts from 0: top 18 plus row 4 less 1 is 21. The free space shown is
    // 650000 less the 33 marked.
    EXPECT_EQ(shown.text(1, 23, 50), "  REDNI BROJ:   21; OSTALO MJESTA NA CD-U:  649967");
}

// The sort is called directly here so that the display can pick out what is presented with the
// Progress reason, apart from the screens presented at key waits.
TEST(SortCategory, LongSortPresentsTheNoticeWhileItRuns) {
    struct ProgressDisplay : runtime::Display {
        void present(const runtime::Screen& screen, runtime::PresentReason reason) override {
            if (reason == runtime::PresentReason::Progress) {
                shown.push_back(testing_support::Frame{screen}.text(23, 11, 33));
            }
        }
        std::vector<std::string> shown;
    };
    struct NoKeys : runtime::InputSource {
        runtime::InputEvent nextEvent() override { return runtime::KeyEvent::byte(27); }
    };
    TempDir dir;
    writeFixture(dir, crowdedRecords(450));
    ProgressDisplay display;
    NoKeys keys;
    runtime::Console console(display, keys);
    runtime::FileSystem files(dir.str());
    catalogue::CatalogueState catalogue;
    catalogue::openCategoryFiles(catalogue, files);
    sort::SortState sortState;
    sort::initSortKeys(sortState);
    console.readKey();  // the grid was just presented, as at the Z key
    ui::messageBox(console, 10, "Pricekajte trenutak...sortiram...");
    // Whatever was presented before the sort is dropped, so the checks below judge the sort's own
    // presenting.
    display.shown.clear();
    // Small files sort too fast for a progress notice. Slowing each file operation by 3 ms makes
    // the sort long, and setting it after the files are opened leaves the opening at full speed.
    files.setDelayPerOperation(std::chrono::milliseconds(3));

    sort::sortCategory(console, files, catalogue, sortState, 1);

    ASSERT_FALSE(display.shown.empty()) << "the notice never reached the terminal";
    EXPECT_EQ(display.shown.front(), "Pricekajte trenutak...sortiram...");
    EXPECT_EQ(readBytes(dir / "data1a.cd"), bytesOf(expectedOrder(crowdedRecords(450), 1)));
    catalogue::closeCategoryFiles(catalogue);
}

// The key source reports a break at each query, so the sort is stopped while it works. The
// exception must leave the function before data1a.cd is replaced, which the comparison with the
// bytes read beforehand shows.
TEST(SortCategory, BreakDuringALongSortLeavesTheOldFile) {
    struct NullDisplay : runtime::Display {
        void present(const runtime::Screen& /*screen*/,
                     runtime::PresentReason /*reason*/) override {}
    };
    struct BreakPressed : runtime::InputSource {
        runtime::InputEvent nextEvent() override { return runtime::KeyEvent::byte(27); }
        bool breakPending() override { return true; }
    };
    TempDir dir;
    writeFixture(dir, crowdedRecords(450));
    const auto before = readBytes(dir / "data1a.cd");
    NullDisplay display;
    BreakPressed keys;
    runtime::Console console(display, keys);
    runtime::FileSystem files(dir.str());
    catalogue::CatalogueState catalogue;
    catalogue::openCategoryFiles(catalogue, files);
    sort::SortState sortState;
    sort::initSortKeys(sortState);
    files.setDelayPerOperation(std::chrono::milliseconds(3));

    EXPECT_THROW(sort::sortCategory(console, files, catalogue, sortState, 1), runtime::BreakStop);
    EXPECT_EQ(readBytes(dir / "data1a.cd"), before);
}

// Replacing a file on disk does not move a handle that is already open. If the browser still read
// the old file, its first record would be the one with update 150, and Space would mark that one
// instead.
TEST(SortCategory, HandleIsOpenOnTheSortedFileAfterwards) {
    TempDir dir;
    std::vector<CdRecord> file = numberedRecords(150);
    std::reverse(file.begin(), file.end());
    writeFixture(dir, file);
    // After the sort, Space marks the record now first in the file: TITLE 0000, update 1.
    const auto run = runScripted(dir.path(), Keys().start().text("z ").esc());
    ASSERT_EQ(run.outcome.ending, browser::Ending::Farewell) << run.outcome.lastLine;
    EXPECT_TRUE(order::isMarked(run.lastPass().order.tag, 1, 1));
    EXPECT_FALSE(order::isMarked(run.lastPass().order.tag, 150, 1));
    EXPECT_EQ(run.lastPass().recordCount, 150);
}

// A category of up to 100 records is one chunk and needs no merge, so a temp.cd that belongs to
// somebody else stays untouched. From 101 records on, the sort uses that name for its merge and
// removes it at the end, whatever stood there before.
TEST(SortCategory, WorkFilesAsTheyAreLeft) {
    struct Case {
        int count;
        bool tempWasThere;
        bool tempAfter;
    };
    const Case cases[] = {{100, true, true},
                          {100, false, false},
                          {30, true, true},
                          {101, true, false},
                          {101, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " records, temp.cd there " << c.tempWasThere);
        TempDir dir;
        writeFixture(dir, crowdedRecords(c.count));
        if (c.tempWasThere) {
            testing_support::writeBytes(dir / "temp.cd", std::string_view("someone's file"));
        }
        runScripted(dir.path(), sortBy(1));
        EXPECT_FALSE(exists(dir, "sort.cd"));
        EXPECT_EQ(exists(dir, "temp.cd"), c.tempAfter);
        if (c.tempAfter) {
            const auto kept = readBytes(dir / "temp.cd");
            EXPECT_EQ(std::string(kept.begin(), kept.end()), "someone's file");
        }
    }
}

// The planted file has 2000 valid records against 450 at most in the category. Leftovers would
// therefore look like real records and lengthen the result, which the byte comparison would catch.
TEST(SortCategory, ALargerTempFileLeftFromBeforeNeverReachesTheResult) {
    // Merges after the first write over the temp.cd the previous merge left; one that was
    // there before the sort, longer than any merge, must not leave its tail behind.
    for (const int count : {150, 250, 450}) {
        SCOPED_TRACE(testing::Message() << count << " records");
        TempDir dir;
        const std::vector<CdRecord> records = crowdedRecords(count);
        writeFixture(dir, records);
        testing_support::writeRecords(dir / "temp.cd", numberedRecords(2000));
        runScripted(dir.path(), sortBy(1));
        EXPECT_EQ(readBytes(dir / "data1a.cd"), bytesOf(expectedOrder(records, 1)));
        EXPECT_FALSE(exists(dir, "temp.cd"));
        EXPECT_FALSE(exists(dir, "sort.cd"));
    }
}

TEST(SortCategory, EmptyCategoryIsLeftAlone) {
    // One file has no bytes and the other 50 bytes of value 7. Z must leave both as they are and
    // make no work file.
    const std::vector<std::vector<std::uint8_t>> contents = {{}, std::vector<std::uint8_t>(50, 7)};
    for (const auto& bytes : contents) {
        SCOPED_TRACE(bytes.size());
        TempDir dir;
        writeFixture(dir, numberedRecords(20));
        testing_support::writeBytes(dir / "data2a.cd", bytes);
        const auto run = runScripted(dir.path(), Keys().start().text("2z").esc());
        EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell) << run.outcome.lastLine;
        EXPECT_EQ(readBytes(dir / "data2a.cd"), bytes);
        EXPECT_FALSE(exists(dir, "sort.cd"));
        EXPECT_FALSE(exists(dir, "temp.cd"));
    }
}

// Bytes after the last whole record take no part in the sort but must not be lost. The count of 30
// covers a single chunk and 250 covers merging, as the tail has to survive on both paths.
TEST(SortCategory, TrailingPartialRecordIsKeptAtTheEnd) {
    for (const int count : {30, 250}) {
        SCOPED_TRACE(count);
        TempDir dir;
        const std::vector<CdRecord> file = crowdedRecords(count);
        writeFixture(dir, file);
        std::vector<std::uint8_t> bytes = bytesOf(file);
        // Zero, 255 and 13 are in the tail because code that treated it as text could cut it short
        // or alter it.
        const std::vector<std::uint8_t> tail = {'t', 'a', 'i', 'l', 0, 255, 13};
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        // This overwrites the category 1 file that writeFixture made, so it has to come after that
        // call.
        testing_support::writeBytes(dir / "data1a.cd", bytes);

        const auto run = runScripted(dir.path(), sortBy(1));

        EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell) << run.outcome.lastLine;
        std::vector<std::uint8_t> expected = bytesOf(expectedOrder(file, 1));
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(readBytes(dir / "data1a.cd"), expected);
        EXPECT_FALSE(exists(dir, "sort.cd"));
    }
}

// The sorted data ends up under the old name, and its access rights must be those of the file it
// stands for. A newly created file gets its bits reduced by the umask: with 022, 0666 would turn
// into 0644.
TEST(SortCategory, SortedFileKeepsThePermissionBits) {
    for (const mode_t mode : {mode_t{0640}, mode_t{0600}, mode_t{0666}}) {
        // The trace prints the mode in decimal, so 0640 appears as 416.
        SCOPED_TRACE(mode);
        TempDir dir;
        writeFixture(dir, crowdedRecords(150));
        // chmod is not subject to the umask, so the starting bits are exactly those of the case.
        ASSERT_EQ(::chmod((dir / "data1a.cd").c_str(), mode), 0);
        runScripted(dir.path(), sortBy(1));
        struct stat st {};
        ASSERT_EQ(::stat((dir / "data1a.cd").c_str(), &st), 0);
        // The mask drops the file type that st_mode also carries and keeps the permission, set-id
        // and sticky bits.
        EXPECT_EQ(st.st_mode & 07777, mode);
    }
}

// The key 2 moves to the second category, X changes its sort key from name to code, and Z sorts
// it. Files 1 and 3 are unsorted too, so sorting either by mistake would change its bytes.
TEST(SortCategory, OnlyTheCategoryOnScreenIsSorted) {
    TempDir dir;
    writeCategory(dir.path(), 1, crowdedRecords(40));
    writeCategory(dir.path(), 2, crowdedRecords(60));
    writeCategory(dir.path(), 3, crowdedRecords(30));
    const auto one = readBytes(dir / "data1a.cd");
    const auto three = readBytes(dir / "data3a.cd");
    // Category 2 by code.
    runScripted(dir.path(), Keys().start().text("2xz").esc());
    EXPECT_EQ(readBytes(dir / "data2a.cd"), bytesOf(expectedOrder(crowdedRecords(60), 2)));
    EXPECT_EQ(readBytes(dir / "data1a.cd"), one);
    EXPECT_EQ(readBytes(dir / "data3a.cd"), three);
}

}  // namespace

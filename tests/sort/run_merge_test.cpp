/*
 * Tests a merge sort over record files in three layers: how many passes a job needs, one pass from
 * file to file, and the whole chain of passes between two files. The latter two write sorted runs
 * back to back, merge them and read the result back from disk. Many records share a key, so a tag
 * beside the key shows whether ties kept their order.
 */
#include "sort/run_merge.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "platform/record_file.hpp"
#include "support/fixtures.hpp"

namespace {

using catalogue::CdRecord;
using catalogue::RECORD_SIZE;
using catalogue::SortKey;
using runtime::RecordFile;
using sort::MergeLimits;
using testing_support::makeRecord;
using testing_support::readRecords;
using testing_support::TempDir;
using testing_support::writeRecords;

void noProgress() {}

// Records named "name/tag": the name is the key, the directory tells equal keys apart.
std::vector<CdRecord> tagged(const std::vector<std::string>& items) {
    std::vector<CdRecord> records;
    for (const std::string& item : items) {
        const auto slash = item.find('/');
        // The directory is set even without a slash, because the fixture's default "DIR" would
        // otherwise come back from untagged as "a/DIR". With no slash, find gives npos and
        // substr(0, npos) takes the whole item as the name.
        records.push_back(
            makeRecord({.name = item.substr(0, slash),
                        .directory = slash == std::string::npos ? "" : item.substr(slash + 1)}));
    }
    return records;
}

std::vector<std::string> untagged(const std::vector<CdRecord>& records) {
    std::vector<std::string> items;
    items.reserve(records.size());
    for (const CdRecord& r : records) {
        // Reverses tagged, so results compare directly with the literals of the cases: name "k"
        // and directory "r0a" give "k/r0a".
        items.push_back(r.directory.empty() ? r.name.str()
                                            : r.name.str() + "/" + r.directory.str());
    }
    return items;
}

TEST(MergePasses, OnePassPerFanInOfRunLengths) {
    struct Case {
        std::int32_t records;
        std::int32_t runRecords;
        std::int32_t fanIn;
        int passes;
    };
    // A pass divides the number of runs by the fan-in, rounding up, until one run is left. 102400
    // records in runs of 100 are 1024 runs and take one pass; one record more makes 1025 runs,
    // then 2, then 1. The largest 32-bit count goes from 21474837 runs to 20972, 21 and 1.
    const Case cases[] = {
        {1, 100, 1024, 0},
        {100, 100, 1024, 0},
        {101, 100, 1024, 1},
        {64000, 100, 1024, 1},
        {102400, 100, 1024, 1},
        {102401, 100, 1024, 2},
        {2147483647, 100, 1024, 3},
        {3, 1, 3, 1},
        {4, 1, 3, 2},
        {9, 1, 3, 2},
        {10, 1, 3, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sort::mergePasses(c.records, c.runRecords, {.fanIn = c.fanIn}), c.passes)
            << c.records << " records in runs of " << c.runRecords << ", " << c.fanIn
            << " at a time";
    }
}

TEST(MergePass, MergesEachGroupOfRunsInPlaceEarlierRunFirstOnEqualKeys) {
    struct Case {
        const char* what;
        std::vector<std::string> input;  // the runs back to back
        std::int32_t runRecords;
        MergeLimits limits;
        std::vector<std::string> expected;
    };
    // In the case with a fan-in of 2, seven records form the runs cd, ab, yz and a short x. The
    // first group gives a b c d and the second x y z, back to back in the output.
    const Case cases[] = {
        {"interleaved", {"a", "b", "z", "c", "d"}, 3, {}, {"a", "b", "c", "d", "z"}},
        {"second run all first", {"m", "n", "a", "b"}, 2, {}, {"a", "b", "m", "n"}},
        {"second run all last", {"a", "b", "x", "y"}, 2, {}, {"a", "b", "x", "y"}},
        {"equal keys: run order, then order within the run",
         {"k/r0a", "k/r0b", "j/r1a", "k/r1b", "k/r2a", "l/r2b"},
         2,
         {},
         {"j/r1a", "k/r0a", "k/r0b", "k/r1b", "k/r2a", "l/r2b"}},
        {"equal keys, buffers of one record refilled at every step",
         {"k/r0a", "k/r0b", "k/r0c", "a/r1a", "k/r1b", "k/r1c"},
         3,
         {.runBufferRecords = 1},
         {"a/r1a", "k/r0a", "k/r0b", "k/r0c", "k/r1b", "k/r1c"}},
        {"a proper prefix first; capitals before small letters",
         {"ab", "b", "AB", "abc", "Zebra", "apple"},
         2,
         {.runBufferRecords = 1},
         {"AB", "Zebra", "ab", "abc", "apple", "b"}},
        {"two at a time: groups merged apart, the last run alone",
         {"c", "d", "a", "b", "y", "z", "x"},
         2,
         {.fanIn = 2, .runBufferRecords = 1},
         {"a", "b", "c", "d", "x", "y", "z"}},
        {"one run: copied", {"a", "b", "c"}, 3, {}, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        writeRecords(dir / "in.cd", tagged(c.input));
        runtime::FileSystem files(dir.str());
        RecordFile input(files, "in.cd");
        RecordFile output(files, "out.cd");
        openForUpdate(input, RECORD_SIZE);
        createFresh(output, RECORD_SIZE);

        sort::mergePass(input, output, c.runRecords, SortKey::Name, noProgress, c.limits);

        closeFile(output);
        closeFile(input);
        EXPECT_EQ(untagged(readRecords(dir / "out.cd")), c.expected);
        // The input must come out unchanged, since a pass writes its result to the other file.
        EXPECT_EQ(untagged(readRecords(dir / "in.cd")), c.input);
    }
}

// Records with few distinct keys, many of them equal, in runs each in key order: the merge of
// such runs, ties by run order, is what a stable sort of the whole gives.
std::vector<CdRecord> sortedRuns(std::int32_t count, std::int32_t runRecords) {
    std::vector<CdRecord> records;
    std::uint32_t seed = 7;
    for (std::int32_t i = 0; i < count; ++i) {
        // Unsigned arithmetic wraps at 32 bits, so the fixed seed gives the same records each
        // time. A key is a letter from a to e with or without an extra "a": ten keys at most, some
        // a prefix of another, such as "b" and "ba".
        seed = seed * 1103515245U + 12345U;
        records.push_back(
            makeRecord({.name = std::string(1, static_cast<char>('a' + (seed >> 16) % 5)) +
                                std::string((seed >> 20) % 2, 'a'),
                        .directory = std::to_string(i)}));
    }
    const auto byName = [](const CdRecord& a, const CdRecord& b) {
        return a.name.str() < b.name.str();
    };
    // std::min keeps a short last run inside the vector: 13 records in runs of 5 are sorted as
    // 0-4, 5-9 and 10-12.
    for (std::int32_t start = 0; start < count; start += runRecords) {
        std::stable_sort(records.begin() + start,
                         records.begin() + std::min(count, start + runRecords), byName);
    }
    return records;
}

TEST(MergeRuns, EveryNumberOfPassesLeavesTheStableOrderInTheResultFile) {
    struct Case {
        std::int32_t records;
        std::int32_t runRecords;
        MergeLimits limits;
        int passes;
    };
    // 1000 records in runs of 7 are 143 runs; four at a time they shrink to 36, 9, 3 and 1, which
    // is four passes. Odd and even counts both appear because the count decides where the runs
    // start.
    const Case cases[] = {
        {5, 5, {.fanIn = 3, .runBufferRecords = 2}, 0},
        {13, 5, {.fanIn = 3, .runBufferRecords = 2}, 1},
        {40, 5, {.fanIn = 3, .runBufferRecords = 2}, 2},
        {130, 5, {.fanIn = 3, .runBufferRecords = 1}, 3},
        {1000, 7, {.fanIn = 4, .runBufferRecords = 3}, 4},
        {4000, 100, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.records << " records, runs of " << c.runRecords << ", "
                                        << c.limits.fanIn << " at a time");
        ASSERT_EQ(sort::mergePasses(c.records, c.runRecords, c.limits), c.passes);
        const std::vector<CdRecord> runs = sortedRuns(c.records, c.runRecords);
        std::vector<CdRecord> expected = runs;
        std::stable_sort(
            expected.begin(), expected.end(),
            [](const CdRecord& a, const CdRecord& b) { return a.name.str() < b.name.str(); });
        TempDir dir;
        runtime::FileSystem files(dir.str());
        RecordFile result(files, "sort.cd");
        RecordFile spare(files, "temp.cd");
        createFresh(result, RECORD_SIZE);
        createFresh(spare, RECORD_SIZE);
        // Passes alternate between the two files and the last must write to result. One pass
        // therefore starts from spare, two start from result, and with no pass the runs already
        // lie in result.
        RecordFile& runsFile = sort::runsFile(c.records, c.runRecords, result, spare, c.limits);
        EXPECT_EQ(&runsFile, c.passes % 2 == 0 ? &result : &spare);
        for (const CdRecord& record : runs) {
            writeRecord(runsFile, &record);
        }
        int progressCalls = 0;

        sort::mergeRuns(
            result, spare, c.records, c.runRecords, SortKey::Name, [&] { ++progressCalls; },
            c.limits);

        closeFile(result);
        closeFile(spare);
        EXPECT_EQ(untagged(readRecords(dir / "sort.cd")), untagged(expected));
        // A single run needs no merging, so no progress is demanded there.
        if (c.passes > 0) {
            EXPECT_GT(progressCalls, 0);
        }
    }
}

}  // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/file_system.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using catalogue::CdRecord;
using testing_support::bytesOf;
using testing_support::Keys;
using testing_support::numberedRecords;
using testing_support::readBytes;
using testing_support::runScripted;
using testing_support::TempDir;
using testing_support::writeCategory;

// 250 records in reverse name order: three chunks, two merges, and a sorted result that is
// simply the numbered records in order.
void writeFixture(const TempDir& dir) {
    std::vector<CdRecord> reversed = numberedRecords(250);
    std::reverse(reversed.begin(), reversed.end());
    writeCategory(dir.path(), 1, reversed);
    writeCategory(dir.path(), 2, numberedRecords(20));
    writeCategory(dir.path(), 3, numberedRecords(20));
}

// "0" does nothing but end a pass, so the operations before the sort can be counted; the
// "0" after Z dismisses a failed sort's notice.
Keys sortKeys() {
    return Keys().start().text("0z0").esc();
}

std::uint64_t operationsBeforeTheSort() {
    TempDir dir;
    writeFixture(dir);
    std::uint64_t afterFirstPass = 0;
    testing_support::RunOptions options;
    options.hooks.afterPass = [&](const browser::Program& program) {
        if (afterFirstPass == 0) {
            afterFirstPass = program.files.operationCount();
        }
    };
    const auto run = runScripted(dir.path(), sortKeys(), options);
    EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
    return afterFirstPass;
}

// A failing step of the sort does not end the run: the sort removes its work files, says
// so on row 10 and the run goes on with the order. Failures after the sort (the redraw,
// the end) stop it.
TEST(SortFaults, EveryFailingFileOperationLeavesTheOldOrTheSortedFileAndNoWorkFile) {
    std::vector<CdRecord> reversed = numberedRecords(250);
    std::reverse(reversed.begin(), reversed.end());
    const std::vector<std::uint8_t> oldBytes = bytesOf(reversed);
    const std::vector<std::uint8_t> sortedBytes = bytesOf(numberedRecords(250));
    const std::vector<std::uint8_t> otherBytes = bytesOf(numberedRecords(20));
    const std::uint64_t before = operationsBeforeTheSort();
    ASSERT_GT(before, 0U);

    int leftOld = 0;
    int leftSorted = 0;
    int noticed = 0;
    std::uint64_t n = 1;
    for (;; ++n) {
        SCOPED_TRACE(testing::Message() << "operation " << n << " of the sort pass fails");
        ASSERT_LT(n, 2000U) << "the run never stopped failing";
        TempDir dir;
        writeFixture(dir);
        testing_support::RunOptions options;
        options.faults = runtime::FaultPlan{.failAt = before + n, .error = EIO};
        const auto run = runScripted(dir.path(), sortKeys(), options);

        ASSERT_TRUE(std::filesystem::exists(dir / "data1a.cd"));
        const std::vector<std::uint8_t> now = readBytes(dir / "data1a.cd");
        EXPECT_TRUE(now == oldBytes || now == sortedBytes)
            << "data1a.cd holds " << now.size() << " bytes of neither";
        EXPECT_EQ(readBytes(dir / "data2a.cd"), otherBytes);
        EXPECT_EQ(readBytes(dir / "data3a.cd"), otherBytes);
        EXPECT_FALSE(std::filesystem::exists(dir / "sort.cd"));
        EXPECT_FALSE(std::filesystem::exists(dir / "temp.cd"));
        (now == oldBytes ? leftOld : leftSorted) += 1;
        if (run.outcome.ending == browser::Ending::RuntimeError) {
            EXPECT_EQ(run.outcome.lastLine.rfind("Runtime error ", 0), 0U) << run.outcome.lastLine;
            EXPECT_NE(run.outcome.status, 0);
            continue;
        }
        EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
        const testing_support::Frame& afterSort = run.frame(4);
        if (afterSort.trimmedLine(11).find("Sortiranje nije uspjelo!") == std::string::npos) {
            EXPECT_EQ(now, sortedBytes);
            break;
        }
        ++noticed;
        // The list behind the notice reads the reopened category file (sorted only where the
        // failing call came after the sorted file took the category's name).
        EXPECT_EQ(run.lastFrame().text(2, 5, 10), now == oldBytes ? "TITLE 0249" : "TITLE 0000");
    }
    EXPECT_GT(leftOld, 20);
    EXPECT_GT(leftSorted, 0);
    EXPECT_GT(noticed, 20);
}

TEST(SortFaults, NoSpaceWhileWritingKeepsTheOldFileAndTheRunGoesOn) {
    const std::uint64_t before = operationsBeforeTheSort();
    std::vector<CdRecord> reversed = numberedRecords(250);
    std::reverse(reversed.begin(), reversed.end());
    // Fail every operation in turn with ENOSPC until a write fails.
    bool sawWriteFailure = false;
    for (std::uint64_t n = 1; n < 200 && !sawWriteFailure; ++n) {
        TempDir dir;
        writeFixture(dir);
        testing_support::RunOptions options;
        options.faults = runtime::FaultPlan{.failAt = before + n, .error = ENOSPC};
        std::uint64_t count = 0;
        options.hooks.afterPass = [&](const browser::Program& program) {
            count = program.files.operationCount();
        };
        const auto run = runScripted(dir.path(), sortKeys(), options);
        ASSERT_EQ(run.outcome.ending, browser::Ending::Farewell);
        if (run.frame(4).trimmedLine(11).find("Sortiranje nije uspjelo!") != std::string::npos &&
            n > 3) {
            sawWriteFailure = true;
            EXPECT_EQ(readBytes(dir / "data1a.cd"), bytesOf(reversed));
            EXPECT_FALSE(std::filesystem::exists(dir / "sort.cd"));
            EXPECT_FALSE(std::filesystem::exists(dir / "temp.cd"));
        }
    }
    EXPECT_TRUE(sawWriteFailure);
}

}  // namespace

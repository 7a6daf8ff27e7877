// Every file call of Z on a 250-record category made to fail in turn with every errno the
// program maps (the sort's own fault test uses EIO). A failing step of the sort does not
// end the run: the sort says so on row 10, waits for a key, and the program goes on with
// its order; a failing call outside the sort (the redraw, the end) still stops the run with
// the code of its errno. data1a.cd holds the old or the sorted file byte for byte, and no
// work file is left, whatever failed. A damaged file keeps its trailing bytes throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "faults/fault_runs.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using catalogue::CdRecord;
using fault_runs::ErrnoCase;
using testing_support::bytesOf;
using testing_support::Keys;
using testing_support::numberedRecords;
using testing_support::readBytes;
using testing_support::TempDir;

constexpr int RECORDS = 250;
const std::vector<std::uint8_t> TRAILING = {0x41, 0x42, 0x00, 0xFF, 0x07};

struct SortCase {
    std::string_view label;
    bool trailing;  // the file ends in a partial record
};

void PrintTo(const SortCase& c, std::ostream* os) {
    *os << c.label;
}

std::vector<std::uint8_t> withTail(std::vector<std::uint8_t> bytes, bool trailing) {
    if (trailing) {
        bytes.insert(bytes.end(), TRAILING.begin(), TRAILING.end());
    }
    return bytes;
}

void writeFixture(const TempDir& dir, bool trailing) {
    std::vector<CdRecord> reversed = numberedRecords(RECORDS);
    std::reverse(reversed.begin(), reversed.end());
    testing_support::writeBytes(dir / "data1a.cd", withTail(bytesOf(reversed), trailing));
    testing_support::writeCategory(dir.path(), 2, numberedRecords(20));
    testing_support::writeCategory(dir.path(), 3, numberedRecords(20));
}

class SortErrnoFaults : public ::testing::TestWithParam<std::tuple<SortCase, ErrnoCase>> {};

TEST_P(SortErrnoFaults, EveryFailingCallStopsWithItsCodeAndLeavesTheOldOrTheSortedFile) {
    const auto& [shape, error] = GetParam();
    std::vector<CdRecord> reversed = numberedRecords(RECORDS);
    std::reverse(reversed.begin(), reversed.end());
    const std::vector<std::uint8_t> oldBytes = withTail(bytesOf(reversed), shape.trailing);
    const std::vector<std::uint8_t> sortedBytes =
        withTail(bytesOf(numberedRecords(RECORDS)), shape.trailing);
    const std::vector<std::uint8_t> otherBytes = bytesOf(numberedRecords(20));
    const std::set<std::string> allowed = {"data1a.cd", "data2a.cd", "data3a.cd"};
    // "0" only ends a pass, so the calls before the sort are those of the first pass; the
    // "0" after Z dismisses a failed sort's notice. Space marks the first title, which must
    // stay marked.
    const Keys keys =
        Keys().start().text(" 0z0").esc().byte('d');  // Esc asks while marks are unsaved; d leaves
    std::uint64_t before = 0;
    {
        TempDir clean;
        writeFixture(clean, shape.trailing);
        const fault_runs::PassCounts counts = fault_runs::countPasses(clean.path(), keys);
        ASSERT_EQ(counts.run.outcome.ending, browser::Ending::Farewell);
        ASSERT_EQ(readBytes(clean / "data1a.cd"), sortedBytes);
        before = counts.afterPass.at(1);
    }

    int leftOld = 0;
    int leftSorted = 0;
    int sortsFailed = 0;
    for (std::uint64_t n = 1;; ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + " of the sort pass fails");
        ASSERT_LT(n, 2000U) << "the run never stopped failing";
        TempDir dir;
        writeFixture(dir, shape.trailing);
        const fault_runs::FaultyRun faulty =
            fault_runs::runWithFault(dir.path(), keys, before + n, error.error);
        const testing_support::ScriptedRun& run = faulty.run;
        EXPECT_EQ(faulty.leaked, 0) << "descriptors left open";
        ASSERT_TRUE(std::filesystem::exists(dir / "data1a.cd"));
        const std::vector<std::uint8_t> now = readBytes(dir / "data1a.cd");
        EXPECT_TRUE(now == oldBytes || now == sortedBytes)
            << "data1a.cd holds " << now.size() << " bytes of neither";
        EXPECT_EQ(readBytes(dir / "data2a.cd"), otherBytes);
        EXPECT_EQ(readBytes(dir / "data3a.cd"), otherBytes);
        for (const std::string& name : fault_runs::entriesOf(dir.path())) {
            EXPECT_TRUE(allowed.count(name)) << name << " was left behind";
        }
        if (!faulty.fired) {
            EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
            EXPECT_EQ(now, sortedBytes);
            break;
        }
        (now == oldBytes ? leftOld : leftSorted) += 1;
        if (run.outcome.ending == browser::Ending::Farewell) {
            EXPECT_FALSE(run.ranOutOfKeys);
            EXPECT_EQ(run.outcome.status, 0);
            const bool noticed =
                std::any_of(run.frames.begin(), run.frames.end(), [](const auto& f) {
                    return f.line(11).find("Sortiranje nije uspjelo!") != std::string::npos;
                });
            // A refused opening for writing of a file the sort only reads is no failure.
            EXPECT_TRUE(noticed || now == sortedBytes) << "a failed sort says so";
            EXPECT_EQ(run.lastPass().order.used, 100) << "the order is kept";
            sortsFailed += noticed ? 1 : 0;
            continue;
        }
        ASSERT_EQ(run.outcome.ending, browser::Ending::RuntimeError) << run.outcome.lastLine;
        EXPECT_EQ(run.outcome.lastLine.rfind("Runtime error ", 0), 0U);
        EXPECT_EQ(run.outcome.status, fault_runs::expectedCode(error, run.outcome.lastLine))
            << run.outcome.lastLine;
    }
    EXPECT_GT(leftOld, 20);
    EXPECT_GT(leftSorted, 0);
    EXPECT_GT(sortsFailed, 20);
    RecordProperty("failedCalls", leftOld + leftSorted);
}

INSTANTIATE_TEST_SUITE_P(Table, SortErrnoFaults,
                         ::testing::Combine(::testing::Values(SortCase{"WholeRecords", false},
                                                              SortCase{"TrailingBytes", true}),
                                            ::testing::ValuesIn(fault_runs::errnoCases())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::string(std::get<1>(info.param).label);
                         });

}  // namespace

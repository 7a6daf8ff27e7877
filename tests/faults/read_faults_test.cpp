// Every file call of a search (F) and of the listing (W) made to fail in turn, with every
// errno the program maps: the run goes on with its order, a notice says the category file
// could not be read (or was opened again shorter), and no file is changed or made. Category
// 1 is larger than a record file's buffer, so both commands reach the disk more than once.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "faults/fault_runs.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"
#include "texts/texts.hpp"

namespace {

using fault_runs::ErrnoCase;
using testing_support::Keys;
using testing_support::readBytes;
using testing_support::TempDir;

constexpr int LARGE = 1500;

struct ReadCase {
    std::string_view label;
    Keys keys;
    std::size_t pass;  // the 0-based pass that runs the command
};

void PrintTo(const ReadCase& c, std::ostream* os) {
    *os << c.label;
}

std::vector<ReadCase> readCases() {
    std::vector<ReadCase> cases;
    // "0" ends a pass and does nothing else. A search for a text no row holds reads from
    // below the cursor to the end of the file.
    cases.push_back(
        {"Search", Keys().start().text("0F").text("ZZZZ").enter().byte(' ').esc().esc(), 1});
    // Marks in categories 1 and 2; the listing reads all three files from their start.
    cases.push_back(
        {"Listing", Keys().start().text("  2 1").byte('0').byte('W').text("000").esc().esc(), 6});
    return cases;
}

class ReadFaults : public ::testing::TestWithParam<std::tuple<ReadCase, ErrnoCase>> {};

bool told(const testing_support::ScriptedRun& run) {
    for (const testing_support::Frame& frame : run.frames) {
        const std::string row = frame.trimmedLine(11);  // the text of a box at row 10
        for (const std::string_view text :
             {runtime::texts::CATEGORY_UNREADABLE, runtime::texts::CATEGORY_CHANGED}) {
            if (row.find(text) != std::string::npos) {
                return true;
            }
        }
    }
    return false;
}

TEST_P(ReadFaults, EveryFailingReadIsToldAndChangesNoFile) {
    const auto& [command, error] = GetParam();
    std::vector<std::vector<std::uint8_t>> before;
    std::int32_t marksUsed = 0;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    {
        TempDir clean;
        testing_support::writeCatalogue(clean.path(), LARGE, 20, 20);
        for (const char* name : {"data1a.cd", "data2a.cd", "data3a.cd"}) {
            before.push_back(readBytes(clean / name));
        }
        const fault_runs::PassCounts counts = fault_runs::countPasses(clean.path(), command.keys);
        ASSERT_EQ(counts.run.outcome.ending, browser::Ending::Farewell);
        ASSERT_GT(counts.afterPass.size(), command.pass);
        first = counts.afterPass[command.pass - 1] + 1;
        last = counts.afterPass[command.pass];
        marksUsed = counts.run.lastPass().order.used;
    }
    ASSERT_GE(last, first + 1) << "the command should reach the disk more than once";

    for (std::uint64_t failAt = first; failAt <= last; ++failAt) {
        SCOPED_TRACE("call " + std::to_string(failAt) + " fails");
        TempDir dir;
        testing_support::writeCatalogue(dir.path(), LARGE, 20, 20);
        const auto names = fault_runs::entriesOf(dir.path());
        const fault_runs::FaultyRun faulty =
            fault_runs::runWithFault(dir.path(), command.keys, failAt, error.error);
        const testing_support::ScriptedRun& run = faulty.run;
        EXPECT_EQ(faulty.leaked, 0) << "descriptors left open";
        // A category file failing under the browser does not end the run: the order in
        // memory can still be saved.
        ASSERT_NE(run.outcome.ending, browser::Ending::RuntimeError) << run.outcome.lastLine;
        EXPECT_TRUE(told(run)) << "the failed read is told";
        EXPECT_EQ(run.lastPass().order.used, marksUsed);
        EXPECT_EQ(fault_runs::entriesOf(dir.path()), names);
        int k = 0;
        for (const char* name : {"data1a.cd", "data2a.cd", "data3a.cd"}) {
            EXPECT_EQ(readBytes(dir / name), before[k++]) << name;
        }
    }
    RecordProperty("failedCalls", static_cast<int>(last - first + 1));
}

INSTANTIATE_TEST_SUITE_P(Table, ReadFaults,
                         ::testing::Combine(::testing::ValuesIn(readCases()),
                                            ::testing::ValuesIn(fault_runs::errnoCases())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::string(std::get<1>(info.param).label);
                         });

}  // namespace

// Every file call of start-up (the category files, the message file), of the first drawing
// and of Esc made to fail in turn, with every errno the program maps: the run stops with
// "Runtime error" and the code of that errno, and no file is changed or left behind. Two
// failures do not stop it: a category file whose opening for writing is refused is
// opened for reading only, and a message file that cannot be read is passed over.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "faults/fault_runs.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using fault_runs::ErrnoCase;
using testing_support::Keys;
using testing_support::readBytes;
using testing_support::TempDir;

struct StartCase {
    std::string_view label;
    bool messageFile;
};

void writeFixture(const TempDir& dir, bool messageFile) {
    testing_support::writeCatalogue(dir.path(), 30, 20, 20);
    if (messageFile) {
        testing_support::writeBytes(dir / "poruka.dat", "Dobro dosli\r\ndrugi redak\r\n");
    }
}

void PrintTo(const StartCase& c, std::ostream* os) {
    *os << c.label;
}

class StartupFaults : public ::testing::TestWithParam<std::tuple<StartCase, ErrnoCase>> {};

TEST_P(StartupFaults, EveryFailingCallStopsWithItsCodeAndChangesNoFile) {
    const auto& [start, error] = GetParam();
    const Keys keys = Keys().start(start.messageFile).esc();
    std::vector<std::vector<std::uint8_t>> before;
    std::set<std::string> names;
    {
        TempDir clean;
        writeFixture(clean, start.messageFile);
        names = fault_runs::entriesOf(clean.path());
        for (const char* name : {"data1a.cd", "data2a.cd", "data3a.cd"}) {
            before.push_back(readBytes(clean / name));
        }
    }

    const bool refusesWriting = error.error == EACCES || error.error == EROFS;
    std::set<std::string> locations;
    int passedOver = 0;
    std::uint64_t failAt = 1;
    for (;; ++failAt) {
        SCOPED_TRACE("call " + std::to_string(failAt) + " fails");
        ASSERT_LT(failAt, 200U) << "start-up never stopped failing";
        TempDir dir;
        writeFixture(dir, start.messageFile);
        const fault_runs::FaultyRun faulty =
            fault_runs::runWithFault(dir.path(), keys, failAt, error.error);
        const testing_support::ScriptedRun& run = faulty.run;
        EXPECT_EQ(faulty.leaked, 0) << "descriptors left open";
        EXPECT_FALSE(run.ranOutOfKeys);
        EXPECT_EQ(fault_runs::entriesOf(dir.path()), names);
        EXPECT_EQ(readBytes(dir / "data1a.cd"), before[0]);
        EXPECT_EQ(readBytes(dir / "data2a.cd"), before[1]);
        EXPECT_EQ(readBytes(dir / "data3a.cd"), before[2]);
        if (!faulty.fired) {
            EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
            break;
        }
        if (run.outcome.ending == browser::Ending::Farewell) {
            EXPECT_TRUE(start.messageFile || refusesWriting) << "a failure was passed over";
            ++passedOver;
            continue;
        }
        ASSERT_EQ(run.outcome.ending, browser::Ending::RuntimeError) << run.outcome.lastLine;
        const std::string location = fault_runs::locationOf(run.outcome.lastLine);
        ASSERT_FALSE(location.empty()) << run.outcome.lastLine;
        EXPECT_EQ(run.outcome.lastLine.rfind("Runtime error ", 0), 0U);
        EXPECT_EQ(run.outcome.status, fault_runs::expectedCode(error, run.outcome.lastLine))
            << run.outcome.lastLine;
        locations.insert(location);
        if (location.rfind("open data", 0) == 0) {
            // The category files open while the title screen says so, and never get "ok";
            // the error line follows on the console.
            const std::string line = run.finalFrame().trimmedLine(8);
            EXPECT_EQ(line.rfind("Otvaranje datotekeRuntime error ", 0), 0U) << line;
        }
    }
    // Every category file was opened under the plan; one refused for writing was read.
    for (const char* name : {"data1a.cd", "data2a.cd", "data3a.cd"}) {
        EXPECT_EQ(locations.count(std::string("open ") + name), refusesWriting ? 0U : 1U) << name;
    }
    // The message file's open and reads failed, and the run went on without it.
    EXPECT_FALSE(locations.count("open poruka.dat"));
    if (start.messageFile || refusesWriting) {
        EXPECT_GE(passedOver, refusesWriting ? 3 : 2);
    }
    EXPECT_GT(failAt, 4U);
    RecordProperty("failedCalls", static_cast<int>(failAt - 1));
}

INSTANTIATE_TEST_SUITE_P(Table, StartupFaults,
                         ::testing::Combine(::testing::Values(StartCase{"Plain", false},
                                                              StartCase{"WithMessageFile", true}),
                                            ::testing::ValuesIn(fault_runs::errnoCases())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).label) +
                                    std::string(std::get<1>(info.param).label);
                         });

}  // namespace

// Every file call of S over an existing tag file made to fail in turn with every errno the
// program maps other than the EIO of the save's own fault test: a full disk, a refused
// name, a read-only directory... The program goes on after a notice, the order in memory
// stays, the old tag file is byte for byte what it was, and no work file is left.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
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

constexpr std::string_view SAVE_FAILED = " Snimanje nije uspjelo! ";
constexpr std::string_view SAVED = "TA4 uspjesno snimljen!";

struct Script {
    Keys keys;
    std::size_t notice = 0;  // the key wait of the second save's closing box
};

// Space and S (the old file), Space and S again reusing the data (the save that fails),
// S once more (which must work), Esc.
Script saveScript() {
    Script out;
    Keys& keys = out.keys;
    keys.start().byte(' ').byte('S');
    for (const char* answer : {"Ivo Ivanovic", "Ilica 1", "123456", "order"}) {
        keys.text(answer).enter();
    }
    keys.byte(' ').byte(' ').byte('S');
    out.notice = keys.events().size() + 1;
    keys.byte(' ').byte('S').byte(' ').esc().byte(
        'd');  // Esc asks while marks are unsaved; d leaves
    return out;
}

bool shows(const testing_support::Frame& frame, std::string_view text) {
    return frame.line(11).find(text) != std::string::npos;
}

std::vector<ErrnoCase> errnosBesideEio() {
    std::vector<ErrnoCase> out;
    for (const ErrnoCase& c : fault_runs::errnoCases()) {
        if (c.error != EIO) {
            out.push_back(c);
        }
    }
    return out;
}

class SaveErrnoFaults : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(SaveErrnoFaults, EveryFailingCallIsANoticeAndTheOldTagFileStays) {
    const ErrnoCase& error = GetParam();
    const Script script = saveScript();
    std::vector<std::uint8_t> firstSave;
    std::vector<std::uint8_t> secondSave;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    {
        TempDir clean;
        testing_support::writeCatalogue(clean.path(), 30, 20, 20);
        testing_support::RunOptions options;
        std::vector<std::uint64_t> counts;
        options.hooks.afterPass = [&](const browser::Program& program) {
            counts.push_back(program.files.operationCount());
            if (counts.size() == 2) {
                firstSave = readBytes(clean / "order.ta4");
            }
        };
        const auto run = testing_support::runScripted(clean.path(), script.keys, options);
        ASSERT_EQ(run.outcome.ending, browser::Ending::Farewell);
        ASSERT_TRUE(shows(run.frame(script.notice), SAVED));
        secondSave = readBytes(clean / "order.ta4");
        // Passes: Space, S, Space, S (the one made to fail), S, Esc.
        ASSERT_EQ(counts.size(), 6U);
        first = counts[2] + 1;
        last = counts[3];
    }
    ASSERT_NE(firstSave, secondSave);
    ASSERT_GE(last, first + 5);

    for (std::uint64_t failAt = first; failAt <= last; ++failAt) {
        SCOPED_TRACE("call " + std::to_string(failAt) + " fails");
        TempDir dir;
        testing_support::writeCatalogue(dir.path(), 30, 20, 20);
        testing_support::RunOptions options;
        options.faults = runtime::FaultPlan{failAt, error.error};
        std::vector<std::uint8_t> afterFailure;
        std::vector<std::string> workFiles;
        options.hooks.afterPass = [&](const browser::Program& program) {
            if (afterFailure.empty() && program.files.operationCount() >= failAt) {
                afterFailure = readBytes(dir / "order.ta4");
                for (const std::string& name : fault_runs::entriesOf(dir.path())) {
                    if (name.find(".work") != std::string::npos) {
                        workFiles.push_back(name);
                    }
                }
            }
        };
        const int descriptors = fault_runs::openDescriptors();
        const auto run = testing_support::runScripted(dir.path(), script.keys, options);
        EXPECT_EQ(fault_runs::openDescriptors(), descriptors) << "descriptors left open";
        ASSERT_EQ(run.outcome.ending, browser::Ending::Farewell) << run.outcome.lastLine;
        ASSERT_EQ(run.passes.size(), 6U);
        EXPECT_TRUE(shows(run.frame(script.notice), SAVE_FAILED));
        const order::OrderState& before = run.passes[2].order;
        const order::OrderState& after = run.passes[3].order;
        EXPECT_EQ(std::memcmp(&after.tag, &before.tag, sizeof before.tag), 0);
        EXPECT_EQ(after.used, before.used);
        // Only a failing flush of the directory comes after the rename.
        EXPECT_EQ(afterFailure, failAt < last ? firstSave : secondSave);
        EXPECT_TRUE(workFiles.empty()) << workFiles.front();
        EXPECT_EQ(readBytes(dir / "order.ta4"), secondSave);
    }
    RecordProperty("failedCalls", static_cast<int>(last - first + 1));
}

INSTANTIATE_TEST_SUITE_P(Table, SaveErrnoFaults, ::testing::ValuesIn(errnosBesideEio()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

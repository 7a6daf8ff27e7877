// Every file call of L made to fail in turn, with every errno the program maps: the load
// says so in a box and the program goes on with the order in memory, the tag file and the
// catalogue exactly as they were.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "faults/fault_runs.hpp"
#include "order/tag_codec.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"
#include "support/tag_files.hpp"

namespace {

using fault_runs::ErrnoCase;
using testing_support::Keys;
using testing_support::readBytes;
using testing_support::TempDir;

constexpr std::string_view LOADED = "Datoteka uspjesno ucitana!";
constexpr std::string_view LOAD_FAILED = " Ucitavanje nije uspjelo! ";

// An order of two titles in two categories, written as a save writes it.
void writeFixture(const TempDir& dir) {
    testing_support::writeCatalogue(dir.path(), 30, 20, 20);
    order::TagBlock block{};
    block.header = testing_support::TAG_HEADER;
    block.marks.at(3, 1) = 1;
    block.marks.at(5, 2) = 1;
    block.customerName = "Mara Maric";
    block.address = "Vukovarska 5";
    block.phone = "555123";
    block.fileName = "order";
    testing_support::writeTag(dir / "order.ta4", block);
}

struct Script {
    Keys keys;
    std::size_t notice = 0;  // the key wait of the load's closing box
};

// Space marks record 0 (so the order in memory is not the file's), then L loads "order"
// (the load that fails), then L again.
Script loadScript() {
    Script out;
    out.keys.start().byte(' ').byte('L').text("order").enter();
    out.notice = out.keys.events().size() + 1;
    out.keys.byte(' ').byte('L').text("order").enter().byte(' ').esc();
    return out;
}

bool shows(const testing_support::Frame& frame, std::string_view text) {
    return frame.line(11).find(text) != std::string::npos;
}

// The typed name may stay in `fileName` whatever happens to the load; nothing else moves.
bool sameOrder(const order::OrderState& a, const order::OrderState& b) {
    order::TagBlock left = a.tag;
    order::TagBlock right = b.tag;
    left.fileName = right.fileName;
    return std::memcmp(&left, &right, sizeof left) == 0 && a.used == b.used && a.loaded == b.loaded;
}

class LoadFaults : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(LoadFaults, EveryFailingCallOfALoadIsANoticeAndTheOrderStays) {
    const ErrnoCase& error = GetParam();
    const Script script = loadScript();
    std::vector<std::vector<std::uint8_t>> before;
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    order::OrderState loadedOrder{};
    {
        TempDir clean;
        writeFixture(clean);
        for (const char* name : {"data1a.cd", "data2a.cd", "data3a.cd", "order.ta4"}) {
            before.push_back(readBytes(clean / name));
        }
        const fault_runs::PassCounts counts = fault_runs::countPasses(clean.path(), script.keys);
        ASSERT_EQ(counts.run.outcome.ending, browser::Ending::Farewell);
        ASSERT_TRUE(shows(counts.run.frame(script.notice), LOADED));
        // Space, L, L, Esc.
        ASSERT_EQ(counts.afterPass.size(), 4U);
        ASSERT_EQ(counts.run.passes[1].order.loaded, 1);
        loadedOrder = counts.run.passes[2].order;
        first = counts.afterPass[0] + 1;
        last = counts.afterPass[1];
    }
    // Open, read and close of the tag file, and the reads of the recount.
    ASSERT_GE(last, first + 3);

    for (std::uint64_t failAt = first; failAt <= last; ++failAt) {
        SCOPED_TRACE("call " + std::to_string(failAt) + " fails");
        TempDir dir;
        writeFixture(dir);
        const auto names = fault_runs::entriesOf(dir.path());
        const fault_runs::FaultyRun faulty =
            fault_runs::runWithFault(dir.path(), script.keys, failAt, error.error);
        const testing_support::ScriptedRun& run = faulty.run;
        EXPECT_EQ(faulty.leaked, 0) << "descriptors left open";
        ASSERT_EQ(run.outcome.ending, browser::Ending::Farewell) << run.outcome.lastLine;
        ASSERT_EQ(run.passes.size(), 4U);
        EXPECT_TRUE(shows(run.frame(script.notice), LOAD_FAILED))
            << run.frame(script.notice).line(11);
        EXPECT_TRUE(sameOrder(run.passes[1].order, run.passes[0].order));
        // The files are still usable: the next load reads the order and counts it whole.
        EXPECT_TRUE(sameOrder(run.passes[2].order, loadedOrder));
        EXPECT_EQ(fault_runs::entriesOf(dir.path()), names);
        int k = 0;
        for (const char* name : {"data1a.cd", "data2a.cd", "data3a.cd", "order.ta4"}) {
            EXPECT_EQ(readBytes(dir / name), before[k++]) << name;
        }
    }
    RecordProperty("failedCalls", static_cast<int>(last - first + 1));
}

// A load that fails while `loaded` is already 1 keeps the earlier load's order.
TEST_P(LoadFaults, AFailedSecondLoadKeepsTheFirstLoadedOrder) {
    const ErrnoCase& error = GetParam();
    Keys keys = Keys().start().byte('L').text("order").enter().byte(' ');
    keys.byte('L').text("order").enter();
    const std::size_t notice = keys.events().size() + 1;
    keys.byte(' ').esc();
    std::uint64_t first = 0;
    {
        TempDir clean;
        writeFixture(clean);
        const fault_runs::PassCounts counts = fault_runs::countPasses(clean.path(), keys);
        ASSERT_EQ(counts.afterPass.size(), 3U);
        first = counts.afterPass[0] + 1;
    }
    TempDir dir;
    writeFixture(dir);
    const fault_runs::FaultyRun faulty =
        fault_runs::runWithFault(dir.path(), keys, first, error.error);
    ASSERT_EQ(faulty.run.outcome.ending, browser::Ending::Farewell);
    EXPECT_EQ(faulty.leaked, 0) << "descriptors left open";
    ASSERT_EQ(faulty.run.passes.size(), 3U);
    EXPECT_TRUE(shows(faulty.run.frame(notice), LOAD_FAILED));
    EXPECT_EQ(faulty.run.passes[1].order.loaded, 1);
    EXPECT_TRUE(sameOrder(faulty.run.passes[1].order, faulty.run.passes[0].order));
}

INSTANTIATE_TEST_SUITE_P(Table, LoadFaults, ::testing::ValuesIn(fault_runs::errnoCases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace

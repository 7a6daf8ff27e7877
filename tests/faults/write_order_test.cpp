// The order in which S and Z reach the disk: the new content written to a work file, the
// work file flushed (fsync) before it is renamed over the old name, and the folder flushed
// after the rename, so that a crash at any instant leaves the old file or the whole new one
// under the name.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

using testing_support::Keys;
using testing_support::RunOptions;
using testing_support::runScripted;
using testing_support::TempDir;

std::vector<std::string> loggedRun(const TempDir& dir, const Keys& keys) {
    std::vector<std::string> log;
    RunOptions options;
    options.operationLog = &log;
    const auto run = runScripted(dir.path(), keys, options);
    EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell) << run.outcome.lastLine;
    return log;
}

// The entries from the first that starts with `first` on.
std::vector<std::string> from(const std::vector<std::string>& log, std::string_view first) {
    const auto at = std::find_if(
        log.begin(), log.end(), [&](const std::string& entry) { return entry.starts_with(first); });
    return {at, log.end()};
}

std::string describe(const std::vector<std::string>& log) {
    std::string text;
    for (const std::string& entry : log) {
        text += "\n  " + entry;
    }
    return text;
}

TEST(WriteOrder, SaveWritesFlushesRenamesThenFlushesTheFolder) {
    TempDir dir;
    testing_support::writeCatalogue(dir.path(), 20);
    Keys keys = Keys().start().text(" S");
    for (const std::string_view answer : {"Ivana Horvat", "Ilica 1", "0912345", "ivana"}) {
        keys.text(answer).enter();
    }
    keys.enter().esc();
    const std::vector<std::string> save = from(loggedRun(dir, keys), "create .ivana.ta4.work");
    ASSERT_FALSE(save.empty()) << "the save makes its work file";
    const std::string work = save.front().substr(std::string("create ").size());
    const std::vector<std::string> expected = {
        "create " + work, "write " + work, "chmod " + work,
        "sync " + work,   "close " + work, "rename " + work + " ivana.ta4",
        "sync .",
    };
    ASSERT_GE(save.size(), expected.size()) << describe(save);
    EXPECT_EQ(std::vector<std::string>(save.begin(), save.begin() + 7), expected) << describe(save);
}

TEST(WriteOrder, SortFlushesItsResultBeforeTheRenameAndTheFolderAfterIt) {
    // Three chunks: the runs go to temp.cd and the merge leaves the result in sort.cd.
    TempDir dir;
    std::vector<catalogue::CdRecord> records = testing_support::numberedRecords(250);
    std::reverse(records.begin(), records.end());
    testing_support::writeCategory(dir.path(), 1, records);
    testing_support::writeCategory(dir.path(), 2, testing_support::numberedRecords(20));
    testing_support::writeCategory(dir.path(), 3, testing_support::numberedRecords(20));
    const std::vector<std::string> log = loggedRun(dir, Keys().start().text("z").esc());

    const std::vector<std::string> publish = from(log, "sync sort.cd");
    const std::vector<std::string> expected = {
        "sync sort.cd", "close sort.cd", "close data1a.cd", "rename sort.cd data1a.cd", "sync .",
    };
    ASSERT_GE(publish.size(), expected.size()) << describe(log);
    EXPECT_EQ(std::vector<std::string>(publish.begin(), publish.begin() + 5), expected)
        << describe(log);
    // Everything sort.cd holds was written before the flush.
    const auto lastWrite = std::find(log.rbegin(), log.rend(), "write sort.cd");
    const auto flush = std::find(log.rbegin(), log.rend(), "sync sort.cd");
    ASSERT_NE(lastWrite, log.rend());
    EXPECT_GT(lastWrite - log.rbegin(), flush - log.rbegin()) << describe(log);
    EXPECT_EQ(std::count(log.begin(), log.end(), "rename sort.cd data1a.cd"), 1);
}

}  // namespace

// The folder's count of changes: moved by every way a file in it comes, goes or changes, by
// the time to look again, and on every look once there are no notices to wait for.
#include "platform/folder_changes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using testing_support::TempDir;

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Whether the count moves from `before` within a bound far above a notice's moments.
bool moves(runtime::FolderChanges& changes, std::uint64_t before) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
        if (changes.count() != before) {
            return true;
        }
        std::this_thread::sleep_for(milliseconds(1));
    }
    return false;
}

TEST(FolderChanges, EveryWayAFileChangesMovesTheCountAndNothingElseDoes) {
    TempDir dir;
    write(dir.path() / "data1a.cd", "old");
    runtime::FolderChanges changes(dir.path().string(), std::chrono::hours(1));
    const std::uint64_t quiet = changes.count();
    std::this_thread::sleep_for(milliseconds(20));
    EXPECT_EQ(changes.count(), quiet) << "nothing changed";
    EXPECT_NE(quiet, 0U);

    const std::pair<const char*, std::function<void()>> ways[] = {
        {"written in place", [&] { write(dir.path() / "data1a.cd", "rewritten"); }},
        {"replaced by a rename",
         [&] {
             write(dir.path() / ".new", "new");
             fs::rename(dir.path() / ".new", dir.path() / "data1a.cd");
         }},
        {"made", [&] { write(dir.path() / "data2a.cd", "made"); }},
        {"removed", [&] { fs::remove(dir.path() / "data2a.cd"); }},
        {"its times set",
         [&] { fs::last_write_time(dir.path() / "data1a.cd", fs::file_time_type::clock::now()); }}};
    for (const auto& [way, change] : ways) {
        SCOPED_TRACE(way);
        const std::uint64_t before = changes.count();
        change();
        EXPECT_TRUE(moves(changes, before));
    }
}

TEST(FolderChanges, TheCountMovesWhenItIsTimeToLookAgainWhateverHappened) {
    TempDir dir;
    // A folder shared over the network tells of no change made elsewhere.
    runtime::FolderChanges changes(dir.path().string(), milliseconds(20));
    EXPECT_TRUE(moves(changes, changes.count()));
}

TEST(FolderChanges, WithoutNoticesEveryLookIsAChange) {
    {
        runtime::FolderChanges changes("/nonexistent-folder-of-no-one");
        const std::uint64_t first = changes.count();
        EXPECT_NE(changes.count(), first);
    }
    // A folder that goes away takes its notices with it.
    auto dir = std::make_unique<TempDir>();
    runtime::FolderChanges changes(dir->path().string(), std::chrono::hours(1));
    const fs::path gone = dir->path();
    dir.reset();
    ASSERT_FALSE(fs::exists(gone));
    ASSERT_TRUE(moves(changes, changes.count()));
    std::this_thread::sleep_for(milliseconds(20));
    const std::uint64_t first = changes.count();
    EXPECT_NE(changes.count(), first);
}

}  // namespace

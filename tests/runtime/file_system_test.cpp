/*
 * Checks that PendingFile builds a file under a work name and then renames it over its target, and
 * what is left on disk when a step fails or is never reached. Each test gives a FileSystem its own
 * TempDir and reads the results directly from disk. Failures are set by operation number, counted
 * on from operationCount(), so these tests depend on the order of operations that the log shows.
 */
#include "runtime/file_system.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "runtime/io_stop.hpp"
#include "support/fixtures.hpp"

namespace {

namespace fs = std::filesystem;
using runtime::FileSystem;
using runtime::IoStop;
using runtime::PendingFile;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

std::string contentOf(const fs::path& path) {
    const auto bytes = readBytes(path);
    return {bytes.begin(), bytes.end()};
}

std::size_t entriesIn(const fs::path& folder) {
    // The iterator leaves out . and .. but not other names that start with a dot, so a stray
    // .w.part is counted.
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(PendingFile, IsAWorkFileUntilItTakesTheTargetsPlace) {
    TempDir dir;
    writeBytes(dir / "out.iso", std::string("old"));
    FileSystem files(dir.str());
    std::vector<std::string> log;
    files.logOperationsTo(&log);
    PendingFile pending(files, ".w.part", "out.iso");
    pending.append("ab", 2);
    pending.append("c", 1);
    EXPECT_EQ(pending.size(), 3U);
    pending.flush();
    EXPECT_TRUE(files.isWorkFile(".w.part"));
    EXPECT_EQ(contentOf(dir / ".w.part"), "abc");  // readable whole before the rename
    EXPECT_EQ(contentOf(dir / "out.iso"), "old");
    pending.putInPlace();
    EXPECT_EQ(contentOf(dir / "out.iso"), "abc");
    EXPECT_FALSE(files.isWorkFile(".w.part"));
    EXPECT_EQ(entriesIn(dir.path()), 1U);
    // Flushed once: putInPlace does not flush again what flush() did.
    EXPECT_EQ(log, (std::vector<std::string>{"create .w.part", "write .w.part", "write .w.part",
                                             "sync .w.part", "close .w.part",
                                             "rename .w.part out.iso", "sync ."}));
}

// Every writer puts its file in place the one way, so a failed flush of the folder after the
// rename ends alike for all: the failure is thrown, the new file stays in place, no work file
// stays behind, and a name that must not be written over is left to its owner.
TEST(PutInPlace, AFailedFolderFlushIsAFailureThatLeavesTheNewFileInPlace) {
    TempDir dir;
    FileSystem files(dir.str());
    struct Case {
        const char* what;
        std::function<void()> write;
    };
    const std::vector<Case> cases = {
        {"replaceWith", [&] { files.replaceWith("out.ta4", "new", 3); }},
        {"a pending file",
         [&] {
             PendingFile pending(files, ".w.part", "out.ta4");
             pending.append("new", 3);
             pending.putInPlace();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBytes(dir / "out.ta4", std::string("old"));
        std::vector<std::string> log;
        files.logOperationsTo(&log);
        c.write();
        // The log lives for one round only, so files must let go of it before it is destroyed.
        files.logOperationsTo(nullptr);
        ASSERT_EQ(log.back(), "sync .");
        // Without the old content put back, the check for "new" below would pass on what the first
        // write left.
        writeBytes(dir / "out.ta4", std::string("old"));
        // Each log line stands for one counted operation, so adding log.size() picks the last step
        // of the same write run again. For the pending file that is the sixth: create, write,
        // sync, close, rename, sync of the folder.
        files.setFaultPlan({.failAt = files.operationCount() + log.size(), .error = EIO});
        EXPECT_THROW(c.write(), IoStop);
        files.setFaultPlan({});
        EXPECT_EQ(contentOf(dir / "out.ta4"), "new");
        EXPECT_EQ(entriesIn(dir.path()), 1U);
    }
    writeBytes(dir / ".w.part", std::string("work"));
    EXPECT_FALSE(files.putInPlaceUnlessTaken(".w.part", "out.ta4"));
    EXPECT_EQ(contentOf(dir / "out.ta4"), "new");
    // The refused call left .w.part where it was, so it can still be placed under a free name.
    EXPECT_TRUE(files.putInPlaceUnlessTaken(".w.part", "other.ta4"));
    EXPECT_EQ(contentOf(dir / "other.ta4"), "work");
}

TEST(PendingFile, LeftUnplacedOrFailingItLeavesNoWorkFile) {
    TempDir dir;
    writeBytes(dir / "out.iso", std::string("old"));
    FileSystem files(dir.str());
    {
        PendingFile pending(files, ".w.part", "out.iso");
        pending.append("new", 3);
    }
    // The destructor removed the work file that was never put in place; out.iso is the one entry
    // left.
    EXPECT_EQ(entriesIn(dir.path()), 1U);
    {
        PendingFile pending(files, ".w.part", "out.iso");
        pending.abandon();
        EXPECT_FALSE(fs::exists(dir / ".w.part"));
        pending.abandon();  // twice is harmless
    }
    // The create is the first operation and the append's write the second, so the failure comes
    // with the work file already on disk.
    files.setFaultPlan({.failAt = files.operationCount() + 2, .error = EFBIG});
    PendingFile pending(files, ".w.part", "out.iso");
    EXPECT_THROW(pending.append("new", 3), IoStop);
    // pending is still in scope here, so the failing append removed the file, not the destructor.
    EXPECT_FALSE(fs::exists(dir / ".w.part"));
    EXPECT_EQ(contentOf(dir / "out.iso"), "old");
}

TEST(PendingFile, ANameLeftAtTheWorkNameIsReplacedNeverFollowed) {
    TempDir dir;
    writeBytes(dir / "elsewhere", std::string("keep"));
    // The link leads to a file that exists, so a create that followed it would show as "new" in
    // elsewhere.
    fs::create_symlink("elsewhere", dir / ".w.part");
    FileSystem files(dir.str());
    PendingFile pending(files, ".w.part", "out.iso");
    pending.append("new", 3);
    pending.putInPlace();
    EXPECT_EQ(contentOf(dir / "elsewhere"), "keep");
    EXPECT_EQ(contentOf(dir / "out.iso"), "new");
    EXPECT_FALSE(fs::exists(dir / ".w.part"));
}

}  // namespace

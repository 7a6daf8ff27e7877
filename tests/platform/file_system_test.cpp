/*
 * Drives FileSystem and PendingFile on real files in a temporary folder and judges them by what is
 * left on disk, by the log of operations and by the IoStop thrown. New content goes from a hidden
 * work file, through flush and rename, to the target's name, and a fault planned by operation
 * number breaks that path at a chosen call. Later tests cover the removal of work files whose
 * owning process is gone and the refusal of FIFOs and devices.
 */
#include "platform/file_system.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/io_stop.hpp"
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

// Hidden names count too, so a result of 1 proves that no .w.part is left beside the target.
std::size_t entriesIn(const fs::path& folder) {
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
        // Detached before the second run, so log.size() stays the length of one clean run and no
        // pointer is kept to a vector that ends with this pass of the loop.
        files.logOperationsTo(nullptr);
        ASSERT_EQ(log.back(), "sync .");
        // Back to the old content, so that finding "new" after the failure proves the second run's
        // rename took place.
        writeBytes(dir / "out.ta4", std::string("old"));
        // Operations are numbered from the first one made on files. If the clean run logged
        // create, write, sync, close, rename and sync ., the sixth from here is the folder's
        // flush.
        files.setFaultPlan({.failAt = files.operationCount() + log.size(), .error = EIO});
        EXPECT_THROW(c.write(), IoStop);
        files.setFaultPlan({});
        EXPECT_EQ(contentOf(dir / "out.ta4"), "new");
        EXPECT_EQ(entriesIn(dir.path()), 1U);
    }
    writeBytes(dir / ".w.part", std::string("work"));
    // The refused call must leave the work file alone, since the next call places that same
    // .w.part under a free name.
    EXPECT_FALSE(files.putInPlaceUnlessTaken(".w.part", "out.ta4"));
    EXPECT_EQ(contentOf(dir / "out.ta4"), "new");
    EXPECT_TRUE(files.putInPlaceUnlessTaken(".w.part", "other.ta4"));
    EXPECT_EQ(contentOf(dir / "other.ta4"), "work");
}

TEST(PendingFile, LeftUnplacedOrFailingItLeavesNoWorkFile) {
    TempDir dir;
    writeBytes(dir / "out.iso", std::string("old"));
    FileSystem files(dir.str());
    {
        // The scope ends without putInPlace, so the destructor has to remove the work file;
        // out.iso is then the one entry left.
        PendingFile pending(files, ".w.part", "out.iso");
        pending.append("new", 3);
    }
    EXPECT_EQ(entriesIn(dir.path()), 1U);
    {
        PendingFile pending(files, ".w.part", "out.iso");
        pending.abandon();
        EXPECT_FALSE(fs::exists(dir / ".w.part"));
        pending.abandon();  // twice is harmless
    }
    // Creating the work file is the first operation from here and the write in append the second,
    // so the constructor succeeds and append fails.
    files.setFaultPlan({.failAt = files.operationCount() + 2, .error = EFBIG});
    PendingFile pending(files, ".w.part", "out.iso");
    EXPECT_THROW(pending.append("new", 3), IoStop);
    // pending is still in scope, so the failed append removed the file, not the destructor.
    EXPECT_FALSE(fs::exists(dir / ".w.part"));
    EXPECT_EQ(contentOf(dir / "out.iso"), "old");
}

TEST(PendingFile, ANameLeftAtTheWorkNameIsReplacedNeverFollowed) {
    TempDir dir;
    writeBytes(dir / "elsewhere", std::string("keep"));
    // The link leads to the file beside it. Had the work file been opened through the link, "new"
    // would have ended up in elsewhere.
    fs::create_symlink("elsewhere", dir / ".w.part");
    FileSystem files(dir.str());
    PendingFile pending(files, ".w.part", "out.iso");
    pending.append("new", 3);
    pending.putInPlace();
    EXPECT_EQ(contentOf(dir / "elsewhere"), "keep");
    EXPECT_EQ(contentOf(dir / "out.iso"), "new");
    EXPECT_FALSE(fs::exists(dir / ".w.part"));
}

// The id of a process that has ended and been reaped: no process runs under it.
pid_t goneProcess() {
    const pid_t child = ::fork();
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run and be written twice.
    if (child == 0) {
        ::_exit(0);
    }
    // Until it is waited for, an ended child stays a zombie whose id is still in use, so a check
    // for a living owner could find it.
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

void makeOld(const fs::path& path) {
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1));
}

TEST(StaleWorkFiles, OnlyADeadOwnersOldWorkFileOfTheKindGoes) {
    TempDir dir;
    const std::string dead = std::to_string(goneProcess());
    const std::string live = std::to_string(::getppid());
    // old sets the file's time an hour back; removed says whether the sweep must take it. Each row
    // that stays fails in one point: a living owner, a fresh time, another name pattern, no
    // leading dot, a letter after the number or no process id.
    struct Case {
        std::string name;
        bool old;
        bool removed;
    };
    const std::vector<Case> cases = {
        {".narudzba.ta4.work" + dead + "-0", true, true},
        {".data1a.cd.work" + dead + "-3", true, true},
        {".narudzba.ta4.work" + live + "-0", true, false},                        // its owner runs
        {".narudzba.ta4.work" + std::to_string(::getpid()) + "-0", true, false},  // ours
        {".young.ta4.work" + dead + "-0", false, false},   // may be another machine's, writing
        {".incoming-" + dead + "-1.part", true, false},    // another program's kind
        {"narudzba.ta4.work" + dead + "-0", true, false},  // not hidden: a shop's file
        {".x.work" + dead + "-0a", true, false},
        {".x.work-0", true, false},
    };
    for (const Case& c : cases) {
        writeBytes(dir / c.name, std::string("w"));
        if (c.old) {
            makeOld(dir / c.name);
        }
    }
    // A link with a dead owner's name is no work file this program made.
    fs::create_symlink("elsewhere", dir / (".link.ta4.work" + dead + "-0"));
    FileSystem files(dir.str());
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        if (c.removed) {
            expected.push_back(c.name);
        }
    }
    // The removed names come back sorted and the comparison minds order: .data1a.cd precedes
    // .narudzba.ta4, though the table has them the other way round.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files.removeStaleWorkFiles(runtime::replacementWorkFileOwner), expected);
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(dir / c.name), !c.removed) << c.name;
    }
    // Asked of the link itself: fs::exists would follow it to elsewhere, which is not there, and
    // answer false although the link remains.
    EXPECT_TRUE(fs::is_symlink(dir / (".link.ta4.work" + dead + "-0")));
}

// A child the caller has reaped is gone for certain: its work files go at once, however new,
// and no other process's do.
TEST(StaleWorkFiles, AReapedChildsWorkFilesGoAtAnyAge) {
    TempDir dir;
    const pid_t child = goneProcess();
    const std::string other = std::to_string(::getppid());
    writeBytes(dir / (".o1.txt.work" + std::to_string(child) + "-0"), std::string("w"));
    writeBytes(dir / (".o2.txt.work" + other + "-0"), std::string("w"));
    writeBytes(dir / (".incoming-" + std::to_string(child) + "-1.part"), std::string("w"));
    FileSystem files(dir.str());
    EXPECT_EQ(files.removeWorkFilesOf(child, runtime::replacementWorkFileOwner),
              (std::vector<std::string>{".o1.txt.work" + std::to_string(child) + "-0"}));
    EXPECT_TRUE(fs::exists(dir / (".o2.txt.work" + other + "-0")));
    EXPECT_TRUE(fs::exists(dir / (".incoming-" + std::to_string(child) + "-1.part")));
}

TEST(NonBlockingOpen, AFifoOrADeviceIsRefusedAtOnceByItsKind) {
    TempDir dir;
    // Nothing writes to this FIFO, so a blocking open for reading would hang the test instead of
    // failing it.
    ASSERT_EQ(::mkfifo((dir / "data1a.cd").c_str(), 0644), 0);
    FileSystem files(dir.str());
    const auto refusal = [&](const std::string& name, auto open) {
        try {
            open(name);
        } catch (const IoStop& stop) {
            return stop.detail();
        }
        return std::string("opened");
    };
    EXPECT_EQ(refusal("data1a.cd", [&](const std::string& n) { files.open(n, O_RDONLY); }),
              "is a FIFO, not a regular file");
    EXPECT_EQ(refusal("data1a.cd", [&](const std::string& n) { files.openForUpdate(n); }),
              "is a FIFO, not a regular file");
    FileSystem root("/dev");
    EXPECT_EQ(refusal("null", [&](const std::string& n) { root.open(n, O_RDONLY); }),
              "is a character device, not a regular file");
    // A directory opens as before: reading it says what it is.
    fs::create_directory(dir / "folder");
    EXPECT_EQ(refusal("folder", [&](const std::string& n) { ::close(files.open(n, O_RDONLY)); }),
              "opened");
}

TEST(PendingFile, NeverTakesTheNameOfADeviceOrAFifo) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "out.iso").c_str(), 0644), 0);
    FileSystem files(dir.str());
    PendingFile pending(files, ".w.part", "out.iso");
    pending.append("abc", 3);
    // A rename would replace a FIFO like a regular file, so the target's kind has to be checked
    // before it.
    EXPECT_THROW(pending.putInPlace(), IoStop);
    EXPECT_EQ(fs::status(dir / "out.iso").type(), fs::file_type::fifo);
    EXPECT_FALSE(fs::exists(dir / ".w.part"));
}

}  // namespace

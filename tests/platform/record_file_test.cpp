/*
 * Checks RecordFile, FileSystem and TextFile against real files, with fixed-length records
 * numbered from 0. A failing action throws IoStop, and stopCode turns that into a number to
 * compare, such as 100 for a read past the whole records or 2 for a missing file. Some tests also
 * use operationCount, to prove buffering or to show which call a planned fault hit. The record
 * functions are called without a namespace and found through their runtime arguments.
 */
#include "platform/record_file.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <string>

#include "platform/io_stop.hpp"
#include "platform/text_file.hpp"
#include "support/fixtures.hpp"

namespace {

using runtime::FileSystem;
using runtime::IoStop;
using runtime::RecordFile;
using testing_support::readBytes;
using testing_support::TempDir;
using testing_support::writeBytes;

constexpr std::size_t SIZE = 113;

// Gives 0 when nothing is thrown, so 0 stands for success. Another kind of exception passes
// through and fails the test.
int stopCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const IoStop& stop) {
        return stop.code();
    }
    return 0;
}

TEST(RecordFile, SizeCountsWholeRecordsAndATrailingPartIsNotTheEnd) {
    TempDir dir;
    // 20 * 113 + 50 = 2310 bytes. Record 20 begins at byte 2260 with 50 bytes after it; record 21
    // would begin at 2373, past the end, yet seeking there is allowed.
    writeBytes(dir / "f.cd", std::string(SIZE * 20 + 50, 'x'));
    FileSystem files(dir.str());
    RecordFile f(files, "f.cd");
    openForUpdate(f, SIZE);
    EXPECT_EQ(recordCount(f), 20);
    seekRecord(f, 20);
    EXPECT_FALSE(atEof(f)) << "50 bytes remain";
    std::array<char, SIZE> buffer{};
    EXPECT_EQ(stopCode([&] { readRecord(f, buffer.data()); }), 100);
    seekRecord(f, 21);
    EXPECT_TRUE(atEof(f));
    closeFile(f);
}

TEST(RecordFile, ReadingAtTheEndStopsWith100AndAMissingFileWith2) {
    TempDir dir;
    writeBytes(dir / "f.cd", std::string(SIZE * 3, 'x'));
    FileSystem files(dir.str());
    RecordFile f(files, "f.cd");
    openForUpdate(f, SIZE);
    std::array<char, SIZE> buffer{};
    seekRecord(f, 3);
    EXPECT_TRUE(atEof(f));
    EXPECT_EQ(stopCode([&] { readRecord(f, buffer.data()); }), 100);
    // A negative position is accepted by the seek and refused by the read that follows.
    seekRecord(f, -1);
    EXPECT_EQ(stopCode([&] { readRecord(f, buffer.data()); }), 100);
    closeFile(f);
    RecordFile missing(files, "none.cd");
    try {
        openForUpdate(missing, SIZE);
        FAIL();
    } catch (const IoStop& stop) {
        EXPECT_EQ(stop.code(), 2);
        EXPECT_EQ(stop.message(), "Runtime error 2 at open none.cd.");
    }
}

TEST(RecordFile, WritesAreBufferedUntilCloseAndReadBackInPlace) {
    TempDir dir;
    FileSystem files(dir.str());
    RecordFile f(files, "w.cd");
    createFresh(f, 4);
    for (int i = 0; i < 1000; ++i) {
        writeRecord(f, &i);
    }
    seekRecord(f, 500);
    int value = 0;
    readRecord(f, &value);
    EXPECT_EQ(value, 500);
    seekRecord(f, 2);
    // Record 2 is overwritten in place, so the count stays at 1000.
    const int replaced = -7;
    writeRecord(f, &replaced);
    EXPECT_EQ(recordCount(f), 1000);
    // Taken before closeFile, so the bound of 6 covers the creation, the writes and the read back,
    // but not the closing.
    const auto callsBeforeClose = files.operationCount();
    EXPECT_LE(callsBeforeClose, 6U) << "a few system calls for a thousand records";
    closeFile(f);
    const auto bytes = readBytes(dir / "w.cd");
    ASSERT_EQ(bytes.size(), 4000U);
    int stored = 0;
    // Record 2 lies at byte 2 * 4 = 8 and the last, 999, at 999 * 4 = 3996.
    std::memcpy(&stored, bytes.data() + 8, 4);
    EXPECT_EQ(stored, -7);
    std::memcpy(&stored, bytes.data() + 3996, 4);
    EXPECT_EQ(stored, 999);
}

TEST(RecordFile, ABlockReadSeesWhatIsBufferedAndStopsWith100PastTheWholeRecords) {
    TempDir dir;
    FileSystem files(dir.str());
    RecordFile f(files, "w.cd");
    createFresh(f, 4);
    for (int i = 0; i < 10; ++i) {
        writeRecord(f, &i);
    }
    std::array<int, 3> block{};
    const auto callsBefore = files.operationCount();
    readRecordsAt(f, 7, block.data(), block.size());
    EXPECT_EQ(block, (std::array<int, 3>{7, 8, 9}));
    EXPECT_EQ(files.operationCount() - callsBefore, 2U) << "the buffered writes, then one read";
    const std::array<int, 3> unchanged = block;
    struct Case {
        std::int64_t first;
        std::size_t count;
    };
    // Ten records exist. From 8, three would reach 8 + 3 = 11; -1 lies before the file; and from
    // 11 even a read of none is refused, as the start is already past the end. The block must stay
    // as it was after each refusal.
    for (const Case c : {Case{8, 3}, Case{-1, 1}, Case{11, 0}}) {
        SCOPED_TRACE(testing::Message() << "from " << c.first << ", " << c.count);
        EXPECT_EQ(stopCode([&] { readRecordsAt(f, c.first, block.data(), c.count); }), 100);
        EXPECT_EQ(block, unchanged);
    }
    closeFile(f);
    // A trailing part is no record: 2 whole records and 2 bytes.
    writeBytes(dir / "t.cd", std::string("aaaabbbbcc"));
    RecordFile t(files, "t.cd");
    openForUpdate(t, 4);
    std::array<char, 12> chars{};
    // 10 bytes hold 10 / 4 = 2 whole records, so asking for 3 is refused rather than partly met,
    // and the file stays usable for the next read of 2.
    EXPECT_EQ(stopCode([&] { readRecordsAt(t, 0, chars.data(), 3); }), 100);
    readRecordsAt(t, 0, chars.data(), 2);
    EXPECT_EQ(std::string(chars.data(), 8), "aaaabbbb");
    closeFile(t);
}

TEST(RecordFile, ResetOfAnOpenFileRewindsIt) {
    TempDir dir;
    writeBytes(dir / "f.cd", std::string("aaaabbbb"));
    FileSystem files(dir.str());
    RecordFile f(files, "f.cd");
    openForUpdate(f, 4);
    std::array<char, 4> buffer{};
    readRecord(f, buffer.data());
    readRecord(f, buffer.data());
    EXPECT_TRUE(atEof(f));
    // No close in between: after two reads the position is 2 of 2, and opening again puts it back
    // to 0.
    openForUpdate(f, 4);
    readRecord(f, buffer.data());
    EXPECT_EQ(std::string(buffer.data(), 4), "aaaa");
    closeFile(f);
}

TEST(RecordFile, EraseRenameAndExistence) {
    TempDir dir;
    writeBytes(dir / "a.cd", std::string("1234"));
    std::filesystem::create_directory(dir / "sub");
    FileSystem files(dir.str());
    EXPECT_TRUE(fileExists(files, "a.cd"));
    EXPECT_FALSE(fileExists(files, "sub")) << "a directory is not a file";
    EXPECT_FALSE(fileExists(files, "A.CD")) << "only that exact name";
    // f is not opened in this test. renameFile also changes the name f holds, so eraseFile removes
    // b.cd, and a second erase finds nothing and stops with 2.
    RecordFile f(files, "a.cd");
    renameFile(f, "b.cd");
    EXPECT_EQ(f.name(), "b.cd");
    EXPECT_FALSE(fileExists(files, "a.cd"));
    eraseFile(f);
    EXPECT_FALSE(fileExists(files, "b.cd"));
    EXPECT_EQ(stopCode([&] { eraseFile(f); }), 2);
}

TEST(FileSystem, TheFaultPlanFailsExactlyTheNthCall) {
    TempDir dir;
    writeBytes(dir / "f.cd", std::string(8, 'x'));
    FileSystem files(dir.str());
    // EACCES on the second call becomes code 5. The count then stands at 2, so the next
    // openForUpdate starts with call 3 and the plan no longer hits.
    files.setFaultPlan({.failAt = 2, .error = EACCES});
    RecordFile f(files, "f.cd");
    EXPECT_EQ(stopCode([&] { openForUpdate(f, 4); }), 5) << "call 1 opens, call 2 sizes it";
    EXPECT_EQ(files.operationCount(), 2U);
    EXPECT_EQ(stopCode([&] { openForUpdate(f, 4); }), 0) << "only the second call fails";
    closeFile(f);
}

TEST(FileSystem, ErrorCodesOfTheOperatingSystem) {
    // EIO is listed both ways, as its code depends on writing: 101 when true, 5 when false.
    struct Case {
        int error;
        bool writing;
        int code;
    };
    for (const Case& c : std::vector<Case>{{ENOENT, false, 2},
                                           {ENOTDIR, false, 3},
                                           {EMFILE, false, 4},
                                           {ENFILE, false, 4},
                                           {EACCES, false, 5},
                                           {EPERM, false, 5},
                                           {EROFS, true, 5},
                                           {EISDIR, false, 5},
                                           {EBADF, false, 6},
                                           {ENOSPC, true, 101},
                                           {EFBIG, true, 101},
                                           {EIO, true, 101},
                                           {EIO, false, 5},
                                           {ELOOP, false, 5}}) {
        EXPECT_EQ(runtime::ioErrorCode(c.error, c.writing), c.code) << c.error;
    }
}

TEST(FileSystem, ReplaceKeepsTheOldModeAndLeavesNoWorkFile) {
    TempDir dir;
    writeBytes(dir / "t.ta4", std::string("old"));
    // Owner read and write plus group read is 0640, which the file must still have once its
    // content is replaced.
    std::filesystem::permissions(dir / "t.ta4", std::filesystem::perms::owner_read |
                                                    std::filesystem::perms::owner_write |
                                                    std::filesystem::perms::group_read);
    FileSystem files(dir.str());
    files.replaceWith("t.ta4", "new!", 4);
    const auto bytes = readBytes(dir / "t.ta4");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "new!");
    EXPECT_EQ(files.status("t.ta4").mode, 0640U);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
}

TEST(FileSystem, AFailedReplaceLeavesTheOldFileAndNoWorkFile) {
    // Moves the fault one call further each round. The FileSystem is new each time, so its count
    // starts afresh and failAt numbers the calls of replaceWith itself.
    for (std::uint64_t failAt = 1; failAt <= 7; ++failAt) {
        TempDir dir;
        writeBytes(dir / "t.ta4", std::string("old"));
        FileSystem files(dir.str());
        files.setFaultPlan({.failAt = failAt, .error = ENOSPC});
        const int code = stopCode([&] { files.replaceWith("t.ta4", "new!", 4); });
        const auto bytes = readBytes(dir / "t.ta4");
        const std::string content(bytes.begin(), bytes.end());
        // No failure reached the caller, as when replaceWith makes fewer calls than failAt; the
        // new content must then be there.
        if (code == 0) {
            EXPECT_EQ(content, "new!");
            continue;
        }
        // Both are allowed because a failed flush of the folder after the rename still throws with
        // the new file already in place.
        EXPECT_TRUE(content == "old" || content == "new!") << failAt;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                                std::filesystem::directory_iterator()),
                  1)
            << "work file left after failure at call " << failAt;
    }
}

TEST(FileSystem, ReplaceOverASymbolicLinkReplacesTheLink) {
    TempDir dir;
    writeBytes(dir / "elsewhere", std::string("keep"));
    std::filesystem::create_symlink("elsewhere", dir / "t.ta4");
    FileSystem files(dir.str());
    files.replaceWith("t.ta4", "new!", 4);
    EXPECT_FALSE(std::filesystem::is_symlink(dir / "t.ta4"));
    const auto kept = readBytes(dir / "elsewhere");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "keep");
}

TEST(TextFile, LineEndsAndTheEndOfText) {
    TempDir dir;
    // \r\n, a lone \r and a lone \n each end one line, so \n\n yields an empty one. The byte 0x1A
    // ends the text, so e is not read. The literal is split because \x1a directly followed by e
    // would be taken as one longer hex escape.
    writeBytes(dir / "t.txt", std::string_view("a\r\nb\rc\n\nd\x1a"
                                               "e"));
    FileSystem files(dir.str());
    runtime::TextFile text(files, "t.txt");
    text.open();
    std::vector<std::string> lines;
    do {
        lines.push_back(text.readLine());
    } while (!text.atEnd());
    text.close();
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "d"}));
}

}  // namespace

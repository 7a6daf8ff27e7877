// The browser's files in a shared folder: the sort's lock and its check of the file it read,
// names planted where the program creates files, a catalogue that may not be written, and
// tag file names stored in a loaded order. Whatever happens, nothing outside the folder is
// written, the category files hold their own records, and the order in memory is kept.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "order/tag_block.hpp"
#include "order/tag_codec.hpp"
#include "support/fake_clock.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"

namespace {

namespace fs = std::filesystem;
using catalogue::CdRecord;
using testing_support::Keys;
using testing_support::numberedRecords;
using testing_support::readBytes;
using testing_support::runScripted;
using testing_support::ScriptedRun;
using testing_support::TempDir;

constexpr int RECORDS = 250;  // three chunks: sort.cd and temp.cd both made
constexpr std::string_view SORT_FAILED = "Sortiranje nije uspjelo!";
constexpr std::string_view SORT_AGAIN = "pritisnite Z ponovo!";
constexpr std::string_view SORT_BUSY = "Drugo sortiranje je u tijeku";
constexpr std::string_view SAVE_FAILED = "Snimanje nije uspjelo!";
constexpr std::string_view SAVED = "TA4 uspjesno snimljen!";

std::vector<std::uint8_t> bytesOf(const std::vector<CdRecord>& records) {
    std::vector<std::uint8_t> bytes(records.size() * sizeof(CdRecord));
    std::memcpy(bytes.data(), records.data(), bytes.size());
    return bytes;
}

std::vector<CdRecord> reversedRecords(int count) {
    std::vector<CdRecord> records = numberedRecords(count);
    std::reverse(records.begin(), records.end());
    return records;
}

void writeFixture(const TempDir& dir) {
    testing_support::writeCategory(dir.path(), 1, reversedRecords(RECORDS));
    testing_support::writeCategory(dir.path(), 2, numberedRecords(20));
    testing_support::writeCategory(dir.path(), 3, numberedRecords(20));
}

std::set<std::string> entriesOf(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

const std::set<std::string> CATALOGUE = {"data1a.cd", "data2a.cd", "data3a.cd"};

// Whether any key wait showed the text on the notice row.
bool showed(const ScriptedRun& run, std::string_view text) {
    return std::any_of(run.frames.begin(), run.frames.end(), [&](const testing_support::Frame& f) {
        return f.line(11).find(text) != std::string::npos;
    });
}

Keys& answer(Keys& keys, std::string_view text) {
    return keys.text(text).enter();
}

// S with every question answered, the tag file named `file`.
Keys& save(Keys& keys, std::string_view file) {
    keys.byte('S');
    answer(keys, "Ivo Ivanovic");
    answer(keys, "Ilica 1");
    answer(keys, "0123456");
    return answer(keys, file);
}

// Another program's hold on the folder's lock: an open description of its own.
class OtherHolder {
  public:
    explicit OtherHolder(const fs::path& dir)
        : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        EXPECT_EQ(::flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~OtherHolder() { release(); }
    OtherHolder(const OtherHolder&) = delete;
    OtherHolder& operator=(const OtherHolder&) = delete;
    void release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_;
};

TEST(SortLock, ALockHeldThroughTheWaitLeavesEverythingAndTheProgramGoesOn) {
    TempDir dir;
    writeFixture(dir);
    const std::vector<std::uint8_t> before = readBytes(dir / "data1a.cd");
    OtherHolder other(dir.path());
    testing_support::FakeClock clock;
    testing_support::RunOptions options;
    options.clock = &clock;
    const ScriptedRun run = runScripted(dir.path(), Keys().start().text(" z0").esc(), options);
    EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
    EXPECT_TRUE(showed(run, SORT_BUSY));
    EXPECT_GE(clock.elapsed(), std::chrono::seconds(3)) << "the wait ran its whole time";
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(3100)) << "and no longer";
    EXPECT_GT(run.progressFrames, 0U) << "the wait showed its notice while it ran";
    EXPECT_EQ(readBytes(dir / "data1a.cd"), before);
    EXPECT_EQ(entriesOf(dir.path()), CATALOGUE);
    EXPECT_EQ(run.lastPass().order.used, 100);
}

TEST(SortLock, ALockLetGoDuringTheWaitIsTakenAndTheSortRuns) {
    TempDir dir;
    writeFixture(dir);
    OtherHolder other(dir.path());
    testing_support::FakeClock clock;
    clock.onAdvance([&](testing_support::FakeClock::Duration elapsed) {
        if (elapsed >= std::chrono::milliseconds(300)) {
            other.release();
        }
    });
    testing_support::RunOptions options;
    options.clock = &clock;
    const ScriptedRun run = runScripted(dir.path(), Keys().start().text("z").esc(), options);
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(400)) << "taken soon after its release";
    EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
    EXPECT_FALSE(showed(run, SORT_BUSY));
    EXPECT_EQ(readBytes(dir / "data1a.cd"), bytesOf(numberedRecords(RECORDS)));
    EXPECT_EQ(entriesOf(dir.path()), CATALOGUE);
}

TEST(SortLock, TheLockIsLetGoWhenTheSortEnds) {
    TempDir dir;
    writeFixture(dir);
    runScripted(dir.path(), Keys().start().text("z"));
    const int fd = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

// A file put in the category's place after the browser read it (another browser's sort,
// `katalog import`) is never sorted over: the browser reopens it and asks for Z again.
TEST(StaleHandle, ACategoryFileReplacedSinceItWasReadIsReopenedNotOverwritten) {
    TempDir dir;
    writeFixture(dir);
    const std::vector<CdRecord> replacement = reversedRecords(30);
    testing_support::RunOptions options;
    int pass = 0;
    options.hooks.afterPass = [&](const browser::Program&) {
        if (++pass == 1) {
            testing_support::writeCategory(dir.path(), 9, replacement);
            fs::rename(dir / "data9a.cd", dir / "data1a.cd");
        }
    };
    Keys keys = Keys().start().text("0z");
    const std::size_t notice = keys.events().size() + 1;
    keys.text("0");
    const std::size_t afterNotice = keys.events().size() + 1;
    keys.text("z").esc();
    const ScriptedRun run = runScripted(dir.path(), keys, options);
    EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
    EXPECT_NE(run.frame(notice).line(11).find(SORT_AGAIN), std::string::npos)
        << run.frame(notice).line(11);
    // Behind the notice and after it, the list shows the new file.
    EXPECT_EQ(run.frame(afterNotice).text(2, 5, 10), "TITLE 0029");
    EXPECT_EQ(run.frame(afterNotice).text(1, 23, 18), "  REDNI BROJ:    0");
    // The second Z sorts the new file.
    EXPECT_EQ(readBytes(dir / "data1a.cd"), bytesOf(numberedRecords(30)));
    EXPECT_EQ(entriesOf(dir.path()), CATALOGUE);
}

enum class Planted : std::uint8_t { LinkToSentinel, DanglingLink, Fifo, PlainFile };

struct PlantCase {
    std::string_view label;
    std::string name;  // planted in the folder; "<pid>" stands for this process's id
    Planted what;
    bool save;  // S rather than Z
};

void PrintTo(const PlantCase& c, std::ostream* os) {
    *os << c.label;
}

std::string withPid(std::string name) {
    const std::string::size_type at = name.find("<pid>");
    if (at != std::string::npos) {
        name.replace(at, 5, std::to_string(::getpid()));
    }
    return name;
}

class PlantedNames : public ::testing::TestWithParam<PlantCase> {};

TEST_P(PlantedNames, NothingOutsideTheFolderIsWrittenAndTheWorkIsDone) {
    const PlantCase& c = GetParam();
    TempDir dir;
    TempDir outside;
    writeFixture(dir);
    const std::string sentinelBytes = "sentinel: must keep these bytes\n";
    testing_support::writeBytes(outside / "victim", sentinelBytes);
    const fs::path planted = dir / withPid(c.name);
    switch (c.what) {
        case Planted::LinkToSentinel:
            fs::create_symlink(outside / "victim", planted);
            break;
        case Planted::DanglingLink:
            fs::create_symlink(outside / "missing", planted);
            break;
        case Planted::Fifo:
            ASSERT_EQ(::mkfifo(planted.c_str(), 0644), 0);
            break;
        case Planted::PlainFile:
            testing_support::writeBytes(planted, std::string(5000, 'p'));
            break;
    }
    Keys keys = Keys().start();
    if (c.save) {
        save(keys, "order").text("0");
    } else {
        keys.text("z");
    }
    keys.esc();
    const ScriptedRun run = runScripted(dir.path(), keys);
    EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell) << run.outcome.lastLine;
    EXPECT_EQ(readBytes(outside / "victim"),
              std::vector<std::uint8_t>(sentinelBytes.begin(), sentinelBytes.end()));
    EXPECT_FALSE(fs::exists(outside / "missing"));
    if (c.save) {
        EXPECT_TRUE(showed(run, SAVED));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "order.ta4")));
        EXPECT_EQ(fs::file_size(dir / "order.ta4"), order::TAG_BLOCK_SIZE);
    } else {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "data1a.cd")));
        EXPECT_EQ(readBytes(dir / "data1a.cd"), bytesOf(numberedRecords(RECORDS)));
        // What stood at a work name was the name only: it is gone with the work file.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "sort.cd")));
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "temp.cd")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlantedNames,
    ::testing::Values(PlantCase{"SortFileLink", "sort.cd", Planted::LinkToSentinel, false},
                      PlantCase{"TempFileLink", "temp.cd", Planted::LinkToSentinel, false},
                      PlantCase{"SortFileDanglingLink", "sort.cd", Planted::DanglingLink, false},
                      PlantCase{"TempFileDanglingLink", "temp.cd", Planted::DanglingLink, false},
                      PlantCase{"SortFileFifo", "sort.cd", Planted::Fifo, false},
                      PlantCase{"TempFilePlain", "temp.cd", Planted::PlainFile, false},
                      PlantCase{"TagFileLink", "order.ta4", Planted::LinkToSentinel, true},
                      PlantCase{"TagFileDanglingLink", "order.ta4", Planted::DanglingLink, true},
                      PlantCase{"SaveWorkNameLink", ".order.ta4.work<pid>-0",
                                Planted::LinkToSentinel, true},
                      PlantCase{"SaveWorkNameDanglingLink", ".order.ta4.work<pid>-0",
                                Planted::DanglingLink, true}),
    [](const auto& info) { return std::string(info.param.label); });

struct RefusedCase {
    std::string_view label;
    int error;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
    *os << c.label;
}

class RefusedWriting : public ::testing::TestWithParam<RefusedCase> {};

// A read-only folder or medium: the catalogue opens for reading, and everything but Z and S
// works; those two say they failed, write nothing, and the order stays as it was.
TEST_P(RefusedWriting, TheCatalogueIsBrowsableAndZAndSFailWithTheirNotices) {
    TempDir dir;
    writeFixture(dir);
    {
        // An order saved earlier, for L.
        const ScriptedRun saving =
            runScripted(dir.path(), save(Keys().start().byte(' '), "stari").text("0").esc());
        ASSERT_TRUE(showed(saving, SAVED));
    }
    const std::set<std::string> names = entriesOf(dir.path());
    std::vector<std::vector<std::uint8_t>> before;
    before.reserve(names.size());
    for (const std::string& name : names) {
        before.push_back(readBytes(dir / name));
    }
    testing_support::RunOptions options;
    options.refuseWriting = GetParam().error;
    Keys keys = Keys().start();
    keys.byte('L').text("stari").enter().text("0");  // loads the order of 100 kB
    keys.down(2).byte(' ');                          // and marks one title more
    keys.byte('F').text("title 0100").enter();       // the search moves to it
    keys.byte('W').text("0");                        // the listing shows both
    keys.byte('Z');
    const std::size_t sortNotice = keys.events().size() + 1;
    keys.text("0");
    keys.byte('S');  // the loaded order's data and name, without questions
    const std::size_t saveNotice = keys.events().size() + 1;
    keys.text("0").esc();
    const ScriptedRun run = runScripted(dir.path(), keys, options);
    EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell) << run.outcome.lastLine;
    EXPECT_EQ(run.lastPass().order.used, 200);
    EXPECT_EQ(run.lastPass().browse.list.top + run.lastPass().browse.list.row - 1, 149)
        << "record 149 holds TITLE 0100";
    EXPECT_NE(run.frame(sortNotice).line(11).find(SORT_FAILED), std::string::npos);
    EXPECT_NE(run.frame(saveNotice).line(11).find(SAVE_FAILED), std::string::npos);
    EXPECT_EQ(entriesOf(dir.path()), names);
    std::size_t i = 0;
    for (const std::string& name : names) {
        EXPECT_EQ(readBytes(dir / name), before[i++]) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedWriting,
                         ::testing::Values(RefusedCase{"EACCES", EACCES},
                                           RefusedCase{"EROFS", EROFS},
                                           RefusedCase{"EPERM", EPERM}),
                         [](const auto& info) { return std::string(info.param.label); });

// A loaded order whose stored name is no tag file name, with its saved flag set: S fails and
// writes nothing rather than write under that name without asking.
TEST(StoredTagName, ANameThatBreaksTheRuleMakesSFailAndWritesNothing) {
    for (const std::string_view stored :
         {std::string_view("x \x1b[31m \x07y"), std::string_view("../x"), std::string_view(".x"),
          std::string_view("sub/x")}) {
        TempDir dir;
        writeFixture(dir);
        order::TagBlock block{};
        block.header = "Dont chnge file4.5";
        block.customerName = "Mara Maric";
        block.address = "Vukovarska 5";
        block.phone = "555123";
        block.fileName = stored;
        block.saved = 1;
        block.checksum = order::phoneChecksum(block.phone);
        order::scrambleCustomer(block);
        std::vector<std::uint8_t> bytes(sizeof block);
        std::memcpy(bytes.data(), &block, sizeof block);
        testing_support::writeBytes(dir / "loaded.ta4", bytes);
        const std::set<std::string> names = entriesOf(dir.path());
        const ScriptedRun run = runScripted(
            dir.path(), Keys().start().byte('L').text("loaded").enter().text("0S0").esc());
        EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
        EXPECT_TRUE(showed(run, SAVE_FAILED)) << testing::PrintToString(stored);
        EXPECT_EQ(entriesOf(dir.path()), names) << testing::PrintToString(stored);
    }
}

// The same check for the tag file: one replaced since the order was loaded from it is not
// saved over at once; the notice asks for S again, which then writes.
TEST(StaleHandle, ATagFileReplacedSinceItWasLoadedIsNotSavedOverUnasked) {
    TempDir dir;
    writeFixture(dir);
    runScripted(dir.path(), save(Keys().start().byte(' '), "order").text("0").esc());
    const std::vector<std::uint8_t> replacement(order::TAG_BLOCK_SIZE, 'r');
    testing_support::RunOptions options;
    int pass = 0;
    std::vector<std::uint8_t> afterFirstSave;
    options.hooks.afterPass = [&](const browser::Program&) {
        ++pass;
        if (pass == 1) {  // L has loaded the order
            testing_support::writeBytes(dir / "other.ta4", replacement);
            fs::rename(dir / "other.ta4", dir / "order.ta4");
        } else if (pass == 2) {
            afterFirstSave = readBytes(dir / "order.ta4");
        }
    };
    Keys keys = Keys().start().byte('L').text("order").enter().text("0");
    keys.byte('S');
    const std::size_t notice = keys.events().size() + 1;
    keys.text("0").byte('S');
    const std::size_t saved = keys.events().size() + 1;
    keys.text("0").esc();
    const ScriptedRun run = runScripted(dir.path(), keys, options);
    EXPECT_EQ(run.outcome.ending, browser::Ending::Farewell);
    EXPECT_NE(run.frame(notice).line(11).find("pritisnite S ponovo!"), std::string::npos)
        << run.frame(notice).line(11);
    EXPECT_EQ(afterFirstSave, replacement);
    EXPECT_NE(run.frame(saved).line(11).find(SAVED), std::string::npos);
    EXPECT_EQ(fs::file_size(dir / "order.ta4"), order::TAG_BLOCK_SIZE);
    EXPECT_NE(readBytes(dir / "order.ta4"), replacement);
}

}  // namespace

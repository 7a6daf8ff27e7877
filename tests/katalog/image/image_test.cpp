/*
 * Checks how an order becomes a disc image, from the small text and number helpers up to the whole
 * runImage command. Most tests share a fixture that lays out master CDs and a catalogue in a
 * temporary folder, turns a list of marks into a plan, and compares the plan's diagnostics as
 * text. A plan then goes to writeImage, which fills a work file beside the output and renames it
 * into place, and to verifyImage, which reads the image back against the masters. Since a plan
 * records the masters as they were when it was made, several tests change files between the two
 * steps. The last tests call runImage and check its exit status, its messages and the files left
 * on disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>

#include "katalog/base/file_error.hpp"
#include "katalog/cli.hpp"
#include "katalog/image/image.hpp"
#include "katalog/image/image_plan.hpp"
#include "katalog/image/image_write.hpp"
#include "katalog/image/isofs.hpp"
#include "order/tag_codec.hpp"
#include "support/fixtures.hpp"

namespace katalog {
namespace {

namespace fs = std::filesystem;
using testing_support::makeRecord;
using testing_support::TempDir;

// The two sides are read with different strictness. A catalogue text gives up all its digits
// wherever they stand, so "12a3" is 123, while a master's name must be a number with an optional
// CD before it, so "CD33x" is nothing. Both drop leading zeros, which is how "CD65" in a record
// meets "cd0065", but a lone "0" stays "0".
TEST(MasterNumbers, CdNumberTextsAndEntryNamesMeetOnTheirDigits) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cdNumbers = {
        {"033", "33"},   {"CD65", "65"},       {"cd0065", "65"},  {"0", "0"},
        {"12a3", "123"}, {"CD", std::nullopt}, {"", std::nullopt}};
    for (const auto& [text, number] : cdNumbers) {
        EXPECT_EQ(cdNumberDigits(text), number) << text;
    }
    struct EntryCase {
        std::string name;
        // Decides which form of name counts: "33" is a master when it is a folder and nothing when
        // it is a file, and "33.iso" is the other way round.
        bool isFile;
        std::optional<std::string> number;
    };
    const std::vector<EntryCase> entries = {
        {"33", false, "33"},          {"033", false, "33"},
        {"CD033", false, "33"},       {"cd33", false, "33"},
        {"Cd033.iso", true, "33"},    {"33.ISO", true, "33"},
        {"33", true, std::nullopt},   {"33.iso", false, std::nullopt},
        {"CD", false, std::nullopt},  {"CD33x", false, std::nullopt},
        {"x33", false, std::nullopt}, {".iso", true, std::nullopt}};
    for (const EntryCase& entry : entries) {
        EXPECT_EQ(masterEntryNumber(entry.name, entry.isFile), entry.number) << entry.name;
    }
}

// An empty list and no value mean different things: "\" is the root, a valid path with no parts,
// while a path with ".." is refused outright. Single dots, doubled backslashes, a drive letter and
// the blank after "B " are dropped.
TEST(DosPaths, SplitAtBackslashesWithoutDriveOrEmptyParts) {
    using Parts = std::vector<std::string>;
    const std::vector<std::pair<std::string, std::optional<Parts>>> cases = {
        {"\\GAMES\\Doom", Parts{"GAMES", "Doom"}},
        {"D:\\A\\B\\", Parts{"A", "B"}},
        {"A/B", Parts{"A", "B"}},
        {"\\.\\A\\\\B ", Parts{"A", "B"}},
        {"\\", Parts{}},
        {"\\A\\..\\B", std::nullopt}};
    for (const auto& [path, parts] : cases) {
        EXPECT_EQ(dosPathComponents(path), parts) << path;
    }
}

TEST(XorrisoLine, QuotesForTheShellAndEscapesGraftPoints) {
    EXPECT_EQ(shellQuote("masters/33/DARK"), "masters/33/DARK");
    EXPECT_EQ(shellQuote("a b"), "'a b'");
    // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped quote is
    // added and the quoting is opened again.
    EXPECT_EQ(shellQuote("it's"), "'it'\\''s'");
    // Without the quotes an empty argument would vanish from the command line and shift those
    // after it.
    EXPECT_EQ(shellQuote(""), "''");
    // A graft point is written target=source, so an equals sign within a path needs a backslash,
    // and then so does a backslash itself.
    EXPECT_EQ(graftEscape("/a=b\\c"), "/a\\=b\\\\c");
}

// Three outcomes are kept apart: fine (an empty text), out of range, and not a number. A run of
// digits too long for 64 bits must still be called out of range, not "not a number", and the
// message repeats the text as typed, "000" included. A sign or a decimal point makes it no number
// at all.
TEST(Capacity, IsWholeKilobytesWithAPlainRange) {
    const std::string range = "a capacity is whole kilobytes, 1 to 8589934592";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"650000", ""},
        {"1", ""},
        {"0001", ""},
        {"8589934592", ""},
        {"0", "0 kB is out of range: " + range},
        {"000", "000 kB is out of range: " + range},
        {"8589934593", "8589934593 kB is out of range: " + range},
        {"99999999999999999999999", "99999999999999999999999 kB is out of range: " + range},
        {"1.5", "\"1.5\" is not a number of kilobytes: " + range},
        {"-5", "\"-5\" is not a number of kilobytes: " + range},
        {"", "\"\" is not a number of kilobytes: " + range}};
    for (const auto& [text, problem] : cases) {
        EXPECT_EQ(capacityProblem(text), problem) << text;
    }
}

TEST(Progress, ShowsPercentBytesRateAndTimeLeft) {
    const std::uint64_t mb = 1024 * 1024;
    // 1 MB of 2 MB after 2 seconds: 1 / 2.0 gives 0.5 MB/s, and the 1 MB still to come at that
    // rate takes 2 seconds, hence "0:02 left".
    const std::string half = formatProgress(mb, 2 * mb, 2.0);
    EXPECT_NE(half.find("[##########..........]"), std::string::npos) << half;
    EXPECT_NE(half.find(" 50%"), std::string::npos) << half;
    EXPECT_NE(half.find("1.0 of 2.0 MB"), std::string::npos) << half;
    EXPECT_NE(half.find("0.5 MB/s"), std::string::npos) << half;
    EXPECT_NE(half.find("0:02 left"), std::string::npos) << half;
    // The bar is redrawn over itself with a carriage return, which works while it fits on one row
    // of an 80-column terminal.
    EXPECT_LT(half.size(), 80U);
    const std::string start = formatProgress(0, 2 * mb, 0.0);
    // With no time elapsed there is nothing to divide by, so the rate is left out.
    EXPECT_EQ(start.find("MB/s"), std::string::npos) << start;
}

TEST(Progress, DrawsAtMostTenTimesASecondAndOnceMoreAtTheEnd) {
    std::ostringstream terminal;
    ProgressBar::Clock::time_point now{};
    // The clock is handed in, so the test moves time by hand and does not depend on how fast it
    // runs.
    ProgressBar bar(terminal, [&now] { return now; });
    // Each draw writes one carriage return, so counting them counts the draws.
    const auto draws = [&terminal] {
        const std::string drawn = terminal.str();
        return std::count(drawn.begin(), drawn.end(), '\r');
    };
    // An update every 10 ms for 250 ms: drawn at 0, 100 and 200 ms.
    for (int ms = 0; ms < 250; ms += 10) {
        bar.update(static_cast<std::uint64_t>(ms) + 1, 1000);
        now += std::chrono::milliseconds(10);
    }
    EXPECT_EQ(draws(), 3);
    // The clock stands at 250 ms, just 50 ms after the last draw, so a plain update would be held
    // back. The closing draw goes out regardless, so the bar ends at 100%, and its line break
    // keeps later output off the bar's row.
    bar.finish(1000, 1000);
    EXPECT_EQ(draws(), 4);
    EXPECT_NE(terminal.str().find("100%"), std::string::npos);
    EXPECT_EQ(terminal.str().back(), '\n');
    // The read-back's pass starts drawing at once, its rate counted from its own start.
    bar.restart();
    now += std::chrono::milliseconds(1);
    // Drawn 1 ms after the closing draw, which shows that restart also clears the wait between
    // draws.
    bar.update(1, 1000);
    EXPECT_EQ(draws(), 5);
}

// Makes the parent folders as needed and replaces a file that is already there. The stream is a
// temporary, closed at the end of its statement, so the bytes can be read back as soon as this
// returns.
void writeFile(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Builds an order block in its stored form, with the customer's data scrambled. Each mark is given
// as category, then update, the reverse of the index order in the block, so {1, 7} sets
// marks.at(7, 1).
order::TagBlock storedBlock(const std::vector<std::pair<int, int>>& marks, bool valid = true) {
    order::TagBlock block{};
    for (const auto& [category, update] : marks) {
        block.marks.at(update, category) = 1;
    }
    block.customerName = "Ivan Horvat \x82";  // é in code page 437
    block.phone = "123456";
    // The sum is taken from the telephone number in clear, so this has to come before the
    // scrambling below. For an invalid block it is stored one too high, which cannot match
    // whatever the number is.
    block.checksum = static_cast<std::int16_t>(order::phoneChecksum(block.phone) + (valid ? 0 : 1));
    order::scrambleCustomer(block);
    return block;
}

// Makes a record from the fields these tests vary; the code and the number of disks are the same
// for every title.
catalogue::CdRecord title(const std::string& name, std::int16_t update, std::int32_t sizeKb,
                          const std::string& cd, const std::string& directory) {
    return makeRecord({.name = name,
                       .code = "C",
                       .disks = 1,
                       .sizeKb = sizeKb,
                       .cdNumber = cd,
                       .directory = directory,
                       .update = update});
}

// Masters as the shop keeps them: copied CDs in any case, named by number in any form.
class ImagePlanTest : public testing::Test {
  protected:
    // Each file and record here sets up one outcome: titles found despite case, two folders both
    // called Edit, a missing directory, a missing master, an ambiguous name, a CD number without
    // digits and a clash with the order listing. Tests choose among them by update number, 1 to 8,
    // so a title added by a test takes a number from 9 up.
    void SetUp() override {
        writeFile(dir / "masters/033/Games/DarkRac/ReadMe.TXT", "dark\n");
        writeFile(dir / "masters/033/Games/DarkRac/Data/Level1.DAT", std::string(3000, 'x'));
        writeFile(dir / "masters/CD7/UTIL/Edit/EDIT.EXE", std::string(1024, 'e'));
        writeFile(dir / "masters/CD7/OTHER/Edit/EDIT.EXE", std::string(10, 'o'));
        // Two folders that differ in case alone, so the temporary folder has to be on a
        // case-sensitive file system.
        writeFile(dir / "masters/CD7/Twice/Ab/x", "1");
        writeFile(dir / "masters/CD7/Twice/aB/x", "2");
        // A folder with no CD number in its name, which the search for masters has to pass over.
        fs::create_directories(dir / "masters/notes");
        // Category 1 appears as "Igre" in the messages. The CD numbers are written differently
        // from the folders on purpose: "CD33" has to find 033, and both "7" and "007" have to find
        // CD7.
        catalogue[1] = {title("Dark Racer", 1, 3, "CD33", "\\GAMES\\DARKRAC"),
                        title("Editor", 2, 1, "7", "\\util\\edit"),
                        title("Other Editor", 3, 1, "007", "\\OTHER\\EDIT"),
                        title("Lost", 4, 1, "7", "\\UTIL\\GONE"),
                        title("No Master", 5, 1, "99", "\\X"),
                        title("Ambiguous", 6, 1, "7", "\\TWICE\\AB"),
                        title("No Digits", 7, 1, "CD", "\\X"),
                        title("Listing", 8, 1, "7", "\\narudzba.txt")};
        writeFile(dir / "masters/CD7/Narudzba.txt/f", "f");
    }

    // Goes the whole way from marks to plan: a stored block, the report made of it against the
    // catalogue, a fresh search of the masters, then the plan. Catalogue and masters are read at
    // each call, so a test changes them first and plans afterwards. All marks are in category 1.
    ImagePlan plan(const std::vector<int>& updates, std::int64_t capacityKb = 650000,
                   bool valid = true) {
        std::vector<std::pair<int, int>> marks;
        marks.reserve(updates.size());
        for (const int update : updates) {
            marks.emplace_back(1, update);
        }
        const OrderReport report = buildOrderReport(storedBlock(marks, valid), catalogue);
        // Kept in the fixture rather than in a local, so the masters found are still there after
        // the plan has been returned.
        masters = findMasters(dir / "masters");
        return planImage(report, {"order.ta4", dir / "masters", capacityKb}, masters);
    }

    // Keeps the order of the diagnostics, so a comparison with the result also checks which
    // problem is told first.
    static std::vector<std::string> lines(const ImagePlan& plan) {
        std::vector<std::string> out;
        for (const Diagnostic& d : plan.diagnostics) {
            out.push_back(formatDiagnostic(d));
        }
        return out;
    }

    // Declared first and therefore destroyed last, after the masters found in it.
    TempDir dir;
    CategoryRecords catalogue;
    std::map<std::string, std::vector<Master>> masters;
    isofs::Library library;
};

TEST_F(ImagePlanTest, FindsEachTitleInAnyCaseWithItsFiles) {
    const ImagePlan found = plan({1, 2});
    EXPECT_TRUE(lines(found).empty()) << testing::PrintToString(lines(found));
    ASSERT_EQ(found.titles.size(), 2U);
    const PlannedTitle& dark = found.titles[0];
    // The name in the image is spelled as on the master, not in capitals as in the catalogue.
    EXPECT_EQ(dark.imageName, "DarkRac");
    EXPECT_EQ(dark.localDirectory, dir / "masters/033/Games/DarkRac");
    std::vector<std::string> relative;
    for (const TitleEntry& entry : dark.entries) {
        // The added slash tells folders from files in the comparison below.
        relative.push_back(entry.relative + (entry.directory ? "/" : ""));
    }
    // A folder comes before what it holds, and the top level before deeper ones.
    EXPECT_EQ(relative, (std::vector<std::string>{"Data/", "ReadMe.TXT", "Data/Level1.DAT"}));
    // 5 bytes of ReadMe.TXT and 3000 of Level1.DAT; the Data folder adds nothing.
    EXPECT_EQ(dark.bytes, 3005U);
    EXPECT_EQ(found.titles[1].imageName, "Edit");
    // Taken from the order's file name, order.ta4, without its extension.
    EXPECT_EQ(found.volumeId, "order");
}

// One problem does not hide the next. The order's own fault comes first, then the titles that
// could not be found, by update (4 to 7), and last the clashes between names in the image (3 and
// 8), which can be seen once the titles have been looked up. Of two titles landing on the same
// name, the later one gets the error and the earlier one is named in it.
TEST_F(ImagePlanTest, ListsEveryProblemOfTheOrder) {
    const ImagePlan problems = plan({2, 3, 4, 5, 6, 7, 8}, 650000, false);
    const std::vector<std::string> expected = {
        "order.ta4: error: the telephone checksum does not match: the file is not valid",
        "order.ta4: error: Lost (Igre, update 4): no directory \\UTIL\\GONE on the master " +
            (dir / "masters/CD7").string() + " (\\UTIL is there, GONE is not)",
        "order.ta4: error: No Master (Igre, update 5): no master CD 99 in " +
            (dir / "masters").string() + " (a folder or .iso file named 99 or CD99)",
        "order.ta4: error: Ambiguous (Igre, update 6): the directory \\TWICE\\AB is ambiguous "
        "on the master " +
            (dir / "masters/CD7").string() + ": Ab, aB all match AB",
        "order.ta4: error: No Digits (Igre, update 7): the CD number \"CD\" has no digits",
        std::string("order.ta4: error: Other Editor (Igre, update 3): lands on /Edit in the ") +
            "image, as Editor (Igre, update 2) does",
        std::string("order.ta4: error: Listing (Igre, update 8): /Narudzba.txt in the image ") +
            "is the name of the order listing",
    };
    std::vector<std::string> got = lines(problems);
    // The size of Other Editor (10 bytes against 1 kB) is a warning on its own line.
    std::erase_if(
        got, [](const std::string& line) { return line.find("warning") != std::string::npos; });
    EXPECT_EQ(got, expected);
}

// A mark the catalogue no longer has is a title the disc would lack: the image is refused, as
// katalog order refuses the order, instead of a disc made without it.
TEST_F(ImagePlanTest, AMarkWithNoRecordRefusesTheImage) {
    const ImagePlan lacking = plan({1, 3999});
    EXPECT_EQ(lines(lacking),
              (std::vector<std::string>{
                  "order.ta4: warning: update 3999 is marked in Igre but no record has it",
                  "order.ta4: error: 1 of 2 marks have no record in the catalogue"}));
}

TEST_F(ImagePlanTest, WarnsOfASizeOffByMoreThanFivePercent) {
    // Dark Racer: 3005 bytes are 3 kB.
    catalogue[1][0] = title("Dark Racer", 1, 2, "CD33", "\\GAMES\\DARKRAC");
    // 3005 / 1024 is 2.9, told as 3 kB. Against a catalogue size of 2 kB that is 1 kB over, and 1
    // / 2 is the 50% shown; the percentage is relative to the catalogue, not to the files.
    EXPECT_EQ(lines(plan({1})),
              (std::vector<std::string>{"order.ta4: warning: Dark Racer (Igre, update 1): its "
                                        "files take 3 kB, the catalogue says 2 kB (50% more)"}));
    catalogue[1][0] = title("Dark Racer", 1, 4, "CD33", "\\GAMES\\DARKRAC");
    EXPECT_EQ(lines(plan({1})).size(), 1U);  // 25% less
    catalogue[1][0] = title("Dark Racer", 1, 3, "CD33", "\\GAMES\\DARKRAC");
    EXPECT_TRUE(lines(plan({1})).empty());
}

TEST_F(ImagePlanTest, TellsHowFarTheTotalIsOverTheCapacity) {
    EXPECT_TRUE(lines(plan({1, 2}, 5)).empty());  // 3005 + 1024 bytes are 4 kB
    // Changed with the one capacity rule: an image filled to its last kilobyte counted as
    // fitting here while Space refuses the mark that brings an order to the capacity.
    EXPECT_EQ(lines(plan({1, 2}, 4)),
              (std::vector<std::string>{"order.ta4: error: the titles take 4 kB, exactly the "
                                        "capacity of 4 kB: an order must stay below it"}));
    EXPECT_EQ(lines(plan({1, 2}, 3)),
              (std::vector<std::string>{"order.ta4: error: the titles take 4 kB, 1 kB more than "
                                        "the capacity of 3 kB"}));
}

// The listing is made twice from the same order: in code page 437 with CR LF line ends, and in
// UTF-8 with plain LF. The customer's last letter shows the conversion, one byte \x82 in the first
// and the two bytes \xC3\xA9 in the second.
TEST_F(ImagePlanTest, ListsTheOrderForTheCustomerInBothCodes) {
    const ImagePlan found = plan({1, 2});
    EXPECT_EQ(found.listingCp437,
              "Narudzba: order\r\n"
              "Kupac: Ivan Horvat \x82\r\n"
              "\r\n"
              "Kategorija          Naslov                                       Velicina  CD\r\n"
              "Igre                Dark Racer                                       3 kB  CD33\r\n"
              "Igre                Editor                                           1 kB  7\r\n"
              "\r\n"
              "Ukupno: 2 naslova, 4 kB\r\n");
    EXPECT_NE(found.listingUtf8.find("Kupac: Ivan Horvat \xC3\xA9\n"), std::string::npos);
    EXPECT_EQ(found.listingUtf8.find('\r'), std::string::npos);
}

TEST_F(ImagePlanTest, TheDryRunShowsSourcesTargetsAndTheXorrisoLine) {
    const std::string text = formatPlan(plan({1, 2}), "out.iso");
    const std::string masters = (dir / "masters").string();
    EXPECT_NE(text.find("  " + masters + "/033/Games/DarkRac -> /DarkRac  3 kB\n"),
              std::string::npos)
        << text;
    // The masters' path is expected bare, so this holds as long as the temporary folder's own path
    // needs neither shell quotes nor graft escapes.
    EXPECT_NE(text.find("xorriso -as mkisofs -R -J -V order -o out.iso -graft-points "
                        "/DarkRac=" +
                        masters + "/033/Games/DarkRac /Edit=" + masters + "/CD7/UTIL/Edit\n"),
              std::string::npos)
        << text;
}

TEST_F(ImagePlanTest, TheWrittenImageHoldsEveryFileAndVerifyFindsAChange) {
    const ImagePlan found = plan({1, 2});
    const fs::path output = dir / "out.iso";
    const WriteResult written = writeImage(found, output, {});
    EXPECT_EQ(written.stoppedBy, 0);
    EXPECT_TRUE(written.placed);
    EXPECT_EQ(fs::file_size(output), written.bytes);
    // workNameFor gives a bare file name, so it is joined to the output's folder here and in the
    // tests below.
    EXPECT_FALSE(fs::exists(dir / workNameFor(output)));
    const VerifyResult same = verifyImage(found, output);
    EXPECT_TRUE(same.problems.empty()) << testing::PrintToString(same.problems);
    EXPECT_EQ(same.files, 5U);  // three title files and the two listings

    std::string changed(3000, 'x');
    // The length stays 3000, so comparing sizes would not find this change; the contents have to
    // be read.
    changed[2000] = 'y';
    writeFile(dir / "masters/033/Games/DarkRac/Data/Level1.DAT", changed);
    writeFile(dir / "masters/033/Games/DarkRac/ReadMe.TXT", "dark\nmore");
    // The old plan is used again on purpose: the image is compared with what the masters hold now.
    // ReadMe.TXT has grown from 5 bytes to 10, so the copy in the image ends at byte 5. Offsets
    // count from 0, and a problem in one file does not stop the check of the next.
    const VerifyResult different = verifyImage(found, output);
    EXPECT_EQ(different.problems,
              (std::vector<std::string>{"/DarkRac/ReadMe.TXT ends early, at byte 5",
                                        "/DarkRac/Data/Level1.DAT differs at byte 2000"}));
}

TEST_F(ImagePlanTest, AFailedWriteLeavesNoWorkFile) {
    const ImagePlan found = plan({1});
    // Removed after the plan was made, so the plan still lists a file the write cannot read.
    fs::remove(dir / "masters/033/Games/DarkRac/ReadMe.TXT");
    EXPECT_ANY_THROW(writeImage(found, dir / "out.iso", {}));
    EXPECT_FALSE(fs::exists(dir / "out.iso"));
    EXPECT_FALSE(fs::exists(dir / workNameFor(dir / "out.iso")));
    // This plan is made anew and no longer lists the removed file, so what fails here is the
    // missing output folder.
    EXPECT_ANY_THROW(writeImage(plan({1}), dir / "no-such-folder/out.iso", {}));
}

// Returns the file's bytes unchanged; a file that cannot be opened gives an empty string.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Consecutive writes of the same file as one line.
std::vector<std::string> squeezedWrites(const std::vector<std::string>& log) {
    std::vector<std::string> out;
    for (const std::string& line : log) {
        // Repeated lines are merged if they are writes; a second sync or rename in a row would
        // still show. For example write, write, sync becomes write, sync. The search from position
        // 0 is a test for the prefix.
        if (out.empty() || out.back() != line || line.rfind("write ", 0) != 0) {
            out.push_back(line);
        }
    }
    return out;
}

// The order of the calls is what protects the output through a crash. If the rename came before
// the flush, the final name could stand for an image whose data had not reached the disk. The last
// flush is of the folder, written "." in the log, and makes the rename itself lasting.
TEST_F(ImagePlanTest, TheImageIsFlushedBeforeItsRenameAndTheRenameAfter) {
    const fs::path output = dir / "out.iso";
    std::vector<std::string> log;
    WriteOptions options;
    options.operationLog = &log;
    writeImage(plan({1, 2}), output, options);
    const std::string work = workNameFor(output);
    EXPECT_EQ(squeezedWrites(log),
              (std::vector<std::string>{"create " + work, "write " + work, "sync " + work,
                                        "close " + work, "rename " + work + " out.iso", "sync ."}));
}

// A first run without faults records every call, and its log then serves as the list of places to
// fail. Each round makes the next call fail with a full disk, so a step added to the writing is
// covered without a change here. This relies on the same plan making the same calls each time.
TEST_F(ImagePlanTest, EachFailingCallLeavesNoWorkFileAndTheOlderImageAsItWas) {
    const fs::path output = dir / "out.iso";
    std::vector<std::string> log;
    WriteOptions logged;
    logged.operationLog = &log;
    const ImagePlan found = plan({1, 2});
    writeImage(found, output, logged);
    const std::size_t calls = log.size();
    for (std::size_t failing = 1; failing <= calls; ++failing) {
        // Put back in each round, since the recording run left a finished image under this name.
        writeFile(output, "an older image");
        WriteOptions options;
        options.faults.failAt = failing;
        options.faults.error = ENOSPC;
        // Stays empty if nothing is thrown, and the search for the error text below then fails.
        std::string message;
        try {
            writeImage(found, output, options);
        } catch (const std::runtime_error& e) {
            message = e.what();
        }
        // The failing call is counted from 1, the log from 0.
        const std::string call = log[failing - 1];
        EXPECT_NE(message.find(": No space left on device"), std::string::npos)
            << call << ": " << message;
        EXPECT_FALSE(fs::exists(dir / workNameFor(output))) << call;
        // Every call but the last comes no later than the rename, so its failure must leave the
        // older image in place.
        if (failing < calls) {
            EXPECT_EQ(readAll(output), "an older image") << call;
        } else {
            // Changed with the one way files are put in place: a failed flush of the folder
            // after the rename removed the new image, where a sorted category or a saved
            // order stays; the image, whole and flushed, now stays too, the failure said.
            EXPECT_NE(readAll(output), "an older image") << call;
        }
    }
}

// Covers the time between planning and copying, when a master can still change. The change is made
// from a hook that writeImage runs before it streams the files, and the write must then throw a
// FileError and leave neither the image nor the work file.
TEST_F(ImagePlanTest, ASourceChangedAfterThePlanSpoilsTheImage) {
    const fs::path level = dir / "masters/033/Games/DarkRac/Data/Level1.DAT";
    struct ChangeCase {
        const char* what;
        std::function<void()> change;
        std::string message;
    };
    const std::vector<ChangeCase> cases = {
        {"shrunk", [&] { fs::resize_file(level, 1000); },
         level.string() + " changed while the image was made: 3000 bytes when planned, 1000 now"},
        {"written in place",
         [&] { fs::last_write_time(level, fs::last_write_time(level) + std::chrono::seconds(1)); },
         level.string() + " changed while the image was made: written to since it was planned"},
        {"removed", [&] { fs::remove(level); }, level.string() + " is gone since it was planned"},
    };
    for (const ChangeCase& c : cases) {
        // The case before may have cut or removed the file, so it is written whole again and
        // planned anew.
        writeFile(level, std::string(3000, 'x'));
        const ImagePlan found = plan({1});
        WriteOptions options;
        options.beforeStreaming = c.change;
        std::string message;
        try {
            writeImage(found, dir / "out.iso", options);
        } catch (const katalog::FileError& e) {
            message = e.words();
        }
        // Compares the beginning of the message, which may go on after the expected words.
        EXPECT_EQ(message.substr(0, c.message.size()), c.message) << c.what;
        EXPECT_FALSE(fs::exists(dir / "out.iso")) << c.what;
        EXPECT_FALSE(fs::exists(dir / workNameFor(dir / "out.iso"))) << c.what;
    }
}

TEST_F(ImagePlanTest, AFailedReadBackLeavesNeitherFile) {
    const fs::path output = dir / "out.iso";
    WriteOptions options;
    options.verify = true;
    // Runs when the image has been written but not yet checked, and spoils one letter in the work
    // file. The contents of files lie uncompressed in an ISO image, so the text of ReadMe.TXT can
    // be found by a plain search; changing the letter after "d" gives the "byte 1" expected below.
    options.beforeReadBack = [](const fs::path& work) {
        std::string bytes = readAll(work);
        const std::size_t at = bytes.find("dark\n");
        // Leaves just this hook when it fails; the test itself goes on.
        ASSERT_NE(at, std::string::npos);
        bytes[at + 1] = 'A';
        std::ofstream(work, std::ios::binary) << bytes;
    };
    // A failed check is not thrown but returned: the image is not placed, and the result holds the
    // problems found.
    const WriteResult result = writeImage(plan({1}), output, options);
    EXPECT_FALSE(result.placed);
    ASSERT_TRUE(result.verified);
    EXPECT_EQ(result.verified->problems,
              (std::vector<std::string>{"/DarkRac/ReadMe.TXT differs at byte 1"}));
    EXPECT_FALSE(fs::exists(output));
    EXPECT_FALSE(fs::exists(dir / workNameFor(output)));
}

// 255 bytes is the usual limit for one file name, so a work name made by adding to the output's
// name could not be created. Work names are therefore of one length for both outputs, yet still
// differ between them.
TEST_F(ImagePlanTest, AnOutputNameAsLongAsAFileNameMayBeHasItsWorkFile) {
    const fs::path output = dir / std::string(255, 'n');
    EXPECT_EQ(workNameFor(output).size(), workNameFor("a.iso").size());
    EXPECT_NE(workNameFor(output), workNameFor("a.iso"));
    EXPECT_TRUE(writeImage(plan({1}), output, {}).placed);
    EXPECT_TRUE(fs::exists(output));
}

TEST_F(ImagePlanTest, ALinkedTitleDirectoryIsFollowedAndTheLinksInItLeftOut) {
    writeFile(dir / "elsewhere/DARK/Run.EXE", "run");
    writeFile(dir / "elsewhere/DARK/Sub/Data.BIN", "data");
    // A relative link, resolved from the folder it lies in, so it does point to a real file and is
    // left out for being a link.
    fs::create_symlink("Run.EXE", dir / "elsewhere/DARK/Alias.EXE");
    fs::create_directories(dir / "masters/CD5");
    // The title's own directory is the link here, and that one is followed.
    fs::create_directory_symlink(dir / "elsewhere/DARK", dir / "masters/CD5/DarkRac");
    catalogue[1].push_back(title("Linked", 9, 1, "5", "\\DARKRAC"));
    const ImagePlan found = plan({9});
    EXPECT_EQ(lines(found),
              (std::vector<std::string>{"order.ta4: warning: Linked (Igre, update 9): " +
                                        (dir / "masters/CD5/DarkRac/Alias.EXE").string() +
                                        " is neither a file nor a directory: left out"}));
    // Stops the test here if the title was not found, as its entries are read next.
    ASSERT_TRUE(found.titles.at(0).found);
    EXPECT_EQ(found.titles[0].entries.size(), 3U);  // Run.EXE, Sub, Sub/Data.BIN

    WriteOptions options;
    options.verify = true;
    const WriteResult written = writeImage(found, dir / "out.iso", options);
    ASSERT_TRUE(written.verified);
    EXPECT_TRUE(written.verified->problems.empty())
        << testing::PrintToString(written.verified->problems);
    EXPECT_EQ(written.verified->files, 4U);  // two title files and the two listings
    const isofs::ImportedImage image(dir / "out.iso");
    const auto top = image.find("/DarkRac");
    ASSERT_TRUE(top);
    // The image holds a real directory where the master has a link, so the disc does not depend on
    // a path outside it.
    EXPECT_EQ(top->kind, isofs::NodeKind::Directory);
}

// The unreadable folder belongs to Doom, yet Edit, in another directory of the same master, is
// refused too: a master that cannot be read whole is not used for any of its titles here.
TEST_F(ImagePlanTest, ADamagedMasterIsAnErrorForEveryTitleOnIt) {
    // Copied under a name with a number, so that the records with CD 65 find it.
    fs::copy_file(fs::path(KATALOG_FIXTURES) / "damaged_master.iso", dir / "masters/CD65.iso");
    catalogue[1].push_back(title("Doom", 9, 1, "65", "\\GAMES\\DOOM"));
    catalogue[1].push_back(title("Edit", 10, 1, "65", "\\UTIL\\EDIT"));
    const std::string cause = ": the master " + (dir / "masters/CD65.iso").string() +
                              " cannot be read whole (libisofs: Can't open dir "
                              "/GAMES/Doom/Sub): make it again from its CD";
    EXPECT_EQ(lines(plan({9, 10})),
              (std::vector<std::string>{"order.ta4: error: Doom (Igre, update 9)" + cause,
                                        "order.ta4: error: Edit (Igre, update 10)" + cause}));
}

// Sizes round up to whole kilobytes: 3 MB and 1 byte is told as 3073 kB, and the single byte
// lacking as 1 kB, so a shortage is not shown as 0 kB. An exact fit is no shortage. An output
// without a folder is told as being in ".".
TEST(ImageSpace, TellsHowMuchIsMissing) {
    const std::uint64_t mb = 1024 * 1024;
    EXPECT_EQ(spaceShortage(3 * mb, mb, "out/x.iso"),
              "the image takes 3072 kB, the file system of out has 1024 kB free: 2048 kB "
              "missing");
    EXPECT_EQ(spaceShortage(3 * mb + 1, 3 * mb, "x.iso"),
              "the image takes 3073 kB, the file system of . has 3072 kB free: 1 kB missing");
    EXPECT_EQ(spaceShortage(3 * mb, 3 * mb, "x.iso"), std::nullopt);
    EXPECT_TRUE(freeSpaceFor(fs::temp_directory_path() / "x.iso").has_value());
}

TEST(ImageOutputFolder, IsRefusedBeforeAnythingIsRead) {
    TempDir dir;
    fs::create_directories(dir / "out");
    // This file is not created, nor is the masters folder, so reading either one first would give
    // another message than the expected one.
    const std::string tag = (dir / "missing.ta4").string();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {(dir / "out").string(),
         "the image " + (dir / "out").string() + " names a folder: give the image file's name"},
        {(dir / "new").string() + "/",
         "the image " + (dir / "new").string() + "/ names a folder: give the image file's name"},
        {(dir / "gone/x.iso").string(), "the folder " + (dir / "gone").string() +
                                            " for the image " + (dir / "gone/x.iso").string() +
                                            " is not there"}};
    for (const auto& [output, message] : cases) {
        const ImageArguments args{.tagPath = tag,
                                  .mastersFolder = (dir / "masters").string(),
                                  .directory = dir.path().string(),
                                  .output = output};
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(runImage(args, out, err, nullptr), EXIT_INPUT_PROBLEM);
        // Neither the order nor the masters, both missing, were looked at.
        std::string expected = tag;
        expected.append(": error: ").append(message).append("\n");
        expected.append(tag).append(": nothing written\n");
        EXPECT_EQ(err.str(), expected);
    }
}

// An output that names the order or a file of its catalogue is refused; an older image in
// the same places is replaced.
struct OutputCase {
    // Also the last part of the test's name, so it may hold letters, digits and underscores, and
    // must differ from case to case.
    const char* what;
    std::string output;  // under the test's folder
    // What follows "the image <output> would be written over ", SHOP standing for the
    // catalogue's folder; empty when the image is written.
    std::string error;
};

// Found by GoogleTest through the namespace of OutputCase; without it a failing case would be
// shown as raw bytes.
void PrintTo(const OutputCase& c, std::ostream* os) {
    *os << c.what;
}

// Empty, since each case builds its own shop in its own temporary folder.
class ImageOutput : public testing::TestWithParam<OutputCase> {};

// Takes a snapshot of a folder, from relative path to contents, so comparing two of them shows a
// file changed, added or removed. Empty folders do not show.
std::map<std::string, std::string> filesUnder(const fs::path& top) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(top)) {
        // is_regular_file follows links, so a link to a file has to be ruled out separately.
        if (entry.is_regular_file() && !entry.is_symlink()) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::ostringstream bytes;
            bytes << in.rdbuf();
            files[fs::relative(entry.path(), top).string()] = bytes.str();
        }
    }
    return files;
}

// Sets up a shop with an order, a catalogue and an older image, then runs the command with the
// output of the case. A refusal has to give the exact message and leave every file as it was;
// otherwise the image has to be written.
TEST_P(ImageOutput, NeverReplacesTheOrderOrItsCatalogue) {
    const OutputCase& c = GetParam();
    TempDir dir;
    const fs::path shop = dir / "shop";
    writeFile(dir / "masters/033/Games/DarkRac/ReadMe.TXT", "dark\n");
    fs::create_directories(shop);
    testing_support::writeCategory(shop, 1,
                                   {title("Dark Racer", 1, 1, "CD33", "\\GAMES\\DARKRAC")});
    testing_support::writeCategory(shop, 2, {});
    testing_support::writeCategory(shop, 3, {});
    const order::TagBlock block = storedBlock({{1, 1}});
    // The order's file is the block's bytes just as they lie in memory.
    writeFile(shop / "o.ta4", std::string(reinterpret_cast<const char*>(&block), sizeof block));
    writeFile(shop / "old.iso", "an older image");
    fs::create_directories(dir / "out");
    // Gives a catalogue file a second name outside the shop, so comparing paths as text would not
    // see that they are the same.
    fs::create_symlink(shop / "data3a.cd", dir / "out/link.iso");
    // Taken when everything is in place and before the command runs, so a work file left behind
    // would show as a difference.
    const auto before = filesUnder(dir.path());

    const std::string output = (dir / c.output).string();
    const ImageArguments args{.tagPath = (shop / "o.ta4").string(),
                              .mastersFolder = (dir / "masters").string(),
                              .directory = shop.string(),
                              .output = output};
    std::ostringstream out;
    std::ostringstream err;
    const int status = runImage(args, out, err, nullptr);
    if (c.error.empty()) {
        EXPECT_EQ(status, EXIT_DONE) << err.str();
        EXPECT_NE(out.str().find("wrote " + output + ": 1 title, "), std::string::npos)
            << out.str();
        return;
    }
    std::string over = c.error;
    // The temporary folder's path is known at run time only, so the table of cases holds this word
    // in its place.
    if (const std::size_t at = over.find("SHOP"); at != std::string::npos) {
        over.replace(at, 4, shop.string());
    }
    EXPECT_EQ(status, EXIT_INPUT_PROBLEM);
    EXPECT_EQ(err.str(), args.tagPath + ": error: the image " + output + " would be written over " +
                             over + "\n" + args.tagPath + ": nothing written\n");
    EXPECT_TRUE(out.str().empty());
    EXPECT_EQ(filesUnder(dir.path()), before);
}

// The refused places include other spellings of the same file, by dots or through a link, and
// names that belong to the catalogue even when no such file is there yet, such as poruka.dat. The
// two cases with an empty error are the counterpart: lying in the shop's folder is not in itself a
// reason to refuse.
INSTANTIATE_TEST_SUITE_P(
    EachPlace, ImageOutput,
    testing::Values(
        OutputCase{"the_order", "shop/o.ta4", "the order it is made from"},
        OutputCase{"the_order_by_another_path", "masters/../shop/./o.ta4",
                   "the order it is made from"},
        OutputCase{"a_category", "shop/data1a.cd", "data1a.cd of the catalogue in SHOP"},
        OutputCase{"the_welcome_text_not_there", "shop/poruka.dat",
                   "poruka.dat of the catalogue in SHOP"},
        OutputCase{"a_sort_work_file", "shop/sort.cd", "sort.cd of the catalogue in SHOP"},
        OutputCase{"a_category_through_a_link", "out/link.iso",
                   "data3a.cd of the catalogue in SHOP"},
        OutputCase{"an_older_image", "shop/old.iso", ""},
        OutputCase{"a_new_image", "out/new.iso", ""}),
    [](const testing::TestParamInfo<OutputCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace katalog

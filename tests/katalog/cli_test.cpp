// Runs of the real katalog binary: exit statuses, --help, and what goes to stdout and
// stderr.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "katalog/cli.hpp"
#include "order/tag_codec.hpp"
#include "support/fixtures.hpp"

namespace katalog {
namespace {

using testing_support::readBytes;
using testing_support::TempDir;

// What one run of the binary left behind: its exit status and the full bytes of both streams.
struct BinaryRun {
    // -1 is no exit status a program can give, so a run that did not end normally fails every
    // comparison with an expected status.
    int status = -1;
    std::string out;
    std::string err;
};

// Reads in binary mode, so the bytes are compared as written. A file that cannot be opened gives
// an empty string and no failure, so a test that must tell the two apart has to check that the
// file exists.
std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The binary in `dir` as its current directory, output caught in files outside it.
BinaryRun katalog(const TempDir& dir, const std::vector<std::string>& args) {
    // An empty string literal has size 1 for its terminating zero, so a build that sets
    // KATALOG_BINARY to an empty path stops here instead of running an empty command.
    static_assert(sizeof(KATALOG_BINARY) > 1);
    // A second folder, because some tests count the entries of dir or look for files left in it.
    // It lives until the function returns, after both files have been read.
    const TempDir capture;
    // The && keeps the binary from running in the wrong folder when cd fails. As cd comes first, a
    // relative KATALOG_BINARY would be looked up from dir.
    std::string command = "cd '" + dir.str() + "' && '" KATALOG_BINARY "'";
    for (const std::string& arg : args) {
        // Single quotes pass spaces, "|", ";" and escape bytes to the program unchanged. An
        // argument must not hold a single quote itself, which would end the quoting early, nor a
        // zero byte, which would cut the command short at c_str().
        command += " '" + arg + "'";
    }
    // The redirections belong to the binary alone; a complaint from cd goes to the test's own
    // stderr.
    command += " >'" + (capture / "out").string() + "' 2>'" + (capture / "err").string() + "'";
    const int raw = std::system(command.c_str());
    BinaryRun run;
    // std::system returns a wait status, not an exit code, so the code has to be taken out with
    // WEXITSTATUS, which has a meaning just when WIFEXITED holds.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(capture / "out");
    run.err = slurp(capture / "err");
    return run;
}

// For messages of which a test pins a part; where the whole text matters the tests compare with
// EXPECT_EQ instead.
bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Asks for help at the top level and on six subcommands. Help must go to stdout and end with
// EXIT_DONE although the arguments a command otherwise requires are not given.
TEST(KatalogBinary, EverySubcommandHasHelp) {
    TempDir dir;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"import", "--help"},
                                               {"export", "--help"},
                                               {"check", "--help"},
                                               {"order", "--help"},
                                               {"image", "--help"},
                                               {"demo", "--help"}}) {
        const BinaryRun run = katalog(dir, args);
        EXPECT_EQ(run.status, EXIT_DONE) << args.front();
        EXPECT_TRUE(contains(run.out, "Usage:")) << args.front();
    }
    // One option of each of three commands is looked for by name, so that help which prints the
    // usage line but not the command's own options does not pass.
    EXPECT_TRUE(contains(katalog(dir, {"order", "--help"}).out, "--picklist"));
    EXPECT_TRUE(contains(katalog(dir, {"import", "--help"}).out, "--translit"));
    EXPECT_TRUE(contains(katalog(dir, {"image", "--help"}).out, "--dry-run"));
}

// Each row breaks one rule of the command line: a required argument left out, a value out of range
// such as category 4 or capacity 0, an unknown format, or options that do not go together. None of
// the files named exists in the folder, yet the status is EXIT_USAGE and not EXIT_INPUT_PROBLEM,
// so the arguments are judged before any file is opened.
TEST(KatalogBinary, UsageErrorsExitWithTwo) {
    TempDir dir;
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {},
             {"frobnicate"},
             {"image", "o.ta4", "--masters", "m"},
             {"image", "o.ta4", "-o", "x.iso"},
             {"image", "o.ta4", "--masters", "m", "-o", "x.iso", "--capacity", "0"},
             {"import", "x.csv"},
             {"import", "x.csv", "--category", "4"},
             {"import", "x.csv", "--category", "1", "--separator", "|"},
             {"export", "x.cd", "--format", "xml"},
             {"export"},
             {"export", "x.cd", "--category", "1"},
             {"export", "--category", "4"},
             {"export", "--dir", "shop"},
             {"order", "x.ta4", "--format", "yaml"},
             {"check", "a", "b"},
             {"demo"}}) {
        const BinaryRun run = katalog(dir, args);
        // back() on an empty vector is undefined, and the first row has no arguments.
        EXPECT_EQ(run.status, EXIT_USAGE) << (args.empty() ? "" : args.back());
        EXPECT_TRUE(run.out.empty());
        EXPECT_FALSE(run.err.empty());
    }
}

// A word that is no command is named as such, not answered with CLI11's "A subcommand is
// required" as if none had been given.
TEST(KatalogBinary, AnUnknownCommandIsNamed) {
    TempDir dir;
    // serve is one of the commands the message names.
    const std::string commands =
        " is not a katalog command (import, export, check, order, "
        "image, inbox, demo, serve)\nRun with --help for more information.\n";
    // Pairs of arguments and the whole of stderr. Commands are case-sensitive, so "Import" is
    // refused. The escape byte in "bo\x1B[2Jgus" comes back as its picture. "-v=1" is named
    // without its value. No argument at all, and one argument too many for check, keep the
    // parser's own wording.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"bogus"}, "katalog: bogus" + commands},
        {{"Import", "x.csv"}, "katalog: Import" + commands},
        {{"bo\x1B[2Jgus"}, "katalog: bo\xE2\x86\x90[2Jgus" + commands},
        {{}, "A subcommand is required\nRun with --help for more information.\n"},
        {{"--versio"},
         "katalog: --versio is not a katalog option (--help, --version)\nRun with --help for "
         "more information.\n"},
        {{"-v=1"},
         "katalog: -v is not a katalog option (--help, --version)\nRun with --help for more "
         "information.\n"},
        {{"check", "a", "b"},
         "The following argument was not expected: b\nRun with --help for more information.\n"}};
    for (const auto& [args, err] : cases) {
        const BinaryRun run = katalog(dir, args);
        EXPECT_EQ(run.status, EXIT_USAGE) << err;
        EXPECT_EQ(run.err, err);
        EXPECT_TRUE(run.out.empty());
    }
}

// The round trip over all three categories: demo writes a catalogue, export turns each file into
// CSV, and import must make the same bytes of it again. Two demos are compared as well, so the
// demo's content must not depend on the time or on chance.
TEST(KatalogBinary, DemoThenExportThenImportGivesTheSameFiles) {
    TempDir dir;
    ASSERT_EQ(katalog(dir, {"demo", "shop"}).status, EXIT_DONE);
    ASSERT_EQ(katalog(dir, {"demo", "again"}).status, EXIT_DONE);
    // Import does not create the folder that --dir names; without this line it would fail to open
    // "back".
    std::filesystem::create_directory(dir / "back");
    for (int category = 1; category <= 3; ++category) {
        const std::string name = "data" + std::to_string(category) + "a.cd";
        EXPECT_EQ(readBytes(dir / "shop" / name), readBytes(dir / "again" / name));
        const BinaryRun exported = katalog(dir, {"export", "shop/" + name});
        ASSERT_EQ(exported.status, EXIT_DONE);
        // The captured stdout is used as the CSV file, so a stray message on stdout would break
        // the import. The file is written anew for each category.
        testing_support::writeBytes(dir / "c.csv", exported.out);
        const BinaryRun imported = katalog(
            dir, {"import", "c.csv", "--category", std::to_string(category), "--dir", "back"});
        ASSERT_EQ(imported.status, EXIT_DONE) << imported.err;
        // Compares whole files, so the bytes behind the end of a short text must match too, not
        // just the texts.
        EXPECT_EQ(readBytes(dir / "back" / name), readBytes(dir / "shop" / name)) << name;
    }
    // The message file is no part of export or import, so it is compared between the two demos
    // alone.
    EXPECT_EQ(readBytes(dir / "shop" / "poruka.dat"), readBytes(dir / "again" / "poruka.dat"));
}

TEST(KatalogBinary, AFailedImportWritesNothingAndNamesFileLineAndField) {
    TempDir dir;
    // Eleven bytes that are no category at all: a failed import must leave the old file as it was,
    // whatever it held.
    testing_support::writeBytes(dir / "data2a.cd", std::string("old content"));
    testing_support::writeBytes(dir / "bad.csv",
                                std::string("name,code,disks,size_kb,cd,directory,update\n"
                                            "Ok,C,1,1,1,D,1\n"
                                            "Bad,C,1,1,1,D,4001\n"));
    const BinaryRun run = katalog(dir, {"import", "bad.csv", "--category", "2"});
    EXPECT_EQ(run.status, EXIT_INPUT_PROBLEM);
    EXPECT_TRUE(contains(run.err, "bad.csv:3: error: update: 4001 is outside 1..4000")) << run.err;
    EXPECT_EQ(slurp(dir / "data2a.cd"), "old content");
    // The folder should hold the two files made above and nothing more. The captured output lies
    // in another folder and does not count.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 2U) << "a work file was left behind";
}

TEST(KatalogBinary, TransliterationWarnsOnStderrAndSucceeds) {
    TempDir dir;
    // The literal is split after \xA0 because the "a" that follows is a hexadecimal digit and
    // would be read as part of the escape.
    testing_support::writeBytes(dir / "hr.csv",
                                std::string("name,code,disks,size_kb,cd,directory,update\n"
                                            "\xC5\xA0"
                                            "ah,SAH,1,1,1,D,1\n"));  // "Šah"
    // Run first without --translit, while no data1a.cd exists, so its absence afterwards shows
    // that the refusal wrote nothing. The second run differs by the option alone.
    const BinaryRun refused = katalog(dir, {"import", "hr.csv", "--category", "1"});
    EXPECT_EQ(refused.status, EXIT_INPUT_PROBLEM);
    EXPECT_FALSE(std::filesystem::exists(dir / "data1a.cd"));
    const BinaryRun run = katalog(dir, {"import", "hr.csv", "--category", "1", "--translit"});
    EXPECT_EQ(run.status, EXIT_DONE);
    EXPECT_TRUE(contains(run.err, "hr.csv:2: warning: name: character 1 of the field,")) << run.err;
    EXPECT_EQ(run.out, "wrote 1 record to data1a.cd\n");  // it said "1 records"
    const std::vector<std::uint8_t> bytes = readBytes(dir / "data1a.cd");
    // One record is 113 bytes, so the file holds the record and no header or terminator.
    ASSERT_EQ(bytes.size(), 113U);
    // Byte 0 is the length of the name, so its text starts at byte 1: "Sah", with the first letter
    // replaced by one the code page has.
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "Sah");
}

// Three states of one folder in turn: no finding, a warning alone, and an error. The findings are
// the result of check, so they are expected on stdout and not on stderr. Just the last state
// changes the exit status.
TEST(KatalogBinary, CheckExitsWithOneOnlyForErrors) {
    TempDir dir;
    ASSERT_EQ(katalog(dir, {"demo", "."}).status, EXIT_DONE);
    const BinaryRun clean = katalog(dir, {"check"});
    EXPECT_EQ(clean.status, EXIT_DONE);
    // A clean catalogue gets one line, so a silent run is never mistaken for one that did nothing.
    EXPECT_EQ(clean.out, "3 categories, 1,150 records, nothing to mend\n");

    // Overwrites the third category with no records. The result is one warning, which takes the
    // place of the line of counts.
    testing_support::writeCategory(dir.path(), 3, {});
    const BinaryRun warned = katalog(dir, {"check", dir.str()});
    EXPECT_EQ(warned.status, EXIT_DONE);
    EXPECT_EQ(warned.out, "data3a.cd: warning: the category is empty\n");

    std::vector<catalogue::CdRecord> repeated = testing_support::numberedRecords(20);
    // Index 4 is record 5, which now has the update number of record 1.
    repeated[4].update = 1;
    testing_support::writeCategory(dir.path(), 1, repeated);
    const BinaryRun failed = katalog(dir, {"check"});
    EXPECT_EQ(failed.status, EXIT_INPUT_PROBLEM);
    EXPECT_TRUE(contains(failed.out, "data1a.cd: record 5: error: update: 1 repeats"));
}

// Writes a tag file with three marks. checksumDelta 0 gives a valid order, and another value makes
// the stored checksum differ from the one the telephone number gives.
void writeOrder(const TempDir& dir, const std::string& name, std::int16_t checksumDelta) {
    order::TagBlock block{};
    // Marks are addressed by update number first and category second. Updates 1 and 2 of category
    // 1 are answered by the catalogues of 20 records used in these tests.
    block.marks.at(1, 1) = 1;
    block.marks.at(2, 1) = 1;
    block.marks.at(3999, 2) = 1;  // no record has it
    block.customerName = "Ana Anic Test";
    block.address = "Trg 1";
    block.phone = "0123456";
    block.fileName = "ana";
    // Taken from the plain telephone number, so it has to come before scrambleCustomer works on
    // the block. The sum is computed as int and has to be narrowed again.
    block.checksum = static_cast<std::int16_t>(order::phoneChecksum(block.phone) + checksumDelta);
    order::scrambleCustomer(block);
    // The file is the memory image of the block, so its size is sizeof(TagBlock), 12133 bytes.
    testing_support::writeBytes(dir / name,
                                std::string(reinterpret_cast<const char*>(&block), sizeof block));
}

// A mark that no record answers makes the exit status 1, with a count.
TEST(KatalogBinary, OrderReportsTheCustomerAndExitsWithOneForAnInvalidFileOrAnUnansweredMark) {
    TempDir dir;
    testing_support::writeCatalogue(dir.path(), 20);
    // The two orders differ by the checksum alone, so what sets their reports apart comes from
    // that.
    writeOrder(dir, "ana.ta4", 0);
    writeOrder(dir, "bad.ta4", 1);

    // The file itself is valid and its order fits on a CD; the status is EXIT_INPUT_PROBLEM just
    // because of the mark on update 3999.
    const BinaryRun good = katalog(dir, {"order", "ana.ta4"});
    EXPECT_EQ(good.status, EXIT_INPUT_PROBLEM);
    EXPECT_TRUE(contains(good.out, "Customer:    Ana Anic Test\n")) << good.out;
    EXPECT_TRUE(contains(good.out, "Valid:       yes"));
    // Two answered marks at 100 kB each. The third has no record and so adds no size.
    EXPECT_TRUE(contains(good.out, "Total: 200 kB of 650000 kB, fits on one CD"));
    // Two lines: a warning that names the mark, then an error with the count that explains the
    // exit status.
    EXPECT_EQ(good.err,
              "ana.ta4: warning: update 3999 is marked in Aplikacije but no record has it\n"
              "ana.ta4: error: 1 of 3 marks have no record in the catalogue\n");

    // An invalid order is still printed, with "valid" set to false, and the reason goes to stderr,
    // so the JSON on stdout stays free of messages.
    const BinaryRun bad = katalog(dir, {"order", "bad.ta4", "--format", "json"});
    EXPECT_EQ(bad.status, EXIT_INPUT_PROBLEM);
    EXPECT_TRUE(contains(bad.out, "\"valid\":false"));
    EXPECT_TRUE(contains(bad.err, "bad.ta4: error: the telephone checksum does not match"));

    // The picklist has a row for each mark that found its record. The third mark gets no row, and
    // the status is what tells a script that the list is incomplete.
    const BinaryRun pick = katalog(dir, {"order", "ana.ta4", "--picklist", "--format", "csv"});
    EXPECT_EQ(pick.status, EXIT_INPUT_PROBLEM);
    EXPECT_EQ(pick.out,
              "cd,directory,size_kb,category,name,code,update,customer,address,phone\n"
              "1,D0000,100,1,TITLE 0000,C0000,1,Ana Anic Test,Trg 1,0123456\n"
              "1,D0001,100,1,TITLE 0001,C0001,2,Ana Anic Test,Trg 1,0123456\n");
}

TEST(KatalogBinary, OrderNeedsTheTagFileAndTheCategoryFiles) {
    TempDir dir;
    // The order is there and the catalogue is not, so the first runs fail for the category files
    // alone.
    writeOrder(dir, "ana.ta4", 0);
    const BinaryRun noCatalogue = katalog(dir, {"order", "ana.ta4"});
    EXPECT_EQ(noCatalogue.status, EXIT_INPUT_PROBLEM);
    // One line with the way out, not one "cannot open" per category file.
    EXPECT_EQ(noCatalogue.err,
              "katalog: error: no catalogue in the current folder: data1a.cd, data2a.cd and "
              "data3a.cd are missing (--dir names the folder that holds them)\n");
    EXPECT_TRUE(noCatalogue.out.empty());
    std::filesystem::create_directory(dir / "empty");
    // With --dir the message starts with that folder's name instead of "katalog" and "the current
    // folder".
    EXPECT_EQ(katalog(dir, {"order", "ana.ta4", "--dir", "empty"}).err,
              "empty: error: no catalogue in the folder: data1a.cd, data2a.cd and data3a.cd are "
              "missing (--dir names the folder that holds them)\n");
    // Once one of the three files exists the folder counts as a catalogue, and each absent file is
    // reported on a line of its own.
    testing_support::writeCategory(dir / "empty", 2, testing_support::numberedRecords(20));
    EXPECT_EQ(katalog(dir, {"order", "ana.ta4", "--dir", "empty"}).err,
              "data1a.cd: error: cannot open: no such file or directory\n"
              "data3a.cd: error: cannot open: no such file or directory\n");

    // A full catalogue is put in place first, so that the cut file is the one thing wrong in the
    // last run. Its 100 bytes are far below the 12133 of a tag block.
    testing_support::writeCatalogue(dir.path(), 20);
    testing_support::writeBytes(dir / "cut.ta4", std::string(100, 'x'));
    const BinaryRun cut = katalog(dir, {"order", "cut.ta4"});
    EXPECT_EQ(cut.status, EXIT_INPUT_PROBLEM);
    EXPECT_TRUE(
        contains(cut.err, "cut.ta4: error: not an order: 100 bytes, shorter than a tag file"))
        << cut.err;
}

// A category file named as an order: one line, not a customer made of record bytes.
TEST(KatalogBinary, OrderRefusesACategoryFileUnlessForced) {
    TempDir dir;
    // 300 records of 113 bytes are 33,900 bytes, more than a tag block needs, so the length alone
    // does not give the file away and its content has to.
    testing_support::writeCatalogue(dir.path(), 300);
    const BinaryRun refused = katalog(dir, {"order", "data1a.cd"});
    EXPECT_EQ(refused.status, EXIT_INPUT_PROBLEM);
    EXPECT_TRUE(refused.out.empty()) << refused.out;
    EXPECT_TRUE(contains(refused.err, "data1a.cd: error: not an order: ")) << refused.err;
    // Counting line ends shows that the refusal is a single line, with no further findings drawn
    // from the misread bytes.
    EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;
    // --force turns the same finding from an error into a warning and prints the order all the
    // same. The exit status of this run is not pinned.
    const BinaryRun forced = katalog(dir, {"order", "data1a.cd", "--force"});
    EXPECT_TRUE(contains(forced.out, "Customer:")) << forced.out;
    EXPECT_TRUE(contains(forced.err, "data1a.cd: warning: not an order: ")) << forced.err;
}

// The message names the part that is absent: the file as it was given, then the folder when --dir
// does not exist, then the file inside the folder once the folder is there.
TEST(KatalogBinary, ExportOfAMissingFileNamesIt) {
    TempDir dir;
    const BinaryRun run = katalog(dir, {"export", "data9a.cd"});
    EXPECT_EQ(run.status, EXIT_INPUT_PROBLEM);
    EXPECT_EQ(run.err, "data9a.cd: error: cannot open: no such file or directory\n");
    EXPECT_EQ(katalog(dir, {"export", "--category", "2", "--dir", "shop"}).err,
              "shop: error: cannot open: no such file or directory\n");
    std::filesystem::create_directory(dir / "shop");
    EXPECT_EQ(katalog(dir, {"export", "--category", "2", "--dir", "shop"}).err,
              "shop/data2a.cd: error: cannot open: no such file or directory\n");
}

TEST(KatalogBinary, ExportReadsByCategoryAsImportWrites) {
    TempDir dir;
    ASSERT_EQ(katalog(dir, {"demo", "shop"}).status, EXIT_DONE);
    // Read by path, this run gives the text that the run by category must match.
    const BinaryRun byPath = katalog(dir, {"export", "shop/data2a.cd", "--format", "json"});
    const BinaryRun byCategory =
        katalog(dir, {"export", "--category", "2", "--dir", "shop", "--format", "json"});
    EXPECT_EQ(byCategory.status, EXIT_DONE);
    EXPECT_EQ(byCategory.out, byPath.out);
    // Two failed runs would also agree, both with empty output, so the status and the 600 lines of
    // the demo's second category are checked as well.
    EXPECT_EQ(std::count(byCategory.out.begin(), byCategory.out.end(), '\n'), 600);
}

// A tag file or a text given in place of a category file used to come out as records of
// garbage; it is refused, and named for what it is.
TEST(KatalogBinary, ExportRefusesWhatIsNoCategoryFile) {
    TempDir dir;
    // 107 records would be 12,091 bytes, so a tag file of 12,133 leaves 42 over and is refused for
    // its size.
    writeOrder(dir, "ana.ta4", 0);
    const BinaryRun tag = katalog(dir, {"export", "ana.ta4"});
    EXPECT_EQ(tag.status, EXIT_INPUT_PROBLEM);
    EXPECT_EQ(tag.err,
              "ana.ta4: error: 12,133 bytes are not a whole number of 113-byte records: not a "
              "category file (it is a tag file, an order: katalog order shows it)\n");
    EXPECT_TRUE(tag.out.empty());
    // 226 bytes are exactly two records, so the size passes and the content must be judged: the
    // first byte, "x", is 120 when read as the length of a name, over the maximum of 40.
    testing_support::writeBytes(dir / "data1a.cd", std::string(113 * 2, 'x'));
    const BinaryRun text = katalog(dir, {"export", "--category", "1"});
    EXPECT_EQ(text.status, EXIT_INPUT_PROBLEM);
    EXPECT_EQ(text.err,
              "data1a.cd: record 1: error: name: length byte 120 over its maximum 40: not a "
              "category file (it looks like a text file)\n");
    EXPECT_TRUE(text.out.empty());
    // A device has no end to read to.
    EXPECT_EQ(katalog(dir, {"export", "/dev/zero"}).err,
              "/dev/zero: error: cannot open: is a character device, not a regular file\n");
}

// One row per way a shop's spreadsheet can go wrong: the file, the options, whether a
// category file with three records is there before, and what must come of it.
struct ImportCase {
    // Becomes part of the test's name, so it has to be unique and hold just letters, digits and
    // underscores.
    const char* what;
    std::string csv;
    // Added after "import in.csv --category 1", which every case shares.
    std::vector<std::string> options;
    bool categoryBefore;
    int status;
    // Parts that must appear in stderr, in any order. Other lines may appear too unless
    // stderrLines fixes their number, so an empty list says nothing about stderr by itself.
    std::vector<std::string> stderrHas;
    // Whether data1a.cd is expected to be created, removed or given other bytes by the run.
    bool changed;
    // The exact number of lines on stderr. It is left unchecked when absent, and the default lets
    // a case leave it out; 0 demands a silent run.
    std::optional<std::size_t> stderrLines = std::nullopt;
};

// Ends with a line break, so rows can be added directly. A case that adds a column at the end has
// to cut that last character off first.
const std::string HEADER = "name,code,disks,size_kb,cd,directory,update\n";

// Works on its own copy, so HEADER stays as it is. Every comma is replaced, including one inside a
// field, so the text passed in must use commas as separators alone.
std::string semicolons(std::string text) {
    std::replace(text.begin(), text.end(), ',', ';');
    return text;
}

// Each row has exactly one fault, update 0. The codes C0, C1 and so on differ, as repeated codes
// would add warnings and spoil the count: 150 rows must give 150 findings, of which 100 are shown
// and 50 counted.
std::string manyBadRows(int count) {
    std::string rows;
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        rows += 'T';
        rows += n;
        rows += ",C";
        rows += n;
        rows += ",1,1,1,D,0\n";
    }
    return rows;
}

// An ASCII text as a spreadsheet's "Unicode text" writes it: UTF-16LE after a byte-order mark.
std::string unicodeText(const std::string& ascii) {
    // The bytes FF FE, the mark that tells a reader the low byte of each unit comes first.
    std::string out = "\xFF\xFE";
    for (const char ch : ascii) {
        out += ch;
        // The high byte of an ASCII character is zero, so "A" becomes 41 00. It is added as a char
        // because the string literal "\0" would add nothing.
        out += '\0';
    }
    return out;
}

std::string numberedRows(int count) {
    std::string rows;
    for (int i = 1; i <= count; ++i) {
        rows += "T,C" + std::to_string(i) + ",1,1,1,D," + std::to_string(i) + "\n";
    }
    return rows;
}

class KatalogImport : public ::testing::TestWithParam<ImportCase> {};

// Runs one import and checks four things: the status, the messages, whether the category file
// changed, and, after a success, that export can read what was written.
TEST_P(KatalogImport, ReportsAndWritesOnlyWhatItShould) {
    const ImportCase& c = GetParam();
    TempDir dir;
    testing_support::writeBytes(dir / "in.csv", c.csv);
    if (c.categoryBefore) {
        // Three records, the number quoted by the refusal to empty the category.
        testing_support::writeCategory(dir.path(), 1, testing_support::numberedRecords(3));
    }
    // The state before the run. When there is no file the bytes stay an empty vector, and existed
    // tells that apart from a file of no bytes.
    const bool existed = std::filesystem::exists(dir / "data1a.cd");
    const std::vector<std::uint8_t> before =
        existed ? readBytes(dir / "data1a.cd") : std::vector<std::uint8_t>{};
    std::vector<std::string> args = {"import", "in.csv", "--category", "1"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const BinaryRun run = katalog(dir, args);
    EXPECT_EQ(run.status, c.status) << run.err;
    for (const std::string& part : c.stderrHas) {
        EXPECT_TRUE(contains(run.err, part)) << "wanted: " << part << "\ngot:\n" << run.err;
    }
    if (c.stderrLines) {
        EXPECT_EQ(static_cast<std::size_t>(std::count(run.err.begin(), run.err.end(), '\n')),
                  *c.stderrLines)
            << run.err;
    }
    const bool exists = std::filesystem::exists(dir / "data1a.cd");
    // The first part sees a file that appeared or vanished, the second one with other content. An
    // import that wrote the same bytes again would count as unchanged, so a case that expects a
    // change must differ from the three records put there before.
    const bool changed = exists != existed || (exists && readBytes(dir / "data1a.cd") != before);
    EXPECT_EQ(changed, c.changed);
    // A status of success is not enough: the file must pass the checks export makes, also when the
    // import left a category with no records.
    if (run.status == EXIT_DONE) {
        EXPECT_EQ(katalog(dir, {"export", "data1a.cd"}).status, EXIT_DONE);
    }
}

// A header alone is refused over a category of three records, succeeds with --allow-empty, and
// makes an empty file where none was. Separators are found from the header unless --separator sets
// them, and a wrong one is answered with a hint. Bytes that are not UTF-8 are refused with a guess
// at the encoding, and the same bytes pass once --from-encoding names it. Where an escape is
// followed by a letter such as "a", the literal is split, as the letter would be read as a
// hexadecimal digit.
INSTANTIATE_TEST_SUITE_P(
    EachLine, KatalogImport,
    ::testing::Values(
        ImportCase{"header_only_over_a_category",
                   HEADER,
                   {},
                   true,
                   1,
                   {"in.csv: error: no records, and data1a.cd holds 3: --allow-empty empties it",
                    "in.csv: nothing written to data1a.cd"},
                   false},
        ImportCase{"header_only_allowed",
                   HEADER,
                   {"--allow-empty"},
                   true,
                   0,
                   {"warning: no records after the header"},
                   true},
        ImportCase{"header_only_into_nothing",
                   HEADER,
                   {},
                   false,
                   0,
                   {"warning: no records after the header"},
                   true},
        ImportCase{"semicolons_found",
                   semicolons(HEADER) + "\"A;b\";C;1;1;1;D;1\n",
                   {},
                   true,
                   0,
                   {},
                   true},
        ImportCase{"tabs_found",
                   "name\tcode\tdisks\tsize_kb\tcd\tdirectory\tupdate\nA\tC\t1\t1\t1\tD\t1\n",
                   {},
                   true,
                   0,
                   {},
                   true},
        ImportCase{"tab_given",
                   "name\tcode\tdisks\tsize_kb\tcd\tdirectory\tupdate\nA,x\tC\t1\t1\t1\tD\t1\n",
                   {"--separator", "tab"},
                   true,
                   0,
                   {},
                   true},
        ImportCase{"semicolons_given_as_commas",
                   semicolons(HEADER) + "A;C;1;1;1;D;1\n",
                   {"--separator", ","},
                   true,
                   1,
                   {"the file looks separated by semicolons (--separator ';')"},
                   false,
                   2},
        ImportCase{"windows_1250",
                   HEADER + "\xC8"
                            "arobnjak,C,1,1,1,D,1\n\x8A"
                            "ah,S,1,1,1,D,2\nLi\x9E"
                            "ice,L,1,1,1,D,3\n",
                   {},
                   true,
                   1,
                   {"in.csv:2: error: name: byte \\xC8 at character 1 of the field is not UTF-8; "
                    "the file looks like windows-1250: --from-encoding windows-1250 reads it",
                    "2 more fields hold bytes that are not UTF-8"},
                   false,
                   2},
        ImportCase{"windows_1250_read",
                   HEADER + "\xC8"
                            "arobnjak,C,1,1,1,D,1\n\x8A"
                            "ah,S,1,1,1,D,2\n",
                   {"--from-encoding", "windows-1250", "--translit"},
                   true,
                   0,
                   {"written as \"C\"", "written as \"S\""},
                   true},
        ImportCase{"iso_8859_2",
                   HEADER + "\xA9"
                            "ah,S,1,1,1,D,1\n",
                   {},
                   true,
                   1,
                   {"the file looks like iso-8859-2: --from-encoding iso-8859-2 reads it"},
                   false},
        ImportCase{"iso_8859_2_read",
                   HEADER + "\xA9"
                            "ah,S,1,1,1,D,1\n",
                   {"--from-encoding", "iso-8859-2", "--translit"},
                   true,
                   0,
                   {},
                   true},
        ImportCase{"excel_unicode_text",
                   unicodeText("Name\t Code \tDISKS\tSize_KB\tCD\tDirectory\tUpdate\t\t\r\n"
                               "\"A \"\"B\"\"\"\tC\t1\t1\t1\tD\t1\t\t\r\n"),
                   {},
                   true,
                   0,
                   {},
                   true,
                   0},
        ImportCase{"stray_quote",
                   HEADER + "Ottawa 45\xC2\xB0"
                            "25'12\"N,C,1,1,1,D,1\n",
                   {},
                   true,
                   1,
                   {"in.csv:2: error: name: a double quote at character 16 of a field not in "
                    "double quotes: write the field in double quotes with the quote doubled, "
                    "\"Ottawa 45\xC2\xB0"
                    "25'12\"\"N\""},
                   false,
                   2},
        ImportCase{"line_break_in_a_name",
                   HEADER + "\"Two\r\nlines\",C,1,1,1,D,1\n",
                   {},
                   true,
                   1,
                   {"in.csv:2: error: name: a line break after character 3 of the field, which "
                    "goes on at line 3"},
                   false,
                   2},
        ImportCase{"directory_wider_than_its_column",
                   HEADER + "A,C,1,1,1,\\DIRECTORY1,1\n",
                   {},
                   true,
                   0,
                   {"in.csv:2: warning: directory: 11 characters, wider than its list column (10 "
                    "characters)"},
                   true},
        ImportCase{"more_rows_than_update_numbers",
                   HEADER + numberedRows(4001),
                   {},
                   true,
                   1,
                   {"in.csv:4002: error: 4001 rows of records, more than the 4000 a category "
                    "holds"},
                   false,
                   2},
        ImportCase{"unknown_encoding",
                   HEADER,
                   {"--from-encoding", "klingon-1"},
                   true,
                   1,
                   {"katalog: error: iconv knows no encoding \"klingon-1\""},
                   false},
        ImportCase{"blank_spreadsheet_rows",
                   HEADER + ",,,,,,\nA,C,1,1,1,D,1\n,,,,,,\n\n",
                   {},
                   true,
                   0,
                   {},
                   true,
                   0},
        ImportCase{"extra_column",
                   "cijena," + HEADER + "9.99,A,C,1,1,1,D,1\n",
                   {},
                   true,
                   1,
                   {"in.csv:1: error: unknown column \"cijena\" in the header (--ignore-column "
                    "cijena passes over it)"},
                   false},
        ImportCase{
            "extra_columns_ignored",
            "cijena," + HEADER.substr(0, HEADER.size() - 1) + ",opis\n9.99,A,C,1,1,1,D,1,x\n",
            {"--ignore-column", "cijena", "--ignore-column", "opis"},
            true,
            0,
            {},
            true},
        ImportCase{"size_past_one_cd",
                   HEADER + "A,C,1,700000,1,D,1\n",
                   {},
                   true,
                   1,
                   {"in.csv:2: error: size_kb: 700000 kB does not fit on one CD"},
                   false},
        ImportCase{"size_wider_than_its_column",
                   HEADER + "A,C,1,2147483647,1,D,1\n",
                   {},
                   true,
                   1,
                   {"size_kb: 2147483647 is wider than its list column (8 characters)"},
                   false},
        ImportCase{"empty_name_code_directory",
                   HEADER + ",,1,1,1,,1\n",
                   {},
                   true,
                   1,
                   {"name: empty", "code: empty", "directory: empty"},
                   false},
        ImportCase{"likely_slips",
                   HEADER + "A,C,0,0,,D,1\nB,C,1,1,1,E,2\n",
                   {},
                   true,
                   0,
                   {"in.csv:2: warning: disks: 0 disks", "in.csv:2: warning: size_kb: 0 kB",
                    "in.csv:2: warning: cd: empty",
                    "in.csv:3: warning: code: \"C\" is the code of line 2 too"},
                   true},
        ImportCase{"a_hundred_diagnostics_then_a_count",
                   HEADER + manyBadRows(150),
                   {},
                   true,
                   1,
                   {"katalog: 50 more findings not shown (50 of them errors)"},
                   false,
                   102}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.what); });

TEST(KatalogBinary, FileErrorsSayWhatHappenedWithThePath) {
    TempDir dir;
    // A directory with the name of a CSV file. The message says "cannot read", unlike the "cannot
    // open" for a name that does not exist.
    std::filesystem::create_directory(dir / "adir.csv");
    EXPECT_EQ(katalog(dir, {"import", "adir.csv", "--category", "1"}).err,
              "adir.csv: error: cannot read: is a directory\n");
    EXPECT_EQ(katalog(dir, {"import", "none.csv", "--category", "1"}).err,
              "none.csv: error: cannot open: no such file or directory\n");
    // A file with nothing wrong in it, so the failure of the next run can come just from the
    // folder that --dir names.
    testing_support::writeBytes(dir / "ok.csv", HEADER + "A,C,1,1,1,D,1\n");
    const BinaryRun noDir = katalog(dir, {"import", "ok.csv", "--category", "1", "--dir", "gone"});
    EXPECT_EQ(noDir.status, EXIT_INPUT_PROBLEM);
    EXPECT_EQ(noDir.err, "gone: error: cannot open: no such file or directory\n");
    // check expects a folder. With a regular file in its place the category files would lie below
    // something that is no directory, which is what the message says.
    EXPECT_EQ(katalog(dir, {"check", "ok.csv"}).err,
              "ok.csv: error: cannot open: a part of the path is not a directory\n");
}

// The folder holds one of the demo's files, and that is enough to refuse. The bytes are kept
// before the run, to show afterwards that the file was left alone.
TEST(KatalogBinary, DemoRefusesAFolderHoldingACatalogueFileUnlessForced) {
    TempDir dir;
    std::filesystem::create_directory(dir / "shop");
    testing_support::writeCategory(dir / "shop", 2, testing_support::numberedRecords(3));
    const std::vector<std::uint8_t> real = readBytes(dir / "shop" / "data2a.cd");
    const BinaryRun refused = katalog(dir, {"demo", "shop"});
    EXPECT_EQ(refused.status, EXIT_INPUT_PROBLEM);
    EXPECT_EQ(refused.err,
              "shop: error: already holds data2a.cd (--force writes the demo over them)\n");
    EXPECT_EQ(readBytes(dir / "shop" / "data2a.cd"), real);
    // data1a.cd was not there before, so its absence shows that the folder is examined before the
    // first file is written, not file by file.
    EXPECT_FALSE(std::filesystem::exists(dir / "shop" / "data1a.cd"));

    std::filesystem::create_directory(dir / "greeting");
    // The message file alone protects a folder too, even with no category file beside it.
    testing_support::writeBytes(dir / "greeting" / "poruka.dat", std::string("Dobar dan"));
    EXPECT_EQ(katalog(dir, {"demo", "greeting"}).status, EXIT_INPUT_PROBLEM);

    EXPECT_EQ(katalog(dir, {"demo", "shop", "--force"}).status, EXIT_DONE);
    // Shows that --force did replace the file and did not just report success.
    EXPECT_NE(readBytes(dir / "shop" / "data2a.cd"), real);
    // Here the folder does not exist beforehand; demo makes it, where import requires it.
    EXPECT_EQ(katalog(dir, {"demo", "fresh"}).status, EXIT_DONE);
}

// Makes a valid, scrambled block with the given customer and marks. Unlike writeOrder it leaves
// the writing to the caller and has no way to spoil the checksum. Each mark is a pair of update
// number and category, so {3, 2} is update 3 of the second category.
order::TagBlock orderBlock(const std::string& name, const std::string& address,
                           const std::string& phone,
                           const std::vector<std::pair<int, int>>& marks) {
    order::TagBlock block{};
    for (const auto& [update, category] : marks) {
        block.marks.at(update, category) = 1;
    }
    block.customerName = name;
    block.address = address;
    block.phone = phone;
    block.fileName = "x";
    // Computed from the plain number, so it must stay ahead of the scrambling below.
    block.checksum = order::phoneChecksum(block.phone);
    order::scrambleCustomer(block);
    return block;
}

// Writes the block as its memory image, followed by extraBytes filler bytes, which make a file
// longer than a tag block without touching the order in it.
void writeBlock(const std::filesystem::path& file, const order::TagBlock& block,
                std::size_t extraBytes = 0) {
    std::string bytes(reinterpret_cast<const char*>(&block), sizeof block);
    bytes.append(extraBytes, 'z');
    testing_support::writeBytes(file, bytes);
}

// A customer's file that writes the shop's clipboard (OSC 52) and clears its screen, and a
// catalogue whose records hold the same: no output of any command may carry a control byte.
TEST(KatalogBinary, NoControlByteFromAHostileFileReachesAnyOutput) {
    TempDir dir;
    const std::string osc52 = "\x1B]52;c;aGVsbG8=\x07\x1B[2J";
    std::vector<catalogue::CdRecord> records = testing_support::numberedRecords(20);
    records[0].name = "Evil" + osc52;
    // The length 6 is given because the text ends in a zero byte, which the constructor without a
    // length would take as the end and leave out.
    records[0].directory = std::string("\\D\r\n\x7F\0", 6);
    records[1].cdNumber = "\x1B[31m";
    records[2].code = "\x1B[2J";  // twice, so that check quotes it
    records[3].code = "\x1B[2J";
    testing_support::writeCategory(dir.path(), 1, records);
    testing_support::writeCategory(dir.path(), 2, testing_support::numberedRecords(20));
    testing_support::writeCategory(dir.path(), 3, testing_support::numberedRecords(20));
    // The file name itself carries an escape byte, since the program prints that name in its
    // messages and in the order.
    const std::string tagName = "evil\x1B[2J.ta4";
    writeBlock(dir / tagName,
               orderBlock("Ivo" + osc52, "Ilica\r\n1\x7F", "01\x1B[2J", {{1, 1}, {2, 1}, {3, 2}}));

    std::vector<std::vector<std::string>> commands;
    // Each format has its own way of writing text, so the order and its picklist are both run in
    // all three. With two exports and a check that makes nine runs.
    for (const char* format : {"text", "csv", "json"}) {
        commands.push_back({"order", tagName, "--format", format});
        commands.push_back({"order", tagName, "--format", format, "--picklist"});
    }
    commands.push_back({"export", "data1a.cd"});
    commands.push_back({"export", "data1a.cd", "--format", "json"});
    commands.push_back({"check"});
    for (const std::vector<std::string>& args : commands) {
        const BinaryRun run = katalog(dir, args);
        // Without this, a command that failed and printed nothing would pass the loop below
        // unexamined.
        ASSERT_FALSE(run.out.empty()) << args[0] << " " << args.back();
        for (const std::string* stream : {&run.out, &run.err}) {
            for (std::size_t i = 0; i < stream->size(); ++i) {
                // Made unsigned first: where char is signed, the bytes of a UTF-8 picture would be
                // negative and fail the comparison with 32.
                const auto byte = static_cast<unsigned char>((*stream)[i]);
                // The line feed is the one control byte allowed. Carriage return, tab and 127 are
                // refused, although the record's directory and the customer's address hold some of
                // them.
                ASSERT_TRUE((byte >= 32 && byte != 127) || byte == '\n')
                    << args[0] << " " << args.back() << ": byte " << int(byte) << " at " << i
                    << (stream == &run.out ? " of stdout" : " of stderr");
            }
        }
    }
    // The pictures the browser draws for those bytes stand in their place.
    const BinaryRun text = katalog(dir, {"order", tagName});
    EXPECT_TRUE(contains(text.out, "Customer:    Ivo\xE2\x86\x90]52;c;aGVsbG8=\xE2\x80\xA2"))
        << text.out;
    EXPECT_TRUE(contains(text.out, "Order file:  evil\xE2\x86\x90[2J.ta4"));
}

TEST(KatalogBinary, OrderWarnsOfAnotherCatalogueAndOfBytesPastTheTagBlock) {
    TempDir dir;
    // 20 records a category at most, so update numbers above 3000 find none.
    testing_support::writeCatalogue(dir.path(), 20);
    // Three marks, two of which no record answers: probably another shop's catalogue.
    writeBlock(dir / "other.ta4",
               orderBlock("Ana", "Trg 1", "0123", {{1, 1}, {3001, 1}, {3002, 3}}));
    const BinaryRun other = katalog(dir, {"order", "other.ta4", "--format", "csv"});
    EXPECT_EQ(other.status, EXIT_INPUT_PROBLEM);
    // Two of three marks without a record are more than half and bring this extra warning. The
    // order with one of three in the earlier test must not get it, as its stderr is compared in
    // full.
    EXPECT_TRUE(contains(other.err,
                         "other.ta4: warning: most marks have no record: the order "
                         "was probably made from another catalogue"))
        << other.err;
    EXPECT_TRUE(contains(other.err, "other.ta4: error: 2 of 3 marks have no record"));
    // A mark with no record still gets a row in the CSV of an order, while the picklist leaves it
    // out.
    EXPECT_TRUE(contains(other.out, ",ordered,Ana,Trg 1,0123\n")) << other.out;

    writeBlock(dir / "long.ta4", orderBlock("Ana", "Trg 1", "0123", {{1, 1}, {2, 1}}),
               20000 - sizeof(order::TagBlock));
    const BinaryRun longer = katalog(dir, {"order", "long.ta4"});
    EXPECT_EQ(longer.status, EXIT_DONE);
    // 20000 - 12133 = 7867. The extra bytes bring a warning and leave the status at EXIT_DONE, and
    // both marks are still read.
    EXPECT_EQ(longer.err,
              "long.ta4: warning: 7867 bytes after the 12133-byte tag block are ignored\n");
    EXPECT_TRUE(contains(longer.out, "2 marked titles:"));

    // An order without marks is no error. Its CSV still has a row with "no marks" and the
    // customer, so the order does not vanish from a table made of several.
    writeBlock(dir / "empty.ta4", orderBlock("Ana", "Trg 1", "0123", {}));
    const BinaryRun empty = katalog(dir, {"order", "empty.ta4", "--format", "csv"});
    EXPECT_EQ(empty.status, EXIT_DONE);
    EXPECT_TRUE(contains(empty.out, ",no marks,Ana,Trg 1,0123\n")) << empty.out;
}

}  // namespace
}  // namespace katalog

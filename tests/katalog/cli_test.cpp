// Runs of the real katalog binary: exit statuses, --help, and what goes to stdout and
// stderr.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "katalog/cli.hpp"
#include "order/tag_codec.hpp"
#include "support/fixtures.hpp"

namespace katalog {
namespace {

using testing_support::readBytes;
using testing_support::TempDir;

struct BinaryRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The binary in `dir` as its current directory, output caught in files outside it.
BinaryRun katalog(const TempDir& dir, const std::vector<std::string>& args) {
    static_assert(sizeof(KATALOG_BINARY) > 1);
    const TempDir capture;
    std::string command = "cd '" + dir.str() + "' && '" KATALOG_BINARY "'";
    for (const std::string& arg : args) {
        command += " '" + arg + "'";
    }
    command += " >'" + (capture / "out").string() + "' 2>'" + (capture / "err").string() + "'";
    const int raw = std::system(command.c_str());
    BinaryRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(capture / "out");
    run.err = slurp(capture / "err");
    return run;
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(KatalogBinary, EverySubcommandHasHelp) {
    TempDir dir;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--help"},
                                               {"import", "--help"},
                                               {"export", "--help"},
                                               {"check", "--help"},
                                               {"order", "--help"},
                                               {"demo", "--help"}}) {
        const BinaryRun run = katalog(dir, args);
        EXPECT_EQ(run.status, EXIT_DONE) << args.front();
        EXPECT_TRUE(contains(run.out, "Usage:")) << args.front();
    }
    EXPECT_TRUE(contains(katalog(dir, {"order", "--help"}).out, "--picklist"));
    EXPECT_TRUE(contains(katalog(dir, {"import", "--help"}).out, "--translit"));
}

TEST(KatalogBinary, UsageErrorsExitWithTwo) {
    TempDir dir;
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{},
                                               {"frobnicate"},
                                               {"import", "x.csv"},
                                               {"import", "x.csv", "--category", "4"},
                                               {"export", "x.cd", "--format", "xml"},
                                               {"order", "x.ta4", "--format", "yaml"},
                                               {"check", "a", "b"},
                                               {"demo"}}) {
        const BinaryRun run = katalog(dir, args);
        EXPECT_EQ(run.status, EXIT_USAGE) << (args.empty() ? "" : args.back());
        EXPECT_TRUE(run.out.empty());
        EXPECT_FALSE(run.err.empty());
    }
}

TEST(KatalogBinary, DemoThenExportThenImportGivesTheSameFiles) {
    TempDir dir;
    ASSERT_EQ(katalog(dir, {"demo", "shop"}).status, EXIT_DONE);
    ASSERT_EQ(katalog(dir, {"demo", "again"}).status, EXIT_DONE);
    std::filesystem::create_directory(dir / "back");
    for (int category = 1; category <= 3; ++category) {
        const std::string name = "data" + std::to_string(category) + "a.cd";
        EXPECT_EQ(readBytes(dir / "shop" / name), readBytes(dir / "again" / name));
        const BinaryRun exported = katalog(dir, {"export", "shop/" + name});
        ASSERT_EQ(exported.status, EXIT_DONE);
        testing_support::writeBytes(dir / "c.csv", exported.out);
        const BinaryRun imported = katalog(
            dir, {"import", "c.csv", "--category", std::to_string(category), "--dir", "back"});
        ASSERT_EQ(imported.status, EXIT_DONE) << imported.err;
        EXPECT_EQ(readBytes(dir / "back" / name), readBytes(dir / "shop" / name)) << name;
    }
    EXPECT_EQ(readBytes(dir / "shop" / "poruka.dat"), readBytes(dir / "again" / "poruka.dat"));
}

TEST(KatalogBinary, AFailedImportWritesNothingAndNamesFileLineAndField) {
    TempDir dir;
    testing_support::writeBytes(dir / "data2a.cd", std::string("old content"));
    testing_support::writeBytes(dir / "bad.csv",
                                std::string("name,code,disks,size_kb,cd,directory,update\n"
                                            "Ok,C,1,1,1,D,1\n"
                                            "Bad,C,1,1,1,D,4001\n"));
    const BinaryRun run = katalog(dir, {"import", "bad.csv", "--category", "2"});
    EXPECT_EQ(run.status, EXIT_INPUT_PROBLEM);
    EXPECT_TRUE(contains(run.err, "bad.csv:3: error: update: 4001 is outside 1..4000")) << run.err;
    EXPECT_EQ(slurp(dir / "data2a.cd"), "old content");
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 2U) << "a work file was left behind";
}

TEST(KatalogBinary, TransliterationWarnsOnStderrAndSucceeds) {
    TempDir dir;
    testing_support::writeBytes(dir / "hr.csv",
                                std::string("name,code,disks,size_kb,cd,directory,update\n"
                                            "\xC5\xA0"
                                            "ah,SAH,1,1,1,D,1\n"));  // "Šah"
    const BinaryRun refused = katalog(dir, {"import", "hr.csv", "--category", "1"});
    EXPECT_EQ(refused.status, EXIT_INPUT_PROBLEM);
    EXPECT_FALSE(std::filesystem::exists(dir / "data1a.cd"));
    const BinaryRun run = katalog(dir, {"import", "hr.csv", "--category", "1", "--translit"});
    EXPECT_EQ(run.status, EXIT_DONE);
    EXPECT_TRUE(contains(run.err, "hr.csv:2: warning: name: character 1 of the field,")) << run.err;
    EXPECT_TRUE(contains(run.out, "wrote 1 records"));
    const std::vector<std::uint8_t> bytes = readBytes(dir / "data1a.cd");
    ASSERT_EQ(bytes.size(), 113U);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "Sah");
}

TEST(KatalogBinary, CheckExitsWithOneOnlyForErrors) {
    TempDir dir;
    ASSERT_EQ(katalog(dir, {"demo", "."}).status, EXIT_DONE);
    const BinaryRun clean = katalog(dir, {"check"});
    EXPECT_EQ(clean.status, EXIT_DONE);
    EXPECT_TRUE(clean.out.empty());

    testing_support::writeCategory(dir.path(), 3, testing_support::numberedRecords(3));
    const BinaryRun warned = katalog(dir, {"check", dir.str()});
    EXPECT_EQ(warned.status, EXIT_DONE);
    EXPECT_EQ(warned.out, "data3a.cd: warning: 3 records, fewer than the 18 of one page\n");

    std::vector<catalogue::CdRecord> repeated = testing_support::numberedRecords(20);
    repeated[4].update = 1;
    testing_support::writeCategory(dir.path(), 1, repeated);
    const BinaryRun failed = katalog(dir, {"check"});
    EXPECT_EQ(failed.status, EXIT_INPUT_PROBLEM);
    EXPECT_TRUE(contains(failed.out, "data1a.cd: record 5: error: update: 1 repeats"));
}

void writeOrder(const TempDir& dir, const std::string& name, std::int16_t checksumDelta) {
    order::TagBlock block{};
    block.marks.at(1, 1) = 1;
    block.marks.at(2, 1) = 1;
    block.marks.at(3999, 2) = 1;  // no record has it
    block.customerName = "Ana Anic Test";
    block.address = "Trg 1";
    block.phone = "0123456";
    block.fileName = "ana";
    block.checksum = static_cast<std::int16_t>(order::phoneChecksum(block.phone) + checksumDelta);
    order::scrambleCustomer(block);
    testing_support::writeBytes(dir / name,
                                std::string(reinterpret_cast<const char*>(&block), sizeof block));
}

// A mark that no record answers used to leave the exit status 0; it is now 1, with a count.
TEST(KatalogBinary, OrderReportsTheCustomerAndExitsWithOneForAnInvalidFileOrAnUnansweredMark) {
    TempDir dir;
    testing_support::writeCatalogue(dir.path(), 20);
    writeOrder(dir, "ana.ta4", 0);
    writeOrder(dir, "bad.ta4", 1);

    const BinaryRun good = katalog(dir, {"order", "ana.ta4"});
    EXPECT_EQ(good.status, EXIT_INPUT_PROBLEM);
    EXPECT_TRUE(contains(good.out, "Customer:    Ana Anic Test\n")) << good.out;
    EXPECT_TRUE(contains(good.out, "Valid:       yes"));
    EXPECT_TRUE(contains(good.out, "Total: 200 kB of 650000 kB, fits on one CD"));
    EXPECT_EQ(good.err,
              "ana.ta4: warning: update 3999 is marked in Aplikacije but no record has it\n"
              "ana.ta4: error: 1 of 3 marks have no record in the catalogue\n");

    const BinaryRun bad = katalog(dir, {"order", "bad.ta4", "--format", "json"});
    EXPECT_EQ(bad.status, EXIT_INPUT_PROBLEM);
    EXPECT_TRUE(contains(bad.out, "\"valid\":false"));
    EXPECT_TRUE(contains(bad.err, "bad.ta4: error: the telephone checksum does not match"));

    const BinaryRun pick = katalog(dir, {"order", "ana.ta4", "--picklist", "--format", "csv"});
    EXPECT_EQ(pick.status, EXIT_INPUT_PROBLEM);
    EXPECT_EQ(pick.out,
              "cd,directory,size_kb,category,name,code,update,customer,address,phone\n"
              "1,D0000,100,1,TITLE 0000,C0000,1,Ana Anic Test,Trg 1,0123456\n"
              "1,D0001,100,1,TITLE 0001,C0001,2,Ana Anic Test,Trg 1,0123456\n");
}

TEST(KatalogBinary, OrderNeedsTheTagFileAndTheCategoryFiles) {
    TempDir dir;
    writeOrder(dir, "ana.ta4", 0);
    const BinaryRun noCatalogue = katalog(dir, {"order", "ana.ta4"});
    EXPECT_EQ(noCatalogue.status, EXIT_INPUT_PROBLEM);
    EXPECT_TRUE(contains(noCatalogue.err,
                         "data1a.cd: error: cannot open: no such file or directory"));
    EXPECT_TRUE(noCatalogue.out.empty());

    testing_support::writeCatalogue(dir.path(), 20);
    testing_support::writeBytes(dir / "cut.ta4", std::string(100, 'x'));
    const BinaryRun cut = katalog(dir, {"order", "cut.ta4"});
    EXPECT_EQ(cut.status, EXIT_INPUT_PROBLEM);
    EXPECT_TRUE(contains(cut.err, "cut.ta4: error: 100 bytes, shorter than a tag file"));
}

TEST(KatalogBinary, ExportOfAMissingFileNamesIt) {
    TempDir dir;
    const BinaryRun run = katalog(dir, {"export", "data9a.cd"});
    EXPECT_EQ(run.status, EXIT_INPUT_PROBLEM);
    EXPECT_EQ(run.err, "data9a.cd: error: cannot open: no such file or directory\n");
}

}  // namespace
}  // namespace katalog

/*
 * Runs checkCategory and checkCatalogue and compares the lines they yield with the expected text.
 * Contents built in memory cover what can be wrong inside one category, from a length byte over
 * its maximum to a record count below one page. The folder tests write category files and go
 * through FileSystem, which covers loose bytes at a file's end and a file that is not there. The
 * findings come as vectors of Diagnostic, empty for sound data, and lines() turns them into text.
 */
#include "katalog/check.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "catalogue/category_files.hpp"
#include "runtime/file_system.hpp"
#include "support/fixtures.hpp"

namespace katalog {
namespace {

using testing_support::numberedRecords;

// Keeps the findings in the order given, so the tests depend on their order as well as on their
// wording.
std::vector<std::string> lines(const std::vector<Diagnostic>& diagnostics) {
    std::vector<std::string> out;
    out.reserve(diagnostics.size());
    for (const Diagnostic& d : diagnostics) {
        out.push_back(formatDiagnostic(d));
    }
    return out;
}

// The name of the test is made from what, which must therefore be unique in the table and use
// letters, digits and underscores, as gtest demands. The test body calls build, so a case gets
// contents of its own to alter.
struct CheckCase {
    const char* what;
    std::function<CategoryContent()> build;
    std::vector<std::string> expect;
};

// Two more than the 18 of a page and no bytes left over, so the unaltered contents yield no
// finding.
CategoryContent twenty() {
    return CategoryContent{numberedRecords(20), {}};
}

class CheckCategory : public ::testing::TestWithParam<CheckCase> {};

TEST_P(CheckCategory, ReportsEachFindingOnItsOwnLine) {
    EXPECT_EQ(lines(checkCategory(GetParam().build(), "data2a.cd")), GetParam().expect);
}

INSTANTIATE_TEST_SUITE_P(
    EachFinding, CheckCategory,
    ::testing::Values(
        CheckCase{"healthy", twenty, {}},
        CheckCase{"partial_record",
                  [] {
                      CategoryContent c = twenty();
                      // These are fewer bytes than a record has, so they add nothing to the 20
                      // records and are reported once, for the file and not for a record.
                      c.trailing.assign(50, 0);
                      return c;
                  },
                  {"data2a.cd: error: 50 bytes after record 20 are a partial record (the "
                   "browser stops when it reads them)"}},
        CheckCase{"length_bytes",
                  [] {
                      CategoryContent c = twenty();
                      // Name, code and directory go one past their maximum and cd far past it.
                      // Index 2 is reported as record 3, as records are numbered from 1. Record 7
                      // with its 34 has no line in the expected list.
                      c.records[2].name.length = 41;
                      c.records[3].code.length = 9;
                      c.records[4].cdNumber.length = 200;
                      c.records[5].directory.length = 35;
                      c.records[6].directory.length = 34;  // full, not over
                      return c;
                  },
                  {"data2a.cd: record 3: error: name: length byte 41 over its maximum 40",
                   "data2a.cd: record 4: error: code: length byte 9 over its maximum 8",
                   "data2a.cd: record 5: error: cd: length byte 200 over its maximum 15",
                   "data2a.cd: record 6: error: directory: length byte 35 over its maximum 34"}},
        CheckCase{"update_out_of_range",
                  [] {
                      CategoryContent c = twenty();
                      c.records[0].update = 0;
                      // 4001 is the first number above the range, as 0 is the first below it; 4000
                      // in record 4 must pass in silence.
                      c.records[1].update = 4001;
                      c.records[2].update = -7;
                      c.records[3].update = 4000;  // the last number the table holds
                      return c;
                  },
                  {"data2a.cd: record 1: error: update: 0 is outside 1..4000, so it can never "
                   "be marked",
                   "data2a.cd: record 2: error: update: 4001 is outside 1..4000, so it can "
                   "never be marked",
                   "data2a.cd: record 3: error: update: -7 is outside 1..4000, so it can never "
                   "be marked"}},
        CheckCase{"update_repeated",
                  [] {
                      CategoryContent c = twenty();
                      // Index 1, that is record 2, already holds update 2. The third holder is
                      // also reported against record 2, not against record 10.
                      c.records[9].update = 2;
                      c.records[15].update = 2;
                      return c;
                  },
                  {"data2a.cd: record 10: error: update: 2 repeats the update number of record "
                   "2 (they share one mark)",
                   "data2a.cd: record 16: error: update: 2 repeats the update number of record "
                   "2 (they share one mark)"}},
        CheckCase{"empty",
                  [] { return CategoryContent{}; },
                  {"data2a.cd: warning: the category is empty"}},
        CheckCase{"short_of_a_page",
                  [] {
                      // 17 is the highest count that still brings the warning.
                      return CategoryContent{numberedRecords(17), {}};
                  },
                  {"data2a.cd: warning: 17 records, fewer than the 18 of one page"}},
        CheckCase{"exactly_a_page",
                  [] {
                      return CategoryContent{numberedRecords(18), {}};
                  },
                  {}},
        CheckCase{"partial_record_only",
                  [] {
                      // One byte less than a record of 113. Two findings apply at once: bytes that
                      // make no record, and a category without records.
                      return CategoryContent{{}, std::vector<std::uint8_t>(112, 1)};
                  },
                  {"data2a.cd: error: 112 bytes after record 0 are a partial record (the "
                   "browser stops when it reads them)",
                   "data2a.cd: warning: the category is empty"}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.what); });

TEST(CheckCatalogue, ReadsTheThreeFilesAndCountsTheTrailingBytes) {
    testing_support::TempDir dir;
    testing_support::writeCatalogue(dir.path(), 20, 20, 5);
    std::vector<std::uint8_t> bytes = testing_support::readBytes(dir / "data1a.cd");
    // The file of category 1 keeps its 20 whole records and gains 10 bytes. Its finding comes
    // before the one for the 5 records of category 3, so the findings follow the order of the
    // files.
    bytes.resize(bytes.size() + 10, 0);
    testing_support::writeBytes(dir / "data1a.cd", bytes);
    runtime::FileSystem files(dir.str());
    EXPECT_EQ(lines(checkCatalogue(files)),
              (std::vector<std::string>{
                  "data1a.cd: error: 10 bytes after record 20 are a partial record (the browser "
                  "stops when it reads them)",
                  "data3a.cd: warning: 5 records, fewer than the 18 of one page"}));
}

TEST(CheckCatalogue, AMissingFileIsAnError) {
    testing_support::TempDir dir;
    // Category 2 is left out. The other two have 20 records each and draw no finding, so the
    // single one expected must be about the gap.
    testing_support::writeCategory(dir.path(), 1, numberedRecords(20));
    testing_support::writeCategory(dir.path(), 3, numberedRecords(20));
    runtime::FileSystem files(dir.str());
    const std::vector<Diagnostic> findings = checkCatalogue(files);
    // findings[0] below needs an element, so a wrong count ends the test here.
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(formatDiagnostic(findings[0]),
              "data2a.cd: error: cannot be read (open data2a.cd, error 2)");
    EXPECT_TRUE(hasError(findings));
}

}  // namespace
}  // namespace katalog

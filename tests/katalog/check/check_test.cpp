/*
 * Checks the findings of a catalogue check as the text lines a user reads. The table feeds
 * checkCategory with contents built in memory, so a case can hold damage that is awkward to write
 * to disk. The CheckCatalogue tests write real files to a temporary folder and go through
 * checkCatalogue, which adds opening, batching and counting. Both paths end in lines(), and whole
 * vectors are compared, so an extra finding, a lost one or a changed order fails.
 */
#include "katalog/check/check.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "catalogue/category_files.hpp"
#include "platform/file_system.hpp"
#include "support/fixtures.hpp"

namespace katalog {
namespace {

using testing_support::numberedRecords;

// A template, so that the result of checkCategory and the findings of a CatalogueCheck both fit
// without naming their container type. It needs just size() and iteration over Diagnostic.
template <typename Diagnostics>
std::vector<std::string> lines(const Diagnostics& diagnostics) {
    std::vector<std::string> out;
    out.reserve(diagnostics.size());
    for (const Diagnostic& d : diagnostics) {
        out.push_back(formatDiagnostic(d));
    }
    return out;
}

// One row of the table: what names the test, build makes the content, and expect holds the full
// list of lines in the order they are reported.
struct CheckCase {
    const char* what;
    // A function rather than a value, so the records are built when the test runs and each case
    // changes a fresh copy of its own.
    std::function<CategoryContent()> build;
    std::vector<std::string> expect;
};

// The healthy base most cases start from: the first case shows it yields no finding, so whatever a
// case reports comes from its own change. Indexes count from 0 and messages from 1, so records[2]
// is reported as record 3.
CategoryContent twenty() {
    return CategoryContent{numberedRecords(20), {}};
}

class CheckCategory : public ::testing::TestWithParam<CheckCase> {};

// The file name is just the prefix of the lines here; the content comes from build and no file is
// made.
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
                      // 50 bytes are less than one 113-byte record, so they can form no record 21
                      // and are reported as a remainder after record 20.
                      c.trailing.assign(50, 0);
                      return c;
                  },
                  {"data2a.cd: error: 50 bytes after record 20 are a partial record (the "
                   "browser stops when it reads them)"}},
        CheckCase{"length_bytes",
                  [] {
                      CategoryContent c = twenty();
                      // Assigning length changes the length byte alone and leaves the text bytes
                      // as they were, which is how a damaged record looks. The name's 41 is one
                      // past its maximum of 40.
                      c.records[2].name.length = 41;
                      c.records[3].code.length = 9;
                      // A length of 200 brings two findings: the error, and a width warning that
                      // counts just the 15 characters the field can hold. The row is then 62 + 15
                      // + 10 + 1 = 88.
                      c.records[4].cdNumber.length = 200;
                      // Cut to 34 characters for the width warning, so records 6 and 7 share the
                      // same row length, 62 + 5 + 34 + 1 = 102, and differ by the error alone.
                      c.records[5].directory.length = 35;
                      c.records[6].directory.length = 34;  // full, not over
                      return c;
                  },
                  // A text as long as its field or longer is also wider than its list column.
                  {"data2a.cd: record 3: error: name: length byte 41 over its maximum 40",
                   "data2a.cd: record 4: error: code: length byte 9 over its maximum 8",
                   "data2a.cd: record 5: error: cd: length byte 200 over its maximum 15",
                   // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): long lines, split
                   "data2a.cd: record 5: warning: cd: 15 characters, wider than its list column "
                   "(5 characters): the row (88 characters with its mark) reaches the screen's "
                   "last column, where the list cuts it",
                   "data2a.cd: record 6: error: directory: length byte 35 over its maximum 34",
                   "data2a.cd: record 6: warning: directory: 34 characters, wider than its list "
                   "column (10 characters): it runs past the list's right side, and the row (102 "
                   "characters with its mark) reaches the screen's last column, where the list "
                   "cuts it",
                   "data2a.cd: record 7: warning: directory: 34 characters, wider than its list "
                   "column (10 characters): it runs past the list's right side, and the row (102 "
                   "characters with its mark) reaches the screen's last column, where the list "
                   "cuts it"}},
        CheckCase{"update_out_of_range",
                  [] {
                      CategoryContent c = twenty();
                      // Both ends of 1..4000 are stepped over, 0 below and 4001 above, and a
                      // negative number must be printed with its sign.
                      c.records[0].update = 0;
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
                      // Records 10 and 16 both take the number of record 2. Both messages name
                      // record 2, the first holder, and not the repeat before them. The numbers 10
                      // and 16 that nobody holds any more are not reported.
                      c.records[9].update = 2;
                      c.records[15].update = 2;
                      return c;
                  },
                  {"data2a.cd: record 10: error: update: 2 repeats the update number of record "
                   "2 (they share one mark)",
                   "data2a.cd: record 16: error: update: 2 repeats the update number of record "
                   "2 (they share one mark)"}},
        CheckCase{"what_the_list_cannot_show",
                  [] {
                      CategoryContent c = twenty();
                      c.records[0].disks = -32768;      // six characters in a column of five
                      // Also far more than one CD holds, yet the expected list has one line for
                      // this record: the width error stands in for the capacity error.
                      c.records[1].sizeKb = 123456789;  // nine in a column of eight
                      c.records[2].sizeKb = 650001;     // one kB more than a CD
                      // The limit is strict: 650000 is refused like 650001, and 649999 would be
                      // the largest size that can be marked.
                      c.records[3].sizeKb = 650000;     // a whole CD: an order stays below it
                      c.records[4].name = "";
                      c.records[5].code = "";
                      c.records[6].directory = "";
                      c.records[7].disks = 32767;  // five characters: fits
                      return c;
                  },
                  // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): long lines, split
                  {"data2a.cd: record 1: error: disks: -32768 is wider than its list column (5 "
                   "characters): it would push the row off the screen",
                   "data2a.cd: record 2: error: size_kb: 123456789 is wider than its list "
                   "column (8 characters): it would push the row off the screen",
                   "data2a.cd: record 3: error: size_kb: 650001 kB does not fit on one CD (an "
                   "order stays below 650000 kB): it can never be marked",
                   "data2a.cd: record 4: error: size_kb: 650000 kB does not fit on one CD (an "
                   "order stays below 650000 kB): it can never be marked",
                   "data2a.cd: record 5: error: name: empty: the list would show a title with "
                   "no name",
                   "data2a.cd: record 6: error: code: empty: the list would show a title with "
                   "no code",
                   "data2a.cd: record 7: error: directory: empty: the title could not be "
                   "copied from its CD"}},
        CheckCase{"too_wide_for_the_list",
                  [] {
                      CategoryContent c = twenty();
                      // 11 characters make the row 62 + 5 + 11 + 1 = 79, one short of the last
                      // column, so the warning has no part about the row.
                      c.records[1].directory = "\\DIRECTORY1";
                      // Seven characters make the row 62 + 7 + 10 + 1 = 80, which reaches the last
                      // column and adds that part to the message.
                      c.records[2].cdNumber = "K123456";
                      return c;
                  },
                  {"data2a.cd: record 2: warning: directory: 11 characters, wider than its list "
                   "column (10 characters): it runs past the list's right side",
                   "data2a.cd: record 3: warning: cd: 7 characters, wider than its list column "
                   "(5 characters): the row (80 characters with its mark) reaches the screen's "
                   "last column, where the list cuts it"}},
        CheckCase{"likely_slips",
                  [] {
                      CategoryContent c = twenty();
                      // The four changes in this case are warnings, not errors: a record with no
                      // size, no disks, no CD number or a shared code can still be listed.
                      c.records[1].sizeKb = 0;
                      c.records[2].disks = 0;
                      c.records[3].cdNumber = "";
                      // Index 4 already has the code C0004, so the later record 10 is the one
                      // reported, with a pointer back to record 5.
                      c.records[9].code = "C0004";
                      return c;
                  },
                  {"data2a.cd: record 2: warning: size_kb: 0 kB: the title takes no space",
                   "data2a.cd: record 3: warning: disks: 0 disks",
                   "data2a.cd: record 4: warning: cd: empty: the title names no master CD",
                   "data2a.cd: record 10: warning: code: \"C0004\" is the code of record 5 too"}},
        CheckCase{"empty",
                  [] { return CategoryContent{}; },
                  {"data2a.cd: warning: the category is empty"}},
        // The browser shows a category shorter than its page as it is.
        CheckCase{"short_of_a_page",
                  [] {
                      return CategoryContent{numberedRecords(17), {}};
                  },
                  {}},
        // A count of one reads "1 record" and "1 byte ... is".
        CheckCase{"one_record_and_one_stray_byte",
                  [] {
                      // The single byte is a line break, such as an editor may add at the end of a
                      // file.
                      return CategoryContent{numberedRecords(1), {'\n'}};
                  },
                  {"data2a.cd: error: 1 byte after record 1 is a partial record (the browser "
                   "stops when it reads them)"}},
        CheckCase{"exactly_a_page",
                  [] {
                      // 18 records are one full page; together with the 17 above, neither side of
                      // the page size may bring a finding.
                      return CategoryContent{numberedRecords(18), {}};
                  },
                  {}},
        CheckCase{"partial_record_only",
                  [] {
                      // 112 bytes are one short of a record. No whole record was read, so the
                      // remainder is placed after record 0 and the category counts as empty too:
                      // two findings from one content.
                      return CategoryContent{{}, std::vector<std::uint8_t>(112, 1)};
                  },
                  {"data2a.cd: error: 112 bytes after record 0 are a partial record (the "
                   "browser stops when it reads them)",
                   "data2a.cd: warning: the category is empty"}}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.what); });

TEST(CheckCatalogue, ReadsTheThreeFilesAndCountsTheTrailingBytes) {
    testing_support::TempDir dir;
    // The third category gets just 5 records, fewer than a page, and must stay without a finding
    // when read from disk as well.
    testing_support::writeCatalogue(dir.path(), 20, 20, 5);
    std::vector<std::uint8_t> bytes = testing_support::readBytes(dir / "data1a.cd");
    // Lengthens a well-formed file by 10 zero bytes, less than a record, so the 20 records before
    // them stay whole and exactly one finding is due.
    bytes.resize(bytes.size() + 10, 0);
    testing_support::writeBytes(dir / "data1a.cd", bytes);
    runtime::FileSystem files(dir.str());
    EXPECT_EQ(lines(checkCatalogue(files).findings),
              (std::vector<std::string>{
                  "data1a.cd: error: 10 bytes after record 20 are a partial record (the browser "
                  "stops when it reads them)"}));
}

// The records come a batch at a time; what holds between records must hold across batches.
TEST(CheckCatalogue, FindsARepeatAcrossBatchesAndCountsEveryRecord) {
    testing_support::TempDir dir;
    // Ten more than a batch, so a second batch is needed and holds the two changed records, while
    // the records they repeat are in the first. A check that forgot its update numbers or codes
    // after a batch would find neither.
    const int count = static_cast<int>(RECORD_BATCH) + 10;
    std::vector<catalogue::CdRecord> records = numberedRecords(count);
    records[RECORD_BATCH + 4].update = 1;
    records[RECORD_BATCH + 5].code = records[0].code;
    testing_support::writeCategory(dir.path(), 1, records);
    testing_support::writeCategory(dir.path(), 2, numberedRecords(20));
    testing_support::writeCategory(dir.path(), 3, numberedRecords(20));
    runtime::FileSystem files(dir.str());
    const CatalogueCheck check = checkCatalogue(files);
    // Index RECORD_BATCH + 4 is record RECORD_BATCH + 5, as messages count from 1 over the whole
    // file and do not start again with a batch.
    const std::string first = std::to_string(RECORD_BATCH + 5);
    const std::string second = std::to_string(RECORD_BATCH + 6);
    EXPECT_EQ(lines(check.findings),
              (std::vector<std::string>{
                  "data1a.cd: record " + first +
                      ": error: update: 1 repeats the update number of record 1 (they share one "
                      "mark)",
                  "data1a.cd: record " + second +
                      ": warning: code: \"C0000\" is the code of "
                      "record 1 too"}));
    EXPECT_EQ(check.categories, 3);
    // The 40 are the 20 records of each of the two other categories.
    EXPECT_EQ(check.records, static_cast<std::uint64_t>(count + 40));
}

// The counts are set by hand, as just the wording is tested: a comma between thousands, and the
// singular for one category and one record.
TEST(CheckCatalogue, AllWellIsOneLineOfCounts) {
    CatalogueCheck check;
    check.categories = 3;
    check.records = 1150;
    EXPECT_EQ(allWellLine(check), "3 categories, 1,150 records, nothing to mend");
    check.categories = 1;
    check.records = 1;
    EXPECT_EQ(allWellLine(check), "1 category, 1 record, nothing to mend");
}

// With none of the three files present there is one error with advice, not three failures to open.
TEST(CheckCatalogue, AFolderWithoutACatalogueIsOneErrorWithTheWayOut) {
    testing_support::TempDir dir;
    runtime::FileSystem files(dir.str());
    EXPECT_EQ(lines(checkCatalogue(files).findings),
              (std::vector<std::string>{
                  dir.str() +
                  ": error: no catalogue in the folder: data1a.cd, data2a.cd and data3a.cd are "
                  "missing (katalog check DIR names the folder that holds them)"}));
}

// With two of the three files present the folder does count as a catalogue, so the absent file
// gets its own line and the others bring no finding.
TEST(CheckCatalogue, AMissingFileIsAnError) {
    testing_support::TempDir dir;
    testing_support::writeCategory(dir.path(), 1, numberedRecords(20));
    testing_support::writeCategory(dir.path(), 3, numberedRecords(20));
    runtime::FileSystem files(dir.str());
    const DiagnosticList findings = checkCatalogue(files).findings;
    // Stops the test here if the list is empty, since findings[0] below would then read past its
    // end.
    ASSERT_EQ(findings.size(), 1U);
    EXPECT_EQ(formatDiagnostic(findings[0]),
              "data2a.cd: error: cannot open: no such file or directory");
    EXPECT_TRUE(hasError(findings));
}

}  // namespace
}  // namespace katalog

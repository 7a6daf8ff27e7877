/*
 * Builds one record from a table row, passes it to recordFindings and compares the findings,
 * joined as "field: message", with the strings the row expects. No file is read. The rows step the
 * CD number and the directory past their columns one character at a time, so both sides of each
 * limit are pinned.
 */
#include "katalog/base/record_rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace katalog {
namespace {

// One row of the table. An empty expect means recordFindings must return nothing at all, not
// merely no error. The string what becomes part of the test's name, so it must be unique and hold
// just letters, digits and underscores.
struct WidthCase {
    const char* what;
    std::string code;
    std::int16_t disks;
    std::int32_t sizeKb;
    std::string cd;
    std::string directory;
    std::vector<std::string> expect;  // "field: message", warnings all
};

class RecordWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(RecordWidth, WarnsOfWhatRunsPastItsColumnOrTheScreen) {
    const WidthCase& c = GetParam();
    catalogue::CdRecord record{};
    record.name.assign("A title");
    record.code.assign(c.code);
    record.disks = c.disks;
    record.sizeKb = c.sizeKb;
    record.cdNumber.assign(c.cd);
    record.directory.assign(c.directory);
    // A value-initialised record has update 0, which is outside 1..4000 and would add an error to
    // every row.
    record.update = 1;
    std::vector<std::string> found;
    for (const RecordFinding& finding : recordFindings(record)) {
        // The joined string drops the severity, so it is checked here.
        EXPECT_EQ(finding.severity, Severity::Warning) << finding.message;
        found.push_back(std::string(finding.field) + ": " + finding.message);
    }
    EXPECT_EQ(found, c.expect);
}

// Follows the row's length in a message. With "K1" and a directory of 12 the length is 62 + 5 + 12
// + 1 for the mark = 80, which warns; "K12345" with a short directory gives 62 + 6 + 10 + 1 = 79,
// which does not.
const std::string REACHES =
    " characters with its mark) reaches the screen's last column, where the list cuts it";

// The row text is 62 characters up to the CD number's column, then the CD number and the
// directory, each at least as wide as its column (5 and 10); the mark comes before it and
// the 80th column is the screen's last.
INSTANTIATE_TEST_SUITE_P(
    EachWidth, RecordWidth,
    ::testing::Values(
        WidthCase{"every_column_full", "CODE1234", 32767, 649999, "K1234", "\\DIRECTORY", {}},
        WidthCase{"directory_filling_its_column", "C", 1, 1, "K1", "\\DIRECTORY", {}},
        WidthCase{"directory_one_past",
                  "C",
                  1,
                  1,
                  "K1",
                  "\\DIRECTORY1",
                  {"directory: 11 characters, wider than its list column (10 characters): it "
                   "runs past the list's right side"}},
        WidthCase{"directory_to_the_last_column",
                  "C",
                  1,
                  1,
                  "K1",
                  "\\DIRECTORY12",
                  {"directory: 12 characters, wider than its list column (10 characters): it "
                   "runs past the list's right side, and the row (80" +
                   REACHES}},
        WidthCase{"cd_one_past_its_column", "C", 1, 1, "K12345", "\\DIR", {}},
        WidthCase{
            "cd_pushing_the_row_to_the_last_column",
            "C",
            1,
            1,
            "K123456",
            "\\DIR",
            {"cd: 7 characters, wider than its list column (5 characters): the row (80" + REACHES}},
        WidthCase{
            "both_full",
            "C",
            1,
            1,
            "K1234567890ABCD",
            std::string(34, 'D'),
            {"cd: 15 characters, wider than its list column (5 characters): the row (112" + REACHES,
             "directory: 34 characters, wider than its list column (10 characters): it "
             "runs past the list's right side, and the row (112" +
                 REACHES}}),
    [](const ::testing::TestParamInfo<WidthCase>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace katalog

/*
 * Checks how a catalogue record becomes one row of text, and how a category number becomes a file
 * name. The name takes 40 characters and a blank, then code, disks, size, CD number and directory
 * are left-aligned in 8, 5, 8, 5 and 10 columns. These widths are minimums: a longer value is kept
 * whole and pushes the rest to the right. A stored length byte is trusted only up to the size of
 * its field.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue/category_files.hpp"
#include "support/fixtures.hpp"

namespace {

using testing_support::makeRecord;
using testing_support::RecordFields;

std::string spaces(std::size_t n) {
    return std::string(n, ' ');
}

TEST(FormatRow, FieldsStandInFixedColumnsAndOverflowPushesRight) {
    struct Case {
        const char* what;
        // In order: name, code, disks, size, CD number and directory. The last value has no column
        // in the row.
        RecordFields fields;
        std::string row;
    };
    const std::vector<Case> cases = {
        {"every field fits: 77 characters",
         {"DOOM", "DM", 2, 700, "12", "GAME", 1},
         "DOOM" + spaces(37) + "DM" + spaces(6) + "2" + spaces(4) + "700" + spaces(5) + "12" +
             spaces(3) + "GAME" + spaces(6)},
        {"a CD number of 7 characters: 79",
         {"DOOM", "DM", 2, 700, "1234567", "GAME", 1},
         "DOOM" + spaces(37) + "DM" + spaces(6) + "2" + spaces(4) + "700" + spaces(5) + "1234567" +
             "GAME" + spaces(6)},
        {"empty name gives 41 spaces, zeros left-aligned",
         {"", "", 0, 0, "", "", 1},
         spaces(41) + spaces(8) + "0" + spaces(4) + "0" + spaces(7) + spaces(5) + spaces(10)},
        {"40-character name keeps one space; 8-character code none",
         {std::string(40, 'N'), "ABCDEFGH", 1, 1, "1", "D", 1},
         std::string(40, 'N') + " " + "ABCDEFGH" + "1" + spaces(4) + "1" + spaces(7) + "1" +
             spaces(4) + "D" + spaces(9)},
        {"-32768 disks take 6 columns and the size follows at once",
         {"X", "Y", -32768, 5, "1", "D", 1},
         "X" + spaces(40) + "Y" + spaces(7) + "-32768" + "5" + spaces(7) + "1" + spaces(4) + "D" +
             spaces(9)},
        {"a 34-character directory is taken whole",
         {"X", "Y", 1, 1, "1", std::string(34, 'd'), 1},
         "X" + spaces(40) + "Y" + spaces(7) + "1" + spaces(4) + "1" + spaces(7) + "1" + spaces(4) +
             std::string(34, 'd')},
        {"texts are taken as stored, case and blanks kept",
         {" a b ", "x ", 1, -5, " 9", "dir ", 1},
         " a b " + spaces(36) + "x " + spaces(6) + "1" + spaces(4) + "-5" + spaces(6) + " 9" +
             spaces(3) + "dir " + spaces(6)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(std::string(catalogue::formatRow(makeRecord(c.fields)).view()), c.row) << c.what;
    }
    // Checks the hand-built strings themselves: 41 + 8 + 5 + 8 + 5 + 10 = 77, and 2 more for the
    // CD number of 7. Both go by index, so these two cases must stay first.
    EXPECT_EQ(cases[0].row.size(), 77U);
    EXPECT_EQ(cases[1].row.size(), 79U);
}

TEST(FormatRow, LongestRowIs115Characters) {
    // The lowest size is written as a subtraction because 2147483648 does not fit an int before
    // the minus is applied.
    auto record = makeRecord({std::string(40, 'n'), std::string(8, 'c'), -32768, -2147483647 - 1,
                              std::string(15, 'd'), std::string(34, 'r'), 1});
    // 41 + 8 + 6 + 11 + 15 + 34 = 115, with the disks and the size at their longest, sign
    // included.
    EXPECT_EQ(catalogue::formatRow(record).view().size(), 115U);
}

TEST(FormatRow, DamagedLengthBytesReadNoMoreThanTheField) {
    auto record = makeRecord({"NAME", "CODE", 1, 1, "CD", "DIR", 1});
    // Each length is set beyond its field, for the code and the CD number by just one: 9 over 8
    // and 16 over 15.
    record.name.length = 200;
    record.code.length = 9;
    record.cdNumber.length = 16;
    record.directory.length = 255;
    const std::string row(catalogue::formatRow(record).view());
    // Each text counts with its full field, while disks and size keep their 5 and 8 columns: 111
    // in all.
    EXPECT_EQ(row.size(), 40U + 1 + 8 + 5 + 8 + 15 + 34);
}

TEST(CategoryFiles, FileNameOfACategory) {
    EXPECT_EQ(catalogue::categoryFileName(1), "data1a.cd");
    EXPECT_EQ(catalogue::categoryFileName(2), "data2a.cd");
    EXPECT_EQ(catalogue::categoryFileName(3), "data3a.cd");
}

}  // namespace

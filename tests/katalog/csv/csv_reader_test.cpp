#include "katalog/csv/csv_reader.hpp"

#include <gtest/gtest.h>

namespace katalog {
namespace {

std::vector<std::string> texts(const CsvRow& row) {
    std::vector<std::string> out;
    out.reserve(row.fields.size());
    for (const CsvField& field : row.fields) {
        out.push_back(field.text);
    }
    return out;
}

TEST(ParseCsv, HonoursRfc4180Quoting) {
    const CsvTable table =
        parseCsv("a,b,c\r\n\"x, y\",\"say \"\"hi\"\"\",\"two\r\nlines\"\r\n , spaced ,\r\n");
    ASSERT_FALSE(table.error);
    ASSERT_EQ(table.rows.size(), 3U);
    EXPECT_EQ(texts(table.rows[1]),
              (std::vector<std::string>{"x, y", "say \"hi\"", "two\r\nlines"}));
    EXPECT_EQ(texts(table.rows[2]), (std::vector<std::string>{" ", " spaced ", ""}));
}

TEST(ParseCsv, GivesEachRowAndFieldTheLineItStartsOn) {
    const CsvTable table = parseCsv("h1,h2\n\n\"multi\nline\",after\nlast,row");
    ASSERT_FALSE(table.error);
    ASSERT_EQ(table.rows.size(), 3U);
    EXPECT_EQ(table.rows[0].line, 1U);
    EXPECT_EQ(table.rows[1].line, 3U);  // the blank line 2 is no row
    EXPECT_EQ(table.rows[1].fields[0].line, 3U);
    EXPECT_EQ(table.rows[1].fields[1].line, 4U);
    EXPECT_EQ(table.rows[2].line, 5U);
    EXPECT_EQ(texts(table.rows[2]), (std::vector<std::string>{"last", "row"}));
}

TEST(ParseCsv, PassesOverAByteOrderMark) {
    const CsvTable table = parseCsv("\xEF\xBB\xBFname\n");
    ASSERT_EQ(table.rows.size(), 1U);
    EXPECT_EQ(table.rows[0].fields[0].text, "name");
}

TEST(ParseCsv, ReportsAQuoteThatIsNeverClosed) {
    const CsvTable table = parseCsv("a,b\n1,2\n\"open,3\n");
    ASSERT_TRUE(table.error);
    EXPECT_EQ(table.error->line, 3U);
}

TEST(ParseCsv, ReportsAStrayQuoteWithItsLine) {
    // A quote inside an unquoted field, and text after a closing quote.
    for (const std::string text : {"a,b\nx\"y\",2\n", "a,b\n\"x\"y,2\n"}) {
        const CsvTable table = parseCsv(text);
        ASSERT_TRUE(table.error) << text;
        EXPECT_EQ(table.error->line, 2U) << text;
    }
}

}  // namespace
}  // namespace katalog

/*
 * Pins how CSV text becomes rows, fields, line numbers and errors. The ParseCsv cases hand over a
 * whole string and look at the returned table; the CsvReader case feeds pieces, collects rows
 * through a callback and calls finish after the last piece. Lines count from 1, a field's index in
 * an error from 0.
 */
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

// Spaces outside quotes and the CR LF inside them stay in the text. The comma ending the last row
// opens a third, empty field.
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

TEST(CsvReader, CountsLinesEndedByCrLfLfOrCrAloneInPiecesOfAnySize) {
    for (const std::string end : {"\n", "\r\n", "\r"}) {
        std::string text = "h1,h2";
        for (const std::string_view part : {"", "\"multi", "line\",after", "last,row"}) {
            text.append(end).append(part);
        }
        text.append(end);
        // Pieces of one byte part each CR from its LF, and pieces of two part the first pair, at
        // bytes 5 and 6. The pair must still count as one line across feed calls.
        for (const std::size_t piece : {text.size(), std::size_t{1}, std::size_t{2}}) {
            std::vector<std::pair<std::size_t, std::size_t>> lines;  // row's, second field's
            CsvReader reader(',', [&lines](const CsvRow& row) {
                lines.emplace_back(row.line, row.fields.back().line);
                return true;
            });
            for (std::size_t at = 0; at < text.size(); at += piece) {
                ASSERT_TRUE(reader.feed(std::string_view(text).substr(at, piece)));
            }
            ASSERT_TRUE(reader.finish());
            EXPECT_EQ(lines,
                      (std::vector<std::pair<std::size_t, std::size_t>>{{1, 1}, {3, 4}, {5, 5}}))
                << "line end "
                << (end == "\r"   ? "CR"
                    : end == "\n" ? "LF"
                                  : "CR LF")
                << ", pieces of " << piece;
        }
    }
}

TEST(ParseCsv, PassesOverAByteOrderMark) {
    // The escape \xBF ends here because n is no hex digit; a name starting with a to f would run
    // into it.
    const CsvTable table = parseCsv("\xEF\xBB\xBFname\n");
    ASSERT_EQ(table.rows.size(), 1U);
    EXPECT_EQ(table.rows[0].fields[0].text, "name");
}

TEST(ParseCsv, ReportsAQuoteThatIsNeverClosed) {
    const CsvTable table = parseCsv("a,b\n1,2\n\"open,3\n");
    ASSERT_TRUE(table.error);
    EXPECT_EQ(table.error->line, 3U);
}

// Characters count from 1, after the opening quote: "two", the break and "lines" make 9, so the
// closing quote is character 10. The long field gets its advice without the corrected text.
TEST(ParseCsv, ReportsAStrayQuoteWithItsLineAndFieldAndTheFieldQuoted) {
    struct Case {
        std::string text;
        std::size_t field;
        std::string message;
    };
    // A quote inside an unquoted field, and text after a closing quote, in the first field
    // of a row and in a later one, after a quoted line break.
    for (const Case& c : std::vector<Case>{
             {"a,b\nx\"y,2\n", 0,
              "a double quote at character 2 of a field not in double quotes: write the field "
              "in double quotes with the quote doubled, \"x\"\"y\""},
             {"a;b\n1;\"two\nlines\"x\"\n", 1,
              "a double quote at character 10 of a quoted field is followed by \"x\" (U+0078), "
              "not by a separator or the line's end: double each double quote inside the field, "
              "\"two\nlines\"\"x\""},
             {"a,b\n1," + std::string(70, 'z') + "\"\n", 1,
              "a double quote at character 71 of a field not in double quotes: write the field "
              "in double quotes with the quote doubled"}}) {
        const CsvTable table = parseCsv(c.text, detectSeparator(c.text.substr(0, 3)));
        ASSERT_TRUE(table.error) << c.text;
        EXPECT_EQ(table.error->line, c.text.find("lines") == std::string::npos ? 2U : 3U);
        EXPECT_EQ(table.error->field, c.field) << c.text;
        EXPECT_EQ(table.error->message, c.message);
    }
}

}  // namespace
}  // namespace katalog

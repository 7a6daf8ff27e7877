/*
 * Runs small CSV texts through the importer and compares the records and diagnostics that come
 * back. Most tests join a header and a few rows into one string, hand it to importText and match
 * whole formatted messages, so the wording, line number and severity of a diagnostic are held
 * fixed here. Tables of cases drive four parameterised suites: row errors, refused headers,
 * accepted header variants and Unicode forms. Nearly all of them lean on one rule of the result: a
 * single error leaves the records empty, while warnings keep them. CsvImport is also fed byte by
 * byte, to show that the split of the input does not matter.
 */
#include "katalog/csv/csv_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace katalog {
namespace {

constexpr const char* HEADER = "name,code,disks,size_kb,cd,directory,update\n";

// The fixed name is the "in.csv" that starts the expected messages. Without options no separator
// is forced, no column is passed over, and texts are neither transliterated nor cut.
ImportResult importText(const std::string& csv, const ImportOptions& options = {}) {
    return importCsv(csv, "in.csv", options);
}

ImportOptions transliterating() {
    ImportOptions options;
    options.transliterate = true;
    return options;
}

ImportOptions truncating() {
    ImportOptions options;
    options.truncate = true;
    return options;
}

// Gives one formatted line per diagnostic, in the order of the result. Comparing the whole vector
// checks number, order and wording at once, so an extra diagnostic fails a test just as a missing
// one does.
std::vector<std::string> messages(const ImportResult& result) {
    std::vector<std::string> out;
    out.reserve(result.diagnostics.size());
    for (const Diagnostic& d : result.diagnostics) {
        out.push_back(formatDiagnostic(d));
    }
    return out;
}

TEST(ImportCsv, ReadsQuotedFieldsAndCodePageCharactersInAnyColumnOrder) {
    // The columns stand in another order than in HEADER, so a reader going by position instead of
    // by name would mix up the fields. The first row also has a separator and doubled quotes
    // inside a quoted field, and the lines end in CR LF.
    const ImportResult result = importText(
        "update,cd,name,code,disks,size_kb,directory\r\n"
        "7,\"K 1\",\"Caf\xC3\xA9, \"\"Deluxe\"\"\",CAFE,2,1440,\\CAFE\r\n"
        "8,2,Plain,PL,3,5,P\r\n");
    // The streamed text is evaluated only when the assertion fails, that is when there is at least
    // one diagnostic, so front() has an element to return.
    ASSERT_TRUE(result.diagnostics.empty()) << messages(result).front();
    ASSERT_EQ(result.records.size(), 2U);
    const catalogue::CdRecord& cafe = result.records[0];
    // The two UTF-8 bytes C3 A9 become the single code page 437 byte 82, and each doubled quote
    // becomes one quote.
    EXPECT_EQ(cafe.name.str(), "Caf\x82, \"Deluxe\"");
    EXPECT_EQ(cafe.code.str(), "CAFE");
    EXPECT_EQ(cafe.disks.get(), 2);
    EXPECT_EQ(cafe.sizeKb.get(), 1440);
    EXPECT_EQ(cafe.cdNumber.str(), "K 1");
    EXPECT_EQ(cafe.directory.str(), "\\CAFE");
    EXPECT_EQ(cafe.update.get(), 7);
    EXPECT_EQ(result.records[1].directory.str(), "P");
}

TEST(ImportCsv, WritesZerosWhereNoFieldReaches) {
    // The name is much shorter than its field, so bytes left over from uninitialised memory would
    // show behind it.
    const ImportResult result = importText(std::string(HEADER) + "Ab,C,1,2,3,D,4\n");
    ASSERT_EQ(result.records.size(), 1U);
    const catalogue::CdRecord& r = result.records[0];
    EXPECT_EQ(r.unused, (std::array<std::uint8_t, 4>{}));
    // "Ab" fills places 0 and 1, so the zeros have to begin at place 2. ASSERT_EQ ends the test at
    // the first wrong byte rather than reporting each one.
    for (std::size_t i = 2; i < r.name.chars.size(); ++i) {
        ASSERT_EQ(r.name.chars[i], '\0');
    }
}

TEST(ImportCsv, ACharacterWithoutACodePageFormIsAnErrorWithLineAndPlace) {
    const std::string csv = std::string(HEADER) +
                            "Fine,F,1,1,1,D,1\nMa\xC4\x8D"
                            "ak,M,1,1,1,D,2\n";
    const ImportResult refused = importText(csv);
    EXPECT_TRUE(refused.records.empty());
    ASSERT_EQ(refused.diagnostics.size(), 1U);
    // The place counts characters, not bytes: "M", "a", then the two-byte letter as character 3.
    EXPECT_EQ(formatDiagnostic(refused.diagnostics[0]),
              "in.csv:3: error: name: character 3 of the field, \"\xC4\x8D\" (U+010D), has no "
              "code page 437 form (--translit writes the nearest one)");

    // With transliteration the same finding at the same place turns from an error into a warning,
    // and both rows are kept.
    const ImportResult translit = importText(csv, transliterating());
    ASSERT_EQ(translit.records.size(), 2U);
    EXPECT_EQ(translit.records[1].name.str(), "Macak");
    ASSERT_EQ(translit.diagnostics.size(), 1U);
    EXPECT_EQ(formatDiagnostic(translit.diagnostics[0]),
              "in.csv:3: warning: name: character 3 of the field, \"\xC4\x8D\" (U+010D), "
              "written as \"c\"");
}

// One bad row and the single message it has to cause. The text in what becomes the test's name, so
// it must be unique in the table and hold nothing but letters, digits, blanks and hyphens.
struct ErrorCase {
    const char* what;
    std::string row;     // one data row, line 2 after the header
    std::string expect;  // the diagnostic without "in.csv:2: error: "
};

class ImportCsvErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ImportCsvErrors, NamesTheLineAndFieldAndKeepsNothing) {
    const ErrorCase& c = GetParam();
    const ImportResult result =
        importText(std::string(HEADER) + "Good,G,1,1,1,D,1\n" + c.row + "\n");
    EXPECT_TRUE(result.records.empty());
    // Exactly one diagnostic: a field already found wrong must not set off further complaints
    // about the same row.
    ASSERT_EQ(result.diagnostics.size(), 1U);
    EXPECT_EQ(formatDiagnostic(result.diagnostics[0]), "in.csv:3: error: " + c.expect);
}

// One character more than the 40 the name field holds, the smallest text that is too long.
const std::string NAME_41(41, 'n');

INSTANTIATE_TEST_SUITE_P(
    EachKind, ImportCsvErrors,
    ::testing::Values(
        ErrorCase{"name too long", NAME_41 + ",C,1,1,1,D,2",
                  "name: text of 41 characters is longer than its field (40; --truncate cuts "
                  "it)"},
        ErrorCase{"code too long", "N,CODE12345,1,1,1,D,2",
                  "code: text of 9 characters is longer than its field (8; --truncate cuts it)"},
        ErrorCase{"cd too long", "N,C,1,1,1234567890123456,D,2",
                  "cd: text of 16 characters is longer than its field (15; --truncate cuts "
                  "it)"},
        ErrorCase{"directory too long", "N,C,1,1,1," + std::string(35, 'd') + ",2",
                  "directory: text of 35 characters is longer than its field (34; --truncate "
                  "cuts it)"},
        ErrorCase{"disks too big", "N,C,32768,1,1,D,2", "disks: 32768 is outside 0..32767"},
        ErrorCase{"disks negative", "N,C,-1,1,1,D,2", "disks: -1 is outside 0..32767"},
        ErrorCase{"size too big", "N,C,1,2147483648,1,D,2",
                  "size_kb: 2147483648 is outside 0..2147483647"},
        ErrorCase{"size far too big", "N,C,1,99999999999999999999,1,D,2",
                  "size_kb: 99999999999999999999 is outside 0..2147483647"},
        ErrorCase{"size not a number", "N,C,1,12kB,1,D,2",
                  "size_kb: \"12kB\" is not a whole number"},
        ErrorCase{"disks empty", "N,C,,1,1,D,2", "disks: \"\" is not a whole number"},
        ErrorCase{"update zero", "N,C,1,1,1,D,0", "update: 0 is outside 1..4000"},
        ErrorCase{"update past the table", "N,C,1,1,1,D,4001", "update: 4001 is outside 1..4000"},
        ErrorCase{"update repeated", "N,C,1,1,1,D,1",
                  "update: 1 repeats the update number of line 2"},
        ErrorCase{"too few fields", "N,C,1,1,1,D", "6 fields where the header has 7"},
        ErrorCase{"malformed UTF-8", "N\xFF,C,1,1,1,D,2",
                  "name: byte \\xFF at character 2 of the field is not UTF-8; the file looks "
                  "like windows-1250: --from-encoding windows-1250 reads it (or any other "
                  "encoding iconv knows, such as iso-8859-2)"},
        ErrorCase{"size past one CD", "N,C,1,650001,1,D,2",
                  "size_kb: 650001 kB does not fit on one CD (an order stays below 650000 kB): it "
                  "can never be "
                  "marked"},
        ErrorCase{"size as wide as an int", "N,C,1,2147483647,1,D,2",
                  "size_kb: 2147483647 is wider than its list column (8 characters): it would "
                  "push the row off the screen"},
        ErrorCase{"name empty", ",C,1,1,1,D,2",
                  "name: empty: the list would show a title with no name"},
        ErrorCase{"code empty", "N,,1,1,1,D,2",
                  "code: empty: the list would show a title with no code"},
        ErrorCase{"directory empty", "N,C,1,1,1,,2",
                  "directory: empty: the title could not be copied from its CD"},
        ErrorCase{"too many fields", "N,C,1,1,1,D,2,extra", "8 fields where the header has 7"},
        ErrorCase{"line break in a name", "\"Two\nlines\",C,1,1,1,D,2",
                  "name: a line break after character 3 of the field, which goes on at line 4: "
                  "the list shows a title on one line (join the lines in the spreadsheet; no "
                  "option does)"},
        ErrorCase{"CR LF in a code", "N,\"A\r\nB\r\nC\",1,1,1,D,2",
                  "code: a line break after character 1 of the field, which goes on at line 4: "
                  "the list shows a title on one line (join the lines in the spreadsheet; no "
                  "option does)"},
        ErrorCase{"line break after a code page character", "N,C,1,1,\"K\xC3\xA9\n\",D,2",
                  "cd: a line break after character 2 of the field, which goes on at line 4: "
                  "the list shows a title on one line (join the lines in the spreadsheet; no "
                  "option does)"},
        ErrorCase{"lone CR in a cd", "N,C,1,1,\"K\r1\",D,2",
                  "cd: character 2 of the field is the control character U+000D, which the list "
                  "shows as a picture (remove it in the spreadsheet; no option does)"},
        ErrorCase{"stray quote in an unquoted field",
                  "Ottawa 45\xC2\xB0"
                  "25'12\"N 75\xC2\xB0"
                  "42'W,C,1,1,1,D,2",
                  "name: a double quote at character 16 of a field not in double quotes: write "
                  "the field in double quotes with the quote doubled, \"Ottawa 45\xC2\xB0"
                  "25'12\"\"N 75\xC2\xB0"
                  "42'W\""},
        ErrorCase{"inner quote not doubled", "N,C,1,1,1,\"say \"hi\" now\",2",
                  "directory: a double quote at character 5 of a quoted field is followed by "
                  "\"h\" (U+0068), not by a separator or the line's end: double each double "
                  "quote inside the field, \"say \"\"hi\"\" now\""},
        ErrorCase{"text after a closing quote", "\"abc\"def,C,1,1,1,D,2",
                  "name: a double quote at character 4 of a quoted field is followed by \"d\" "
                  "(U+0064), not by a separator or the line's end: double each double quote "
                  "inside the field"},
        ErrorCase{"quote never closed", "N,\"open,1,1,1,D,2", "code: a quoted field is not closed"},
        ErrorCase{"tab in a directory", "N,C,1,1,1,\"\\GAMES\tX\",2",
                  "directory: character 7 of the field is a tab (U+0009), which the list "
                  "shows as a picture (remove it in the spreadsheet; no option does)"},
        ErrorCase{"blanks after a closing quote", "\"N\" ,C,1,1,1,D,2",
                  "name: blanks follow the double quote that closes a quoted field: remove "
                  "them, or put them inside the quotes"},
        ErrorCase{"blanks inside a number", "N,C,1,1 2,1,D,2",
                  "size_kb: \"1 2\" is not a whole number"},
        ErrorCase{"update repeated with blanks", "N,C,1,1,1,D, 1 ",
                  "update: 1 repeats the update number of line 2"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in a parameter's name, so blanks
        // and hyphens are replaced: "malformed UTF-8" becomes malformed_UTF_8. Two texts that
        // differ only in such a character would end up with the same name, which is refused too.
        std::string name = info.param.what;
        for (char& ch : name) {
            if (ch == ' ' || ch == '-') {
                ch = '_';
            }
        }
        return name;
    });

TEST(ImportCsv, ReportsEveryErrorOfTheFileNotJustTheFirst) {
    const ImportResult result = importText(std::string(HEADER) +
                                           "A,C,x,1,1,D,1\n"
                                           "B,C,1,1,1,D,9999\n"
                                           "C,C,1,1,1,D,5\n"
                                           "D,C,1,1,1,D,5\n");
    EXPECT_TRUE(result.records.empty());
    ASSERT_EQ(result.diagnostics.size(), 3U);
    EXPECT_EQ(result.diagnostics[0].line, 2U);
    EXPECT_EQ(result.diagnostics[1].line, 3U);
    EXPECT_EQ(result.diagnostics[2].line, 5U);
    // The message member holds the bare text; formatDiagnostic puts the file, line, severity and
    // field name in front of it.
    EXPECT_EQ(result.diagnostics[2].message, "5 repeats the update number of line 4");
}

TEST(ImportCsv, CountsLinesPastAQuotedLineBreak) {
    // A record's texts may hold no line break, so the break is in a column passed over.
    ImportOptions options;
    options.ignoredColumns = {"notes"};
    const ImportResult result = importText("notes," + std::string(HEADER) +
                                               "\"Two\r\nlines\",A,C,1,1,1,D,1\n"
                                               "x,Next,C,1,1,1,D,1\n",
                                           options);
    ASSERT_EQ(result.diagnostics.size(), 1U);
    EXPECT_EQ(result.diagnostics[0].line, 4U);
}

TEST(ImportCsv, AStrayQuoteNamesItsFieldByTheHeader) {
    ImportOptions options;
    options.ignoredColumns = {"Notes"};
    // Being passed over does not excuse a column from the quoting rules, because a misread quote
    // would shift the fields after it. The name appears as the header spells it.
    EXPECT_EQ(
        messages(importText("Notes," + std::string(HEADER) + "5\" disk,N,C,1,1,1,D,1\n", options)),
        std::vector<std::string>{
            "in.csv:2: error: Notes: a double quote at character 2 of a field not in "
            "double quotes: write the field in double quotes with the quote doubled, "
            "\"5\"\" disk\""});
    // While the header itself is being read there are no column names yet, so the field is named
    // by its position. The missing columns are not reported on top of the quote error.
    EXPECT_EQ(messages(importText("name,co\"de\n")),
              std::vector<std::string>{
                  "in.csv:1: error: field 2 of the header: a double quote at character 3 of a "
                  "field not in double quotes: write the field in double quotes with the quote "
                  "doubled, \"co\"\"de\""});
}

TEST(ImportCsv, WarnsOfTextsTooWideForTheListAndKeepsTheRecords) {
    // The rows go over their columns by different amounts. A is one character over in directory
    // alone and is warned of the right side only. B is two over in cd, and C one over in both
    // columns: these two reach 80 characters. D is one over in cd alone, its directory just fills
    // its 10 characters, and it gets no warning.
    const ImportResult result = importText(std::string(HEADER) +
                                           "A,C,1,1,K1,\\DIRECTORY1,1\n"
                                           "B,C2,1,1,K123456,\\D,2\n"
                                           "C,C3,1,1,K12345,\\DIRECTORY1,3\n"
                                           "D,C4,1,1,K12345,\\DIRECTORY,4\n");
    // Width is a matter of display only, so all four records stay.
    EXPECT_EQ(result.records.size(), 4U);
    EXPECT_EQ(messages(result),
              (std::vector<std::string>{
                  "in.csv:2: warning: directory: 11 characters, wider than its list column (10 "
                  "characters): it runs past the list's right side",
                  "in.csv:3: warning: cd: 7 characters, wider than its list column (5 "
                  "characters): the row (80 characters with its mark) reaches the screen's last "
                  "column, where the list cuts it",
                  "in.csv:4: warning: cd: 6 characters, wider than its list column (5 "
                  "characters): the row (80 characters with its mark) reaches the screen's last "
                  "column, where the list cuts it",
                  "in.csv:4: warning: directory: 11 characters, wider than its list column (10 "
                  "characters): it runs past the list's right side, and the row (80 characters "
                  "with its mark) reaches the screen's last column, where the list cuts it"}));
}

// Rows with update numbers first..first+count-1.
std::string rows(int first, int count) {
    std::string out;
    for (int update = first; update < first + count; ++update) {
        // The update number goes into the code too, so the codes within one call differ; C4001
        // still fits the 8 characters of the field. The other values are constant and valid, which
        // leaves the number of rows as the only thing that can be wrong.
        out += "N,C" + std::to_string(update) + ",1,1,1,D," + std::to_string(update) + "\n";
    }
    return out;
}

TEST(ImportCsv, MoreRowsThanUpdateNumbersIsOneError) {
    // Exactly 4000 rows are still accepted, one for each update number.
    EXPECT_EQ(importText(HEADER + rows(1, 4000)).records.size(), 4000U);
    const std::string tooMany =
        "in.csv:4002: error: 4001 rows of records, more than the 4000 a category holds (each "
        "needs an update number of its own, 1..4000); the rows from this one on are not checked";
    EXPECT_EQ(messages(importText(HEADER + rows(1, 4001))), std::vector<std::string>{tooMany});
    // Numbers counted on past 4000 or repeated from 1 give the same one error.
    const ImportResult repeated = importText(HEADER + rows(1, 4000) + rows(1, 500));
    EXPECT_TRUE(repeated.records.empty());
    EXPECT_EQ(messages(repeated),
              std::vector<std::string>{"in.csv:4002: error: 4500 rows of records, more than "
                                       "the 4000 a category holds (each needs an update number "
                                       "of its own, 1..4000); the rows from this one on are not "
                                       "checked"});
}

TEST(ImportCsv, TruncateCutsTextsButNotNumbers) {
    // The name of 41 characters loses its last one, and the loss is told as a warning, so the
    // record is kept.
    const ImportResult cut =
        importText(std::string(HEADER) + NAME_41 + ",C,1,1,1,D,2\n", truncating());
    ASSERT_EQ(cut.records.size(), 1U);
    EXPECT_EQ(cut.records[0].name.str(), std::string(40, 'n'));
    ASSERT_EQ(cut.diagnostics.size(), 1U);
    EXPECT_EQ(cut.diagnostics[0].severity, Severity::Warning);

    // Cutting digits off a number would give a different number, so the option has no effect here
    // and 4001 stays an error.
    const ImportResult number =
        importText(std::string(HEADER) + "N,C,1,1,1,D,4001\n", truncating());
    EXPECT_TRUE(number.records.empty());
    EXPECT_TRUE(hasError(number.diagnostics));
}

TEST(ImportCsv, ATransliterationThatOutgrowsItsFieldIsStillTooLong) {
    // The euro sign becomes "EUR" and pushes the 8-character code past its field.
    const ImportResult result = importText(std::string(HEADER) +
                                               "N,PRICE\xE2\x82\xAC"
                                               "1,1,1,1,D,2\n",
                                           transliterating());
    EXPECT_TRUE(hasError(result.diagnostics));
    EXPECT_TRUE(result.records.empty());
}

TEST(ImportCsv, AHeaderWithoutRowsGivesAnEmptyCategoryWithAWarning) {
    const ImportResult result = importText(HEADER);
    // No records and no error: an empty list alone does not mean the import failed, so a caller
    // has to look at the severity as well.
    EXPECT_TRUE(result.records.empty());
    ASSERT_EQ(result.diagnostics.size(), 1U);
    EXPECT_EQ(formatDiagnostic(result.diagnostics[0]),
              "in.csv:1: warning: no records after the header: the category will be empty");
}

// A header and the first diagnostic it has to cause, written out in full with file and line. The
// header may end in " --separator ,", which the test body turns into an option.
struct HeaderCase {
    const char* what;
    std::string header;
    std::string expect;
};

class ImportCsvHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ImportCsvHeader, RefusesAHeaderThatDoesNotNameEachColumnOnce) {
    std::string header = GetParam().header;
    ImportOptions options;
    // The ending is not CSV text. It is cut off the header and sets the separator, which without
    // it is worked out from the file. With a comma forced, the header joined by semicolons becomes
    // one long column name.
    if (const auto forced = header.find(" --separator ,"); forced != std::string::npos) {
        header.erase(forced);
        options.separator = ',';
    }
    // The line end is added here, so the case with an empty header is a file of one blank line,
    // not of zero bytes.
    const ImportResult result = importText(header + "\n", options);
    ASSERT_FALSE(result.diagnostics.empty());
    // Only the first diagnostic is compared, because a wrong heading can also leave a required
    // column missing.
    EXPECT_EQ(formatDiagnostic(result.diagnostics[0]), GetParam().expect);
}

// The suggested --ignore-column argument is quoted for a shell: a plain word stays bare, blanks
// call for single quotes, and it's becomes 'it'\''s'. A long unknown name is shown by its first 40
// characters and three dots, as in "upd...". An empty cell between named columns counts as an
// unknown column, unlike empty cells at the end of the header. " NAME" counts as a second name,
// since case and outer blanks do not matter.
INSTANTIATE_TEST_SUITE_P(
    EachFault, ImportCsvHeader,
    ::testing::Values(
        HeaderCase{"missing", "name,code,disks,size_kb,cd,directory",
                   "in.csv:1: error: update: column missing from the header"},
        HeaderCase{"twice", "name,name,code,disks,size_kb,cd,directory,update",
                   "in.csv:1: error: name: column named twice in the header"},
        HeaderCase{"unknown", "name,code,disks,size,cd,directory,update",
                   "in.csv:1: error: unknown column \"size\" in the header: did you mean "
                   "size_kb? (--ignore-column size passes over it)"},
        HeaderCase{"a Croatian heading of its own", "Naziv igre,sifra,disk,velicina,cd,mapa,update",
                   "in.csv:1: error: unknown column \"Naziv igre\" in the header: did you "
                   "mean name? (--ignore-column 'Naziv igre' passes over it)"},
        HeaderCase{"semicolons given as commas",
                   "name;code;disks;size_kb;cd;directory;update --separator ,",
                   "in.csv:1: error: unknown column \"name;code;disks;size_kb;cd;"
                   "directory;upd...\" in the header: the file looks separated by "
                   "semicolons (--separator ';')"},
        HeaderCase{"empty", "", "in.csv:1: error: no header row naming the columns"},
        HeaderCase{"unknown with blanks", "name,code, Notes ,disks,size_kb,cd,directory,update",
                   "in.csv:1: error: unknown column \" Notes \" in the header "
                   "(--ignore-column ' Notes ' passes over it)"},
        HeaderCase{"unknown with a quote", "name,code,it's,disks,size_kb,cd,directory,update",
                   "in.csv:1: error: unknown column \"it's\" in the header "
                   "(--ignore-column 'it'\\''s' passes over it)"},
        HeaderCase{"empty cell between names", "name,code,,disks,size_kb,cd,directory,update",
                   "in.csv:1: error: unknown column \"\" in the header "
                   "(--ignore-column '' passes over it)"},
        HeaderCase{"twice in other cases", "name,code,disks,size_kb,cd,directory,update, NAME",
                   "in.csv:1: error: name: column named twice in the header"}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) {
        std::string name = info.param.what;
        // Only blanks are replaced, so the texts in this table must not hold hyphens or other
        // punctuation.
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// A whole file, header included, and the column names to pass over while reading it.
struct HeaderVariant {
    const char* what;
    std::string csv;
    std::vector<std::string> ignored;
};

class ImportCsvHeaderVariants : public ::testing::TestWithParam<HeaderVariant> {};

TEST_P(ImportCsvHeaderVariants, ReadsTheRecordAsFromThePlainHeader) {
    ImportOptions options;
    options.ignoredColumns = GetParam().ignored;
    // However the header is written, the outcome must be the same single record without even a
    // warning, so one set of expectations serves the whole table.
    const ImportResult result = importText(GetParam().csv, options);
    ASSERT_TRUE(result.diagnostics.empty()) << messages(result).front();
    ASSERT_EQ(result.records.size(), 1U);
    const catalogue::CdRecord& r = result.records[0];
    EXPECT_EQ(r.name.str(), "Doom");
    EXPECT_EQ(r.code.str(), "DOOM");
    EXPECT_EQ(r.disks.get(), 2);
    EXPECT_EQ(r.sizeKb.get(), 1440);
    EXPECT_EQ(r.cdNumber.str(), "K1");
    EXPECT_EQ(r.directory.str(), "DOOM");
    EXPECT_EQ(r.update.get(), 7);
}

// Nameless cells at the end of the header are allowed as long as nothing stands under them: rows
// may fill them with empty fields or stop short, and a row of separators alone is no record.
// Ignored names are compared like headings, so " notes" matches "Notes ". Ignoring the empty name
// lets "scribble" stand in the nameless column. The semicolons of the file with the byte order
// mark are recognised without an option.
INSTANTIATE_TEST_SUITE_P(
    AsSpreadsheetsWriteThem, ImportCsvHeaderVariants,
    ::testing::Values(HeaderVariant{"case and blanks",
                                    "Name, Code ,DISKS,\tSize_KB,\" cd \",Directory ,Update\n"
                                    "Doom,DOOM,2,1440,K1,DOOM,7\n",
                                    {}},
                      HeaderVariant{"blanks around numbers",
                                    "name,code,disks,size_kb,cd,directory,update\n"
                                    "Doom,DOOM, 2 ,\t1440,K1,DOOM,7 \n",
                                    {}},
                      HeaderVariant{"byte order mark and CRLF",
                                    "\xEF\xBB\xBFNAME;CODE;DISKS;SIZE_KB;CD;DIRECTORY;UPDATE\r\n"
                                    "Doom;DOOM;2;1440;K1;DOOM;7\r\n",
                                    {}},
                      HeaderVariant{"trailing empty cells",
                                    "name,code,disks,size_kb,cd,directory,update,,, \n"
                                    "Doom,DOOM,2,1440,K1,DOOM,7,,,\n"
                                    ",,,,,,,,,\n",
                                    {}},
                      HeaderVariant{"rows stopping short of the empty cells",
                                    "name,code,disks,size_kb,cd,directory,update,,\n"
                                    "Doom,DOOM,2,1440,K1,DOOM,7\n",
                                    {}},
                      HeaderVariant{"ignored as named in another case",
                                    "name,Notes ,code,disks,size_kb,cd,directory,update\n"
                                    "Doom,fast,DOOM,2,1440,K1,DOOM,7\n",
                                    {" notes"}},
                      HeaderVariant{"unnamed columns ignored",
                                    "name,code,disks,size_kb,cd,directory,update,\n"
                                    "Doom,DOOM,2,1440,K1,DOOM,7,scribble\n",
                                    {""}}),
    [](const ::testing::TestParamInfo<HeaderVariant>& info) {
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

TEST(ImportCsv, AValueUnderAnEmptyHeaderCellIsAnError) {
    const ImportResult result = importText(
        "name,code,disks,size_kb,cd,directory,update,,\n"
        "Doom,DOOM,2,1440,K1,DOOM,7,,\n"
        "Quake,QUAKE,1,700,K1,QUAKE,8,,42\n"
        "Hexen,HEXEN,1,700,K1,HEXEN\n");
    EXPECT_TRUE(result.records.empty());
    EXPECT_EQ(messages(result),
              (std::vector<std::string>{
                  "in.csv:3: error: field 9, \"42\", is in a column with no name in the header "
                  "(name the column, or --ignore-column '' passes over unnamed columns)",
                  "in.csv:4: error: 6 fields where the header has 7 named columns (and 2 empty "
                  "cells after them)"}));
}

// The code units of `text` as bytes, least significant first or last.
template <typename Char>
std::string unitBytes(std::basic_string_view<Char> text, bool littleEndian) {
    std::string out;
    for (const Char unit : text) {
        for (std::size_t i = 0; i < sizeof(Char); ++i) {
            // For the 16-bit unit 010A the shifts are 0 and 8 in little-endian order, giving the
            // bytes 0A 01, and 8 and 0 in big-endian order, giving 01 0A. A 32-bit unit takes four
            // steps in the same way.
            const std::size_t shift = 8 * (littleEndian ? i : sizeof(Char) - 1 - i);
            out += static_cast<char>((static_cast<std::uint32_t>(unit) >> shift) & 0xFFU);
        }
    }
    return out;
}

// A spreadsheet's "Unicode text": tabs between fields, CR LF line ends.
constexpr std::u16string_view UNICODE_TEXT =
    u"name\tcode\tdisks\tsize_kb\tcd\tdirectory\tupdate\r\n"
    u"\"Caf\u00e9 \u2500 \"\"Deluxe\"\"\"\tCAFE\t2\t1440\tK1\tCAFE\t7\r\n"
    u"Doom\tDOOM\t1\t700\tK1\tDOOM\t8\r\n";
// The same two records with commas and bare line feeds, so the 32-bit forms also run with another
// separator. The line character U+2500 is byte C4 in code page 437.
constexpr std::u32string_view UNICODE_TEXT_32 =
    U"name,code,disks,size_kb,cd,directory,update\n"
    U"\"Caf\u00e9 \u2500 \"\"Deluxe\"\"\",CAFE,2,1440,K1,CAFE,7\n"
    U"Doom,DOOM,1,700,K1,DOOM,8\n";

// The text in what is used as the test's name unchanged, so it is already written with
// underscores.
struct UnicodeCase {
    const char* what;
    std::string bytes;
};

class ImportCsvUnicode : public ::testing::TestWithParam<UnicodeCase> {};

TEST_P(ImportCsvUnicode, ReadsTheFormItsStartShowsWholeOrByteByByte) {
    const std::string& bytes = GetParam().bytes;
    // This second import gets the same bytes one at a time, so byte order marks, characters and CR
    // LF pairs are all torn apart between calls.
    CsvImport pieces("in.csv", {});
    for (const char byte : bytes) {
        // The view points at the loop variable, which is gone after this pass, so feed has to take
        // over what it needs before it returns.
        pieces.feed(std::string_view(&byte, 1));
    }
    // finish is called once, after the last byte, since only then can the last row be complete.
    // Both results go through the same checks.
    for (const ImportResult& result : {importText(bytes), pieces.finish()}) {
        ASSERT_TRUE(result.diagnostics.empty()) << messages(result).front();
        ASSERT_EQ(result.records.size(), 2U);
        EXPECT_EQ(result.records[0].name.str(), "Caf\x82 \xC4 \"Deluxe\"");
        EXPECT_EQ(result.records[0].directory.str(), "CAFE");
        EXPECT_EQ(result.records[1].update.get(), 8);
    }
}

// The little-endian UTF-32 mark FF FE 00 00 begins with the UTF-16 mark FF FE, so two bytes are
// not enough to tell the forms apart. It is built with an explicit length of 4 because its zero
// bytes would otherwise end the string early. The forms without a mark have to be recognised from
// the text itself.
INSTANTIATE_TEST_SUITE_P(
    EachForm, ImportCsvUnicode,
    ::testing::Values(UnicodeCase{"utf16le_with_mark", "\xFF\xFE" + unitBytes(UNICODE_TEXT, true)},
                      UnicodeCase{"utf16be_with_mark", "\xFE\xFF" + unitBytes(UNICODE_TEXT, false)},
                      UnicodeCase{"utf16le_without_mark", unitBytes(UNICODE_TEXT, true)},
                      UnicodeCase{"utf16be_without_mark", unitBytes(UNICODE_TEXT, false)},
                      UnicodeCase{"utf32le_with_mark", std::string("\xFF\xFE\0\0", 4) +
                                                           unitBytes(UNICODE_TEXT_32, true)},
                      UnicodeCase{"utf32be_without_mark", unitBytes(UNICODE_TEXT_32, false)}),
    [](const ::testing::TestParamInfo<UnicodeCase>& info) { return info.param.what; });

TEST(ImportCsv, BrokenUtf16IsOneErrorOnItsLine) {
    // U+010A is the bytes 0A 01: a line count of the raw bytes would be one too many.
    // 00 D8 is half of a surrogate pair that "A" does not complete.
    const std::string csv =
        "\xFF\xFE" +
        unitBytes(std::u16string_view(u"name,code,disks,size_kb,cd,directory,update\n"
                                      u"\u010a,C,1,1,1,D,1\n"),
                  true) +
        std::string("\0\xD8", 2) + unitBytes(std::u16string_view(u"A,C,1,1,1,D,2\n"), true);
    EXPECT_EQ(
        messages(importText(csv)),
        (std::vector<std::string>{"in.csv:3: error: bytes 00 D8 are no character of UTF-16LE"}));
    const ImportResult odd = importText("\xFF\xFE" + unitBytes(UNICODE_TEXT, true) + "x");
    EXPECT_EQ(
        messages(odd),
        (std::vector<std::string>{
            "in.csv:4: error: the file ends inside a character of UTF-16LE (its last bytes 78)"}));
}

// A shop's own Croatian spreadsheet: its headings, its letters, its thousands.
TEST(CroatianSpreadsheet, HeadingsNameTheColumnsInAnyCaseWithOrWithoutTheLetters) {
    // The headings mix capitals, small letters and Croatian letters. The capital \xC5\xA0 has to
    // match without regard to case, which folding ASCII letters alone would not do.
    const ImportResult result = importText(
        "Naziv,\xC5\xA0IFRA,Diskova,Veli\xC4\x8Dina,CD,Direktorij,A\xC5\xBEuriranje\n"
        "Igra,IG,1,1440,7,\\IGRA,3\n");
    ASSERT_TRUE(result.diagnostics.empty()) << messages(result).front();
    ASSERT_EQ(result.records.size(), 1U);
    EXPECT_EQ(result.records[0].code.str(), "IG");
    EXPECT_EQ(result.records[0].sizeKb.get(), 1440);
    EXPECT_EQ(result.records[0].update.get(), 3);
    // The help text must list each heading that the importer accepts, so an alias added to the
    // table without appearing in the text fails here.
    for (const HeadingAlias& alias : HEADING_ALIASES) {
        EXPECT_NE(headingAliasesText().find(std::string(alias.heading)), std::string::npos);
    }
}

TEST(CroatianSpreadsheet, EveryLetterWithoutACodePageFormIsTold) {
    const ImportResult result =
        importText(std::string(HEADER) + "\xC4\x8Cudo \xC5\xA0uma,C,1,2,3,D,4\n");
    // The search does not stop at the first letter of a field: characters 1 and 6 of the same name
    // each get a message of their own.
    EXPECT_EQ(messages(result),
              (std::vector<std::string>{
                  "in.csv:2: error: name: character 1 of the field, \"\xC4\x8C\" (U+010C), has no "
                  "code page 437 form (--translit writes the nearest one)",
                  "in.csv:2: error: name: character 6 of the field, \"\xC5\xA0\" (U+0160), has no "
                  "code page 437 form (--translit writes the nearest one)"}));
}

TEST(CroatianSpreadsheet, ThousandsAreReadOnlyWhenTheirSeparatorIsGiven) {
    // The field is written as it stands in the file, with quotes where it has them. An empty
    // thousands means that no separator is given. An empty sizeKb means that the row is refused,
    // and problem then holds the first message.
    struct Case {
        std::string field;
        std::optional<char> thousands;
        std::optional<std::int32_t> sizeKb;
        std::string problem;
    };
    const std::string notANumber = "in.csv:2: error: size_kb: ";
    // With "." given, 4.500 is 4500, but 4.5, 4.5000 and .500 are refused: one to three digits
    // come first, then groups of exactly three. Without it, 4.500 is an error that names the
    // option instead of a guess, since it could also be a decimal fraction. 1.000.000 is read
    // correctly and then fails as 1000000 kB, too much for one CD. A blank as separator also
    // covers the no-break space C2 A0. Plain 4500 stays valid when a separator is given.
    const std::vector<Case> cases = {
        {"4.500", std::nullopt, std::nullopt,
         notANumber + "\"4.500\" is not a whole number (for \".\" between the thousands, "
                      "--thousands . reads it as 4500)"},
        {"\"4 500\"", std::nullopt, std::nullopt,
         notANumber + "\"4 500\" is not a whole number (for \" \" between the thousands, "
                      "--thousands ' ' reads it as 4500)"},
        {"4.500", '.', 4500, ""},
        {"104.500", '.', 104500, ""},
        {"4 500", ' ', 4500, ""},
        {"4\xC2\xA0"
         "500",
         ' ', 4500, ""},  // a spreadsheet's no-break space
        {"4.5", '.', std::nullopt, notANumber + "\"4.5\" is not a whole number"},
        {"4.5000", '.', std::nullopt, notANumber + "\"4.5000\" is not a whole number"},
        {".500", '.', std::nullopt, notANumber + "\".500\" is not a whole number"},
        {"1.000.000", '.', std::nullopt,
         notANumber + "1000000 kB does not fit on one CD (an order stays below 650000 kB): it can "
                      "never be marked"},
        {"4500", '.', 4500, ""},
        {"4 500", '.', std::nullopt,
         notANumber + "\"4 500\" is not a whole number (for \" \" between the thousands, "
                      "--thousands ' ' reads it as 4500)"},
    };
    for (const Case& c : cases) {
        ImportOptions options;
        options.thousands = c.thousands;
        const ImportResult result =
            importText(std::string(HEADER) + "Igra,C,1," + c.field + ",3,D,4\n", options);
        // The field is added to each assertion because the loop itself does not tell which case
        // failed.
        if (c.sizeKb) {
            ASSERT_EQ(result.records.size(), 1U) << c.field << ": " << messages(result).front();
            EXPECT_EQ(result.records[0].sizeKb.get(), *c.sizeKb) << c.field;
        } else {
            ASSERT_FALSE(result.diagnostics.empty()) << c.field;
            EXPECT_EQ(messages(result).front(), c.problem) << c.field;
        }
    }
}

}  // namespace
}  // namespace katalog

/*
 * Checks the way out of the catalogue and back: single values are quoted or escaped, whole records
 * become CSV or JSON text, and importCsv turns the CSV into records again. The round trips compare
 * recordBytes, so a difference in bytes that no column shows would also fail them. The last two
 * cases work on files in a temporary directory, one reading a category in batches, the other
 * making a write fail.
 */
#include "katalog/csv/export.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <sstream>

#include "catalogue/category_files.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/base/record_store.hpp"
#include "katalog/base/text_output.hpp"
#include "katalog/csv/csv_import.hpp"
#include "katalog/demo/demo.hpp"
#include "support/fixtures.hpp"

namespace katalog {
namespace {

using testing_support::makeRecord;

// A comma, a double quote, LF or CR brings on the quotes. Spaces at the ends do not, and empty
// text stays empty instead of becoming a pair of quotes.
TEST(CsvField, QuotesOnlyWhatNeedsQuoting) {
    EXPECT_EQ(csvField("plain text"), "plain text");
    EXPECT_EQ(csvField(" spaced "), " spaced ");
    EXPECT_EQ(csvField("a,b"), "\"a,b\"");
    EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csvField("two\nlines"), "\"two\nlines\"");
    EXPECT_EQ(csvField("cr\r"), "\"cr\r\"");
    EXPECT_EQ(csvField(""), "");
}

// The cases sit on the edges: 999 to 1000 gains the first comma, 700000 must not get one in front,
// and 1234567 needs two.
TEST(WithThousands, PutsACommaBetweenEachThreeDigits) {
    const std::vector<std::pair<std::uint64_t, std::string>> cases = {
        {0, "0"},        {999, "999"},        {1000, "1,000"},
        {1150, "1,150"}, {700000, "700,000"}, {1234567, "1,234,567"}};
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(withThousands(count), text);
    }
}

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
    EXPECT_EQ(jsonString("\\DIR \"x\""), "\"\\\\DIR \\\"x\\\"\"");
    // The length 8 counts the characters after escapes: a, LF, b, tab, c and three control bytes.
    // JSON lets 0x7F stand bare, but here it is escaped too.
    EXPECT_EQ(jsonString(std::string("a\nb\tc\x01\x1F\x7F", 8)),
              "\"a\\nb\\tc\\u0001\\u001f\\u007f\"");
    EXPECT_EQ(jsonString("\xC3\xA9"), "\"\xC3\xA9\"");  // UTF-8 passes as it is
}

TEST(ExportRecords, WritesTheImportColumnsWithTextsInUtf8) {
    Cp437Converter converter;
    // Byte 0x82 is é in code page 437 and becomes C3 A9 in UTF-8. The comma makes the CSV name
    // quoted, and the directory's backslash is doubled only in JSON. The cd value stays text in
    // JSON, with quotes around 12, while the counts are bare numbers.
    const std::vector<catalogue::CdRecord> records = {makeRecord({.name = "Caf\x82, Deluxe",
                                                                  .code = "CAFE",
                                                                  .disks = 2,
                                                                  .sizeKb = 1440,
                                                                  .cdNumber = "12",
                                                                  .directory = "\\CAFE",
                                                                  .update = 7})};
    EXPECT_EQ(exportRecords(records, RecordFormat::Csv, converter),
              "name,code,disks,size_kb,cd,directory,update\n"
              "\"Caf\xC3\xA9, Deluxe\",CAFE,2,1440,12,\\CAFE,7\n");
    EXPECT_EQ(exportRecords(records, RecordFormat::Json, converter),
              "{\"name\":\"Caf\xC3\xA9, Deluxe\",\"code\":\"CAFE\",\"disks\":2,\"size_kb\":1440,"
              "\"cd\":\"12\",\"directory\":\"\\\\CAFE\",\"update\":7}\n");
}

TEST(ExportRecords, LeavesOutTheUninterpretedBytesAndWhatLiesPastALength) {
    Cp437Converter converter;
    catalogue::CdRecord record = makeRecord({.name = "Ab", .update = 3});
    record.unused = {1, 2, 3, 4};
    // The name's length stays 2, so index 5 lies past its end and the Z must not reach the text.
    record.name.chars[5] = 'Z';
    const std::string csv = exportRecords({record}, RecordFormat::Csv, converter);
    EXPECT_EQ(csv.find('Z'), std::string::npos);
    const ImportResult back = importCsv(csv, "x.csv", {});
    ASSERT_EQ(back.records.size(), 1U);
    EXPECT_EQ(back.records[0].unused, (std::array<std::uint8_t, 4>{}));
    EXPECT_EQ(back.records[0].name.chars[5], '\0');
}

// Import leaves the unused bytes and the space past a text's length zero, so byte equality holds
// only while demoCategory leaves them zero as well.
TEST(ExportThenImport, GivesBackTheDemoCatalogueByteForByte) {
    Cp437Converter converter;
    for (int category = 1; category <= catalogue::CATEGORY_COUNT; ++category) {
        const std::vector<catalogue::CdRecord> demo = demoCategory(category);
        const std::string csv = exportRecords(demo, RecordFormat::Csv, converter);
        const ImportResult back = importCsv(csv, "demo.csv", {});
        // The message after << is evaluated only when the assertion fails, so front() is never
        // called on an empty list.
        ASSERT_TRUE(back.diagnostics.empty()) << formatDiagnostic(back.diagnostics.front());
        EXPECT_EQ(recordBytes(back.records), recordBytes(demo)) << "category " << category;
    }
}

TEST(ExportThenImport, KeepsEveryCodePageCharacterAndAwkwardText) {
    // Every byte 0..255 somewhere in a text field, quotes, commas and line ends included.
    Cp437Converter converter;
    std::vector<catalogue::CdRecord> records;
    // Steps of 40 give seven names, the last with the 16 bytes from 240 to 255. The counter is an
    // int because an unsigned char would wrap at 255 and never end the loop.
    for (int start = 0; start < 256; start += 40) {
        std::string name;
        for (int b = start; b < start + 40 && b < 256; ++b) {
            name.push_back(static_cast<char>(b));
        }
        // The record count so far makes each code distinct and numbers the updates 1 to 7. The
        // explicit length 5 keeps the directory's final NUL, at which a plain C string would end.
        records.push_back(makeRecord({.name = name,
                                      .code = " ,\"\r\n" + std::to_string(records.size()),
                                      .cdNumber = "\"",
                                      .directory = std::string("\x1B[2J\0", 5),
                                      .update = static_cast<std::int16_t>(records.size() + 1)}));
    }
    const std::string csv = exportRecords(records, RecordFormat::Csv, converter);
    for (const char ch : csv) {
        // Where char is signed, UTF-8 bytes from 0x80 up are negative and would fail the test for
        // 32 without this cast.
        const auto byte = static_cast<unsigned char>(ch);
        ASSERT_TRUE(byte >= 32 || ch == '\n' || ch == '\r') << int(byte);
        ASSERT_NE(byte, 127);
    }
    const ImportResult back = importCsv(csv, "all.csv", {});
    ASSERT_TRUE(back.diagnostics.empty()) << formatDiagnostic(back.diagnostics.front());
    EXPECT_EQ(recordBytes(back.records), recordBytes(records));
}

// The file is read a batch at a time; the text must be the one the whole records give.
TEST(ExportCategoryFile, WritesWhatTheWholeRecordsGiveOverManyBatches) {
    testing_support::TempDir dir;
    // Two full batches and five records more, so both a batch boundary and a short last batch are
    // crossed.
    const std::vector<catalogue::CdRecord> records =
        testing_support::numberedRecords(static_cast<int>(2 * RECORD_BATCH + 5));
    testing_support::writeRecords(dir / "data1a.cd", records);
    runtime::FileSystem files(dir.str());
    Cp437Converter converter;
    for (const RecordFormat format : {RecordFormat::Csv, RecordFormat::Json}) {
        std::ostringstream out;
        exportCategoryFile(files, "data1a.cd", format, out);
        EXPECT_EQ(out.str(), exportRecords(records, format, converter));
    }
}

TEST(WriteRecordsInPlace, AFailedWriteNamesTheFileItWasToBecomeInWords) {
    testing_support::TempDir dir;
    runtime::FileSystem files(dir.str());
    // The status look-ups are no counted calls: the work file's open is the first, its write
    // the second.
    files.setFaultPlan({.failAt = 2, .error = ENOSPC});
    try {
        writeRecordsInPlace(files, "data1a.cd", {makeRecord({.name = "A", .update = 1})});
        // FAIL returns from the test at once, so the check after the try block runs only when the
        // write has thrown.
        FAIL() << "the write did not fail";
    } catch (const runtime::IoStop& stop) {
        // The message names data1a.cd under the directory passed in, not the work file whose write
        // failed.
        EXPECT_EQ(describeFileError(stop, "shop"),
                  "shop/data1a.cd: error: cannot write: no space left on the device");
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "data1a.cd"));
}

}  // namespace
}  // namespace katalog

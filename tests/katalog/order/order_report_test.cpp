/*
 * Follows a customer's order from a saved tag file to the printed report and the pick list.
 * storedBlock builds the scrambled block and smallCatalogue the records its marks point at;
 * buildOrderReport joins the two, buildPickList regroups that report by master CD, and the format
 * functions render either one. The readTagFile tests pass raw bytes through a temporary directory
 * and compare the diagnostics word for word. In the last test the browser itself writes the file,
 * so the browser and the tool must agree on its layout.
 */
#include "katalog/order/order_report.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "katalog/base/record_store.hpp"
#include "order/tag_codec.hpp"
#include "support/fixtures.hpp"
#include "support/scripted_run.hpp"
#include "support/tag_files.hpp"

namespace katalog {
namespace {

using testing_support::makeRecord;
using testing_support::RecordFields;

// Fixes what the tests do not vary, the code "C" and the single disk, so that a call shows just
// the name, update number, size and CD. The update number is what a mark refers to, and it need
// not be unique within a category.
catalogue::CdRecord title(std::string name, std::int16_t update, std::int32_t sizeKb,
                          std::string cd = "1", std::string directory = "DIR") {
    return makeRecord({.name = std::move(name),
                       .code = "C",
                       .disks = 1,
                       .sizeKb = sizeKb,
                       .cdNumber = std::move(cd),
                       .directory = std::move(directory),
                       .update = update});
}

// A block as the browser writes it: plain data in, customer texts scrambled and the
// checksum of the telephone number set.
order::TagBlock storedBlock(const std::vector<std::pair<int, int>>& marks,
                            const std::string& phone = "123456") {
    order::TagBlock block{};
    block.header = testing_support::TAG_HEADER;
    for (const auto& [category, update] : marks) {
        // The table is addressed by update first and category second, the reverse of the pairs
        // passed in: {2, 9} sets at(9, 2). Only a byte of 1 is a mark, see
        // CountsOnlyMarkBytesOfOne.
        block.marks.at(update, category) = 1;
    }
    block.customerName = "Ivan Horvat";
    block.address = "Ilica 1, Zagreb";
    block.phone = phone;
    block.fileName = "narudzba";
    // Has to be taken while the telephone number is still plain. Taken after the scrambling it
    // would cover the scrambled text and not match the one the report works out from the
    // unscrambled number.
    block.checksum = order::phoneChecksum(block.phone);
    block.saved = 1;
    order::scrambleCustomer(block);
    return block;
}

// Puts the category before each name, as in "2:Viewer", so that a single comparison checks
// category, name and order at once.
std::vector<std::string> names(const std::vector<OrderedTitle>& titles) {
    std::vector<std::string> out;
    out.reserve(titles.size());
    for (const OrderedTitle& t : titles) {
        out.push_back(std::to_string(t.category) + ":" + t.record.name.str());
    }
    return out;
}

// Small enough to trace by hand, yet it holds the awkward cases: an update number shared by two
// records, CD numbers whose text order ("10" before "2") differs from their number order, and a CD
// "K1" that counts as master 1. Update 5 exists in categories 1 and 2, so a lookup that ignored
// the category would give itself away.
CategoryRecords smallCatalogue() {
    CategoryRecords c;
    c[1] = {title("Zeta", 5, 1000, "7"), title("Alpha", 2, 2000, "3"),
            title("Alpha Again", 5, 500, "7")};  // shares update 5 with Zeta
    c[2] = {title("Editor", 5, 300, "10"), title("Viewer", 9, 700, "2")};
    c[3] = {title("Atlas", 1, 400000, "K1", "\\")};
    return c;
}

// The marks are set out of order and come back by category, but inside a category the records keep
// their place in the file: Alpha with update 2 follows Zeta with update 5. Four marks give five
// titles because {1, 5} is answered by two records.
TEST(BuildOrderReport, ResolvesMarksInCategoryAndFileOrder) {
    const OrderReport report =
        buildOrderReport(storedBlock({{1, 5}, {2, 9}, {3, 1}, {1, 2}}), smallCatalogue());
    EXPECT_TRUE(report.valid);
    // The block went in scrambled, so readable texts here show that the report carries them
    // unscrambled.
    EXPECT_EQ(report.block.customerName.str(), "Ivan Horvat");
    EXPECT_EQ(report.block.address.str(), "Ilica 1, Zagreb");
    EXPECT_EQ(report.block.phone.str(), "123456");
    EXPECT_EQ(report.block.fileName.str(), "narudzba");
    EXPECT_EQ(report.phoneChecksum, 51);
    // Update 5 of the games names two records, both listed as the browser's listing does;
    // update 5 of the programs is not marked.
    EXPECT_EQ(names(report.titles), (std::vector<std::string>{"1:Zeta", "1:Alpha", "1:Alpha Again",
                                                              "2:Viewer", "3:Atlas"}));
    // Both records of update 5 count with their full size. The sum is 404200 kB, below the
    // capacity of 650000.
    EXPECT_EQ(report.totalKb, 1000 + 2000 + 500 + 700 + 400000);
    EXPECT_TRUE(report.fits());
    EXPECT_TRUE(report.missing.empty());
}

TEST(BuildOrderReport, ListsMarksThatNoRecordAnswers) {
    // Missing marks come out by category and then by update, in whatever order they were set: 2/3,
    // 2/4000, 3/7. They add nothing to the total, which leaves Alpha's 2000 kB.
    const OrderReport report =
        buildOrderReport(storedBlock({{2, 4000}, {1, 2}, {2, 3}, {3, 7}}), smallCatalogue());
    EXPECT_EQ(names(report.titles), (std::vector<std::string>{"1:Alpha"}));
    // An ASSERT and not an EXPECT, because the lines below index the vector and must not run on a
    // shorter one.
    ASSERT_EQ(report.missing.size(), 3U);
    EXPECT_EQ(report.missing[0].category, 2);
    EXPECT_EQ(report.missing[0].update, 3);
    EXPECT_EQ(report.missing[1].update, 4000);
    EXPECT_EQ(report.missing[2].category, 3);
    EXPECT_EQ(report.totalKb, 2000);
}

TEST(BuildOrderReport, CountsOnlyMarkBytesOfOne) {
    order::TagBlock block = storedBlock({{1, 2}});
    // Both places have a record behind them: Viewer has update 9 in category 2, Atlas update 1 in
    // category 3. If any non-zero byte passed for a mark, the two would turn up among the titles.
    block.marks.at(9, 2) = 2;
    block.marks.at(1, 3) = 255;
    const OrderReport report = buildOrderReport(block, smallCatalogue());
    EXPECT_EQ(names(report.titles), (std::vector<std::string>{"1:Alpha"}));
    EXPECT_TRUE(report.missing.empty());
}

// Changed with the one capacity rule: an order of exactly 650,000 kB counted as fitting here
// while the browser's Space and the web server refused it.
TEST(BuildOrderReport, FitsWhileTheTotalStaysBelowTheCapacity) {
    // One record carries the whole total, so the three rows stand just below, on and just above
    // the limit. The streamed size tells which of them failed.
    for (const auto& [size, fits] : std::vector<std::pair<std::int32_t, bool>>{
             {649999, true}, {650000, false}, {650001, false}}) {
        CategoryRecords c;
        c[1] = {title("Big", 1, size)};
        EXPECT_EQ(buildOrderReport(storedBlock({{1, 1}}), c).fits(), fits) << size;
    }
}

TEST(BuildOrderReport, TellsAnInvalidFile) {
    order::TagBlock wrongSum = storedBlock({{1, 2}});
    // The right value for "123456" is 51. It can be overwritten after storedBlock has scrambled
    // the texts because the scrambling leaves this number alone: the report gives the 50 back
    // unchanged.
    wrongSum.checksum = 50;
    const OrderReport wrong = buildOrderReport(wrongSum, smallCatalogue());
    EXPECT_FALSE(wrong.valid);
    EXPECT_EQ(wrong.storedChecksum, 50);
    EXPECT_EQ(wrong.phoneChecksum, 51);
    // A wrong checksum makes the report invalid but does not keep the marks from being resolved.
    EXPECT_EQ(names(wrong.titles), (std::vector<std::string>{"1:Alpha"}));

    // Unscrambling is what makes the checksum agree: a block stored plain does not.
    order::TagBlock plain = storedBlock({});
    // buildOrderReport unscrambles once more by itself, so texts that are already plain come out
    // altered and no longer fit the stored checksum.
    order::unscrambleCustomer(plain);
    EXPECT_FALSE(buildOrderReport(plain, smallCatalogue()).valid);

    // An empty telephone number is invalid in itself: the checksum stored with it comes from the
    // same phoneChecksum as in a valid block.
    const OrderReport noPhone = buildOrderReport(storedBlock({}, ""), smallCatalogue());
    EXPECT_FALSE(noPhone.valid);
}

// Reduces the groups to their master texts, so that grouping and order can be compared without the
// titles.
std::vector<std::string> masters(const std::vector<PickGroup>& groups) {
    std::vector<std::string> out;
    out.reserve(groups.size());
    for (const PickGroup& g : groups) {
        out.push_back(g.master);
    }
    return out;
}

// The groups are the masters `katalog image` reads, in number order: "2" before "10", and
// "033" and "33" one master, not the CD number's text in byte order.
TEST(BuildPickList, GroupsByMasterNumberInNumberOrder) {
    // Zeta and Alpha Again share CD "7", 1000 + 500 = 1500 kB, and keep the report's order within
    // the group. Atlas on "K1" lands on master "1" and so leads the list, although its category is
    // the last.
    const OrderReport report =
        buildOrderReport(storedBlock({{1, 5}, {1, 2}, {2, 5}, {2, 9}, {3, 1}}), smallCatalogue());
    const std::vector<PickGroup> groups = buildPickList(report);
    EXPECT_EQ(masters(groups), (std::vector<std::string>{"1", "2", "3", "7", "10"}));
    EXPECT_EQ(names(groups[3].titles), (std::vector<std::string>{"1:Zeta", "1:Alpha Again"}));
    EXPECT_EQ(groups[3].subtotalKb, 1500);
    EXPECT_EQ(names(groups[0].titles), (std::vector<std::string>{"3:Atlas"}));
    // No title may be lost or counted twice on its way into the groups, so the subtotals must add
    // up to the report's total, here 404500 kB.
    std::int64_t sum = 0;
    for (const PickGroup& g : groups) {
        sum += g.subtotalKb;
    }
    EXPECT_EQ(sum, report.totalKb);
}

TEST(BuildPickList, PutsEveryFormOfOneNumberOnOneMasterAndTextsWithoutDigitsLast) {
    // Leading zeros and the letters before the digits drop out. "033", "33" and "cd033" all become
    // "33" with 300 + 120 + 2 = 422 kB; "CD65" and "065" become "65" with 490 + 1 = 491 kB.
    // "CD000" keeps one zero and becomes "0". The empty text and "K" have no digits, so they stay
    // as they are and follow the numbered groups.
    CategoryRecords c;
    c[1] = {title("Dark Racer", 1, 300, "033"), title("Golden Racer", 2, 120, "33"),
            title("Unknown", 3, 5, "K"), title("Blank", 4, 6, "")};
    c[2] = {title("My App", 1, 490, "CD65"), title("Other Tool", 2, 1, "065"),
            title("Third", 3, 2, "cd033"), title("Zero", 4, 7, "CD000")};
    const OrderReport report = buildOrderReport(
        storedBlock({{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {2, 2}, {2, 3}, {2, 4}}), c);
    const std::vector<PickGroup> groups = buildPickList(report);
    EXPECT_EQ(masters(groups), (std::vector<std::string>{"0", "33", "65", "", "K"}));
    EXPECT_EQ(names(groups[1].titles),
              (std::vector<std::string>{"1:Dark Racer", "1:Golden Racer", "2:Third"}));
    EXPECT_EQ(groups[1].subtotalKb, 422);
    EXPECT_EQ(names(groups[2].titles), (std::vector<std::string>{"2:My App", "2:Other Tool"}));
    // The flag separates groups keyed by a number from those keyed by the bare text of the CD
    // field.
    EXPECT_TRUE(groups[2].numbered);
    EXPECT_FALSE(groups[4].numbered);
    // The image reads each group's titles from the master of that number.
    for (const PickGroup& group : groups) {
        for (const OrderedTitle& t : group.titles) {
            // cdNumberDigits gives nothing for a text without digits, and then the text itself is
            // the key: "K" must be found in group "K".
            EXPECT_EQ(cdNumberDigits(t.record.cdNumber.view()).value_or(t.record.cdNumber.str()),
                      group.master)
                << t.record.name.str();
        }
    }

    Cp437Converter converter;
    const std::string text = formatPickList(report, groups, "o.ta4", ReportFormat::Text, converter);
    // The line breaks inside the searched texts pin each group's heading to a line of its own, and
    // "1 title" checks the singular.
    EXPECT_NE(text.find("8 titles from 5 master CDs\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCD 33: 3 titles, 422 kB\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCD 65: 2 titles, 491 kB\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nCD K: 1 title, 5 kB\n"), std::string::npos) << text;
}

TEST(FormatOrderReport, ShowsCustomerTitlesMissingMarksAndTotal) {
    Cp437Converter converter;
    CategoryRecords c = smallCatalogue();
    // Alpha, the record that mark {1, 2} points at, gets a name with byte 0x82, which is é in code
    // page 437. The converter has to turn it into the two UTF-8 bytes C3 A9 expected below.
    c[1][1].name = "Caf\x82";
    const OrderReport report = buildOrderReport(storedBlock({{1, 2}, {2, 3}}), c);
    const std::string text = formatOrderReport(report, "o.ta4", ReportFormat::Text, converter);
    // The whole text is compared, so a shifted column fails the test too. Mark {2, 3} has no
    // record and appears with its category's name and update number alone; 650000 - 2000 leaves
    // 648000 kB free.
    EXPECT_EQ(text,
              "Order file:  o.ta4\n"
              "Valid:       yes (telephone checksum 51)\n"
              "Customer:    Ivan Horvat\n"
              "Address:     Ilica 1, Zagreb\n"
              "Telephone:   123456\n"
              "Stored name: narudzba\n"
              "\n"
              "1 marked title:\n"
              "Category            Name                                      Code     Disks"
              "    Size kB  CD               Directory\n"
              "Igre                Caf\xC3\xA9                                      C            1"
              "       2000  3                DIR\n"
              "\n"
              "Marks with no record in the catalogue:\n"
              "Aplikacije          update 3\n"
              "\n"
              "Total: 2000 kB of 650000 kB, fits on one CD (648000 kB free)\n");
}

TEST(FormatOrderReport, WritesJsonLinesAndCsv) {
    Cp437Converter converter;
    const OrderReport report = buildOrderReport(storedBlock({{3, 1}, {2, 3}}), smallCatalogue());
    // One object per line, told apart by "type": the order's summary, then the titles, then the
    // missing marks, even though the missing one is in category 2 and the title in category 3.
    // Atlas's directory is a single backslash, which JSON has to double.
    EXPECT_EQ(formatOrderReport(report, "o.ta4", ReportFormat::Json, converter),
              "{\"type\":\"order\",\"file\":\"o.ta4\",\"valid\":true,\"checksum\":51,"
              "\"stored_checksum\":51,\"customer\":\"Ivan Horvat\",\"address\":\"Ilica 1, "
              "Zagreb\",\"phone\":\"123456\",\"file_name\":\"narudzba\",\"titles\":1,"
              "\"missing\":1,\"total_kb\":400000,\"capacity_kb\":650000,\"fits\":true}\n"
              "{\"type\":\"title\",\"category\":3,\"category_name\":\"CD aplikacije/igre\","
              "\"name\":\"Atlas\",\"code\":\"C\",\"disks\":1,\"size_kb\":400000,\"cd\":\"K1\","
              "\"directory\":\"\\\\\",\"update\":1}\n"
              "{\"type\":\"missing\",\"category\":2,\"category_name\":\"Aplikacije\","
              "\"update\":3}\n");
    // CSV has no summary line, so each row repeats the customer's data. The address is quoted
    // because of its comma. A missing mark leaves the record's columns empty but keeps its
    // category and update, with "no record" as the status.
    EXPECT_EQ(formatOrderReport(report, "o.ta4", ReportFormat::Csv, converter),
              "category,name,code,disks,size_kb,cd,directory,update,status,customer,address,"
              "phone\n"
              "3,Atlas,C,1,400000,K1,\\,1,ordered,Ivan Horvat,\"Ilica 1, Zagreb\",123456\n"
              "2,,,,,,,3,no record,Ivan Horvat,\"Ilica 1, Zagreb\",123456\n");
}

TEST(FormatPickList, PutsEachMasterCdOnceWithItsSubtotal) {
    Cp437Converter converter;
    const OrderReport report = buildOrderReport(storedBlock({{1, 5}, {2, 9}}), smallCatalogue());
    // The master CD rules the order, not the category: Viewer on CD 2 comes before the two
    // category 1 titles on CD 7. 700 + 1500 = 2200 kB leaves 647800 of the 650000 free.
    EXPECT_EQ(formatPickList(report, buildPickList(report), "o.ta4", ReportFormat::Text, converter),
              "Pick list for o.ta4: Ivan Horvat, 3 titles from 2 master CDs\n"
              "Address:   Ilica 1, Zagreb\n"
              "Telephone: 123456\n"
              "\n"
              "CD 2: 1 title, 700 kB\n"
              "  DIR                                       700 kB  Viewer (Aplikacije)\n"
              "\n"
              "CD 7: 2 titles, 1500 kB\n"
              "  DIR                                      1000 kB  Zeta (Igre)\n"
              "  DIR                                       500 kB  Alpha Again (Igre)\n"
              "\n"
              "Total: 2200 kB of 650000 kB, fits on the customer's CD (647800 kB free)\n");
}

// The bytes after the block get a warning.
TEST(ReadTagFile, TakesTheFirstBlockWarnsOfTheRestAndRefusesAShortFile) {
    testing_support::TempDir dir;
    const order::TagBlock block = storedBlock({{1, 2}});
    // The file is the block's memory byte for byte, so sizeof is also the file's size, 12133. Any
    // change to the size of TagBlock breaks the messages expected below.
    std::string bytes(reinterpret_cast<const char*>(&block), sizeof block);
    testing_support::writeBytes(dir / "long.ta4", bytes + "trailing");
    // One byte less than a block, the largest size that must still be refused as too short.
    testing_support::writeBytes(dir / "short.ta4", bytes.substr(0, 12132));
    runtime::FileSystem files(dir.str());
    DiagnosticList diagnostics;
    const auto read = readTagFile(files, "long.ta4", diagnostics);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::memcmp(&*read, &block, sizeof block), 0);
    // The one list serves all three reads and keeps growing: entry 0 belongs to long.ta4, entry 1
    // to short.ta4 and entry 2 to absent.ta4. The 8 bytes warned of are the word "trailing".
    ASSERT_EQ(diagnostics.size(), 1U);
    EXPECT_EQ(formatDiagnostic(diagnostics[0]),
              "long.ta4: warning: 8 bytes after the 12133-byte tag block are ignored");
    EXPECT_FALSE(diagnostics.hasError());

    EXPECT_FALSE(readTagFile(files, "short.ta4", diagnostics));
    EXPECT_FALSE(readTagFile(files, "absent.ta4", diagnostics));
    ASSERT_EQ(diagnostics.size(), 3U);
    // Changed when katalog order learnt to refuse what is no order: the line says so first.
    EXPECT_EQ(formatDiagnostic(diagnostics[1]),
              "short.ta4: error: not an order: 12132 bytes, shorter than a tag file (12133) "
              "(--force shows it anyway)");
    EXPECT_EQ(formatDiagnostic(diagnostics[2]),
              "absent.ta4: error: cannot open: no such file or directory");
}

// katalog order takes what the browser's L takes without forcing and refuses what is no
// order at all, in one line; --force shows it anyway with that line as a warning.
TEST(ReadTagFile, RefusesWhatIsNoOrderAndTakesEveryOrderTheBrowserLoads) {
    // A tag file's bytes from a plain block changed by `change`, its checksum holding or not.
    const auto tagBytes = [](const std::function<void(order::TagBlock&)>& change, bool valid) {
        order::TagBlock block = storedBlock({{1, 2}});
        // The change has to meet plain texts, and the checksum has to be taken after it and before
        // the texts are scrambled again. In any other order the stored number could miss the
        // telephone number in the file even when `valid` is set. Adding 1 makes it wrong on
        // purpose.
        order::unscrambleCustomer(block);
        change(block);
        block.checksum =
            static_cast<std::int16_t>(order::phoneChecksum(block.phone) + (valid ? 0 : 1));
        order::scrambleCustomer(block);
        return std::string(reinterpret_cast<const char*>(&block), sizeof block);
    };
    const auto same = [](order::TagBlock&) {};
    const auto controlByte = [](order::TagBlock& b) { b.address = std::string("Ilica\x01"); };
    // Raises just the length and leaves the characters alone, as damaged or foreign bytes would.
    const auto longName = [](order::TagBlock& b) { b.customerName.length = 200; };
    const std::string bytes = tagBytes(same, true);
    struct Case {
        const char* what;
        std::string bytes;
        std::string refusal;  // empty: read, without an error
    };
    // A checksum that holds outweighs the other signs, so padding or a control byte is then
    // accepted. With a wrong checksum a file of the exact size and with clean texts still passes,
    // while a longer file (12133 + 33067 = 45200 bytes), a control byte or an impossible length is
    // refused. Fewer than 12133 bytes cannot fill a block and are refused as well.
    const std::vector<Case> cases = {
        {"a tag file", bytes, ""},
        {"a padded tag file whose checksum holds", bytes + std::string(500, 'x'), ""},
        {"a tag file's size, the checksum wrong: its report says so", tagBytes(same, false), ""},
        {"a control byte, the checksum holding: L takes it", tagBytes(controlByte, true), ""},
        {"a category file's bytes", tagBytes(same, false) + std::string(33067, 'r'),
         "45200 bytes where a tag file has 12133, and the telephone checksum does not hold"},
        {"cut short", bytes.substr(0, 100), "100 bytes, shorter than a tag file (12133)"},
        {"a control byte, the checksum wrong", tagBytes(controlByte, false),
         "the address holds control bytes"},
        {"a length past its field, the checksum wrong", tagBytes(longName, false),
         "the customer's name is 200 characters long where its field holds 30"},
    };
    testing_support::TempDir dir;
    runtime::FileSystem files(dir.str());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::writeBytes(dir / "t.ta4", c.bytes);
        // New for each case, so that entry 0 below is this case's own message.
        DiagnosticList diagnostics;
        const auto read = readTagFile(files, "t.ta4", diagnostics);
        EXPECT_EQ(read.has_value(), c.refusal.empty());
        EXPECT_EQ(diagnostics.hasError(), !c.refusal.empty());
        if (!c.refusal.empty()) {
            EXPECT_EQ(formatDiagnostic(diagnostics[0]),
                      "t.ta4: error: not an order: " + c.refusal + " (--force shows it anyway)");
            // Forcing reports the same finding as a warning, without the hint about --force, and a
            // block comes back even from the file cut to 100 bytes.
            DiagnosticList forced;
            EXPECT_TRUE(readTagFile(files, "t.ta4", forced, true));
            EXPECT_FALSE(forced.hasError());
            EXPECT_EQ(formatDiagnostic(forced[0]), "t.ta4: warning: not an order: " + c.refusal);
        }
    }
}

// The browser marks titles with Space and saves the order with S; the tool reads the
// file it wrote.
TEST(OrderFromTheBrowser, ReadsBackCustomerTitlesTotalAndValidity) {
    testing_support::TempDir dir;
    // The update numbers 30 to 32 differ from the rows' positions, so a mark saved by position
    // would not find its title.
    testing_support::writeCategory(dir.path(), 1,
                                   {title("First", 30, 1000, "5"), title("Second", 31, 2000, "4"),
                                    title("Third", 32, 3000, "5")});
    testing_support::writeCategory(dir.path(), 2, testing_support::numberedRecords(20, 250));
    testing_support::writeCategory(dir.path(), 3, {title("Atlas", 77, 300000, "K9")});
    testing_support::Keys keys;
    // The keys must match the browser's prompts one for one: after S come the customer's name,
    // address, telephone number and file name, each closed by Enter. The file name "marko" becomes
    // marko.ta4.
    keys.start()
        .text(" ")  // First; the cursor moves to Second
        .down()     // Third
        .text(" ")
        .text("2")
        .down(4)  // the fifth program, update 5
        .text(" ")
        .text("3")
        .text(" ")
        .text("S")
        .text("Marko Maric")
        .enter()
        .text("Vukovarska 5")
        .enter()
        .text("098765432")
        .enter()
        .text("marko")
        .enter()
        .text("q")  // the key that closes "TA4 uspjesno snimljen!"
        .esc();
    const testing_support::ScriptedRun run = testing_support::runScripted(dir.path(), keys);
    // Checked first, because a script that ran dry no longer fits the prompts, and the failures
    // after it would only hide that.
    ASSERT_FALSE(run.ranOutOfKeys);
    ASSERT_TRUE(std::filesystem::exists(dir / "marko.ta4"));

    runtime::FileSystem files(dir.str());
    DiagnosticList diagnostics;
    const auto block = readTagFile(files, "marko.ta4", diagnostics);
    const auto categories = readCategories(files, diagnostics);
    // Both results are dereferenced next, so the test has to stop here if either read failed.
    ASSERT_TRUE(block && categories);
    const OrderReport report = buildOrderReport(*block, *categories);
    EXPECT_TRUE(report.valid);
    EXPECT_EQ(report.block.customerName.str(), "Marko Maric");
    EXPECT_EQ(report.block.address.str(), "Vukovarska 5");
    EXPECT_EQ(report.block.phone.str(), "098765432");
    EXPECT_EQ(report.block.fileName.str(), "marko");
    EXPECT_EQ(names(report.titles),
              (std::vector<std::string>{"1:First", "1:Third", "2:TITLE 0004", "3:Atlas"}));
    EXPECT_EQ(report.totalKb, 1000 + 3000 + 250 + 300000);
    // The browser kept its own sum while the titles were marked; it and the report must both come
    // to 304250 kB.
    EXPECT_EQ(report.totalKb, run.lastPass().order.used);
    EXPECT_TRUE(report.missing.empty());

    const std::vector<PickGroup> groups = buildPickList(report);
    ASSERT_EQ(groups.size(), 3U);
    EXPECT_EQ(groups[0].master, "1");  // the numbered records' CD
    EXPECT_EQ(groups[1].master, "5");
    EXPECT_EQ(names(groups[1].titles), (std::vector<std::string>{"1:First", "1:Third"}));
    EXPECT_EQ(groups[2].master, "9");  // "K9"
}

}  // namespace
}  // namespace katalog

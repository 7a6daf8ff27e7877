/*
 * Joins a tag file's marks with the catalogue's records into an OrderReport and renders it as
 * text, CSV or JSON, either title by title or grouped by master CD. readTagFile and readCategories
 * fetch the input and put their failures into the caller's DiagnosticList. buildOrderReport
 * resolves the marks, and buildPickList regroups the titles it found. The customer's fields stay
 * scrambled until buildOrderReport, so the formatters must read them from the report's block and
 * not from the one readTagFile returned. The formatters only return strings; what is wrong with an
 * order comes separately from orderFindings.
 */
#include "katalog/order/order_report.hpp"

#include <algorithm>
#include <cerrno>
#include <map>
#include <string_view>
#include <tuple>
#include <variant>

#include "catalogue/category_files.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/base/record_store.hpp"
#include "katalog/base/record_text.hpp"
#include "katalog/base/text_output.hpp"
#include "order/saving.hpp"
#include "order/tag_codec.hpp"
#include "order/tag_file.hpp"
#include "platform/io_stop.hpp"

namespace katalog {

namespace {

// Column widths of the title table: each text field's own maximum.
constexpr std::size_t CATEGORY_COLUMN_WIDTH = 18;
constexpr std::size_t NAME_COLUMN_WIDTH = 40;
constexpr std::size_t CODE_COLUMN_WIDTH = 8;
constexpr std::size_t DISKS_COLUMN_WIDTH = 5;
constexpr std::size_t SIZE_COLUMN_WIDTH = 10;
constexpr std::size_t CD_COLUMN_WIDTH = 15;

// Removes spaces only. It takes off the padding left at a line's end when the last column is
// empty.
std::string trimRight(std::string text) {
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// The directory comes last and unpadded, so a long one pushes no other column out of place.
std::string titleRow(const OrderedTitle& title, Cp437Converter& converter) {
    const catalogue::CdRecord& r = title.record;
    std::string row = padRight(categoryName(title.category), CATEGORY_COLUMN_WIDTH) + "  ";
    row += padRight(converter.toUtf8(r.name.view()), NAME_COLUMN_WIDTH) + "  ";
    row += padRight(converter.toUtf8(r.code.view()), CODE_COLUMN_WIDTH) + " ";
    row += padLeft(std::to_string(r.disks.get()), DISKS_COLUMN_WIDTH) + " ";
    row += padLeft(std::to_string(r.sizeKb.get()), SIZE_COLUMN_WIDTH) + "  ";
    row += padRight(converter.toUtf8(r.cdNumber.view()), CD_COLUMN_WIDTH) + "  ";
    row += converter.toUtf8(r.directory.view());
    return trimRight(row) + "\n";
}

// Repeats the widths and gaps of titleRow, one space around Disks and two elsewhere; a change to
// one must be made in the other or the headings drift off their columns.
std::string titleHeading() {
    std::string row =
        padRight("Category", CATEGORY_COLUMN_WIDTH) + "  " + padRight("Name", NAME_COLUMN_WIDTH) +
        "  " + padRight("Code", CODE_COLUMN_WIDTH) + " " + padLeft("Disks", DISKS_COLUMN_WIDTH) +
        " " + padLeft("Size kB", SIZE_COLUMN_WIDTH) + "  " + padRight("CD", CD_COLUMN_WIDTH) +
        "  Directory";
    return row + "\n";
}

// `cd` is the phrase for the disc put into the sentence, such as "one CD" in the report and "the
// customer's CD" in the pick list.
std::string totalLine(const OrderReport& report, std::string_view cd) {
    std::string line = "Total: " + std::to_string(report.totalKb) + " kB of " +
                       std::to_string(order::CD_CAPACITY_KB) + " kB, ";
    // Signed, so an order below the capacity gives a negative number: 100 kB under is -100 here
    // and is printed negated as "100 kB free".
    const std::int64_t over = report.totalKb - order::CD_CAPACITY_KB;
    if (report.fits()) {
        line += "fits on " + std::string(cd) + " (" + std::to_string(-over) + " kB free)";
    } else if (over == 0) {
        // An order must stay below the capacity, as Space refuses the mark that reaches it.
        line += "does not fit on " + std::string(cd) + " (no kB free)";
    } else {
        line += "does not fit on " + std::string(cd) + " (" + std::to_string(over) + " kB over)";
    }
    return line + "\n";
}

// An invalid order with an empty telephone number is named as such, because two checksums side by
// side would not show that there was no number to sum.
std::string validityText(const OrderReport& report) {
    if (report.valid) {
        return "yes (telephone checksum " + std::to_string(report.phoneChecksum) + ")";
    }
    if (report.block.phone.empty()) {
        return "no (the telephone number is empty)";
    }
    return "no (telephone checksum " + std::to_string(report.phoneChecksum) + ", stored " +
           std::to_string(report.storedChecksum) + ")";
}

// Relies on buildOrderReport having unscrambled the block. The path has its control bytes taken
// out, since a file's name may hold bytes that would act on a terminal.
std::string customerText(const OrderReport& report, const std::string& tagPath,
                         Cp437Converter& converter) {
    const order::TagBlock& b = report.block;
    std::string text = "Order file:  " + withoutControlBytes(tagPath) + "\n";
    text += "Valid:       " + validityText(report) + "\n";
    text += "Customer:    " + converter.toUtf8(b.customerName.view()) + "\n";
    text += "Address:     " + converter.toUtf8(b.address.view()) + "\n";
    text += "Telephone:   " + converter.toUtf8(b.phone.view()) + "\n";
    text += "Stored name: " + converter.toUtf8(b.fileName.view()) + "\n";
    return text;
}

// Starts with its own blank line and is empty when nothing is missing, so callers can append it
// without a test.
std::string missingText(const OrderReport& report) {
    if (report.missing.empty()) {
        return "";
    }
    std::string text = "\nMarks with no record in the catalogue:\n";
    for (const MissingMark& mark : report.missing) {
        text += padRight(categoryName(mark.category), CATEGORY_COLUMN_WIDTH) + "  update " +
                std::to_string(mark.update) + "\n";
    }
    return text;
}

// The first line of both JSON forms. Its "titles" and "missing" counts let a reader check that the
// lines after it arrived complete; in a pick list the titles sit inside the "cd" objects instead
// of on lines of their own.
std::string orderJson(const OrderReport& report, const std::string& tagPath,
                      Cp437Converter& converter) {
    const order::TagBlock& b = report.block;
    std::string line = "{\"type\":\"order\",\"file\":" + jsonString(tagPath);
    line += ",\"valid\":" + std::string(report.valid ? "true" : "false");
    line += ",\"checksum\":" + std::to_string(report.phoneChecksum);
    line += ",\"stored_checksum\":" + std::to_string(report.storedChecksum);
    line += ",\"customer\":" + jsonString(converter.toUtf8(b.customerName.view()));
    line += ",\"address\":" + jsonString(converter.toUtf8(b.address.view()));
    line += ",\"phone\":" + jsonString(converter.toUtf8(b.phone.view()));
    line += ",\"file_name\":" + jsonString(converter.toUtf8(b.fileName.view()));
    line += ",\"titles\":" + std::to_string(report.titles.size());
    line += ",\"missing\":" + std::to_string(report.missing.size());
    line += ",\"total_kb\":" + std::to_string(report.totalKb);
    line += ",\"capacity_kb\":" + std::to_string(order::CD_CAPACITY_KB);
    line += ",\"fits\":" + std::string(report.fits() ? "true" : "false") + "}\n";
    return line;
}

// Returns a complete object without a line end, because pickGroupJson nests it in an array.
// formatOrderReport cuts off its first character, so the text must go on starting with the brace.
std::string titleJsonObject(const OrderedTitle& title, Cp437Converter& converter) {
    return "{\"category\":" + std::to_string(title.category) +
           ",\"category_name\":" + jsonString(categoryName(title.category)) + "," +
           recordJsonMembers(title.record, converter) + "}";
}

// One object a line, and an empty string when no mark is missing.
std::string missingJson(const OrderReport& report) {
    std::string text;
    for (const MissingMark& mark : report.missing) {
        text += "{\"type\":\"missing\",\"category\":" + std::to_string(mark.category) +
                ",\"category_name\":" + jsonString(categoryName(mark.category)) +
                ",\"update\":" + std::to_string(mark.update) + "}\n";
    }
    return text;
}

// The customer's columns that every CSV row of an order carries.
std::vector<std::string> customerFields(const OrderReport& report, Cp437Converter& converter) {
    return {converter.toUtf8(report.block.customerName.view()),
            converter.toUtf8(report.block.address.view()),
            converter.toUtf8(report.block.phone.view())};
}

// Puts the category number before the record's own fields. The columns must stay in the order of
// the heading in formatOrderReport, which adds the status and the customer after them.
std::vector<std::string> titleCsvFields(const OrderedTitle& title, Cp437Converter& converter) {
    std::vector<std::string> fields = {std::to_string(title.category)};
    const std::vector<std::string> record = recordFields(title.record, converter);
    fields.insert(fields.end(), record.begin(), record.end());
    return fields;
}

// A CSV line of an order: its own fields, then the customer's.
std::string orderCsvLine(std::vector<std::string> fields,
                         const std::vector<std::string>& customer) {
    fields.insert(fields.end(), customer.begin(), customer.end());
    return csvLine(fields);
}

// The comma goes before each title but the first, so the array never ends in one. The "cd" member
// is the group's master as buildPickList made it, without leading zeros, while the title objects
// are built from the unchanged record.
std::string pickGroupJson(const PickGroup& group, Cp437Converter& converter) {
    std::string text = "{\"type\":\"cd\",\"cd\":" + jsonString(converter.toUtf8(group.master)) +
                       ",\"subtotal_kb\":" + std::to_string(group.subtotalKb) + ",\"titles\":[";
    for (std::size_t i = 0; i < group.titles.size(); ++i) {
        text += (i > 0 ? "," : "") + titleJsonObject(group.titles[i], converter);
    }
    return text + "]}\n";
}

// One JSON object a line: the order, then each master CD with its titles nested, then the marks
// without a record.
std::string pickListJson(const OrderReport& report, const std::vector<PickGroup>& groups,
                         const std::string& tagPath, Cp437Converter& converter) {
    std::string text = orderJson(report, tagPath, converter);
    for (const PickGroup& group : groups) {
        text += pickGroupJson(group, converter);
    }
    return text + missingJson(report);
}

std::string pickListCsv(const OrderReport& report, const std::vector<PickGroup>& groups,
                        Cp437Converter& converter) {
    const std::vector<std::string> customer = customerFields(report, converter);
    std::string text = csvLine({"cd", "directory", "size_kb", "category", "name", "code", "update",
                                "customer", "address", "phone"});
    for (const PickGroup& group : groups) {
        for (const OrderedTitle& title : group.titles) {
            const catalogue::CdRecord& r = title.record;
            text +=
                orderCsvLine({converter.toUtf8(r.cdNumber.view()),
                              converter.toUtf8(r.directory.view()), std::to_string(r.sizeKb.get()),
                              std::to_string(title.category), converter.toUtf8(r.name.view()),
                              converter.toUtf8(r.code.view()), std::to_string(r.update.get())},
                             customer);
        }
    }
    // An order with no titles still gives one row: seven empty fields for the title's columns,
    // then the three of the customer, matching the ten of the heading. Without it the customer
    // would be lost from the output.
    if (groups.empty()) {
        text += orderCsvLine({"", "", "", "", "", "", ""}, customer);
    }
    return text;
}

std::string pickGroupText(const PickGroup& group, Cp437Converter& converter) {
    std::string text = "\nCD " + converter.toUtf8(group.master) + ": " +
                       counted(group.titles.size(), "title") + ", " +
                       std::to_string(group.subtotalKb) + " kB\n";
    for (const OrderedTitle& title : group.titles) {
        const catalogue::CdRecord& r = title.record;
        text +=
            trimRight("  " + padRight(converter.toUtf8(r.directory.view()), 34) + " " +
                      padLeft(std::to_string(r.sizeKb.get()), SIZE_COLUMN_WIDTH) + " kB  " +
                      converter.toUtf8(r.name.view()) + " (" + categoryName(title.category) + ")") +
            "\n";
    }
    return text;
}

std::string pickListText(const OrderReport& report, const std::vector<PickGroup>& groups,
                         const std::string& tagPath, Cp437Converter& converter) {
    std::string text = "Pick list for " + withoutControlBytes(tagPath) + ": " +
                       converter.toUtf8(report.block.customerName.view()) + ", " +
                       counted(report.titles.size(), "title") + " from " +
                       counted(groups.size(), "master CD") + "\n";
    text += "Address:   " + converter.toUtf8(report.block.address.view()) + "\n";
    text += "Telephone: " + converter.toUtf8(report.block.phone.view()) + "\n";
    // Validity is mentioned only when it fails, and the reason is the wording the order report
    // uses.
    if (!report.valid) {
        text += "The tag file is not valid: " + validityText(report) + "\n";
    }
    for (const PickGroup& group : groups) {
        text += pickGroupText(group, converter);
    }
    text += missingText(report);
    text += "\n" + totalLine(report, "the customer's CD");
    return text;
}

}  // namespace

std::string cannotBeRead(const runtime::IoStop& stop) {
    return fileErrorInWords(stop);
}

// Gives one warning a mark and a single error for the sum. That error is what makes hasError true
// for the caller, so missing marks fail the run however few they are; with none missing the list
// is empty.
DiagnosticList unansweredMarks(const OrderReport& report, const std::string& tagPath) {
    DiagnosticList out;
    for (const MissingMark& mark : report.missing) {
        out.add({Severity::Warning, tagPath, 0, 0, "",
                 "update " + std::to_string(mark.update) + " is marked in " +
                     categoryName(mark.category) + " but no record has it"});
    }
    // Counts marks and not titles, as one mark can bring in several records. titleMarks holds the
    // marks that found at least one, so the sum is the number of marks looked at.
    const std::size_t marks = report.titleMarks + report.missing.size();
    if (report.missing.empty()) {
        return out;
    }
    // Strictly more than half: 3 missing of 5 gives 6 > 5 and the warning, while 2 of 4 gives 4 >
    // 4 and none.
    if (report.missing.size() * 2 > marks) {
        out.add({Severity::Warning, tagPath, 0, 0, "",
                 "most marks have no record: the order was probably made from another "
                 "catalogue than the one in this folder"});
    }
    out.add({Severity::Error, tagPath, 0, 0, "",
             std::to_string(report.missing.size()) + " of " + std::to_string(marks) +
                 " marks have no record in the catalogue"});
    return out;
}

// Both errors can appear together, since a wrong checksum does not stop the marks from being
// resolved.
DiagnosticList orderFindings(const OrderReport& report, const std::string& tagPath) {
    DiagnosticList findings = unansweredMarks(report, tagPath);
    if (!report.valid) {
        findings.add({Severity::Error, tagPath, 0, 0, "",
                      "the telephone checksum does not match: the file is not valid"});
    }
    return findings;
}

std::string categoryName(int category) {
    return std::string(catalogue::categoryDisplayName(category));
}

// Categories count from 1, so slot 0 keeps its initial value and the index is the category number
// itself.
order::CategorySpans spansOf(const CategoryRecords& categories) {
    order::CategorySpans spans{};
    for (int c = 1; c <= catalogue::CATEGORY_COUNT; ++c) {
        spans[static_cast<std::size_t>(c)] = categories[static_cast<std::size_t>(c)];
    }
    return spans;
}

// Expects the block as it was stored, with the customer's fields still scrambled: it unscrambles
// its own copy. A block that was unscrambled beforehand would go through that step twice.
OrderReport buildOrderReport(const order::TagBlock& stored, const CategoryRecords& categories) {
    OrderReport report;
    report.block = stored;
    // Must come before the checksum is worked out, which needs the telephone number in plain form.
    order::unscrambleCustomer(report.block);
    report.storedChecksum = report.block.checksum.get();
    report.phoneChecksum = order::phoneChecksum(report.block.phone);
    report.valid = order::hasValidChecksum(report.block);
    const order::CategorySpans spans = spansOf(categories);
    // One flag for each pair of category and update, set when a record answers the mark. The
    // second pass below finds the missing marks by it.
    std::vector<bool> answered(static_cast<std::size_t>(order::MARK_CATEGORIES * order::MAXP));
    order::forEachMarked(report.block, spans, [&](int category, const catalogue::CdRecord& record) {
        report.titles.push_back({category, record});
        const std::size_t at = order::MarkTable::index(record.update.get(), category);
        // Counts a mark at its first record only. If two records of category 3 both carry update
        // 7, titles grows by 2 and titleMarks by 1.
        report.titleMarks += answered[at] ? 0 : 1;
        answered[at] = true;
    });
    report.totalKb = order::markedKb(report.block, spans);
    // Walks the whole mark table for marks that no record answered, so the missing ones come out
    // ordered by category and then by update.
    for (int category = 1; category <= catalogue::CATEGORY_COUNT; ++category) {
        for (int update = 1; update <= order::MAXP; ++update) {
            if (order::isMarked(report.block, update, category) &&
                !answered[order::MarkTable::index(update, category)]) {
                report.missing.push_back({category, update});
            }
        }
    }
    return report;
}

// Collects the digits wherever they stand and drops leading zeros: "CD-007" gives "7", "12-A3"
// gives "123" and "000" gives "0". A text without digits gives nothing, which is different from
// the number zero.
std::optional<std::string> cdNumberDigits(std::string_view cdNumber) {
    std::string digits;
    for (const char ch : cdNumber) {
        if (ch >= '0' && ch <= '9') {
            digits += ch;
        }
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    const std::size_t first = digits.find_first_not_of('0');
    // When only zeros were found there is no first other digit, and a single "0" is kept so that
    // the result is never empty.
    return first == std::string::npos ? "0" : digits.substr(first);
}

// Records whose CD numbers differ only in leading zeros or in other characters share a group:
// "007" and "CD 7" both go under "7". Inside a group the titles keep the report's order. A group
// comes into being only with a title, so none is empty.
std::vector<PickGroup> buildPickList(const OrderReport& report) {
    // Numbers without leading zeros compare as numbers by length, then digit by digit; the
    // texts with no number come after them.
    using GroupKey = std::tuple<bool, std::size_t, std::string>;
    std::map<GroupKey, PickGroup> byMaster;  // std::string orders bytes as unsigned
    for (const OrderedTitle& title : report.titles) {
        const std::string cd = title.record.cdNumber.str();
        const std::optional<std::string> number = cdNumberDigits(cd);
        const std::string master = number.value_or(cd);
        // false sorts before true, so numbered masters come first. "9" has the key (false, 1, "9")
        // and "10" has (false, 2, "10"), which puts 9 before 10 where plain text order would not.
        // Texts without a number get length 0 and sort by their bytes alone.
        PickGroup& group = byMaster[{!number, number ? master.size() : std::size_t{0}, master}];
        group.master = master;
        group.numbered = number.has_value();
        group.titles.push_back(title);
        group.subtotalKb += title.record.sizeKb.get();
    }
    std::vector<PickGroup> groups;
    groups.reserve(byMaster.size());
    // The map is walked in key order, so the vector is already sorted; the groups are moved out
    // because the map is dropped afterwards.
    for (auto& entry : byMaster) {
        groups.push_back(std::move(entry.second));
    }
    return groups;
}

namespace {

// Gives the first thing wrong with a customer field, or nothing. The length is tested before the
// content, as the stored length can claim more characters than the field has room for.
template <std::size_t N>
std::optional<std::string> textProblem(const runtime::Text<N>& text, std::string_view what) {
    if (text.length > N) {
        return std::string(what) + " is " + std::to_string(text.length) +
               " characters long where its field holds " + std::to_string(N);
    }
    if (!order::isTagText(text)) {
        return std::string(what) + " holds control bytes";
    }
    return std::nullopt;
}

// Why a file the terminal's L would not take without forcing is no order at all, or nothing
// when it is one whose checksum merely does not hold. `plain` is its block unscrambled.
std::optional<std::string> notAnOrder(const order::StoredTagFile& stored,
                                      const order::TagBlock& plain) {
    constexpr auto BLOCK = static_cast<std::int64_t>(order::TAG_BLOCK_SIZE);
    // Comes first, since the checks after it judge a block that was read whole.
    if (!stored.whole()) {
        return std::to_string(stored.blockBytes) + " bytes, shorter than a tag file (" +
               std::to_string(BLOCK) + ")";
    }
    // A wrong size alone is not enough: a file with bytes after the block is still taken as an
    // order if its checksum holds. A file of the right size with a bad checksum goes on to the
    // text checks.
    if (stored.fileBytes != BLOCK && !order::hasValidChecksum(plain)) {
        return std::to_string(stored.fileBytes) + " bytes where a tag file has " +
               std::to_string(BLOCK) + ", and the telephone checksum does not hold";
    }
    // The problems are tried in this order and only the first is reported.
    for (const auto& problem :
         {textProblem(plain.customerName, "the customer's name"),
          textProblem(plain.address, "the address"), textProblem(plain.phone, "the telephone"),
          textProblem(plain.fileName, "the stored file name")}) {
        if (problem) {
            return problem;
        }
    }
    return std::nullopt;
}

}  // namespace

// Gives nothing when the file cannot be read or, without `force`, when it is no order; the reason
// is then in `diagnostics`. A file whose only fault is its checksum is returned without a word
// here, because orderFindings reports that from the finished report.
std::optional<order::TagBlock> readTagFile(runtime::FileSystem& files, const std::string& path,
                                           DiagnosticList& diagnostics, bool force) {
    auto read = order::readStoredTagFile(files, path);
    if (const auto* stop = std::get_if<runtime::IoStop>(&read)) {
        diagnostics.add({Severity::Error, path, 0, 0, "", cannotBeRead(*stop)});
        return std::nullopt;
    }
    const order::StoredTagFile& stored = std::get<order::StoredTagFile>(read);
    // A second copy, unscrambled for the checks alone; the stored one stays as it was read.
    order::TagBlock plain = stored.block;
    order::unscrambleCustomer(plain);
    if (order::loadVerdict(stored.blockBytes, plain) != order::LoadVerdict::Valid) {
        if (const std::optional<std::string> why = notAnOrder(stored, plain)) {
            if (!force) {
                diagnostics.add({Severity::Error, path, 0, 0, "",
                                 "not an order: " + *why + " (--force shows it anyway)"});
                return std::nullopt;
            }
            // With `force` the same reason becomes a warning, so it does not fail the run by
            // itself.
            diagnostics.add({Severity::Warning, path, 0, 0, "", "not an order: " + *why});
        }
    }
    const auto size = stored.fileBytes;
    if (size > static_cast<std::int64_t>(order::TAG_BLOCK_SIZE)) {
        // The subtraction is unsigned and stands after the size test, so it cannot wrap. A file 3
        // bytes too long gives 3.
        const auto extra = static_cast<std::uint64_t>(size) - order::TAG_BLOCK_SIZE;
        diagnostics.add({Severity::Warning, path, 0, 0, "",
                         counted(extra, "byte") + " after the " +
                             std::to_string(order::TAG_BLOCK_SIZE) + "-byte tag block " +
                             (extra == 1 ? "is" : "are") + " ignored"});
    }
    // Handed back still scrambled, as buildOrderReport expects it.
    return stored.block;
}

// All or nothing: one category file that cannot be read makes the result empty, since its titles
// would otherwise look like marks without a record. The loop still goes on after a failure, so one
// run names all the files in trouble.
std::optional<CategoryRecords> readCategories(runtime::FileSystem& files,
                                              DiagnosticList& diagnostics) {
    CategoryRecords categories;
    // Kept apart from `diagnostics` until the loop is over, so that a folder without a catalogue
    // gets one message instead of one for each category.
    DiagnosticList failures;
    int missing = 0;
    for (int category = 1; category <= catalogue::CATEGORY_COUNT; ++category) {
        const std::string name = catalogue::categoryFileName(category);
        try {
            categories[static_cast<std::size_t>(category)] =
                readCategoryContent(files, name).records;
        } catch (const runtime::IoStop& e) {
            failures.add({Severity::Error, name, 0, 0, "", cannotBeRead(e)});
            // Only files that do not exist count here. If one is there but unreadable, the total
            // stays below CATEGORY_COUNT and the failures are listed one by one.
            missing += e.systemError() == ENOENT ? 1 : 0;
        }
    }
    if (missing == catalogue::CATEGORY_COUNT) {
        diagnostics.add(noCatalogue(files.directory(), "--dir names the folder that holds them"));
        return std::nullopt;
    }
    diagnostics.add(failures);
    if (failures.hasError()) {
        return std::nullopt;
    }
    return categories;
}

std::string formatOrderReport(const OrderReport& report, const std::string& tagPath,
                              ReportFormat format, Cp437Converter& converter) {
    std::string text;
    if (format == ReportFormat::Json) {
        text += orderJson(report, tagPath, converter);
        for (const OrderedTitle& title : report.titles) {
            // Cuts the opening brace off the title's object so that "type" can stand first:
            // {"category":3,...} becomes {"type":"title","category":3,...}.
            text += "{\"type\":\"title\"," + titleJsonObject(title, converter).substr(1) + "\n";
        }
        return text + missingJson(report);
    }
    if (format == ReportFormat::Csv) {
        const std::vector<std::string> customer = customerFields(report, converter);
        // Callers pass the nine fields from category to status; the three of the customer are
        // added here to make the twelve of the heading.
        const auto line = [&](std::vector<std::string> fields) {
            fields.insert(fields.end(), customer.begin(), customer.end());
            text += csvLine(fields);
        };
        text += csvLine({"category", "name", "code", "disks", "size_kb", "cd", "directory",
                         "update", "status", "customer", "address", "phone"});
        for (const OrderedTitle& title : report.titles) {
            std::vector<std::string> fields = titleCsvFields(title, converter);
            fields.emplace_back("ordered");
            line(std::move(fields));
        }
        for (const MissingMark& mark : report.missing) {
            // The six record columns between the category and the update are left empty, which
            // keeps "no record" under status.
            line({std::to_string(mark.category), "", "", "", "", "", "",
                  std::to_string(mark.update), "no record"});
        }
        // As in the pick list, an order without marks still gets a row, so that its customer
        // shows.
        if (report.titles.empty() && report.missing.empty()) {
            line({"", "", "", "", "", "", "", "", "no marks"});
        }
        return text;
    }
    text += customerText(report, tagPath, converter);
    text += "\n" + counted(report.titles.size(), "marked title") + ":\n";
    if (!report.titles.empty()) {
        text += titleHeading();
        for (const OrderedTitle& title : report.titles) {
            text += titleRow(title, converter);
        }
    }
    text += missingText(report);
    text += "\n" + totalLine(report, "one CD");
    return text;
}

// `groups` must come from buildPickList on the same report: the titles and subtotals are taken
// from the groups, the customer, total and missing marks from the report.
std::string formatPickList(const OrderReport& report, const std::vector<PickGroup>& groups,
                           const std::string& tagPath, ReportFormat format,
                           Cp437Converter& converter) {
    if (format == ReportFormat::Json) {
        return pickListJson(report, groups, tagPath, converter);
    }
    if (format == ReportFormat::Csv) {
        return pickListCsv(report, groups, converter);
    }
    return pickListText(report, groups, tagPath, converter);
}

}  // namespace katalog

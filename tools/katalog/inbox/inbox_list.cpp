/*
 * Turns the orders it is given into listing rows and formats those rows as a table, CSV or JSON.
 * listOrders starts a row from the order's own state and note, then has readOrder parse the file
 * and check it against the catalogue; only a waiting order's state is changed by what that finds.
 * formatListing works on the finished rows alone and opens no file. The helpers keep no state
 * between calls. The code that makes orders also uses readOrder, oneLine and shortReason, so a
 * change to them shows there too.
 */
#include "katalog/inbox/inbox_list.hpp"

#include <array>
#include <ctime>

#include "katalog/base/diagnostic.hpp"
#include "katalog/base/file_error.hpp"
#include "katalog/base/text_output.hpp"
#include "platform/file_system.hpp"
#include "platform/io_stop.hpp"

namespace katalog::inbox {

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;
// A date of 10 characters, a space and a time of 8 make 19, the length arrivalText gives for a
// four-digit year.
constexpr std::size_t ARRIVED_WIDTH = 19;
constexpr std::size_t REFERENCE_WIDTH = 20;
constexpr std::size_t CUSTOMER_WIDTH = 30;
constexpr std::size_t TITLES_WIDTH = 6;
constexpr std::size_t KB_WIDTH = 8;

std::string inWords(const Diagnostic& finding) {
    return finding.field.empty() ? finding.message : finding.field + ": " + finding.message;
}

void addErrors(const DiagnosticList& findings, std::vector<std::string>& errors) {
    if (!findings.hasError()) {
        return;
    }
    // The errors first; the warnings then name what an error line counts (the marks no
    // record answers).
    for (const Severity severity : {Severity::Error, Severity::Warning}) {
        for (const Diagnostic& finding : findings) {
            if (finding.severity == severity) {
                errors.push_back(withoutControlBytes(inWords(finding)));
            }
        }
    }
}

std::string stateText(const ListedOrder& listed) {
    if (listed.note.empty()) {
        return stateName(listed.shown);
    }
    if (listed.shown == OrderState::Made) {
        return stateName(listed.shown) + " " + listed.note;
    }
    // The table keeps a long reason's first findings; CSV and JSON hold them all.
    return stateName(listed.shown) + ": " + shortReason(listed.note);
}

std::string tableLine(const ListedOrder& listed) {
    std::string line = padRight(arrivalText(listed.order.arrivedNs), ARRIVED_WIDTH) + "  ";
    // The file name reaches this line raw and is stripped here; the customer was already stripped
    // when listOrders filled the row.
    line += padRight(withoutControlBytes(listed.order.name), REFERENCE_WIDTH) + "  ";
    line += padRight(listed.customer, CUSTOMER_WIDTH) + "  ";
    line += padLeft(std::to_string(listed.titles), TITLES_WIDTH) + "  ";
    line += padLeft(std::to_string(listed.totalKb), KB_WIDTH) + "  ";
    return line + stateText(listed) + "\n";
}

// Uses the same widths, padding sides and two-space gaps as tableLine. A column changed in one has
// to change in the other, or the headings no longer stand over their values.
std::string tableHeading() {
    return padRight("Arrived", ARRIVED_WIDTH) + "  " + padRight("Reference", REFERENCE_WIDTH) +
           "  " + padRight("Customer", CUSTOMER_WIDTH) + "  " + padLeft("Titles", TITLES_WIDTH) +
           "  " + padLeft("kB", KB_WIDTH) + "  State\n";
}

// Counts by the state shown, so a waiting order that cannot be made counts as failed. The state's
// numeric value is the index, which ties counts[0], counts[1] and counts[2] to new, made and
// failed; a value past 2 makes at() throw instead of writing outside the array.
std::string summaryLine(const std::vector<ListedOrder>& orders) {
    std::array<std::size_t, 3> counts{};
    for (const ListedOrder& listed : orders) {
        ++counts.at(static_cast<std::size_t>(listed.shown));
    }
    return counted(orders.size(), "order") + ": " + std::to_string(counts[0]) + " new, " +
           std::to_string(counts[1]) + " made, " + std::to_string(counts[2]) + " failed\n";
}

// The values stand in the order of the header row in formatListing; the two must change together.
std::vector<std::string> csvFields(const ListedOrder& listed) {
    return {arrivalText(listed.order.arrivedNs),
            listed.order.name,
            listed.customer,
            std::to_string(listed.titles),
            std::to_string(listed.totalKb),
            stateName(listed.shown),
            listed.note};
}

// The note goes under "image" or "reason" depending on the state shown, and the other key gets an
// empty string. A new order has both empty, so the set of keys is the same on each line.
std::string jsonLine(const ListedOrder& listed) {
    return "{\"arrived\":" + jsonString(arrivalText(listed.order.arrivedNs)) +
           ",\"reference\":" + jsonString(listed.order.name) +
           ",\"customer\":" + jsonString(listed.customer) +
           ",\"titles\":" + std::to_string(listed.titles) +
           ",\"total_kb\":" + std::to_string(listed.totalKb) +
           ",\"state\":" + jsonString(stateName(listed.shown)) +
           ",\"image\":" + jsonString(listed.shown == OrderState::Made ? listed.note : "") +
           ",\"reason\":" + jsonString(listed.shown == OrderState::Failed ? listed.note : "") +
           "}\n";
}

}  // namespace

OrderReading readOrder(const fs::path& path, const CategoryRecords& categories) {
    OrderReading reading;
    DiagnosticList read;
    // A bare file name such as "a.tag" has an empty parent path; "." stands in for it.
    const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
    try {
        runtime::FileSystem files(folder.string());
        const auto block = readTagFile(files, path.filename().string(), read);
        if (block) {
            reading.report = buildOrderReport(*block, categories);
            read.add(orderFindings(*reading.report, path.string()));
        }
    } catch (const runtime::IoStop& stop) {
        // Findings gathered before the stop are dropped, and the file error alone is the reason.
        reading.errors.push_back(fileErrorInWords(stop));
        return reading;
    }
    addErrors(read, reading.errors);
    // Keeps the rule that makeTaken builds on: when errors is empty, report is set. Both can be
    // set at once, when the file parses but has error findings.
    if (!reading.report && reading.errors.empty()) {
        reading.errors.emplace_back("it cannot be read as a tag file");
    }
    return reading;
}

std::vector<ListedOrder> listOrders(const std::vector<InboxOrder>& orders,
                                    const CategoryRecords& categories, Cp437Converter& converter) {
    std::vector<ListedOrder> listed;
    listed.reserve(orders.size());
    for (const InboxOrder& order : orders) {
        ListedOrder row;
        row.order = order;
        row.shown = order.state;
        row.note = oneLine(order.note);
        OrderReading reading;
        if (const auto problem = notAnOrderFile(order.path)) {
            reading.errors.push_back(*problem);
        } else {
            reading = readOrder(order.path, categories);
        }
        if (reading.report) {
            row.customer =
                withoutControlBytes(converter.toUtf8(reading.report->block.customerName.view()));
            row.titles = reading.report->titles.size();
            row.totalKb = reading.report->totalKb;
        }
        // Orders already made or failed keep their state and note even if their file now reads
        // with errors; only a waiting one is judged again.
        if (order.state == OrderState::New && !reading.errors.empty()) {
            row.shown = OrderState::Failed;
            std::string joined;
            for (const std::string& error : reading.errors) {
                joined += (joined.empty() ? "" : "\n") + error;
            }
            row.note = oneLine(joined);
        }
        listed.push_back(std::move(row));
    }
    return listed;
}

std::string arrivalText(std::int64_t arrivedNs) {
    // The division drops the fraction: 1'999'999'999 ns counts as second 1.
    const std::time_t seconds = static_cast<std::time_t>(arrivedNs / NS_PER_SECOND);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
    return text.data();
}

// "a\r\nb" becomes "a; b": the carriage return is dropped and the newline turns into the separator
// that shortReason searches for.
std::string oneLine(const std::string& reason) {
    std::string line;
    for (const char ch : reason) {
        if (ch == '\n') {
            line += "; ";
        } else if (ch != '\r') {
            line += ch;
        }
    }
    return withoutControlBytes(line);
}

// For "a; b; c; d; e" the loop leaves at on the 9th character offset, where "d" starts. The count
// begins at 1 for "d" and finds one more separator, so the result is "a; b; c; and 2 more
// findings". With three findings or fewer the search runs out first and the whole line is
// returned.
std::string shortReason(const std::string& reason) {
    std::string note = oneLine(reason);
    constexpr std::size_t SHOWN_FINDINGS = 3;
    std::size_t at = 0;
    for (std::size_t shown = 0; shown < SHOWN_FINDINGS; ++shown) {
        at = note.find("; ", at);
        if (at == std::string::npos) {
            return note;
        }
        at += 2;
    }
    std::size_t more = 1;
    for (std::size_t next = note.find("; ", at); next != std::string::npos;
         next = note.find("; ", next + 2)) {
        ++more;
    }
    return note.substr(0, at - 2) + "; and " + counted(more, "more finding");
}

std::string formatListing(const std::vector<ListedOrder>& orders, ReportFormat format) {
    std::string text;
    if (format == ReportFormat::Csv) {
        text = csvLine({"arrived", "reference", "customer", "titles", "total_kb", "state", "note"});
        for (const ListedOrder& listed : orders) {
            text += csvLine(csvFields(listed));
        }
        return text;
    }
    if (format == ReportFormat::Json) {
        for (const ListedOrder& listed : orders) {
            text += jsonLine(listed);
        }
        return text;
    }
    text = tableHeading();
    for (const ListedOrder& listed : orders) {
        text += tableLine(listed);
    }
    return text + summaryLine(orders);
}

}  // namespace katalog::inbox

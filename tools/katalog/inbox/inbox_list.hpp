// What `katalog inbox` shows of each order: when it arrived, its reference, the customer,
// its titles and their kB against the catalogue, and its state with the image it became or
// why it failed; as a table, CSV or JSON lines. An order read as `katalog order` reads it,
// with the same findings: one it would refuse is shown failed, never hidden.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "katalog/base/code_page.hpp"
#include "katalog/inbox/inbox_folder.hpp"
#include "katalog/order/order_report.hpp"

namespace katalog::inbox {

// An order read against the catalogue: its report where the file is a tag file, and what
// `katalog order` holds against it, one line each in words.
struct OrderReading {
    std::optional<OrderReport> report;
    std::vector<std::string> errors;
};

OrderReading readOrder(const std::filesystem::path& path, const CategoryRecords& categories);

struct ListedOrder {
    InboxOrder order;
    std::string customer;  // UTF-8
    std::size_t titles = 0;
    std::int64_t totalKb = 0;
    OrderState shown = OrderState::New;  // a waiting order that cannot be made shows failed
    std::string note;                    // the image, or the reason on one line
};

std::vector<ListedOrder> listOrders(const std::vector<InboxOrder>& orders,
                                    const CategoryRecords& categories, Cp437Converter& converter);

// "2027-01-02 10:15:07" in the shop's own time zone.
std::string arrivalText(std::int64_t arrivedNs);

std::string formatListing(const std::vector<ListedOrder>& orders, ReportFormat format);

// The lines of a reason on one line: "a; b".
std::string oneLine(const std::string& reason);

// A reason on one line cut to its first three findings: "a; b; c; and 2 more findings".
std::string shortReason(const std::string& reason);

}  // namespace katalog::inbox

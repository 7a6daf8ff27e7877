// What a customer's tag file asks of the shop: the customer's data unscrambled, whether
// the telephone checksum holds, every marked title resolved against the category files,
// the marks that no record answers any more, the total against one CD, and the pick list
// that sorts the titles by the master CD they are copied from.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/cd_record.hpp"
#include "katalog/base/code_page.hpp"
#include "katalog/base/diagnostic.hpp"
#include "order/marking.hpp"
#include "order/tag_block.hpp"
#include "platform/file_system.hpp"
#include "platform/io_stop.hpp"

namespace katalog {

enum class ReportFormat { Text, Csv, Json };

// The records of categories 1..3, index 0 unused.
using CategoryRecords = std::array<std::vector<catalogue::CdRecord>, 4>;

struct OrderedTitle {
    int category = 0;
    catalogue::CdRecord record{};
};

struct MissingMark {
    int category = 0;
    int update = 0;
};

struct OrderReport {
    bool valid = false;
    std::int16_t storedChecksum = 0;
    std::int16_t phoneChecksum = 0;
    order::TagBlock block{};           // unscrambled
    std::vector<OrderedTitle> titles;  // category order, then file order
    std::vector<MissingMark> missing;  // category order, then update number
    std::size_t titleMarks = 0;        // marks that a record answers
    std::int64_t totalKb = 0;
    [[nodiscard]] bool fits() const { return order::fitsOnCd(totalKb); }
};

struct PickGroup {
    // The master CD's number ("33" for "033", "33" and "CD33"), the disc `katalog image`
    // takes the titles from; for a CD number with no digit, its text as stored (code page
    // 437), which names no master.
    std::string master;
    bool numbered = false;
    std::vector<OrderedTitle> titles;
    std::int64_t subtotalKb = 0;
};

// The number a CD number text names: its digits without leading zeros ("CD033" → "33",
// "0" → "0"); none when it has no digit.
std::optional<std::string> cdNumberDigits(std::string_view cdNumber);

// "Igre", "Aplikacije", "CD aplikacije/igre".
std::string categoryName(int category);

// `stored` is the tag file's block as it lies on disk, customer texts scrambled.
OrderReport buildOrderReport(const order::TagBlock& stored, const CategoryRecords& categories);

// One group per master CD, in number order, then the CD numbers with no digit in byte
// order; the titles of a group in the report's order.
std::vector<PickGroup> buildPickList(const OrderReport& report);

// The block of a tag file, read as the terminal's L reads it: its first 12,133 bytes, a
// longer file with a warning that the rest is ignored. A file that is no order (shorter than
// a block; not a tag file's size and its checksum does not hold; texts no save writes) is
// one error, "not an order: ...", unless `force` asks to see it anyway. Every order L takes
// without forcing is taken.
std::optional<order::TagBlock> readTagFile(runtime::FileSystem& files, const std::string& path,
                                           DiagnosticList& diagnostics, bool force = false);

// The records of each category as the order's rules take them.
[[nodiscard]] order::CategorySpans spansOf(const CategoryRecords& categories);

// The three category files of a directory; a missing one is an error.
std::optional<CategoryRecords> readCategories(runtime::FileSystem& files,
                                              DiagnosticList& diagnostics);

// A warning for each mark that no record answers, a warning when most marks are such (the
// order was probably made from another catalogue), and then one error line counting them.
DiagnosticList unansweredMarks(const OrderReport& report, const std::string& tagPath);

// What `katalog order` holds against an order once read: the unanswered marks and a
// telephone checksum that does not match. Every reader of the inbox's orders says the same.
DiagnosticList orderFindings(const OrderReport& report, const std::string& tagPath);

// "cannot open: no such file or directory", for a file the report needs.
std::string cannotBeRead(const runtime::IoStop& stop);

// `tagPath` names the file in the heading.
std::string formatOrderReport(const OrderReport& report, const std::string& tagPath,
                              ReportFormat format, Cp437Converter& converter);
std::string formatPickList(const OrderReport& report, const std::vector<PickGroup>& groups,
                           const std::string& tagPath, ReportFormat format,
                           Cp437Converter& converter);

}  // namespace katalog

/*
 * Judges one record by what the browser's list can show and an order can hold. recordFindings
 * works out the width of the formatted row once and hands it to the CD and directory checks, which
 * use it to tell whether the row reaches the screen's edge. The checks append to one vector and
 * none stops the others, so a record can give several findings. Nothing is remembered between
 * records, so repeats are not noticed here.
 */
#include "katalog/base/record_rules.hpp"

#include "catalogue/category_files.hpp"
#include "order/marking.hpp"
#include "order/tag_block.hpp"
#include "screen/screen.hpp"

namespace katalog {

namespace {

std::string columnMessage(std::int64_t value, std::size_t width) {
    return std::to_string(value) + " is wider than its list column (" + std::to_string(width) +
           " characters): it would push the row off the screen";
}

// A list line is the mark's column and the row text; the list cuts one that reaches the
// screen's last column at its edge, so the end of such a row is never seen.
constexpr std::size_t MARK_WIDTH = 1;
constexpr auto SCREEN_WIDTH = static_cast<std::size_t>(runtime::SCREEN_COLUMNS);

// Record text is CP437, one byte a character, so its size is also the number of columns it takes.
std::string textWiderThanColumn(std::string_view text, std::size_t width) {
    return std::to_string(text.size()) + " characters, wider than its list column (" +
           std::to_string(width) + " characters)";
}

std::string rowReachesTheEdge(std::size_t rowWidth) {
    return "the row (" + std::to_string(rowWidth) +
           " characters with its mark) reaches the screen's last column, where the list cuts it";
}

// The finding keeps the field as a view, so the name must outlive it; the callers here pass string
// literals.
RecordFinding emptyField(std::string_view field, const std::string& why) {
    return {Severity::Error, field, "empty: " + why};
}

void checkDisks(int disks, std::vector<RecordFinding>& findings) {
    if (widerThanColumn(disks, catalogue::DISKS_COLUMN_WIDTH)) {
        findings.push_back(
            {Severity::Error, "disks", columnMessage(disks, catalogue::DISKS_COLUMN_WIDTH)});
    } else if (disks == 0) {
        findings.push_back({Severity::Warning, "disks", "0 disks"});
    }
}

void checkSizeKb(std::int32_t size, std::vector<RecordFinding>& findings) {
    // The first test that applies ends the chain, so a size gets at most one finding: a number too
    // wide for its column is not also told as too big for a CD.
    if (widerThanColumn(size, catalogue::SIZE_COLUMN_WIDTH)) {
        findings.push_back(
            {Severity::Error, "size_kb", columnMessage(size, catalogue::SIZE_COLUMN_WIDTH)});
    } else if (!order::fitsOnCd(size)) {
        findings.push_back(
            {Severity::Error, "size_kb",
             std::to_string(size) + " kB does not fit on one CD (an order stays below " +
                 std::to_string(order::CD_CAPACITY_KB) + " kB): it can never be marked"});
    } else if (size == 0) {
        findings.push_back({Severity::Warning, "size_kb", "0 kB: the title takes no space"});
    }
}

// A long CD number is told only where it is what pushes the row to the screen's edge.
void checkCd(std::string_view cd, std::size_t rowWidth, std::vector<RecordFinding>& findings) {
    if (cd.empty()) {
        findings.push_back({Severity::Warning, "cd", "empty: the title names no master CD"});
    } else if (rowWidth >= SCREEN_WIDTH && cd.size() > catalogue::CD_COLUMN_WIDTH) {
        // A row exactly as wide as the screen already counts, as its last character falls in the
        // last column.
        findings.push_back({Severity::Warning, "cd",
                            textWiderThanColumn(cd, catalogue::CD_COLUMN_WIDTH) + ": " +
                                rowReachesTheEdge(rowWidth)});
    }
}

void checkDirectory(std::string_view directory, std::size_t rowWidth,
                    std::vector<RecordFinding>& findings) {
    if (directory.empty()) {
        findings.push_back(emptyField("directory", "the title could not be copied from its CD"));
    } else if (directory.size() > catalogue::DIRECTORY_COLUMN_WIDTH) {
        // Unlike a long CD number, a long directory is told even when the row stays short of the
        // edge; the message then leaves the edge out.
        findings.push_back({Severity::Warning, "directory",
                            textWiderThanColumn(directory, catalogue::DIRECTORY_COLUMN_WIDTH) +
                                ": it runs past the list's right side" +
                                (rowWidth >= SCREEN_WIDTH ? ", and " + rowReachesTheEdge(rowWidth)
                                                          : std::string())});
    }
}

}  // namespace

bool widerThanColumn(std::int64_t value, std::size_t columnWidth) {
    // Starts with one place for the first digit and one for a minus sign. Dividing without
    // negating keeps the lowest 64-bit value valid. For -120 the width starts at 2, grows at -12
    // and at -1, and ends at 4.
    std::size_t width = value < 0 ? 2 : 1;
    for (std::int64_t rest = value / 10; rest != 0; rest /= 10) {
        ++width;
    }
    return width > columnWidth;
}

std::vector<RecordFinding> recordFindings(const catalogue::CdRecord& record) {
    std::vector<RecordFinding> findings;
    if (record.name.empty()) {
        findings.push_back(emptyField("name", "the list would show a title with no name"));
    }
    if (record.code.empty()) {
        findings.push_back(emptyField("code", "the list would show a title with no code"));
    }
    checkDisks(record.disks.get(), findings);
    checkSizeKb(record.sizeKb.get(), findings);
    // The mark's column is not part of the formatted row, so it is added before comparing with the
    // screen.
    const std::size_t rowWidth = catalogue::formatRow(record).view().size() + MARK_WIDTH;
    checkCd(record.cdNumber.view(), rowWidth, findings);
    checkDirectory(record.directory.view(), rowWidth, findings);
    return findings;
}

}  // namespace katalog

/*
 * A search folds both sides to plain upper-case letters and then looks for a substring. The caller
 * folds the wanted text once with foldedSearchText; findRecord formats each record as a row, and
 * rowContainsFolded folds that row with the same foldedByte. The wanted text is not folded again
 * on the way, so one passed in lower case finds nothing.
 */
#include "catalogue/row_match.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "catalogue/category_files.hpp"
#include "text/cp437.hpp"
#include "text/text.hpp"

namespace catalogue {

namespace {

// A byte with its accent taken off and upper-cased: a code page 437 letter as its plain
// letter, every other byte above ASCII as it is.
char foldedByte(char byte) {
    const auto b = static_cast<std::uint8_t>(byte);
    if (b >= 0x80) {
        // Only a letter is taken as the plain form: a byte whose counterpart is some other sign
        // keeps its own value and does not match that sign.
        const char plain = runtime::cp437ToAscii(b);
        if ((plain >= 'a' && plain <= 'z') || (plain >= 'A' && plain <= 'Z')) {
            return runtime::upCase(plain);
        }
        return byte;
    }
    return runtime::upCase(byte);
}

}  // namespace

std::string upCasedSearchText(std::string_view typed) {
    std::string upper(typed);
    std::transform(upper.begin(), upper.end(), upper.begin(), runtime::upCase);
    return upper;
}

std::string foldedSearchText(std::string_view cp437) {
    std::string folded(cp437);
    std::transform(folded.begin(), folded.end(), folded.begin(), foldedByte);
    return folded;
}

bool rowContainsFolded(std::string_view rowText, std::string_view foldedWanted) {
    std::array<char, RowText::MAX_LENGTH> folded{};
    const std::size_t length = std::min(rowText.size(), folded.size());
    std::transform(rowText.begin(), rowText.begin() + static_cast<std::ptrdiff_t>(length),
                   folded.begin(), foldedByte);
    const std::string_view row(folded.data(), length);
    // find reports an empty text at position 0, so without the first test it would match every
    // row.
    return !foldedWanted.empty() && row.find(foldedWanted) != std::string_view::npos;
}

std::optional<std::size_t> findRecord(std::span<const CdRecord> records, std::size_t from,
                                      std::string_view foldedWanted) {
    // There is no wrap to the start: a `from` at or past the end gives none.
    for (std::size_t i = from; i < records.size(); ++i) {
        if (rowContainsFolded(formatRow(records[i]).view(), foldedWanted)) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace catalogue

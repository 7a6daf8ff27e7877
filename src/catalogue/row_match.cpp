#include "catalogue/row_match.hpp"

#include <algorithm>
#include <array>
#include <cstddef>

#include "catalogue/category_files.hpp"
#include "runtime/text.hpp"

namespace catalogue {

std::string upCasedSearchText(std::string_view typed) {
    std::string upper(typed);
    std::transform(upper.begin(), upper.end(), upper.begin(), runtime::upCase);
    return upper;
}

bool rowContainsUpCased(std::string_view rowText, std::string_view upperWanted) {
    std::array<char, RowText::MAX_LENGTH> upper{};
    const std::size_t length = std::min(rowText.size(), upper.size());
    std::transform(rowText.begin(), rowText.begin() + static_cast<std::ptrdiff_t>(length),
                   upper.begin(), runtime::upCase);
    const std::string_view row(upper.data(), length);
    return !upperWanted.empty() && row.find(upperWanted) != std::string_view::npos;
}

std::optional<std::size_t> findRecord(std::span<const CdRecord> records, std::size_t from,
                                      std::string_view upperWanted) {
    for (std::size_t i = from; i < records.size(); ++i) {
        if (rowContainsUpCased(formatRow(records[i]).view(), upperWanted)) {
            return i;
        }
    }
    return std::nullopt;
}

}  // namespace catalogue

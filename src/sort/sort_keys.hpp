// The sort key of each category and its display name, and the X command that steps the key
// of the category on screen. The keys and their order are the catalogue's
// (catalogue/sort_order).
#pragma once

#include <array>
#include <cstdint>

#include "catalogue/sort_order.hpp"
#include "text/text.hpp"

namespace sort {

struct SortState {
    std::array<std::uint8_t, 4> sortBy{};         // [1..3], a SortKey each
    std::array<runtime::Text<15>, 5> sortName{};  // [1..4]
};

// Names and keys as start-up sets them: every category sorted by name.
void initSortKeys(SortState& sort);

// The key of a category as the sort reads it.
[[nodiscard]] inline catalogue::SortKey categoryKey(const SortState& sort, int category) {
    return static_cast<catalogue::SortKey>(sort.sortBy[static_cast<std::size_t>(category)]);
}

// X: the key of the category steps 1, 2, 3, 4, 1...
void nextSortKey(SortState& sort, int category);

}  // namespace sort

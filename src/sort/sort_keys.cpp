/*
 * Sets the starting sort keys and names and steps one category's key in a cycle; start-up leaves
 * slot 0 of both arrays alone, as categories and keys count from 1.
 */
#include "sort/sort_keys.hpp"

#include "texts/texts.hpp"

namespace sort {

void initSortKeys(SortState& sort) {
    for (int k = 1; k <= catalogue::SORT_KEY_COUNT; ++k) {
        sort.sortName[static_cast<std::size_t>(k)] =
            runtime::texts::SORT_KEY_NAMES[static_cast<std::size_t>(k)];
    }
    sort.sortBy[1] = sort.sortBy[2] = sort.sortBy[3] = 1;
}

void nextSortKey(SortState& sort, int category) {
    std::uint8_t& key = sort.sortBy[static_cast<std::size_t>(category)];
    key = static_cast<std::uint8_t>(key + 1);
    if (key > catalogue::SORT_KEY_COUNT) {
        key = 1;
    }
}

}  // namespace sort

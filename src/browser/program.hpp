// All state of one run, value-initialised to zero at start, with the console and the
// files it works on. Every command receives it by reference.
#pragma once

#include <array>
#include <cstdint>

#include "catalogue/category_files.hpp"
#include "order/tag_block.hpp"
#include "runtime/console.hpp"
#include "runtime/file_system.hpp"
#include "runtime/text.hpp"
#include "search/search.hpp"
#include "sort/sort_keys.hpp"

namespace browser {

inline constexpr int PAGE_ROWS = 18;

struct BrowseState {
    std::uint8_t cat = 0;  // the category on screen, 1..3
    std::int32_t top = 0;  // index of the record on list row 1
    std::uint8_t row = 0;  // cursor row, 1..PAGE_ROWS
    std::uint8_t prevKey = 0;
};

struct Program {
    runtime::Console& console;
    runtime::FileSystem& files;
    BrowseState browse{};
    catalogue::CatalogueState catalogue{};
    order::OrderState order{};
    sort::SortState sort{};
    search::SearchState search{};
    std::array<runtime::Text<20>, 4> catName{};  // [1..3]
};

// Index of the cursor record.
[[nodiscard]] inline std::int32_t cursorIndex(const BrowseState& browse) {
    return browse.top + browse.row - 1;
}

}  // namespace browser

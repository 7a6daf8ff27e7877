// The F command: the next record below the cursor whose row text holds the typed text,
// and the last text searched for, which Enter on an empty field searches for again.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalogue/category_files.hpp"
#include "runtime/console.hpp"
#include "runtime/text.hpp"
#include "ui/browse_state.hpp"

namespace search {

struct SearchState {
    runtime::Text<255> lastSearch;  // stored upper-cased
    std::uint8_t boxCol = 0;        // left column of the last box the search drew
};

// The F command: asks for a text and moves the list to the next record below the cursor
// whose row text holds it, or says that none does.
void searchText(runtime::Console& console, catalogue::CatalogueState& catalogue,
                ui::BrowseState& browse, SearchState& state);

struct PageAt {
    std::int32_t top = 0;
    std::uint8_t row = 1;
};

// Where the list stands after a hit on record `found` of `count`: the hit on row 1 when
// a full page starts with it, else the last page with the cursor on the hit.
[[nodiscard]] PageAt pageShowing(std::int32_t found, std::int32_t count);

}  // namespace search

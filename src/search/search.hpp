// The F command: the next record below the cursor whose row text holds the typed text,
// and the last text searched for, which Enter on an empty field searches for again.
#pragma once

#include <cstdint>
#include <string_view>

#include "catalogue/category_files.hpp"
#include "screen/console.hpp"
#include "text/text.hpp"
#include "ui/browse_state.hpp"

namespace search {

struct SearchState {
    runtime::Text<255> lastSearch;  // stored folded (catalogue::foldedSearchText)
};

// The F command: asks for a text and moves the list to the next record below the cursor
// whose row text holds it, or says that none does.
void searchText(runtime::Console& console, catalogue::CatalogueState& catalogue,
                ui::BrowseState& browse, SearchState& state);

}  // namespace search

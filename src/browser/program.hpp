// All state of one run, value-initialised to zero at start, with the console and the
// files it works on. Only the browser sees it whole: each command is handed the parts it
// uses.
#pragma once

#include <array>

#include "browser/list_screen.hpp"
#include "catalogue/category_files.hpp"
#include "order/tag_block.hpp"
#include "platform/file_system.hpp"
#include "screen/console.hpp"
#include "screen/screen.hpp"
#include "search/search.hpp"
#include "sort/sort_keys.hpp"
#include "text/text.hpp"
#include "ui/browse_state.hpp"

namespace browser {

struct Program {
    runtime::Console& console;
    runtime::FileSystem& files;
    runtime::GridSize grid = runtime::SCREEN_SIZE;
    ui::BrowseState browse{.list = {.pageRows = listPageRows(grid)}};
    catalogue::CatalogueState catalogue{};
    order::OrderState order{};
    sort::SortState sort{};
    search::SearchState search{};
    std::array<runtime::Text<20>, 4> catName{};  // [1..3]
    bool leaving = false;                        // the run ends after this pass
    ListAreas areas{};                           // where the last draw put the list's parts
};

}  // namespace browser

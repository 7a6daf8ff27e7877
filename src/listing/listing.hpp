// The W command: every marked title of all three categories, page by page.
#pragma once

#include "catalogue/category_files.hpp"
#include "order/tag_block.hpp"
#include "screen/console.hpp"

namespace listing {

inline constexpr int LISTING_PAGE_ROWS = 21;

void listMarked(runtime::Console& console, catalogue::CatalogueState& catalogue,
                const order::OrderState& order);

}  // namespace listing

// The W command: every marked title of all three categories, page by page.
#pragma once

namespace browser {
struct Program;
}

namespace listing {

inline constexpr int LISTING_PAGE_ROWS = 21;

void listMarked(browser::Program& program);

}  // namespace listing

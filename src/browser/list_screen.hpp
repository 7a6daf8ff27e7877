// The browser's screen: frame with the category name and column titles, the 18 rows of the
// page with marks and the cursor bar, and the two status lines. It keeps nothing between
// draws: every draw reads its rows from the category file afresh.
#pragma once

namespace browser {

struct Program;

void drawListScreen(Program& program);

}  // namespace browser

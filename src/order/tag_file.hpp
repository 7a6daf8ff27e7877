// Saving the order to a tag file (S, A) and loading one back (L).
#pragma once

namespace browser {
struct Program;
}

namespace order {

void saveTagFile(browser::Program& program);
void saveTagFileAs(browser::Program& program);
void loadTagFile(browser::Program& program);

}  // namespace order

#include "order/tag_file.hpp"

#include "browser/program.hpp"

namespace order {

void saveTagFile(browser::Program& /*program*/) {}
void saveTagFileAs(browser::Program& program) {
    program.order.tag.saved = 0;
    saveTagFile(program);
}
void loadTagFile(browser::Program& /*program*/) {}

}  // namespace order

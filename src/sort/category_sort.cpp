#include "sort/category_sort.hpp"

#include "browser/program.hpp"

namespace sort {

void sortCategory(browser::Program& /*program*/) {}

}  // namespace sort

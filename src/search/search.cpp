#include "search/search.hpp"

#include "browser/program.hpp"

namespace search {

void searchText(browser::Program& /*program*/) {}

}  // namespace search

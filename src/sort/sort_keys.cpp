#include "sort/sort_keys.hpp"

#include "browser/program.hpp"

namespace sort {

void initSortKeys(SortState& sort) {
    sort.sortName[1] = "Imenu        ";
    sort.sortName[2] = "Sifri        ";
    sort.sortName[3] = "CD broju     ";
    sort.sortName[4] = "Datum(update)";
    sort.sortBy[1] = sort.sortBy[2] = sort.sortBy[3] = 1;
}

KeyText sortKeyText(const catalogue::CdRecord& /*record*/, SortKey /*key*/) {
    return {};
}

bool keyGreater(const KeyText& /*a*/, const KeyText& /*b*/) {
    return false;
}

void nextSortKey(browser::Program& /*program*/) {}

}  // namespace sort

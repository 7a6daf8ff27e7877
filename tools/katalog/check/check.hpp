// The health of the three category files in a directory, as the browser will meet them:
// partial records, length bytes past their field, update numbers the mark table cannot
// hold or that two records share, what the list cannot show (numbers wider than their
// column, sizes past one CD, empty names, codes and directories), the likely slips
// (0 kB, 0 disks, no CD number, a code used twice), and categories too small to fill a page.
#pragma once

#include <string>
#include <vector>

#include "katalog/base/diagnostic.hpp"
#include "katalog/base/record_store.hpp"

namespace katalog {

// A category with fewer records than the list screen has rows draws a short page.
inline constexpr std::size_t FULL_PAGE_RECORDS = 18;

// The findings of one category file's content; `fileName` names it in them.
std::vector<Diagnostic> checkCategory(const CategoryContent& content, const std::string& fileName);

// All three files of the directory of `files`, in category order; a missing or
// unreadable file is an error.
DiagnosticList checkCatalogue(runtime::FileSystem& files);

}  // namespace katalog

// The health of the three category files in a directory, as the browser will meet them:
// partial records, length bytes past their field, update numbers the mark table cannot
// hold or that two records share, what the list cannot show (numbers wider than their
// column, sizes past one CD, empty names, codes and directories), the likely slips
// (0 kB, 0 disks, no CD number, a code used twice), and categories too small to fill a page.
// A file is read a batch of records at a time, so memory does not grow with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "catalogue/cd_record.hpp"
#include "katalog/base/diagnostic.hpp"
#include "katalog/base/record_store.hpp"
#include "order/tag_block.hpp"

namespace katalog {

// Where the findings go, in the order they are found.
using FindingSink = std::function<void(Diagnostic)>;

// The findings of one record on its own: its length bytes and the record rules. `number`
// is the 1-based record in the file `fileName`.
void checkRecord(const catalogue::CdRecord& record, std::size_t number, const std::string& fileName,
                 const FindingSink& out);

// One category file's records fed in order, then the file's end: adds what holds between
// records (a code or an update number used twice) and what holds of the whole file.
class CategoryCheck {
  public:
    CategoryCheck(std::string fileName, FindingSink out);

    void take(const catalogue::CdRecord& record);
    void finish(std::size_t trailingBytes);
    [[nodiscard]] std::uint64_t records() const { return records_; }

  private:
    // A catalogue holds at most MAXP codes worth comparing; past that many the update
    // numbers repeat anyway, and the codes kept stay bounded.
    static constexpr std::size_t CODES_KEPT = order::MAXP;

    std::string fileName_;
    FindingSink out_;
    std::uint64_t records_ = 0;
    std::array<std::size_t, order::MAXP + 1> firstWithUpdate_{};
    std::unordered_map<std::string, std::size_t> firstWithCode_;
};

// The findings of one category file's content; `fileName` names it in them.
std::vector<Diagnostic> checkCategory(const CategoryContent& content, const std::string& fileName);

struct CatalogueCheck {
    DiagnosticList findings;
    int categories = 0;  // the files read to their end
    std::uint64_t records = 0;
};

// All three files of the directory of `files`, in category order; a missing or
// unreadable file is an error.
CatalogueCheck checkCatalogue(runtime::FileSystem& files);

// "3 categories, 1,150 records, nothing to mend": what check says when it found nothing.
std::string allWellLine(const CatalogueCheck& check);

}  // namespace katalog

// The three category files: their names, the handles that stay open for the whole run,
// the shared current-record buffer, and the row text a record is shown, searched and
// listed as.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/cd_record.hpp"
#include "platform/file_system.hpp"
#include "platform/record_file.hpp"

namespace catalogue {

inline constexpr int CATEGORY_COUNT = 3;

struct CatalogueState {
    std::array<runtime::RecordFile, CATEGORY_COUNT + 1> dataFile;  // [1..3]
    CdRecord cur{};
};

// "data" + the category number + "a.cd".
std::string categoryFileName(int category);

// The name the list shows for a category: "Igre", "Aplikacije", "CD aplikacije/igre"; "?"
// for a number that is no category.
std::string_view categoryDisplayName(int category);

void openCategoryFiles(CatalogueState& catalogue, runtime::FileSystem& files);
// The whole records of the category; none while its file is not open (it went away under
// the program and has not come back).
std::int32_t recordCount(const CatalogueState& catalogue, int category);
// Reads record `index` of the category into `cur`; the file is then at index + 1.
void readCategoryRecord(CatalogueState& catalogue, int category, std::int32_t index);
void closeCategoryFiles(CatalogueState& catalogue);

// Calls `visit` with every whole record of the category, in file order from the first; a
// trailing partial record is not read. The file is left after its last whole record.
template <typename Visit>
void forEachRecord(CatalogueState& catalogue, int category, Visit&& visit) {
    runtime::RecordFile& file = catalogue.dataFile[category];
    const std::int32_t count = recordCount(catalogue, category);
    if (count == 0) {
        return;
    }
    seekRecord(file, 0);
    CdRecord record{};
    for (std::int32_t i = 0; i < count; ++i) {
        readRecord(file, &record);
        visit(static_cast<const CdRecord&>(record));
    }
}

// The widths of the row text's columns. A field as wide as its column or wider gets no space
// after it, and a wider one pushes the rest of the row to the right.
inline constexpr std::size_t NAME_COLUMN_WIDTH = 41;
inline constexpr std::size_t CODE_COLUMN_WIDTH = 8;
inline constexpr std::size_t DISKS_COLUMN_WIDTH = 5;
inline constexpr std::size_t SIZE_COLUMN_WIDTH = 8;
inline constexpr std::size_t CD_COLUMN_WIDTH = 5;
inline constexpr std::size_t DIRECTORY_COLUMN_WIDTH = 10;

// The fixed-column line of one record: six left-aligned columns, 77 characters when every
// field fits, up to 115 when fields overflow their columns.
class RowText {
  public:
    static constexpr std::size_t MAX_LENGTH = 115;
    [[nodiscard]] std::string_view view() const { return {chars_.data(), length_}; }
    void append(std::string_view text, std::size_t columnWidth);

  private:
    std::array<char, MAX_LENGTH> chars_{};
    std::size_t length_ = 0;
};

RowText formatRow(const CdRecord& record);

}  // namespace catalogue

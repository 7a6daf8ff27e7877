/*
 * Keeps the category files open in one state object, reads single records from them and lays a
 * record out as one line of text. Opening comes first; each read here then overwrites the one
 * shared record buffer, so a record needed past the next read must be copied.
 */
#include "catalogue/category_files.hpp"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "texts/texts.hpp"

namespace catalogue {

std::string categoryFileName(int category) {
    return "data" + std::to_string(category) + "a.cd";
}

std::string_view categoryDisplayName(int category) {
    constexpr std::array NAMES = runtime::texts::CATEGORY_NAMES;
    static_assert(NAMES.size() == CATEGORY_COUNT + 1);
    return (category >= 1 && category <= CATEGORY_COUNT) ? NAMES[category] : NAMES[0];
}

void openCategoryFiles(CatalogueState& catalogue, runtime::FileSystem& files) {
    for (int c = 1; c <= CATEGORY_COUNT; ++c) {
        catalogue.dataFile[c] = runtime::RecordFile(files, categoryFileName(c));
        openForUpdate(catalogue.dataFile[c], RECORD_SIZE);
    }
}

std::int32_t recordCount(const CatalogueState& catalogue, int category) {
    const runtime::RecordFile& file = catalogue.dataFile[category];
    // Giving 0 for a closed file makes a lost category look empty, so the list draws blank rows
    // instead of reading from it.
    return file.isOpen() ? recordCount(file) : 0;
}

void readCategoryRecord(CatalogueState& catalogue, int category, std::int32_t index) {
    runtime::RecordFile& file = catalogue.dataFile[category];
    seekRecord(file, index);
    readRecord(file, &catalogue.cur);
}

void closeCategoryFiles(CatalogueState& catalogue) {
    for (int c = 1; c <= CATEGORY_COUNT; ++c) {
        // A file that went away under the program was given up then.
        if (catalogue.dataFile[c].isOpen()) {
            closeFile(catalogue.dataFile[c]);
        }
    }
}

void RowText::append(std::string_view text, std::size_t columnWidth) {
    // length_ never passes MAX_LENGTH, so this subtraction cannot wrap; text beyond the room left
    // is cut.
    const std::size_t n = std::min(text.size(), MAX_LENGTH - length_);
    std::memcpy(chars_.data() + length_, text.data(), n);
    length_ += n;
    // A text of 3 in a column of 8 gets 5 blanks; one of 45 in a column of 41 gets none, and the
    // next field starts 4 places late.
    if (n < columnWidth) {
        const std::size_t pad = std::min(columnWidth - n, MAX_LENGTH - length_);
        std::memset(chars_.data() + length_, ' ', pad);
        length_ += pad;
    }
}

namespace {

void appendNumber(RowText& row, std::int64_t value, std::size_t columnWidth) {
    // The longest 64-bit value takes 20 characters with its sign, so the conversion cannot run out
    // of room.
    std::array<char, 24> digits{};
    const auto result = std::to_chars(digits.data(), digits.data() + digits.size(), value);
    row.append({digits.data(), static_cast<std::size_t>(result.ptr - digits.data())}, columnWidth);
}

}  // namespace

RowText formatRow(const CdRecord& record) {
    RowText row;
    row.append(record.name.view(), NAME_COLUMN_WIDTH);
    row.append(record.code.view(), CODE_COLUMN_WIDTH);
    appendNumber(row, record.disks.get(), DISKS_COLUMN_WIDTH);
    appendNumber(row, record.sizeKb.get(), SIZE_COLUMN_WIDTH);
    row.append(record.cdNumber.view(), CD_COLUMN_WIDTH);
    row.append(record.directory.view(), DIRECTORY_COLUMN_WIDTH);
    return row;
}

}  // namespace catalogue

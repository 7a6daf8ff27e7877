/*
 * Reads a category file whole, cuts it into fixed-size records, and turns records back into the
 * bytes that replace a file. Both directions are plain memory copies, so the record's layout in
 * memory is its layout on disk. Bytes after the last whole record are kept apart as trailing, and
 * writing records back does not include them.
 */
#include "katalog/record_store.hpp"

#include <fcntl.h>

#include <cstring>

namespace katalog {

std::vector<std::uint8_t> readFileBytes(runtime::FileSystem& files, const std::string& name) {
    const int fd = files.open(name, O_RDONLY);
    std::vector<std::uint8_t> bytes;
    try {
        bytes.resize(static_cast<std::size_t>(files.sizeOf(fd, name)));
        const std::size_t got = files.readAt(fd, bytes.data(), bytes.size(), 0, name);
        bytes.resize(got);
    } catch (...) {
        // The descriptor is closed before the exception goes on, so a failed size query,
        // allocation or read does not leak it.
        files.close(fd, name);
        throw;
    }
    files.close(fd, name);
    return bytes;
}

CategoryContent splitRecords(const std::vector<std::uint8_t>& bytes) {
    CategoryContent content;
    // Division rounds down: two records and 5 odd bytes give whole = 2 and 5 trailing bytes.
    const std::size_t whole = bytes.size() / catalogue::RECORD_SIZE;
    content.records.resize(whole);
    if (whole > 0) {
        std::memcpy(content.records.data(), bytes.data(), whole * catalogue::RECORD_SIZE);
    }
    content.trailing.assign(
        bytes.begin() + static_cast<std::ptrdiff_t>(whole * catalogue::RECORD_SIZE), bytes.end());
    return content;
}

CategoryContent readCategoryContent(runtime::FileSystem& files, const std::string& name) {
    return splitRecords(readFileBytes(files, name));
}

std::vector<std::uint8_t> recordBytes(const std::vector<catalogue::CdRecord>& records) {
    std::vector<std::uint8_t> bytes(records.size() * catalogue::RECORD_SIZE);
    if (!records.empty()) {
        std::memcpy(bytes.data(), records.data(), bytes.size());
    }
    return bytes;
}

void writeRecordsInPlace(runtime::FileSystem& files, const std::string& name,
                         const std::vector<catalogue::CdRecord>& records) {
    const std::vector<std::uint8_t> bytes = recordBytes(records);
    files.replaceWith(name, bytes.data(), bytes.size());
}

}  // namespace katalog

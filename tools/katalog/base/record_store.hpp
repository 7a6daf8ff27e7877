// Category files as the tool sees them: every record read at once or a batch at a time (so
// memory stays the same whatever the file's size), the bytes of a trailing partial record
// kept apart, and a new file put in place atomically.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/cd_record.hpp"
#include "katalog/base/diagnostic.hpp"
#include "platform/file_system.hpp"
#include "platform/io_stop.hpp"

namespace katalog {

struct CategoryContent {
    std::vector<catalogue::CdRecord> records;
    std::vector<std::uint8_t> trailing;  // the bytes after the last whole record
};

// The file's bytes; an IoStop when it cannot be opened or read.
std::vector<std::uint8_t> readFileBytes(runtime::FileSystem& files, const std::string& name);

// Gives the file to `take` in pieces of at most `pieceBytes`, in order, until its end or
// until `take` returns false; an IoStop when it cannot be opened or read.
void readInPieces(runtime::FileSystem& files, const std::string& name, std::size_t pieceBytes,
                  const std::function<bool(std::string_view)>& take);

// The records a batched read gives at a time: some hundred kilobytes of the file.
inline constexpr std::size_t RECORD_BATCH = 2048;

// Gives the file's whole records to `take` in order, a batch of at most RECORD_BATCH at a
// time, and returns the bytes of a partial record after the last; an IoStop when the file
// cannot be opened or read.
std::vector<std::uint8_t> readRecordBatches(
    runtime::FileSystem& files, const std::string& name,
    const std::function<void(std::span<const catalogue::CdRecord>)>& take);

CategoryContent splitRecords(const std::vector<std::uint8_t>& bytes);
CategoryContent readCategoryContent(runtime::FileSystem& files, const std::string& name);

// The one error for a folder holding none of the three category files, most often a
// command run in another folder than the catalogue's; `hint` is how to name the right one
// ("--dir names the folder that holds them").
Diagnostic noCatalogue(const std::string& directory, std::string_view hint);

std::vector<std::uint8_t> recordBytes(const std::vector<catalogue::CdRecord>& records);

// Writes through a work file renamed into place, so a reader never sees half a file; a
// failure names `name`, not the work file.
void replaceFile(runtime::FileSystem& files, const std::string& name, const void* data,
                 std::size_t size);
// Writes through a work file renamed into place, so a reader never sees half a file.
void writeRecordsInPlace(runtime::FileSystem& files, const std::string& name,
                         const std::vector<catalogue::CdRecord>& records);

}  // namespace katalog

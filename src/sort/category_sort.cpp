#include "sort/category_sort.hpp"

#include <fcntl.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/io_stop.hpp"

namespace sort {

namespace {

using catalogue::CdRecord;
using catalogue::RECORD_SIZE;
using runtime::RecordFile;

constexpr mode_t DEFAULT_MODE = 0644;

// Puts the sorted work file in the category file's place in one rename, so that the name
// holds the whole old file or the whole sorted one at every instant; the category's
// handle is closed across the rename and opened again on the new file.
void replaceCategoryFile(runtime::FileSystem& files, RecordFile& sorted, RecordFile& data,
                         const std::string& name) {
    const runtime::FileStatus old = files.status(name);
    setFileMode(sorted, old.exists ? old.mode : DEFAULT_MODE);
    flushFile(sorted);
    closeFile(sorted);
    closeFile(data);
    renameFile(sorted, name);
    files.syncDirectory();
    resetFile(data, RECORD_SIZE);
}

// Reads up to a chunk of the records not yet read; returns how many.
std::size_t fillChunk(RecordFile& data, Chunk& chunk, std::int32_t& remaining) {
    std::size_t n = 0;
    while (remaining > 0 && n < chunk.size()) {
        readRecord(data, &chunk[n]);
        ++n;
        --remaining;
    }
    return n;
}

}  // namespace

void swapRecords(CdRecord& a, CdRecord& b) {
    std::swap(a, b);
}

void sortChunk(std::span<CdRecord> chunk, SortKey key) {
    for (std::size_t i = 0; i + 1 < chunk.size(); ++i) {
        for (std::size_t j = i + 1; j < chunk.size(); ++j) {
            if (recordGreater(chunk[i], chunk[j], key)) {
                swapRecords(chunk[i], chunk[j]);
            }
        }
    }
}

void mergeChunk(runtime::FileSystem& files, RecordFile& sorted, std::span<const CdRecord> chunk,
                SortKey key, MergeInto into) {
    RecordFile temp(files, TEMP_FILE);
    if (into == MergeInto::NewFile) {
        rewriteFile(temp, RECORD_SIZE);
    } else {
        resetFile(temp, RECORD_SIZE);
    }
    const std::int32_t total = fileSize(sorted);
    std::int32_t p = 0;
    std::size_t q = 0;
    CdRecord r{};
    // The record at p is read again for every comparison; the file's buffer makes that a
    // copy, not a system call.
    while (p < total && q < chunk.size()) {
        seekRecord(sorted, p);
        readRecord(sorted, &r);
        if (recordGreater(r, chunk[q], key)) {
            writeRecord(temp, &chunk[q]);
            ++q;
        } else {
            writeRecord(temp, &r);
            ++p;
        }
    }
    seekRecord(sorted, p);
    while (!atEof(sorted)) {
        readRecord(sorted, &r);
        writeRecord(temp, &r);
    }
    for (; q < chunk.size(); ++q) {
        writeRecord(temp, &chunk[q]);
    }
    // What the leftover held is always shorter than the merge; the cut only makes sure.
    truncateFile(temp);
    closeFile(temp);
}

void sortCategory(runtime::Console& console, runtime::FileSystem& files,
                  catalogue::CatalogueState& catalogue, const SortState& sort, int cat) {
    RecordFile& data = catalogue.dataFile[cat];
    if (fileSize(data) == 0) {
        return;
    }
    const SortKey key = categoryKey(sort, cat);
    resetFile(data, RECORD_SIZE);
    std::int32_t remaining = fileSize(data);
    if (remaining == 0) {
        return;
    }
    // A damaged file's bytes after its last whole record go back after the sorted records.
    const std::vector<std::uint8_t> trailing = trailingBytes(data);

    RecordFile sorted(files, SORT_FILE);
    rewriteFile(sorted, RECORD_SIZE);
    Chunk chunk;
    bool firstChunk = true;
    // After the first merge, temp.cd holds the sort.cd it replaced: the next merge writes
    // over those pages instead of the file system freeing them and finding new ones.
    MergeInto into = MergeInto::NewFile;
    while (remaining > 0) {
        // A long sort lets the terminal show the notice the caller drew.
        console.progress();
        const std::size_t n = fillChunk(data, chunk, remaining);
        const std::span<CdRecord> filled(chunk.data(), n);
        sortChunk(filled, key);
        if (firstChunk) {
            for (const CdRecord& record : filled) {
                writeRecord(sorted, &record);
            }
            firstChunk = false;
            continue;
        }
        mergeChunk(files, sorted, filled, key, into);
        closeFile(sorted);
        if (files.exchange(SORT_FILE, TEMP_FILE)) {
            into = MergeInto::Leftover;
        } else {
            eraseFile(sorted);
            RecordFile merged(files, TEMP_FILE);
            renameFile(merged, SORT_FILE);
        }
        resetFile(sorted, RECORD_SIZE);
    }
    if (into == MergeInto::Leftover) {
        files.erase(TEMP_FILE);
    }
    seekRecord(sorted, fileSize(sorted));
    writeTrailingBytes(sorted, trailing);
    replaceCategoryFile(files, sorted, data, catalogue::categoryFileName(cat));
}

}  // namespace sort

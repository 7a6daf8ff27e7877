#include "sort/category_sort.hpp"

#include <fcntl.h>
#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/io_stop.hpp"
#include "sort/run_merge.hpp"

namespace sort {

namespace {

using catalogue::CdRecord;
using catalogue::RECORD_SIZE;
using runtime::RecordFile;

constexpr mode_t DEFAULT_MODE = 0644;
// Long enough for another browser's sort of a large category, short enough that a user
// is not kept from the order for long.
constexpr std::chrono::seconds LOCK_WAIT{3};
constexpr std::chrono::milliseconds LOCK_POLL{10};

void tell(const StageNotice& notice, SortStage stage) {
    if (notice) {
        notice(stage);
    }
}

// The folder's lock, waited for while the caller shows that; empty when another program
// still holds it after LOCK_WAIT.
runtime::FolderLock waitForLock(runtime::Console& console, runtime::FileSystem& files,
                                const StageNotice& notice) {
    runtime::FolderLock lock = files.tryLockFolder();
    if (lock.held()) {
        return lock;
    }
    tell(notice, SortStage::WaitingForLock);
    runtime::Clock& clock = console.clock();
    const auto deadline = clock.now() + LOCK_WAIT;
    while (!lock.held() && clock.now() < deadline) {
        console.progress();
        clock.sleepFor(LOCK_POLL);
        lock = files.tryLockFolder();
    }
    if (lock.held()) {
        tell(notice, SortStage::Sorting);
    }
    return lock;
}

// Whether the name still stands for the file the handle read: another program (a second
// browser's sort, `katalog import`) may have put a new file there meanwhile.
bool stillTheFileRead(const runtime::FileSystem& files,
                      const std::optional<runtime::FileIdentity>& read, const std::string& name) {
    return read.has_value() && files.identityOf(name) == read;
}

// Puts the sorted work file in the category file's place in one rename, so that the name
// holds the whole old file or the whole sorted one at every instant; the category's
// handle is closed across the rename and opened again on the new file. False, with the
// category file left alone, when the name no longer stands for the file that was read.
bool replaceCategoryFile(runtime::FileSystem& files, RecordFile& sorted, RecordFile& data,
                         const std::string& name,
                         const std::optional<runtime::FileIdentity>& read) {
    const runtime::FileStatus old = files.status(name);
    setFileMode(sorted, old.exists ? old.mode : DEFAULT_MODE);
    flushFile(sorted);
    closeFile(sorted);
    if (!stillTheFileRead(files, read, name)) {
        return false;
    }
    closeFile(data);
    publishFile(sorted, name);
    openForUpdate(data, RECORD_SIZE);
    return true;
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

// Cuts the next `records` records of `data` into chunks, each sorted in memory and written
// to `runs` in turn: sorted runs of CHUNK_RECORDS, the last one shorter.
void writeSortedRuns(runtime::Console& console, RecordFile& data, RecordFile& runs,
                     std::int32_t records, catalogue::SortKey key) {
    Chunk chunk;
    std::int32_t remaining = records;
    while (remaining > 0) {
        // A long sort lets the terminal show the notice the caller drew.
        console.progress();
        const std::size_t n = fillChunk(data, chunk, remaining);
        const std::span<CdRecord> filled(chunk.data(), n);
        catalogue::sortChunk(filled, key);
        for (const CdRecord& record : filled) {
            writeRecord(runs, &record);
        }
    }
}

}  // namespace

namespace {

// The sort proper, under the folder's lock. False when the category file turned out to be
// another file than the one on screen; the caller then removes the work files.
bool sortLocked(runtime::Console& console, runtime::FileSystem& files, catalogue::SortKey key,
                RecordFile& data, const std::string& name,
                const std::optional<runtime::FileIdentity>& shown) {
    openForUpdate(data, RECORD_SIZE);
    const std::optional<runtime::FileIdentity> read = identityOf(data);
    if (read != shown) {
        return false;
    }
    const std::int32_t records = recordCount(data);
    if (records == 0) {
        return true;
    }
    // A damaged file's bytes after its last whole record go back after the sorted records.
    const std::vector<std::uint8_t> trailing = trailingBytes(data);

    RecordFile sorted(files, SORT_FILE);
    createFresh(sorted, RECORD_SIZE);
    // More than one chunk: the runs and the merge passes take temp.cd as well.
    const bool merging = records > CHUNK_RECORDS;
    RecordFile temp(files, TEMP_FILE);
    if (merging) {
        createFresh(temp, RECORD_SIZE);
    }
    writeSortedRuns(console, data, runsFile(records, CHUNK_RECORDS, sorted, temp), records, key);
    mergeRuns(sorted, temp, records, CHUNK_RECORDS, key, [&] { console.progress(); });
    if (merging) {
        closeFile(temp);
        eraseFile(temp);
    }
    seekRecord(sorted, recordCount(sorted));
    writeTrailingBytes(sorted, trailing);
    return replaceCategoryFile(files, sorted, data, name, read);
}

// After a sort that did not finish: none of its work files stays, and the category's
// handle is open again on whatever file now has the category's name.
void leaveNoWorkFiles(runtime::FileSystem& files, RecordFile& data) {
    files.removeWorkFile(SORT_FILE);
    files.removeWorkFile(TEMP_FILE);
    if (data.isOpen()) {
        abandonFile(data);
    }
}

// The sort once the folder's lock is held. Unless it sorted, none of its work files stays.
SortResult sortHoldingLock(runtime::Console& console, runtime::FileSystem& files,
                           catalogue::SortKey key, RecordFile& data, const std::string& name) {
    const std::optional<runtime::FileIdentity> shown = identityOf(data);
    SortResult result = SortResult::Sorted;
    try {
        if (!stillTheFileRead(files, shown, name) ||
            !sortLocked(console, files, key, data, name, shown)) {
            result = SortResult::Changed;
        }
    } catch (const runtime::IoStop&) {
        result = SortResult::Failed;
    } catch (const std::bad_alloc&) {
        // Too little memory for a chunk or a file's buffer: the category stays unsorted.
        result = SortResult::Failed;
    } catch (const runtime::BreakStop&) {
        // Break ends the program in the middle of the sort: the category file is as it
        // was, and the work files go with the sort.
        leaveNoWorkFiles(files, data);
        throw;
    }
    if (result != SortResult::Sorted) {
        leaveNoWorkFiles(files, data);
    }
    return result;
}

}  // namespace

SortResult sortCategory(runtime::Console& console, runtime::FileSystem& files,
                        catalogue::CatalogueState& catalogue, const SortState& sort, int cat,
                        const StageNotice& notice) {
    RecordFile& data = catalogue.dataFile[cat];
    if (recordCount(data) == 0) {
        return SortResult::Sorted;
    }
    if (isReadOnly(data)) {
        return SortResult::Failed;
    }
    const std::string name = catalogue::categoryFileName(cat);
    SortResult result = SortResult::Sorted;
    {
        runtime::FolderLock lock;
        try {
            lock = waitForLock(console, files, notice);
        } catch (const runtime::IoStop&) {
            return SortResult::Failed;
        }
        if (!lock.held()) {
            return SortResult::Busy;
        }
        result = sortHoldingLock(console, files, categoryKey(sort, cat), data, name);
    }
    if (result != SortResult::Sorted) {
        // The lock is let go first: the notice the caller shows next waits for a key.
        openForUpdate(data, RECORD_SIZE);
    }
    return result;
}

}  // namespace sort

#include "sort/category_sort.hpp"

#include <fcntl.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "browser/message_box.hpp"
#include "browser/program.hpp"
#include "catalogue/category_files.hpp"
#include "runtime/io_stop.hpp"

namespace sort {

namespace {

using catalogue::CdRecord;
using catalogue::RECORD_SIZE;
using runtime::RecordFile;

constexpr mode_t DEFAULT_MODE = 0644;
constexpr int NOTICE_ROW = 10;
// Long enough for another browser's sort of a large category, short enough that a user
// is not kept from the order for long.
constexpr std::chrono::seconds LOCK_WAIT{3};
constexpr std::chrono::milliseconds LOCK_POLL{10};
constexpr std::string_view WAITING_FOR_LOCK = "Pricekajte, u tijeku je drugo sortiranje...";

// The folder's lock, waited for with a notice on screen; empty when another program still
// holds it after LOCK_WAIT.
runtime::FolderLock waitForLock(browser::Program& program) {
    runtime::FolderLock lock = program.files.tryLockFolder();
    if (lock.held()) {
        return lock;
    }
    browser::messageBox(program.console, NOTICE_ROW, WAITING_FOR_LOCK);
    const auto deadline = std::chrono::steady_clock::now() + LOCK_WAIT;
    while (!lock.held() && std::chrono::steady_clock::now() < deadline) {
        program.console.progress();
        std::this_thread::sleep_for(LOCK_POLL);
        lock = program.files.tryLockFolder();
    }
    if (lock.held()) {
        browser::messageBox(program.console, NOTICE_ROW, SORTING_NOTICE);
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
    files.syncDirectory();
    resetFile(data, RECORD_SIZE);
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

namespace {

// The sort proper, under the folder's lock. False when the category file turned out to be
// another file than the one on screen; the caller then removes the work files.
bool sortLocked(browser::Program& program, RecordFile& data, const std::string& name,
                const std::optional<runtime::FileIdentity>& shown) {
    const int cat = program.browse.cat;
    runtime::FileSystem& files = program.files;
    const SortKey key = categoryKey(program.sort, cat);
    resetFile(data, RECORD_SIZE);
    const std::optional<runtime::FileIdentity> read = identityOf(data);
    if (read != shown) {
        return false;
    }
    std::int32_t remaining = fileSize(data);
    if (remaining == 0) {
        return true;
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
        program.console.progress();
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

}  // namespace

SortResult sortCategory(browser::Program& program) {
    const int cat = program.browse.cat;
    runtime::FileSystem& files = program.files;
    RecordFile& data = program.catalogue.dataFile[cat];
    if (fileSize(data) == 0) {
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
            lock = waitForLock(program);
        } catch (const runtime::IoStop&) {
            return SortResult::Failed;
        }
        if (!lock.held()) {
            return SortResult::Busy;
        }
        const std::optional<runtime::FileIdentity> shown = identityOf(data);
        try {
            if (!stillTheFileRead(files, shown, name) || !sortLocked(program, data, name, shown)) {
                result = SortResult::Changed;
            }
        } catch (const runtime::IoStop&) {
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
    }
    if (result != SortResult::Sorted) {
        // The lock is let go first: the notice the caller shows next waits for a key.
        resetFile(data, RECORD_SIZE);
    }
    return result;
}

}  // namespace sort

#include "sort/category_sort.hpp"

#include <fcntl.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "browser/program.hpp"
#include "catalogue/category_files.hpp"
#include "runtime/io_stop.hpp"
#include "sort/run_merge.hpp"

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

// Cuts the next `records` records of `data` into chunks, each sorted in memory and written
// to `runs` in turn: sorted runs of CHUNK_RECORDS, the last one shorter.
void writeSortedRuns(runtime::Console& console, RecordFile& data, RecordFile& runs,
                     std::int32_t records, SortKey key) {
    Chunk chunk;
    std::int32_t remaining = records;
    while (remaining > 0) {
        // A long sort lets the terminal show the notice the caller drew.
        console.progress();
        const std::size_t n = fillChunk(data, chunk, remaining);
        const std::span<CdRecord> filled(chunk.data(), n);
        sortChunk(filled, key);
        for (const CdRecord& record : filled) {
            writeRecord(runs, &record);
        }
    }
}

// The place of each record's key among the distinct keys of the chunk, from 0: equal keys
// share a rank, and a greater key has a greater one.
std::vector<std::uint32_t> keyRanks(std::span<const CdRecord> chunk, SortKey key) {
    std::vector<UpdateDigits> digits(chunk.size());
    std::vector<std::string_view> keys(chunk.size());
    std::vector<std::uint32_t> byKey(chunk.size());
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        keys[i] = keyView(chunk[i], key, digits[i]);
        byKey[i] = static_cast<std::uint32_t>(i);
    }
    std::sort(byKey.begin(), byKey.end(),
              [&](std::uint32_t a, std::uint32_t b) { return keyGreater(keys[b], keys[a]); });
    std::vector<std::uint32_t> rank(chunk.size());
    std::uint32_t next = 0;
    for (std::size_t k = 0; k < byKey.size(); ++k) {
        if (k > 0 && keys[byKey[k]] != keys[byKey[k - 1]]) {
            ++next;
        }
        rank[byKey[k]] = next;
    }
    return rank;
}

// Puts the record that stood at from[i] at i, for every i, moving each record once along
// the cycles of the permutation.
void placeRecords(std::span<CdRecord> chunk, std::vector<std::uint32_t>& from) {
    for (std::size_t start = 0; start < chunk.size(); ++start) {
        if (from[start] == start) {
            continue;
        }
        const CdRecord first = chunk[start];
        std::size_t at = start;
        while (from[at] != start) {
            const std::size_t next = from[at];
            chunk[at] = chunk[next];
            from[at] = static_cast<std::uint32_t>(at);
            at = next;
        }
        chunk[at] = first;
        from[at] = static_cast<std::uint32_t>(at);
    }
}

}  // namespace

void swapRecords(CdRecord& a, CdRecord& b) {
    std::swap(a, b);
}

void sortChunk(std::span<CdRecord> chunk, SortKey key) {
    // The exchanges run on each record's key rank (high half) and place in the chunk (low
    // half), which travel together as the records would; the records then move once, to
    // where theirs ended.
    const std::vector<std::uint32_t> rank = keyRanks(chunk, key);
    std::vector<std::uint64_t> slot(chunk.size());
    for (std::size_t i = 0; i < slot.size(); ++i) {
        slot[i] = std::uint64_t{rank[i]} << 32 | i;
    }
    for (std::size_t i = 0; i + 1 < slot.size(); ++i) {
        // What stands at i is held aside while its pass runs: each exchange with a later,
        // strictly smaller key is then a choice between two values, not a branch.
        std::uint64_t held = slot[i];
        for (std::size_t j = i + 1; j < slot.size(); ++j) {
            const std::uint64_t there = slot[j];
            const bool exchange = (held >> 32) > (there >> 32);
            slot[j] = exchange ? held : there;
            held = exchange ? there : held;
        }
        slot[i] = held;
    }
    std::vector<std::uint32_t> from(slot.size());
    for (std::size_t i = 0; i < slot.size(); ++i) {
        from[i] = static_cast<std::uint32_t>(slot[i]);
    }
    placeRecords(chunk, from);
}

void sortCategory(browser::Program& program) {
    const int cat = program.browse.cat;
    runtime::FileSystem& files = program.files;
    RecordFile& data = program.catalogue.dataFile[cat];
    if (fileSize(data) == 0) {
        return;
    }
    const SortKey key = categoryKey(program.sort, cat);
    resetFile(data, RECORD_SIZE);
    const std::int32_t records = fileSize(data);
    if (records == 0) {
        return;
    }
    // A damaged file's bytes after its last whole record go back after the sorted records.
    const std::vector<std::uint8_t> trailing = trailingBytes(data);

    RecordFile sorted(files, SORT_FILE);
    rewriteFile(sorted, RECORD_SIZE);
    // More than one chunk: the runs and the merge passes take temp.cd as well.
    const bool merging = records > CHUNK_RECORDS;
    RecordFile temp(files, TEMP_FILE);
    if (merging) {
        rewriteFile(temp, RECORD_SIZE);
    }
    writeSortedRuns(program.console, data, runsFile(records, CHUNK_RECORDS, sorted, temp), records,
                    key);
    mergeRuns(sorted, temp, records, CHUNK_RECORDS, key, [&] { program.console.progress(); });
    if (merging) {
        closeFile(temp);
        eraseFile(temp);
    }
    seekRecord(sorted, fileSize(sorted));
    writeTrailingBytes(sorted, trailing);
    replaceCategoryFile(files, sorted, data, catalogue::categoryFileName(cat));
}

}  // namespace sort

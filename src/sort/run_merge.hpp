// The merge behind Z: sorted runs written once to a work file, merged many at a time in
// passes that ping-pong between "sort.cd" and "temp.cd" until one run is left, in "sort.cd".
// Records of equal keys leave a merge in the order of their runs, the earlier run first, so
// the result is the one merging the runs one by one into a growing file would give. It
// holds a fixed number of records per run in memory and owns no file: the caller opens the
// two work files, writes the runs and puts the result in place.
#pragma once

#include <cstdint>
#include <functional>

#include "catalogue/cd_record.hpp"
#include "platform/record_file.hpp"
#include "sort/sort_keys.hpp"

namespace sort {

struct MergeLimits {
    // Runs merged in one go: with runs of 100 records, files of up to 102,400 records take
    // one pass, of up to a hundred million two.
    std::int32_t fanIn = 1024;
    // Records each run being merged holds in memory.
    std::int32_t runBufferRecords = 8;
};

// Memory the merge holds for its runs, whatever the file's size: 1024 x 8 records, 925,696
// bytes.
inline constexpr std::int64_t MERGE_BUFFER_BYTES =
    std::int64_t{MergeLimits{}.fanIn} * MergeLimits{}.runBufferRecords * catalogue::RECORD_SIZE;

// How many passes turn a file of `records` records, in sorted runs of `runRecords`, into
// one run (0 when it is one run already).
[[nodiscard]] int mergePasses(std::int32_t records, std::int32_t runRecords,
                              MergeLimits limits = {});

// Where the runs must be written so that the last pass leaves the result in `result`:
// `result` itself when no pass or an even number follows, `spare` when an odd number does.
runtime::RecordFile& runsFile(std::int32_t records, std::int32_t runRecords,
                              runtime::RecordFile& result, runtime::RecordFile& spare,
                              MergeLimits limits = {});

// One pass: every group of up to `limits.fanIn` consecutive runs of `runRecords` records in
// `input` (the last run may be shorter) is merged into one run at the same place in
// `output`, written from its record 0. On equal keys the record of the earlier run goes
// first. `progress` is called now and then, so that a long merge can show it is running.
void mergePass(runtime::RecordFile& input, runtime::RecordFile& output, std::int32_t runRecords,
               catalogue::SortKey key, const std::function<void()>& progress,
               MergeLimits limits = {});

// Every pass, from the runs of `runRecords` in runsFile(records, runRecords, result, spare)
// to one run in `result`. Both files are open; each pass writes `records` records over the
// file it does not read, from its start.
void mergeRuns(runtime::RecordFile& result, runtime::RecordFile& spare, std::int32_t records,
               std::int32_t runRecords, catalogue::SortKey key,
               const std::function<void()>& progress, MergeLimits limits = {});

}  // namespace sort

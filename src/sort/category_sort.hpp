// The Z command's work: the category file on screen rewritten in the order of its key, cut
// into chunks of at most CHUNK_RECORDS sorted in memory and written as runs, the runs
// merged through "sort.cd" and "temp.cd" (sort/run_merge), and the result put in place of
// the category file in one step. It draws nothing: it says when it waits for the folder's
// lock and when it sorts after that wait, and the caller shows the notices.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "catalogue/category_files.hpp"
#include "catalogue/cd_record.hpp"
#include "platform/file_system.hpp"
#include "platform/record_file.hpp"
#include "screen/console.hpp"
#include "sort/sort_keys.hpp"

namespace sort {

inline constexpr int CHUNK_RECORDS = catalogue::SORT_CHUNK_RECORDS;
inline constexpr const char* SORT_FILE = "sort.cd";
inline constexpr const char* TEMP_FILE = "temp.cd";

// The only records the sort holds in memory besides one read buffer.
using Chunk = std::array<catalogue::CdRecord, CHUNK_RECORDS>;

// What the sort tells its caller while it works, for a notice on screen.
enum class SortStage : std::uint8_t {
    WaitingForLock,  // another program holds the folder's lock
    Sorting,         // the lock came after the wait, and the sort runs
};
using StageNotice = std::function<void(SortStage)>;

enum class SortResult : std::uint8_t {
    Sorted,   // or nothing to sort
    Failed,   // a file step failed: the category file is as it was, no work file is left
    Changed,  // the category file is no longer the one on screen: it is reopened, unsorted
    Busy,     // another program held the folder's lock for longer than the sort waits
};

// Z: sorts the category by its key, holding the folder's lock while its work
// files exist; when the lock is taken it waits a few seconds, telling `notice`. The
// category file holds the old or the whole sorted content at every instant; its handle is
// open on the category file at record 0 afterwards, whatever the result (only a failure
// to reopen it stops the program). A category without a whole record is left alone; one
// open for reading only is not sorted. Marks, `used`, `top` and `row` are not touched.
SortResult sortCategory(runtime::Console& console, runtime::FileSystem& files,
                        catalogue::CatalogueState& catalogue, const SortState& sort, int cat,
                        const StageNotice& notice = {});

}  // namespace sort

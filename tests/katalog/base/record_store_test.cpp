/*
 * Writes files of a chosen number of records and trailing bytes, reads them back through
 * readRecordBatches and checks that the joined batches and the returned rest equal what was
 * written. A missing file must throw instead.
 */
#include "katalog/base/record_store.hpp"

#include <gtest/gtest.h>

#include "support/fixtures.hpp"

namespace katalog {
namespace {

// Batches end where the file's pieces end and where RECORD_BATCH records are full; the
// records and the bytes past them must come out as they lie, whatever the count.
TEST(ReadRecordBatches, GivesEveryRecordInOrderAndTheTrailingBytes) {
    // No record, one, exactly one full batch, and two full batches with a short third.
    for (const int count :
         {0, 1, static_cast<int>(RECORD_BATCH), 2 * static_cast<int>(RECORD_BATCH) + 3}) {
        // 112 is the longest rest there can be, one byte short of a 113-byte record.
        for (const std::size_t trailing : {std::size_t{0}, std::size_t{1}, std::size_t{112}}) {
            testing_support::TempDir dir;
            const std::vector<catalogue::CdRecord> records =
                testing_support::numberedRecords(count);
            std::vector<std::uint8_t> bytes = testing_support::bytesOf(records);
            // Filled with 7, not 0, so that a rest returned as zeroed bytes would fail the
            // comparison.
            bytes.resize(bytes.size() + trailing, 7);
            testing_support::writeBytes(dir / "data1a.cd", bytes);
            runtime::FileSystem files(dir.str());
            std::vector<catalogue::CdRecord> seen;
            std::size_t largest = 0;
            const std::vector<std::uint8_t> rest = readRecordBatches(
                files, "data1a.cd", [&](std::span<const catalogue::CdRecord> batch) {
                    largest = std::max(largest, batch.size());
                    seen.insert(seen.end(), batch.begin(), batch.end());
                });
            EXPECT_EQ(testing_support::bytesOf(seen), testing_support::bytesOf(records))
                << count << " records, " << trailing << " bytes";
            EXPECT_EQ(rest, std::vector<std::uint8_t>(trailing, 7));
            // Only an upper bound, since a batch may end early.
            EXPECT_LE(largest, RECORD_BATCH);
        }
    }
}

// Unlike the empty file of the case with count 0 and no trailing bytes, which gives no records and
// an empty rest.
TEST(ReadRecordBatches, AMissingFileIsAnIoStop) {
    testing_support::TempDir dir;
    runtime::FileSystem files(dir.str());
    EXPECT_THROW(readRecordBatches(files, "data1a.cd", [](auto) {}), runtime::IoStop);
}

}  // namespace
}  // namespace katalog

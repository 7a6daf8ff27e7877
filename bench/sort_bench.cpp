// Z on a 4000-record category sorted by name (40 chunks, 39 merges through the work files),
// against the floor: the same file read whole, std::stable_sort in memory by the same key,
// and written back once (rewritten plainly, and by the durable replace).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/category_files.hpp"
#include "runtime/console.hpp"
#include "runtime/file_system.hpp"
#include "sort/category_sort.hpp"
#include "sort/sort_keys.hpp"
#include "support/fixtures.hpp"

namespace {

using catalogue::CdRecord;

constexpr int RECORDS = 4000;

class NoDisplay : public runtime::Display {
  public:
    void present(const runtime::Screen& /*screen*/, runtime::PresentReason /*reason*/) override {}
};

class NoKeys : public runtime::KeySource {
  public:
    runtime::KeyEvent nextKey() override { return runtime::KeyEvent::byte(27); }
};

// Names in no order, from a fixed-seed generator, some of them equal.
std::vector<CdRecord> shuffledRecords() {
    std::vector<CdRecord> records = testing_support::numberedRecords(RECORDS);
    std::uint32_t seed = 12345;
    for (CdRecord& record : records) {
        seed = seed * 1103515245U + 12345U;
        std::string name = "TITLE ";
        for (int i = 0; i < 8; ++i) {
            name.push_back(static_cast<char>('A' + (seed >> (i * 3 + 8)) % 26));
        }
        record.name = name.substr(0, 6 + (seed % 9));
    }
    return records;
}

// Category 1 is written afresh before every timed run; categories 2 and 3 only need to
// exist.
void writeFixture(const testing_support::TempDir& dir, const std::vector<CdRecord>& records) {
    if (!std::filesystem::exists(dir / "data2a.cd")) {
        testing_support::writeCategory(dir.path(), 2, testing_support::numberedRecords(20));
        testing_support::writeCategory(dir.path(), 3, testing_support::numberedRecords(20));
    }
    testing_support::writeCategory(dir.path(), 1, records);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SortCategoryByName(benchmark::State& state) {
    const testing_support::TempDir dir;
    const std::vector<CdRecord> records = shuffledRecords();
    NoDisplay display;
    NoKeys keys;
    runtime::Console console(display, keys);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        writeFixture(dir, records);
        runtime::FileSystem files(dir.str());
        catalogue::CatalogueState catalogue;
        catalogue::openCategoryFiles(catalogue, files);
        sort::SortState sortState;
        sort::initSortKeys(sortState);
        const auto start = std::chrono::steady_clock::now();
        sort::sortCategory(console, files, catalogue, sortState, 1);
        state.SetIterationTime(secondsSince(start));
        catalogue::closeCategoryFiles(catalogue);
    }
    state.SetLabel("Z, 40 chunks and 39 merges");
}

// Read whole through the record file, stable_sort by the name key, and write back once:
// the file rewritten through the record file, or by the durable replace (flushed to disk,
// renamed over the old name) that the sort itself ends with.
void sortInMemory(runtime::FileSystem& files, bool durable) {
    runtime::RecordFile file(files, "data1a.cd");
    resetFile(file, catalogue::RECORD_SIZE);
    std::vector<CdRecord> records(static_cast<std::size_t>(fileSize(file)));
    for (CdRecord& record : records) {
        readRecord(file, &record);
    }
    std::stable_sort(records.begin(), records.end(), [](const CdRecord& a, const CdRecord& b) {
        return sort::recordGreater(b, a, sort::SortKey::Name);
    });
    if (durable) {
        closeFile(file);
        files.replaceWith("data1a.cd", records.data(), records.size() * sizeof(CdRecord));
        return;
    }
    rewriteFile(file, catalogue::RECORD_SIZE);
    for (const CdRecord& record : records) {
        writeRecord(file, &record);
    }
    closeFile(file);
}

void BM_FloorStableSortInMemory(benchmark::State& state) {
    const testing_support::TempDir dir;
    const std::vector<CdRecord> records = shuffledRecords();
    const bool durable = state.range(0) != 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        writeFixture(dir, records);
        runtime::FileSystem files(dir.str());
        const auto start = std::chrono::steady_clock::now();
        sortInMemory(files, durable);
        state.SetIterationTime(secondsSince(start));
    }
    state.SetLabel(durable ? "floor, written back by the durable replace"
                           : "floor, rewritten once");
}

// The in-memory part of Z alone: the exchange sort of the 40 chunks, without any file.
void BM_SortChunksOnly(benchmark::State& state) {
    const std::vector<CdRecord> records = shuffledRecords();
    std::vector<CdRecord> work;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        state.PauseTiming();
        work = records;
        state.ResumeTiming();
        for (std::size_t start = 0; start < work.size(); start += sort::CHUNK_RECORDS) {
            sort::sortChunk(std::span<CdRecord>(work).subspan(start, sort::CHUNK_RECORDS),
                            sort::SortKey::Name);
        }
        benchmark::DoNotOptimize(work.data());
    }
    state.SetLabel("40 chunks sorted in memory");
}

BENCHMARK(BM_SortCategoryByName)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_SortChunksOnly)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FloorStableSortInMemory)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

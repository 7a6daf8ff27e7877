// katalog check and export of a category file of 70,000 and of 700,000 records, per record:
// both read a batch of records at a time, so the time per record must not grow with the
// file, and the peak resident memory (the counter, whole-process and so the most any run
// so far needed) must stay a few megabytes whatever its size. The findings past the 4,000th
// record (the update numbers repeat) are counted, not kept.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>

#include "katalog/check/check.hpp"
#include "katalog/csv/export.hpp"
#include "support/fixtures.hpp"

namespace {

// Counts what export writes, the way a pipe to a spreadsheet takes it, without keeping it.
class CountingBuffer : public std::streambuf {
  public:
    std::uint64_t bytes = 0;

  protected:
    std::streamsize xsputn(const char* /*text*/, std::streamsize count) override {
        bytes += static_cast<std::uint64_t>(count);
        return count;
    }
    int_type overflow(int_type ch) override {
        ++bytes;
        return ch;
    }
};

// Written a record at a time, so the bench holds no more of the file than the tool does.
void writeLargeCategory(const std::filesystem::path& file, int count) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    for (int i = 0; i < count; ++i) {
        const std::string n = std::to_string(i);
        const catalogue::CdRecord record =
            testing_support::makeRecord({.name = "TITLE " + n,
                                         .code = "C" + n,
                                         .sizeKb = 700,
                                         .cdNumber = std::to_string(1 + i % 300),
                                         .directory = "\\D" + n,
                                         .update = static_cast<std::int16_t>(1 + i % 4000)});
        out.write(reinterpret_cast<const char*>(&record), sizeof record);
    }
}

struct Folder {
    testing_support::TempDir dir;
    explicit Folder(int records) {
        writeLargeCategory(dir / "data1a.cd", records);
        testing_support::writeCategory(dir.path(), 2, testing_support::numberedRecords(20));
        testing_support::writeCategory(dir.path(), 3, testing_support::numberedRecords(20));
    }
};

void peakMemory(benchmark::State& state) {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_kB"] = static_cast<double>(usage.ru_maxrss);
}

void BM_Check(benchmark::State& state) {
    const Folder folder(static_cast<int>(state.range(0)));
    runtime::FileSystem files(folder.dir.str());
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const katalog::CatalogueCheck check = katalog::checkCatalogue(files);
        benchmark::DoNotOptimize(check.records);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    peakMemory(state);
}
BENCHMARK(BM_Check)->Arg(70'000)->Arg(700'000)->Unit(benchmark::kMillisecond);

void BM_Export(benchmark::State& state) {
    const Folder folder(static_cast<int>(state.range(0)));
    runtime::FileSystem files(folder.dir.str());
    const auto format =
        state.range(1) == 0 ? katalog::RecordFormat::Csv : katalog::RecordFormat::Json;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        CountingBuffer counted;
        std::ostream out(&counted);
        katalog::exportCategoryFile(files, "data1a.cd", format, out);
        benchmark::DoNotOptimize(counted.bytes);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    peakMemory(state);
}
BENCHMARK(BM_Export)
    ->ArgsProduct({{70'000, 700'000}, {0, 1}})
    ->ArgNames({"records", "json"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

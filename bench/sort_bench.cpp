// Z on categories of 500, 4,000, 16,000 and 64,000 records sorted by name, against two
// floors measured in the same run on the same file: read whole, std::stable_sort in memory
// by the same key and written back once, plainly or by the durable replace (a temp file,
// fsync, rename, fsync of the folder). After the benchmarks two tables, of the medians and
// of the fastest of the repetitions (the figure least disturbed by other work on the
// machine), give the ratio of Z to each floor and the growth exponent of each between 4,000
// and 64,000.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalogue/category_files.hpp"
#include "platform/file_system.hpp"
#include "screen/console.hpp"
#include "sort/category_sort.hpp"
#include "sort/sort_keys.hpp"
#include "support/fixtures.hpp"

namespace {

using catalogue::CdRecord;

constexpr std::int32_t SIZES[] = {500, 4000, 16000, 64000};
constexpr std::int32_t GROWTH_FROM = 4000;
constexpr std::int32_t GROWTH_TO = 64000;

class NoDisplay : public runtime::Display {
  public:
    void present(const runtime::Screen& /*screen*/, runtime::PresentReason /*reason*/) override {}
};

class NoKeys : public runtime::InputSource {
  public:
    runtime::InputEvent nextEvent() override { return runtime::KeyEvent::byte(27); }
};

// Names in no order, from a fixed-seed generator, some of them equal.
std::vector<CdRecord> shuffledRecords(std::int32_t count) {
    std::vector<CdRecord> records = testing_support::numberedRecords(count);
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

void sortWithZ(benchmark::State& state, std::int32_t count) {
    const testing_support::TempDir dir;
    const std::vector<CdRecord> records = shuffledRecords(count);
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
}

// Read whole through the record file, stable_sort by the name key, and write back once:
// the file rewritten through the record file, or by the durable replace that the sort
// itself ends with.
void sortInMemory(runtime::FileSystem& files, bool durable) {
    runtime::RecordFile file(files, "data1a.cd");
    openForUpdate(file, catalogue::RECORD_SIZE);
    std::vector<CdRecord> records(static_cast<std::size_t>(recordCount(file)));
    for (CdRecord& record : records) {
        readRecord(file, &record);
    }
    std::stable_sort(records.begin(), records.end(), [](const CdRecord& a, const CdRecord& b) {
        return catalogue::recordGreater(b, a, catalogue::SortKey::Name);
    });
    if (durable) {
        closeFile(file);
        files.replaceWith("data1a.cd", records.data(), records.size() * sizeof(CdRecord));
        return;
    }
    createFresh(file, catalogue::RECORD_SIZE);
    for (const CdRecord& record : records) {
        writeRecord(file, &record);
    }
    closeFile(file);
}

void sortFloor(benchmark::State& state, std::int32_t count, bool durable) {
    const testing_support::TempDir dir;
    const std::vector<CdRecord> records = shuffledRecords(count);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        writeFixture(dir, records);
        runtime::FileSystem files(dir.str());
        const auto start = std::chrono::steady_clock::now();
        sortInMemory(files, durable);
        state.SetIterationTime(secondsSince(start));
    }
}

const char* const Z = "Z";
const char* const FLOOR = "floor";
const char* const DURABLE = "durable floor";

const char* const MEDIAN = "median";
const char* const FASTEST = "min";

// what -> records -> milliseconds
using Column = std::map<std::int32_t, double>;
using Table = std::map<std::string, Column>;

// Keeps the median and the fastest repetition of every benchmark, by what it measured and
// on how many records.
class TableReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto found = run.counters.find("records");
            if (run.run_type == Run::RT_Aggregate && found != run.counters.end()) {
                const auto records = static_cast<std::int32_t>(found->second.value);
                tables[run.aggregate_name][run.report_label][records] = run.GetAdjustedRealTime();
            }
        }
    }

    // statistic -> table
    std::map<std::string, Table> tables;
};

void printTable(const char* title, const Table& table) {
    const auto at = [&](const char* what, std::int32_t records) {
        const auto column = table.find(what);
        if (column == table.end()) {
            return double{NAN};
        }
        const auto found = column->second.find(records);
        return found == column->second.end() ? double{NAN} : found->second;
    };
    std::printf("\n%s\n%8s %12s %12s %14s %10s %12s\n", title, "records", "Z ms", "floor ms",
                "durable ms", "Z/floor", "Z/durable");
    for (const std::int32_t records : SIZES) {
        const double z = at(Z, records);
        const double floor = at(FLOOR, records);
        const double durable = at(DURABLE, records);
        std::printf("%8d %12.3f %12.3f %14.3f %9.2fx %11.2fx\n", records, z, floor, durable,
                    z / floor, z / durable);
    }
    const double span = std::log(static_cast<double>(GROWTH_TO) / GROWTH_FROM);
    std::printf("growth exponent %d..%d:", GROWTH_FROM, GROWTH_TO);
    for (const char* what : {Z, FLOOR, DURABLE}) {
        std::printf("  %s %.3f", what,
                    std::log(at(what, GROWTH_TO) / at(what, GROWTH_FROM)) / span);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    // One size at a time, the three measures side by side, so that a change in the machine's
    // load during the run falls on all three alike.
    for (const std::int32_t records : SIZES) {
        const auto add = [records](const char* what, auto body) {
            benchmark::RegisterBenchmark(
                (std::string("sort/") + what + "/" + std::to_string(records)).c_str(),
                [records, what, body](benchmark::State& state) {
                    body(state, records);
                    state.counters["records"] = records;
                    state.SetLabel(what);
                })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(0.2)
                ->Repetitions(5)
                ->ComputeStatistics(FASTEST,
                                    [](const std::vector<double>& times) {
                                        return *std::min_element(times.begin(), times.end());
                                    })
                ->ReportAggregatesOnly(true);
        };
        add(Z, [](benchmark::State& state, std::int32_t n) { sortWithZ(state, n); });
        add(FLOOR, [](benchmark::State& state, std::int32_t n) { sortFloor(state, n, false); });
        add(DURABLE, [](benchmark::State& state, std::int32_t n) { sortFloor(state, n, true); });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    printTable("medians of 5 repetitions", reporter.tables[MEDIAN]);
    printTable("fastest of 5 repetitions", reporter.tables[FASTEST]);
    benchmark::Shutdown();
    return 0;
}

// katalog's import of a 4,000-row CSV and its export back, per row. The CSV is the file
// named by KATALOG_BENCH_CSV (bench/katalog_csv_bench.py writes one and compares the
// figures with Python's csv module on the same file), or one made here.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "katalog/csv/csv_import.hpp"
#include "katalog/csv/export.hpp"

namespace {

// A file named by KATALOG_BENCH_CSV must give this many records too, or BM_ImportCsv stops with an
// error.
constexpr int ROWS = 4000;

// Row 1 comes out as "Café Title, Part 1",C1,2,713,K1,\DIR1,1. The name holds a two-byte UTF-8
// letter and a quoted comma, so splitting at every comma would give one field too many.
std::string madeCsv() {
    std::string csv = "name,code,disks,size_kb,cd,directory,update\n";
    for (int i = 1; i <= ROWS; ++i) {
        const std::string n = std::to_string(i);
        for (const std::string_view part :
             {std::string_view("\"Caf\xC3\xA9 Title, Part "), std::string_view(n),
              std::string_view("\",C"), std::string_view(n), std::string_view(",")}) {
            csv += part;
        }
        csv += std::to_string(1 + i % 9);
        csv += ',';
        // The remainder is taken before 700 is added: row 4000 gives 700 + 52000 = 52700.
        csv += std::to_string(700 + i * 13 % 90000);
        csv += ",K";
        csv += std::to_string(i % 150);
        csv += ",\\DIR";
        csv += n;
        csv += ',';
        csv += n;
        csv += '\n';
    }
    return csv;
}

// Made or read on the first call and then kept, so both benchmarks work on the same text and no
// file read falls inside a timed loop.
const std::string& benchCsv() {
    static const std::string text = [] {
        const char* path = std::getenv("KATALOG_BENCH_CSV");
        if (path == nullptr) {
            return madeCsv();
        }
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }();
    return text;
}

void BM_ImportCsv(benchmark::State& state) {
    const std::string& csv = benchCsv();
    std::size_t rows = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const katalog::ImportResult result = katalog::importCsv(csv, "bench.csv", {});
        // An import that drops rows would look fast, so a wrong count ends the run; SkipWithError
        // does not leave the loop by itself, hence the return.
        if (result.records.size() != ROWS) {
            state.SkipWithError("the bench CSV does not import");
            return;
        }
        rows += result.records.size();
        benchmark::DoNotOptimize(result.records.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(rows));
}
BENCHMARK(BM_ImportCsv)->Unit(benchmark::kMicrosecond);

void BM_ExportCsv(benchmark::State& state) {
    // Imported once before the loop, so that only the export is timed.
    const katalog::ImportResult imported = katalog::importCsv(benchCsv(), "bench.csv", {});
    katalog::Cp437Converter converter;
    std::size_t rows = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const std::string text =
            katalog::exportRecords(imported.records, katalog::RecordFormat::Csv, converter);
        benchmark::DoNotOptimize(text.data());
        rows += imported.records.size();
    }
    // The time shown is for the whole table; this total gives the rate per row.
    state.SetItemsProcessed(static_cast<std::int64_t>(rows));
}
BENCHMARK(BM_ExportCsv)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

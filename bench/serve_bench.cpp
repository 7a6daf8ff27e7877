// katalog serve's server time over a 70,000-record category, without the network: a page of
// 18 rows in each order, and searches that look at every record (the text in the last one
// only, or in none though every row has its letters). The sort orders and the search's folded rows
// are built once per copy of the file, before the timing; their one-off cost is timed apart.
// Last, the stored form of an answer as the page asks for it while it is typed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "katalog/serve/api.hpp"
#include "katalog/serve/catalogue_view.hpp"
#include "katalog/serve/server.hpp"
#include "platform/file_system.hpp"
#include "support/fixtures.hpp"

namespace {

constexpr int RECORDS = 70000;

namespace serve = katalog::serve;

std::vector<catalogue::CdRecord> bigCategory() {
    std::vector<catalogue::CdRecord> records;
    records.reserve(RECORDS);
    for (int i = 0; i < RECORDS; ++i) {
        // Names that do not come in order, so the sort has work to do.
        const int scrambled = static_cast<int>((static_cast<long long>(i) * 7919) % RECORDS);
        records.push_back(testing_support::makeRecord(
            {.name = (i == RECORDS - 1 ? "Zadnji naslov " : "Naslov ") + std::to_string(scrambled),
             .code = "C" + std::to_string(scrambled % 100000),
             .sizeKb = 100 + i % 5000,
             .cdNumber = std::to_string(1 + scrambled % 400),
             .directory = "\\D" + std::to_string(i),
             .update = static_cast<std::int16_t>(1 + i % 4000)}));
    }
    return records;
}

struct Served {
    Served() {
        testing_support::writeCatalogue(dir.path(), 1, 20, 20);
        testing_support::writeCategory(dir.path(), 1, bigCategory());
    }
    serve::ApiResponse get(const std::string& path, const serve::ApiRequest::Query& query) {
        serve::ApiRequest request;
        request.method = "GET";
        request.path = path;
        request.query = query;
        return api.handle(request);
    }
    testing_support::TempDir dir;
    serve::CatalogueView catalogue{std::make_unique<runtime::FileSystem>(dir.str())};
    serve::RateLimiter limiter{5};
    serve::Api api{catalogue, serve::pageAssets(), nullptr, limiter};
};

void pageOfRows(benchmark::State& state) {
    Served served;
    const std::string sort = std::to_string(state.range(0));
    // Every order built before the timing, as it is after the first page asked for it.
    (void)served.get("/api/rows", {{"category", "1"}, {"sort", sort}});
    std::int64_t from = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const serve::ApiResponse response = served.get(
            "/api/rows",
            {{"category", "1"}, {"sort", sort}, {"from", std::to_string(from)}, {"count", "18"}});
        benchmark::DoNotOptimize(response.body.data());
        from = (from + 4099) % (RECORDS - 18);
    }
}
BENCHMARK(pageOfRows)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void searchAllRecords(benchmark::State& state) {
    Served served;
    const std::string sort = std::to_string(state.range(0));
    (void)served.get("/api/search", {{"category", "1"}, {"sort", sort}, {"q", "x"}});
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const serve::ApiResponse response =
            served.get("/api/search", {{"category", "1"}, {"sort", sort}, {"q", "zadnji"}});
        benchmark::DoNotOptimize(response.body.data());
    }
}
BENCHMARK(searchAllRecords)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The worst search: every letter of the text is in every row ("Naslov ..."), but no row
// holds it, so each row is made whole and looked through.
void searchCommonLetters(benchmark::State& state) {
    Served served;
    const std::string sort = std::to_string(state.range(0));
    (void)served.get("/api/search", {{"category", "1"}, {"sort", sort}, {"q", "x"}});
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const serve::ApiResponse response =
            served.get("/api/search", {{"category", "1"}, {"sort", sort}, {"q", "volsan"}});
        benchmark::DoNotOptimize(response.body.data());
    }
}
BENCHMARK(searchCommonLetters)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// What a new copy of the file costs once: reading it, and the first page in a sort order.
void firstPageOfANewCopy(benchmark::State& state) {
    const std::string sort = std::to_string(state.range(0));
    Served served;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        state.PauseTiming();
        serve::CatalogueView fresh{std::make_unique<runtime::FileSystem>(served.dir.str())};
        serve::Api api{fresh, serve::pageAssets(), nullptr, served.limiter};
        serve::ApiRequest request;
        request.method = "GET";
        request.path = "/api/rows";
        request.query = {{"category", "1"}, {"sort", sort}};
        state.ResumeTiming();
        benchmark::DoNotOptimize(api.handle(request).body.data());
    }
}
BENCHMARK(firstPageOfANewCopy)->Arg(0)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

// The stored form the page asks for as an answer is typed: a whole address of Croatian
// letters taken (0), and one with two characters refused, looked at letter by letter (1).
void storedFormOfAnAnswer(benchmark::State& state) {
    Served served;
    const std::string typed = state.range(0) == 0 ? "Đurđevačka ulica 12, Čakovec Šćit"
                                                  : "Đurđevačka ulica 12, Čakovec ж☃";
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const serve::ApiResponse response =
            served.get("/api/stored", {{"field", "address"}, {"text", typed}});
        benchmark::DoNotOptimize(response.body.data());
    }
}
BENCHMARK(storedFormOfAnAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

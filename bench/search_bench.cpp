// A search that misses across a 4000-record category, headless: the search box is drawn
// before every record examined, so the cost of drawing into the grid is part of it. The
// counters report how many grids reached the display during the search itself.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

#include "browser/program.hpp"
#include "catalogue/category_files.hpp"
#include "platform/file_system.hpp"
#include "screen/console.hpp"
#include "search/search.hpp"
#include "support/fixtures.hpp"

namespace {

constexpr int RECORDS = 4000;

class CountingDisplay : public runtime::Display {
  public:
    void present(const runtime::Screen& /*screen*/, runtime::PresentReason reason) override {
        if (reason == runtime::PresentReason::Progress) {
            ++progressFrames;
        } else {
            ++keyWaitFrames;
        }
    }
    std::uint64_t progressFrames = 0;
    std::uint64_t keyWaitFrames = 0;
};

// Enter on the empty field (search the last text again), then a key for the miss box.
class RepeatSearchKeys : public runtime::InputSource {
  public:
    runtime::InputEvent nextEvent() override {
        const bool enter = (next_++ % 2) == 0;
        return runtime::KeyEvent::byte(enter ? 13 : ' ');
    }

  private:
    std::uint64_t next_ = 0;
};

void missAcrossACategory(benchmark::State& state) {
    testing_support::TempDir dir;
    testing_support::writeCatalogue(dir.path(), RECORDS, 20, 20);
    runtime::FileSystem files(dir.str());
    CountingDisplay display;
    RepeatSearchKeys keys;
    runtime::Console console(display, keys);
    browser::Program program{console, files};
    catalogue::openCategoryFiles(program.catalogue, files);
    program.browse.cat = 1;
    program.browse.list.top = 0;
    program.browse.list.row = 1;
    program.search.lastSearch = "NOWHERE IN THE CATALOGUE";

    std::uint64_t worstProgressFrames = 0;
    std::uint64_t searches = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        const std::uint64_t before = display.progressFrames;
        search::searchText(program.console, program.catalogue, program.browse, program.search);
        worstProgressFrames = std::max(worstProgressFrames, display.progressFrames - before);
        ++searches;
        benchmark::ClobberMemory();
    }
    if (program.browse.list.top != 0 || program.browse.list.row != 1) {
        state.SkipWithError("the search did not miss");
    }
    state.counters["records"] = RECORDS - 1;
    state.counters["keyWaitFramesPerSearch"] =
        static_cast<double>(display.keyWaitFrames) / static_cast<double>(searches);
    state.counters["worstProgressFramesPerSearch"] = static_cast<double>(worstProgressFrames);
    state.counters["progressFrames"] = static_cast<double>(display.progressFrames);
    state.counters["searches"] = static_cast<double>(searches);
    catalogue::closeCategoryFiles(program.catalogue);
}

BENCHMARK(missAcrossACategory)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

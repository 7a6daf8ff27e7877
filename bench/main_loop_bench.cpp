// One pass of the key loop headless: a Down (or Up) key and the full redraw of the list
// into the grid, its rows read from a 4000-record category file.
#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

#include "browser/main_loop.hpp"
#include "screen/console.hpp"
#include "support/fixtures.hpp"

namespace {

class NoDisplay : public runtime::Display {
  public:
    void present(const runtime::Screen&, runtime::PresentReason) override {}
};

class EndOfKeys : public std::exception {};

// Down and Up by turns in mid-page; times the loop's keys only, not start-up.
class TimedKeys : public runtime::InputSource {
  public:
    explicit TimedKeys(int keys) : keys_(keys) {}
    runtime::InputEvent nextEvent() override {
        using Clock = std::chrono::steady_clock;
        if (given_ == 0) {
            ++given_;
            return runtime::KeyEvent::byte(13);  // the title screen
        }
        if (given_ == 1) {
            started_ = Clock::now();
        }
        if (given_ > keys_) {
            elapsed_ = Clock::now() - started_;
            throw EndOfKeys();
        }
        const bool down = ((given_ - 1) / 8) % 2 == 0;
        ++given_;
        return runtime::KeyEvent::scan(down ? 80 : 72);
    }
    [[nodiscard]] double seconds() const { return std::chrono::duration<double>(elapsed_).count(); }

  private:
    int keys_;
    int given_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::duration elapsed_{};
};

void BM_DownKeyAndRedraw(benchmark::State& state) {
    testing_support::TempDir dir;
    testing_support::writeCatalogue(dir.path(), 4000, 4000, 4000);
    constexpr int KEYS = 2000;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores)
        NoDisplay display;
        TimedKeys keys(KEYS);
        runtime::Console console(display, keys);
        runtime::FileSystem files(dir.str());
        try {
            browser::runBrowser(console, files);
        } catch (const EndOfKeys&) {
        }
        // A special key is two passes: the 0, then the scan code.
        state.SetIterationTime(keys.seconds() / (2.0 * KEYS));
    }
    state.SetLabel("time per pass of the key loop");
}
BENCHMARK(BM_DownKeyAndRedraw)
    ->UseManualTime()
    ->Iterations(20)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();

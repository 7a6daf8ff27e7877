// A clock that stands still until a test or a wait of the program moves it, with a hook
// that runs at every move (to let another program's lock go at a set time, say).
#pragma once

#include <chrono>
#include <functional>
#include <utility>

#include "platform/clock.hpp"

namespace testing_support {

class FakeClock final : public runtime::Clock {
  public:
    using Duration = std::chrono::steady_clock::duration;

    TimePoint now() override { return now_; }
    // A wait of the program only moves the clock on.
    void sleepFor(Duration duration) override { advance(duration); }

    void advance(Duration duration) {
        now_ += duration;
        elapsed_ += duration;
        if (onAdvance_) {
            onAdvance_(elapsed_);
        }
    }
    // Runs with the time moved on since the start after every move.
    void onAdvance(std::function<void(Duration)> hook) { onAdvance_ = std::move(hook); }
    [[nodiscard]] Duration elapsed() const { return elapsed_; }

  private:
    // Far from the clock's epoch, as a real steady clock is, so that no deadline wraps.
    TimePoint now_ = TimePoint{} + std::chrono::hours(1000);
    Duration elapsed_{};
    std::function<void(Duration)> onAdvance_;
};

}  // namespace testing_support

/*
 * Implements Clock over the standard steady clock, which never runs backwards, and hands out one
 * instance built on the first call.
 */
#include "platform/clock.hpp"

#include <thread>

namespace runtime {

namespace {

class SystemClock final : public Clock {
  public:
    TimePoint now() override { return std::chrono::steady_clock::now(); }
    void sleepFor(std::chrono::steady_clock::duration duration) override {
        std::this_thread::sleep_for(duration);
    }
};

}  // namespace

Clock& systemClock() {
    static SystemClock clock;
    return clock;
}

}  // namespace runtime

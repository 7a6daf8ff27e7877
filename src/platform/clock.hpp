// The time the program reads and the waits it makes: the system's own steady clock, or one a
// test moves by hand so that a throttle or a deadline is tried without waiting for it.
// Namespace runtime, as in all four folders of the ground floor (platform, text, screen, texts).
#pragma once

#include <chrono>

namespace runtime {

class Clock {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    virtual ~Clock() = default;
    [[nodiscard]] virtual TimePoint now() = 0;
    virtual void sleepFor(std::chrono::steady_clock::duration duration) = 0;
};

// The system's steady clock and real sleeps. It holds nothing: one serves every console.
[[nodiscard]] Clock& systemClock();

}  // namespace runtime

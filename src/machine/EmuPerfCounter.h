// The real-time clock the run loops pace frames against and measure the
// speed figure with. The program uses the monotonic clock; tests install a
// clock of their own, so that pacing and the speed figure can be driven
// without waiting.
#pragma once

#include <cstdint>

namespace velmoran {

class tPerformanceCounter {
public:
    virtual ~tPerformanceCounter() = default;

    // Ticks per second.
    virtual int64_t Frequency() const = 0;
    virtual int64_t Now() = 0;
    // Returns once the counter has reached Target, answering the last value
    // read (at or after Target). The default reads the counter in a loop.
    virtual int64_t WaitUntil(int64_t target);
};

// std::chrono::steady_clock in nanoseconds. A wait sleeps until shortly
// before its target (as early as the host's wake-ups have lately been late,
// at most a tenth of a millisecond) and reads the clock for the rest, so a
// frame ends on time without holding a host core for the whole frame.
class tSteadyPerformanceCounter final : public tPerformanceCounter {
public:
    int64_t Frequency() const override { return 1'000'000'000; }
    int64_t Now() override;
    int64_t WaitUntil(int64_t target) override;
};

} // namespace velmoran

#include "emu/machine/EmuPerfCounter.h"

#include <chrono>
#include <thread>

namespace velmoran {

int64_t tPerformanceCounter::WaitUntil(int64_t target) {
    int64_t now = Now();
    while (now < target) now = Now();
    return now;
}

int64_t tSteadyPerformanceCounter::Now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

int64_t tSteadyPerformanceCounter::WaitUntil(int64_t target) {
    // Sleeping overshoots by the kernel's timer slack (50 us by default);
    // the last tenth of a millisecond is spent reading the clock instead.
    constexpr int64_t kSpinTicks = 100'000;
    int64_t now = Now();
    if (target - now > kSpinTicks)
        std::this_thread::sleep_for(std::chrono::nanoseconds(target - now - kSpinTicks));
    return tPerformanceCounter::WaitUntil(target);
}

} // namespace velmoran

#include "machine/EmuPerfCounter.h"

#include <sys/prctl.h>

#include <algorithm>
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

namespace {

// A sleep ends late by the thread's timer slack (50 us by default) and by
// how long the host takes to run the woken thread. The waiting thread asks
// for a slack of a microsecond, and learns how late its sleeps end: it wakes
// that much early and reads the clock for the rest, at most the last tenth
// of a millisecond. On a quiet host the reading then takes a few
// microseconds a frame instead of a tenth of a millisecond.
constexpr int64_t kMaxSpinTicks = 100'000;
constexpr int64_t kMinSpinTicks = 5'000;

struct tWakeTiming {
    bool slackSet = false;
    int64_t spinTicks = kMaxSpinTicks;
};

thread_local tWakeTiming wakeTiming;

} // namespace

int64_t tSteadyPerformanceCounter::WaitUntil(int64_t target) {
    tWakeTiming& timing = wakeTiming;
    if (!timing.slackSet) {
        timing.slackSet = true;
        ::prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
    }
    int64_t now = Now();
    const int64_t wake = target - timing.spinTicks;
    if (wake > now) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(wake - now));
        now = Now();
        // How late this sleep ended, with a quarter more for the spread: a
        // late wake-up widens the window at once, an early one narrows it
        // slowly.
        const int64_t late = std::max<int64_t>(now - wake, 0);
        const int64_t wanted = late + late / 4;
        timing.spinTicks =
            wanted > timing.spinTicks ? wanted : timing.spinTicks - (timing.spinTicks - wanted) / 16;
        timing.spinTicks = std::clamp(timing.spinTicks, kMinSpinTicks, kMaxSpinTicks);
    }
    while (now < target) now = Now();
    return now;
}

} // namespace velmoran

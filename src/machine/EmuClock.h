// Emulated time as chips see it. The computer implements it; chips that
// compute their state from time (the interval timer) read nothing else, so
// a test can drive them with a clock of its own.
#pragma once

#include <cstdint>

namespace velmoran {

class tEmuClock {
public:
    virtual ~tEmuClock() = default;

    // Emulated time in ticks of the nominal frequency.
    virtual int64_t GetEmuTicks() const = 0;
    // Ticks per emulated second: the CPU frequency the machine asked for,
    // whatever speed it actually runs at. 0 until a run has been prepared.
    virtual int64_t GetNominalFrequency() const = 0;
};

} // namespace velmoran

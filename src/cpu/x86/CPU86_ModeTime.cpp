#include "cpu/x86/CPU86_ModeTime.h"

#include "cpu/x86/CPU86.h"

#include <array>

namespace velmoran::x86 {

namespace {

std::array<int64_t, 3> modeTime{};
// The cycle count at the last mode entry.
int64_t enteredAt = 0;

} // namespace

void CPU86_ResetModeTime() {
    modeTime.fill(0);
    enteredAt = CPU86_GetCycles();
}

void CPU86_NoteModeLeft() {
    const int64_t now = CPU86_GetCycles();
    if (cpu->Mode < modeTime.size()) modeTime[cpu->Mode] += now - enteredAt;
    enteredAt = now;
}

int64_t CPU86_ModeTime(tCPU86Mode mode) {
    if (mode >= modeTime.size()) return 0;
    return modeTime[mode] + (cpu->Mode == mode ? CPU86_GetCycles() - enteredAt : 0);
}

} // namespace velmoran::x86

// The inner-level stacks a TSS holds: the SS:ESP pair for levels 0 to 2 that
// interrupt delivery and far CALL through a gate switch to when they enter a
// more privileged level.
#pragma once

#include "cpu/x86/CPU86_State.h"

#include <cstdint>

namespace velmoran::x86 {

// While it lives, the processor reads its TSS at level 0 whatever the
// current level; the level comes back afterwards, also after a failed read.
class tCPU86SupervisorReads {
public:
    tCPU86SupervisorReads();
    ~tCPU86SupervisorReads();
    tCPU86SupervisorReads(const tCPU86SupervisorReads&) = delete;
    tCPU86SupervisorReads& operator=(const tCPU86SupervisorReads&) = delete;

private:
    uint8_t cpl_;
};

// Reads the stack of privilege level Level (0 to 2) from the current task's
// TSS, 32-bit or 16-bit as TR's descriptor says (a 16-bit SP comes back
// zero-extended). A null TR or a level above 2 is #GP(0); a TSS too short
// to hold the pair is #TS(TR). The reads are the processor's own (CPL 0).
// Raise false: nothing is reported. False on any failure.
bool CPU86_GetRingStack(uint8_t level, uint16_t& ss, uint32_t& esp, bool raise) noexcept;

} // namespace velmoran::x86

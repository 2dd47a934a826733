// The small questions the run-time routines ask of the record before they
// act: an exception already pending, the I/O privilege level and the
// virtual-interrupt extensions.
#pragma once

#include "cpu/x86/CPU86_State.h"

#include <cstdint>

namespace velmoran::x86 {

constexpr uint32_t kFlagIOPL = 0x3000;
constexpr uint32_t kFlagRF = 0x10000;
constexpr uint32_t kFlagVM = 0x20000;
constexpr uint32_t kFlagVIF = 0x80000;
constexpr uint32_t kFlagVIP = 0x100000;

// An exception or a break request is queued (anything but a retranslate
// request): a routine called after it does nothing. CPU86_ExceptionPending
// asks about exceptions alone.
inline bool CPU86_FaultPending() { return cells->PendingVector >= 0 && cells->PendingVector < 512; }

inline uint8_t CPU86_GetIOPL() { return static_cast<uint8_t>((cpu->EFLAGS >> 12) & 3); }
inline bool CPU86_VMEEnabled() { return (cpu->CR4 & 1) != 0; }
inline bool CPU86_PVIEnabled() { return (cpu->CR4 & 2) != 0; }

} // namespace velmoran::x86

// The processor's three modes (real, protected, virtual-8086) and what
// entering one does to the segment registers, the CPL and the fast paths;
// with the console event that announces a mode change. CR0 and EFLAGS
// writes call them; Reset enters real mode.
#pragma once

#include "cpu/x86/CPU86_State.h"

#include <string>

namespace velmoran::x86 {

// Each does nothing when the core already is in that mode, unless forced.
void CPU86_EnterRealMode(bool force);
void CPU86_EnterProtectedMode(bool force);
void CPU86_EnterV86Mode(bool force);

// A mode event about to happen: with its bit in BreakMask the machine stops
// before the instruction (False: change nothing); with its bit in TraceMask
// the trace line is written. True: go on.
bool CPU86_ModeEvent(tCPU86EventMask bit, const std::string& text);

// CPU86_PagingOn from CR0.PG and the mode; a change of PG empties the TLBs.
void CPU86_RefreshPaging(uint32_t oldCR0);

} // namespace velmoran::x86

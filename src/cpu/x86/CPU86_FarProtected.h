// The protected-mode half of the far transfers, and the steps its routines
// share: the privilege tests of a code target, the commit of a new CS:EIP,
// the stack switch of an outer return and the task-switch entry. Only the
// far-transfer files use it.
#pragma once

#include "cpu/x86/CPU86_Segments.h"
#include "cpu/x86/CPU86_TaskSwitch.h"

#include <cstdint>

namespace velmoran::x86::far {

// The operands the translator left in CPU86_OpTemp, taken out at entry: the
// push and pop routines hand their values through the same cells.
struct tFarOperands {
    uint32_t offset = 0;
    uint16_t selector = 0;
    uint16_t count = 0; // RETF n
    bool op32 = false;
};

void ProtectedJump(const tFarOperands& op);
void ProtectedCall(const tFarOperands& op);
void ProtectedReturn(const tFarOperands& op);
void ProtectedIRet(bool op32);

// Far JMP and CALL through a call gate (Selector names the gate).
void GateJump(const tCPU86SegReg& gate, uint16_t selector);
void GateCall(const tCPU86SegReg& gate, uint16_t selector);

// ---- Shared steps ------------------------------------------------------------------------------

inline uint16_t ErrorOf(uint16_t selector) { return selector & 0xFFFC; }
inline uint8_t RplOf(uint16_t selector) { return selector & 3; }
inline bool IsNull(uint16_t selector) { return (selector & 0xFFFC) == 0; }
inline bool Has(const tCPU86Descriptor& d, uint32_t flags) { return (d.Flags & flags) == flags; }

// Queues the fault; always False, so a check reads `return Fail(...)`.
bool Fail(bool (*raise)(uint16_t) noexcept, uint16_t error);

// Pushes or pops a word or dword; False with a fault pending and ESP as the
// single step found it.
bool Push(bool dword, uint32_t value);
bool Pop(bool dword, uint32_t& value);

// Reads Selector's descriptor with its faults reported and marks a code or
// data segment accessed.
bool LoadTarget(uint16_t selector, tCPU86SegReg& seg);

// The new CS:EIP, the cache cursor following; CS's RPL becomes the CPL.
void CommitCS(const tCPU86SegReg& cs, uint32_t offset);

// A far JMP or CALL to a TSS or through a task gate (Desc was loaded for
// Selector), then the new task's EIP tested against its CS.
void TaskTransfer(const tCPU86SegReg& desc, uint16_t selector, tCPU86TaskReason reason);

// The outer stack of a return: SS loaded for a return to RPL; #GP(SS) when
// it does not fit that level, #SS(SS) when it is not present.
bool LoadOuterStack(uint16_t selector, uint8_t rpl, tCPU86SegReg& ss);

// The data registers an outer level may not use become unusable: the data
// and non-conforming code segments whose DPL lies below the new CPL; with
// CheckLoadable, also those CPU86_CheckDataSegLoadable refuses.
void DropInnerDataSegments(bool checkLoadable);

} // namespace velmoran::x86::far

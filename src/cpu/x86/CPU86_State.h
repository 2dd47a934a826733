// The x86 CPU record and the module cells emitted code names. Both live in
// the low arena (CPU86_Arena.h): translated code addresses every field by
// disp32, so neither may move while the program runs. `x86::cpu` and
// `x86::cells` reach them; they are set when the arena is ready.
#pragma once

#include "cpu/x86/CPU86_Segments.h"
#include "machine/CPU_Common.h"

#include <cstddef>
#include <cstdint>

namespace velmoran::x86 {

struct tCPU_CacheEntry;
struct tCPU_Cache;

// Limit and base of GDTR and IDTR.
struct tCPU86TableRegister {
    uint16_t Limit = 0;
    uint32_t Base = 0;
};

// Trace and break event bits (the fault queue gives them meaning).
using tCPU86EventMask = uint32_t;

struct tCPU86State : tCPUContext {
    uint32_t EFLAGS = 0;
    uint32_t EIP = 0;
    // Not the encoding order: the translator maps register numbers to these.
    uint32_t EAX = 0, EBX = 0, ECX = 0, EDX = 0, ESI = 0, EDI = 0, ESP = 0, EBP = 0;
    tCPU86SegReg CS, SS, DS, ES, FS, GS; // fast-cache slots 1 to 6 in this order
    uint32_t CR0 = 0, CR1 = 0, CR2 = 0, CR3 = 0, CR4 = 0;
    uint32_t DR[8] = {};
    tCPU86TableRegister GDTR;
    tCPU86SegReg LDTR;
    tCPU86TableRegister IDTR;
    tCPU86SegReg TR;
    // FNSAVE's 108-byte 32-bit image; the rest stays zero.
    alignas(16) uint8_t FPUImage[148] = {};
    uint32_t EFlagsMask = 0; // the bits software may change
    uint32_t OffsetMask = 0; // FFFFh on the 8086
    uint8_t Mode = 0;        // 0 real, 1 protected, 2 virtual-8086
    uint8_t CPL = 0;
    uint8_t IntShadow = 0; // the interrupt shadow's bits (CPU86_Shadow.h)
    int32_t IntHoldoff = 0;
    uint8_t NMIBlocked = 0; // non-zero: an NMI is being handled; the next waits for IRET
    tCPU86SegReg* DataSeg = nullptr;
    tCPU86SegReg* StackSeg = nullptr;
    uint8_t (*PeekSegByte)(const tCPU86SegReg& seg, uint32_t offset, uint8_t& value) = nullptr;
    void (*InvalidateAt)(const tCPU86SegReg* seg, uint32_t offset) = nullptr;
    void (*SetAddressMask)(uint32_t mask) = nullptr;
    tCPU86EventMask TraceMask = 0;
    tCPU86EventMask BreakMask = 0;
};

enum tCPU86Mode : uint8_t { cmReal = 0, cmProtected = 1, cmV86 = 2 };

// A fast page cache entry: a segment offset's KB (the tag) and the physical
// KB it maps to (the frame).
struct tCPU86FastEntry {
    uint32_t Tag;
    uint32_t Frame;
};

// The cells emitted code reads and writes besides the record.
struct tCPU86Cells {
    int32_t Budget = 0;    // cycles granted to the running Execute, less what ended it early
    int32_t Remaining = 0; // cycles left; the loop runs while positive
    // The fault queue's pending event and its error code; -1 when none.
    int32_t PendingVector = -1;
    int32_t PendingError = -1;
    // EFLAGS with the flag results of an instruction whose memory operand
    // is not written yet.
    uint32_t DeferredFlags = 0;
    // Operand temps and cells of the translated instruction.
    uint32_t OpTemp[4] = {};
    tCPU86SegReg* OperandSeg = nullptr; // a full pointer: emitted code pushes it as one slot
    uint32_t OperandOfs = 0;
    // Stored by every translated instruction as it starts: low 15 bits its
    // length, bit 15 a 32-bit EIP, high word the offset from its run's code of
    // the NOP that ends the run after it when patched to RET.
    uint32_t InstrInfo = 0;
    // The cache's cursor: the run loop and the chaining code read these.
    tCPU_CacheEntry* CurEntry = nullptr;
    tCPU_Cache* CurPage = nullptr;
    uint32_t CurIndex = 0;
    uint32_t PageSize = 0;
    // Guest FPU state flags: the guest FPU lives in the host FPU; a run uses it.
    uint8_t FpuLoaded = 0;
    uint8_t FpuInUse = 0;
    uint8_t FpuUnavailable = 0;
    uint8_t FpuWaitUnavailable = 0;
    uint8_t StackSize32 = 0;
    // Second operand scratch (an exchange keeps the accumulator here).
    uint32_t OpTemp2 = 0;
    // The memory routines' dword-write fast cache: 0xFF bytes miss.
    alignas(16) tCPU86FastEntry FastWriteDword[64] = {};
};

// The cell a StopSlice or an abort rewrites to force a new lookup.
constexpr uint32_t kForceLookup = 0x7FFFFFFF;

extern tCPU86State* cpu;
extern tCPU86Cells* cells;

// Moves the cache's cursor by Distance guest bytes. A lookup already forced
// stays forced: moved by a distance of up to 4 GB it could wrap back into the
// page (a run dropped under a branch, by the branch's own push for one).
inline void StepCursor(uint32_t distance) {
    if (cells->CurIndex < kForceLookup) cells->CurIndex += distance;
}

inline uint32_t PatchSlotOf(uint32_t instrInfo) { return instrInfo >> 16; }

} // namespace velmoran::x86

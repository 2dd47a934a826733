// Guest data accesses of the x86 core, bytes and words: segment rights, limit
// and alignment, the offset-to-linear step, translation to physical, then RAM,
// a page reader or writer, or the byte callbacks. Writes into a KB of
// translated code drop the translations they change. The fast page caches map
// a segment's offsets straight to RAM one KB at a time. The dword and wider
// members are in CPU86_WideMemory.h.
#pragma once

#include "cpu/x86/CPU86_State.h"

#include <cstdint>

namespace velmoran::x86 {

// ---- What the scheme reads besides the record ----------------------------------------------

// The access kinds paging tells apart (each has its own TLB and rights).
enum class tCPU86Walk : uint8_t { Read, Write, Update, Fetch, SysRead, SysWrite };

// Linear to physical when paging is in force: True with Addr replaced, or
// False after raising the walk's fault. Installed by the paging unit.
using tCPU86PageTranslate = bool (*)(uint32_t& addr, tCPU86Walk walk);
extern tCPU86PageTranslate CPU86_PageTranslate;

// 0 or FFh: paging is on (the mode switches keep it); without it physical =
// linear AND AddressMask, which also models the A20 gate.
extern uint8_t CPU86_PagingOn;
// 0 or FFh: word, dword and qword offsets must be aligned (CPU86_SetCPL).
extern uint8_t CPU86_AlignCheckOn;

// ---- Fast page caches ----------------------------------------------------------------------
// Four tables of 64 entries; slot S (1 to 6 for CS, SS, DS, ES, FS, GS) and
// offset O use entry S + 8 * ((O shr 10) AND 7). An entry serves every offset
// of its KB with no checks, so it is filled only for a KB of plain RAM that
// lies wholly inside the segment's bounds, and emptied on segment loads, CPL
// changes, mode switches, TLB flushes and any InvalidateCode.

constexpr int kFastCacheEntries = 64;
constexpr uint32_t kFastTagEmpty = 0xFFFFFFFFu; // after a reset
constexpr uint32_t kFastTagCleared = 0x0Fu;     // after its slot was cleared

struct tCPU86FastCaches {
    tCPU86FastEntry ReadByte[kFastCacheEntries];
    tCPU86FastEntry ReadWord[kFastCacheEntries];
    tCPU86FastEntry ReadDword[kFastCacheEntries];
};

// In the arena (emitted code names them); set by the first reset.
extern tCPU86FastCaches* CPU86_FastCaches;

// Every entry of the four tables := FFFFFFFFh.
void CPU86_ResetFastCaches();
// A segment register was loaded: with a base that is a multiple of 400h it
// takes its slot number and that slot's entries are emptied; otherwise it
// has no slot. LDTR and TR never have one.
void CPU86_RefreshSegmentSlot(tCPU86SegReg& seg);

// ---- Byte and word accesses ----------------------------------------------------------------
// True when the access was made; False when a fault was raised (it is then
// pending). PatchAddr is the NOP after the CALL of emitted code, or nullptr
// for a helper: a failing routine turns it into RET so the run ends there.
// The *Slow twins skip the fast-cache probe that emitted code made already.

bool CPU86_ReadByte(tCPU86SegReg* seg, uint32_t offset, uint8_t* value, uint8_t* patch = nullptr) noexcept;
bool CPU86_ReadByteSlow(tCPU86SegReg* seg, uint32_t offset, uint8_t* value, uint8_t* patch) noexcept;
bool CPU86_WriteByte(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint8_t* patch = nullptr) noexcept;
// Demands a readable and writable segment and a writable page, so that the
// write-back of the operand cannot fail. Its callers rely on the patch alone.
void CPU86_ReadByteForUpdate(tCPU86SegReg* seg, uint32_t offset, uint8_t* value, uint8_t* patch) noexcept;

bool CPU86_ReadWord(tCPU86SegReg* seg, uint32_t offset, uint16_t* value, uint8_t* patch = nullptr) noexcept;
bool CPU86_ReadWordSlow(tCPU86SegReg* seg, uint32_t offset, uint16_t* value, uint8_t* patch) noexcept;
bool CPU86_WriteWord(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint8_t* patch = nullptr) noexcept;
void CPU86_ReadWordForUpdate(tCPU86SegReg* seg, uint32_t offset, uint16_t* value, uint8_t* patch) noexcept;

// The translator's 16-bit immediate at CS:EIP; EIP and the current run's
// guest length grow by 2.
bool CPU86_FetchCodeByte(uint8_t& value) noexcept;
bool CPU86_FetchCodeWord(uint16_t& value) noexcept;

} // namespace velmoran::x86

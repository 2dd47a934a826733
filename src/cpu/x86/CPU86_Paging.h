// Paging: the two-level walk of the 386 and later that turns a linear address
// into a physical one, the eight software TLBs that remember its answers (one
// per kind of access), and their flushes. The memory routines reach it through
// CPU86_PageTranslate; the code cache and the debugger use the quiet
// translation, which never faults.
#pragma once

#include "cpu/x86/CPU86_Memory.h"

#include <cstdint>

namespace velmoran::x86 {

// One TLB entry. DirEntry and TableEntry are the physical addresses of the
// directory and table entries the walk read, not host pointers: RAM may be
// reallocated under them. A hit sets their accessed (and dirty) bits again.
struct tCPU86TLBEntry {
    uint32_t Tag;   // the linear page, ORed with the CPL in user-checked TLBs; all-ones when empty
    uint32_t Frame; // the physical page
    uint32_t DirEntry;
    uint32_t TableEntry;
};

// The first six in the order of tCPU86Walk, so a walk kind names its TLB.
enum tCPU86TLBKind : uint8_t {
    tlbRead,
    tlbWrite,
    tlbUpdate,
    tlbCode,
    tlbSysRead,
    tlbSysWrite,
    tlbCodeCheck,
    tlbTranslation,
};
constexpr int kTLBKinds = 8;
constexpr int kTLBEntries = 32;
struct tCPU86TLBs {
    tCPU86TLBEntry Kind[kTLBKinds][kTLBEntries];
};

// In the low arena, where emitted code could probe them; made by the first
// flush (every Reset flushes).
extern tCPU86TLBs* CPU86_TLB;

// Direct-mapped: linear bits 12 to 16 choose the entry.
inline tCPU86TLBEntry& CPU86_TLBEntryOf(tCPU86TLBKind kind, uint32_t linear) {
    return CPU86_TLB->Kind[kind][(linear >> 12) & (kTLBEntries - 1)];
}

// ---- Walks ---------------------------------------------------------------------------------
// Each takes a linear Addr and the TLB entry its caller found missing. True
// with Addr replaced by the physical address and Entry filled; False with
// Addr kept after raising the walk's fault: #GP(0) for a directory or table
// not wholly below RAMSize (tables are read straight from RAM, never through
// handlers or remapping), #PF with the processor's error code otherwise.

bool CPU86_PageWalkRead(uint32_t& addr, tCPU86TLBEntry* entry) noexcept;
bool CPU86_PageWalkWrite(uint32_t& addr, tCPU86TLBEntry* entry) noexcept;
// A read for update: the write's rights, the read's not-present codes.
bool CPU86_PageWalkRMW(uint32_t& addr, tCPU86TLBEntry* entry) noexcept;
bool CPU86_PageWalkFetch(uint32_t& addr, tCPU86TLBEntry* entry) noexcept;
// The processor's own accesses to its tables at any CPL: no rights checked.
// Without Report a failing walk queues nothing.
bool CPU86_PageWalkSysRead(uint32_t& addr, tCPU86TLBEntry* entry, bool report) noexcept;
bool CPU86_PageWalkSysWrite(uint32_t& addr, tCPU86TLBEntry* entry, bool report) noexcept;
// The supervisor read walk without a TLB entry.
bool CPU86_PageTranslateSys(uint32_t& addr, bool report) noexcept;
// No fault and no rights: False when the page does not translate. Sets the
// accessed bits only. Mask is applied to the table addresses and the result.
bool CPU86_PageTranslateQuiet(uint32_t& addr, uint32_t mask, tCPU86TLBEntry* entry) noexcept;
// Before committing to a new CS:EIP: True when the code page at Linear is
// present (always with paging off); else its fault is raised.
bool CPU86_PageCheckCode(uint32_t linear) noexcept;

// ---- Translations through the TLBs ---------------------------------------------------------

// The kind's TLB, then its walk on a miss; installed as CPU86_PageTranslate.
bool CPU86_PageLookup(uint32_t& addr, tCPU86Walk walk) noexcept;
// The translation TLB and the quiet walk: the code cache's lookups of CS:EIP
// (Mask = AddressMask).
bool CPU86_TranslateQuiet(uint32_t& addr, uint32_t mask) noexcept;
// The quiet walk alone, for the debugger and the disassembler: they run on
// the console's thread while the machine runs, so they leave the TLBs and the
// fault queue alone. Only a debugger write passes Dirty: nothing the guest
// did wrote the page otherwise.
bool CPU86_TranslateDebug(uint32_t& addr, uint32_t mask, bool dirty = false) noexcept;

// ---- Flushes and the switch -----------------------------------------------------------------

// Every TLB and fast page cache emptied and, under paging, the code at
// CS:EIP looked up again when the running run ends: CR3 loads (even of the
// same value), paging switched on or off, AddressMask changes, RAM resizes,
// Reset.
void CPU86_FlushTLB() noexcept;
// INVLPG: the page of Linear leaves every TLB; the fast caches, which map
// offsets and cannot be searched by page, are emptied whole.
void CPU86_FlushTLBPage(uint32_t linear) noexcept;
// Whether paging is in force (protected or virtual-8086 mode with CR0.PG):
// sets CPU86_PagingOn, installs the translation and, on a change, flushes
// and looks CS:EIP up again. The mode switches call it.
void CPU86_SetPagingOn(bool on) noexcept;
// Makes CPU86_PageLookup the memory routines' translation (Init does).
void CPU86_InstallPaging() noexcept;

} // namespace velmoran::x86

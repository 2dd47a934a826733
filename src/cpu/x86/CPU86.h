// The x86 core: five models (8086, 286, 386, 486, Pentium-class) of one
// record that runs guest code by translating it into host code. The
// framework drives it through CurrentCPU once a machine script imports
// "CPU_I8086", "CPU_I286", "CPU_I386", "CPU_I486" or "CPU_P586".
#pragma once

#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_CycleTables.h"
#include "cpu/x86/CPU86_State.h"

#include <cstdint>
#include <exception>
#include <string>

namespace velmoran::x86 {

// The host can run the core: LAHF/SAHF in 64-bit mode, the arena below 2 GB,
// executable memory for translated code. False with the message a failed
// import shows.
bool CPU86_StartupCheck(std::string& why);

// The factories: nullptr when the start-up check fails.
tCPU86State* CPU86_CreateI8086();
tCPU86State* CPU86_CreateI286();
tCPU86State* CPU86_CreateI386();
tCPU86State* CPU86_CreateI486();
tCPU86State* CPU86_CreateP5();
bool CPU86_IsCore(const tCPUContext* context);

// The record operations.
void CPU86_Init();
void CPU86_Reset();
bool CPU86_DebugReadByte(uint32_t addr, uint8_t& value, bool translate);
bool CPU86_DebugWriteByte(uint32_t addr, uint8_t value, bool translate);
bool CPU86_TranslateAddress(uint32_t& addr);
void CPU86_InvalidateCode(int32_t kb);
int64_t CPU86_GetCycles();
int64_t CPU86_GetPC();

// The execution loop (CPU86_Loop.cpp).
void CPU86_FirstExecute(int32_t cycles);
void CPU86_Execute(int32_t cycles);
uint32_t CPU86_StopSlice();
void CPU86_BreakStop(const std::string& text);
// The loop's per-step work before the next lookup: a deferred invalidation.
void CPU86_RunPendingInvalidation();
// An invalidation asked for inside a run waits for the loop.
bool CPU86_InvalidationPending();

// The model's cycle table, copied by Init.
extern tCPU86CycleTable CPU86_CycleTable;

// The translate callback Init gives the cache; the translator installs its
// own. Until one is installed, reaching untranslated code stops the machine
// with a core fault.
void CPU86_SetTranslator(tTranslateCallback translator);
// CodeCache_Init with the core's two callbacks.
bool CPU86_InitCache();
// The physical address of CS:EIP (paging off: the linear address under
// AddressMask).
uint32_t CPU86_TranslateCodeAddr();

// Runs a framework callback from code that emitted code called: an exception
// is kept, the slice ends, and Execute rethrows it after the loop, so no C++
// exception unwinds through emitted frames.
template <typename F>
void CPU86_Guarded(F&& callback) noexcept;
void CPU86_KeepException(std::exception_ptr error) noexcept;

template <typename F>
void CPU86_Guarded(F&& callback) noexcept {
    try {
        callback();
    } catch (...) {
        CPU86_KeepException(std::current_exception());
    }
}

// The debug option: each translated block's host bytes, with its guest
// address, go to this file (append; objdump -D -b binary -m i386:x86-64).
void CPU86_SetBlockDumpPath(const std::string& path);
void CPU86_DumpBlock(uint32_t guestAddress, const uint8_t* code, size_t size);

} // namespace velmoran::x86

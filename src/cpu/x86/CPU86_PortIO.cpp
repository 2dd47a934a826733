#include "cpu/x86/CPU86_PortIO.h"

#include "cpu/x86/CPU86_Console.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Memory.h"
#include "cpu/x86/CPU86_MemoryScheme.h"
#include "cpu/x86/CPU86_Privilege.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_Trace.h"

#include <cstdio>
#include <string>

namespace velmoran::x86 {

namespace {

// Where the TSS keeps the offset of its I/O permission bitmap.
constexpr uint32_t kIOMapBaseOffset = 102;

enum class tPortDir : uint8_t { In, Out };

uint32_t IOPL() { return (cpu->EFLAGS >> 12) & 3; }

// Virtual-8086 mode always consults the bitmap; protected mode only above
// IOPL; real mode never.
bool NeedsBitmap() {
    if (cpu->Mode == cmV86) return true;
    return cpu->Mode == cmProtected && cpu->CPL > IOPL();
}

std::string PortText(tPortDir dir, unsigned bytes, uint16_t port) {
    char text[32];
    std::snprintf(text, sizeof text, "%s Port%u[%04X]", dir == tPortDir::In ? "Read" : "Write", bytes * 8,
                  port);
    return text;
}

// The handler call with the guest FPU saved around it and any exception kept
// for Execute: a handler is machine code outside the core.
template <unsigned N>
void CallHandler(tPortDir dir, uint16_t port, uint32_t& value) {
    memory::CallOut([&] {
        if constexpr (N == 1) {
            uint8_t v = 0xFF;
            if (dir == tPortDir::Out) {
                if (cpu->WritePort) cpu->WritePort(port, static_cast<uint8_t>(value));
            } else if (cpu->ReadPort) {
                cpu->ReadPort(port, v);
            }
            if (dir == tPortDir::In) value = v;
        } else if constexpr (N == 2) {
            uint16_t v = 0xFFFF;
            if (dir == tPortDir::Out) {
                if (cpu->WritePort16) cpu->WritePort16(port, static_cast<uint16_t>(value));
            } else if (cpu->ReadPort16) {
                cpu->ReadPort16(port, v);
            }
            if (dir == tPortDir::In) value = v;
        } else {
            uint32_t v = 0xFFFFFFFFu;
            if (dir == tPortDir::Out) {
                if (cpu->WritePort32) cpu->WritePort32(port, value);
            } else if (cpu->ReadPort32) {
                cpu->ReadPort32(port, v);
            }
            if (dir == tPortDir::In) value = v;
        }
    });
}

template <unsigned N, tPortDir Dir>
void PortAccess() noexcept {
    const auto port = static_cast<uint16_t>(cells->OpTemp[2]);
    const tCPU86EventMask bit = Dir == tPortDir::In ? emPortRead : emPortWrite;
    if ((cpu->BreakMask & bit) != 0) {
        // The machine stops before the handler sees the access.
        CPU86_Break(PortText(Dir, N, port), true, true);
        return;
    }
    if (cells->PendingVector != -1) return;
    if (NeedsBitmap()) {
        bool denied = true;
        if (!CPU86_CheckIOBitmap(port, (port + N - 1) & 0xFFFF, denied, true)) return;
        if (denied) {
            CPU86_RaiseGP(0);
            return;
        }
    }
    constexpr uint32_t kMask = N == 4 ? 0xFFFFFFFFu : (1u << (N * 8)) - 1;
    uint32_t value = cells->OpTemp[0] & kMask;
    CallHandler<N>(Dir, port, value);
    if (Dir == tPortDir::In) cells->OpTemp[0] = (cells->OpTemp[0] & ~kMask) | (value & kMask);
    // A write may have made an interrupt deliverable that the controller
    // answered none for before (a request unmasked, a line a script handler
    // raised): the loop asks it again once the run, which ends after this
    // instruction, returns.
    if (Dir == tPortDir::Out) cpu->IRQCheck = kCpuTrue;
    if ((cpu->TraceMask & bit) != 0) {
        char tail[48];
        std::snprintf(tail, sizeof tail, "=%0*X CPL=%u IOPL=%u", static_cast<int>(N * 2), value, cpu->CPL,
                      IOPL());
        std::string line;
        CPU86_TraceText(PortText(Dir, N, port) + tail, line);
        ConsoleWriteLine(line);
    }
}

// The bitmap scan itself, at CPL 0 so the TSS reads are supervisor accesses.
bool ScanBitmap(uint32_t first, uint32_t last, bool& denied) {
    tCPU86SegReg& tss = cpu->TR;
    uint16_t base = 0;
    if (!CPU86_ReadWord(&tss, kIOMapBaseOffset, &base)) return false;
    denied = false;
    for (uint32_t p = first; p <= last; ++p) {
        const uint32_t offset = base + (p >> 3);
        // A bitmap the TSS limit cuts short denies the ports beyond it.
        if (offset > tss.Limit) {
            denied = true;
            return true;
        }
        uint8_t byte = 0;
        if (!CPU86_ReadByte(&tss, offset, &byte)) return false;
        if ((byte >> (p & 7) & 1) != 0) denied = true;
    }
    return true;
}

} // namespace

bool CPU86_CheckIOBitmap(uint32_t first, uint32_t last, bool& denied, bool keepReporting) noexcept {
    denied = true;
    if ((cpu->TR.Selector & 0xFFFC) == 0) {
        CPU86_RaiseGP(0);
        return false;
    }
    // A 16-bit TSS has no bitmap: every port that needs one is refused (the
    // caller raises #GP(0)), rather than every port being allowed.
    if ((cpu->TR.Flags & dfBig) == 0) return true;
    if (cpu->TR.Limit < kIOMapBaseOffset + 1) {
        CPU86_RaiseGP(0);
        return false;
    }
    CPU86_FaultsOff(keepReporting);
    const uint8_t cpl = cpu->CPL;
    CPU86_SetCPLTemp(0);
    const bool checked = ScanBitmap(first, last, denied);
    CPU86_SetCPLTemp(cpl);
    CPU86_FaultsOn(keepReporting);
    return checked;
}

void CPU86_InPort8() noexcept { PortAccess<1, tPortDir::In>(); }
void CPU86_InPort16() noexcept { PortAccess<2, tPortDir::In>(); }
void CPU86_InPort32() noexcept { PortAccess<4, tPortDir::In>(); }
void CPU86_OutPort8() noexcept { PortAccess<1, tPortDir::Out>(); }
void CPU86_OutPort16() noexcept { PortAccess<2, tPortDir::Out>(); }
void CPU86_OutPort32() noexcept { PortAccess<4, tPortDir::Out>(); }

} // namespace velmoran::x86

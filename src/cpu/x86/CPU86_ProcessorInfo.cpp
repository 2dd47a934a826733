#include "cpu/x86/CPU86_ProcessorInfo.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_RoutineKit.h"

#include <cstring>

namespace velmoran::x86 {

namespace {

constexpr char kVendor[13] = "Velmoran/Emu";
constexpr uint32_t kSignature = 0x513;      // family 5, model 1, stepping 3
constexpr uint32_t kFeatures = 0x13;        // FPU, VME, TSC
constexpr uint32_t kTimeStampDisable = 0x4; // CR4.TSD

uint32_t VendorDword(int i) {
    uint32_t v = 0;
    std::memcpy(&v, kVendor + 4 * i, 4);
    return v;
}

} // namespace

void CPU86_CPUID() noexcept {
    if (CPU86_FaultPending()) return;
    tCPU86State& c = *cpu;
    switch (c.EAX) {
    case 0:
        c.EAX = 1;
        c.EBX = VendorDword(0);
        c.EDX = VendorDword(1);
        c.ECX = VendorDword(2);
        break;
    case 1:
        c.EAX = kSignature;
        c.EBX = 0;
        c.ECX = 0;
        c.EDX = kFeatures;
        break;
    default: break;
    }
}

void CPU86_RDTSC() noexcept {
    if (CPU86_FaultPending()) return;
    if (cpu->Mode != cmReal && (cpu->CR4 & kTimeStampDisable) != 0 && cpu->CPL != 0) {
        CPU86_RaiseGP(0);
        return;
    }
    // While the translator runs a new block's instructions it lends them the
    // block's cycles, charged when the block is done: the count the block
    // started at, as its retained runs read it.
    int64_t count = CPU86_GetCycles();
    if (CodeCache_Translating() != 0 && cells->CurEntry != nullptr) count += cells->CurEntry->Cycles;
    cpu->EAX = static_cast<uint32_t>(count);
    cpu->EDX = static_cast<uint32_t>(static_cast<uint64_t>(count) >> 32);
}

} // namespace velmoran::x86

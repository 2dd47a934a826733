#include "cpu/x86/CPU86_FpuImage.h"

#include "cpu/x86/CPU86_FpuState.h"
#include "cpu/x86/CPU86_RoutineKit.h"
#include "cpu/x86/CPU86_WideMemory.h"

#include <cstring>

namespace velmoran::x86 {

namespace {

// The host image: control, status and tag word each in a dword from offset
// 0, the pointers at 12 to 27, the registers from 28.
constexpr unsigned kHostRegisters = 28;
constexpr unsigned kRegisterBytes = 80;
constexpr uint16_t kAllMasked = 0x3F;
constexpr uint16_t kErrorSummary = 0x8080; // B and ES

uint16_t HostWord(unsigned field) {
    uint16_t w = 0;
    std::memcpy(&w, cpu->FPUImage + 4 * field, 2);
    return w;
}
void SetHostWord(unsigned field, uint16_t w) { std::memcpy(cpu->FPUImage + 4 * field, &w, 2); }

// The guest image moves in words or dwords by the operand size, so that a
// fault part-way leaves the instruction to be restarted whole.
bool WriteGuest(const uint8_t* image, unsigned bytes, bool op32) {
    tCPU86SegReg* seg = cells->OperandSeg;
    const uint32_t base = cells->OperandOfs;
    const unsigned step = op32 ? 4 : 2;
    for (unsigned i = 0; i < bytes; i += step) {
        uint32_t v = 0;
        std::memcpy(&v, image + i, step);
        const bool ok = op32 ? CPU86_WriteDword(seg, base + i, v) : CPU86_WriteWord(seg, base + i, v);
        if (!ok) return false;
    }
    return true;
}

bool ReadGuest(uint8_t* image, unsigned bytes, bool op32) {
    tCPU86SegReg* seg = cells->OperandSeg;
    const uint32_t base = cells->OperandOfs;
    for (unsigned i = 0; i < bytes; i += op32 ? 4 : 2) {
        if (op32) {
            uint32_t v = 0;
            if (!CPU86_ReadDword(seg, base + i, &v)) return false;
            std::memcpy(image + i, &v, 4);
        } else {
            uint16_t v = 0;
            if (!CPU86_ReadWord(seg, base + i, &v)) return false;
            std::memcpy(image + i, &v, 2);
        }
    }
    return true;
}

void Store(bool op32, bool whole) {
    if (CPU86_FaultPending()) return;
    FpuSaveGuest();
    uint8_t image[FpuImageBytes(true)];
    FpuBuildGuestImage(image, op32, whole);
    const bool stored = WriteGuest(image, whole ? FpuImageBytes(op32) : FpuEnvBytes(op32), op32);
    if (stored && whole) {
        // FNSAVE leaves the FPU initialised; the callbacks of the writes may
        // have brought the old state back into the host FPU.
        FpuSaveGuest();
        FpuInitImage();
    }
    FpuReloadIfInUse();
}

void Load(bool op32, bool whole) {
    if (CPU86_FaultPending()) return;
    uint8_t image[FpuImageBytes(true)];
    if (!ReadGuest(image, whole ? FpuImageBytes(op32) : FpuEnvBytes(op32), op32)) return;
    FpuSaveGuest();
    FpuTakeGuestImage(image, op32, whole);
    FpuReloadIfInUse();
}

} // namespace

void FpuBuildGuestImage(uint8_t* out, bool op32, bool whole) {
    const unsigned env = FpuEnvBytes(op32);
    std::memset(out, 0, env);
    for (unsigned field = 0; field < 3; ++field) {
        const uint16_t w = HostWord(field);
        std::memcpy(out + field * (op32 ? 4 : 2), &w, 2);
    }
    if (whole) std::memcpy(out + env, cpu->FPUImage + kHostRegisters, kRegisterBytes);
}

void FpuTakeGuestImage(const uint8_t* in, bool op32, bool whole) {
    uint16_t words[3];
    for (unsigned field = 0; field < 3; ++field) std::memcpy(&words[field], in + field * (op32 ? 4 : 2), 2);
    std::memset(cpu->FPUImage, 0, kHostRegisters);
    SetHostWord(0, static_cast<uint16_t>(words[0] | kAllMasked));
    SetHostWord(1, static_cast<uint16_t>(words[1] & ~kErrorSummary));
    SetHostWord(2, words[2]);
    if (whole) std::memcpy(cpu->FPUImage + kHostRegisters, in + FpuEnvBytes(op32), kRegisterBytes);
}

void CPU86_Fldenv16() noexcept { Load(false, false); }
void CPU86_Fldenv32() noexcept { Load(true, false); }
void CPU86_Fnstenv16() noexcept { Store(false, false); }
void CPU86_Fnstenv32() noexcept { Store(true, false); }
void CPU86_Frstor16() noexcept { Load(false, true); }
void CPU86_Frstor32() noexcept { Load(true, true); }
void CPU86_Fnsave16() noexcept { Store(false, true); }
void CPU86_Fnsave32() noexcept { Store(true, true); }

} // namespace velmoran::x86

#include "cpu/x86/CPU86_FpuState.h"

#include "cpu/x86/CPU86_State.h"

#include <cstring>

namespace velmoran::x86 {

void FpuInitImage() {
    std::memset(cpu->FPUImage, 0, sizeof cpu->FPUImage);
    // In long mode FNSAVE writes the 108-byte 32-bit protected-mode image.
    asm volatile("fninit\n\tfnsave %0" : "=m"(cpu->FPUImage) : : "memory");
    cpu->FPUImage[0] |= 0x3F; // every exception masked
}

void FpuSaveGuest() {
    if (cells->FpuLoaded == 0) return;
    asm volatile("fnsave %0" : "=m"(cpu->FPUImage) : : "memory");
    cells->FpuLoaded = 0;
}

void FpuReloadIfInUse() {
    if (cells->FpuInUse == 0) return;
    asm volatile("frstor %0" : : "m"(cpu->FPUImage) : "memory");
    cells->FpuLoaded = kCpuTrue;
}

void CPU86_LoadGuestFPU() {
    if (cells->FpuLoaded != 0) return;
    asm volatile("frstor %0" : : "m"(cpu->FPUImage) : "memory");
    cells->FpuLoaded = kCpuTrue;
}

} // namespace velmoran::x86

// Where the guest FPU lives: in the record's FPUImage, or loaded in the host
// FPU while translated code uses it. Anything that may touch the host FPU
// (a framework callback) runs with the guest state saved around it.
#pragma once

namespace velmoran::x86 {

// FNINIT, then FNSAVE into FPUImage: the power-on state (control word 037Fh).
void FpuInitImage();
// Host FPU to FPUImage when loaded (FNSAVE); clears FpuLoaded.
void FpuSaveGuest();
// FPUImage to the host FPU (FRSTOR) when a run is using it; sets FpuLoaded.
void FpuReloadIfInUse();
// FPUImage to the host FPU unless it is there already; sets FpuLoaded. The
// translator calls it before it runs an escape it has just translated.
void CPU86_LoadGuestFPU();

} // namespace velmoran::x86

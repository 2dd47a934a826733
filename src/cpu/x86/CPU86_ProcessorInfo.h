// What software asks the processor about itself: CPUID and the time stamp
// counter (RDTSC), from the Pentium-class model on.
#pragma once

namespace velmoran::x86 {

// By EAX: leaf 0 the highest leaf (1) and the vendor text "Velmoran/Emu" in
// EBX, EDX, ECX; leaf 1 family 5 model 1 stepping 3 with FPU, VME and TSC;
// any other leaf changes no register.
void CPU86_CPUID() noexcept;
// EDX:EAX := the core's cycle count; #GP(0) outside real mode when CR4.TSD
// is set and CPL > 0.
void CPU86_RDTSC() noexcept;

} // namespace velmoran::x86

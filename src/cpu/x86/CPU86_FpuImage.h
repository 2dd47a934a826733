// The guest's FPU environment and save images (FLDENV, FNSTENV, FRSTOR,
// FNSAVE) at run time: built from the host's FNSAVE image in FPUImage and
// taken back into it, in the 16-bit layout (14 and 94 bytes) or the 32-bit
// one (28 and 108 bytes) by the operand size, at CPU86_OperandSeg:Ofs.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

// Bytes of the environment and of the whole image for an operand size.
constexpr unsigned FpuEnvBytes(bool op32) { return op32 ? 28 : 14; }
constexpr unsigned FpuImageBytes(bool op32) { return FpuEnvBytes(op32) + 80; }

// The guest image of the state in FPUImage (which must be current): control,
// status and tag words, then with Whole the eight registers. The core keeps
// no guest instruction and operand pointers: they are stored as zero.
void FpuBuildGuestImage(uint8_t* out, bool op32, bool whole);
// FPUImage from a guest image. Every exception stays masked, so the control
// word's mask bits are forced and the status word's error summary cleared.
void FpuTakeGuestImage(const uint8_t* in, bool op32, bool whole);

// The run-time routines, 16-bit and 32-bit operand size. A fault of the
// guest access leaves the FPU state unchanged.
void CPU86_Fldenv16() noexcept;
void CPU86_Fldenv32() noexcept;
void CPU86_Fnstenv16() noexcept;
void CPU86_Fnstenv32() noexcept;
void CPU86_Frstor16() noexcept;
void CPU86_Frstor32() noexcept;
void CPU86_Fnsave16() noexcept;
void CPU86_Fnsave32() noexcept;

} // namespace velmoran::x86

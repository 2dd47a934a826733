// Guest data accesses wider than a word: dwords (with their fast caches and
// read for update), 6-byte far pointers and table-register images, 8-byte
// FPU values and descriptors, 10-byte FPU values, the task switch's 16-byte
// blocks, the 32-bit immediate fetch, and the processor's own descriptor
// reads and writes by linear address. Same scheme as CPU86_Memory.h.
#pragma once

#include "cpu/x86/CPU86_Memory.h"

namespace velmoran::x86 {

bool CPU86_ReadDword(tCPU86SegReg* seg, uint32_t offset, uint32_t* value, uint8_t* patch = nullptr) noexcept;
bool CPU86_ReadDwordSlow(tCPU86SegReg* seg, uint32_t offset, uint32_t* value, uint8_t* patch) noexcept;
bool CPU86_WriteDword(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint8_t* patch = nullptr) noexcept;
bool CPU86_WriteDwordSlow(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint8_t* patch) noexcept;
void CPU86_ReadDwordForUpdate(tCPU86SegReg* seg, uint32_t offset, uint32_t* value, uint8_t* patch) noexcept;

// Byte images in Buffer, moved unchanged; no fast cache, no read for update.
bool CPU86_Read6Bytes(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch = nullptr) noexcept;
bool CPU86_Write6Bytes(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer,
                       uint8_t* patch = nullptr) noexcept;
bool CPU86_ReadQword(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch = nullptr) noexcept;
bool CPU86_WriteQword(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch = nullptr) noexcept;
bool CPU86_Read10Bytes(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer,
                       uint8_t* patch = nullptr) noexcept;
bool CPU86_Write10Bytes(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer,
                        uint8_t* patch = nullptr) noexcept;
bool CPU86_Write16Bytes(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer,
                        uint8_t* patch = nullptr) noexcept;

// That the operand at Seg:Offset would take an N-byte write (N = 2, 4, 8,
// 10): every check and translation of the write, no byte written (Buffer
// is not used). A store whose instruction changes other state first (the
// FPU's stores) calls it before that change, so a fault leaves everything
// as it was and the write itself can no longer fail.
bool CPU86_CheckWrite2(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch) noexcept;
bool CPU86_CheckWrite4(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch) noexcept;
bool CPU86_CheckWrite8(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch) noexcept;
bool CPU86_CheckWrite10(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch) noexcept;

// The 32-bit immediate at CS:EIP; EIP and the run's guest length grow by 4.
bool CPU86_FetchCodeDword(uint32_t& value) noexcept;

// A descriptor by linear address: no segment checks (the caller checked the
// table's limit), supervisor translation whatever the CPL.
bool CPU86_ReadLinearQword(uint32_t linear, uint8_t* buffer) noexcept;
bool CPU86_WriteLinearQword(uint32_t linear, const uint8_t* buffer) noexcept;

} // namespace velmoran::x86

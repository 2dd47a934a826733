// What each instruction costs on each x86 model, as data: one table of 1024
// (register form, memory form) pairs per model plus three effective-address
// costs. Index 000h-0FFh one-byte opcodes and prefixes, 100h + group variant
// + ModRM reg for the opcode groups, 200h + second byte for 0Fh opcodes,
// 300h-373h the FPU operations. 0/0: the model has no such instruction.
#pragma once

#include <cstdint>

namespace velmoran::x86 {

enum class tCPU86Model : uint8_t { I8086, I286, I386, I486, P5 };
constexpr int kCPU86ModelCount = 5;

struct tCPU86CycleTable {
    uint16_t Cost[1024][2];
    // Displacement present, one address register, two address registers.
    uint8_t EACost[3];
};

// The model a CoreID names, by the thresholds every model test uses.
tCPU86Model ModelOf(int32_t coreID);

const tCPU86CycleTable& CycleTableOf(tCPU86Model model);

// Group variants: the group's cycle index is 100h + variant + ModRM reg.
enum tCPU86GroupVariant : uint16_t {
    gv80 = 0x00,
    gv81 = 0x08,
    gv82 = 0x10,
    gv83 = 0x18,
    gvD0 = 0x20,
    gvD1 = 0x28,
    gvF6 = 0x30,
    gvF7 = 0x38,
    gvFF = 0x48,
    gvFE = 0x50,
    gv0F00 = 0x68,
    gv0F01 = 0x78,
    gv0FBA = 0x80,
    gvD2 = 0xA0,
    gvD3 = 0xA8,
    gvC0 = 0xB0,
    gvC1 = 0xB8,
};

constexpr uint16_t kCycleGroupBase = 0x100;
constexpr uint16_t kCycle0FBase = 0x200;
constexpr uint16_t kCycleFPUBase = 0x300;
constexpr uint16_t kCycleFPULast = 0x373;

} // namespace velmoran::x86

// The five x86 models as data: what the factories write into the header and
// what Reset sets per model.
#pragma once

#include "cpu/x86/CPU86_CycleTables.h"

#include <cstdint>

namespace velmoran::x86 {

struct tCPU86ModelInfo {
    tCPU86Model Model;
    const char* Module;
    int32_t CoreID;
    uint32_t Frequency;
    const char* Name;
    uint8_t RecompileBlocks;
    // Reset values.
    uint32_t EFlags;
    uint32_t EFlagsMask;
    uint32_t AddressMask;
    uint32_t OffsetMask;
    uint16_t EDX; // model number in bits 8-15, stepping in 0-7
    uint32_t CR0;
    uint32_t DR6;
    uint32_t DR7;
    uint32_t CSBase;
};

const tCPU86ModelInfo& ModelInfo(tCPU86Model model);

} // namespace velmoran::x86

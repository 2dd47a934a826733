#include "cpu/x86/CPU86_Models.h"

namespace velmoran::x86 {

namespace {

// The 8086 lets software set TF (mask 0FD5h): it single-steps like every
// later model, and debuggers rely on it. The 386 reads its reserved bits as
// 1 (the complement of its mask).
constexpr tCPU86ModelInfo kModels[kCPU86ModelCount] = {
    {tCPU86Model::I8086, "CPU_I8086", 0x0000, 4'770'000, "i8086", 0x00, 0xF002, 0x0FD5, 0xFFFFF, 0xFFFF,
     0x0100, 0x60000010, 0xFFFF0FF0, 0x400, 0xF0000},
    {tCPU86Model::I286, "CPU_I286", 0x2000, 8'000'000, "i286", 0x00, 0x2, 0x0FD5, 0xFFFFFF, 0xFFFFFFFF,
     0x0200, 0x60000010, 0xFFFF0FF0, 0x400, 0xFF0000},
    {tCPU86Model::I386, "CPU_I386", 0x3000, 16'000'000, "i386", 0xFF, 0xFFFC802A, 0x37FD5, 0xFFFFFFFF,
     0xFFFFFFFF, 0x0308, 0x7FFFFFE0, 0xFFFF1FF0, 0, 0xFFFF0000},
    {tCPU86Model::I486, "CPU_I486", 0x4000, 33'333'333, "i486", 0xFF, 0x2, 0x77FD5, 0xFFFFFFFF, 0xFFFFFFFF,
     0x0400, 0x60000010, 0xFFFF1FF0, 0, 0xFFFF0000},
    {tCPU86Model::P5, "CPU_P586", 0x5000, 50'000'000, "P5/86", 0xFF, 0x2, 0x2F7FD5, 0xFFFFFFFF, 0xFFFFFFFF,
     0x0500, 0x60000010, 0xFFFF0FF0, 0x400, 0xFFFF0000},
};

} // namespace

const tCPU86ModelInfo& ModelInfo(tCPU86Model model) { return kModels[static_cast<int>(model)]; }

} // namespace velmoran::x86

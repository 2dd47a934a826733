#include "cpu/x86/CPU86_WideMemory.h"

#include "cpu/x86/CPU86_MemoryScheme.h"

namespace velmoran::x86 {

using namespace memory;

bool CPU86_ReadDword(tCPU86SegReg* seg, uint32_t offset, uint32_t* value, uint8_t* patch) noexcept {
    if (Probe<4>(CPU86_FastCaches->ReadDword, *seg, offset, value)) return true;
    return Read<4>(seg, offset, value, tCPU86Walk::Read, CPU86_FastCaches->ReadDword, patch);
}

bool CPU86_ReadDwordSlow(tCPU86SegReg* seg, uint32_t offset, uint32_t* value, uint8_t* patch) noexcept {
    return Read<4>(seg, offset, value, tCPU86Walk::Read, CPU86_FastCaches->ReadDword, patch);
}

bool CPU86_WriteDword(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint8_t* patch) noexcept {
    if (seg->Slot != 0) {
        const tCPU86FastEntry& entry = FastEntry(cells->FastWriteDword, seg->Slot, offset);
        if (entry.Tag == (offset & ~kKBMask) && (offset & kKBMask) <= 0x3FC) {
            std::memcpy(cpu->RAMBase + entry.Frame + (offset & kKBMask), &value, 4);
            return true;
        }
    }
    return Write<4>(seg, offset, &value, cells->FastWriteDword, patch);
}

bool CPU86_WriteDwordSlow(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint8_t* patch) noexcept {
    return Write<4>(seg, offset, &value, cells->FastWriteDword, patch);
}

void CPU86_ReadDwordForUpdate(tCPU86SegReg* seg, uint32_t offset, uint32_t* value, uint8_t* patch) noexcept {
    Read<4>(seg, offset, value, tCPU86Walk::Update, nullptr, patch);
}

bool CPU86_Read6Bytes(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch) noexcept {
    return Read<6>(seg, offset, buffer, tCPU86Walk::Read, nullptr, patch);
}

bool CPU86_Write6Bytes(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch) noexcept {
    return Write<6>(seg, offset, buffer, nullptr, patch);
}

bool CPU86_ReadQword(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch) noexcept {
    return Read<8>(seg, offset, buffer, tCPU86Walk::Read, nullptr, patch);
}

bool CPU86_WriteQword(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch) noexcept {
    return Write<8>(seg, offset, buffer, nullptr, patch);
}

bool CPU86_Read10Bytes(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch) noexcept {
    return Read<10>(seg, offset, buffer, tCPU86Walk::Read, nullptr, patch);
}

bool CPU86_Write10Bytes(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch) noexcept {
    return Write<10>(seg, offset, buffer, nullptr, patch);
}

bool CPU86_Write16Bytes(tCPU86SegReg* seg, uint32_t offset, uint8_t* buffer, uint8_t* patch) noexcept {
    return Write<16>(seg, offset, buffer, nullptr, patch);
}

namespace {
template <unsigned N>
bool CheckWriteFor(tCPU86SegReg* seg, uint32_t offset, uint8_t* patch) {
    if (CheckWrite<N>(*seg, offset)) return true;
    PatchRet(patch);
    return false;
}
} // namespace

bool CPU86_CheckWrite2(tCPU86SegReg* seg, uint32_t offset, uint8_t*, uint8_t* patch) noexcept {
    return CheckWriteFor<2>(seg, offset, patch);
}
bool CPU86_CheckWrite4(tCPU86SegReg* seg, uint32_t offset, uint8_t*, uint8_t* patch) noexcept {
    return CheckWriteFor<4>(seg, offset, patch);
}
bool CPU86_CheckWrite8(tCPU86SegReg* seg, uint32_t offset, uint8_t*, uint8_t* patch) noexcept {
    return CheckWriteFor<8>(seg, offset, patch);
}
bool CPU86_CheckWrite10(tCPU86SegReg* seg, uint32_t offset, uint8_t*, uint8_t* patch) noexcept {
    return CheckWriteFor<10>(seg, offset, patch);
}

bool CPU86_FetchCodeDword(uint32_t& value) noexcept { return FetchCode<4>(&value); }

bool CPU86_ReadLinearQword(uint32_t linear, uint8_t* buffer) noexcept {
    uint32_t phys = linear;
    return Translate(phys, tCPU86Walk::SysRead) &&
           ReadPhysical<8>(linear, phys, buffer, tCPU86Walk::SysRead, nullptr, nullptr, 0);
}

bool CPU86_WriteLinearQword(uint32_t linear, const uint8_t* buffer) noexcept {
    uint32_t phys = linear;
    return Translate(phys, tCPU86Walk::SysWrite) &&
           WritePhysical<8>(linear, phys, buffer, tCPU86Walk::SysWrite, nullptr, nullptr, 0);
}

} // namespace velmoran::x86

/*
 * Gives guest byte and word accesses and code fetches their entry points, and keeps the fast page
 * caches that let a read bypass the full checks. A plain read probes its table first and falls
 * back to the full path with the same table, while the slow twins go to that path directly. The
 * tables have to exist before a read uses them, so a reset or a segment load with a slot comes
 * first.
 */
#include "cpu/x86/CPU86_Memory.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_MemoryScheme.h"

namespace velmoran::x86 {

using namespace memory;

tCPU86PageTranslate CPU86_PageTranslate = nullptr;
uint8_t CPU86_PagingOn = 0;
uint8_t CPU86_AlignCheckOn = 0;
tCPU86FastCaches* CPU86_FastCaches = nullptr;

// Filling with FFh makes each tag FFFFFFFFh. A probe compares tags with an offset whose low ten
// bits are cleared, so such a tag cannot match.
void CPU86_ResetFastCaches() {
    if (CPU86_FastCaches == nullptr) CPU86_FastCaches = ArenaNew<tCPU86FastCaches>();
    if (CPU86_FastCaches != nullptr) std::memset(CPU86_FastCaches, 0xFF, sizeof *CPU86_FastCaches);
    if (cells != nullptr) std::memset(cells->FastWriteDword, 0xFF, sizeof cells->FastWriteDword);
}

// The slot is the position in this list plus one, so DS gets 3 and owns entries 3, 11, 19 and so
// on up to 59.
void CPU86_RefreshSegmentSlot(tCPU86SegReg& seg) {
    tCPU86SegReg* const numbered[] = {&cpu->CS, &cpu->SS, &cpu->DS, &cpu->ES, &cpu->FS, &cpu->GS};
    uint16_t number = 0;
    for (uint16_t i = 0; i < 6; ++i)
        if (numbered[i] == &seg) number = static_cast<uint16_t>(i + 1);
    if (number == 0 || (seg.Base & kKBMask) != 0) {
        seg.Slot = 0;
        return;
    }
    seg.Slot = number;
    if (CPU86_FastCaches == nullptr) CPU86_ResetFastCaches();
    // The clearing tag 0Fh has low bits set, so no KB-aligned offset equals it and the old base
    // cannot be reached through this slot.
    for (tCPU86FastEntry* table : {CPU86_FastCaches->ReadByte, CPU86_FastCaches->ReadWord,
                                   CPU86_FastCaches->ReadDword, cells->FastWriteDword})
        for (uint32_t kb = 0; kb < 8; ++kb) table[number + 8 * kb].Tag = kFastTagCleared;
}

bool CPU86_ReadByte(tCPU86SegReg* seg, uint32_t offset, uint8_t* value, uint8_t* patch) noexcept {
    if (Probe<1>(CPU86_FastCaches->ReadByte, *seg, offset, value)) return true;
    return Read<1>(seg, offset, value, tCPU86Walk::Read, CPU86_FastCaches->ReadByte, patch);
}

bool CPU86_ReadByteSlow(tCPU86SegReg* seg, uint32_t offset, uint8_t* value, uint8_t* patch) noexcept {
    return Read<1>(seg, offset, value, tCPU86Walk::Read, CPU86_FastCaches->ReadByte, patch);
}

bool CPU86_WriteByte(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint8_t* patch) noexcept {
    const auto byte = static_cast<uint8_t>(value);
    return Write<1>(seg, offset, &byte, nullptr, patch);
}

// Neither probes nor passes a table, since a read entry does not vouch for the write that follows.
// The result is dropped because the patched NOP stops the run.
void CPU86_ReadByteForUpdate(tCPU86SegReg* seg, uint32_t offset, uint8_t* value, uint8_t* patch) noexcept {
    Read<1>(seg, offset, value, tCPU86Walk::Update, nullptr, patch);
}

bool CPU86_ReadWord(tCPU86SegReg* seg, uint32_t offset, uint16_t* value, uint8_t* patch) noexcept {
    if (Probe<2>(CPU86_FastCaches->ReadWord, *seg, offset, value)) return true;
    return Read<2>(seg, offset, value, tCPU86Walk::Read, CPU86_FastCaches->ReadWord, patch);
}

bool CPU86_ReadWordSlow(tCPU86SegReg* seg, uint32_t offset, uint16_t* value, uint8_t* patch) noexcept {
    return Read<2>(seg, offset, value, tCPU86Walk::Read, CPU86_FastCaches->ReadWord, patch);
}

bool CPU86_WriteWord(tCPU86SegReg* seg, uint32_t offset, uint32_t value, uint8_t* patch) noexcept {
    const auto word = static_cast<uint16_t>(value);
    return Write<2>(seg, offset, &word, nullptr, patch);
}

void CPU86_ReadWordForUpdate(tCPU86SegReg* seg, uint32_t offset, uint16_t* value, uint8_t* patch) noexcept {
    Read<2>(seg, offset, value, tCPU86Walk::Update, nullptr, patch);
}

bool CPU86_FetchCodeByte(uint8_t& value) noexcept { return FetchCode<1>(&value); }
bool CPU86_FetchCodeWord(uint16_t& value) noexcept { return FetchCode<2>(&value); }

} // namespace velmoran::x86

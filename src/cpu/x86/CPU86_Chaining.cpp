#include "cpu/x86/CPU86_Chaining.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_Thunks.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace velmoran::x86 {

namespace {

// The chained epilogue, offsets from its first byte. The checks and the
// charge leave ECX the budget after this run and EBX the next index, which
// the slots see only when it lies in this run's own cache page.
constexpr ptrdiff_t kSlotsAt = 111;
// One slot (the page stays current):
//   +0  cmp ebx, Key                 81 FB imm32
//   +6  jne (next slot)              75 2D
//   +8  cmp qword [Code of Entry], Code   48 81 3D disp32 imm32
//   +19 jne (link)                   0F 85 rel32
//   +25 mov [Remaining], ecx         89 0D disp32
//   +31 mov [CurIndex], ebx          89 1D disp32
//   +37 mov qword [CurEntry], Entry  48 C7 05 disp32 imm32
//   +48 jmp Code                     E9 rel32
constexpr ptrdiff_t kSlotSize = 53;
constexpr ptrdiff_t kKeyAt = 2, kCodeCellAt = 11, kCodeAt = 15, kEntryAt = 44, kJumpAt = 49;
// After the slots: jmp (link or step), the link call, the step, the RET.
constexpr ptrdiff_t kMissAt = kSlotsAt + kExitSlots * kSlotSize;
constexpr ptrdiff_t kLinkAt = kMissAt + 5;
constexpr ptrdiff_t kStepAt = kLinkAt + 31;

// Out of every linked key's reach (keys lie in the page).
constexpr uint32_t kUnlinkedKey = 0x80000000u;

int chaining = -1; // -1: not read from the environment yet

// The cell an unlinked slot compares with its code: it holds nullptr, which
// no run's code equals.
const void* const* UnlinkedCodeCell() {
    static const void* const* cell = static_cast<const void* const*>(ArenaAllocate(sizeof(void*), 8));
    return cell;
}

void Write32(uint8_t* at, uint32_t value) { std::memcpy(CodeCache_Writable(at), &value, 4); }
uint32_t Read32(const uint8_t* at) {
    uint32_t value = 0;
    std::memcpy(&value, at, 4);
    return value;
}
// A rel32 or RIP-relative disp32 at Site whose instruction ends End bytes on.
void WriteRel(uint8_t* site, ptrdiff_t end, const void* target) {
    const auto next = reinterpret_cast<intptr_t>(site) + end;
    Write32(site, static_cast<uint32_t>(static_cast<int32_t>(reinterpret_cast<intptr_t>(target) - next)));
}

uint8_t* SlotOf(uint8_t* epilogue, int slot) { return epilogue + kSlotsAt + slot * kSlotSize; }

void SetMiss(uint8_t* epilogue, ptrdiff_t to) { WriteRel(epilogue + kMissAt + 1, 4, epilogue + to); }

void Link(uint8_t* epilogue, int slot, uint32_t key, tCPU_CacheEntry& entry) {
    uint8_t* s = SlotOf(epilogue, slot);
    // The jump and the code check first: until the key matches, neither runs.
    WriteRel(s + kJumpAt, 4, entry.Code);
    WriteRel(s + kCodeCellAt, 8, &entry.Code);
    Write32(s + kCodeAt, LowAddress(entry.Code));
    Write32(s + kEntryAt, LowAddress(&entry));
    Write32(s + kKeyAt, key);
}

bool Unlinked(const uint8_t* epilogue, int slot) {
    return Read32(SlotOf(const_cast<uint8_t*>(epilogue), slot) + kKeyAt) == kUnlinkedKey;
}

// Jumps of the epilogue completed once their target is written.
struct tForwardJumps {
    uint8_t* sites[kExitSlots * 2 + 2] = {};
    int count = 0;
    void Emit(std::initializer_list<uint8_t> opcode) {
        for (uint8_t b : opcode) EmitByte(b);
        sites[count++] = EmitCursor;
        EmitDword(0);
    }
    // Written through the emitter's view: the epilogue may be emitted
    // outside the cache (a test's snippet).
    void Complete(const uint8_t* target) const {
        for (int i = 0; i < count; ++i) {
            const auto rel = static_cast<int32_t>(reinterpret_cast<intptr_t>(target) -
                                                  reinterpret_cast<intptr_t>(sites[i] + 4));
            std::memcpy(EmitWritable(sites[i]), &rel, 4);
        }
    }
};

} // namespace

bool CPU86_ChainingOn() {
    if (chaining < 0) {
        const char* setting = std::getenv("VELMORAN_X86_CHAIN");
        chaining = setting != nullptr && (std::strcmp(setting, "0") == 0 || std::strcmp(setting, "off") == 0)
                       ? 0
                       : 1;
    }
    return chaining != 0;
}

void CPU86_SetChaining(bool on) { chaining = on ? 1 : 0; }

uint8_t* Xlat86_EmitChainedEpilogue() {
    uint8_t* const start = EmitCursor;
    tForwardJumps toRet, toLink, toStep;
    // Back to the loop when it has something to do: an interrupt check with
    // IF set (with IF clear the loop leaves IRQCheck alone), an NMI, an event.
    EmitTestMem8Imm8(LowAddress(&cpu->EFLAGS) + 1, kFlagIF >> 8);
    EmitJeShort(13); // over the IRQCheck test
    EmitCmpMem8Imm8(LowAddress(&cpu->IRQCheck), 0);
    toRet.Emit({0x0F, 0x85});
    EmitCmpMem8Imm8(LowAddress(&cpu->NMIRequest), 0);
    toRet.Emit({0x0F, 0x85});
    EmitCmpMem32Imm8(LowAddress(&cells->PendingVector), 0);
    toRet.Emit({0x0F, 0x8D});
    // Charge this run, unless that spends the budget: the loop charges it then.
    EmitOpAbs(0x158B48, 3, LowAddress(&cells->CurEntry)); // mov rdx, [CurEntry]
    EmitMovzxEaxMem16EdxDisp8(offsetof(tCPU_CacheEntry, Cycles));
    EmitMovEcxMem32(LowAddress(&cells->Remaining));
    EmitByte2(0x29, 0xC1); // sub ecx, eax
    toRet.Emit({0x0F, 0x8E});
    // The next run's first instruction runs before any interrupt check.
    Xlat86_EmitSpendShadow();
    EmitMovzxEaxMem8EdxDisp8(offsetof(tCPU_CacheEntry, Length));
    EmitMovEbxMem32(LowAddress(&cells->CurIndex));
    EmitAddEbxEax();
    // A slot links only a successor in this page: the next offset in the same
    // 4 KB page, whose code lies at the distance it lies from this run's.
    // Anything past the page's end is found through CS:EIP.
    EmitCmpEbxImm32(cells->PageSize);
    toStep.Emit({0x0F, 0x83});
    for (int i = 0; i < kExitSlots; ++i) {
        EmitByte2(0x81, 0xFB), EmitDword(kUnlinkedKey);
        EmitByte2(0x75, static_cast<uint8_t>(kSlotSize - 8));
        EmitOpAbs(0x3D8148, 3, LowAddress(UnlinkedCodeCell()), 4, 1);
        toLink.Emit({0x0F, 0x85});
        EmitMovMem32Ecx(LowAddress(&cells->Remaining));
        EmitMovMem32Ebx(LowAddress(&cells->CurIndex));
        EmitOpAbs(0x05C748, 3, LowAddress(&cells->CurEntry), 4, 0);
        toLink.Emit({0xE9});
    }
    toLink.Emit({0xE9});
    uint8_t* const link = EmitCursor;
    EmitByte2(0x89, 0xD8);                        // mov eax, ebx
    EmitByte(0xBA), EmitDword(LowAddress(start)); // mov edx, start
    EmitCallRel(HelperVeneer(&CPU86_LinkExit, tHelperKind::Registers));
    // The call kept EBX; ECX is the charge again.
    EmitOpAbs(0x158B48, 3, LowAddress(&cells->CurEntry));
    EmitMovzxEaxMem16EdxDisp8(offsetof(tCPU_CacheEntry, Cycles));
    EmitMovEcxMem32(LowAddress(&cells->Remaining));
    EmitByte2(0x29, 0xC1);
    uint8_t* const step = EmitCursor;
    Xlat86_EmitEnterNextEntry(true);
    uint8_t* const ret = EmitCursor;
    EmitRet();
    toRet.Complete(ret);
    toLink.Complete(link);
    toStep.Complete(step);
    // An epilogue cut short by the page's end is thrown away by the caller.
    if (!EmitOverflowed && (link != start + kLinkAt || step != start + kStepAt ||
                            SlotOf(start, 1) + kSlotSize != start + kMissAt))
        std::abort();
    return start;
}

extern "C" void CPU86_LinkExit(uint32_t key, uint32_t epilogueAddress) noexcept {
    if (!CPU86_ChainingOn() || CodeCache_Translating() != 0) return;
    auto* epilogue = reinterpret_cast<uint8_t*>(uintptr_t{epilogueAddress});
    tCPU_Cache* page = cells->CurPage;
    // The epilogue belongs to a run of the current page, and lets only keys
    // within it through.
    if (page == nullptr || page->InUse == 0 || epilogue < page->HostBase ||
        epilogue >= page->HostBase + page->HostUsed || key >= cells->PageSize)
        return;
    tCPU_CacheEntry& entry = page->Entries[key];
    if (entry.Head != &entry || IsStub(entry.Code) || !CodeCache_HoldsCode(entry.Code)) return;
    // The slot that had this key (its successor was dropped since), else a
    // free one.
    int chosen = -1;
    for (int i = 0; i < kExitSlots && chosen < 0; ++i)
        if (Read32(SlotOf(epilogue, i) + kKeyAt) == key) chosen = i;
    for (int i = 0; i < kExitSlots && chosen < 0; ++i)
        if (Unlinked(epilogue, i)) chosen = i;
    if (chosen < 0) {
        SetMiss(epilogue, kStepAt);
        return;
    }
    Link(epilogue, chosen, key, entry);
    bool freeLeft = false;
    for (int i = 0; i < kExitSlots; ++i) freeLeft = freeLeft || Unlinked(epilogue, i);
    if (!freeLeft) SetMiss(epilogue, kStepAt);
}

const void* CPU86_SlotTarget(const uint8_t* epilogue, int slot) {
    if (slot < 0 || slot >= kExitSlots || Unlinked(epilogue, slot)) return nullptr;
    const uint8_t* s = SlotOf(const_cast<uint8_t*>(epilogue), slot);
    return s + kJumpAt + 4 + static_cast<int32_t>(Read32(s + kJumpAt));
}

} // namespace velmoran::x86

#include "cpu/x86/CPU86_Chaining.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Flags.h"
#include "cpu/x86/CPU86_Thunks.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace velmoran::x86 {

namespace {

// The chained epilogue, offsets from its first byte. The checks and the
// charge leave ECX the budget after this run and EBX the next index.
constexpr ptrdiff_t kSlotsAt = 85;
// One slot:
//   +0  cmp ebx, Key                 81 FB imm32
//   +6  jne (next slot)              75 3C
//   +8  cmp qword [Code of Entry], Code   48 81 3D disp32 imm32
//   +19 jne (link)                   0F 85 rel32
//   +25 mov [Remaining], ecx         89 0D disp32
//   +31 mov dword [CurIndex], Index  C7 05 disp32 imm32
//   +41 mov qword [CurEntry], Entry  48 C7 05 disp32 imm32
//   +52 mov qword [CurPage], Page    48 C7 05 disp32 imm32
//   +63 jmp Code                     E9 rel32
constexpr ptrdiff_t kSlotSize = 68;
constexpr ptrdiff_t kKeyAt = 2, kCodeCellAt = 11, kCodeAt = 15, kLinkJumpAt = 21, kIndexAt = 37,
                    kEntryAt = 48, kPageAt = 59, kJumpAt = 64;
// After the slots: jmp (link or step), the link call, the step, the RET.
constexpr ptrdiff_t kMissAt = kSlotsAt + kExitSlots * kSlotSize;
constexpr ptrdiff_t kLinkAt = kMissAt + 5;
constexpr ptrdiff_t kStepAt = kLinkAt + 31;

// Out of every linked key's reach; a next index that happens to equal it
// (a forced lookup's) fails the code check (see UnlinkedCodeCell).
constexpr uint32_t kUnlinkedKey = 0x80000000u;
// Keys further than this from the page come from a forced lookup: never linked.
constexpr int32_t kReach = 0x40000000;

int chaining = -1; // -1: not read from the environment yet

// The cell an unlinked slot compares with its code: it holds nullptr, which
// no run's code equals.
const void* const* UnlinkedCodeCell() {
    static const void* const* cell = static_cast<const void* const*>(ArenaAllocate(sizeof(void*), 8));
    return cell;
}

// One linked slot, kept in the list of the page its successor lies in.
struct tLink {
    uint8_t* epilogue;
    uint16_t slot;
    uint16_t sourcePage;
    uint32_t sourceGeneration; // the source page's binding when linked
};

struct tPageLinks {
    uint32_t generation = 0; // bumped whenever the page's runs are dropped
    std::vector<tLink> incoming;
};

// One per cache page: the largest cache has 256.
std::array<tPageLinks, 256> pages;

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

void Unlink(uint8_t* epilogue, int slot) {
    uint8_t* s = SlotOf(epilogue, slot);
    Write32(s + kKeyAt, kUnlinkedKey);
    WriteRel(s + kCodeCellAt, 8, UnlinkedCodeCell());
    Write32(s + kCodeAt, 1);
    WriteRel(s + kJumpAt, 4, epilogue + kLinkAt);
}

void Link(uint8_t* epilogue, int slot, uint32_t key, tCPU_Cache& page, tCPU_CacheEntry& entry) {
    uint8_t* s = SlotOf(epilogue, slot);
    // The jump and the code check first: until the key matches, neither runs.
    WriteRel(s + kJumpAt, 4, entry.Code);
    WriteRel(s + kCodeCellAt, 8, &entry.Code);
    Write32(s + kCodeAt, LowAddress(entry.Code));
    Write32(s + kIndexAt, entry.Index);
    Write32(s + kEntryAt, LowAddress(&entry));
    Write32(s + kPageAt, LowAddress(&page));
    Write32(s + kKeyAt, key);
}

bool Unlinked(const uint8_t* epilogue, int slot) {
    return Read32(SlotOf(const_cast<uint8_t*>(epilogue), slot) + kKeyAt) == kUnlinkedKey;
}

// Jumps of the epilogue completed once their target is written.
struct tForwardJumps {
    uint8_t* sites[kExitSlots * 2 + 1] = {};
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

// Drops the records of slots that were linked elsewhere since, or whose
// code went with their page.
void Compact(tPageLinks& links, uint32_t self) {
    std::erase_if(links.incoming, [self](const tLink& l) {
        return l.sourcePage >= pages.size() || pages[l.sourcePage].generation != l.sourceGeneration ||
               Read32(SlotOf(l.epilogue, l.slot) + kPageAt) != self;
    });
}
constexpr size_t kCompactAt = 4096;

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
    tForwardJumps toRet, toLink;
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
    EmitMovzxEaxMem8EdxDisp8(offsetof(tCPU_CacheEntry, Length));
    EmitMovEbxMem32(LowAddress(&cells->CurIndex));
    EmitAddEbxEax();
    for (int i = 0; i < kExitSlots; ++i) {
        EmitByte2(0x81, 0xFB), EmitDword(kUnlinkedKey);
        EmitByte2(0x75, static_cast<uint8_t>(kSlotSize - 8));
        EmitOpAbs(0x3D8148, 3, LowAddress(UnlinkedCodeCell()), 4, 1);
        toLink.Emit({0x0F, 0x85});
        EmitMovMem32Ecx(LowAddress(&cells->Remaining));
        EmitMovMem32Imm32(LowAddress(&cells->CurIndex), 0);
        EmitOpAbs(0x05C748, 3, LowAddress(&cells->CurEntry), 4, 0);
        EmitOpAbs(0x05C748, 3, LowAddress(&cells->CurPage), 4, 0);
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
    Xlat86_EmitEnterNextEntry(true);
    uint8_t* const ret = EmitCursor;
    EmitRet();
    toRet.Complete(ret);
    toLink.Complete(link);
    if (link != start + kLinkAt || SlotOf(start, 1) + kSlotSize != start + kMissAt) std::abort();
    return start;
}

extern "C" void CPU86_LinkExit(uint32_t key, uint32_t epilogueAddress) noexcept {
    if (!CPU86_ChainingOn() || CodeCache_Translating() != 0) return;
    auto* epilogue = reinterpret_cast<uint8_t*>(uintptr_t{epilogueAddress});
    tCPU_Cache* source = cells->CurPage;
    // The epilogue belongs to a run of the current page, whose guest base
    // the key counts from.
    if (source == nullptr || source->InUse == 0 || source->Index >= pages.size() ||
        epilogue < source->HostBase || epilogue >= source->HostBase + source->HostUsed)
        return;
    const auto relative = static_cast<int32_t>(key);
    if (relative < -kReach || relative >= kReach) {
        // A forced lookup (a far transfer, a flush): this exit is never linked.
        SetMiss(epilogue, kStepAt);
        return;
    }
    const uint32_t address = source->GuestBase + key;
    tCPU_Cache* target = CodeCache_FindPage(address);
    if (target == nullptr || target->Index >= pages.size()) return;
    tCPU_CacheEntry& entry = target->Entries[address - target->GuestBase];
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
    Link(epilogue, chosen, key, *target, entry);
    tPageLinks& links = pages[target->Index];
    if (links.incoming.size() >= kCompactAt) Compact(links, LowAddress(target));
    links.incoming.push_back(
        {epilogue, static_cast<uint16_t>(chosen), source->Index, pages[source->Index].generation});
    bool freeLeft = false;
    for (int i = 0; i < kExitSlots; ++i) freeLeft = freeLeft || Unlinked(epilogue, i);
    if (!freeLeft) SetMiss(epilogue, kStepAt);
}

void CodeCache_UnlinkPage(const tCPU_Cache& page) {
    if (page.Index >= pages.size()) return;
    tPageLinks& links = pages[page.Index];
    const uint32_t self = LowAddress(&page);
    for (const tLink& l : links.incoming) {
        // Its source page still holds that code, and the slot still jumps here.
        if (l.sourcePage >= pages.size() || pages[l.sourcePage].generation != l.sourceGeneration) continue;
        if (l.sourcePage == page.Index) continue;
        if (Read32(SlotOf(l.epilogue, l.slot) + kPageAt) != self || Unlinked(l.epilogue, l.slot)) continue;
        Unlink(l.epilogue, l.slot);
        SetMiss(l.epilogue, kLinkAt);
    }
    links.incoming.clear();
    ++links.generation;
}

void CodeCache_ForgetLinks() {
    for (tPageLinks& links : pages) {
        links.incoming.clear();
        ++links.generation;
    }
}

uint32_t CodeCache_PageGeneration(const tCPU_Cache& page) {
    return page.Index < pages.size() ? pages[page.Index].generation : 0;
}

const void* CPU86_SlotTarget(const uint8_t* epilogue, int slot) {
    if (slot < 0 || slot >= kExitSlots || Unlinked(epilogue, slot)) return nullptr;
    const uint8_t* s = SlotOf(const_cast<uint8_t*>(epilogue), slot);
    return s + kJumpAt + 4 + static_cast<int32_t>(Read32(s + kJumpAt));
}

} // namespace velmoran::x86

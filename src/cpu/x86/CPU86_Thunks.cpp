#include "cpu/x86/CPU86_Thunks.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_Emit.h"

#include <cassert>
#include <vector>

namespace velmoran::x86 {

namespace {

struct tVeneer {
    const void* target;
    tHelperKind kind;
    int slots;
    uint32_t address;
};

struct tHelperSpace {
    std::vector<tVeneer> veneers;
    size_t used = 0;
};

tHelperSpace& Space() {
    static tHelperSpace space;
    return space;
}

// mov r64, [rbp + 20h + 8*i]: the caller's slot i (above the saved RSI, RDI,
// RBP and the return address).
void LoadSlot(int slot) {
    static constexpr uint8_t kRex[kMaxStackSlots] = {0x48, 0x48, 0x48, 0x48, 0x4C, 0x4C};
    static constexpr uint8_t kReg[kMaxStackSlots] = {7, 6, 2, 1, 0, 1}; // rdi rsi rdx rcx r8 r9
    EmitByte(kRex[slot]), EmitByte(0x8B);
    EmitByte(static_cast<uint8_t>(0x45 | (kReg[slot] << 3)));
    EmitByte(static_cast<uint8_t>(0x20 + 8 * slot));
}

void EmitThunk(const void* target, tHelperKind kind, int slots) {
    EmitByte(0x56);                                                 // push rsi
    EmitByte(0x57);                                                 // push rdi
    EmitByte(0x55);                                                 // push rbp
    EmitByte(0x48), EmitByte(0x89), EmitByte(0xE5);                 // mov rbp, rsp
    EmitByte(0x48), EmitByte(0x83), EmitByte(0xE4), EmitByte(0xF0); // and rsp, -16
    if (kind == tHelperKind::Registers) {
        EmitByte2(0x89, 0xC7); // mov edi, eax
        EmitByte2(0x89, 0xD6); // mov esi, edx
        EmitByte2(0x89, 0xCA); // mov edx, ecx
    }
    if (kind == tHelperKind::Stack)
        for (int i = 0; i < slots; ++i) LoadSlot(i);
    const auto address = reinterpret_cast<uint64_t>(target);
    EmitByte2(0x48, 0xB8); // mov rax, imm64
    EmitDword(static_cast<uint32_t>(address));
    EmitDword(static_cast<uint32_t>(address >> 32));
    EmitByte2(0xFF, 0xD0);                          // call rax
    EmitByte(0x48), EmitByte(0x89), EmitByte(0xEC); // mov rsp, rbp
    EmitByte(0x5D);                                 // pop rbp
    EmitByte(0x5F);                                 // pop rdi
    EmitByte(0x5E);                                 // pop rsi
    if (kind == tHelperKind::Stack && slots > 0) {
        EmitByte(0xC2); // ret imm16
        EmitWord(static_cast<uint16_t>(8 * slots));
    } else {
        EmitRet();
    }
}

constexpr size_t kVeneerSize = 16;
constexpr size_t kThunkRoom = 80;

} // namespace

uint32_t HelperVeneer(const void* target, tHelperKind kind, int slots) {
    assert(slots >= 0 && slots <= kMaxStackSlots);
    if (kind != tHelperKind::Stack) slots = 0;
    tHelperSpace& space = Space();
    for (const tVeneer& v : space.veneers)
        if (v.target == target && v.kind == kind && v.slots == slots) return v.address;
    tCodeRegion& code = HelperCode();
    if (code.Exec() == nullptr || space.used + kVeneerSize + kThunkRoom > code.Size()) return 0;

    // The emitters write here for a moment; the translator's cursor is saved.
    const tEmitPosition saved;
    uint8_t* const veneer = code.Exec() + space.used;
    uint8_t* const thunk = veneer + kVeneerSize;
    EmitAt(thunk, code.Delta());
    EmitThunk(target, kind, slots);
    assert(static_cast<size_t>(EmitCursor - thunk) <= kThunkRoom);

    EmitAt(veneer, code.Delta());
    EmitByte2(0xFF, 0x25); // jmp [rip+0]
    EmitDword(0);
    const auto thunkAddress = reinterpret_cast<uint64_t>(thunk);
    EmitDword(static_cast<uint32_t>(thunkAddress));
    EmitDword(static_cast<uint32_t>(thunkAddress >> 32));
    EmitByte2(0xCC, 0xCC);
    saved.Restore();

    space.used += kVeneerSize + kThunkRoom;
    const uint32_t address = LowAddress(veneer);
    space.veneers.push_back({target, kind, slots, address});
    return address;
}

} // namespace velmoran::x86

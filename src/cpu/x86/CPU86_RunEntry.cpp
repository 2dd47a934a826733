#include "cpu/x86/CPU86_RunEntry.h"

#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_CodeCache.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Paging.h"
#include "cpu/x86/CPU86_Segments.h"
#include "cpu/x86/CPU86_State.h"
#include "cpu/x86/CPU86_Thunks.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <string>

namespace velmoran::x86 {

namespace {

uint32_t Low(const void* p) { return LowAddress(p); }

// A small executable stretch below 2 GB, written once.
struct tSharedCode {
    tCodeRegion region;
    uint8_t* cursor = nullptr;
    explicit tSharedCode(size_t size) {
        std::string why;
        if (region.Map(size, why)) cursor = region.Exec();
    }
    // Emits with Body at the next free byte; answers its address, 0 when
    // there is no room.
    template <typename Body>
    uint32_t Add(size_t room, Body body) {
        if (cursor == nullptr || cursor + room > region.Exec() + region.Size()) return 0;
        const tEmitPosition saved;
        uint8_t* const start = cursor;
        EmitAt(start, region.Delta(), start + room);
        body();
        const bool fitted = !EmitOverflowed;
        cursor = EmitCursor;
        saved.Restore();
        return fitted ? LowAddress(start) : 0;
    }
};

tSharedCode& Shared() {
    static tSharedCode code(1024); // the six test routines
    return code;
}

// The failed check's target: CodeCache_RetranslateStub through its veneer,
// jumped to, so that it returns to whoever entered the run.
uint32_t RetranslateVeneer() { return HelperVeneer(&CodeCache_RetranslateStub, tHelperKind::NoArguments); }

constexpr uint8_t kCodeSizeByte = 1; // dfBig lies in the second byte of the flags
static_assert(dfBig >> (8 * kCodeSizeByte) == 0x80);
constexpr uint8_t kModes = 3;

// The tests, for code of one size in one mode: ZF set when the current
// entry's run may run, EAX the offset of its last byte either way.
void EmitTests(bool code32, uint8_t mode) {
    const tCPU86State& c = *cpu;
    tEmitLabel fail;
    // Decoded for this code size and this mode.
    EmitTestMem8Imm8(Low(&c.CS.Flags) + kCodeSizeByte, dfBig >> 8);
    fail.Jump(code32 ? ecEqual : ecNotEqual);
    EmitCmpMem8Imm8(Low(&c.Mode), mode);
    fail.Jump(ecNotEqual);
    // The run ends before the offset wraps (so the code after it is the code
    // after its bytes), EIP + length with no carry out of 32 bits and, in
    // 16-bit code, below 10000h; and its last byte lies within the CS limit.
    EmitOpAbs(0x158B48, 3, Low(&cells->CurEntry)); // mov rdx, [CurEntry]
    EmitMovzxEaxMem8EdxDisp8(offsetof(tCPU_CacheEntry, Length));
    EmitOpAbs(0x0503, 2, Low(&c.EIP)); // add eax, [eip]
    fail.Jump(ecBelow);                // carry
    if (!code32) {
        EmitByte(0x3D), EmitDword(0xFFFF); // cmp eax, 0FFFFh
        fail.Jump(ecAbove);
    }
    EmitByte(0x83), EmitByte2(0xE8, 0x01);       // sub eax, 1: the last byte
    EmitOpAbs(0x053B, 2, Low(&c.CS.UpperBound)); // cmp eax, [upper bound]
    fail.Jump(ecAbove);
    EmitByte2(0x39, 0xC0); // cmp eax, eax: ZF set
    EmitRet();
    fail.Bind();
    EmitByte(0x83), EmitByte2(0xCA, 0x01); // or edx, 1: ZF clear
    EmitRet();
}

uint32_t Tests(bool code32, uint8_t mode) {
    static const auto routines = [] {
        std::array<uint32_t, 2 * kModes> all{};
        for (uint8_t m = 0; m < kModes; ++m)
            for (const bool big : {false, true})
                all[m * 2 + (big ? 1 : 0)] = Shared().Add(128, [=] { EmitTests(big, m); });
        return all;
    }();
    return mode < kModes ? routines[mode * 2 + (code32 ? 1 : 0)] : 0;
}

constexpr uint8_t kNop5[5] = {0x0F, 0x1F, 0x44, 0x00, 0x00};

} // namespace

tRunEntryCheck Xlat86_EmitRunEntryCheck() {
    const tCPU86State& c = *cpu;
    uint8_t* const fail = EmitCursor;
    EmitJmpRel(RetranslateVeneer());
    tRunEntryCheck check;
    check.entry = EmitCursor;
    EmitCallRel(Tests((c.CS.Flags & dfBig) != 0, c.Mode));
    EmitByte2(0x75, static_cast<uint8_t>(fail - (EmitCursor + 2))); // jne fail
    check.reachSlot = EmitCursor;
    for (uint8_t b : kNop5) EmitByte(b);
    return check;
}

void Xlat86_EmitRunReachTest(const tRunEntryCheck& check, uint32_t lastByte) {
    uint8_t* const test = EmitCursor;
    EmitByte(0xBA), EmitDword(lastByte); // mov edx, LastByte (EAX: the last byte's offset)
    EmitCallRel(HelperVeneer(&CPU86_RunReachMoved, tHelperKind::Registers));
    EmitByte2(0x85, 0xC0); // test eax, eax
    EmitByte2(0x0F, 0x85); // jne rel32: to the stub
    EmitDword(static_cast<uint32_t>(int64_t{RetranslateVeneer()} - LowAddress(EmitCursor + 4)));
    EmitJmpRel(LowAddress(check.reachSlot + sizeof kNop5)); // back into the run
    if (EmitOverflowed) return;
    // The slot jumps here.
    uint8_t jump[5] = {0xE9};
    const auto rel = static_cast<int32_t>(test - (check.reachSlot + sizeof kNop5));
    std::memcpy(jump + 1, &rel, 4);
    std::memcpy(EmitWritable(check.reachSlot), jump, 5);
}

extern "C" uint32_t CPU86_RunReachMoved(uint32_t lastOffset, uint32_t lastByte) noexcept {
    const tCPU86State& c = *cpu;
    uint32_t physical = c.CS.Base + lastOffset;
    if (CPU86_PagingOn == 0)
        physical &= c.AddressMask;
    else if (!CPU86_TranslateQuiet(physical, c.AddressMask))
        return 1;
    if (physical != lastByte) return 1;
    // Its bytes there are still watched for writes on this run's behalf: the
    // page holding them was not rebound or freed since.
    const tCPU_CacheEntry* entry = CodeCache_EntryAt(lastByte);
    return entry != nullptr && entry->Head == cells->CurEntry ? 0 : 1;
}

} // namespace velmoran::x86

// The door between C++ and emitted code: the low arena, x86_enter, and the
// helper veneers and thunks as an emitted caller meets them, with the stack
// misaligned on purpose and the registers it relies on filled with markers.
#include "cpu/x86/CPU86_Thunks.h"
#include "support/X86Fixture.h"

#include <sys/mman.h>

using namespace velmoran;
using namespace velmoran::x86;
using velmoran::test::X86Core;
using velmoran::test::X86Snippet;

namespace {

// Emits small callers as machine code, runs them, and compares what they and the C++ helpers left
// in one shared probe. The probe lives in the low arena because emitted code names its fields by
// 32-bit absolute address. In the thunk tests an X86Snippet is made first, the caller is emitted,
// and Run executes it before the probe is read. The last tests swap the function that maps memory
// for one that refuses, and put the default back before they check the outcome.
struct tProbe {
    // No value modulo 16 can be 0xFF, so a helper that never ran fails the check for 0.
    uint64_t alignment = 0xFF;
    uint32_t args[6] = {};
    uint32_t rbx = 0, rbp = 0, rsi = 0, rdi = 0;
    uint64_t rspBefore = 0, rspAfter = 0;
    uint32_t inside = 0;
};

// Allocated on first use and shared by the tests from then on, so fields keep old values unless a
// test resets them.
tProbe* Probe() {
    static tProbe* probe = [] {
        std::string why;
        EXPECT_TRUE(ArenaReady(why));
        return ArenaNew<tProbe>();
    }();
    return probe;
}

uint32_t At(const void* p) { return LowAddress(p); }

// Helpers that see the stack as C++ does, then spoil the registers a C++
// function may spoil, so a thunk that kept nothing would be caught.
extern "C" [[gnu::noinline]] uint32_t NoArguments() noexcept {
    // With RSP a multiple of 16 before the call, the return address and the saved RBP take 16
    // bytes, so the frame address is a multiple of 16 too. A caller off by 8 would give 8.
    Probe()->alignment = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) % 16;
    Probe()->inside = x86_inside_run;
    // RSI and RDI belong to the callee in the System V convention, so the compiler does not
    // restore them here. The caller's markers survive only if the thunk saves them.
    asm volatile("xor %%esi, %%esi\n\txor %%edi, %%edi" ::: "rsi", "rdi");
    return 0x1234;
}

extern "C" [[gnu::noinline]] uint32_t Registers(uint32_t a, uint32_t b, uint32_t c) noexcept {
    Probe()->alignment = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) % 16;
    Probe()->args[0] = a, Probe()->args[1] = b, Probe()->args[2] = c;
    return a + b + c;
}

extern "C" [[gnu::noinline]] uint32_t ThreeSlots(uint32_t a, uint32_t b, uint32_t c) noexcept {
    Probe()->alignment = reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) % 16;
    Probe()->args[0] = a, Probe()->args[1] = b, Probe()->args[2] = c;
    return 3;
}

// Six is the number of integer arguments System V passes in registers, so no argument reaches this
// function on the stack.
extern "C" [[gnu::noinline]] uint32_t SixSlots(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e,
                                               uint32_t f) noexcept {
    const uint32_t values[] = {a, b, c, d, e, f};
    for (int i = 0; i < 6; ++i) Probe()->args[i] = values[i];
    return 6;
}

// mov [abs], rsp: 48 89 25 disp32.
void EmitStoreRsp(uint32_t cell) { EmitOpAbs(0x258948, 3, cell); }
// mov ebp, imm32 / mov ebx, imm32 / mov edi, imm32 (ESI has its own emitter).
void EmitMovEbxImm32(uint32_t v) { EmitByte(0xBB), EmitDword(v); }
void EmitMovEdiImm32(uint32_t v) { EmitByte(0xBF), EmitDword(v); }

// A caller with RSP off by Misalign bytes and markers in the kept registers.
void EmitCaller(int misalign, uint32_t veneer) {
    // sub rsp, imm8. The byte is sign-extended, so misalign has to stay below 128.
    if (misalign != 0)
        EmitByte(0x48), EmitByte(0x83), EmitByte(0xEC), EmitByte(static_cast<uint8_t>(misalign));
    EmitMovEbxImm32(0xB0B0B0B0);
    EmitByte(0xBD), EmitDword(0xB9B9B9B9); // mov ebp, imm32
    EmitMovEsiImm32(0x51515151);
    EmitMovEdiImm32(0xD1D1D1D1);
    EmitCallRel(veneer);
    // The registers are stored right after the call, before anything else can change them.
    EmitMovMem32Ebx(At(&Probe()->rbx));
    EmitByte(0x89), EmitByte(0x2D), emit_detail::PutAbs(At(&Probe()->rbp), 0); // mov [abs], ebp
    EmitMovMem32Esi(At(&Probe()->rsi));
    EmitMovMem32Edi(At(&Probe()->rdi));
    // RSP must be back where it started, or the RET would take its return address from the wrong
    // slot.
    if (misalign != 0)
        EmitByte(0x48), EmitByte(0x83), EmitByte(0xC4), EmitByte(static_cast<uint8_t>(misalign));
    EmitRet();
}

TEST(LowArena, EverythingEmittedCodeNamesLiesBelow2GB) {
    X86Core core;
    const uint32_t veneer = HelperVeneer(&NoArguments, tHelperKind::NoArguments);
    ASSERT_NE(veneer, 0u);
    const tCPU_Cache* page = CodeCache_Page(0);
    ASSERT_NE(page, nullptr);
    const tCPU_Cache* last = CodeCache_Page(CodeCache_Geometry().PageCount - 1);
    // The far ends are what matter: the last entry of the last page and the last byte of its host
    // code, since an arena could start low and still cross the limit.
    for (const void* p : {static_cast<const void*>(cpu), static_cast<const void*>(cells + 1),
                          static_cast<const void*>(page), static_cast<const void*>(last->Entries + 1023),
                          static_cast<const void*>(last->HostBase + CodeCache_Geometry().PageHostSize - 1)})
        EXPECT_LT(reinterpret_cast<uintptr_t>(p), kLowLimit) << p;
    EXPECT_LT(veneer + 16u, kLowLimit);
    EXPECT_EQ(HelperVeneer(&NoArguments, tHelperKind::NoArguments), veneer) << "one veneer per helper";
}

TEST(Trampoline, SetsTheInsideFlagOnlyForTheCall) {
    X86Snippet snippet;
    EmitCallRel(HelperVeneer(&NoArguments, tHelperKind::NoArguments));
    EmitRet();
    EXPECT_EQ(x86_inside_run, 0);
    EXPECT_EQ(snippet.Run(), 0x1234u) << "x86_enter answers the code's EAX";
    // The helper copied the flag while it ran, so this is the value during the call, between the
    // two zeros seen outside it.
    EXPECT_EQ(Probe()->inside, 0xFFu);
    EXPECT_EQ(x86_inside_run, 0);
}

class ThunkAlignment : public ::testing::TestWithParam<int> {};

TEST_P(ThunkAlignment, TargetSeesAlignedStackAndCallerKeepsItsRegisters) {
    X86Snippet snippet;
    EmitCaller(GetParam(), HelperVeneer(&NoArguments, tHelperKind::NoArguments));
    *Probe() = {};
    // The probe was just reset, so no marker or alignment from an earlier parameter can pass for
    // this one's.
    snippet.Run();
    EXPECT_EQ(Probe()->alignment, 0u);
    EXPECT_EQ(Probe()->rbx, 0xB0B0B0B0u);
    EXPECT_EQ(Probe()->rbp, 0xB9B9B9B9u);
    EXPECT_EQ(Probe()->rsi, 0x51515151u);
    EXPECT_EQ(Probe()->rdi, 0xD1D1D1D1u);
}

// 0 and 16 leave the alignment as it was, while 8 and 24 shift it by half a unit, so both cases a
// thunk can meet are run.
INSTANTIATE_TEST_SUITE_P(OffBy, ThunkAlignment, ::testing::Values(0, 8, 16, 24));

TEST(Thunks, RegisterKindPassesEaxEdxEcx) {
    X86Snippet snippet;
    EmitMovEaxImm32(11);
    EmitByte(0xBA), EmitDword(22); // mov edx, 22
    EmitMovEcxImm32(33);
    // The three values differ, so swapped registers show up in args even though the sum would
    // still be 66.
    EmitCallRel(HelperVeneer(&Registers, tHelperKind::Registers));
    EmitRet();
    EXPECT_EQ(snippet.Run(), 66u);
    EXPECT_EQ(Probe()->args[0], 11u);
    EXPECT_EQ(Probe()->args[1], 22u);
    EXPECT_EQ(Probe()->args[2], 33u);
    EXPECT_EQ(Probe()->alignment, 0u);
}

TEST(Thunks, StackKindTakesFirstArgumentLowestAndPopsItsSlots) {
    X86Snippet snippet;
    // The source of the memory push. ThreeSlots writes only args[0] to args[2], so this cell is
    // not overwritten.
    Probe()->args[5] = 0x7777;
    EmitStoreRsp(At(&Probe()->rspBefore));
    EmitPushImm32(30);                    // the last argument first
    EmitPushMem32(At(&Probe()->args[5])); // 0x7777
    EmitPushImm32(10);
    EmitCallRel(HelperVeneer(&ThreeSlots, tHelperKind::Stack, 3));
    // Three slots are 24 bytes. If they stayed on the stack, this would read 24 less than
    // rspBefore and the RET would jump to the pushed 10.
    EmitStoreRsp(At(&Probe()->rspAfter));
    EmitRet();
    EXPECT_EQ(snippet.Run(), 3u);
    EXPECT_EQ(Probe()->args[0], 10u);
    EXPECT_EQ(Probe()->args[1], 0x7777u);
    EXPECT_EQ(Probe()->args[2], 30u);
    EXPECT_EQ(Probe()->alignment, 0u);
    EXPECT_EQ(Probe()->rspAfter, Probe()->rspBefore) << "exactly 3 slots popped";
}

TEST(Thunks, SixStackSlotsReachEveryArgumentRegister) {
    X86Snippet snippet;
    // Pushes 600 down to 100, so 100 ends lowest and arrives as the first argument. Stopping at 1
    // keeps the unsigned counter from wrapping.
    for (uint32_t v = 6; v >= 1; --v) EmitPushImm32(v * 100);
    EmitCallRel(HelperVeneer(&SixSlots, tHelperKind::Stack, 6));
    EmitRet();
    EXPECT_EQ(snippet.Run(), 6u);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(Probe()->args[i], (i + 1) * 100u) << i;
}

// ---- A host that refuses a kind of mapping -------------------------------------------------

void* RefuseLow(void* hint, size_t size, int prot, int flags, int fd, off_t offset) {
    // Refuses only requests that carry one of these flags; a plain mapping still reaches the host.
    if ((flags & (MAP_32BIT | MAP_FIXED_NOREPLACE)) != 0) return MAP_FAILED;
    return mmap(hint, size, prot, flags, fd, offset);
}

void* RefuseExec(void* hint, size_t size, int prot, int flags, int fd, off_t offset) {
    // Data mappings pass, so only the executable part of a region fails.
    if ((prot & PROT_EXEC) != 0) return MAP_FAILED;
    return mmap(hint, size, prot, flags, fd, offset);
}

struct tRefusal {
    tMapFunction map;
    const char* message;
};

class MappingRefused : public ::testing::TestWithParam<tRefusal> {};

TEST_P(MappingRefused, CodeRegionFailsWithItsReason) {
    SetMapFunction(GetParam().map);
    tCodeRegion region;
    std::string why;
    EXPECT_FALSE(region.Map(1 << 20, why));
    std::string dataWhy;
    // Mapped while the refusing function is still installed, so the data path is tried under the
    // same host.
    void* data = MapLowData(4096, dataWhy);
    SetMapFunction(nullptr);
    EXPECT_EQ(why, GetParam().message);
    // RefuseExec does not stop a data mapping, so null is expected only from RefuseLow.
    if (GetParam().map == &RefuseLow) {
        EXPECT_EQ(data, nullptr);
    }
    // In the RefuseLow case data is null, so UnmapLow has to accept that.
    UnmapLow(data, 4096);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, MappingRefused,
    ::testing::Values(tRefusal{&RefuseLow, "x86 core: no memory below 2 GB for translated code"},
                      tRefusal{&RefuseExec,
                               "x86 core: the host does not allow executable memory for translated code"}));

TEST(MappingRefused, FactoryFailsAndTheCoreRecoversOnceAllowed) {
    // Drops the cache an earlier test may have mapped, so that startup has to ask for memory again
    // and meets the refusal.
    CodeCache_Free();
    SetMapFunction(&RefuseExec);
    std::string why;
    EXPECT_FALSE(CPU86_StartupCheck(why));
    EXPECT_EQ(CPU86_CreateI386(), nullptr);
    SetMapFunction(nullptr);
    EXPECT_EQ(why, "x86 core: the host does not allow executable memory for translated code");
    // The refused attempt must leave no state behind that would keep a later one from succeeding.
    EXPECT_NE(CPU86_CreateI386(), nullptr);
}

// Some early x86-64 processors lack these two instructions in 64-bit mode, so this depends on the
// machine running the tests.
TEST(Host, HasLahfSahfInLongMode) { EXPECT_TRUE(HostHasLahfSahf()); }

} // namespace

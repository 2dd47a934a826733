// The guest FPU on the host x87: a nasm program whose arithmetic must equal
// the host's, whose FLDCW and FLDENV keep every exception masked and whose
// FSAVE/FRSTOR images round-trip in both operand sizes, in real and in
// protected mode; invalid encodings, #NM from CR0.TS and MP, the guest FPU
// kept intact across a port handler, and the cycles an escape charges.
#include "cpu/x86/CPU86_ControlRegisters.h"
#include "cpu/x86/CPU86_Translator.h"
#include "support/X86ProtectedFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace velmoran::x86 {
namespace {

// ---- The host's x87 as the oracle --------------------------------------------------------------

using tExtended = std::vector<uint8_t>; // an 80-bit value's ten bytes

tExtended Ext(long double v) {
    tExtended e(10);
    std::memcpy(e.data(), &v, 10);
    return e;
}

long double HostAdd(double a, double b) {
    long double r;
    asm("fldl %1\n\tfaddl %2" : "=t"(r) : "m"(a), "m"(b));
    return r;
}
long double HostDiv(double a, double b) {
    long double r;
    asm("fldl %1\n\tfdivl %2" : "=t"(r) : "m"(a), "m"(b));
    return r;
}
long double HostSqrt(double a) {
    long double r;
    asm("fldl %1\n\tfsqrt" : "=t"(r) : "m"(a));
    return r;
}
void HostTan(double a, long double& one, long double& tan) {
    asm("fldl %2\n\tfptan" : "=t"(one), "=u"(tan) : "m"(a));
}

// The host's FNSAVE image after the program's round-trip set-up: seven
// registers, one empty, a masked zero divide, rounding toward zero.
struct tHostImage {
    uint8_t bytes[108];
    uint16_t Word(unsigned at) const { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }
};
tHostImage HostRoundTripImage() {
    tHostImage img{};
    const uint16_t cw = 0x0F7F;
    const double a = 1.1, zero = 0.0;
    asm volatile(
        "fninit\n\tfldcw %1\n\tfld1\n\tfldpi\n\tfldz\n\tfldl %2\n\tfldl2t\n\tfld1\n\tfdivl %3\n\tfnsave %0"
        : "=m"(img.bytes)
        : "m"(cw), "m"(a), "m"(zero)
        : "memory", "st", "st(1)", "st(2)", "st(3)", "st(4)", "st(5)", "st(6)", "st(7)");
    return img;
}

// ---- The program --------------------------------------------------------------------------------

constexpr uint32_t kStop = 0x7F0;
constexpr uint32_t kImg1 = 0x880, kImg2 = 0x900, kImg3 = 0x980;

class X86Fpu : public test::X86ProtectedMachine {
protected:
    tExtended Bytes(uint32_t at, size_t n) const { return {Ram() + at, Ram() + at + n}; }

    // A guest image at At in the 16-bit or 32-bit layout holds the host's
    // control, status and tag words and its eight registers.
    void ExpectImage(uint32_t at, bool op32, const tHostImage& host) const {
        const unsigned stride = op32 ? 4 : 2, env = op32 ? 28 : 14;
        const char* layout = op32 ? "32-bit layout" : "16-bit layout";
        EXPECT_EQ(Word(at), host.Word(0)) << layout << ": control word";
        EXPECT_EQ(Word(at + stride), host.Word(4)) << layout << ": status word";
        EXPECT_EQ(Word(at + 2 * stride), host.Word(8)) << layout << ": tag word";
        EXPECT_EQ(Bytes(at + env, 80), tExtended(host.bytes + 28, host.bytes + 108))
            << layout << ": registers";
    }

    // What the program leaves, whatever the mode; Native32: FSAVE's own
    // operand size is 32-bit.
    void ExpectProgramResults(bool native32) const {
        long double one = 0, tan = 0;
        HostTan(0.7, one, tan);
        EXPECT_EQ(Bytes(0x800, 10), Ext(HostAdd(1.1, 2.7))) << "FADD";
        EXPECT_EQ(Bytes(0x80A, 10), Ext(HostDiv(1.1, 3.3))) << "FDIV";
        EXPECT_EQ(Bytes(0x814, 10), Ext(HostSqrt(2.7))) << "FSQRT";
        EXPECT_EQ(Bytes(0x81E, 10), Ext(one)) << "FPTAN's 1";
        EXPECT_EQ(Bytes(0x828, 10), Ext(tan)) << "FPTAN";
        EXPECT_EQ(Dword(0x832), 700000u) << "FILD, FMULP, FISTP";

        EXPECT_EQ(Word(0x836), 0x037F) << "FLDCW sets the exception masks";
        EXPECT_EQ(Word(0x838), 0x0340) << "the word FLDCW loaded stays as it was";
        EXPECT_EQ(Word(0x840), 0x3000) << "status word with two registers loaded";
        EXPECT_EQ(Dword(0x83C), 0x12343000u) << "FNSTSW AX leaves the upper half of EAX";
        EXPECT_EQ(Word(0x842), 0x0C7F) << "FLDENV sets the exception masks";

        EXPECT_EQ(Word(0x844), 0x037F) << "FSAVE reinitialises the control word";
        EXPECT_EQ(Word(0x846), 0) << "and the status word";
        const tHostImage host = HostRoundTripImage();
        ExpectImage(kImg1, native32, host);
        ExpectImage(kImg2, !native32, host);
        const unsigned whole = native32 ? 108 : 94;
        EXPECT_EQ(Bytes(kImg3, whole), Bytes(kImg1, whole)) << "FRSTOR then FSAVE gives the image back";
        EXPECT_EQ(Word(0x848), 0x0F7F) << "FRSTOR brings the control word back";
        EXPECT_EQ(Bytes(0x850, 10), Ext(HostDiv(1.0, 0.0))) << "and the registers";
    }
};

struct tFpuModel {
    const char* name;
    tCPU86State* (*factory)();
    bool recompile;
};

class X86FpuProgram : public X86Fpu, public ::testing::WithParamInterface<tFpuModel> {};

TEST_P(X86FpuProgram, RealModeResultsEqualTheHostsAndImagesRoundTrip) {
    Boot(GetParam().factory, GetParam().recompile);
    const std::vector<uint8_t> image = test::LoadX86Image(VELMORAN_X86_FPU_REAL_IMAGE);
    ASSERT_FALSE(image.empty());
    Place(image);
    StartAt();
    RunTo(kStop);
    ASSERT_EQ(cpu->EIP, kStop);
    EXPECT_EQ(Pending(), -1);
    ExpectProgramResults(false);
}

TEST_P(X86FpuProgram, ProtectedModeResultsEqualTheHostsAndImagesRoundTrip) {
    BootProtected(GetParam().factory, GetParam().recompile);
    PutGdt(0x08, test::X86Descriptor(0, 0xFFFFF, 0x9A, test::kX86Granular | test::kX86Big));
    PutGdt(0x10, test::X86Descriptor(0, 0xFFFFF, 0x92, test::kX86Granular | test::kX86Big));
    const std::vector<uint8_t> image = test::LoadX86Image(VELMORAN_X86_FPU_PROTECTED_IMAGE);
    ASSERT_FALSE(image.empty());
    Place(image);
    EnterProtected(0x08, 0x10, 0x10);
    RunTo(kStop);
    ASSERT_EQ(cpu->EIP, kStop);
    EXPECT_EQ(Pending(), -1);
    ExpectProgramResults(true);
}

const tFpuModel kFpuModels[] = {
    {"I386", &CPU86_CreateI386, true},
    {"I386_OneInstructionBlocks", &CPU86_CreateI386, false},
    {"P5", &CPU86_CreateP5, true},
};

INSTANTIATE_TEST_SUITE_P(Models, X86FpuProgram, ::testing::ValuesIn(kFpuModels),
                         [](const auto& param) { return std::string(param.param.name); });

// The 8086 model reports no FPU to scripts, yet runs the escapes as an
// 8086 with an 8087 would.
TEST_F(X86Fpu, The8086RunsTheEscapes) {
    Boot(&CPU86_CreateI8086);
    // fld1; fadd st0, st0; fistp word [900h]; fnstsw [902h]; hlt
    Place({0xD9, 0xE8, 0xD8, 0xC0, 0xDF, 0x1E, 0x00, 0x09, 0xDD, 0x3E, 0x02, 0x09, 0xF4});
    StartAt();
    RunTo(0x10C);
    ASSERT_EQ(cpu->EIP, 0x10Cu);
    EXPECT_EQ(Word(0x900), 2);
    EXPECT_EQ(Word(0x902), 0) << "the stack is empty again";
}

// ---- Invalid encodings ----------------------------------------------------------------------------

struct tInvalidCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

const tInvalidCase kInvalid[] = {
    {"FucomiDBE8", {0xDB, 0xE8}},
    {"FcmovbDAC0", {0xDA, 0xC0}},
    {"D9D8", {0xD9, 0xD8}},
    {"DDF0", {0xDD, 0xF0}},
    {"DFF0", {0xDF, 0xF0}},
    {"FnopOtherRegD9D1", {0xD9, 0xD1}},
    {"D9EF", {0xD9, 0xEF}},
    {"FcomppOtherRegDED8", {0xDE, 0xD8}},
    {"DCD0", {0xDC, 0xD0}},
    {"D9Slash1Memory", {0xD9, 0x0E, 0x00, 0x09}},
    {"DDSlash5Memory", {0xDD, 0x2E, 0x00, 0x09}},
    {"DBSlash4Memory", {0xDB, 0x26, 0x00, 0x09}},
};

class X86FpuInvalid : public X86Fpu, public ::testing::WithParamInterface<tInvalidCase> {};

TEST_P(X86FpuInvalid, RaisesInvalidOpcodeFromThe286On) {
    for (auto factory : {&CPU86_CreateI286, &CPU86_CreateI386, &CPU86_CreateP5}) {
        Boot(factory);
        Place(GetParam().bytes);
        StartAt();
        TranslateOnce();
        EXPECT_EQ(Pending(), 6) << "CoreID " << std::hex << cpu->CoreID;
        EXPECT_EQ(cpu->EIP, kOrigin);
    }
}

TEST_P(X86FpuInvalid, IsIgnoredOnThe8086) {
    Boot(&CPU86_CreateI8086);
    std::vector<uint8_t> code = GetParam().bytes;
    code.push_back(0xF4);
    Place(code);
    StartAt();
    RunTo(kOrigin + static_cast<uint32_t>(code.size()) - 1);
    EXPECT_EQ(cpu->EIP, kOrigin + code.size() - 1);
    EXPECT_EQ(Pending(), -1);
}

INSTANTIATE_TEST_SUITE_P(Encodings, X86FpuInvalid, ::testing::ValuesIn(kInvalid),
                         [](const auto& param) { return std::string(param.param.name); });

// ---- #NM: CR0.EM, TS and MP ----------------------------------------------------------------------

class X86FpuUnavailable : public X86Fpu {
protected:
    static constexpr uint32_t kHandler = 0x400, kCount = 0x910, kResult = 0x900;
    static constexpr uint32_t kEscapeCode = 0x100, kEscapeStop = 0x106, kWaitCode = 0x200;

    // #NM's handler counts, runs CLTS and returns to the instruction again.
    void SetUp() override {
        X86Fpu::SetUp();
        Boot(&CPU86_CreateI286);
        Place({0x00, 0x04, 0x00, 0x00}, 7 * 4);
        Place({0xFF, 0x06, 0x10, 0x09, 0x0F, 0x06, 0xCF}, kHandler);    // inc word [910h]; clts; iret
        Place({0xD9, 0xE8, 0xD9, 0x1E, 0x00, 0x09, 0xF4}, kEscapeCode); // fld1; fstp dword [900h]; hlt
        Place({0x9B, 0xF4}, kWaitCode);                                 // wait; hlt
    }
    void SetCR0(uint32_t bits) {
        cpu->CR0 = (cpu->CR0 & ~0xEu) | bits;
        CPU86_RefreshFpuFlags();
    }
    // Runs the code to its HLT; answers how often #NM was taken.
    int Run(uint32_t code, uint32_t stop) {
        std::memset(Ram() + kResult, 0, 4);
        std::memset(Ram() + kCount, 0, 2);
        StartAt(code);
        RunTo(stop);
        EXPECT_EQ(cpu->EIP, stop);
        return Word(kCount);
    }
    static constexpr uint32_t kTS = 8, kMP = 2, kEM = 4;
};

TEST_F(X86FpuUnavailable, AnEscapeWithTsSetRaisesNmBeforeItsModrmIsRead) {
    SetCR0(kTS);
    Place({0xD9}, 0x300); // the ModRM byte would lie past the segment's end
    cpu->CS.UpperBound = 0x300;
    StartAt(0x300);
    TranslateOnce();
    EXPECT_EQ(Pending(), 7);
}

TEST_F(X86FpuUnavailable, TranslatedAndKeptEscapesTakeNmUntilTheHandlerClearsTs) {
    EXPECT_EQ(Run(kEscapeCode, kEscapeStop), 0);
    EXPECT_EQ(Dword(kResult), 0x3F800000u);
    SetCR0(kTS); // the kept block tests it at run time
    EXPECT_EQ(Run(kEscapeCode, kEscapeStop), 1);
    EXPECT_EQ(Dword(kResult), 0x3F800000u) << "the escape ran again after CLTS";
    EXPECT_EQ(cpu->CR0 & kTS, 0u);
    SetCR0(kEM);
    StartAt(kEscapeCode);
    TranslateOnce();
    EXPECT_EQ(Pending(), 7) << "EM alone";
}

TEST_F(X86FpuUnavailable, WaitTakesNmOnlyWithMpAndTs) {
    EXPECT_EQ(Run(kWaitCode, kWaitCode + 1), 0);
    SetCR0(kTS);
    EXPECT_EQ(Run(kWaitCode, kWaitCode + 1), 0) << "TS alone";
    SetCR0(kEM | kTS);
    EXPECT_EQ(Run(kWaitCode, kWaitCode + 1), 0) << "EM and TS";
    SetCR0(kMP | kTS);
    EXPECT_EQ(Run(kWaitCode, kWaitCode + 1), 1) << "MP and TS, on the kept block";
    SetCR0(kMP | kTS);
    placeDropsTranslations = true;
    Place({0x9B, 0xF4}, kWaitCode);
    EXPECT_EQ(Run(kWaitCode, kWaitCode + 1), 1) << "MP and TS, translated afresh";
}

// ---- A host call inside a block that uses the FPU -------------------------------------------------

// The port handler is host code that uses the x87 as it likes; it must find
// it empty and leave the guest's registers untouched.
struct tX87Device {
    uint16_t tagSeen = 0;
    int reads = 0;
    void Read8(uint32_t, uint8_t& v) {
        uint8_t env[28];
        asm volatile("fnstenv %0\n\tfninit\n\tfld1\n\tfstp %%st(0)" : "=m"(env) : : "memory", "st");
        tagSeen = static_cast<uint16_t>(env[8] | env[9] << 8);
        ++reads;
        v = 0x5A;
    }
};

TEST_F(X86Fpu, APortReadInsideAnFpuBlockLeavesTheGuestFpuIntact) {
    for (const bool recompile : {true, false}) {
        Boot(&CPU86_CreateI386, recompile);
        tX87Device device;
        cpu->ReadPort = decltype(cpu->ReadPort)::bind<&tX87Device::Read8>(&device);
        // fldpi; in al, 60h; fstp tword [900h]; hlt
        Place({0xD9, 0xEB, 0xE4, 0x60, 0xDB, 0x3E, 0x00, 0x09, 0xF4});
        StartAt();
        RunTo(0x108);
        ASSERT_EQ(cpu->EIP, 0x108u);
        EXPECT_EQ(device.reads, 1);
        EXPECT_EQ(device.tagSeen, 0xFFFF) << "the handler found the host FPU empty";
        long double pi = 0;
        asm("fldpi" : "=t"(pi));
        EXPECT_EQ(Bytes(0x900, 10), Ext(pi));
        EXPECT_EQ(cpu->EAX & 0xFF, 0x5Au);
        cpu->ReadPort = {};
    }
}

// ---- Cycles -------------------------------------------------------------------------------------

struct tChargeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t index;
};

const tChargeCase kCharges[] = {
    {"FmulpStiSt0", {0xDE, 0xC9}, 0x31F},
    {"Fxch", {0xD9, 0xC9}, 0x373},
    {"FmulM32", {0xD8, 0x0E, 0x00, 0x09}, 0x31C},
    {"FiaddM16", {0xDE, 0x06, 0x00, 0x09}, 0x344},
    {"Fldcw", {0xD9, 0x2E, 0x00, 0x09}, 0x306},
    {"Fnsave", {0xDD, 0x36, 0x00, 0x09}, 0x30A},
    {"Frstor", {0xDD, 0x26, 0x00, 0x09}, 0x30B},
    {"Fldenv", {0xD9, 0x26, 0x00, 0x09}, 0x309},
    {"FnstswAx", {0xDF, 0xE0}, 0x304},
    {"Fninit", {0xDB, 0xE3}, 0x300},
};

class X86FpuCharge : public X86Fpu, public ::testing::WithParamInterface<tChargeCase> {};

// One instruction a block: its head's cycles are the one the entry names,
// from the register or memory column, plus the address cost.
TEST_P(X86FpuCharge, ChargesItsOwnEntry) {
    for (auto factory : {&CPU86_CreateI8086, &CPU86_CreateI386}) {
        Boot(factory, false);
        Place(GetParam().bytes);
        StartAt();
        TranslateOnce();
        ASSERT_EQ(Pending(), -1);
        EXPECT_EQ(Xlat86_CycleIndex, GetParam().index);
        const bool memory = GetParam().bytes[1] < 0xC0;
        const unsigned expected = CPU86_CycleTable.Cost[GetParam().index][memory ? 1 : 0] +
                                  (memory ? CPU86_CycleTable.EACost[0] : 0);
        EXPECT_EQ(cells->CurEntry->Cycles, std::max(expected, 1u)) << "CoreID " << std::hex << cpu->CoreID;
    }
}

INSTANTIATE_TEST_SUITE_P(Operations, X86FpuCharge, ::testing::ValuesIn(kCharges),
                         [](const auto& param) { return std::string(param.param.name); });

TEST_F(X86Fpu, ABlockOfFpuRegisterInstructionsAloneCostsOneCycleOnThe8086) {
    for (auto factory : {&CPU86_CreateI8086, &CPU86_CreateI386}) {
        Boot(factory);
        Place({0xD9, 0xE8, 0xD9, 0xEE, 0xDE, 0xC1, 0xEB, 0xFE}); // fld1; fldz; faddp; jmp $
        StartAt(0x106);
        cpu->Execute(100); // the JMP's block first: the FPU block then ends before it
        StartAt();
        cpu->Execute(100);
        ASSERT_EQ(cpu->EIP, 0x106u);
        const tCPU_CacheEntry& head = cells->CurPage->Entries[cells->CurIndex - 6];
        const auto& cost = CPU86_CycleTable.Cost;
        const unsigned table = cost[0x36D][0] + cost[0x36C][0] + cost[0x31B][0];
        EXPECT_EQ(head.Length, 6);
        EXPECT_EQ(head.Cycles, factory == &CPU86_CreateI8086 ? 1u : table);
    }
}

} // namespace
} // namespace velmoran::x86

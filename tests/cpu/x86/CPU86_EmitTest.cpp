// The host-code emitters: every emitter's bytes, with each RIP-relative
// displacement decoded back to the absolute address it names, and small
// emitted snippets run on real cells through x86_enter.
#include "cpu/x86/CPU86_Thunks.h"
#include "support/X86Fixture.h"

#include <functional>
#include <sstream>

using namespace velmoran;
using namespace velmoran::x86;
using velmoran::test::X86Snippet;

namespace {

// Two cells of the arena the operands name.
struct tCells {
    uint32_t a = 0, b = 0, c = 0, d = 0;
};

tCells* Cells() {
    static tCells* cells = [] {
        std::string why;
        EXPECT_TRUE(ArenaReady(why)) << why;
        return ArenaNew<tCells>();
    }();
    return cells;
}

uint32_t A() { return LowAddress(&Cells()->a); }
uint32_t B() { return LowAddress(&Cells()->b); }

struct tEmitCase {
    const char* name;
    std::function<void()> emit;
    // Hex bytes; "A"/"B" stand for a disp32 that must lead to A()/B() from
    // the end of its instruction; "|" ends an instruction of a pair.
    const char* expected;
};

void PrintTo(const tEmitCase& c, std::ostream* out) { *out << c.name; }

// Checks Bytes against Expected instruction by instruction; answers the
// first difference, or "" when they agree.
std::string Compare(const std::vector<uint8_t>& bytes, const uint8_t* start, const std::string& expected) {
    std::istringstream instructions(expected);
    std::string instruction;
    size_t at = 0;
    while (std::getline(instructions, instruction, '|')) {
        std::istringstream tokens(instruction);
        std::vector<std::string> list;
        for (std::string t; tokens >> t;) list.push_back(t);
        size_t length = 0;
        for (const std::string& t : list) length += (t == "A" || t == "B") ? 4 : 1;
        const uint8_t* end = start + at + length;
        for (const std::string& t : list) {
            if (at >= bytes.size()) return "too short at byte " + std::to_string(at);
            if (t == "A" || t == "B") {
                int32_t disp = 0;
                std::memcpy(&disp, bytes.data() + at, 4);
                const uint64_t target = reinterpret_cast<uintptr_t>(end) + static_cast<int64_t>(disp);
                if (target != (t == "A" ? A() : B())) return "displacement at byte " + std::to_string(at);
                at += 4;
            } else {
                if (bytes[at] != std::stoul(t, nullptr, 16)) return "byte " + std::to_string(at);
                ++at;
            }
        }
    }
    return at == bytes.size() ? ""
                              : "length " + std::to_string(bytes.size()) + ", expected " + std::to_string(at);
}

class EmitBytes : public ::testing::TestWithParam<tEmitCase> {};

TEST_P(EmitBytes, MatchTheEncoding) {
    X86Snippet snippet;
    GetParam().emit();
    EXPECT_EQ(Compare(snippet.Bytes(), snippet.Start(), GetParam().expected), "") << GetParam().expected;
}

#define E(name, call, bytes)                                                                                 \
    tEmitCase {                                                                                              \
#name, [] { call; }, bytes                                                                           \
    }

INSTANTIATE_TEST_SUITE_P(
    Raw, EmitBytes,
    ::testing::Values(
        E(EmitByte, EmitByte(0x5A), "5A"), E(EmitWord, EmitWord(0x1234), "34 12"),
        E(EmitByte2, EmitByte2(1, 2), "01 02"),
        E(EmitOp2Dword, EmitOp2Dword(0x0589, 0x11223344), "89 05 44 33 22 11"),
        E(EmitOp3Dword, EmitOp3Dword(0x058B66, 0x11223344), "66 8B 05 44 33 22 11"),
        E(EmitOp4Dword, EmitOp4Dword(0x05B60F66, 0x11223344), "66 0F B6 05 44 33 22 11"),
        E(EmitOp2DwordByte, EmitOp2DwordByte(0x05C6, 0x11223344, 0x5A), "C6 05 44 33 22 11 5A"),
        E(EmitOp3DwordByte, EmitOp3DwordByte(0x3D8366, 0x11223344, 0x5A), "66 83 3D 44 33 22 11 5A"),
        E(EmitOp4DwordByte, EmitOp4DwordByte(0x05BA0F66, 0x11223344, 0x5A), "66 0F BA 05 44 33 22 11 5A"),
        E(EmitOp3DwordWord, EmitOp3DwordWord(0x05C766, 0x11223344, 0xBEEF), "66 C7 05 44 33 22 11 EF BE"),
        E(EmitOp2DwordDword, EmitOp2DwordDword(0x05C7, 0x11223344, 0x55667788),
          "C7 05 44 33 22 11 88 77 66 55")));

INSTANTIATE_TEST_SUITE_P(
    Loads, EmitBytes,
    ::testing::Values(
        E(EmitMovEaxImm32, EmitMovEaxImm32(0x11223344), "B8 44 33 22 11"),
        // The accumulator forms: ModRM 05, one byte longer than moffs.
        E(EmitMovAlMem8, EmitMovAlMem8(A()), "8A 05 A"), E(EmitMovAhMem8, EmitMovAhMem8(A()), "8A 25 A"),
        E(EmitMovAxMem16, EmitMovAxMem16(A()), "66 8B 05 A"),
        E(EmitMovEaxMem32, EmitMovEaxMem32(A()), "8B 05 A"),
        E(EmitMovzxAxMem8, EmitMovzxAxMem8(A()), "66 0F B6 05 A"),
        E(EmitMovzxEaxMem8, EmitMovzxEaxMem8(A()), "0F B6 05 A"),
        E(EmitMovzxEaxMem16, EmitMovzxEaxMem16(A()), "0F B7 05 A"),
        E(EmitMovsxAxMem8, EmitMovsxAxMem8(A()), "66 0F BE 05 A"),
        E(EmitMovsxEaxMem8, EmitMovsxEaxMem8(A()), "0F BE 05 A"),
        E(EmitMovsxEaxMem16, EmitMovsxEaxMem16(A()), "0F BF 05 A"),
        E(EmitMovEbxMem32, EmitMovEbxMem32(A()), "8B 1D A"), E(EmitMovDlMem8, EmitMovDlMem8(A()), "8A 15 A"),
        E(EmitMovDxMem16, EmitMovDxMem16(A()), "66 8B 15 A"),
        E(EmitMovEdxMem32, EmitMovEdxMem32(A()), "8B 15 A"), E(EmitMovClMem8, EmitMovClMem8(A()), "8A 0D A"),
        E(EmitMovEcxMem32, EmitMovEcxMem32(A()), "8B 0D A"),
        E(EmitMovEcxImm32, EmitMovEcxImm32(0x11223344), "B9 44 33 22 11"),
        E(EmitMovSiMem16, EmitMovSiMem16(A()), "66 8B 35 A"),
        E(EmitMovEsiMem32, EmitMovEsiMem32(A()), "8B 35 A"),
        E(EmitMovEsiImm32, EmitMovEsiImm32(0x11223344), "BE 44 33 22 11"),
        E(EmitMovzxEsiMem16, EmitMovzxEsiMem16(A()), "0F B7 35 A"),
        E(EmitMovDiMem16, EmitMovDiMem16(A()), "66 8B 3D A"),
        E(EmitMovEdiMem32, EmitMovEdiMem32(A()), "8B 3D A"),
        E(EmitMovzxEdiMem16, EmitMovzxEdiMem16(A()), "0F B7 3D A"),
        E(EmitMovzxDiMem8, EmitMovzxDiMem8(A()), "66 0F B6 3D A"),
        E(EmitMovzxEdiMem8, EmitMovzxEdiMem8(A()), "0F B6 3D A"),
        E(EmitMovDiImm16, EmitMovDiImm16(0x1234), "66 BF 34 12"),
        E(EmitMovEaxMem32EdxDisp32, EmitMovEaxMem32EdxDisp32(0x11223344), "8B 82 44 33 22 11"),
        E(EmitMovEaxMem32EdxDisp32b, EmitMovEaxMem32EdxDisp32b(0x11223344), "8B 82 44 33 22 11"),
        E(EmitMovAxMem16EdxDisp32, EmitMovAxMem16EdxDisp32(0x11223344), "66 8B 82 44 33 22 11"),
        E(EmitMovAlMem8EdxDisp32, EmitMovAlMem8EdxDisp32(0x11223344), "8A 82 44 33 22 11"),
        E(EmitMovzxEaxMem16EdxDisp8, EmitMovzxEaxMem16EdxDisp8(0x7F), "0F B7 42 7F"),
        E(EmitMovzxEaxMem8EdxDisp8, EmitMovzxEaxMem8EdxDisp8(0x7F), "0F B6 42 7F"),
        E(EmitMovDlMem8EcxDisp8, EmitMovDlMem8EcxDisp8(0x7F), "8A 51 7F"),
        E(EmitMovDlMem8Eax, EmitMovDlMem8Eax(), "8A 10"),
        E(EmitAddEdxMem32EaxDisp8, EmitAddEdxMem32EaxDisp8(0x7F), "03 50 7F"),
        E(EmitLeaEaxEax8Disp32, EmitLeaEaxEax8Disp32(0x11223344), "8D 04 C5 44 33 22 11"),
        E(EmitLeaEsiEsiEdiDisp32, EmitLeaEsiEsiEdiDisp32(2, 0x11223344), "8D B4 BE 44 33 22 11")));

INSTANTIATE_TEST_SUITE_P(Stores, EmitBytes,
                         ::testing::Values(E(EmitMovMem8Al, EmitMovMem8Al(A()), "88 05 A"),
                                           E(EmitMovMem8Ah, EmitMovMem8Ah(A()), "88 25 A"),
                                           E(EmitMovMem16Ax, EmitMovMem16Ax(A()), "66 89 05 A"),
                                           E(EmitMovMem32Eax, EmitMovMem32Eax(A()), "89 05 A"),
                                           E(EmitAddMem32Eax, EmitAddMem32Eax(A()), "01 05 A"),
                                           E(EmitMovMem32EdxDisp32Eax, EmitMovMem32EdxDisp32Eax(0x11223344),
                                             "89 82 44 33 22 11"),
                                           E(EmitMovMem32Ebx, EmitMovMem32Ebx(A()), "89 1D A"),
                                           E(EmitMovMem16Dx, EmitMovMem16Dx(A()), "66 89 15 A"),
                                           E(EmitMovMem32Edx, EmitMovMem32Edx(A()), "89 15 A"),
                                           E(EmitMovMem8EaxDl, EmitMovMem8EaxDl(), "88 10"),
                                           E(EmitMovMem32Ecx, EmitMovMem32Ecx(A()), "89 0D A"),
                                           E(EmitMovMem16Si, EmitMovMem16Si(A()), "66 89 35 A"),
                                           E(EmitMovMem32Esi, EmitMovMem32Esi(A()), "89 35 A"),
                                           E(EmitAddMem32Esi, EmitAddMem32Esi(A()), "01 35 A"),
                                           E(EmitMovMem32Edi, EmitMovMem32Edi(A()), "89 3D A")));

INSTANTIATE_TEST_SUITE_P(
    MemoryImmediate, EmitBytes,
    ::testing::Values(
        E(EmitMovMem8Imm8, EmitMovMem8Imm8(A(), 0x5A), "C6 05 A 5A"),
        E(EmitTestMem8Imm8, EmitTestMem8Imm8(A(), 0x5A), "F6 05 A 5A"),
        E(EmitTestMem16Imm16, EmitTestMem16Imm16(A(), 0x1234), "66 F7 05 A 34 12"),
        E(EmitTestMem32Imm32, EmitTestMem32Imm32(A(), 0x11223344), "F7 05 A 44 33 22 11"),
        E(EmitCmpMem16Imm16, EmitCmpMem16Imm16(A(), 0x1234), "66 81 3D A 34 12"),
        E(EmitCmpMem32Imm32, EmitCmpMem32Imm32(A(), 0x11223344), "81 3D A 44 33 22 11"),
        E(EmitMovMem32Imm32, EmitMovMem32Imm32(A(), 0x11223344), "C7 05 A 44 33 22 11"),
        E(EmitMovMem16Imm16, EmitMovMem16Imm16(A(), 0x1234), "66 C7 05 A 34 12"),
        // Nine bytes: the word forms keep their immediate at +7.
        E(EmitAddMem16Imm16, EmitAddMem16Imm16(A(), 0x1234), "66 81 05 A 34 12"),
        E(EmitAddMem32Imm32, EmitAddMem32Imm32(A(), 0x11223344), "81 05 A 44 33 22 11"),
        E(EmitSubMem16Imm16, EmitSubMem16Imm16(A(), 0x1234), "66 81 2D A 34 12"),
        E(EmitSubMem32Imm32, EmitSubMem32Imm32(A(), 0x11223344), "81 2D A 44 33 22 11"),
        E(EmitAndMem16Imm16, EmitAndMem16Imm16(A(), 0x1234), "66 81 25 A 34 12"),
        E(EmitAndMem32Imm32, EmitAndMem32Imm32(A(), 0x11223344), "81 25 A 44 33 22 11"),
        E(EmitOrMem16Imm16, EmitOrMem16Imm16(A(), 0x1234), "66 81 0D A 34 12"),
        E(EmitAndMem8Imm8, EmitAndMem8Imm8(A(), 0x5A), "80 25 A 5A"),
        E(EmitCmpMem8Imm8, EmitCmpMem8Imm8(A(), 0x5A), "80 3D A 5A"),
        E(EmitCmpMem32Imm8, EmitCmpMem32Imm8(A(), 0xFF), "83 3D A FF"),
        E(EmitOrMem8Imm8, EmitOrMem8Imm8(A(), 0x5A), "80 0D A 5A"),
        E(EmitOrMem8EaxImm8, EmitOrMem8EaxImm8(0x5A), "80 08 5A"),
        E(EmitDecMem16, EmitDecMem16(A()), "66 FF 0D A"), E(EmitDecMem32, EmitDecMem32(A()), "FF 0D A"),
        E(EmitDecMem16b, EmitDecMem16b(A()), "66 FF 0D A"), E(EmitDecMem32b, EmitDecMem32b(A()), "FF 0D A"),
        E(EmitSeteMem8, EmitSeteMem8(A()), "0F 94 05 A"), E(EmitSetneMem8, EmitSetneMem8(A()), "0F 95 05 A"),
        E(EmitPushMem32, EmitPushMem32(A()), "FF 35 A"),
        E(EmitPushImm32, EmitPushImm32(0x11223344), "68 44 33 22 11"),
        E(EmitCmpAlMem8, EmitCmpAlMem8(A()), "3A 05 A"), E(EmitCmpAxMem16, EmitCmpAxMem16(A()), "66 3B 05 A"),
        E(EmitCmpEaxMem32, EmitCmpEaxMem32(A()), "3B 05 A"),
        E(EmitCmpEsiMem32Eax, EmitCmpEsiMem32Eax(), "3B 30")));

INSTANTIATE_TEST_SUITE_P(
    RegisterImmediate, EmitBytes,
    ::testing::Values(
        E(EmitAddEaxImm32, EmitAddEaxImm32(0x11223344), "05 44 33 22 11"),
        E(EmitAndEdxImm32, EmitAndEdxImm32(0x11223344), "81 E2 44 33 22 11"),
        E(EmitCmpEdxImm32, EmitCmpEdxImm32(0x11223344), "81 FA 44 33 22 11"),
        E(EmitAndEaxImm32, EmitAndEaxImm32(0x11223344), "25 44 33 22 11"),
        E(EmitAndEaxImm8, EmitAndEaxImm8(0x5A), "83 E0 5A"),
        E(EmitAndAxImm16, EmitAndAxImm16(0x1234), "66 25 34 12"),
        E(EmitAndAlImm8, EmitAndAlImm8(0x5A), "24 5A"), E(EmitAndAhImm8, EmitAndAhImm8(0x5A), "80 E4 5A"),
        E(EmitRorAhImm8, EmitRorAhImm8(4), "C0 CC 04"), E(EmitShrEaxImm8, EmitShrEaxImm8(4), "C1 E8 04"),
        E(EmitShlAhImm8, EmitShlAhImm8(4), "C0 E4 04"), E(EmitAddAhImm8, EmitAddAhImm8(0x78), "80 C4 78"),
        E(EmitCmpEbxImm32, EmitCmpEbxImm32(0x11223344), "81 FB 44 33 22 11"),
        E(EmitCmpEbxImm8, EmitCmpEbxImm8(0x5A), "83 FB 5A"), E(EmitShlEbxImm8, EmitShlEbxImm8(4), "C1 E3 04"),
        E(EmitAndSiImm16, EmitAndSiImm16(0x1234), "66 81 E6 34 12"),
        E(EmitAndEsiImm32, EmitAndEsiImm32(0x11223344), "81 E6 44 33 22 11"),
        E(EmitAddSiImm16, EmitAddSiImm16(0x1234), "66 81 C6 34 12"),
        E(EmitAddEsiImm32, EmitAddEsiImm32(0x11223344), "81 C6 44 33 22 11"),
        E(EmitShrSiImm8, EmitShrSiImm8(4), "66 C1 EE 04"), E(EmitShlEdiImm8, EmitShlEdiImm8(4), "C1 E7 04"),
        E(EmitAndDiImm16, EmitAndDiImm16(0x1234), "66 81 E7 34 12"),
        E(EmitAndEdiImm32, EmitAndEdiImm32(0x11223344), "81 E7 44 33 22 11")));

INSTANTIATE_TEST_SUITE_P(
    RegisterRegister, EmitBytes,
    ::testing::Values(E(EmitMovEaxEsi, EmitMovEaxEsi(), "89 F0"), E(EmitMovEdxEsi, EmitMovEdxEsi(), "89 F2"),
                      E(EmitXorEdxEdx, EmitXorEdxEdx(), "31 D2"), E(EmitTestDlDl, EmitTestDlDl(), "84 D2"),
                      E(EmitMovAhAl, EmitMovAhAl(), "8A E0"), E(EmitOrAhAl, EmitOrAhAl(), "0A E0"),
                      E(EmitNotAl, EmitNotAl(), "F6 D0"), E(EmitSubEaxEdx, EmitSubEaxEdx(), "2B C2"),
                      E(EmitBswapEax, EmitBswapEax(), "0F C8"), E(EmitBswapAx, EmitBswapAx(), "66 0F C8"),
                      E(EmitMovzxEaxAx, EmitMovzxEaxAx(), "0F B7 C0"),
                      E(EmitSetoAh, EmitSetoAh(), "0F 90 C4"), E(EmitMovAlAh, EmitMovAlAh(), "88 E0"),
                      E(EmitAddEaxEdx, EmitAddEaxEdx(), "01 D0"), E(EmitSubEbxEax, EmitSubEbxEax(), "29 C3"),
                      E(EmitAddEbxEax, EmitAddEbxEax(), "01 C3"), E(EmitMovEdxEbx, EmitMovEdxEbx(), "89 DA"),
                      E(EmitMovEdxEdi, EmitMovEdxEdi(), "89 FA"), E(EmitMovEcxEbx, EmitMovEcxEbx(), "89 D9"),
                      E(EmitAndEsiEax, EmitAndEsiEax(), "23 F0"), E(EmitPushEsi, EmitPushEsi(), "56"),
                      E(EmitCmpEsiEdi, EmitCmpEsiEdi(), "39 FE"), E(EmitMovEsiEax, EmitMovEsiEax(), "8B F0"),
                      E(EmitAddEsiEax, EmitAddEsiEax(), "03 F0"), E(EmitAddEdiEsi, EmitAddEdiEsi(), "01 F7"),
                      E(EmitXorEsiEsi, EmitXorEsiEsi(), "33 F6"), E(EmitAddEsiEdi, EmitAddEsiEdi(), "03 F7"),
                      E(EmitAddSiDi, EmitAddSiDi(), "66 03 F7"), E(EmitSubEsiEdi, EmitSubEsiEdi(), "2B F7"),
                      E(EmitPushEdi, EmitPushEdi(), "57"), E(EmitOrEdiEax, EmitOrEdiEax(), "09 C7"),
                      E(EmitMovsxEdiDi, EmitMovsxEdiDi(), "0F BF FF"),
                      E(EmitAndEdiEax, EmitAndEdiEax(), "23 F8"), E(EmitLahf, EmitLahf(), "9F"),
                      E(EmitSahf, EmitSahf(), "9E")));

INSTANTIATE_TEST_SUITE_P(
    ControlAndPairs, EmitBytes,
    ::testing::Values(E(EmitJeShort, EmitJeShort(6), "74 06"), E(EmitJneShort, EmitJneShort(6), "75 06"),
                      E(EmitJaeShort, EmitJaeShort(6), "73 06"), E(EmitJlShort, EmitJlShort(6), "7C 06"),
                      E(EmitJbShort, EmitJbShort(6), "72 06"), E(EmitJbeShort, EmitJbeShort(6), "76 06"),
                      E(EmitJgShort, EmitJgShort(6), "7F 06"), E(EmitJmpShort, EmitJmpShort(6), "EB 06"),
                      E(EmitJmpEax, EmitJmpEax(), "FF E0"), E(EmitRet, EmitRet(), "C3"),
                      E(EmitNop, EmitNop(), "90"),
                      E(EmitCallRelToTheNextByte, EmitCallRel(LowAddress(EmitCursor + 5)), "E8 00 00 00 00"),
                      E(EmitCopyMem8, EmitCopyMem8(A(), B()), "8A 05 B | 88 05 A"),
                      E(EmitCopyMem16, EmitCopyMem16(A(), B()), "66 8B 05 B | 66 89 05 A"),
                      E(EmitCopyMem32, EmitCopyMem32(A(), B()), "8B 05 B | 89 05 A"),
                      E(EmitCopyMem16ViaSi, EmitCopyMem16ViaSi(A(), B()), "66 8B 35 B | 66 89 35 A"),
                      E(EmitCopyMem32ViaEsi, EmitCopyMem32ViaEsi(A(), B()), "8B 35 B | 89 35 A")));

#undef E

// ---- Snippets run on real cells ----------------------------------------------------------------

TEST(EmitRun, CmpMem32Imm8ComparesWithMinusOne) {
    X86Snippet snippet;
    EmitCmpMem32Imm8(A(), 0xFF);
    EmitSeteMem8(B());
    EmitRet();
    for (const auto& [value, equal] : {std::pair{0xFFFFFFFFu, 1u}, std::pair{0xFFu, 0u}}) {
        Cells()->a = value;
        Cells()->b = 0xAA;
        snippet.Run();
        EXPECT_EQ(Cells()->b, equal) << std::hex << value;
    }
}

int helperCalls = 0;
extern "C" void CountCall() noexcept { ++helperCalls; }

TEST(EmitRun, JeShortSixSkipsACallAndARet) {
    X86Snippet snippet;
    EmitCmpMem8Imm8(A(), 0);
    EmitJeShort(6);
    EmitCallRel(HelperVeneer(&CountCall, tHelperKind::NoArguments));
    EmitRet();
    EmitMovMem32Imm32(B(), 7);
    EmitRet();
    for (const auto& [flag, calls, b] : {std::tuple{0u, 0, 7u}, std::tuple{1u, 1, 0u}}) {
        Cells()->a = flag;
        Cells()->b = 0;
        helperCalls = 0;
        snippet.Run();
        EXPECT_EQ(helperCalls, calls) << "flag " << flag;
        EXPECT_EQ(Cells()->b, b) << "flag " << flag;
    }
}

TEST(EmitRun, ImmediatesAndWordFormsReachTheirCells) {
    X86Snippet snippet;
    Cells()->a = 0x0001FFFF;
    Cells()->b = 100;
    EmitAddMem16Imm16(A(), 1);    // the word wraps, the high word stays
    EmitSubMem32Imm32(B(), 0x11); // 100 - 17
    EmitCopyMem16(LowAddress(&Cells()->d), A());
    EmitMovEaxMem32(B()); // answered by x86_enter
    EmitAddEaxImm32(0x1000);
    EmitMovMem32Eax(LowAddress(&Cells()->c));
    EmitRet();
    EXPECT_EQ(snippet.Run(), 83u + 0x1000);
    EXPECT_EQ(Cells()->a, 0x00010000u);
    EXPECT_EQ(Cells()->b, 83u);
    EXPECT_EQ(Cells()->c, 83u + 0x1000);
    EXPECT_EQ(Cells()->d & 0xFFFF, 0u);
}

TEST(EmitRun, LabelsJumpForwardAndBack) {
    // c counts down from 5 to 0 through a backward jump; a forward jump
    // skips a store.
    X86Snippet snippet;
    Cells()->c = 5;
    Cells()->d = 0;
    tEmitLabel loop, done, skip;
    loop.Bind();
    EmitCmpMem32Imm8(LowAddress(&Cells()->c), 0);
    done.Jump(ecEqual);
    EmitDecMem32(LowAddress(&Cells()->c));
    EmitAddMem32Imm32(LowAddress(&Cells()->d), 10);
    loop.Jump();
    done.Bind();
    skip.Jump();
    EmitMovMem32Imm32(LowAddress(&Cells()->d), 0xDEAD);
    skip.Bind();
    EmitRet();
    snippet.Run();
    EXPECT_EQ(Cells()->c, 0u);
    EXPECT_EQ(Cells()->d, 50u);
}

#ifndef NDEBUG
TEST(EmitDeath, AnOutOfReachOperandAsserts) {
    X86Snippet snippet;
    EXPECT_DEATH(EmitMovEaxMem32(0xFFFFFFF0u), "RIP-relative");
    EXPECT_DEATH(EmitCallRel(0x90000000u), "arena code");
}
#endif

} // namespace

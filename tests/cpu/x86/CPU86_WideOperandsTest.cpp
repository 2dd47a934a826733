// Memory operands of 6, 8 and 10 bytes: the decode reads the whole image
// into the operand temp and the write-back puts it back, no byte more; a
// register operand of such a form is invalid.
#include "cpu/x86/CPU86_WideOperands.h"
#include "cpu/x86/CPU86_XlatState.h"
#include "support/X86MemoryFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace velmoran::x86 {
namespace {

using test::X86Memory;

// Runs emitted code on fixture RAM to check operands wider than a dword. Run plants a ModRM byte
// with its displacement, decodes it, lets an optional store emitter follow, then ends the code and
// enters it. The tests compare RAM with the operand temp, which is the only place the image passes
// through.
class X86WideOperands : public X86Memory {
protected:
    static constexpr uint32_t kCode = 0x100, kData = 0x600;

    // Decodes ModRM 06 (direct [600h]) at CS:EIP with Decode, then emits
    // Tail, and runs the code.
    void Run(bool (*decode)(uint8_t, tOperandRead), void (*tail)()) {
        cpu->CS.Base = 0;
        cpu->EIP = kCode;
        cpu->DataSeg = &cpu->DS;
        cpu->StackSeg = &cpu->SS;
        // With 16-bit addressing ModRM 06 means a bare 16-bit address, so the bytes 00 06 after it
        // give 0600h, which is kData.
        CPU86_AddressSize32 = 0;
        Xlat86_ResetOperandSeg();
        const uint8_t bytes[] = {0x06, 0x00, 0x06};
        std::memcpy(Ram() + kCode, bytes, sizeof bytes);
        uint8_t* code = BeginCode();
        uint8_t modrm = 0;
        ASSERT_TRUE(CPU86_FetchCodeByte(modrm));
        ASSERT_TRUE(decode(modrm, tOperandRead::Plain));
        EXPECT_EQ(Xlat86_OperandKind, okMemory);
        if (tail != nullptr) tail();
        // C3 is a near RET; without it the host would run on past the emitted bytes.
        EmitByte(0xC3);
        x86_enter(code);
    }
};

struct tWideCase {
    const char* name;
    unsigned bytes;
    bool (*decode)(uint8_t, tOperandRead);
    void (*store)();
};

TEST_F(X86WideOperands, ReadAndWriteBackTheWholeImageAndNoMore) {
    const tWideCase cases[] = {
        {"6 bytes", 6, &Xlat86_ModRM6, &Xlat86_EmitStore6Operand},
        {"8 bytes", 8, &Xlat86_ModRM8Bytes, &Xlat86_EmitStore8Operand},
        {"10 bytes", 10, &Xlat86_ModRM10Bytes, &Xlat86_EmitStore10Operand},
    };
    for (const tWideCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The ramp 10h to 1Fh differs in every byte and never equals the fillers EEh and 5Ah, so a
        // shifted or missing byte shows.
        for (uint32_t i = 0; i < 16; ++i) Ram()[kData + i] = static_cast<uint8_t>(0x10 + i);
        std::memset(cells->OpTemp, 0xEE, sizeof cells->OpTemp);
        Run(c.decode, nullptr);
        const auto* temp = reinterpret_cast<const uint8_t*>(cells->OpTemp);
        for (unsigned i = 0; i < c.bytes; ++i) EXPECT_EQ(temp[i], 0x10 + i) << "byte " << i;
        EXPECT_EQ(temp[c.bytes], 0xEE) << "read no more";

        std::memset(cells->OpTemp, 0x5A, sizeof cells->OpTemp);
        // Only the address is decoded here, since loading the operand would replace the 5Ah image
        // before the store writes it.
        Run([](uint8_t modrm, tOperandRead) { return Xlat86_DecodeModRM(modrm); }, c.store);
        for (unsigned i = 0; i < c.bytes; ++i) EXPECT_EQ(Ram()[kData + i], 0x5A) << "byte " << i;
        EXPECT_EQ(Ram()[kData + c.bytes], 0x10 + c.bytes) << "wrote no more";
        EXPECT_EQ(Pending(), -1);
    }
}

TEST_F(X86WideOperands, ARegisterOperandIsInvalid) {
    Xlat86_OperandKind = okMemory;
    EXPECT_TRUE(Xlat86_NeedMemOperand());
    EXPECT_EQ(Pending(), -1);
    BeginCode();
    // C0h has mod 3, a register form. The decode still succeeds; it is Xlat86_NeedMemOperand that
    // refuses it and raises exception 6, invalid opcode.
    ASSERT_TRUE(Xlat86_ModRM6(0xC0, tOperandRead::Plain));
    EXPECT_EQ(Xlat86_OperandKind, okRegister);
    EXPECT_FALSE(Xlat86_NeedMemOperand());
    EXPECT_EQ(Pending(), 6);
    ClearPending();
}

} // namespace
} // namespace velmoran::x86

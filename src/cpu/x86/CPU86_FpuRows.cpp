// The FPU rows of the one-byte map: the escapes D8h-DFh and WAIT. The guest
// FPU runs on the host x87: a register form is the guest's own two bytes; a
// memory form is the same instruction on the operand temp, which the normal
// memory routines fill before it or write back after it. A store that
// changes the FPU (a pop, the status flags of a rounding) first checks that
// its write cannot fault, so that a faulting store leaves the FPU as it was
// and runs again whole. The environment and save images go through run-time
// routines (CPU86_FpuImage.h).
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_FpuImage.h"
#include "cpu/x86/CPU86_MemoryEmit.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_WideOperands.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86::rows {

namespace {

constexpr uint16_t kFnopIndex = 0x303;

// ---- Memory forms ------------------------------------------------------------------------------

// Write: the store changes the FPU too (FST, FIST, FBSTP and their pops).
// Store: it only copies a control or status word out.
enum class tMemForm : uint8_t { Reserved, Read, Write, Store, LoadControl, Routine };
using tRoutine = void (*)() noexcept;

struct tMemRow {
    tMemForm form;
    uint8_t bytes; // of the operand read or written
    uint16_t index;
    tRoutine routine16 = nullptr, routine32 = nullptr;
};

// Read N bytes into the temp, or write them back from it.
constexpr tMemRow R(uint8_t bytes, uint16_t index) { return {tMemForm::Read, bytes, index}; }
constexpr tMemRow W(uint8_t bytes, uint16_t index) { return {tMemForm::Write, bytes, index}; }
constexpr tMemRow S(uint8_t bytes, uint16_t index) { return {tMemForm::Store, bytes, index}; }
constexpr tMemRow kNone{tMemForm::Reserved, 0, kFnopIndex};
constexpr tMemRow Env(uint16_t index, tRoutine r16, tRoutine r32) {
    return {tMemForm::Routine, 0, index, r16, r32};
}

constexpr tMemRow kFldcw{tMemForm::LoadControl, 2, 0x306};

// By escape and reg field. The two-operand groups of D8, DA, DC and DE
// number their operations by rule: 318h/345h/319h/344h plus 4 or 2 per reg.
// clang-format off
constexpr tMemRow kMemRows[8][8] = {
    // D8: FADD FMUL FCOM FCOMP FSUB FSUBR FDIV FDIVR m32real
    {R(4, 0x318), R(4, 0x31C), R(4, 0x320), R(4, 0x324), R(4, 0x328), R(4, 0x32C), R(4, 0x330), R(4, 0x334)},
    // D9: FLD, -, FST, FSTP m32real; FLDENV, FLDCW, FNSTENV, FNSTCW
    {R(4, 0x30C), kNone, W(4, 0x310), W(4, 0x314), Env(0x309, &CPU86_Fldenv16, &CPU86_Fldenv32), kFldcw,
     Env(0x308, &CPU86_Fnstenv16, &CPU86_Fnstenv32), S(2, 0x307)},
    // DA: the D8 operations on m32int
    {R(4, 0x345), R(4, 0x347), R(4, 0x349), R(4, 0x34B), R(4, 0x34D), R(4, 0x34F), R(4, 0x351), R(4, 0x353)},
    // DB: FILD, -, FIST, FISTP m32int; -, FLD m80real, -, FSTP m80real
    {R(4, 0x339), kNone, W(4, 0x33D), W(4, 0x341), kNone, R(10, 0x30E), kNone, W(10, 0x316)},
    // DC: the D8 operations on m64real
    {R(8, 0x319), R(8, 0x31D), R(8, 0x321), R(8, 0x325), R(8, 0x329), R(8, 0x32D), R(8, 0x331), R(8, 0x335)},
    // DD: FLD, -, FST, FSTP m64real; FRSTOR, -, FNSAVE, FNSTSW
    {R(8, 0x30D), kNone, W(8, 0x311), W(8, 0x315), Env(0x30B, &CPU86_Frstor16, &CPU86_Frstor32), kNone,
     Env(0x30A, &CPU86_Fnsave16, &CPU86_Fnsave32), S(2, 0x305)},
    // DE: the D8 operations on m16int
    {R(2, 0x344), R(2, 0x346), R(2, 0x348), R(2, 0x34A), R(2, 0x34C), R(2, 0x34E), R(2, 0x350), R(2, 0x352)},
    // DF: FILD, -, FIST, FISTP m16int; FBLD, FILD m64int, FBSTP, FISTP m64int
    {R(2, 0x338), kNone, W(2, 0x33C), W(2, 0x340), R(10, 0x33B), R(8, 0x33A), W(10, 0x343), W(8, 0x342)},
};
// clang-format on

// Decode, with the read of the operand into the temp when Read.
bool DecodeMemory(uint8_t modrm, uint8_t bytes, bool read) {
    const tOperandRead r = read ? tOperandRead::Plain : tOperandRead::None;
    switch (bytes) {
    case 2: return Xlat86_ModRMWord(modrm, r);
    case 4: return Xlat86_ModRMDword(modrm, r);
    case 8: return Xlat86_ModRM8Bytes(modrm, r);
    case 10: return Xlat86_ModRM10Bytes(modrm, r);
    default: return Xlat86_DecodeModRM(modrm);
    }
}

void StoreMemory(uint8_t bytes) {
    switch (bytes) {
    case 2: Xlat86_EmitStoreWordOperand(); break;
    case 4: Xlat86_EmitStoreDwordOperand(); break;
    case 8: Xlat86_EmitStore8Operand(); break;
    default: Xlat86_EmitStore10Operand(); break;
    }
}

// The guest instruction with its operand moved to the temp: mod 00, r/m 101
// (RIP-relative on the host), the guest's reg field.
void EmitOnTemp(uint8_t escape, uint8_t modrm) {
    const auto hostModrm = static_cast<uint8_t>((modrm & 0x38) | 0x05);
    EmitOpAbs(escape | (hostModrm << 8), 2, OpTempCell());
}

// ---- Register forms ----------------------------------------------------------------------------

// The operation index of the forms valid with every ST(i), by escape and
// reg field; 0 where only the exact forms below exist.
constexpr uint16_t kRegisterRows[8][8] = {
    {0x31A, 0x31E, 0x322, 0x326, 0x32A, 0x32E, 0x332, 0x336}, // D8
    {0x30F, 0x373, 0, 0, 0, 0, 0, 0},                         // D9: FLD, FXCH
    {},                                                       // DA
    {},                                                       // DB
    {0x31A, 0x31E, 0, 0, 0x32A, 0x32E, 0x332, 0x336},         // DC
    {0x302, 0, 0x313, 0x317, 0x365, 0x366, 0, 0},             // DD
    {0x31B, 0x31F, 0, 0, 0x32F, 0x32B, 0x337, 0x333},         // DE
    {},                                                       // DF
};

// D9 E0..FF, the operations without an operand; 0 where there is none.
// clang-format off
constexpr uint16_t kD9Operations[32] = {
    0x355, 0x354, 0,     0,     0x368, 0x369, 0,     0,     // FCHS FABS - - FTST FXAM - -
    0x36D, 0x36F, 0x370, 0x36E, 0x371, 0x372, 0x36C, 0,     // FLD1 FLDL2T FLDL2E FLDPI FLDLG2 FLDLN2 FLDZ -
    0x35D, 0x35E, 0x35A, 0x35B, 0x361, 0x363, 0x36B, 0x36A, // F2XM1 FYL2X FPTAN FPATAN FXTRACT FPREM1
                                                            // FDECSTP FINCSTP
    0x362, 0x35F, 0x356, 0x35C, 0x357, 0x360, 0x358, 0x359, // FPREM FYL2XP1 FSQRT FSINCOS FRNDINT FSCALE
                                                            // FSIN FCOS
};
// clang-format on

struct tExactForm {
    uint8_t escape, modrm;
    uint16_t index;
};

// The other forms that exist for one ModRM value only.
constexpr tExactForm kExactForms[] = {
    {0xD9, 0xD0, 0x303}, // FNOP
    {0xDA, 0xE9, 0x367}, // FUCOMPP
    {0xDB, 0xE0, 0x303}, // FNENI
    {0xDB, 0xE1, 0x303}, // FNDISI
    {0xDB, 0xE2, 0x301}, // FNCLEX
    {0xDB, 0xE3, 0x300}, // FNINIT
    {0xDB, 0xE4, 0x303}, // FSETPM
    {0xDE, 0xD9, 0x364}, // FCOMPP
    {0xDF, 0xE0, 0x304}, // FNSTSW AX
};

// The operation index of a register form, 0 when it has none.
uint16_t RegisterIndex(uint8_t escape, uint8_t modrm) {
    if (const uint16_t index = kRegisterRows[escape & 7][(modrm >> 3) & 7]; index != 0) return index;
    if (escape == 0xD9 && modrm >= 0xE0) return kD9Operations[modrm - 0xE0];
    for (const tExactForm& f : kExactForms)
        if (f.escape == escape && f.modrm == modrm) return f.index;
    return 0;
}

void EmitRegisterForm(uint8_t escape, uint8_t modrm) {
    if (escape == 0xDB && (modrm == 0xE0 || modrm == 0xE1 || modrm == 0xE4)) {
        EmitWord(0xD0D9); // the 8087's interrupt and 287 mode controls: nothing to do here
    } else if (escape == 0xDF) {
        // FNSTSW AX: the upper half of the guest EAX stays.
        const uint32_t eax = Xlat86_Reg32Cell(0);
        EmitMovEaxMem32(eax);
        EmitWord(0xE0DF);
        EmitMovMem32Eax(eax);
    } else {
        EmitWord(static_cast<uint16_t>(escape | (modrm << 8)));
    }
}

// ---- Translation -------------------------------------------------------------------------------

// An escape with no translation. The 8086 has no invalid opcodes: the
// coprocessor ignores what it does not know, and so does the core there.
void Xlat86_InvalidFPU() {
    Xlat86_CycleIndex = kFnopIndex;
    if (ModelOf(cpu->CoreID) == tCPU86Model::I8086) return;
    Xlat86_BlockContinues = false;
    CPU86_RaiseUD();
}

// The escape is fetched; fetches its ModRM and emits the instruction. First:
// the block's first escape, which brings the guest FPU into the host FPU.
void Xlat86_TranslateFPU(uint8_t escape, bool first) {
    Xlat86_CycleIndex = kFnopIndex;
    uint8_t modrm = 0;
    if (!FetchModRM(modrm)) return;
    if (modrm >= 0xC0) {
        const uint16_t index = RegisterIndex(escape, modrm);
        if (index == 0) {
            Xlat86_InvalidFPU();
            return;
        }
        if (first) Xlat86_EmitLoadGuestFPU();
        EmitRegisterForm(escape, modrm);
        Xlat86_CycleIndex = index;
        return;
    }
    const tMemRow& row = kMemRows[escape & 7][(modrm >> 3) & 7];
    // An address fault of the decode wins over a reserved encoding.
    if (!DecodeMemory(modrm, row.bytes, row.form == tMemForm::Read || row.form == tMemForm::LoadControl))
        return;
    if (row.form == tMemForm::Reserved) {
        Xlat86_InvalidFPU();
        return;
    }
    if (row.form == tMemForm::Write) Xlat86_EmitCheckWrite(row.bytes);
    if (first) Xlat86_EmitLoadGuestFPU();
    switch (row.form) {
    case tMemForm::LoadControl:
        // Every exception stays masked: the control word loads with its mask bits set.
        EmitOpAbs(0x0D80, 2, OpTempCell(), 1, 0x3F); // or byte [temp], 3Fh
        EmitOnTemp(escape, modrm);
        break;
    case tMemForm::Routine:
        Xlat86_EmitHelperCall(CPU86_OperandSize32 != 0 ? row.routine32 : row.routine16);
        Xlat86_EmitFaultCheck();
        break;
    case tMemForm::Write:
    case tMemForm::Store:
        EmitOnTemp(escape, modrm);
        StoreMemory(row.bytes);
        break;
    default: EmitOnTemp(escape, modrm); break;
    }
    Xlat86_CycleIndex = row.index;
}

// Where the run of escapes last translated in this block ends: an escape
// that follows another directly needs no run-time availability test, as
// nothing between them can change CR0.
uint32_t escapeRunEnd = 0;

bool FollowsEscape() { return Xlat86_BlockUsesFPU && Xlat86_InstrStartEIP == escapeRunEnd; }

tRow Escape(uint16_t index) { // D8h-DFh
    if (cells->FpuUnavailable != 0) {
        CPU86_RaiseNM();
        return tRow::Done;
    }
    if (!FollowsEscape()) Xlat86_EmitFPUCheck();
    const bool first = !Xlat86_BlockUsesFPU;
    if (first) {
        EmitMovMem8Imm8(LowAddress(&cells->FpuInUse), 0xFF);
        Xlat86_BlockUsesFPU = true;
    }
    Xlat86_TranslateFPU(static_cast<uint8_t>(index), first);
    escapeRunEnd = cpu->EIP;
    return tRow::Done;
}

// WAIT: #NM with CR0.MP and TS; otherwise nothing, as every FPU exception
// is masked.
tRow Wait(uint16_t) { // 9Bh
    if (cells->FpuWaitUnavailable != 0) {
        CPU86_RaiseNM();
        return tRow::Done;
    }
    if (!FollowsEscape()) Xlat86_EmitFPUCheckWait();
    return tRow::Done;
}

constexpr tRowRange kRows[] = {
    {0x9B, 0x9B, 1, &Wait},
    {0xD8, 0xDF, 1, &Escape},
};

} // namespace

std::span<const tRowRange> FpuRows() { return kRows; }

} // namespace velmoran::x86::rows

// The system rows of the two-byte map: the 0F 01 group (SGDT SIDT LGDT LIDT
// SMSW LMSW INVLPG), CLTS, INVD and WBINVD, MOV to and from the control and
// debug registers, LOADALL, RDTSC and CPUID. Each gates on the model that
// brought it; the privilege rules run at run time.
#include "cpu/x86/CPU86_Rows.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Arena.h"
#include "cpu/x86/CPU86_BlockControl.h"
#include "cpu/x86/CPU86_CacheControl.h"
#include "cpu/x86/CPU86_ControlRegisters.h"
#include "cpu/x86/CPU86_CycleTables.h"
#include "cpu/x86/CPU86_Emit.h"
#include "cpu/x86/CPU86_Faults.h"
#include "cpu/x86/CPU86_Loadall.h"
#include "cpu/x86/CPU86_MemoryEmit.h"
#include "cpu/x86/CPU86_Operands.h"
#include "cpu/x86/CPU86_ProcessorInfo.h"
#include "cpu/x86/CPU86_TableRegisters.h"
#include "cpu/x86/CPU86_Translator.h"
#include "cpu/x86/CPU86_WideOperands.h"
#include "cpu/x86/CPU86_XlatState.h"

namespace velmoran::x86::rows {

namespace {

using tRoutine = void (*)() noexcept;

void CallChecked(tRoutine routine) {
    Xlat86_EmitHelperCall(routine);
    Xlat86_EmitFaultCheck();
}

// A routine that may change how the following code runs (CR0, the FPU
// flags): the block ends after it.
void CallEndingBlock(tRoutine routine) {
    Xlat86_BlockContinues = false;
    Xlat86_EmitFpuOff();
    CallChecked(routine);
}

uint32_t OpTempByte(unsigned n) { return OpTempCell() + n; }

// ---- 0F 01 ------------------------------------------------------------------------------------

tCPU86TableRegister& TableRegister(unsigned reg) { return (reg & 1) == 0 ? cpu->GDTR : cpu->IDTR; }

// SGDT, SIDT: the 6-byte image, limit then base. With a 16-bit operand size
// the sixth byte reads FFh on the 286 and 0 from the 386 on.
void StoreTable(unsigned reg) {
    const tCPU86TableRegister& table = TableRegister(reg);
    EmitCopyMem16(OpTempCell(), LowAddress(&table.Limit));
    EmitCopyMem32(OpTempByte(2), LowAddress(&table.Base));
    if (CPU86_OperandSize32 == 0)
        EmitMovMem8Imm8(OpTempByte(5), ModelOf(cpu->CoreID) < tCPU86Model::I386 ? 0xFF : 0x00);
    Xlat86_EmitStore6Operand();
}

// LGDT, LIDT: the base moves to the second dword; a 16-bit operand size
// keeps 24 bits of it.
void LoadTable(unsigned reg) {
    Xlat86_EmitRequireCPL0();
    Xlat86_EmitRead6Bytes();
    EmitMovEaxMem32(OpTempByte(2));
    if (CPU86_OperandSize32 == 0) EmitAndEaxImm32(0xFFFFFF);
    EmitMovMem32Eax(OpTempByte(4));
    CallChecked((reg & 1) == 0 ? &CPU86_Lgdt : &CPU86_Lidt);
}

tRow Group7(uint16_t) { // 0F 01
    uint8_t modrm = 0;
    if (!FetchModRM(modrm)) return tRow::Done;
    const unsigned reg = (modrm >> 3) & 7;
    Xlat86_CycleIndex = static_cast<uint16_t>(kCycleGroupBase + gv0F01 + reg);
    switch (reg) {
    case 0:
    case 1:
        if (Xlat86_DecodeModRM(modrm) && Xlat86_NeedMemOperand()) StoreTable(reg);
        break;
    case 2:
    case 3:
        if (Xlat86_DecodeModRM(modrm) && Xlat86_NeedMemOperand()) LoadTable(reg);
        break;
    case 4: // SMSW: the low word of CR0
        if (!Xlat86_DecodeModRM(modrm)) break;
        EmitCopyMem16(Xlat86_RmOperand, LowAddress(&cpu->CR0));
        Xlat86_EmitStoreWordOperand();
        break;
    case 6: // LMSW
        if (!DecodeRm(tWidth::Word, modrm, tOperandRead::Plain)) break;
        if (Xlat86_RmOperand != OpTempCell()) EmitCopyMem16(OpTempCell(), Xlat86_RmOperand);
        CallEndingBlock(&CPU86_LMSW);
        break;
    case 7: // INVLPG
        if (!Xlat86_Need486() || !Xlat86_DecodeModRM(modrm) || !Xlat86_NeedMemOperand()) break;
        Xlat86_EmitRequireNotRealCPL0();
        CallChecked(&CPU86_Invlpg);
        break;
    default: CPU86_RaiseUD(); break;
    }
    return tRow::Done;
}

// ---- Control and debug registers -------------------------------------------------------------

// CR0 to CR4 (CR1 included); 5 to 7 do not exist.
bool ControlRegister(uint8_t modrm, uint32_t& cell) {
    const unsigned n = (modrm >> 3) & 7;
    if (n > 4) {
        CPU86_RaiseUD();
        return false;
    }
    cell = LowAddress(&cpu->CR0) + 4 * n;
    return true;
}
uint32_t DebugRegister(uint8_t modrm) { return LowAddress(&cpu->DR[(modrm >> 3) & 7]); }

constexpr tRoutine kWriteCR[5] = {&CPU86_WriteCR0, &CPU86_WriteCR1, &CPU86_WriteCR2, &CPU86_WriteCR3,
                                  &CPU86_WriteCR4};

tRow MovFromSpecial(uint16_t index) { // 0F 20 MOV r32, CRn; 21 MOV r32, DRn
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !Xlat86_DecodeModRM(modrm)) return tRow::Done;
    uint32_t cell = DebugRegister(modrm);
    if ((index & 1) == 0 && !ControlRegister(modrm, cell)) return tRow::Done;
    CallChecked(&CPU86_MovCRCheck);
    EmitCopyMem32(Xlat86_RmOperand, cell); // a memory form is written as memory
    Xlat86_EmitStoreDwordOperand();
    return tRow::Done;
}

tRow MovToControl(uint16_t) { // 0F 22
    uint8_t modrm = 0;
    uint32_t cell = 0;
    if (!FetchModRM(modrm) || !DecodeRm(tWidth::Dword, modrm, tOperandRead::Plain) ||
        !ControlRegister(modrm, cell))
        return tRow::Done;
    if (Xlat86_RmOperand != OpTempCell()) EmitCopyMem32(OpTempCell(), Xlat86_RmOperand);
    CallEndingBlock(kWriteCR[(modrm >> 3) & 7]);
    return tRow::Done;
}

tRow MovToDebug(uint16_t) { // 0F 23
    uint8_t modrm = 0;
    if (!FetchModRM(modrm) || !DecodeRm(tWidth::Dword, modrm, tOperandRead::Plain)) return tRow::Done;
    CallEndingBlock(&CPU86_MovCRCheck);
    EmitCopyMem32(DebugRegister(modrm), Xlat86_RmOperand);
    return tRow::Done;
}

// ---- Single routines -------------------------------------------------------------------------

tRow Clts(uint16_t) { // 0F 06
    CallChecked(&CPU86_Clts);
    return tRow::Done;
}

tRow CacheFlush(uint16_t index) { // 0F 08 INVD, 09 WBINVD
    if (!Xlat86_Need486()) return tRow::Done;
    Xlat86_EmitRequireCPL0();
    CallChecked((index & 1) == 0 ? &CPU86_Invd : &CPU86_Wbinvd);
    return tRow::Done;
}

tRow Loadall(uint16_t index) { // 0F 05 on the 286, 0F 07 on the 386
    const bool of286 = (index & 0xFF) == 0x05;
    if (!(of286 ? Xlat86_NeedModels(2, 2) : Xlat86_NeedModels(3, 3))) return tRow::Done;
    CallChecked(of286 ? &CPU86_Loadall286 : &CPU86_Loadall386);
    return tRow::Done;
}

tRow Rdtsc(uint16_t) { // 0F 31
    if (Xlat86_NeedP5()) CallChecked(&CPU86_RDTSC);
    return tRow::Done;
}

tRow Cpuid(uint16_t) { // 0F A2
    if (Xlat86_NeedP5()) CallChecked(&CPU86_CPUID);
    return tRow::Done;
}

// 0F C7 (CMPXCHG8B) stays unclaimed: #UD on every model.
constexpr tRowRange kRows[] = {
    {0x01, 0x01, 1, &Group7},       {0x05, 0x05, 1, &Loadall},    {0x06, 0x06, 1, &Clts},
    {0x07, 0x07, 1, &Loadall},      {0x08, 0x09, 1, &CacheFlush}, {0x20, 0x21, 1, &MovFromSpecial},
    {0x22, 0x22, 1, &MovToControl}, {0x23, 0x23, 1, &MovToDebug}, {0x31, 0x31, 1, &Rdtsc},
    {0xA2, 0xA2, 1, &Cpuid},
};

} // namespace

std::span<const tRowRange> ControlRows() { return kRows; }

} // namespace velmoran::x86::rows

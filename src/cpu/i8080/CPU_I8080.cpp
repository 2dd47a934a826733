#include "cpu/i8080/CPU_I8080.h"

#include "cpu/i8080/CPU_I8080_ALU.h"
#include "cpu/i8080/CPU_I8080_ASM.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace velmoran {

tCPUI8080State I8080State;

// clang-format off
const std::array<uint8_t, 256> I8080CycleTable = {
//   0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
     4, 10,  7,  5,  5,  5,  7,  4,  4, 10,  7,  5,  5,  5,  7,  4, // 0
     4, 10,  7,  5,  5,  5,  7,  4,  4, 10,  7,  5,  5,  5,  7,  4, // 1
     4, 10, 16,  5,  5,  5,  7,  4,  4, 10, 16,  5,  5,  5,  7,  4, // 2
     4, 10, 13,  5, 10, 10, 10,  4,  4, 10, 13,  5,  5,  5,  7,  4, // 3
     5,  5,  5,  5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  7,  5, // 4
     5,  5,  5,  5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  7,  5, // 5
     5,  5,  5,  5,  5,  5,  7,  5,  5,  5,  5,  5,  5,  5,  7,  5, // 6
     7,  7,  7,  7,  7,  7,  7,  7,  5,  5,  5,  5,  5,  5,  7,  5, // 7
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 8
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // 9
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // A
     4,  4,  4,  4,  4,  4,  7,  4,  4,  4,  4,  4,  4,  4,  7,  4, // B
     5, 10, 10, 10, 11, 11,  7, 11,  5, 10, 10, 10, 11, 17,  7, 11, // C
     5, 10, 10, 10, 11, 11,  7, 11,  5, 10, 10, 10, 11, 17,  7, 11, // D
     5, 10, 10, 18, 11, 11,  7, 11,  5,  5, 10,  4, 11, 17,  7, 11, // E
     5, 10, 10,  4, 11, 11,  7, 11,  5,  5, 10,  4, 11, 17,  7, 11, // F
};
// clang-format on

namespace {

tCPUI8080State& S = I8080State;

constexpr uint8_t kHLT = 0x76;
constexpr int kTakenExtraCycles = 6;
constexpr int kInterruptEntryCycles = 7;
constexpr uint16_t kRestartSoftIntBase = 0xFFF0; // above 255: the bus never hands it to a hook

// --- Access routines ---------------------------------------------------------------------------

uint8_t I8080_FetchByte() { return cpuFetchByte(S, S.PC++); }

uint16_t I8080_FetchWord() {
    const uint16_t value = cpuFetchWord(S, S.PC);
    S.PC += 2;
    return value;
}

uint8_t I8080_ReadByte(uint16_t addr) { return cpuReadByte(S, addr); }
void I8080_WriteByte(uint16_t addr, uint8_t value) { cpuWriteByte(S, addr, value); }
uint16_t I8080_ReadWord(uint16_t addr) { return cpuReadWord(S, addr); }
void I8080_WriteWord(uint16_t addr, uint16_t value) { cpuWriteWord(S, addr, value); }

uint8_t I8080_InPort(uint8_t port) {
    uint8_t value = 0xFF;
    if (S.ReadPort) S.ReadPort(port, value);
    return value;
}

void I8080_OutPort(uint8_t port, uint8_t value) {
    if (S.WritePort) S.WritePort(port, value);
}

void I8080_Push(uint16_t value) {
    S.SP -= 2;
    I8080_WriteWord(S.SP, value);
}

uint16_t I8080_Pop() {
    const uint16_t value = I8080_ReadWord(S.SP);
    S.SP += 2;
    return value;
}

// Flag results of the instructions: only the S Z AC P C bits they name change.
void storeFlags(uint8_t flags) { S.F = static_cast<uint8_t>((S.F & kI8080FixedFlagBits) | flags); }
void storeFlagsKeepCarry(uint8_t flags) {
    S.F = static_cast<uint8_t>((S.F & (kI8080FixedFlagBits | i8080CF)) | flags);
}
void storeCarry(unsigned carry) { S.F = static_cast<uint8_t>((S.F & ~i8080CF) | (carry & i8080CF)); }

// --- Interrupt entries -------------------------------------------------------------------------

// The 8080 has no non-maskable interrupt: a request only costs the entry time.
int I8080_Nmi() {
    S.NMIRequest = 0;
    return kInterruptEntryCycles;
}

// The number picks the soft-interrupt hook; the bus supplies the address the
// CPU jumps to. Reads no memory, so an entry can never fail.
int I8080_Irq(int32_t number, uint32_t address) {
    int32_t cycles = 0;
    if (cpuCallSoftInt(S, static_cast<uint16_t>(number), 0, cycles)) return cycles + kInterruptEntryCycles;
    if (S.Halted) {
        S.Halted = 0;
        ++S.PC;
    }
    I8080_Push(S.PC);
    S.INTE = 0;
    S.PC = static_cast<uint16_t>(address);
    return cycles + kInterruptEntryCycles;
}

int I8080_Rst(uint16_t number, uint16_t target) {
    int32_t cycles = 0;
    if (cpuCallSoftInt(S, number, 0, cycles)) return cycles;
    I8080_Push(S.PC);
    S.PC = target;
    return 0;
}

// --- Instruction forms -------------------------------------------------------------------------
// Each handler returns the cycles it adds to the opcode's base count. The
// template arguments are the opcode's register, pair, condition or operation
// fields, so one form serves every opcode of its row.

using tOpHandler = int (*)(uint8_t opcode);

constexpr unsigned kRegM = 6;

template <unsigned r>
uint8_t getReg() {
    if constexpr (r == kRegM)
        return I8080_ReadByte(S.HL);
    else
        return S.Reg8(r);
}

template <unsigned r>
void setReg(uint8_t value) {
    if constexpr (r == kRegM)
        I8080_WriteByte(S.HL, value);
    else
        S.Reg8(r) = value;
}

template <unsigned cc>
bool condition() {
    constexpr uint8_t kConditionFlag[4] = {i8080ZF, i8080CF, i8080PF, i8080SF};
    const bool set = (S.F & kConditionFlag[cc >> 1]) != 0;
    return set == ((cc & 1) != 0);
}

int opNOP(uint8_t) { return 0; }

template <unsigned rp>
int opLXI(uint8_t) {
    S.Pair(rp) = I8080_FetchWord();
    return 0;
}

template <unsigned rp>
int opDAD(uint8_t) {
    const uint32_t sum = S.HL + S.Pair(rp);
    S.HL = static_cast<uint16_t>(sum);
    storeCarry(sum >> 16);
    return 0;
}

template <unsigned rp>
int opSTAX(uint8_t) {
    I8080_WriteByte(S.Pair(rp), S.A);
    return 0;
}

template <unsigned rp>
int opLDAX(uint8_t) {
    S.A = I8080_ReadByte(S.Pair(rp));
    return 0;
}

int opSHLD(uint8_t) {
    I8080_WriteWord(I8080_FetchWord(), S.HL);
    return 0;
}

int opLHLD(uint8_t) {
    S.HL = I8080_ReadWord(I8080_FetchWord());
    return 0;
}

int opSTA(uint8_t) {
    I8080_WriteByte(I8080_FetchWord(), S.A);
    return 0;
}

int opLDA(uint8_t) {
    S.A = I8080_ReadByte(I8080_FetchWord());
    return 0;
}

template <unsigned rp>
int opINX(uint8_t) {
    ++S.Pair(rp);
    return 0;
}

template <unsigned rp>
int opDCX(uint8_t) {
    --S.Pair(rp);
    return 0;
}

template <unsigned r>
int opINR(uint8_t) {
    const tI8080Result result = I8080_Inc(getReg<r>());
    setReg<r>(result.value);
    storeFlagsKeepCarry(result.flags);
    return 0;
}

template <unsigned r>
int opDCR(uint8_t) {
    const tI8080Result result = I8080_Dec(getReg<r>());
    setReg<r>(result.value);
    storeFlagsKeepCarry(result.flags);
    return 0;
}

template <unsigned r>
int opMVI(uint8_t) {
    setReg<r>(I8080_FetchByte());
    return 0;
}

template <unsigned kind>
int opRotate(uint8_t) {
    const tI8080Result result = I8080_Rotate(kind, S.A, S.F & i8080CF);
    S.A = result.value;
    storeCarry(result.flags);
    return 0;
}

int opDAA(uint8_t) {
    const tI8080Result result = I8080_Daa(S.A, S.F);
    S.A = result.value;
    storeFlags(result.flags);
    return 0;
}

int opCMA(uint8_t) {
    S.A = static_cast<uint8_t>(~S.A);
    return 0;
}

int opSTC(uint8_t) {
    S.F |= i8080CF;
    return 0;
}

int opCMC(uint8_t) {
    S.F ^= i8080CF;
    return 0;
}

template <unsigned d, unsigned s>
int opMOV(uint8_t) {
    if constexpr (d != s) setReg<d>(getReg<s>());
    return 0;
}

// PC goes back onto the HLT, so the HLT runs again at every boundary until
// an interrupt is taken.
int opHLT(uint8_t) {
    --S.PC;
    S.Halted = 1;
    return 0;
}

template <unsigned op>
void alu(uint8_t operand) {
    const tI8080Result result = I8080_Alu<op>(S.A, operand, S.F & i8080CF);
    S.A = result.value;
    storeFlags(result.flags);
}

template <unsigned op, unsigned r>
int opALU(uint8_t) {
    alu<op>(getReg<r>());
    return 0;
}

template <unsigned op>
int opALUI(uint8_t) {
    alu<op>(I8080_FetchByte());
    return 0;
}

template <unsigned cc>
int opRcc(uint8_t) {
    if (!condition<cc>()) return 0;
    S.PC = I8080_Pop();
    return kTakenExtraCycles;
}

int opRET(uint8_t) {
    S.PC = I8080_Pop();
    return 0;
}

template <unsigned cc>
int opJcc(uint8_t) {
    const uint16_t target = I8080_FetchWord();
    if (condition<cc>()) S.PC = target;
    return 0;
}

int opJMP(uint8_t) {
    S.PC = I8080_FetchWord();
    return 0;
}

template <unsigned cc>
int opCcc(uint8_t) {
    const uint16_t target = I8080_FetchWord();
    if (!condition<cc>()) return 0;
    I8080_Push(S.PC);
    S.PC = target;
    return kTakenExtraCycles;
}

int opCALL(uint8_t) {
    const uint16_t target = I8080_FetchWord();
    I8080_Push(S.PC);
    S.PC = target;
    return 0;
}

template <unsigned rp>
int opPOP(uint8_t) {
    const uint16_t value = I8080_Pop();
    if constexpr (rp == 3) {
        I8080_SetFlags(static_cast<uint8_t>(value));
        S.A = static_cast<uint8_t>(value >> 8);
    } else {
        S.Pair(rp) = value;
    }
    return 0;
}

template <unsigned rp>
int opPUSH(uint8_t) {
    if constexpr (rp == 3)
        I8080_Push(static_cast<uint16_t>((S.A << 8) | S.F));
    else
        I8080_Push(S.Pair(rp));
    return 0;
}

template <unsigned n>
int opRST(uint8_t) {
    return I8080_Rst(kRestartSoftIntBase + n, n * 8);
}

int opOUT(uint8_t) {
    I8080_OutPort(I8080_FetchByte(), S.A);
    return 0;
}

int opIN(uint8_t) {
    S.A = I8080_InPort(I8080_FetchByte());
    return 0;
}

int opXTHL(uint8_t) {
    const uint16_t top = I8080_ReadWord(S.SP);
    I8080_WriteWord(S.SP, S.HL);
    S.HL = top;
    return 0;
}

int opPCHL(uint8_t) {
    S.PC = S.HL;
    return 0;
}

int opSPHL(uint8_t) {
    S.SP = S.HL;
    return 0;
}

int opXCHG(uint8_t) {
    std::swap(S.HL, S.DE);
    return 0;
}

int opDI(uint8_t) {
    S.INTE = 0;
    return 0;
}

int opEI(uint8_t) {
    S.INTE = 0xFF;
    S.EIDelay = 3;
    return 0;
}

// The twelve opcodes Intel left undefined decode on the chip as NOP, JMP, RET
// and CALL.
int I8080_ExecUndocumented(uint8_t opcode) {
    switch (opcode) {
    case 0xCB: return opJMP(opcode);
    case 0xD9: return opRET(opcode);
    case 0xDD:
    case 0xED:
    case 0xFD: return opCALL(opcode);
    default: return opNOP(opcode);
    }
}

// --- Decoding ----------------------------------------------------------------------------------
// The opcode's fields: x = bits 7-6, y = bits 5-3 (register, condition or
// operation), z = bits 2-0, p = bits 5-4 (pair), q = bit 3.

// Rows whose members differ in more than a register field.
// clang-format off
constexpr tOpHandler kMemoryOps[8] = {opSTAX<0>, opLDAX<0>, opSTAX<1>, opLDAX<1>, opSHLD, opLHLD, opSTA, opLDA};
constexpr tOpHandler kAccumulatorOps[8] = {opRotate<i8080RLC>, opRotate<i8080RRC>, opRotate<i8080RAL>,
                                           opRotate<i8080RAR>, opDAA, opCMA, opSTC, opCMC};
constexpr tOpHandler kPopRowOps[4] = {opRET, I8080_ExecUndocumented, opPCHL, opSPHL};
constexpr tOpHandler kJumpRowOps[8] = {opJMP, I8080_ExecUndocumented, opOUT, opIN, opXTHL, opXCHG, opDI, opEI};
constexpr tOpHandler kPushRowOps[4] = {opCALL, I8080_ExecUndocumented, I8080_ExecUndocumented, I8080_ExecUndocumented};
// clang-format on

template <unsigned op>
constexpr tOpHandler decode() {
    constexpr unsigned x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    if constexpr (x == 1) return op == kHLT ? opHLT : opMOV<y, z>;
    if constexpr (x == 2) return opALU<y, z>;
    if constexpr (x == 0) {
        switch (z) {
        case 0: return y == 0 ? opNOP : I8080_ExecUndocumented;
        case 1: return q == 0 ? opLXI<p> : opDAD<p>;
        case 2: return kMemoryOps[y];
        case 3: return q == 0 ? opINX<p> : opDCX<p>;
        case 4: return opINR<y>;
        case 5: return opDCR<y>;
        case 6: return opMVI<y>;
        default: return kAccumulatorOps[y];
        }
    }
    switch (z) {
    case 0: return opRcc<y>;
    case 1: return q == 0 ? opPOP<p> : kPopRowOps[p];
    case 2: return opJcc<y>;
    case 3: return kJumpRowOps[y];
    case 4: return opCcc<y>;
    case 5: return q == 0 ? opPUSH<p> : kPushRowOps[p];
    case 6: return opALUI<y>;
    default: return opRST<y>;
    }
}

template <size_t... opcodes>
constexpr std::array<tOpHandler, 256> buildDispatch(std::index_sequence<opcodes...>) {
    return {decode<opcodes>()...};
}

constexpr std::array<tOpHandler, 256> kDispatch = buildDispatch(std::make_index_sequence<256>{});

// --- Record operations -------------------------------------------------------------------------

void I8080_Reset() {
    S.A = 0;
    S.BC = S.DE = S.HL = 0;
    S.PC = 0;
    S.SP = 0;
    S.F = 2;
    S.IRQCheck = 0xFF;
    S.INTE = 0; // the chip comes out of reset with interrupts disabled
    S.EIDelay = 0;
    S.Halted = 0;
    S.Budget = 0;
    S.Remaining = 0;
    S.NMIRequest = 0;
}

void I8080_Init() {
    S.TotalCycles = 0;
    S.SliceCycles = 0;
    I8080_Reset();
}

// What an instruction boundary takes before the next fetch: the cycles of an
// NMI request or interrupt entry, or 0 when the instruction is to be fetched.
int takeInterrupt() {
    if (S.NMIRequest) return I8080_Nmi();
    if (!(S.IRQCheck && S.INTE)) return 0;
    if (S.EIDelay != 0) {
        --S.EIDelay;
        return 0;
    }
    uint32_t address = 0;
    const int32_t number = cpuPeekIRQ(S, address);
    if (number < 0) return 0;
    const int cycles = I8080_Irq(number, address);
    cpuAcknowledgeIRQ(S);
    return cycles;
}

void I8080_Execute(int32_t cycles) {
    S.SliceCycles = 0;
    S.Remaining = cycles;
    S.Budget = cycles;
    // Remaining and Budget stay in the record across every step, so a
    // StopSlice from a port or memory handler takes effect after the
    // running instruction.
    while (S.Remaining > 0) {
        if ((S.NMIRequest | (S.IRQCheck & S.INTE)) != 0) {
            if (const int entry = takeInterrupt()) {
                S.Remaining -= entry;
                continue;
            }
        }
        const uint8_t opcode = I8080_FetchByte();
        S.Halted = 0;
        const int extra = kDispatch[opcode](opcode);
        S.Remaining -= I8080CycleTable[opcode] + extra;
    }
    const int64_t used = int64_t{S.Budget} - S.Remaining;
    S.SliceCycles = static_cast<int32_t>(std::clamp<int64_t>(used, 1, std::numeric_limits<int32_t>::max()));
    S.TotalCycles += S.SliceCycles;
    S.Budget = 0;
    S.Remaining = 0;
}

uint32_t I8080_StopSlice() {
    S.Budget -= S.Remaining;
    S.Remaining = 0;
    return S.PC;
}

uint32_t I8080_Reserved() { return 0; }

// Registers, interrupt state and the cycle count behind a version byte.
template <typename Visit>
bool visitStateFields(tCPUI8080State& state, Visit&& visit) {
    return visit(state.A) && visit(state.F) && visit(state.BC) && visit(state.DE) && visit(state.HL) &&
           visit(state.SP) && visit(state.PC) && visit(state.INTE) && visit(state.EIDelay) &&
           visit(state.Halted) && visit(state.TotalCycles);
}

constexpr uint8_t kStateVersion = 0;

bool I8080_SaveState(void* buffer, uint32_t& size) {
    auto* cursor = static_cast<uint8_t*>(buffer);
    const auto write = [&](const auto& field) {
        return CPUState_WriteField(&field, sizeof field, cursor, size);
    };
    return write(kStateVersion) && visitStateFields(S, write);
}

// Reads into a copy first, so a short or foreign buffer leaves the CPU as it was.
bool I8080_LoadState(const void* buffer, uint32_t& size) {
    auto* cursor = static_cast<const uint8_t*>(buffer);
    const auto read = [&](auto& field) { return CPUState_ReadField(&field, sizeof field, cursor, size); };
    uint8_t version = 0xFF;
    if (!read(version) || version != kStateVersion) return false;
    tCPUI8080State loaded = S;
    if (!visitStateFields(loaded, read)) return false;
    S.A = loaded.A;
    S.F = static_cast<uint8_t>((loaded.F & kI8080FlagLoadMask) | 0x02);
    S.BC = loaded.BC;
    S.DE = loaded.DE;
    S.HL = loaded.HL;
    S.SP = loaded.SP;
    S.PC = loaded.PC;
    S.INTE = loaded.INTE ? 0xFF : 0;
    S.EIDelay = loaded.EIDelay;
    S.Halted = loaded.Halted ? 1 : 0;
    S.TotalCycles = loaded.TotalCycles;
    S.IRQCheck = 0xFF;
    return true;
}

// The debugger's view goes through the debug read, so memory-mapped devices
// can tell it from the CPU's own accesses.
bool I8080_DebugReadByte(uint32_t addr, uint8_t& value, bool translate) {
    if (translate) addr &= S.AddressMask;
    value = 0xFF;
    if (addr >= S.RAMSize) return false;
    if (S.ReadByteEx) return S.ReadByteEx(addr, value, true);
    value = S.ReadByte(addr);
    return true;
}

bool I8080_DebugWriteByte(uint32_t addr, uint8_t value, bool translate) {
    if (translate) addr &= S.AddressMask;
    if (addr >= S.RAMSize) return false;
    S.WriteByte(addr, value);
    return true;
}

bool I8080_TranslateAddress(uint32_t& addr) {
    addr &= S.AddressMask;
    return true;
}

void I8080_InvalidateCode(int32_t) {}

// TotalCycles already holds every finished slice, so only the running
// slice's used part is added.
int64_t I8080_GetCycles() { return S.TotalCycles + (int64_t{S.Budget} - S.Remaining); }

int64_t I8080_GetPC() { return S.PC; }

} // namespace

void I8080_SetFlags(uint8_t value) { S.F = static_cast<uint8_t>((S.F & ~S.FlagMask) | (value & S.FlagMask)); }

tCPUContext* I8080_CreateCore() {
    S.Init = I8080_Init;
    S.Reset = I8080_Reset;
    S.Execute = I8080_Execute;
    S.StopSlice = I8080_StopSlice;
    S.Reserved4 = I8080_Reserved;
    S.Disassemble = I8080_Disassemble;
    S.SaveState = I8080_SaveState;
    S.LoadState = I8080_LoadState;
    S.Reserved8 = I8080_Reserved;
    S.Reserved9 = I8080_Reserved;
    S.DebugReadByte = I8080_DebugReadByte;
    S.DebugWriteByte = I8080_DebugWriteByte;
    S.TranslateAddress = I8080_TranslateAddress;
    S.InvalidateCode = I8080_InvalidateCode;
    S.GetCycles = I8080_GetCycles;
    S.GetPC = I8080_GetPC;

    S.CoreID = 0;
    S.Frequency = 2'500'000;
    S.Name.assign("i8080");
    S.AddressMask = 0xFFFF;
    S.RAMBase = nullptr;
    S.RAMSize = 0;
    S.PageFlags = nullptr;
    S.TotalCycles = 0;
    S.SliceCycles = 0;
    S.IRQCheck = 0xFF;
    S.RecompileBlocks = 0xFF;
    S.FlagMask = kI8080FlagLoadMask;
    return &S;
}

bool I8080_IsCore(const tCPUContext* context) { return context == &I8080State; }

} // namespace velmoran

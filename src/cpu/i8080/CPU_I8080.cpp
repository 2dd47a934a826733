#include "cpu/i8080/CPU_I8080.h"

#include "cpu/i8080/CPU_I8080_ALU.h"
#include "cpu/i8080/CPU_I8080_ASM.h"
#include "emu/machine/CPU_CoreSkeleton.h"
#include "emu/machine/CPU_OpcodeSwitch.h"

#include <utility>

namespace velmoran {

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

namespace i8080 {

tCPUI8080State cpu;

namespace {

// The core as the shared skeleton sees it: the record, PC and the saved fields.
struct tTraits {
    using State = tCPUI8080State;
    static State& Record() { return cpu; }
    static int64_t GetPC() { return cpu.PC; }

    // Registers, interrupt state and the cycle count.
    static constexpr uint8_t kStateVersion = 0;
    template <class Record, class Visit>
    static bool VisitState(Record& s, Visit&& visit) {
        return visit(s.A) && visit(s.F) && visit(s.BC) && visit(s.DE) && visit(s.HL) && visit(s.SP) &&
               visit(s.PC) && visit(s.INTE) && visit(s.EIDelay) && visit(s.Halted) && visit(s.TotalCycles);
    }
    static void Loaded(State& s) {
        s.F = static_cast<uint8_t>((s.F & kI8080FlagLoadMask) | 0x02);
        s.INTE = cpuTruth(s.INTE != 0);
        s.Halted = cpuTruth(s.Halted != 0);
        s.IRQCheck = kCpuTrue;
    }
};

using tCore = tCPUCoreSkeleton<tTraits>;

constexpr uint8_t kHLT = 0x76;
constexpr int kTakenExtraCycles = 6;
constexpr int kInterruptEntryCycles = 7;
constexpr uint16_t kRestartSoftIntBase = 0xFFF0; // above 255: the bus never hands it to a hook

// --- Access routines ---------------------------------------------------------------------------

// The access routines, the stack and the ALU are forced inline: the
// instruction loop's switch outgrows the compiler's inlining limits, and a
// call per fetch costs more than the work it does.
[[gnu::always_inline]] inline uint8_t FetchByte() { return cpuFetchByte(cpu, cpu.PC++); }

[[gnu::always_inline]] inline uint16_t FetchWord() {
    const uint16_t value = cpuFetchWord(cpu, cpu.PC);
    cpu.PC += 2;
    return value;
}

[[gnu::always_inline]] inline uint8_t ReadByte(uint16_t addr) { return cpuReadByte(cpu, addr); }
[[gnu::always_inline]] inline void WriteByte(uint16_t addr, uint8_t value) { cpuWriteByte(cpu, addr, value); }
[[gnu::always_inline]] inline uint16_t ReadWord(uint16_t addr) { return cpuReadWord(cpu, addr); }
[[gnu::always_inline]] inline void WriteWord(uint16_t addr, uint16_t value) {
    cpuWriteWord(cpu, addr, value);
}

uint8_t InPort(uint8_t port) {
    uint8_t value = 0xFF;
    if (cpu.ReadPort) cpu.ReadPort(port, value);
    return value;
}

void OutPort(uint8_t port, uint8_t value) {
    if (cpu.WritePort) cpu.WritePort(port, value);
}

[[gnu::always_inline]] inline void Push(uint16_t value) {
    cpu.SP -= 2;
    WriteWord(cpu.SP, value);
}

[[gnu::always_inline]] inline uint16_t Pop() {
    const uint16_t value = ReadWord(cpu.SP);
    cpu.SP += 2;
    return value;
}

// Flag results of the instructions: only the S Z AC P C bits they name change.
[[gnu::always_inline]] inline void storeFlags(uint8_t flags) {
    cpu.F = static_cast<uint8_t>((cpu.F & kI8080FixedFlagBits) | flags);
}
[[gnu::always_inline]] inline void storeFlagsKeepCarry(uint8_t flags) {
    cpu.F = static_cast<uint8_t>((cpu.F & (kI8080FixedFlagBits | i8080CF)) | flags);
}
[[gnu::always_inline]] inline void storeCarry(unsigned carry) {
    cpu.F = static_cast<uint8_t>((cpu.F & ~i8080CF) | (carry & i8080CF));
}

// --- Interrupt entries -------------------------------------------------------------------------

// The 8080 has no non-maskable interrupt: a request only costs the entry time.
int Nmi() {
    cpu.NMIRequest = kCpuFalse;
    return kInterruptEntryCycles;
}

// The number picks the soft-interrupt hook; the bus supplies the address the
// CPU jumps to. Reads no memory, so an entry can never fail.
int Irq(int32_t number, uint32_t address) {
    int32_t cycles = 0;
    if (cpuCallSoftInt(cpu, static_cast<uint16_t>(number), 0, cycles)) return cycles + kInterruptEntryCycles;
    if (cpu.Halted) {
        cpu.Halted = kCpuFalse;
        ++cpu.PC;
    }
    Push(cpu.PC);
    cpu.INTE = 0;
    cpu.PC = static_cast<uint16_t>(address);
    return cycles + kInterruptEntryCycles;
}

int Rst(uint16_t number, uint16_t target) {
    int32_t cycles = 0;
    if (cpuCallSoftInt(cpu, number, 0, cycles)) return cycles;
    Push(cpu.PC);
    cpu.PC = target;
    return 0;
}

// --- Instruction forms -------------------------------------------------------------------------
// Each handler returns the cycles it adds to the opcode's base count. The
// template arguments are the opcode's register, pair, condition or operation
// fields, so one form serves every opcode of its row.

using tOpHandler = int (*)(uint8_t opcode);

constexpr unsigned kRegM = 6;

template <unsigned r>
[[gnu::always_inline]] inline uint8_t getReg() {
    if constexpr (r == kRegM)
        return ReadByte(cpu.HL);
    else
        return cpu.Reg8(r);
}

template <unsigned r>
[[gnu::always_inline]] inline void setReg(uint8_t value) {
    if constexpr (r == kRegM)
        WriteByte(cpu.HL, value);
    else
        cpu.Reg8(r) = value;
}

template <unsigned cc>
[[gnu::always_inline]] inline bool condition() {
    constexpr uint8_t kConditionFlag[4] = {i8080ZF, i8080CF, i8080PF, i8080SF};
    const bool set = (cpu.F & kConditionFlag[cc >> 1]) != 0;
    return set == ((cc & 1) != 0);
}

[[gnu::always_inline]] inline int opNOP(uint8_t) { return 0; }

template <unsigned rp>
[[gnu::always_inline]] inline int opLXI(uint8_t) {
    cpu.Pair(rp) = FetchWord();
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opDAD(uint8_t) {
    const uint32_t sum = cpu.HL + cpu.Pair(rp);
    cpu.HL = static_cast<uint16_t>(sum);
    storeCarry(sum >> 16);
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opSTAX(uint8_t) {
    WriteByte(cpu.Pair(rp), cpu.A);
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opLDAX(uint8_t) {
    cpu.A = ReadByte(cpu.Pair(rp));
    return 0;
}

[[gnu::always_inline]] inline int opSHLD(uint8_t) {
    WriteWord(FetchWord(), cpu.HL);
    return 0;
}

[[gnu::always_inline]] inline int opLHLD(uint8_t) {
    cpu.HL = ReadWord(FetchWord());
    return 0;
}

[[gnu::always_inline]] inline int opSTA(uint8_t) {
    WriteByte(FetchWord(), cpu.A);
    return 0;
}

[[gnu::always_inline]] inline int opLDA(uint8_t) {
    cpu.A = ReadByte(FetchWord());
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opINX(uint8_t) {
    ++cpu.Pair(rp);
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opDCX(uint8_t) {
    --cpu.Pair(rp);
    return 0;
}

template <unsigned r>
[[gnu::always_inline]] inline int opINR(uint8_t) {
    const tI8080Result result = I8080_Inc(getReg<r>());
    setReg<r>(result.value);
    storeFlagsKeepCarry(result.flags);
    return 0;
}

template <unsigned r>
[[gnu::always_inline]] inline int opDCR(uint8_t) {
    const tI8080Result result = I8080_Dec(getReg<r>());
    setReg<r>(result.value);
    storeFlagsKeepCarry(result.flags);
    return 0;
}

template <unsigned r>
[[gnu::always_inline]] inline int opMVI(uint8_t) {
    setReg<r>(FetchByte());
    return 0;
}

template <unsigned kind>
[[gnu::always_inline]] inline int opRotate(uint8_t) {
    const tI8080Result result = I8080_Rotate(kind, cpu.A, cpu.F & i8080CF);
    cpu.A = result.value;
    storeCarry(result.flags);
    return 0;
}

[[gnu::always_inline]] inline int opDAA(uint8_t) {
    const tI8080Result result = I8080_Daa(cpu.A, cpu.F);
    cpu.A = result.value;
    storeFlags(result.flags);
    return 0;
}

[[gnu::always_inline]] inline int opCMA(uint8_t) {
    cpu.A = static_cast<uint8_t>(~cpu.A);
    return 0;
}

[[gnu::always_inline]] inline int opSTC(uint8_t) {
    cpu.F |= i8080CF;
    return 0;
}

[[gnu::always_inline]] inline int opCMC(uint8_t) {
    cpu.F ^= i8080CF;
    return 0;
}

template <unsigned d, unsigned s>
[[gnu::always_inline]] inline int opMOV(uint8_t) {
    if constexpr (d != s) setReg<d>(getReg<s>());
    return 0;
}

// PC goes back onto the HLT, so the HLT runs again at every boundary until
// an interrupt is taken.
[[gnu::always_inline]] inline int opHLT(uint8_t) {
    --cpu.PC;
    cpu.Halted = kCpuTrue;
    return 0;
}

template <unsigned op>
[[gnu::always_inline]] inline void alu(uint8_t operand) {
    const tI8080Result result = I8080_Alu<op>(cpu.A, operand, cpu.F & i8080CF);
    cpu.A = result.value;
    storeFlags(result.flags);
}

template <unsigned op, unsigned r>
[[gnu::always_inline]] inline int opALU(uint8_t) {
    alu<op>(getReg<r>());
    return 0;
}

template <unsigned op>
[[gnu::always_inline]] inline int opALUI(uint8_t) {
    alu<op>(FetchByte());
    return 0;
}

template <unsigned cc>
[[gnu::always_inline]] inline int opRcc(uint8_t) {
    if (!condition<cc>()) return 0;
    cpu.PC = Pop();
    return kTakenExtraCycles;
}

[[gnu::always_inline]] inline int opRET(uint8_t) {
    cpu.PC = Pop();
    return 0;
}

template <unsigned cc>
[[gnu::always_inline]] inline int opJcc(uint8_t) {
    const uint16_t target = FetchWord();
    if (condition<cc>()) cpu.PC = target;
    return 0;
}

[[gnu::always_inline]] inline int opJMP(uint8_t) {
    cpu.PC = FetchWord();
    return 0;
}

template <unsigned cc>
[[gnu::always_inline]] inline int opCcc(uint8_t) {
    const uint16_t target = FetchWord();
    if (!condition<cc>()) return 0;
    Push(cpu.PC);
    cpu.PC = target;
    return kTakenExtraCycles;
}

[[gnu::always_inline]] inline int opCALL(uint8_t) {
    const uint16_t target = FetchWord();
    Push(cpu.PC);
    cpu.PC = target;
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opPOP(uint8_t) {
    const uint16_t value = Pop();
    if constexpr (rp == 3) {
        I8080_SetFlags(static_cast<uint8_t>(value));
        cpu.A = static_cast<uint8_t>(value >> 8);
    } else {
        cpu.Pair(rp) = value;
    }
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opPUSH(uint8_t) {
    if constexpr (rp == 3)
        Push(static_cast<uint16_t>((cpu.A << 8) | cpu.F));
    else
        Push(cpu.Pair(rp));
    return 0;
}

template <unsigned n>
[[gnu::always_inline]] inline int opRST(uint8_t) {
    return Rst(kRestartSoftIntBase + n, n * 8);
}

[[gnu::always_inline]] inline int opOUT(uint8_t) {
    OutPort(FetchByte(), cpu.A);
    return 0;
}

[[gnu::always_inline]] inline int opIN(uint8_t) {
    cpu.A = InPort(FetchByte());
    return 0;
}

[[gnu::always_inline]] inline int opXTHL(uint8_t) {
    const uint16_t top = ReadWord(cpu.SP);
    WriteWord(cpu.SP, cpu.HL);
    cpu.HL = top;
    return 0;
}

[[gnu::always_inline]] inline int opPCHL(uint8_t) {
    cpu.PC = cpu.HL;
    return 0;
}

[[gnu::always_inline]] inline int opSPHL(uint8_t) {
    cpu.SP = cpu.HL;
    return 0;
}

[[gnu::always_inline]] inline int opXCHG(uint8_t) {
    std::swap(cpu.HL, cpu.DE);
    return 0;
}

[[gnu::always_inline]] inline int opDI(uint8_t) {
    cpu.INTE = 0;
    return 0;
}

[[gnu::always_inline]] inline int opEI(uint8_t) {
    cpu.INTE = kCpuTrue;
    cpu.EIDelay = 3;
    return 0;
}

// The twelve opcodes Intel left undefined decode on the chip as NOP, JMP, RET
// and CALL.
int ExecUndocumented(uint8_t opcode) {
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
constexpr tOpHandler kPopRowOps[4] = {opRET, ExecUndocumented, opPCHL, opSPHL};
constexpr tOpHandler kJumpRowOps[8] = {opJMP, ExecUndocumented, opOUT, opIN, opXTHL, opXCHG, opDI, opEI};
constexpr tOpHandler kPushRowOps[4] = {opCALL, ExecUndocumented, ExecUndocumented, ExecUndocumented};
// clang-format on

template <unsigned op>
constexpr tOpHandler decode() {
    constexpr unsigned x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    if constexpr (x == 1) return op == kHLT ? opHLT : opMOV<y, z>;
    if constexpr (x == 2) return opALU<y, z>;
    if constexpr (x == 0) {
        switch (z) {
        case 0: return y == 0 ? opNOP : ExecUndocumented;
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

// --- Record operations -------------------------------------------------------------------------

void Reset() {
    cpu.A = 0;
    cpu.BC = cpu.DE = cpu.HL = 0;
    cpu.PC = 0;
    cpu.SP = 0;
    cpu.F = 2;
    cpu.IRQCheck = kCpuTrue;
    cpu.INTE = 0; // the chip comes out of reset with interrupts disabled
    cpu.EIDelay = 0;
    cpu.Halted = kCpuFalse;
    cpu.Budget = 0;
    cpu.Remaining = 0;
    cpu.NMIRequest = kCpuFalse;
}

void Init() {
    cpu.TotalCycles = 0;
    cpu.SliceCycles = 0;
    Reset();
}

// What an instruction boundary takes before the next fetch: the cycles of an
// NMI request or interrupt entry, or 0 when the instruction is to be fetched.
int takeInterrupt() {
    if (cpu.NMIRequest) return Nmi();
    if (!(cpu.IRQCheck && cpu.INTE)) return 0;
    if (cpu.EIDelay != 0) {
        --cpu.EIDelay;
        return 0;
    }
    uint32_t address = 0;
    const int32_t number = cpuPeekIRQ(cpu, address);
    if (number < 0) return 0;
    const int cycles = Irq(number, address);
    cpuAcknowledgeIRQ(cpu);
    return cycles;
}

void Execute(int32_t cycles) {
    tCore::BeginSlice(cycles);
    while (cpu.Remaining > 0) {
        if ((cpu.NMIRequest | (cpu.IRQCheck & cpu.INTE)) != 0) {
            if (const int entry = takeInterrupt()) {
                cpu.Remaining -= entry;
                continue;
            }
        }
        const uint8_t opcode = FetchByte();
        cpu.Halted = kCpuFalse;
        // The base cycles are charged before the instruction runs: a handler
        // it reaches reads the cycles run so far.
        cpu.Remaining -= I8080CycleTable[opcode];
        int extra = 0;
        switch (opcode) {
#define VELMORAN_I8080_OP(n)                                                                                 \
    case (n): extra = decode<(n)>()(n); break;
            VELMORAN_OPCODE_CASES(VELMORAN_I8080_OP)
#undef VELMORAN_I8080_OP
        }
        cpu.Remaining -= extra;
    }
    tCore::EndSlice();
}

} // namespace
} // namespace i8080

void I8080_SetFlags(uint8_t value) {
    using i8080::cpu;
    cpu.F = static_cast<uint8_t>((cpu.F & ~cpu.FlagMask) | (value & cpu.FlagMask));
}

tCPUI8080State* I8080_CreateCore() {
    using namespace i8080;
    tCPUI8080State& core =
        tCore::Fill({.Init = Init, .Reset = Reset, .Execute = Execute, .Disassemble = I8080_Disassemble});
    core.CoreID = 0;
    core.Frequency = 2'500'000;
    core.Name.assign("i8080");
    core.AddressMask = 0xFFFF;
    core.RecompileBlocks = kCpuTrue;
    core.FlagMask = kI8080FlagLoadMask;
    return &core;
}

bool I8080_IsCore(const tCPUContext* context) { return context == &i8080::cpu; }

} // namespace velmoran

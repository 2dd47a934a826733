#include "cpu/i8080/CPU_I8080.h"

#include "cpu/i8080/CPU_I8080_ALU.h"
#include "cpu/i8080/CPU_I8080_ASM.h"
#include "machine/CPU_CoreSkeleton.h"
#include "machine/CPU_IntelSlice.h"
#include "machine/CPU_OpcodeSwitch.h"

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

// PC, the cycle count and the direct path held in locals for the length of
// a slice (see tCPUSlice16): Execute loads them, the instructions work on
// them, and every call out of the loop (a callback, a hook, an interrupt
// entry) stores them first and loads them after. The instruction forms, the
// stack and the ALU are forced inline: the instruction loop's dispatch
// outgrows the compiler's inlining limits, and a call per fetch costs more
// than the work it does. A, F and the pairs BC, DE and HL are held in
// locals too: each instruction works on the one before's result, and a
// chain through the record's memory costs a store and a load per link. SP
// stays in the record (only memory instructions use it).
struct tRegisters {
    uint8_t a, f;
    uint16_t bc, de, hl;

    [[gnu::always_inline]] void LoadRegisters(const tCPUI8080State& r) {
        a = r.A;
        f = r.F;
        bc = r.BC;
        de = r.DE;
        hl = r.HL;
    }
    [[gnu::always_inline]] void StoreRegisters(tCPUI8080State& r) const {
        r.A = a;
        r.F = f;
        r.BC = bc;
        r.DE = de;
        r.HL = hl;
    }
    // An interrupt may be pending, or the fetch has a HLT to step off.
    [[gnu::always_inline]] static bool Watched(const tCPUI8080State& r) {
        return (r.NMIRequest | (r.IRQCheck & r.INTE) | r.Halted) != 0;
    }
};

using tSlice = tCPUIntelSlice<cpu, false, tRegisters>;

// Flag results of the instructions: only the S Z AC P C bits they name change.
[[gnu::always_inline]] inline void storeFlags(tSlice& s, uint8_t flags) {
    s.f = static_cast<uint8_t>((s.f & kI8080FixedFlagBits) | flags);
}
[[gnu::always_inline]] inline void storeFlagsKeepCarry(tSlice& s, uint8_t flags) {
    s.f = static_cast<uint8_t>((s.f & (kI8080FixedFlagBits | i8080CF)) | flags);
}
[[gnu::always_inline]] inline void storeCarry(tSlice& s, unsigned carry) {
    s.f = static_cast<uint8_t>((s.f & ~i8080CF) | (carry & i8080CF));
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
    tSlice::Enter(static_cast<uint16_t>(address));
    cpu.INTE = 0;
    return cycles + kInterruptEntryCycles;
}

int Rst(uint16_t number, uint16_t target) {
    int32_t cycles = 0;
    if (cpuCallSoftInt(cpu, number, 0, cycles)) return cycles;
    tSlice::Enter(target);
    return 0;
}

// --- Instruction forms -------------------------------------------------------------------------
// Each handler returns the cycles it adds to the opcode's base count. The
// template arguments are the opcode's register, pair, condition or operation
// fields, so one form serves every opcode of its row.

using tOpHandler = int (*)(tSlice& s);

constexpr unsigned kRegM = 6;

// A pair by the opcode's 2-bit field: BC DE HL SP.
template <unsigned rp>
[[gnu::always_inline]] inline uint16_t& pair(tSlice& s) {
    if constexpr (rp == 0) return s.bc;
    if constexpr (rp == 1) return s.de;
    if constexpr (rp == 2) return s.hl;
    if constexpr (rp == 3) return cpu.SP;
}

// A register by the opcode's 3-bit field: B C D E H L M A, the halves of a
// pair by shifts so that the pairs stay plain values the compiler keeps in
// host registers.
template <unsigned r>
[[gnu::always_inline]] inline uint8_t getReg(tSlice& s) {
    if constexpr (r == kRegM)
        return s.ReadByte(s.hl);
    else if constexpr (r == 7)
        return s.a;
    else if constexpr (r % 2 == 0)
        return static_cast<uint8_t>(pair<r / 2>(s) >> 8);
    else
        return static_cast<uint8_t>(pair<r / 2>(s));
}

template <unsigned r>
[[gnu::always_inline]] inline void setReg(tSlice& s, uint8_t value) {
    if constexpr (r == kRegM) {
        s.WriteByte(s.hl, value);
    } else if constexpr (r == 7) {
        s.a = value;
    } else {
        uint16_t& p = pair<r / 2>(s);
        p = r % 2 == 0 ? static_cast<uint16_t>((p & 0x00FF) | (value << 8))
                       : static_cast<uint16_t>((p & 0xFF00) | value);
    }
}

template <unsigned cc>
[[gnu::always_inline]] inline bool condition(tSlice& s) {
    constexpr uint8_t kConditionFlag[4] = {i8080ZF, i8080CF, i8080PF, i8080SF};
    const bool set = (s.f & kConditionFlag[cc >> 1]) != 0;
    return set == ((cc & 1) != 0);
}

[[gnu::always_inline]] inline int opNOP(tSlice&) { return 0; }

template <unsigned rp>
[[gnu::always_inline]] inline int opLXI(tSlice& s) {
    pair<rp>(s) = s.FetchWord();
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opDAD(tSlice& s) {
    const uint32_t sum = s.hl + pair<rp>(s);
    s.hl = static_cast<uint16_t>(sum);
    storeCarry(s, sum >> 16);
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opSTAX(tSlice& s) {
    s.WriteByte(pair<rp>(s), s.a);
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opLDAX(tSlice& s) {
    s.a = s.ReadByte(pair<rp>(s));
    return 0;
}

[[gnu::always_inline]] inline int opSHLD(tSlice& s) {
    s.WriteWord(s.FetchWord(), s.hl);
    return 0;
}

[[gnu::always_inline]] inline int opLHLD(tSlice& s) {
    s.hl = s.ReadWord(s.FetchWord());
    return 0;
}

[[gnu::always_inline]] inline int opSTA(tSlice& s) {
    s.WriteByte(s.FetchWord(), s.a);
    return 0;
}

[[gnu::always_inline]] inline int opLDA(tSlice& s) {
    s.a = s.ReadByte(s.FetchWord());
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opINX(tSlice& s) {
    ++pair<rp>(s);
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opDCX(tSlice& s) {
    --pair<rp>(s);
    return 0;
}

template <unsigned r>
[[gnu::always_inline]] inline int opINR(tSlice& s) {
    const tI8080Result result = I8080_Inc(getReg<r>(s));
    setReg<r>(s, result.value);
    storeFlagsKeepCarry(s, result.flags);
    return 0;
}

template <unsigned r>
[[gnu::always_inline]] inline int opDCR(tSlice& s) {
    const tI8080Result result = I8080_Dec(getReg<r>(s));
    setReg<r>(s, result.value);
    storeFlagsKeepCarry(s, result.flags);
    return 0;
}

template <unsigned r>
[[gnu::always_inline]] inline int opMVI(tSlice& s) {
    setReg<r>(s, s.FetchByte());
    return 0;
}

template <unsigned kind>
[[gnu::always_inline]] inline int opRotate(tSlice& s) {
    const tI8080Result result = I8080_Rotate(kind, s.a, s.f & i8080CF);
    s.a = result.value;
    storeCarry(s, result.flags);
    return 0;
}

[[gnu::always_inline]] inline int opDAA(tSlice& s) {
    const tI8080Result result = I8080_Daa(s.a, s.f);
    s.a = result.value;
    storeFlags(s, result.flags);
    return 0;
}

[[gnu::always_inline]] inline int opCMA(tSlice& s) {
    s.a = static_cast<uint8_t>(~s.a);
    return 0;
}

[[gnu::always_inline]] inline int opSTC(tSlice& s) {
    s.f |= i8080CF;
    return 0;
}

[[gnu::always_inline]] inline int opCMC(tSlice& s) {
    s.f ^= i8080CF;
    return 0;
}

template <unsigned dst, unsigned src>
[[gnu::always_inline]] inline int opMOV(tSlice& s) {
    if constexpr (dst != src) setReg<dst>(s, getReg<src>(s));
    return 0;
}

// PC goes back onto the HLT, so the HLT runs again at every boundary until
// an interrupt is taken.
[[gnu::always_inline]] inline int opHLT(tSlice& s) {
    --s.pc;
    cpu.Halted = kCpuTrue;
    s.Hold();
    return 0;
}

template <unsigned op>
[[gnu::always_inline]] inline void alu(tSlice& s, uint8_t operand) {
    const tI8080Result result = I8080_Alu<op>(s.a, operand, s.f & i8080CF);
    s.a = result.value;
    storeFlags(s, result.flags);
}

template <unsigned op, unsigned r>
[[gnu::always_inline]] inline int opALU(tSlice& s) {
    alu<op>(s, getReg<r>(s));
    return 0;
}

template <unsigned op>
[[gnu::always_inline]] inline int opALUI(tSlice& s) {
    alu<op>(s, s.FetchByte());
    return 0;
}

template <unsigned cc>
[[gnu::always_inline]] inline int opRcc(tSlice& s) {
    if (!condition<cc>(s)) return 0;
    s.pc = s.Pop();
    return kTakenExtraCycles;
}

[[gnu::always_inline]] inline int opRET(tSlice& s) {
    s.pc = s.Pop();
    return 0;
}

template <unsigned cc>
[[gnu::always_inline]] inline int opJcc(tSlice& s) {
    const uint16_t target = s.FetchWord();
    if (condition<cc>(s)) s.pc = target;
    return 0;
}

[[gnu::always_inline]] inline int opJMP(tSlice& s) {
    s.pc = s.FetchWord();
    return 0;
}

template <unsigned cc>
[[gnu::always_inline]] inline int opCcc(tSlice& s) {
    const uint16_t target = s.FetchWord();
    if (!condition<cc>(s)) return 0;
    s.Push(s.pc);
    s.pc = target;
    return kTakenExtraCycles;
}

[[gnu::always_inline]] inline int opCALL(tSlice& s) {
    const uint16_t target = s.FetchWord();
    s.Push(s.pc);
    s.pc = target;
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opPOP(tSlice& s) {
    const uint16_t value = s.Pop();
    if constexpr (rp == 3) {
        s.f = static_cast<uint8_t>((s.f & ~cpu.FlagMask) | (value & cpu.FlagMask));
        s.a = static_cast<uint8_t>(value >> 8);
    } else {
        pair<rp>(s) = value;
    }
    return 0;
}

template <unsigned rp>
[[gnu::always_inline]] inline int opPUSH(tSlice& s) {
    if constexpr (rp == 3)
        s.Push(static_cast<uint16_t>((s.a << 8) | s.f));
    else
        s.Push(pair<rp>(s));
    return 0;
}

template <unsigned n>
[[gnu::always_inline]] inline int opRST(tSlice& s) {
    return cpuOutOfSlice(s, [] { return Rst(kRestartSoftIntBase + n, n * 8); });
}

[[gnu::always_inline]] inline int opOUT(tSlice& s) {
    s.OutPort(s.FetchByte(), s.a);
    return 0;
}

[[gnu::always_inline]] inline int opIN(tSlice& s) {
    s.a = s.InPort(s.FetchByte());
    return 0;
}

[[gnu::always_inline]] inline int opXTHL(tSlice& s) {
    const uint16_t top = s.ReadWord(cpu.SP);
    s.WriteWord(cpu.SP, s.hl);
    s.hl = top;
    return 0;
}

[[gnu::always_inline]] inline int opPCHL(tSlice& s) {
    s.pc = s.hl;
    return 0;
}

[[gnu::always_inline]] inline int opSPHL(tSlice& s) {
    cpu.SP = s.hl;
    return 0;
}

[[gnu::always_inline]] inline int opXCHG(tSlice& s) {
    std::swap(s.hl, s.de);
    return 0;
}

[[gnu::always_inline]] inline int opDI(tSlice&) {
    cpu.INTE = 0;
    return 0;
}

[[gnu::always_inline]] inline int opEI(tSlice& s) {
    cpu.INTE = kCpuTrue;
    cpu.EIDelay = 3;
    s.Hold();
    return 0;
}

// --- Decoding ----------------------------------------------------------------------------------
// The opcode's fields: x = bits 7-6, y = bits 5-3 (register, condition or
// operation), z = bits 2-0, p = bits 5-4 (pair), q = bit 3.

// Rows whose members differ in more than a register field. The twelve
// opcodes Intel left undefined decode on the chip as NOP (00-38), JMP (CB),
// RET (D9) and CALL (DD ED FD), and sit in their rows as those.
// clang-format off
constexpr tOpHandler kMemoryOps[8] = {opSTAX<0>, opLDAX<0>, opSTAX<1>, opLDAX<1>, opSHLD, opLHLD, opSTA, opLDA};
constexpr tOpHandler kAccumulatorOps[8] = {opRotate<i8080RLC>, opRotate<i8080RRC>, opRotate<i8080RAL>,
                                           opRotate<i8080RAR>, opDAA, opCMA, opSTC, opCMC};
constexpr tOpHandler kPopRowOps[4] = {opRET, opRET, opPCHL, opSPHL};
constexpr tOpHandler kJumpRowOps[8] = {opJMP, opJMP, opOUT, opIN, opXTHL, opXCHG, opDI, opEI};
constexpr tOpHandler kPushRowOps[4] = {opCALL, opCALL, opCALL, opCALL};
// clang-format on

template <unsigned op>
constexpr tOpHandler decode() {
    constexpr unsigned x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    if constexpr (x == 1) return op == kHLT ? opHLT : opMOV<y, z>;
    if constexpr (x == 2) return opALU<y, z>;
    if constexpr (x == 0) {
        switch (z) {
        case 0: return opNOP;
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
    static void* const kHandlers[256] = {VELMORAN_OPCODE_LIST(VELMORAN_OPCODE_LABEL)};
    tCore::BeginSlice(cycles);
    tSlice s;
    s.Load();
// Each handler ends with the boundary test and the next fetch, so that each
// has its own indirect jump (predicted from the instruction before it)
// instead of all sharing one. The test is one comparison: while an
// interrupt may be pending (or a HLT is left behind) the slice holds its
// cycles back and the test stops at every boundary (see tCPUSlice16::Hold).
// A handler charges its opcode's base cycles first, before the instruction
// runs, so that anything it calls reads the cycles run so far.
#define VELMORAN_I8080_NEXT                                                                                  \
    do {                                                                                                     \
        if (s.remaining <= 0) goto boundary;                                                                 \
        goto* kHandlers[s.FetchByte()];                                                                      \
    } while (0)
next:
    VELMORAN_I8080_NEXT;
boundary:
    if (s.Release() <= 0) goto done;
    if ((cpu.NMIRequest | (cpu.IRQCheck & cpu.INTE)) != 0) {
        if (const int entry = cpuOutOfSlice(s, takeInterrupt)) {
            s.remaining -= entry;
            goto next;
        }
    }
    {
        // The fetch steps off a HLT left behind: only a CPU halted on the
        // HLT has its return address stepped past it by an interrupt.
        const uint8_t opcode = s.FetchByte();
        cpu.Halted = kCpuFalse;
        goto* kHandlers[opcode];
    }
#define VELMORAN_I8080_OP(n)                                                                                 \
    velmoran_op_##n : s.remaining -= I8080CycleTable[(n)];                                                   \
    s.remaining -= decode<(n)>()(s);                                                                         \
    VELMORAN_I8080_NEXT;
    VELMORAN_OPCODE_LIST(VELMORAN_I8080_OP)
#undef VELMORAN_I8080_OP
#undef VELMORAN_I8080_NEXT
done:
    s.Store();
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

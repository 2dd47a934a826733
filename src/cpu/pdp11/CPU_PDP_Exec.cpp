// The PDP-11 execution loop and instruction set. An instruction word is
// decoded by one table over its top ten bits (the opcode and, for the
// double-operand forms, the source field): the low six bits are always the
// destination field, a register, a branch offset or a count. Every operand
// goes through the addressing-mode routines of CPU_PDP_Core.h.

#include "cpu/pdp11/CPU_PDP_Core.h"

#include <array>
#include <cstdint>

namespace velmoran {
namespace pdp11 {

namespace {

using tHandler = int32_t (*)(uint16_t word); // answers the cycles a hook reported

constexpr uint16_t kRTT = 0000006;
constexpr uint16_t kNZVC = PDP_N | PDP_Z | PDP_V | PDP_C;
constexpr uint16_t kNZV = PDP_N | PDP_Z | PDP_V;

// --- Condition codes ---------------------------------------------------------------------------

inline void setCC(uint16_t changed, uint16_t bits) {
    cpu.PSW = static_cast<uint16_t>((cpu.PSW & ~changed) | bits);
}

inline bool carry() { return (cpu.PSW & PDP_C) != 0; }

template <class S>
constexpr uint16_t nz(uint16_t r) {
    return static_cast<uint16_t>(((r & S::kMask) == 0 ? PDP_Z : 0) | ((r & S::kSign) != 0 ? PDP_N : 0));
}

constexpr uint16_t flag(bool on, uint16_t bit) { return on ? bit : 0; }

// The shifts and rotates: C is the bit shifted out, V = N xor C.
template <class S>
uint16_t shifted(uint16_t r, bool carryOut) {
    r &= S::kMask;
    const bool negative = (r & S::kSign) != 0;
    setCC(kNZVC, static_cast<uint16_t>(nz<S>(r) | flag(carryOut, PDP_C) | flag(negative != carryOut, PDP_V)));
    return r;
}

// --- One-operand operations: the operand in, the result out ------------------------------------

template <class S>
uint16_t COM(uint16_t v) {
    const uint16_t r = ~v & S::kMask;
    setCC(kNZVC, nz<S>(r) | PDP_C);
    return r;
}

// INC and DEC (Delta +1, -1): V when the count crossed between the largest
// and the smallest signed value; C unchanged.
template <class S, int Delta>
constexpr uint16_t kCrossed = Delta > 0 ? S::kSign : S::kSign - 1;

template <class S, int Delta>
uint16_t Count(uint16_t v) {
    const uint16_t r = (v + Delta) & S::kMask;
    setCC(kNZV, nz<S>(r) | flag(r == kCrossed<S, Delta>, PDP_V));
    return r;
}

template <class S>
uint16_t NEG(uint16_t v) {
    const uint16_t r = (0 - v) & S::kMask;
    setCC(kNZVC, nz<S>(r) | flag(r == S::kSign, PDP_V) | flag(r != 0, PDP_C));
    return r;
}

// ADC and SBC (Delta +1, -1) count C in: V as for INC and DEC, C when the
// count carried or borrowed out. Without C the operand is written back.
template <class S, int Delta>
uint16_t CountCarry(uint16_t v) {
    if (!carry()) {
        setCC(kNZVC, nz<S>(v));
        return v;
    }
    const uint16_t r = (v + Delta) & S::kMask;
    constexpr uint16_t wrapped = Delta > 0 ? 0 : S::kMask;
    setCC(kNZVC, nz<S>(r) | flag(r == kCrossed<S, Delta>, PDP_V) | flag(r == wrapped, PDP_C));
    return r;
}

template <class S>
uint16_t ROR(uint16_t v) {
    return shifted<S>(static_cast<uint16_t>((v >> 1) | (carry() ? S::kSign : 0)), v & 1);
}

template <class S>
uint16_t ROL(uint16_t v) {
    return shifted<S>(static_cast<uint16_t>((v << 1) | (carry() ? 1 : 0)), v & S::kSign);
}

template <class S>
uint16_t ASR(uint16_t v) {
    return shifted<S>(static_cast<uint16_t>((v >> 1) | (v & S::kSign)), v & 1);
}

template <class S>
uint16_t ASL(uint16_t v) {
    return shifted<S>(static_cast<uint16_t>(v << 1), v & S::kSign);
}

// N and Z follow the new low byte.
uint16_t SWAB(uint16_t v) {
    const auto r = static_cast<uint16_t>((v >> 8) | (v << 8));
    setCC(kNZVC, nz<tByte>(r));
    return r;
}

template <class S>
void TST(uint16_t v) {
    setCC(kNZVC, nz<S>(v));
}

// T cannot be changed by MTPS.
void MTPS(uint16_t v) { PDP_SetPSW(static_cast<uint16_t>((v & ~PDP_T) | (cpu.PSW & (PDP_T | 0x0100)))); }

// --- Operations that only produce a value ------------------------------------------------------

template <class S>
uint16_t CLR() {
    setCC(kNZVC, PDP_Z);
    return 0;
}

uint16_t SXT() {
    const uint16_t r = (cpu.PSW & PDP_N) != 0 ? 0xFFFF : 0;
    setCC(PDP_Z | PDP_V, flag(r == 0, PDP_Z));
    return r;
}

uint16_t MFPS() {
    const uint16_t r = cpu.PSW & 0xFF;
    setCC(kNZV, nz<tByte>(r));
    return r;
}

// --- Two-operand operations: source s, destination d ---------------------------------------------

template <class S>
void CMP(uint16_t s, uint16_t d) {
    const uint16_t r = (s - d) & S::kMask;
    setCC(kNZVC, nz<S>(r) | flag(((s ^ d) & (s ^ r) & S::kSign) != 0, PDP_V) | flag(s < d, PDP_C));
}

template <class S>
void BIT(uint16_t s, uint16_t d) {
    setCC(kNZV, nz<S>(s & d));
}

template <class S>
uint16_t BIC(uint16_t s, uint16_t d) {
    const uint16_t r = d & ~s & S::kMask;
    setCC(kNZV, nz<S>(r));
    return r;
}

template <class S>
uint16_t BIS(uint16_t s, uint16_t d) {
    const uint16_t r = d | s;
    setCC(kNZV, nz<S>(r));
    return r;
}

uint16_t XORop(uint16_t s, uint16_t d) {
    const auto r = static_cast<uint16_t>(d ^ s);
    setCC(kNZV, nz<tWord>(r));
    return r;
}

uint16_t ADD(uint16_t s, uint16_t d) {
    const uint32_t sum = uint32_t{d} + s;
    const auto r = static_cast<uint16_t>(sum);
    setCC(kNZVC, nz<tWord>(r) | flag((~(s ^ d) & (s ^ r) & 0x8000) != 0, PDP_V) | flag(sum > 0xFFFF, PDP_C));
    return r;
}

uint16_t SUB(uint16_t s, uint16_t d) {
    const auto r = static_cast<uint16_t>(d - s);
    setCC(kNZVC, nz<tWord>(r) | flag(((s ^ d) & ~(r ^ s) & 0x8000) != 0, PDP_V) | flag(d < s, PDP_C));
    return r;
}

// --- Handler shapes, one per way an instruction uses its operands ------------------------------------

template <class A, class S, uint16_t (*Op)(uint16_t)>
int32_t Modify(uint16_t word) {
    tOperand dst;
    uint16_t v = 0;
    Resolve<A, S>(word, dst);
    Load<A, S>(dst, v);
    Store<A, S>(dst, Op(v));
    return 0;
}

template <class A, class S, void (*Op)(uint16_t)>
int32_t Examine(uint16_t word) {
    tOperand dst;
    uint16_t v = 0;
    Resolve<A, S>(word, dst);
    Load<A, S>(dst, v);
    Op(v);
    return 0;
}

template <class A, class S, uint16_t (*Op)(), tByteToRegister ToRegister = tByteToRegister::KeepHigh>
int32_t Produce(uint16_t word) {
    tOperand dst;
    Resolve<A, S>(word, dst);
    Store<A, S, ToRegister>(dst, Op());
    return 0;
}

template <class A, class S>
uint16_t LoadSource(uint16_t word) {
    tOperand src;
    uint16_t s = 0;
    Resolve<A, S>(word >> 6, src);
    Load<A, S>(src, s);
    return s;
}

template <class A, class S, tByteToRegister ToRegister>
int32_t Move(uint16_t word) {
    const uint16_t s = LoadSource<A, S>(word);
    setCC(kNZV, nz<S>(s));
    tOperand dst;
    Resolve<A, S>(word, dst);
    Store<A, S, ToRegister>(dst, s);
    return 0;
}

template <class A, class S, void (*Op)(uint16_t, uint16_t)>
int32_t Compare(uint16_t word) {
    const uint16_t s = LoadSource<A, S>(word);
    tOperand dst;
    uint16_t d = 0;
    Resolve<A, S>(word, dst);
    Load<A, S>(dst, d);
    Op(s, d);
    return 0;
}

template <class A, class S, uint16_t (*Op)(uint16_t, uint16_t)>
int32_t Combine(uint16_t word, uint16_t s) {
    tOperand dst;
    uint16_t d = 0;
    Resolve<A, S>(word, dst);
    Load<A, S>(dst, d);
    Store<A, S>(dst, Op(s, d));
    return 0;
}

template <class A, class S, uint16_t (*Op)(uint16_t, uint16_t)>
int32_t Combine(uint16_t word) {
    return Combine<A, S, Op>(word, LoadSource<A, S>(word));
}

template <class A>
int32_t XOR(uint16_t word) {
    return Combine<A, tWord, XORop>(word, cpu.R[(word >> 6) & 7]);
}

// --- Program control ------------------------------------------------------------------------------

int32_t Reserved(uint16_t) { return Trap(kTrapReserved); }

template <tPDPTrap Index>
int32_t TrapWith(uint16_t word) {
    return Trap(Index, static_cast<uint8_t>(word));
}

// The branches, numbered as the word's high byte numbers them (BR 001 to
// BLE 007, BPL 200 to BCS 207 with bit 7 dropped to 010-017): for each one a
// bitmap over the sixteen NZVC values, bit set where it is taken.
enum tBranch : uint8_t { BR = 1, BNE, BEQ, BGE, BLT, BGT, BLE, BPL = 8, BMI, BHI, BLOS, BVC, BVS, BCC, BCS };

constexpr std::array<uint16_t, 16> kBranchTaken = [] {
    std::array<uint16_t, 16> taken{};
    for (unsigned cc = 0; cc < 16; ++cc) {
        const bool n = cc & PDP_N, z = cc & PDP_Z, v = cc & PDP_V, c = cc & PDP_C;
        const bool when[16] = {false, true, !z,       z,      n == v, n != v, !z && n == v, z || n != v,
                               !n,    n,    !c && !z, c || z, !v,     v,      !c,           c};
        for (unsigned b = 0; b < 16; ++b)
            if (when[b]) taken[b] |= static_cast<uint16_t>(1u << cc);
    }
    return taken;
}();

constexpr bool taken(unsigned condition, uint16_t psw) {
    return (kBranchTaken[condition] >> (psw & kNZVC)) & 1;
}

// The signed 8-bit offset counts words from the address after the branch.
template <tBranch Condition>
int32_t Branch(uint16_t word) {
    if (taken(Condition, cpu.PSW))
        cpu.R[kPDPPC] = static_cast<uint16_t>(cpu.R[kPDPPC] + 2 * static_cast<int8_t>(word));
    return 0;
}

template <class A>
int32_t JMP(uint16_t word) {
    if ((word & 070) == 0) return Trap(kTrapHalt);
    tOperand target;
    Resolve<A, tWord>(word, target);
    cpu.R[kPDPPC] = target.addr;
    return 0;
}

template <class A>
int32_t JSR(uint16_t word) {
    if ((word & 070) == 0) return Trap(kTrapHalt);
    tOperand target;
    Resolve<A, tWord>(word, target);
    uint16_t& link = cpu.R[(word >> 6) & 7];
    Push<A>(link);
    link = cpu.R[kPDPPC];
    cpu.R[kPDPPC] = target.addr;
    return 0;
}

template <class A>
int32_t RTS(uint16_t word) {
    uint16_t& link = cpu.R[word & 7];
    uint16_t popped = 0;
    Pop<A>(popped);
    cpu.R[kPDPPC] = link;
    link = popped;
    return 0;
}

// RTI and RTT: PC, then PSW, from the stack; SP stays put when a pop fails.
template <class A>
int32_t Return(uint16_t) {
    const uint16_t sp = cpu.R[kPDPSP];
    uint16_t pc = 0;
    uint16_t psw = 0;
    if (!Pop<A>(pc) || !Pop<A>(psw)) {
        cpu.R[kPDPSP] = sp;
        return 0;
    }
    PDP_SetPSW(psw);
    cpu.R[kPDPPC] = pc;
    return 0;
}

int32_t SOB(uint16_t word) {
    uint16_t& r = cpu.R[(word >> 6) & 7];
    r = static_cast<uint16_t>(r - 1);
    if (r != 0) cpu.R[kPDPPC] = static_cast<uint16_t>(cpu.R[kPDPPC] - 2 * (word & 077));
    return 0;
}

// WAIT stays on itself, at full cost, until an interrupt steps past it.
int32_t WAIT(uint16_t) {
    cpu.R[kPDPPC] = static_cast<uint16_t>(cpu.R[kPDPPC] - 2);
    return 0;
}

int32_t Nothing(uint16_t) { return 0; }

// 000000-000077: the eight words 000000-000007, the rest reserved.
constexpr tInstr kControlInstructions[8] = {
    tInstr::HALT, tInstr::WAIT,  tInstr::RTI, tInstr::BPT,
    tInstr::IOT,  tInstr::RESET, tInstr::RTT, tInstr::Reserved,
};

constexpr bool isControlWord(uint16_t word) { return (word & 077) < 8; }

template <class A>
int32_t Control(uint16_t word) {
    static constexpr tHandler kControl[8] = {
        TrapWith<kTrapHalt>, WAIT,    Return<A>, TrapWith<kTrapTrace>,
        TrapWith<kTrapIOT>,  Nothing, Return<A>, Reserved,
    };
    return isControlWord(word) ? kControl[word & 7](0) : Reserved(word);
}

// 000200-000277: RTS, reserved codes, and the condition-code operations,
// which clear (bit 4 clear) or set the NZVC bits they name.
constexpr tInstr rtsGroupInstruction(uint16_t word) {
    return word < 0000210 ? tInstr::RTS : word < 0000240 ? tInstr::Reserved : tInstr::ConditionCodes;
}

template <class A>
int32_t RTSOrConditionCodes(uint16_t word) {
    switch (rtsGroupInstruction(word)) {
    case tInstr::RTS: return RTS<A>(word);
    case tInstr::Reserved: return Reserved(word);
    default: break;
    }
    const uint16_t bits = word & kNZVC;
    setCC(bits, (word & 020) != 0 ? bits : 0);
    return 0;
}

// --- The decoding table ---------------------------------------------------------------------------

// Which operand's mode an instruction's cost follows, and how.
enum class tCost : uint8_t { None, ReadDst, WriteDst, ReadWriteDst, ReadWriteSrc };

// Every instruction costs a fixed 6 plus its word's own entry, which is 1
// for every word of the factory's table, plus its addressing mode's cost.
constexpr int32_t kFixedCycles = 6;
constexpr int32_t kOpcodeCost = 1;
constexpr int32_t kBaseCycles = kFixedCycles + kOpcodeCost;
constexpr int32_t kReadCost[8] = {0, 20, 20, 40, 20, 40, 40, 60};
constexpr int32_t kWriteCost[8] = {0, 30, 30, 50, 30, 50, 50, 70};
constexpr int32_t kReadWriteCost[8] = {0, 40, 40, 60, 40, 60, 60, 80};

struct tDecoded {
    tHandler handler = Reserved;
    tCost cost = tCost::None;
    tInstr instr = tInstr::Reserved; // what the tracer shows
};

// Indexed by the word shifted right by 6 (octal 0000-1777).
using tDecodeTable = std::array<tDecoded, 1024>;

constexpr void range(tDecodeTable& t, unsigned first, unsigned count, tInstr instr, tHandler h,
                     tCost cost = tCost::None) {
    for (unsigned i = 0; i < count; ++i) t[first + i] = {h, cost, instr};
}

// The i-th instruction after First in tInstr's order.
constexpr tInstr nth(tInstr first, unsigned i) {
    return static_cast<tInstr>(static_cast<unsigned>(first) + i);
}

template <class A, class S>
constexpr void oneOperand(tDecodeTable& t, unsigned base) {
    using enum tCost;
    const tInstr first = S::kByte ? tInstr::CLRB : tInstr::CLR;
    const tHandler handlers[12] = {
        Produce<A, S, CLR<S>>,
        Modify<A, S, COM<S>>,
        Modify<A, S, Count<S, +1>>,
        Modify<A, S, Count<S, -1>>, // INC, DEC
        Modify<A, S, NEG<S>>,
        Modify<A, S, CountCarry<S, +1>>, // NEG, ADC
        Modify<A, S, CountCarry<S, -1>>,
        Examine<A, S, TST<S>>, // SBC, TST
        Modify<A, S, ROR<S>>,
        Modify<A, S, ROL<S>>,
        Modify<A, S, ASR<S>>,
        Modify<A, S, ASL<S>>,
    };
    for (unsigned i = 0; i < 12; ++i)
        range(t, base + i, 1, nth(first, i), handlers[i],
              i == 0   ? WriteDst
              : i == 7 ? ReadDst
                       : ReadWriteDst);
}

// Word forms at 01-06 of the top four bits, byte forms at 11-16 (16 is SUB).
template <class A, class S>
constexpr void twoOperand(tDecodeTable& t, unsigned top) {
    using enum tCost;
    constexpr tByteToRegister extend = S::kByte ? tByteToRegister::SignExtend : tByteToRegister::KeepHigh;
    const tInstr first = S::kByte ? tInstr::MOVB : tInstr::MOV;
    range(t, (top + 1) * 64, 64, nth(first, 0), Move<A, S, extend>, ReadWriteSrc);
    range(t, (top + 2) * 64, 64, nth(first, 1), Compare<A, S, CMP<S>>, ReadDst);
    range(t, (top + 3) * 64, 64, nth(first, 2), Compare<A, S, BIT<S>>, ReadDst);
    range(t, (top + 4) * 64, 64, nth(first, 3), Combine<A, S, BIC<S>>, ReadWriteDst);
    range(t, (top + 5) * 64, 64, nth(first, 4), Combine<A, S, BIS<S>>, ReadWriteDst);
}

// Built once over the memory routines for execution and once over the
// tracer's accessors.
template <class A>
constexpr tDecodeTable makeDecodeTable() {
    using enum tCost;
    tDecodeTable t{};
    // Refined by Instruction().
    range(t, 00000, 1, tInstr::Reserved, Control<A>);
    range(t, 00001, 1, tInstr::JMP, JMP<A>);
    range(t, 00002, 1, tInstr::Reserved, RTSOrConditionCodes<A>);
    range(t, 00003, 1, tInstr::SWAB, Modify<A, tWord, SWAB>, ReadWriteDst);
    // Branches: each covers four entries (its 256 words).
    constexpr tHandler kBranches[16] = {
        Reserved,    Branch<BR>,  Branch<BNE>, Branch<BEQ>, Branch<BGE>, Branch<BLT>,
        Branch<BGT>, Branch<BLE>, Branch<BPL>, Branch<BMI>, Branch<BHI>, Branch<BLOS>,
        Branch<BVC>, Branch<BVS>, Branch<BCC>, Branch<BCS>,
    };
    for (unsigned b = 1; b < 16; ++b)
        range(t, (b & 8 ? 01000 : 0) + (b & 7) * 4, 4, nth(tInstr::BR, b - 1), kBranches[b]);

    range(t, 00040, 8, tInstr::JSR, JSR<A>);
    oneOperand<A, tWord>(t, 00050);
    range(t, 00067, 1, tInstr::SXT, Produce<A, tWord, SXT>, WriteDst);
    oneOperand<A, tByte>(t, 01050);
    range(t, 01064, 1, tInstr::MTPS, Examine<A, tByte, MTPS>, ReadDst);
    range(t, 01067, 1, tInstr::MFPS, Produce<A, tByte, MFPS, tByteToRegister::SignExtend>, WriteDst);

    twoOperand<A, tWord>(t, 000);
    range(t, 00600, 64, tInstr::ADD, Combine<A, tWord, ADD>, ReadWriteDst);
    twoOperand<A, tByte>(t, 010);
    range(t, 01600, 64, tInstr::SUB, Combine<A, tWord, SUB>, ReadWriteDst);

    range(t, 00740, 8, tInstr::XOR, XOR<A>, ReadWriteDst);
    range(t, 00770, 8, tInstr::SOB, SOB);
    range(t, 01040, 4, tInstr::EMT, TrapWith<kTrapEMT>);
    range(t, 01044, 4, tInstr::TRAP, TrapWith<kTrapTRAP>);
    return t;
}

constexpr tDecodeTable kDecode = makeDecodeTable<tMemoryAccess>();
constexpr tDecodeTable kTraceDecode = makeDecodeTable<tTraceAccess>();

int32_t cycles(const tDecoded& entry, uint16_t word) {
    switch (entry.cost) {
    case tCost::None: return kBaseCycles;
    case tCost::ReadDst: return kBaseCycles + kReadCost[(word >> 3) & 7];
    case tCost::WriteDst: return kBaseCycles + kWriteCost[(word >> 3) & 7];
    case tCost::ReadWriteDst: return kBaseCycles + kReadWriteCost[(word >> 3) & 7];
    case tCost::ReadWriteSrc: return kBaseCycles + kReadWriteCost[(word >> 9) & 7];
    }
    return kBaseCycles;
}

} // namespace

// The priority masks interrupts (bit 7, as on the LSI-11), and at most one is
// entered per instruction boundary: a request that never clears still lets
// the handler run, and the slice ends. An instruction's cycles are charged
// when it is fetched; what a hook reports for a trap it raised, after it.
void Execute(int32_t budget) {
    tCore::BeginSlice(budget);
    bool entered = false;
    while (cpu.Remaining > 0) {
        if (cpu.IRQCheck && !entered && (cpu.PSW & PDP_IRQMask) == 0) {
            uint32_t address = 0;
            const int32_t index = cpuPeekIRQ(cpu, address);
            if (index >= 0) {
                const int32_t hookCycles = Interrupt(index);
                cpuAcknowledgeIRQ(cpu);
                cpu.Remaining -= hookCycles;
                entered = true;
                continue;
            }
        }
        entered = false;
        uint16_t word = 0;
        tMemoryAccess::FetchWord(word);
        const tDecoded& entry = kDecode[word >> 6];
        cpu.Remaining -= cycles(entry, word);
        cpu.Remaining -= entry.handler(word);
        if ((cpu.PSW & PDP_T) != 0 && word != kRTT) cpu.Remaining -= Trap(kTrapTrace);
    }
    tCore::EndSlice();
}

tInstr Instruction(uint16_t word) {
    switch (word >> 6) {
    case 0: return isControlWord(word) ? kControlInstructions[word & 7] : tInstr::Reserved;
    case 2: return rtsGroupInstruction(word);
    default: return kDecode[word >> 6].instr;
    }
}

bool BranchTaken(tInstr branch, uint16_t psw) {
    return taken(static_cast<unsigned>(branch) - static_cast<unsigned>(tInstr::BR) + BR, psw);
}

void ExecuteTraced(uint16_t word) { kTraceDecode[word >> 6].handler(word); }

} // namespace pdp11

int32_t PDP_InstructionCycles(uint16_t word) { return pdp11::cycles(pdp11::kDecode[word >> 6], word); }

int32_t PDP_OpcodeCost(uint16_t) { return pdp11::kOpcodeCost; }

} // namespace velmoran

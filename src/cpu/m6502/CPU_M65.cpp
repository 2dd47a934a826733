#include "cpu/m6502/CPU_M65.h"

#include "cpu/m6502/CPU_M65_ASM.h"
#include "cpu/m6502/CPU_M65_Opcodes.h"
#include "machine/CPU_CoreSkeleton.h"
#include "machine/CPU_OpcodeSwitch.h"

#include <array>
#include <cstdio>
#include <utility>

namespace velmoran {
namespace m6502 {

tCPUM65State cpu;

namespace {

// The core as the shared skeleton sees it: the record, PC and the saved fields.
struct tTraits {
    using State = tCPUM65State;
    static State& Record() { return cpu; }
    static int64_t GetPC() { return cpu.PC; }

    static constexpr uint8_t kStateVersion = 0;
    template <class Record, class Visit>
    static bool VisitState(Record& s, Visit&& visit) {
        return visit(s.A) && visit(s.X) && visit(s.Y) && visit(s.S) && visit(s.PC) && visit(s.P) &&
               visit(s.IRQEnabled) && visit(s.IRQDelay) && visit(s.PWriteMask) && visit(s.Jammed) &&
               visit(s.JamOpcode) && visit(s.Reserved) && visit(s.ResetPending);
    }
};

using tCore = tCPUCoreSkeleton<tTraits>;

constexpr uint16_t kStackPage = 0x0100;
constexpr uint16_t kNmiVector = 0xFFFA;
constexpr uint16_t kResetVector = 0xFFFC;
constexpr uint16_t kIrqVector = 0xFFFE;
constexpr uint32_t kPWriteMask = 0xDF;

constexpr std::array<uint8_t, 256> kNZ = [] {
    std::array<uint8_t, 256> table{};
    for (int r = 0; r < 256; ++r) table[r] = static_cast<uint8_t>((r == 0 ? M65_Z : 0) | (r & M65_N));
    return table;
}();

// --- Memory, stack and status helpers -------------------------------------------------------------

// PC, the cycle count and the direct path held in locals for the length of
// a slice: Execute loads them, the instructions work on them, and every call
// out of the loop is bracketed by Store and Load.
struct tSlice : tCPUSlice16<cpu, false> {
    // A pointer in page zero wraps within it: one at $FF takes its high byte from $00.
    [[gnu::always_inline]] uint16_t ReadZPWord(uint8_t z) {
        const uint8_t lo = ReadByte(z);
        return static_cast<uint16_t>(lo | (ReadByte(static_cast<uint8_t>(z + 1)) << 8));
    }

    [[gnu::always_inline]] void PushByte(uint8_t value) {
        WriteByte(kStackPage + cpu.S, value);
        --cpu.S;
    }
    [[gnu::always_inline]] void PushWord(uint16_t value) {
        PushByte(static_cast<uint8_t>(value >> 8));
        PushByte(static_cast<uint8_t>(value));
    }
    [[gnu::always_inline]] uint8_t PopByte() {
        ++cpu.S;
        return ReadByte(kStackPage + cpu.S);
    }
    [[gnu::always_inline]] uint16_t PopWord() {
        const uint8_t lo = PopByte();
        return static_cast<uint16_t>(lo | (PopByte() << 8));
    }
};

[[gnu::always_inline]] inline void setNZ(uint8_t result) {
    cpu.P = static_cast<uint16_t>((cpu.P & ~(M65_N | M65_Z)) | kNZ[result]);
}
[[gnu::always_inline]] inline void setFlag(uint8_t flag, bool on) {
    cpu.P = static_cast<uint16_t>(on ? (cpu.P | flag) : (cpu.P & ~flag));
}
[[gnu::always_inline]] inline void setLowP(uint8_t flags) {
    cpu.P = static_cast<uint16_t>((cpu.P & 0xFF00) | flags);
}
[[gnu::always_inline]] inline bool carry() { return (cpu.P & M65_C) != 0; }
// CoreID 1 is the variant whose D flag does not switch the adder to BCD.
[[gnu::always_inline]] inline bool decimalMode() { return (cpu.P & M65_D) != 0 && cpu.CoreID != 1; }

// --- Interrupt entries ----------------------------------------------------------------------------
// Rare and out of line: they run on the record, the running slice's hot
// fields stored before and loaded after.

void Enter(uint16_t vector, uint8_t pushedP) {
    tSlice s;
    s.Load();
    s.PushWord(s.pc);
    s.PushByte(pushedP);
    s.pc = s.ReadWord(vector);
    s.Store();
    M65_SetP(static_cast<uint16_t>((cpu.P | M65_I) & ~M65_D));
}

// The entries answer the cycles they cost; a script hook that takes an entry
// over adds its own time to the fixed charge.
int32_t Nmi() {
    cpu.NMIRequest = kCpuFalse;
    int32_t hookCycles = 0;
    if (cpuCallSoftInt(cpu, 0xFFFF, 0, hookCycles)) return 7 + hookCycles;
    Enter(kNmiVector, static_cast<uint8_t>(cpu.P & ~M65_B));
    return 7;
}

int32_t Irq(int32_t vector) {
    int32_t hookCycles = 0;
    if (cpuCallSoftInt(cpu, static_cast<uint16_t>(vector), 0, hookCycles)) return 7 + hookCycles;
    Enter(kIrqVector, static_cast<uint8_t>(cpu.P & ~M65_B));
    return 7;
}

// BRK's own seven cycles come from the opcode table.
int32_t Brk() {
    int32_t hookCycles = 0;
    if (cpuCallSoftInt(cpu, 0xFFFE, 0, hookCycles)) return hookCycles;
    Enter(kIrqVector, static_cast<uint8_t>(cpu.P | M65_B));
    return 0;
}

// Peeks at the bus, enters the interrupt and only then acknowledges it.
bool PollIrq() {
    uint32_t address = 0;
    const int32_t vector = cpuPeekIRQ(cpu, address);
    if (vector < 0) return false;
    const int32_t cycles = Irq(vector);
    cpuAcknowledgeIRQ(cpu);
    cpu.Remaining -= cycles;
    return true;
}

// --- Operations: read forms take the operand ------------------------------------------------------

[[gnu::always_inline]] inline void ORA(uint8_t m) { setNZ(cpu.A |= m); }
[[gnu::always_inline]] inline void AND(uint8_t m) { setNZ(cpu.A &= m); }
[[gnu::always_inline]] inline void EOR(uint8_t m) { setNZ(cpu.A ^= m); }

[[gnu::always_inline]] inline void ADC(uint8_t m) {
    uint8_t flags = 0;
    cpu.A = M65_Adc(cpu.A, m, flags);
    setLowP(flags);
}

[[gnu::always_inline]] inline void SBC(uint8_t m) {
    uint8_t flags = 0;
    cpu.A = M65_Sbc(cpu.A, m, flags);
    setLowP(flags);
}

[[gnu::always_inline]] inline void compare(uint8_t reg, uint8_t m) {
    setNZ(static_cast<uint8_t>(reg - m));
    setFlag(M65_C, reg >= m);
}

[[gnu::always_inline]] inline void CMP(uint8_t m) { compare(cpu.A, m); }
[[gnu::always_inline]] inline void CPX(uint8_t m) { compare(cpu.X, m); }
[[gnu::always_inline]] inline void CPY(uint8_t m) { compare(cpu.Y, m); }

[[gnu::always_inline]] inline void BIT(uint8_t m) {
    const uint8_t zero = (cpu.A & m) == 0 ? M65_Z : 0;
    cpu.P = static_cast<uint16_t>((cpu.P & ~(M65_N | M65_V | M65_Z)) | (m & (M65_N | M65_V)) | zero);
}

[[gnu::always_inline]] inline void LDA(uint8_t m) { setNZ(cpu.A = m); }
[[gnu::always_inline]] inline void LDX(uint8_t m) { setNZ(cpu.X = m); }
[[gnu::always_inline]] inline void LDY(uint8_t m) { setNZ(cpu.Y = m); }

// --- Operations: read-modify-write forms answer the value to write back --------------------------

[[gnu::always_inline]] inline uint8_t ASL(uint8_t m) {
    const uint8_t r = static_cast<uint8_t>(m << 1);
    setFlag(M65_C, m & 0x80);
    setNZ(r);
    return r;
}

[[gnu::always_inline]] inline uint8_t LSR(uint8_t m) {
    const uint8_t r = m >> 1;
    setFlag(M65_C, m & 0x01);
    setNZ(r);
    return r;
}

[[gnu::always_inline]] inline uint8_t ROL(uint8_t m) {
    const uint8_t r = static_cast<uint8_t>((m << 1) | (carry() ? 0x01 : 0));
    setFlag(M65_C, m & 0x80);
    setNZ(r);
    return r;
}

[[gnu::always_inline]] inline uint8_t ROR(uint8_t m) {
    const uint8_t r = static_cast<uint8_t>((m >> 1) | (carry() ? 0x80 : 0));
    setFlag(M65_C, m & 0x01);
    setNZ(r);
    return r;
}

[[gnu::always_inline]] inline uint8_t INC(uint8_t m) {
    const uint8_t r = static_cast<uint8_t>(m + 1);
    setNZ(r);
    return r;
}

[[gnu::always_inline]] inline uint8_t DEC(uint8_t m) {
    const uint8_t r = static_cast<uint8_t>(m - 1);
    setNZ(r);
    return r;
}

// The undocumented combinations run a documented modify and then a documented
// read on its result, as the chip's decoder does.
template <uint8_t (*Modify)(uint8_t), void (*Then)(uint8_t)>
[[gnu::always_inline]] inline uint8_t combined(uint8_t m) {
    const uint8_t r = Modify(m);
    Then(r);
    return r;
}

constexpr auto SLO = combined<ASL, ORA>;
constexpr auto RLA = combined<ROL, AND>;
constexpr auto SRE = combined<LSR, EOR>;
constexpr auto RRA = combined<ROR, ADC>;
constexpr auto DCP = combined<DEC, CMP>;
constexpr auto ISC = combined<INC, SBC>;

// --- Undocumented read forms ---------------------------------------------------------------------

[[gnu::always_inline]] inline void LAX(uint8_t m) {
    LDA(m);
    LDX(m);
}

[[gnu::always_inline]] inline void ANC(uint8_t m) {
    AND(m);
    setFlag(M65_C, cpu.A & 0x80);
}

[[gnu::always_inline]] inline void ALR(uint8_t m) {
    AND(m);
    cpu.A = LSR(cpu.A);
}

// AND then ROR A, with C and V taken from the adder's view of bits 6 and 5;
// in decimal mode the NMOS chip also applies its BCD fix-up to each nibble.
[[gnu::always_inline]] inline void ARR(uint8_t m) {
    const uint8_t t = cpu.A & m;
    uint8_t r = static_cast<uint8_t>((t >> 1) | (carry() ? 0x80 : 0));
    setNZ(r);
    if (!decimalMode()) {
        setFlag(M65_C, r & 0x40);
        setFlag(M65_V, ((r >> 6) ^ (r >> 5)) & 1);
        cpu.A = r;
        return;
    }
    setFlag(M65_V, (t ^ r) & 0x40);
    if ((t & 0x0F) + (t & 0x01) > 0x05) r = static_cast<uint8_t>((r & 0xF0) | ((r + 0x06) & 0x0F));
    const bool highCarry = (t & 0xF0) + (t & 0x10) > 0x50;
    if (highCarry) r = static_cast<uint8_t>(r + 0x60);
    setFlag(M65_C, highCarry);
    cpu.A = r;
}

// X := (A and X) - m, flagged like a compare.
[[gnu::always_inline]] inline void SBX(uint8_t m) {
    const uint8_t t = cpu.A & cpu.X;
    compare(t, m);
    cpu.X = static_cast<uint8_t>(t - m);
}

// ANE and LXA mix in an analogue "magic" value that varies between chips;
// $EE is the common approximation.
[[gnu::always_inline]] inline void ANE(uint8_t m) { LDA((cpu.A | 0xEE) & cpu.X & m); }
[[gnu::always_inline]] inline void LXA(uint8_t m) { LAX((cpu.A | 0xEE) & m); }

[[gnu::always_inline]] inline void LAS(uint8_t m) {
    cpu.S &= m;
    LAX(cpu.S);
}

// --- Store forms answer the byte to write --------------------------------------------------------

[[gnu::always_inline]] inline uint8_t STA() { return cpu.A; }
[[gnu::always_inline]] inline uint8_t STX() { return cpu.X; }
[[gnu::always_inline]] inline uint8_t STY() { return cpu.Y; }
[[gnu::always_inline]] inline uint8_t SAX() { return cpu.A & cpu.X; }

// The unstable stores AND this with the base address's high byte plus one.
[[gnu::always_inline]] inline uint8_t SHA() { return cpu.A & cpu.X; }
[[gnu::always_inline]] inline uint8_t SHX() { return cpu.X; }
[[gnu::always_inline]] inline uint8_t SHY() { return cpu.Y; }
[[gnu::always_inline]] inline uint8_t TAS() { return cpu.S = cpu.A & cpu.X; }

// --- Implied forms -------------------------------------------------------------------------------

[[gnu::always_inline]] inline void CLC() { setFlag(M65_C, false); }
[[gnu::always_inline]] inline void SEC() { setFlag(M65_C, true); }
[[gnu::always_inline]] inline void CLD() { setFlag(M65_D, false); }
[[gnu::always_inline]] inline void SED() { setFlag(M65_D, true); }
[[gnu::always_inline]] inline void CLV() { setFlag(M65_V, false); }
// I changes only through M65_SetP, so IRQEnabled keeps mirroring it.
[[gnu::always_inline]] inline void CLI() { M65_SetP(static_cast<uint16_t>(cpu.P & ~M65_I)); }
[[gnu::always_inline]] inline void SEI() { M65_SetP(cpu.P | M65_I); }

[[gnu::always_inline]] inline void TAX() { setNZ(cpu.X = cpu.A); }
[[gnu::always_inline]] inline void TAY() { setNZ(cpu.Y = cpu.A); }
[[gnu::always_inline]] inline void TXA() { setNZ(cpu.A = cpu.X); }
[[gnu::always_inline]] inline void TYA() { setNZ(cpu.A = cpu.Y); }
[[gnu::always_inline]] inline void TSX() { setNZ(cpu.X = cpu.S); }
[[gnu::always_inline]] inline void TXS() { cpu.S = cpu.X; }
[[gnu::always_inline]] inline void INX() { setNZ(++cpu.X); }
[[gnu::always_inline]] inline void INY() { setNZ(++cpu.Y); }
[[gnu::always_inline]] inline void DEX() { setNZ(--cpu.X); }
[[gnu::always_inline]] inline void DEY() { setNZ(--cpu.Y); }

// --- Stack forms: implied, but they touch memory -------------------------------------------------

[[gnu::always_inline]] inline void PHA(tSlice& s) { s.PushByte(cpu.A); }
[[gnu::always_inline]] inline void PHP(tSlice& s) { s.PushByte(static_cast<uint8_t>(cpu.P)); }
[[gnu::always_inline]] inline void PLA(tSlice& s) { setNZ(cpu.A = s.PopByte()); }
[[gnu::always_inline]] inline void PLP(tSlice& s) { M65_SetP(s.PopByte() | M65_B); }

[[gnu::always_inline]] inline void JSR(tSlice& s) {
    const uint16_t target = s.FetchWord();
    s.PushWord(static_cast<uint16_t>(s.pc - 1));
    s.pc = target;
}

[[gnu::always_inline]] inline void RTS(tSlice& s) { s.pc = static_cast<uint16_t>(s.PopWord() + 1); }

[[gnu::always_inline]] inline void RTI(tSlice& s) {
    const uint8_t status = s.PopByte();
    s.pc = s.PopWord();
    M65_SetP(status);
}

// --- Decoding: which kind of handler each operation gets -----------------------------------------

using tReadOp = void (*)(uint8_t);
using tModifyOp = uint8_t (*)(uint8_t);
using tStoreOp = uint8_t (*)();
using tImpliedOp = void (*)();
using tStackOp = void (*)(tSlice&);

constexpr tReadOp readOperation(tM65Op op) {
    switch (op) {
    case tM65Op::ORA: return ORA;
    case tM65Op::AND: return AND;
    case tM65Op::EOR: return EOR;
    case tM65Op::ADC: return ADC;
    case tM65Op::SBC: return SBC;
    case tM65Op::CMP: return CMP;
    case tM65Op::CPX: return CPX;
    case tM65Op::CPY: return CPY;
    case tM65Op::BIT: return BIT;
    case tM65Op::LDA: return LDA;
    case tM65Op::LDX: return LDX;
    case tM65Op::LDY: return LDY;
    case tM65Op::LAX: return LAX;
    case tM65Op::ANC: return ANC;
    case tM65Op::ALR: return ALR;
    case tM65Op::ARR: return ARR;
    case tM65Op::SBX: return SBX;
    case tM65Op::ANE: return ANE;
    case tM65Op::LXA: return LXA;
    case tM65Op::LAS: return LAS;
    default: return nullptr;
    }
}

constexpr tModifyOp modifyOperation(tM65Op op) {
    switch (op) {
    case tM65Op::ASL: return ASL;
    case tM65Op::LSR: return LSR;
    case tM65Op::ROL: return ROL;
    case tM65Op::ROR: return ROR;
    case tM65Op::INC: return INC;
    case tM65Op::DEC: return DEC;
    case tM65Op::SLO: return SLO;
    case tM65Op::RLA: return RLA;
    case tM65Op::SRE: return SRE;
    case tM65Op::RRA: return RRA;
    case tM65Op::DCP: return DCP;
    case tM65Op::ISC: return ISC;
    default: return nullptr;
    }
}

constexpr tStoreOp storeOperation(tM65Op op) {
    switch (op) {
    case tM65Op::STA: return STA;
    case tM65Op::STX: return STX;
    case tM65Op::STY: return STY;
    case tM65Op::SAX: return SAX;
    default: return nullptr;
    }
}

constexpr tStoreOp unstableStoreOperation(tM65Op op) {
    switch (op) {
    case tM65Op::SHA: return SHA;
    case tM65Op::SHX: return SHX;
    case tM65Op::SHY: return SHY;
    case tM65Op::TAS: return TAS;
    default: return nullptr;
    }
}

constexpr tImpliedOp impliedOperation(tM65Op op) {
    switch (op) {
    case tM65Op::CLC: return CLC;
    case tM65Op::SEC: return SEC;
    case tM65Op::CLD: return CLD;
    case tM65Op::SED: return SED;
    case tM65Op::CLV: return CLV;
    case tM65Op::CLI: return CLI;
    case tM65Op::SEI: return SEI;
    case tM65Op::TAX: return TAX;
    case tM65Op::TAY: return TAY;
    case tM65Op::TXA: return TXA;
    case tM65Op::TYA: return TYA;
    case tM65Op::TSX: return TSX;
    case tM65Op::TXS: return TXS;
    case tM65Op::INX: return INX;
    case tM65Op::INY: return INY;
    case tM65Op::DEX: return DEX;
    case tM65Op::DEY: return DEY;
    default: return nullptr;
    }
}

constexpr tStackOp stackOperation(tM65Op op) {
    switch (op) {
    case tM65Op::PHA: return PHA;
    case tM65Op::PHP: return PHP;
    case tM65Op::PLA: return PLA;
    case tM65Op::PLP: return PLP;
    case tM65Op::JSR: return JSR;
    case tM65Op::RTS: return RTS;
    case tM65Op::RTI: return RTI;
    default: return nullptr;
    }
}

constexpr bool isBranch(tM65Op op) {
    switch (op) {
    case tM65Op::BPL:
    case tM65Op::BMI:
    case tM65Op::BVC:
    case tM65Op::BVS:
    case tM65Op::BCC:
    case tM65Op::BCS:
    case tM65Op::BNE:
    case tM65Op::BEQ: return true;
    default: return false;
    }
}

// The effective address of a memory operand, its operand bytes fetched.
// `pageCross` is set for (zp),Y, whose read forms pay a cycle when adding Y
// carries into the pointer's high byte.
template <tM65Mode Mode>
[[gnu::always_inline]] inline uint16_t Address(tSlice& s, [[maybe_unused]] int32_t& pageCross) {
    using enum tM65Mode;
    if constexpr (Mode == Zp) {
        return s.FetchByte();
    } else if constexpr (Mode == ZpX) {
        return static_cast<uint8_t>(s.FetchByte() + cpu.X);
    } else if constexpr (Mode == ZpY) {
        return static_cast<uint8_t>(s.FetchByte() + cpu.Y);
    } else if constexpr (Mode == Abs) {
        return s.FetchWord();
    } else if constexpr (Mode == AbsX) {
        return static_cast<uint16_t>(s.FetchWord() + cpu.X);
    } else if constexpr (Mode == AbsY) {
        return static_cast<uint16_t>(s.FetchWord() + cpu.Y);
    } else if constexpr (Mode == IndX) {
        return s.ReadZPWord(static_cast<uint8_t>(s.FetchByte() + cpu.X));
    } else if constexpr (Mode == IndY) {
        const uint16_t pointer = s.ReadZPWord(s.FetchByte());
        pageCross = ((pointer & 0xFF) + cpu.Y) >> 8;
        return static_cast<uint16_t>(pointer + cpu.Y);
    } else if constexpr (Mode == Ind) {
        // The NMOS chip does not carry into the pointer's high byte: JMP ($10FF)
        // takes its high byte from $1000.
        const uint16_t pointer = s.FetchWord();
        const uint8_t lo = s.ReadByte(pointer);
        const uint8_t hi = s.ReadByte((pointer & 0xFF00) | static_cast<uint8_t>(pointer + 1));
        return static_cast<uint16_t>(lo | (hi << 8));
    } else {
        static_assert(Mode == Zp, "not a memory operand");
    }
}

// SHA, SHX, SHY and TAS: the stored value is ANDed with the base address's
// high byte plus one, and when indexing crosses a page that value also
// replaces the address's high byte (the common model of these unstable stores).
template <tM65Mode Mode, tStoreOp Source>
[[gnu::always_inline]] inline void UnstableStore(tSlice& s) {
    uint16_t base = 0;
    uint8_t index = 0;
    if constexpr (Mode == tM65Mode::IndY) {
        base = s.ReadZPWord(s.FetchByte());
        index = cpu.Y;
    } else {
        base = s.FetchWord();
        index = Mode == tM65Mode::AbsX ? cpu.X : cpu.Y;
    }
    const uint8_t value = Source() & static_cast<uint8_t>((base >> 8) + 1);
    uint16_t target = static_cast<uint16_t>(base + index);
    if ((base & 0xFF) + index > 0xFF) target = static_cast<uint16_t>((target & 0x00FF) | (value << 8));
    s.WriteByte(target, value);
}

// Bits 7-6 of a branch opcode pick the flag (N, V, C, Z), bit 5 the value
// on which the branch is taken.
template <unsigned Opcode>
[[gnu::always_inline]] inline int32_t Branch(tSlice& s) {
    constexpr uint8_t flags[4] = {M65_N, M65_V, M65_C, M65_Z};
    constexpr uint8_t flag = flags[Opcode >> 6];
    constexpr bool takenWhenSet = (Opcode & 0x20) != 0;
    const int8_t offset = static_cast<int8_t>(s.FetchByte());
    if (((cpu.P & flag) != 0) != takenWhenSet) return 0;
    s.pc = static_cast<uint16_t>(s.pc + offset);
    return 1;
}

// A JAM opcode locks the chip: PC stays on it and only a reset frees it.
int32_t Jam(uint8_t opcode) {
    --cpu.PC;
    cpu.Jammed = kCpuTrue;
    cpu.JamOpcode = opcode;
    char text[48];
    std::snprintf(text, sizeof text, "M6502 halted: JAM opcode $%02X at $%04X", opcode, cpu.PC);
    cpuRaiseFault(cpu, text); // also ends the slice
    return 0;
}

// What each opcode does, generated from the opcode map; answers the cycles it
// costs beyond the table's base count. Forced inline, with every form it
// uses: the instruction loop is one switch with the instruction's code in its case.
template <unsigned Opcode>
[[gnu::always_inline]] inline int32_t Step(tSlice& s) {
    constexpr tM65Opcode entry = M65_Opcodes[Opcode];
    constexpr tM65Mode mode = entry.mode;
    [[maybe_unused]] int32_t extra = 0;
    if constexpr (constexpr tReadOp read = readOperation(entry.op); read != nullptr) {
        if constexpr (mode == tM65Mode::Imm) {
            read(s.FetchByte());
        } else {
            read(s.ReadByte(Address<mode>(s, extra)));
        }
        return extra;
    } else if constexpr (constexpr tModifyOp modify = modifyOperation(entry.op); modify != nullptr) {
        if constexpr (mode == tM65Mode::Acc) {
            cpu.A = modify(cpu.A);
        } else {
            const uint16_t ea = Address<mode>(s, extra);
            s.WriteByte(ea, modify(s.ReadByte(ea)));
        }
        return 0;
    } else if constexpr (constexpr tStoreOp store = storeOperation(entry.op); store != nullptr) {
        const uint16_t ea = Address<mode>(s, extra);
        s.WriteByte(ea, store());
        return 0;
    } else if constexpr (constexpr tStoreOp unstableStore = unstableStoreOperation(entry.op);
                         unstableStore != nullptr) {
        UnstableStore<mode, unstableStore>(s);
        return 0;
    } else if constexpr (constexpr tImpliedOp implied = impliedOperation(entry.op); implied != nullptr) {
        implied();
        return 0;
    } else if constexpr (constexpr tStackOp stack = stackOperation(entry.op); stack != nullptr) {
        stack(s);
        return 0;
    } else if constexpr (isBranch(entry.op)) {
        return Branch<Opcode>(s);
    } else if constexpr (entry.op == tM65Op::JMP) {
        s.pc = Address<mode>(s, extra);
        return 0;
    } else if constexpr (entry.op == tM65Op::NOP) {
        // The NOP forms fetch their operand bytes and touch no data.
        if constexpr (M65_OperandLength(mode) == 1) s.FetchByte();
        if constexpr (M65_OperandLength(mode) == 2) s.FetchWord();
        return 0;
    } else if constexpr (entry.op == tM65Op::BRK) {
        s.FetchByte();
        return cpuOutOfSlice(s, Brk);
    } else {
        static_assert(entry.op == tM65Op::JAM, "an operation without a handler");
        return cpuOutOfSlice(s, [] { return Jam(Opcode); });
    }
}

// --- Record operations ---------------------------------------------------------------------------

void Reset();

void Init() {
    cpu.TotalCycles = 0;
    cpu.SliceCycles = 0;
    Reset();
}

// The chip comes out of reset with I set and S at $FD (the reset sequence's
// three suppressed pushes); PC waits for the first Execute.
void Reset() {
    cpu.A = cpu.X = cpu.Y = 0;
    cpu.S = 0xFD;
    M65_SetP(M65_Z | M65_I);
    cpu.IRQCheck = kCpuTrue;
    cpu.IRQDelay = 0;
    cpu.Budget = cpu.Remaining = 0;
    cpu.ResetPending = kCpuTrue;
    cpu.NMIRequest = kCpuFalse;
    cpu.Jammed = 0;
    cpu.JamOpcode = 0;
}

void Execute(int32_t cycles) {
    tSlice s;
    if (cpu.ResetPending) {
        s.Load();
        cpu.PC = s.ReadWord(kResetVector);
        cpu.ResetPending = 0;
    }
    tCore::BeginSlice(cycles);
    // A locked-up chip lets the slice's time pass without running anything.
    if (cpu.Jammed && cpu.Remaining > 0) cpu.Remaining = 0;

    static void* const kHandlers[256] = {VELMORAN_OPCODE_LIST(VELMORAN_OPCODE_LABEL)};
    s.Load();
    uint8_t opcode;
// The instruction boundary and the next fetch, repeated at the end of every
// handler so that each has its own indirect jump (predicted from the
// instruction before it) instead of all sharing one. The base cycles are
// charged at the fetch, before the instruction runs: a handler it reaches
// reads the cycles run so far.
#define VELMORAN_M65_FETCH                                                                                   \
    do {                                                                                                     \
        opcode = s.FetchByte();                                                                              \
        s.remaining -= M65_Opcodes[opcode].cycles;                                                           \
        goto* kHandlers[opcode];                                                                             \
    } while (0)
#define VELMORAN_M65_NEXT                                                                                    \
    do {                                                                                                     \
        if (s.remaining <= 0) goto done;                                                                     \
        if ((cpu.NMIRequest | (cpu.IRQCheck & cpu.IRQEnabled)) != 0) goto boundary;                          \
        VELMORAN_M65_FETCH;                                                                                  \
    } while (0)
next:
    VELMORAN_M65_NEXT;
boundary:
    if (cpu.NMIRequest) {
        const int32_t entryCycles = cpuOutOfSlice(s, Nmi);
        s.remaining -= entryCycles;
        goto next;
    }
    if (cpu.IRQCheck && cpu.IRQEnabled) {
        if (cpu.IRQDelay)
            --cpu.IRQDelay;
        else if (cpuOutOfSlice(s, PollIrq))
            goto next;
    }
    VELMORAN_M65_FETCH;
#define VELMORAN_M65_OP(n)                                                                                   \
    velmoran_op_##n : s.remaining -= Step<(n)>(s);                                                           \
    VELMORAN_M65_NEXT;
    VELMORAN_OPCODE_LIST(VELMORAN_M65_OP)
#undef VELMORAN_M65_OP
#undef VELMORAN_M65_NEXT
#undef VELMORAN_M65_FETCH
done:
    s.Store();
    tCore::EndSlice();
}

} // namespace
} // namespace m6502

// --- Public entry points -------------------------------------------------------------------------

using m6502::cpu;
using m6502::decimalMode;
using m6502::kNZ;

uint8_t M65_Adc(uint8_t a, uint8_t m, uint8_t& flags) {
    const uint8_t p = static_cast<uint8_t>(cpu.P);
    const unsigned carryIn = p & M65_C;
    if (decimalMode()) {
        // Only C is decimal; N, V and Z keep their values.
        unsigned lo = (a & 0x0F) + (m & 0x0F) + carryIn;
        if (lo > 9) lo += 6;
        unsigned hi = (a >> 4) + (m >> 4) + (lo > 0x0F ? 1 : 0);
        if (hi > 9) hi += 6;
        flags = static_cast<uint8_t>((p & ~M65_C) | (hi > 0x0F ? M65_C : 0));
        return static_cast<uint8_t>((lo & 0x0F) | ((hi & 0x0F) << 4));
    }
    const unsigned s = a + m + carryIn;
    const bool overflow = ((a ^ s) & ~(a ^ m) & 0x80) != 0;
    flags =
        static_cast<uint8_t>((p & 0x3C) | kNZ[s & 0xFF] | (overflow ? M65_V : 0) | (s > 0xFF ? M65_C : 0));
    return static_cast<uint8_t>(s);
}

uint8_t M65_Sbc(uint8_t a, uint8_t m, uint8_t& flags) {
    const uint8_t p = static_cast<uint8_t>(cpu.P);
    const unsigned borrowIn = (p & M65_C) ? 0 : 1;
    if (decimalMode()) {
        // Each nibble borrows when its 8-bit difference has bit 4 set.
        uint8_t lo = static_cast<uint8_t>((a & 0x0F) - (m & 0x0F) - borrowIn);
        if (lo & 0x10) lo = static_cast<uint8_t>(lo - 6);
        uint8_t hi = static_cast<uint8_t>((a >> 4) - (m >> 4) - ((lo & 0x10) >> 4));
        if (hi & 0x10) hi = static_cast<uint8_t>(hi - 6);
        flags = static_cast<uint8_t>((p & ~M65_C) | (hi <= 0x0F ? M65_C : 0));
        return static_cast<uint8_t>((lo & 0x0F) | ((hi & 0x0F) << 4));
    }
    const int s = a - m - static_cast<int>(borrowIn);
    const bool overflow = ((a ^ s) & (a ^ m) & 0x80) != 0;
    flags = static_cast<uint8_t>((p & 0x3C) | kNZ[s & 0xFF] | (overflow ? M65_V : 0) | (s >= 0 ? M65_C : 0));
    return static_cast<uint8_t>(s);
}

void M65_SetP(uint16_t value) {
    cpu.P = static_cast<uint16_t>((cpu.P & ~cpu.PWriteMask) | (value & cpu.PWriteMask));
    cpu.IRQEnabled = cpuTruth((cpu.P & M65_I) == 0);
}

void M65_SetPC(uint16_t pc) {
    m6502::tCore::StopSlice();
    cpu.PC = pc;
    cpu.ResetPending = 0;
}

tCPU_Object& M65_Holder() {
    static tCPU_Object holder(&cpu);
    return holder;
}

bool M65_IsCore(const tCPUContext* context) { return context == &cpu; }

tCPUM65State* M65_CreateCore() {
    using namespace m6502;
    tCPUM65State& core =
        tCore::Fill({.Init = Init, .Reset = Reset, .Execute = Execute, .Disassemble = M65_Disassemble});
    core.CoreID = 0;
    core.Frequency = 1'000'000;
    core.Name.assign("M6502");
    core.AddressMask = 0xFFFF;
    core.RecompileBlocks = kCpuTrue;
    core.PWriteMask = kPWriteMask;
    core.P = M65_U;
    return &core;
}

} // namespace velmoran

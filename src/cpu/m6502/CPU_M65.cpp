#include "cpu/m6502/CPU_M65.h"

#include "cpu/m6502/CPU_M65_ASM.h"
#include "cpu/m6502/CPU_M65_Opcodes.h"

#include <array>
#include <cstdio>
#include <utility>

namespace velmoran {

namespace {

tCPUM65State Record;
tCPUM65State* const M65 = &Record;
bool Created = false;

constexpr uint16_t kStackPage = 0x0100;
constexpr uint16_t kNmiVector = 0xFFFA;
constexpr uint16_t kResetVector = 0xFFFC;
constexpr uint16_t kIrqVector = 0xFFFE;
constexpr uint32_t kPWriteMask = 0xDF;
constexpr uint8_t kStateVersion = 0;

uint32_t M65_StopSlice();

constexpr std::array<uint8_t, 256> kNZ = [] {
    std::array<uint8_t, 256> table{};
    for (int r = 0; r < 256; ++r) table[r] = static_cast<uint8_t>((r == 0 ? M65_Z : 0) | (r & M65_N));
    return table;
}();

// --- Memory, stack and status helpers -------------------------------------------------------------

inline uint8_t M65_FetchByte() {
    const uint8_t value = cpuFetchByte(*M65, M65->PC);
    ++M65->PC;
    return value;
}

inline uint16_t M65_FetchWord() {
    const uint16_t value = cpuFetchWord(*M65, M65->PC);
    M65->PC += 2;
    return value;
}

inline uint8_t M65_ReadByte(uint16_t addr) { return cpuReadByte(*M65, addr); }
inline void M65_WriteByte(uint16_t addr, uint8_t value) { cpuWriteByte(*M65, addr, value); }
inline uint16_t M65_ReadWord(uint16_t addr) { return cpuReadWord(*M65, addr); }

// A pointer in page zero wraps within it: one at $FF takes its high byte from $00.
inline uint16_t M65_ReadZPWord(uint8_t z) {
    const uint8_t lo = M65_ReadByte(z);
    return static_cast<uint16_t>(lo | (M65_ReadByte(static_cast<uint8_t>(z + 1)) << 8));
}

inline void M65_PushByte(uint8_t value) {
    M65_WriteByte(kStackPage + M65->S, value);
    --M65->S;
}

inline void M65_PushWord(uint16_t value) {
    M65_PushByte(static_cast<uint8_t>(value >> 8));
    M65_PushByte(static_cast<uint8_t>(value));
}

inline uint8_t M65_PopByte() {
    ++M65->S;
    return M65_ReadByte(kStackPage + M65->S);
}

inline uint16_t M65_PopWord() {
    const uint8_t lo = M65_PopByte();
    return static_cast<uint16_t>(lo | (M65_PopByte() << 8));
}

inline void setNZ(uint8_t result) {
    M65->P = static_cast<uint16_t>((M65->P & ~(M65_N | M65_Z)) | kNZ[result]);
}
inline void setFlag(uint8_t flag, bool on) {
    M65->P = static_cast<uint16_t>(on ? (M65->P | flag) : (M65->P & ~flag));
}
inline void setLowP(uint8_t flags) { M65->P = static_cast<uint16_t>((M65->P & 0xFF00) | flags); }
inline bool carry() { return (M65->P & M65_C) != 0; }
// CoreID 1 is the variant whose D flag does not switch the adder to BCD.
inline bool decimalMode() { return (M65->P & M65_D) != 0 && M65->CoreID != 1; }

// --- Interrupt entries ----------------------------------------------------------------------------

void M65_Enter(uint16_t vector, uint8_t pushedP) {
    M65_PushWord(M65->PC);
    M65_PushByte(pushedP);
    M65->PC = M65_ReadWord(vector);
    M65_SetP(static_cast<uint16_t>((M65->P | M65_I) & ~M65_D));
}

// The entries answer the cycles they cost; a script hook that takes an entry
// over adds its own time to the fixed charge.
int32_t M65_Nmi() {
    M65->NMIRequest = 0;
    int32_t hookCycles = 0;
    if (cpuCallSoftInt(*M65, 0xFFFF, 0, hookCycles)) return 7 + hookCycles;
    M65_Enter(kNmiVector, static_cast<uint8_t>(M65->P & ~M65_B));
    return 7;
}

int32_t M65_Irq(int32_t vector) {
    int32_t hookCycles = 0;
    if (cpuCallSoftInt(*M65, static_cast<uint16_t>(vector), 0, hookCycles)) return 7 + hookCycles;
    M65_Enter(kIrqVector, static_cast<uint8_t>(M65->P & ~M65_B));
    return 7;
}

// BRK's own seven cycles come from the opcode table.
int32_t M65_Brk() {
    int32_t hookCycles = 0;
    if (cpuCallSoftInt(*M65, 0xFFFE, 0, hookCycles)) return hookCycles;
    M65_Enter(kIrqVector, static_cast<uint8_t>(M65->P | M65_B));
    return 0;
}

// Peeks at the bus, enters the interrupt and only then acknowledges it.
bool M65_PollIrq() {
    uint32_t address = 0;
    const int32_t vector = cpuPeekIRQ(*M65, address);
    if (vector < 0) return false;
    const int32_t cycles = M65_Irq(vector);
    cpuAcknowledgeIRQ(*M65);
    M65->Remaining -= cycles;
    return true;
}

// --- Operations: read forms take the operand ------------------------------------------------------

void ORA(uint8_t m) { setNZ(M65->A |= m); }
void AND(uint8_t m) { setNZ(M65->A &= m); }
void EOR(uint8_t m) { setNZ(M65->A ^= m); }

void ADC(uint8_t m) {
    uint8_t flags = 0;
    M65->A = M65_Adc(M65->A, m, flags);
    setLowP(flags);
}

void SBC(uint8_t m) {
    uint8_t flags = 0;
    M65->A = M65_Sbc(M65->A, m, flags);
    setLowP(flags);
}

void compare(uint8_t reg, uint8_t m) {
    setNZ(static_cast<uint8_t>(reg - m));
    setFlag(M65_C, reg >= m);
}

void CMP(uint8_t m) { compare(M65->A, m); }
void CPX(uint8_t m) { compare(M65->X, m); }
void CPY(uint8_t m) { compare(M65->Y, m); }

void BIT(uint8_t m) {
    const uint8_t zero = (M65->A & m) == 0 ? M65_Z : 0;
    M65->P = static_cast<uint16_t>((M65->P & ~(M65_N | M65_V | M65_Z)) | (m & (M65_N | M65_V)) | zero);
}

void LDA(uint8_t m) { setNZ(M65->A = m); }
void LDX(uint8_t m) { setNZ(M65->X = m); }
void LDY(uint8_t m) { setNZ(M65->Y = m); }

// --- Operations: read-modify-write forms answer the value to write back --------------------------

uint8_t ASL(uint8_t m) {
    const uint8_t r = static_cast<uint8_t>(m << 1);
    setFlag(M65_C, m & 0x80);
    setNZ(r);
    return r;
}

uint8_t LSR(uint8_t m) {
    const uint8_t r = m >> 1;
    setFlag(M65_C, m & 0x01);
    setNZ(r);
    return r;
}

uint8_t ROL(uint8_t m) {
    const uint8_t r = static_cast<uint8_t>((m << 1) | (carry() ? 0x01 : 0));
    setFlag(M65_C, m & 0x80);
    setNZ(r);
    return r;
}

uint8_t ROR(uint8_t m) {
    const uint8_t r = static_cast<uint8_t>((m >> 1) | (carry() ? 0x80 : 0));
    setFlag(M65_C, m & 0x01);
    setNZ(r);
    return r;
}

uint8_t INC(uint8_t m) {
    const uint8_t r = static_cast<uint8_t>(m + 1);
    setNZ(r);
    return r;
}

uint8_t DEC(uint8_t m) {
    const uint8_t r = static_cast<uint8_t>(m - 1);
    setNZ(r);
    return r;
}

// The undocumented combinations run a documented modify and then a documented
// read on its result, as the chip's decoder does.
template <uint8_t (*Modify)(uint8_t), void (*Then)(uint8_t)>
uint8_t combined(uint8_t m) {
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

void LAX(uint8_t m) {
    LDA(m);
    LDX(m);
}

void ANC(uint8_t m) {
    AND(m);
    setFlag(M65_C, M65->A & 0x80);
}

void ALR(uint8_t m) {
    AND(m);
    M65->A = LSR(M65->A);
}

// AND then ROR A, with C and V taken from the adder's view of bits 6 and 5;
// in decimal mode the NMOS chip also applies its BCD fix-up to each nibble.
void ARR(uint8_t m) {
    const uint8_t t = M65->A & m;
    uint8_t r = static_cast<uint8_t>((t >> 1) | (carry() ? 0x80 : 0));
    setNZ(r);
    if (!decimalMode()) {
        setFlag(M65_C, r & 0x40);
        setFlag(M65_V, ((r >> 6) ^ (r >> 5)) & 1);
        M65->A = r;
        return;
    }
    setFlag(M65_V, (t ^ r) & 0x40);
    if ((t & 0x0F) + (t & 0x01) > 0x05) r = static_cast<uint8_t>((r & 0xF0) | ((r + 0x06) & 0x0F));
    const bool highCarry = (t & 0xF0) + (t & 0x10) > 0x50;
    if (highCarry) r = static_cast<uint8_t>(r + 0x60);
    setFlag(M65_C, highCarry);
    M65->A = r;
}

// X := (A and X) - m, flagged like a compare.
void SBX(uint8_t m) {
    const uint8_t t = M65->A & M65->X;
    compare(t, m);
    M65->X = static_cast<uint8_t>(t - m);
}

// ANE and LXA mix in an analogue "magic" value that varies between chips;
// $EE is the common approximation.
void ANE(uint8_t m) { LDA((M65->A | 0xEE) & M65->X & m); }
void LXA(uint8_t m) { LAX((M65->A | 0xEE) & m); }

void LAS(uint8_t m) {
    M65->S &= m;
    LAX(M65->S);
}

// --- Store forms answer the byte to write --------------------------------------------------------

uint8_t STA() { return M65->A; }
uint8_t STX() { return M65->X; }
uint8_t STY() { return M65->Y; }
uint8_t SAX() { return M65->A & M65->X; }

// The unstable stores AND this with the base address's high byte plus one.
uint8_t SHA() { return M65->A & M65->X; }
uint8_t SHX() { return M65->X; }
uint8_t SHY() { return M65->Y; }
uint8_t TAS() { return M65->S = M65->A & M65->X; }

// --- Implied forms -------------------------------------------------------------------------------

void CLC() { setFlag(M65_C, false); }
void SEC() { setFlag(M65_C, true); }
void CLD() { setFlag(M65_D, false); }
void SED() { setFlag(M65_D, true); }
void CLV() { setFlag(M65_V, false); }
// I changes only through M65_SetP, so IRQEnabled keeps mirroring it.
void CLI() { M65_SetP(static_cast<uint16_t>(M65->P & ~M65_I)); }
void SEI() { M65_SetP(M65->P | M65_I); }

void TAX() { setNZ(M65->X = M65->A); }
void TAY() { setNZ(M65->Y = M65->A); }
void TXA() { setNZ(M65->A = M65->X); }
void TYA() { setNZ(M65->A = M65->Y); }
void TSX() { setNZ(M65->X = M65->S); }
void TXS() { M65->S = M65->X; }
void INX() { setNZ(++M65->X); }
void INY() { setNZ(++M65->Y); }
void DEX() { setNZ(--M65->X); }
void DEY() { setNZ(--M65->Y); }

void PHA() { M65_PushByte(M65->A); }
void PHP() { M65_PushByte(static_cast<uint8_t>(M65->P)); }
void PLA() { setNZ(M65->A = M65_PopByte()); }
void PLP() { M65_SetP(M65_PopByte() | M65_B); }

void JSR() {
    const uint16_t target = M65_FetchWord();
    M65_PushWord(static_cast<uint16_t>(M65->PC - 1));
    M65->PC = target;
}

void RTS() { M65->PC = static_cast<uint16_t>(M65_PopWord() + 1); }

void RTI() {
    const uint8_t status = M65_PopByte();
    M65->PC = M65_PopWord();
    M65_SetP(status);
}

// --- Decoding: which kind of handler each operation gets -----------------------------------------

using tReadOp = void (*)(uint8_t);
using tModifyOp = uint8_t (*)(uint8_t);
using tStoreOp = uint8_t (*)();
using tImpliedOp = void (*)();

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
uint16_t M65_Address([[maybe_unused]] int32_t& pageCross) {
    using enum tM65Mode;
    if constexpr (Mode == Zp) {
        return M65_FetchByte();
    } else if constexpr (Mode == ZpX) {
        return static_cast<uint8_t>(M65_FetchByte() + M65->X);
    } else if constexpr (Mode == ZpY) {
        return static_cast<uint8_t>(M65_FetchByte() + M65->Y);
    } else if constexpr (Mode == Abs) {
        return M65_FetchWord();
    } else if constexpr (Mode == AbsX) {
        return static_cast<uint16_t>(M65_FetchWord() + M65->X);
    } else if constexpr (Mode == AbsY) {
        return static_cast<uint16_t>(M65_FetchWord() + M65->Y);
    } else if constexpr (Mode == IndX) {
        return M65_ReadZPWord(static_cast<uint8_t>(M65_FetchByte() + M65->X));
    } else if constexpr (Mode == IndY) {
        const uint16_t pointer = M65_ReadZPWord(M65_FetchByte());
        pageCross = ((pointer & 0xFF) + M65->Y) >> 8;
        return static_cast<uint16_t>(pointer + M65->Y);
    } else if constexpr (Mode == Ind) {
        // The NMOS chip does not carry into the pointer's high byte: JMP ($10FF)
        // takes its high byte from $1000.
        const uint16_t pointer = M65_FetchWord();
        const uint8_t lo = M65_ReadByte(pointer);
        const uint8_t hi = M65_ReadByte((pointer & 0xFF00) | static_cast<uint8_t>(pointer + 1));
        return static_cast<uint16_t>(lo | (hi << 8));
    } else {
        static_assert(Mode == Zp, "not a memory operand");
    }
}

// SHA, SHX, SHY and TAS: the stored value is ANDed with the base address's
// high byte plus one, and when indexing crosses a page that value also
// replaces the address's high byte (the common model of these unstable stores).
template <tM65Mode Mode, tStoreOp Source>
void M65_UnstableStore() {
    uint16_t base = 0;
    uint8_t index = 0;
    if constexpr (Mode == tM65Mode::IndY) {
        base = M65_ReadZPWord(M65_FetchByte());
        index = M65->Y;
    } else {
        base = M65_FetchWord();
        index = Mode == tM65Mode::AbsX ? M65->X : M65->Y;
    }
    const uint8_t value = Source() & static_cast<uint8_t>((base >> 8) + 1);
    uint16_t target = static_cast<uint16_t>(base + index);
    if ((base & 0xFF) + index > 0xFF) target = static_cast<uint16_t>((target & 0x00FF) | (value << 8));
    M65_WriteByte(target, value);
}

// Bits 7-6 of a branch opcode pick the flag (N, V, C, Z), bit 5 the value
// on which the branch is taken.
template <unsigned Opcode>
int32_t M65_Branch() {
    constexpr uint8_t flags[4] = {M65_N, M65_V, M65_C, M65_Z};
    constexpr uint8_t flag = flags[Opcode >> 6];
    constexpr bool takenWhenSet = (Opcode & 0x20) != 0;
    const int8_t offset = static_cast<int8_t>(M65_FetchByte());
    if (((M65->P & flag) != 0) != takenWhenSet) return 0;
    M65->PC = static_cast<uint16_t>(M65->PC + offset);
    return 1;
}

void M65_DescribeJam() {
    std::snprintf(M65->JamMessage, sizeof M65->JamMessage, "M6502 halted: JAM opcode $%02X at $%04X",
                  M65->JamOpcode, M65->PC);
}

// A JAM opcode locks the chip: PC stays on it and only a reset frees it.
void M65_Jam(uint8_t opcode) {
    --M65->PC;
    M65->Jammed = 0xFF;
    M65->JamOpcode = opcode;
    M65_DescribeJam();
    M65_StopSlice();
}

// One handler per opcode, generated from the opcode map; each answers the
// cycles it costs beyond the table's base count.
template <unsigned Opcode>
int32_t M65_Step() {
    constexpr tM65Opcode entry = M65_Opcodes[Opcode];
    constexpr tM65Mode mode = entry.mode;
    [[maybe_unused]] int32_t extra = 0;
    if constexpr (constexpr tReadOp read = readOperation(entry.op); read != nullptr) {
        if constexpr (mode == tM65Mode::Imm) {
            read(M65_FetchByte());
        } else {
            read(M65_ReadByte(M65_Address<mode>(extra)));
        }
        return extra;
    } else if constexpr (constexpr tModifyOp modify = modifyOperation(entry.op); modify != nullptr) {
        if constexpr (mode == tM65Mode::Acc) {
            M65->A = modify(M65->A);
        } else {
            const uint16_t ea = M65_Address<mode>(extra);
            M65_WriteByte(ea, modify(M65_ReadByte(ea)));
        }
        return 0;
    } else if constexpr (constexpr tStoreOp store = storeOperation(entry.op); store != nullptr) {
        const uint16_t ea = M65_Address<mode>(extra);
        M65_WriteByte(ea, store());
        return 0;
    } else if constexpr (constexpr tStoreOp unstableStore = unstableStoreOperation(entry.op);
                         unstableStore != nullptr) {
        M65_UnstableStore<mode, unstableStore>();
        return 0;
    } else if constexpr (constexpr tImpliedOp implied = impliedOperation(entry.op); implied != nullptr) {
        implied();
        return 0;
    } else if constexpr (isBranch(entry.op)) {
        return M65_Branch<Opcode>();
    } else if constexpr (entry.op == tM65Op::JMP) {
        M65->PC = M65_Address<mode>(extra);
        return 0;
    } else if constexpr (entry.op == tM65Op::NOP) {
        // The NOP forms fetch their operand bytes and touch no data.
        if constexpr (M65_OperandLength(mode) == 1) M65_FetchByte();
        if constexpr (M65_OperandLength(mode) == 2) M65_FetchWord();
        return 0;
    } else if constexpr (entry.op == tM65Op::BRK) {
        M65_FetchByte();
        return M65_Brk();
    } else {
        static_assert(entry.op == tM65Op::JAM, "an operation without a handler");
        M65_Jam(Opcode);
        return 0;
    }
}

using tHandler = int32_t (*)();

template <size_t... Opcodes>
constexpr std::array<tHandler, 256> makeHandlers(std::index_sequence<Opcodes...>) {
    return {&M65_Step<Opcodes>...};
}

constexpr std::array<tHandler, 256> kHandlers = makeHandlers(std::make_index_sequence<256>{});

// --- Record operations ---------------------------------------------------------------------------

void M65_Reset();

void M65_Init() {
    M65->TotalCycles = 0;
    M65->SliceCycles = 0;
    M65_Reset();
}

// The chip comes out of reset with I set and S at $FD (the reset sequence's
// three suppressed pushes); PC waits for the first Execute.
void M65_Reset() {
    M65->A = M65->X = M65->Y = 0;
    M65->S = 0xFD;
    M65_SetP(M65_Z | M65_I);
    M65->IRQCheck = 0xFF;
    M65->IRQDelay = 0;
    M65->Budget = M65->Remaining = 0;
    M65->ResetPending = 0xFF;
    M65->NMIRequest = 0;
    M65->Jammed = 0;
    M65->JamOpcode = 0;
    M65->JamMessage[0] = '\0';
}

void M65_Execute(int32_t cycles) {
    tCPUM65State& cpu = *M65;
    if (cpu.ResetPending) {
        cpu.PC = M65_ReadWord(kResetVector);
        cpu.ResetPending = 0;
    }
    cpu.SliceCycles = 0;
    cpu.Budget = cycles;
    cpu.Remaining = cycles;
    // A locked-up chip lets the slice's time pass without running anything.
    if (cpu.Jammed && cpu.Remaining > 0) cpu.Remaining = 0;

    // Remaining lives in the record, not a local, so that a StopSlice from a
    // memory or interrupt callback ends the loop after the current instruction.
    while (cpu.Remaining > 0) {
        if (cpu.NMIRequest) {
            const int32_t entryCycles = M65_Nmi();
            cpu.Remaining -= entryCycles;
            continue;
        }
        if (cpu.IRQCheck && cpu.IRQEnabled) {
            if (cpu.IRQDelay)
                --cpu.IRQDelay;
            else if (M65_PollIrq())
                continue;
        }
        const uint8_t opcode = M65_FetchByte();
        const int32_t extra = kHandlers[opcode]();
        cpu.Remaining -= M65_Opcodes[opcode].cycles + extra;
    }

    int32_t used = cpu.Budget - cpu.Remaining;
    if (used == 0) used = 1;
    cpu.SliceCycles = used;
    cpu.TotalCycles += used;
    cpu.Budget = 0;
    cpu.Remaining = 0;
}

uint32_t M65_StopSlice() {
    M65->Budget -= M65->Remaining;
    M65->Remaining = 0;
    return M65->PC;
}

uint32_t M65_Reserved4() { return 0; }
uint32_t M65_Reserved8() { return 0; }
uint32_t M65_Reserved9() { return 0; }

// The state's fields in saved order, each with its width; the version byte
// comes first and is handled apart.
template <typename Visit>
bool M65_StateFields(tCPUM65State& cpu, Visit&& visit) {
    return visit(&cpu.A, 1) && visit(&cpu.X, 1) && visit(&cpu.Y, 1) && visit(&cpu.S, 1) &&
           visit(&cpu.PC, 2) && visit(&cpu.P, 2) && visit(&cpu.IRQEnabled, 1) && visit(&cpu.IRQDelay, 1) &&
           visit(&cpu.PWriteMask, 4) && visit(&cpu.Jammed, 1) && visit(&cpu.JamOpcode, 1) &&
           visit(cpu.Reserved, sizeof cpu.Reserved) && visit(&cpu.ResetPending, 1);
}

bool M65_SaveState(void* buffer, uint32_t& size) {
    if (!Created) return false;
    uint8_t* cursor = static_cast<uint8_t*>(buffer);
    const uint8_t version = kStateVersion;
    if (!CPUState_WriteField(&version, 1, cursor, size)) return false;
    return M65_StateFields(*M65, [&](const void* field, uint32_t width) {
        return CPUState_WriteField(field, width, cursor, size);
    });
}

bool M65_LoadState(const void* buffer, uint32_t& size) {
    if (!Created) return false;
    const uint8_t* cursor = static_cast<const uint8_t*>(buffer);
    uint8_t version = 0xFF;
    if (!CPUState_ReadField(&version, 1, cursor, size) || version != kStateVersion) return false;
    const bool loaded = M65_StateFields(
        *M65, [&](void* field, uint32_t width) { return CPUState_ReadField(field, width, cursor, size); });
    M65->JamMessage[0] = '\0';
    if (M65->Jammed) M65_DescribeJam();
    return loaded;
}

// The debugger's view of memory: through the host's debug read, so handlers
// apply without acting as a CPU access would, and never beyond RAMSize.
bool M65_DebugReadByte(uint32_t addr, uint8_t& value, bool translate) {
    if (translate) addr &= M65->AddressMask;
    value = 0xFF;
    if (addr >= M65->RAMSize) return false;
    if (M65->ReadByteEx) return M65->ReadByteEx(addr, value, true);
    value = M65->ReadByte(addr);
    return true;
}

bool M65_DebugWriteByte(uint32_t addr, uint8_t value, bool translate) {
    if (translate) addr &= M65->AddressMask;
    if (addr >= M65->RAMSize) return false;
    M65->WriteByte(addr, value);
    return true;
}

bool M65_TranslateAddress(uint32_t& addr) {
    addr &= M65->AddressMask;
    return true;
}

void M65_InvalidateCode(int32_t) {}

int64_t M65_GetCycles() {
    return M65->TotalCycles + static_cast<uint32_t>(M65->SliceCycles) + (M65->Budget - M65->Remaining);
}

int64_t M65_GetPC() { return M65->PC; }

} // namespace

// --- Public entry points -------------------------------------------------------------------------

uint8_t M65_Adc(uint8_t a, uint8_t m, uint8_t& flags) {
    const uint8_t p = static_cast<uint8_t>(M65->P);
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
    const uint8_t p = static_cast<uint8_t>(M65->P);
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
    M65->P = static_cast<uint16_t>((M65->P & ~M65->PWriteMask) | (value & M65->PWriteMask));
    M65->IRQEnabled = (M65->P & M65_I) ? 0 : 0xFF;
}

void M65_SetPC(uint16_t pc) {
    M65_StopSlice();
    M65->PC = pc;
    M65->ResetPending = 0;
}

std::string_view M65_JamMessage() {
    return M65->Jammed ? std::string_view(M65->JamMessage) : std::string_view();
}

tCPUM65State& M65_Record() { return *M65; }

tCPU_Object& M65_Holder() {
    static tCPU_Object holder(M65);
    return holder;
}

bool M65_IsCore(const tCPUContext* context) { return context == M65; }

tCPUM65State* M65_CreateCore() {
    tCPUM65State& cpu = *M65;
    cpu.Init = M65_Init;
    cpu.Reset = M65_Reset;
    cpu.Execute = M65_Execute;
    cpu.StopSlice = M65_StopSlice;
    cpu.Reserved4 = M65_Reserved4;
    cpu.Disassemble = M65_Disassemble;
    cpu.SaveState = M65_SaveState;
    cpu.LoadState = M65_LoadState;
    cpu.Reserved8 = M65_Reserved8;
    cpu.Reserved9 = M65_Reserved9;
    cpu.DebugReadByte = M65_DebugReadByte;
    cpu.DebugWriteByte = M65_DebugWriteByte;
    cpu.TranslateAddress = M65_TranslateAddress;
    cpu.InvalidateCode = M65_InvalidateCode;
    cpu.GetCycles = M65_GetCycles;
    cpu.GetPC = M65_GetPC;

    cpu.CoreID = 0;
    cpu.Frequency = 1'000'000;
    cpu.Name.assign("M6502");
    cpu.AddressMask = 0xFFFF;
    cpu.RAMBase = nullptr;
    cpu.RAMSize = 0;
    cpu.PageFlags = nullptr;
    cpu.TotalCycles = 0;
    cpu.SliceCycles = 0;
    cpu.IRQCheck = 0xFF;
    cpu.RecompileBlocks = 0xFF;
    cpu.PWriteMask = kPWriteMask;
    cpu.P = M65_U;
    Created = true;
    return &cpu;
}

} // namespace velmoran

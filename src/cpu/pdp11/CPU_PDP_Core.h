// What the PDP-11 core's parts share inside src/cpu/pdp11: the skeleton's
// view of the record, the accessor sets through which every instruction-level
// memory access goes, the eight addressing modes, the stack and the trap and
// interrupt entries. The operand routines are templates over an accessor set:
// execution runs them over the memory routines, a debugger's tracer over a
// side-effect-free set whose accesses may fail, so it stops without changing
// anything.
#pragma once

#include "cpu/pdp11/CPU_PDP.h"
#include "machine/CPU_CoreSkeleton.h"

#include <cstdint>

namespace velmoran {
namespace pdp11 {

struct tTraits {
    using State = tCPUPDPState;
    static State& Record() { return cpu; }
    static int64_t GetPC() { return cpu.R[kPDPPC]; }
    // A slice that ran nothing still reports ten cycles to the run loop.
    static constexpr int32_t kIdleSliceCycles = 10;

    static constexpr uint8_t kStateVersion = 0;
    template <class Record, class Visit>
    static bool VisitState(Record& s, Visit&& visit) {
        return visit(s.PSW) && visit(s.R);
    }
    static void Loaded(State& s) { s.IRQCheck = kCpuTrue; }
};

using tCore = tCPUCoreSkeleton<tTraits>;

// --- Operand sizes ----------------------------------------------------------------------------

struct tWord {
    static constexpr bool kByte = false;
    static constexpr uint16_t kSign = 0x8000;
    static constexpr uint16_t kMask = 0xFFFF;
};

struct tByte {
    static constexpr bool kByte = true;
    static constexpr uint16_t kSign = 0x80;
    static constexpr uint16_t kMask = 0xFF;
};

// --- The memory routines: the execution set of accessors ---------------------------------------
// Plain RAM pages are read and written in place after one flag test; the rest
// goes through the host's byte callbacks. They never fail.

struct tMemoryAccess {
    static bool ReadByte(uint16_t addr, uint8_t& value) {
        value = cpuReadByte(cpu, addr);
        return true;
    }

    static bool WriteByte(uint16_t addr, uint8_t value) {
        cpuWriteByte(cpu, addr, value);
        return true;
    }

    // Bit 0 is dropped: a word at an odd address is the word below it (this
    // core has no odd-address trap). An even address never straddles a page.
    static bool ReadWord(uint16_t addr, uint16_t& value) {
        const uint32_t a = addr & cpu.AddressMask & 0xFFFE;
        if (a + 1 < cpu.RAMSize && (cpu.PageFlags[a >> kPageShift] & kDirectReadMask) == pfRead) {
            value = static_cast<uint16_t>(cpu.RAMBase[a] | (cpu.RAMBase[a + 1] << 8));
        } else {
            const uint8_t lo = cpu.ReadByte(a);
            value = static_cast<uint16_t>(lo | (cpu.ReadByte((a + 1) & cpu.AddressMask) << 8));
        }
        return true;
    }

    static bool WriteWord(uint16_t addr, uint16_t value) {
        const uint32_t a = addr & cpu.AddressMask & 0xFFFE;
        if (a + 1 < cpu.RAMSize && (cpu.PageFlags[a >> kPageShift] & kDirectWriteMask) == pfWrite) {
            // Stored as tRAMByte, which cannot alias the record's registers.
            auto* ram = reinterpret_cast<tRAMByte*>(cpu.RAMBase);
            ram[a] = static_cast<tRAMByte>(value);
            ram[a + 1] = static_cast<tRAMByte>(value >> 8);
        } else {
            cpu.WriteByte(a, static_cast<uint8_t>(value));
            cpu.WriteByte((a + 1) & cpu.AddressMask, static_cast<uint8_t>(value >> 8));
        }
        return true;
    }

    // The word at PC, which then advances by 2. PC is not forced even: an
    // odd PC fetches the bytes at PC and PC + 1, and a word whose second byte
    // lies in the next page is fetched as two bytes.
    static bool FetchWord(uint16_t& value) {
        uint16_t& pc = cpu.R[kPDPPC];
        const uint32_t a = pc & cpu.AddressMask;
        if (a + 1 < cpu.RAMSize && (a & (kPageSize - 1)) != kPageSize - 1 &&
            (cpu.PageFlags[a >> kPageShift] & kDirectFetchMask) == pfRead) {
            value = static_cast<uint16_t>(cpu.RAMBase[a] | (cpu.RAMBase[a + 1] << 8));
        } else {
            const uint8_t lo = cpu.FetchByte(a);
            value = static_cast<uint16_t>(lo | (cpu.FetchByte((a + 1) & cpu.AddressMask) << 8));
        }
        pc = static_cast<uint16_t>(pc + 2);
        return true;
    }
};

// The tracer's accessors (CPU_PDP_Trace.cpp): every byte is a debugger read
// through the host, which may fail; writes only note the value; a fetch
// moves PC and the tracer counts the word.
struct tTraceAccess {
    static bool ReadByte(uint16_t addr, uint8_t& value);
    static bool WriteByte(uint16_t addr, uint8_t value);
    static bool ReadWord(uint16_t addr, uint16_t& value);
    static bool WriteWord(uint16_t addr, uint16_t value);
    static bool FetchWord(uint16_t& value);
};

// --- Addressing modes ---------------------------------------------------------------------------

// Where an operand lives: register `reg` (mode 0) or memory at `addr`.
struct tOperand {
    uint16_t addr = 0;
    int8_t reg = -1;
};

// A peek computes the same address as the committed access but changes no
// register: it reads the index word of modes 6 and 7 at PC instead of
// fetching it.
enum class tResolve : bool { Peek, Commit };

// Resolves a 6-bit mode/register field (the low 6 bits of Field). Committed,
// it applies the mode's register change (the index fetch included) once.
// False, with no register changed, when an accessor fails.
template <class Access, class Size, tResolve How = tResolve::Commit>
inline bool Resolve(unsigned field, tOperand& op) {
    constexpr bool commit = How == tResolve::Commit;
    const unsigned n = field & 7;
    uint16_t& r = cpu.R[n];
    // Bytes step by 1, except on SP and PC, which stay even.
    const uint16_t step = Size::kByte && n < kPDPSP ? 1 : 2;
    op.reg = -1;
    switch ((field >> 3) & 7) {
    case 0: op.reg = static_cast<int8_t>(n); return true;
    case 1: op.addr = r; return true;
    case 2:
        op.addr = r;
        if constexpr (commit) r = static_cast<uint16_t>(r + step);
        return true;
    case 3:
        if (!Access::ReadWord(r, op.addr)) return false;
        if constexpr (commit) r = static_cast<uint16_t>(r + 2);
        return true;
    case 4:
        op.addr = static_cast<uint16_t>(r - step);
        if constexpr (commit) r = op.addr;
        return true;
    case 5: {
        const uint16_t pointer = static_cast<uint16_t>(r - 2);
        if (!Access::ReadWord(pointer, op.addr)) return false;
        if constexpr (commit) r = pointer;
        return true;
    }
    default: {
        // X(Rn) and @X(Rn): X follows the instruction, and for R7 the sum is
        // taken after PC has passed X.
        uint16_t x = 0;
        if constexpr (commit) {
            if (!Access::FetchWord(x)) return false;
        } else {
            if (!Access::ReadWord(cpu.R[kPDPPC], x)) return false;
            if (n == kPDPPC) x = static_cast<uint16_t>(x + 2);
        }
        const uint16_t sum = static_cast<uint16_t>(x + r);
        if ((field & 070) == 060) {
            op.addr = sum;
            return true;
        }
        return Access::ReadWord(sum, op.addr);
    }
    }
}

template <class Access, class Size>
inline bool Load(const tOperand& op, uint16_t& value) {
    if (op.reg >= 0) {
        value = cpu.R[op.reg] & Size::kMask;
        return true;
    }
    if constexpr (Size::kByte) {
        uint8_t b = 0;
        if (!Access::ReadByte(op.addr, b)) return false;
        value = b;
        return true;
    } else {
        return Access::ReadWord(op.addr, value);
    }
}

// How a byte reaches a register: MOVB and MFPS sign-extend it, every other
// byte instruction replaces only the low byte.
enum class tByteToRegister : bool { KeepHigh, SignExtend };

template <class Access, class Size, tByteToRegister ToRegister = tByteToRegister::KeepHigh>
inline bool Store(const tOperand& op, uint16_t value) {
    if (op.reg >= 0) {
        uint16_t& r = cpu.R[op.reg];
        if constexpr (!Size::kByte)
            r = value;
        else if constexpr (ToRegister == tByteToRegister::SignExtend)
            r = static_cast<uint16_t>(static_cast<int16_t>(static_cast<int8_t>(value)));
        else
            r = static_cast<uint16_t>((r & 0xFF00) | (value & 0xFF));
        return true;
    }
    if constexpr (Size::kByte)
        return Access::WriteByte(op.addr, static_cast<uint8_t>(value));
    else
        return Access::WriteWord(op.addr, value);
}

// --- Stack ----------------------------------------------------------------------------------------

template <class Access>
inline bool Push(uint16_t value) {
    uint16_t& sp = cpu.R[kPDPSP];
    const uint16_t below = static_cast<uint16_t>(sp - 2);
    if (!Access::WriteWord(below, value)) return false;
    sp = below;
    return true;
}

template <class Access>
inline bool Pop(uint16_t& value) {
    uint16_t& sp = cpu.R[kPDPSP];
    if (!Access::ReadWord(sp, value)) return false;
    sp = static_cast<uint16_t>(sp + 2);
    return true;
}

// --- Traps and interrupts -------------------------------------------------------------------------

// Vector numbers: the vector address divided by 4, as the soft-interrupt
// hooks and the bus's GetIRQ count them.
enum tPDPTrap : uint8_t {
    kTrapHalt = 1,     // 004: HALT, JMP and JSR to a register
    kTrapReserved = 2, // 010: reserved and unimplemented instructions
    kTrapTrace = 3,    // 014: BPT and the T bit
    kTrapIOT = 4,      // 020
    kTrapEMT = 6,      // 030
    kTrapTRAP = 7,     // 034
};

// Enters trap Index with a frame (PSW, then PC) unless the machine's hook
// takes it (it is asked first, with Param); answers the hook's cycles.
int32_t Trap(uint8_t index, uint8_t param = 0);

// Enters interrupt Index the same way; a WAIT at PC is stepped past, so the
// handler returns behind it. Answers the hook's cycles.
int32_t Interrupt(int32_t index);

// --- What the tracer takes from the decoder -------------------------------------------------------

// Every instruction the decoder tells apart. The branches keep the order of
// their opcodes (BR-BLE, then BPL-BCS); the one- and two-operand groups keep
// the decoder's order, word forms and byte forms alike.
// clang-format off
enum class tInstr : uint8_t {
    Reserved, HALT, WAIT, RTI, BPT, IOT, RESET, RTT, JMP, RTS, ConditionCodes, SWAB,
    BR, BNE, BEQ, BGE, BLT, BGT, BLE, BPL, BMI, BHI, BLOS, BVC, BVS, BCC, BCS,
    JSR,
    CLR, COM, INC, DEC, NEG, ADC, SBC, TST, ROR, ROL, ASR, ASL,
    CLRB, COMB, INCB, DECB, NEGB, ADCB, SBCB, TSTB, RORB, ROLB, ASRB, ASLB,
    SXT, MTPS, MFPS,
    MOV, CMP, BIT, BIC, BIS,
    MOVB, CMPB, BITB, BICB, BISB,
    ADD, SUB, XOR, SOB, EMT, TRAP,
    Count
};
// clang-format on

tInstr Instruction(uint16_t word);
// Whether a branch instruction is taken under the condition codes of PSW.
bool BranchTaken(tInstr branch, uint16_t psw);
// Runs Word's instruction as the executor does, over the tracer's accessors,
// with PC after the instruction word. Only for words that raise no trap: a
// trap's entry would reach the machine.
void ExecuteTraced(uint16_t word);

} // namespace pdp11
} // namespace velmoran

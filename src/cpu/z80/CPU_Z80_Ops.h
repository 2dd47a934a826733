// The instruction forms of the Z80's unprefixed page, written once for HL and
// reused by the DD and FD pages through an index policy (HL, IX or IY), and
// the decoder that picks each opcode's form from its x, y, z, p, q fields.
// Every form is forced inline: each page is one switch the compiler turns into
// a jump table, with the instruction's code in its case and no call.
#pragma once

#include "cpu/z80/CPU_Z80_Core.h"
#include "cpu/z80/CPU_Z80_Flags.h"

#include <cstddef>
#include <utility>

namespace velmoran {
namespace z80 {

// The memory operand: (HL), or (X+d) with d fetched here.
template <class X>
[[gnu::always_inline]] inline uint16_t OperandAddress() {
    if constexpr (X::kIndexed) {
        const int8_t d = FetchDisplacement();
        return static_cast<uint16_t>(X::Pair().w + d);
    } else {
        return cpu.HL.w;
    }
}

// Register field B, C, D, E, H, L, -, A; H and L are the index halves under
// DD/FD. Field 6, the memory operand, is handled by each form itself.
template <int R, class X>
[[gnu::always_inline]] inline uint8_t& Reg8() {
    static_assert(R >= 0 && R <= 7 && R != 6);
    if constexpr (R == 0) return cpu.B();
    if constexpr (R == 1) return cpu.C();
    if constexpr (R == 2) return cpu.D();
    if constexpr (R == 3) return cpu.E();
    if constexpr (R == 4) return X::Pair().hi();
    if constexpr (R == 5) return X::Pair().lo();
    if constexpr (R == 7) return cpu.A;
}

// Pair field BC, DE, HL, SP; HL is the index register under DD/FD.
template <int P, class X>
[[gnu::always_inline]] inline uint16_t& Pair16() {
    if constexpr (P == 0) return cpu.BC.w;
    if constexpr (P == 1) return cpu.DE.w;
    if constexpr (P == 2) return X::Pair().w;
    if constexpr (P == 3) return cpu.SP;
}

// Condition field NZ, Z, NC, C, PO, PE, P, M.
template <int Cc>
[[gnu::always_inline]] inline bool Condition() {
    constexpr uint8_t kFlag[4] = {Z, C, PV, S};
    const bool set = (cpu.F & kFlag[Cc >> 1]) != 0;
    return (Cc & 1) ? set : !set;
}

// --- Loads and 16-bit arithmetic ---------------------------------------------------------------------

template <int P, class X>
[[gnu::always_inline]] inline void LD_rr_nn() {
    Pair16<P, X>() = FetchWord();
}

template <int P, class X>
[[gnu::always_inline]] inline void ADD_HL_rr() {
    X::Pair().w = Add16(X::Pair().w, Pair16<P, X>());
}

template <int P, class X>
[[gnu::always_inline]] inline void INC_rr() {
    ++Pair16<P, X>();
}

template <int P, class X>
[[gnu::always_inline]] inline void DEC_rr() {
    --Pair16<P, X>();
}

// LD (BC),A and LD (DE),A; LD (nn),A.
template <int P>
[[gnu::always_inline]] inline void LD_indirect_A() {
    WriteByte(P == 3 ? FetchWord() : Pair16<P, UseHL>(), cpu.A);
}

template <int P>
[[gnu::always_inline]] inline void LD_A_indirect() {
    cpu.A = ReadByte(P == 3 ? FetchWord() : Pair16<P, UseHL>());
}

template <class X>
[[gnu::always_inline]] inline void LD_nn_HL() {
    WriteWord(FetchWord(), X::Pair().w);
}

template <class X>
[[gnu::always_inline]] inline void LD_HL_nn() {
    X::Pair().w = ReadWord(FetchWord());
}

template <int R, class X>
[[gnu::always_inline]] inline void LD_r_n() {
    if constexpr (R == 6) {
        const uint16_t address = OperandAddress<X>();
        WriteByte(address, FetchByte());
    } else {
        Reg8<R, X>() = FetchByte();
    }
}

// With a memory operand the other register is the plain H or L, never an index half.
template <int Dst, int Src, class X>
[[gnu::always_inline]] inline void LD_r_r() {
    if constexpr (Dst == 6)
        WriteByte(OperandAddress<X>(), Reg8<Src, UseHL>());
    else if constexpr (Src == 6)
        Reg8<Dst, UseHL>() = ReadByte(OperandAddress<X>());
    else
        Reg8<Dst, X>() = Reg8<Src, X>();
}

template <class X>
[[gnu::always_inline]] inline void LD_SP_HL() {
    cpu.SP = X::Pair().w;
}

// --- 8-bit arithmetic ---------------------------------------------------------------------------------

template <int R, class X>
[[gnu::always_inline]] inline void INC_r() {
    if constexpr (R == 6) {
        const uint16_t address = OperandAddress<X>();
        WriteByte(address, Inc8(ReadByte(address)));
    } else {
        Reg8<R, X>() = Inc8(Reg8<R, X>());
    }
}

template <int R, class X>
[[gnu::always_inline]] inline void DEC_r() {
    if constexpr (R == 6) {
        const uint16_t address = OperandAddress<X>();
        WriteByte(address, Dec8(ReadByte(address)));
    } else {
        Reg8<R, X>() = Dec8(Reg8<R, X>());
    }
}

template <int Op, int R, class X>
[[gnu::always_inline]] inline void ALU_r() {
    if constexpr (R == 6)
        Alu8<Op>(ReadByte(OperandAddress<X>()));
    else
        Alu8<Op>(Reg8<R, X>());
}

template <int Op>
[[gnu::always_inline]] inline void ALU_n() {
    Alu8<Op>(FetchByte());
}

// --- Exchanges and the stack -------------------------------------------------------------------------

[[gnu::always_inline]] inline void EX_AF_AF() {
    std::swap(cpu.A, cpu.AltA);
    std::swap(cpu.F, cpu.AltF);
}

[[gnu::always_inline]] inline void EXX() {
    std::swap(cpu.BC, cpu.AltBC);
    std::swap(cpu.DE, cpu.AltDE);
    std::swap(cpu.HL, cpu.AltHL);
}

[[gnu::always_inline]] inline void EX_DE_HL() { std::swap(cpu.DE, cpu.HL); }

template <class X>
[[gnu::always_inline]] inline void EX_SP_HL() {
    const uint16_t top = ReadWord(cpu.SP);
    WriteWord(cpu.SP, X::Pair().w);
    X::Pair().w = top;
}

// Pair field BC, DE, HL, AF.
template <int P, class X>
[[gnu::always_inline]] inline void POP_rr() {
    const uint16_t value = Pop();
    if constexpr (P == 3) {
        cpu.A = static_cast<uint8_t>(value >> 8);
        cpu.F = static_cast<uint8_t>(value);
    } else {
        Pair16<P, X>() = value;
    }
}

template <int P, class X>
[[gnu::always_inline]] inline void PUSH_rr() {
    if constexpr (P == 3)
        Push(cpu.AF());
    else
        Push(Pair16<P, X>());
}

// --- Jumps, calls and returns -------------------------------------------------------------------------

[[gnu::always_inline]] inline void JumpRelative(int8_t e) { cpu.PC = static_cast<uint16_t>(cpu.PC + e); }

[[gnu::always_inline]] inline void JR() { JumpRelative(FetchDisplacement()); }

template <int Cc>
[[gnu::always_inline]] inline void JR_cc() {
    const int8_t e = FetchDisplacement();
    if (Condition<Cc>()) {
        JumpRelative(e);
        Charge(5);
    }
}

[[gnu::always_inline]] inline void DJNZ() {
    const int8_t e = FetchDisplacement();
    if (--cpu.B() != 0) {
        JumpRelative(e);
        Charge(5);
    }
}

[[gnu::always_inline]] inline void JP_nn() { cpu.PC = FetchWord(); }

// A condition that fails skips the operand without reading it.
template <int Cc>
[[gnu::always_inline]] inline void JP_cc() {
    if (Condition<Cc>())
        JP_nn();
    else
        cpu.PC = static_cast<uint16_t>(cpu.PC + 2);
}

template <class X>
[[gnu::always_inline]] inline void JP_HL() {
    cpu.PC = X::Pair().w;
}

// The operand is fetched before the return address is pushed, as on the chip.
[[gnu::always_inline]] inline void CALL_nn() {
    const uint16_t target = FetchWord();
    Push(cpu.PC);
    cpu.PC = target;
}

template <int Cc>
[[gnu::always_inline]] inline void CALL_cc() {
    if (Condition<Cc>()) {
        CALL_nn();
        Charge(7);
    } else {
        cpu.PC = static_cast<uint16_t>(cpu.PC + 2);
    }
}

[[gnu::always_inline]] inline void RET() { cpu.PC = Pop(); }

template <int Cc>
[[gnu::always_inline]] inline void RET_cc() {
    if (Condition<Cc>()) {
        RET();
        Charge(6);
    }
}

template <int N>
[[gnu::always_inline]] inline void RST() {
    Charge(Rst(N));
}

// --- Ports and control --------------------------------------------------------------------------------

[[gnu::always_inline]] inline void OUT_n_A() {
    OutPort(static_cast<uint16_t>(cpu.A << 8 | FetchByte()), cpu.A);
}
[[gnu::always_inline]] inline void IN_A_n() {
    cpu.A = InPort(static_cast<uint16_t>(cpu.A << 8 | FetchByte()));
}

[[gnu::always_inline]] inline void DI() { cpu.IFF1 = cpu.IFF2 = 0; }

[[gnu::always_inline]] inline void EI() {
    cpu.IFF1 = cpu.IFF2 = kCpuTrue;
    cpu.EIDelay = 3;
}

// PC goes back onto the HALT, which then runs again at every boundary until
// an interrupt entry steps past it.
[[gnu::always_inline]] inline void HALT() {
    cpu.PC = static_cast<uint16_t>(cpu.PC - 1);
    cpu.Halted = kCpuTrue;
}

[[gnu::always_inline]] inline void NOP() {}

// --- CB operations -----------------------------------------------------------------------------------

// Rotate or shift, RES or SET by the CB opcode's x and y fields (BIT, x = 1,
// writes nothing and is handled by each page itself).
template <int X, int Y>
[[gnu::always_inline]] inline uint8_t CBOperation(uint8_t v) {
    static_assert(X != 1);
    if constexpr (X == 0) return RotateShift<Y>(v);
    if constexpr (X == 2) return static_cast<uint8_t>(v & ~(1u << Y));
    if constexpr (X == 3) return static_cast<uint8_t>(v | (1u << Y));
}

// --- Prefixes -----------------------------------------------------------------------------------------

// A DD or FD whose next byte takes no index register: the prefix costs 4
// T-states as an instruction of its own and that byte runs at the next
// boundary, whose fetch counts in R instead of this one.
[[gnu::always_inline]] inline void IgnoredPrefix() {
    cpu.PC = static_cast<uint16_t>(cpu.PC - 1);
    cpu.R = static_cast<uint8_t>((cpu.R & 0x80) | ((cpu.R - 1) & 0x7F));
}

// DDCB/FDCB, run by the DD and FD pages.
template <class X>
void ExecIndexedCB();

// --- The decoder --------------------------------------------------------------------------------------

// RLCA, RRCA, RLA, RRA, DAA, CPL, SCF, CCF by the y field.
template <int Y>
[[gnu::always_inline]] inline void AccumulatorOp() {
    if constexpr (Y == 0) Rlca();
    if constexpr (Y == 1) Rrca();
    if constexpr (Y == 2) Rla();
    if constexpr (Y == 3) Rra();
    if constexpr (Y == 4) Daa();
    if constexpr (Y == 5) Cpl();
    if constexpr (Y == 6) Scf();
    if constexpr (Y == 7) Ccf();
}

template <int Op, class X>
[[gnu::always_inline]] inline void Unprefixed() {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
    if constexpr (x == 0) {
        if constexpr (z == 0) {
            if constexpr (y == 0)
                NOP();
            else if constexpr (y == 1)
                EX_AF_AF();
            else if constexpr (y == 2)
                DJNZ();
            else if constexpr (y == 3)
                JR();
            else
                JR_cc<y - 4>();
        } else if constexpr (z == 1) {
            if constexpr (q == 0)
                LD_rr_nn<p, X>();
            else
                ADD_HL_rr<p, X>();
        } else if constexpr (z == 2) {
            if constexpr (p == 2 && q == 0)
                LD_nn_HL<X>();
            else if constexpr (p == 2)
                LD_HL_nn<X>();
            else if constexpr (q == 0)
                LD_indirect_A<p>();
            else
                LD_A_indirect<p>();
        } else if constexpr (z == 3) {
            if constexpr (q == 0)
                INC_rr<p, X>();
            else
                DEC_rr<p, X>();
        } else if constexpr (z == 4) {
            INC_r<y, X>();
        } else if constexpr (z == 5) {
            DEC_r<y, X>();
        } else if constexpr (z == 6) {
            LD_r_n<y, X>();
        } else {
            AccumulatorOp<y>();
        }
    } else if constexpr (x == 1) {
        if constexpr (y == 6 && z == 6)
            HALT();
        else
            LD_r_r<y, z, X>();
    } else if constexpr (x == 2) {
        ALU_r<y, z, X>();
    } else {
        if constexpr (z == 0) {
            RET_cc<y>();
        } else if constexpr (z == 1) {
            if constexpr (q == 0)
                POP_rr<p, X>();
            else if constexpr (p == 0)
                RET();
            else if constexpr (p == 1)
                EXX();
            else if constexpr (p == 2)
                JP_HL<X>();
            else
                LD_SP_HL<X>();
        } else if constexpr (z == 2) {
            JP_cc<y>();
        } else if constexpr (z == 3) {
            if constexpr (y == 0)
                JP_nn();
            else if constexpr (y == 1 && X::kIndexed)
                ExecIndexedCB<X>();
            else if constexpr (y == 1)
                ExecCB();
            else if constexpr (y == 2)
                OUT_n_A();
            else if constexpr (y == 3)
                IN_A_n();
            else if constexpr (y == 4)
                EX_SP_HL<X>();
            else if constexpr (y == 5)
                EX_DE_HL();
            else if constexpr (y == 6)
                DI();
            else
                EI();
        } else if constexpr (z == 4) {
            CALL_cc<y>();
        } else if constexpr (z == 5) {
            if constexpr (q == 0)
                PUSH_rr<p, X>();
            else if constexpr (p == 0)
                CALL_nn();
            else if constexpr (p == 1)
                ExecIndexed<UseIX>();
            else if constexpr (p == 2)
                ExecED();
            else
                ExecIndexed<UseIY>();
        } else if constexpr (z == 6) {
            ALU_n<y>();
        } else {
            RST<y>();
        }
    }
}

// True when a DD or FD prefix changes the opcode: it names HL, H, L or (HL).
// EX DE,HL and EXX are the exceptions that keep HL under a prefix.
constexpr bool UsesIndex(int op) {
    const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1, q = y & 1;
    const auto namesHL = [](int r) { return r == 4 || r == 5 || r == 6; };
    if (x == 0) {
        if (z == 1) return q == 1 || p == 2;
        if (z == 2 || z == 3) return p == 2;
        if (z >= 4 && z <= 6) return namesHL(y);
        return false;
    }
    if (x == 1) return (namesHL(y) || namesHL(z)) && op != 0x76;
    if (x == 2) return namesHL(z);
    return op == 0xCB || op == 0xE1 || op == 0xE3 || op == 0xE5 || op == 0xE9 || op == 0xF9;
}

// One opcode of the DD or FD page: a byte that names no HL form ignores the prefix.
template <int Op, class X>
[[gnu::always_inline]] inline void Indexed() {
    if constexpr (UsesIndex(Op))
        Unprefixed<Op, X>();
    else
        IgnoredPrefix();
}

} // namespace z80
} // namespace velmoran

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
[[gnu::always_inline]] inline uint16_t OperandAddress(tSlice& s) {
    if constexpr (X::kIndexed) {
        const int8_t d = s.FetchDisplacement();
        return static_cast<uint16_t>(X::Pair().w + d);
    } else {
        return cpu.HL.w;
    }
}

// Register field B, C, D, E, H, L, -, A; H and L are the index halves under
// DD/FD. Field 6, the memory operand, is handled by each form itself.
template <int R, class X>
[[gnu::always_inline]] inline uint8_t& Reg8(tSlice& s) {
    static_assert(R >= 0 && R <= 7 && R != 6);
    if constexpr (R == 0) return cpu.B();
    if constexpr (R == 1) return cpu.C();
    if constexpr (R == 2) return cpu.D();
    if constexpr (R == 3) return cpu.E();
    if constexpr (R == 4) return X::Pair().hi();
    if constexpr (R == 5) return X::Pair().lo();
    if constexpr (R == 7) return s.a;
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
[[gnu::always_inline]] inline bool Condition(tSlice& s) {
    constexpr uint8_t kFlag[4] = {Z, C, PV, S};
    const bool set = (s.f & kFlag[Cc >> 1]) != 0;
    return (Cc & 1) ? set : !set;
}

// --- Loads and 16-bit arithmetic ---------------------------------------------------------------------

template <int P, class X>
[[gnu::always_inline]] inline void LD_rr_nn(tSlice& s) {
    Pair16<P, X>() = s.FetchWord();
}

template <int P, class X>
[[gnu::always_inline]] inline void ADD_HL_rr(tSlice& s) {
    X::Pair().w = Add16(s, X::Pair().w, Pair16<P, X>());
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
[[gnu::always_inline]] inline void LD_indirect_A(tSlice& s) {
    s.WriteByte(P == 3 ? s.FetchWord() : Pair16<P, UseHL>(), s.a);
}

template <int P>
[[gnu::always_inline]] inline void LD_A_indirect(tSlice& s) {
    s.a = s.ReadByte(P == 3 ? s.FetchWord() : Pair16<P, UseHL>());
}

template <class X>
[[gnu::always_inline]] inline void LD_nn_HL(tSlice& s) {
    s.WriteWord(s.FetchWord(), X::Pair().w);
}

template <class X>
[[gnu::always_inline]] inline void LD_HL_nn(tSlice& s) {
    X::Pair().w = s.ReadWord(s.FetchWord());
}

template <int R, class X>
[[gnu::always_inline]] inline void LD_r_n(tSlice& s) {
    if constexpr (R == 6) {
        const uint16_t address = OperandAddress<X>(s);
        s.WriteByte(address, s.FetchByte());
    } else {
        Reg8<R, X>(s) = s.FetchByte();
    }
}

// With a memory operand the other register is the plain H or L, never an index half.
template <int Dst, int Src, class X>
[[gnu::always_inline]] inline void LD_r_r(tSlice& s) {
    if constexpr (Dst == 6)
        s.WriteByte(OperandAddress<X>(s), Reg8<Src, UseHL>(s));
    else if constexpr (Src == 6)
        Reg8<Dst, UseHL>(s) = s.ReadByte(OperandAddress<X>(s));
    else
        Reg8<Dst, X>(s) = Reg8<Src, X>(s);
}

template <class X>
[[gnu::always_inline]] inline void LD_SP_HL() {
    cpu.SP = X::Pair().w;
}

// --- 8-bit arithmetic ---------------------------------------------------------------------------------

template <int R, class X>
[[gnu::always_inline]] inline void INC_r(tSlice& s) {
    if constexpr (R == 6) {
        const uint16_t address = OperandAddress<X>(s);
        s.WriteByte(address, Inc8(s, s.ReadByte(address)));
    } else {
        Reg8<R, X>(s) = Inc8(s, Reg8<R, X>(s));
    }
}

template <int R, class X>
[[gnu::always_inline]] inline void DEC_r(tSlice& s) {
    if constexpr (R == 6) {
        const uint16_t address = OperandAddress<X>(s);
        s.WriteByte(address, Dec8(s, s.ReadByte(address)));
    } else {
        Reg8<R, X>(s) = Dec8(s, Reg8<R, X>(s));
    }
}

template <int Op, int R, class X>
[[gnu::always_inline]] inline void ALU_r(tSlice& s) {
    if constexpr (R == 6)
        Alu8<Op>(s, s.ReadByte(OperandAddress<X>(s)));
    else
        Alu8<Op>(s, Reg8<R, X>(s));
}

template <int Op>
[[gnu::always_inline]] inline void ALU_n(tSlice& s) {
    Alu8<Op>(s, s.FetchByte());
}

// --- Exchanges and the stack -------------------------------------------------------------------------

[[gnu::always_inline]] inline void EX_AF_AF(tSlice& s) {
    std::swap(s.a, cpu.AltA);
    std::swap(s.f, cpu.AltF);
}

[[gnu::always_inline]] inline void EXX() {
    std::swap(cpu.BC, cpu.AltBC);
    std::swap(cpu.DE, cpu.AltDE);
    std::swap(cpu.HL, cpu.AltHL);
}

[[gnu::always_inline]] inline void EX_DE_HL() { std::swap(cpu.DE, cpu.HL); }

template <class X>
[[gnu::always_inline]] inline void EX_SP_HL(tSlice& s) {
    const uint16_t top = s.ReadWord(cpu.SP);
    s.WriteWord(cpu.SP, X::Pair().w);
    X::Pair().w = top;
}

// Pair field BC, DE, HL, AF.
template <int P, class X>
[[gnu::always_inline]] inline void POP_rr(tSlice& s) {
    const uint16_t value = s.Pop();
    if constexpr (P == 3) {
        s.a = static_cast<uint8_t>(value >> 8);
        s.f = static_cast<uint8_t>(value);
    } else {
        Pair16<P, X>() = value;
    }
}

template <int P, class X>
[[gnu::always_inline]] inline void PUSH_rr(tSlice& s) {
    if constexpr (P == 3)
        s.Push(static_cast<uint16_t>(s.a << 8 | s.f));
    else
        s.Push(Pair16<P, X>());
}

// --- Jumps, calls and returns -------------------------------------------------------------------------

[[gnu::always_inline]] inline void JumpRelative(tSlice& s, int8_t e) {
    s.pc = static_cast<uint16_t>(s.pc + e);
}

[[gnu::always_inline]] inline void JR(tSlice& s) { JumpRelative(s, s.FetchDisplacement()); }

template <int Cc>
[[gnu::always_inline]] inline void JR_cc(tSlice& s) {
    const int8_t e = s.FetchDisplacement();
    if (Condition<Cc>(s)) {
        JumpRelative(s, e);
        s.Charge(5);
    }
}

[[gnu::always_inline]] inline void DJNZ(tSlice& s) {
    const int8_t e = s.FetchDisplacement();
    if (--cpu.B() != 0) {
        JumpRelative(s, e);
        s.Charge(5);
    }
}

[[gnu::always_inline]] inline void JP_nn(tSlice& s) { s.pc = s.FetchWord(); }

// A condition that fails skips the operand without reading it.
template <int Cc>
[[gnu::always_inline]] inline void JP_cc(tSlice& s) {
    if (Condition<Cc>(s))
        JP_nn(s);
    else
        s.pc = static_cast<uint16_t>(s.pc + 2);
}

template <class X>
[[gnu::always_inline]] inline void JP_HL(tSlice& s) {
    s.pc = X::Pair().w;
}

// The operand is fetched before the return address is pushed, as on the chip.
[[gnu::always_inline]] inline void CALL_nn(tSlice& s) {
    const uint16_t target = s.FetchWord();
    s.Push(s.pc);
    s.pc = target;
}

template <int Cc>
[[gnu::always_inline]] inline void CALL_cc(tSlice& s) {
    if (Condition<Cc>(s)) {
        CALL_nn(s);
        s.Charge(7);
    } else {
        s.pc = static_cast<uint16_t>(s.pc + 2);
    }
}

[[gnu::always_inline]] inline void RET(tSlice& s) { s.pc = s.Pop(); }

template <int Cc>
[[gnu::always_inline]] inline void RET_cc(tSlice& s) {
    if (Condition<Cc>(s)) {
        RET(s);
        s.Charge(6);
    }
}

template <int N>
[[gnu::always_inline]] inline void RST(tSlice& s) {
    s.Charge(cpuOutOfSlice(s, [] { return Rst(N); }));
}

// --- Ports and control --------------------------------------------------------------------------------

[[gnu::always_inline]] inline void OUT_n_A(tSlice& s) {
    s.OutPort(static_cast<uint16_t>(s.a << 8 | s.FetchByte()), s.a);
}
[[gnu::always_inline]] inline void IN_A_n(tSlice& s) {
    s.a = s.InPort(static_cast<uint16_t>(s.a << 8 | s.FetchByte()));
}

[[gnu::always_inline]] inline void DI() { cpu.IFF1 = cpu.IFF2 = 0; }

[[gnu::always_inline]] inline void EI(tSlice& s) {
    cpu.IFF1 = cpu.IFF2 = kCpuTrue;
    cpu.EIDelay = 3;
    s.Hold();
}

// PC goes back onto the HALT, which then runs again at every boundary until
// an interrupt entry steps past it.
[[gnu::always_inline]] inline void HALT(tSlice& s) {
    s.pc = static_cast<uint16_t>(s.pc - 1);
    cpu.Halted = kCpuTrue;
}

[[gnu::always_inline]] inline void NOP() {}

// --- CB operations -----------------------------------------------------------------------------------

// Rotate or shift, RES or SET by the CB opcode's x and y fields (BIT, x = 1,
// writes nothing and is handled by each page itself).
template <int X, int Y>
[[gnu::always_inline]] inline uint8_t CBOperation(tSlice& s, uint8_t v) {
    static_assert(X != 1);
    if constexpr (X == 0) return RotateShift<Y>(s, v);
    if constexpr (X == 2) return static_cast<uint8_t>(v & ~(1u << Y));
    if constexpr (X == 3) return static_cast<uint8_t>(v | (1u << Y));
}

// --- Prefixes -----------------------------------------------------------------------------------------

// A DD or FD whose next byte takes no index register: the prefix costs 4
// T-states as an instruction of its own and that byte runs at the next
// boundary, whose fetch counts in R instead of this one.
[[gnu::always_inline]] inline void IgnoredPrefix(tSlice& s) {
    s.pc = static_cast<uint16_t>(s.pc - 1);
    --s.r;
}

// --- The CB page, inline in the unprefixed one ---------------------------------------------------

// Register forms take 8 T-states, (HL) 15, BIT on (HL) 12; prefix included.
constexpr std::array<uint8_t, 256> kCyclesCB = [] {
    std::array<uint8_t, 256> table{};
    for (int op = 0; op < 256; ++op) table[op] = (op & 7) != 6 ? 8 : (op & 0xC0) == 0x40 ? 12 : 15;
    return table;
}();

template <int Op>
[[gnu::always_inline]] inline void CBInstruction(tSlice& s) {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7;
    if constexpr (z == 6) {
        const uint16_t address = cpu.HL.w;
        const uint8_t v = s.ReadByte(address);
        if constexpr (x == 1)
            BitFlags(s, v, y);
        else
            s.WriteByte(address, CBOperation<x, y>(s, v));
    } else {
        uint8_t& r = Reg8<z, UseHL>(s);
        if constexpr (x == 1)
            BitFlags(s, r, y);
        else
            r = CBOperation<x, y>(s, r);
    }
}

[[gnu::always_inline]] inline void ExecCB(tSlice& s) {
    // Each case charges its own T-states: a constant, where a table would
    // put a load between the fetch and the charge.
    switch (s.FetchOpcode()) {
#define VELMORAN_Z80_CB_OP(n)                                                                                \
    case (n):                                                                                                \
        s.Charge(kCyclesCB[(n)]);                                                                            \
        CBInstruction<(n)>(s);                                                                               \
        break;
        VELMORAN_OPCODE_CASES(VELMORAN_Z80_CB_OP)
#undef VELMORAN_Z80_CB_OP
    }
}

// DDCB/FDCB, run by the DD and FD pages.
template <class X>
[[gnu::always_inline]] inline void ExecIndexedCB(tSlice& s);

// --- The decoder --------------------------------------------------------------------------------------

// RLCA, RRCA, RLA, RRA, DAA, CPL, SCF, CCF by the y field.
template <int Y>
[[gnu::always_inline]] inline void AccumulatorOp(tSlice& s) {
    if constexpr (Y == 0) Rlca(s);
    if constexpr (Y == 1) Rrca(s);
    if constexpr (Y == 2) Rla(s);
    if constexpr (Y == 3) Rra(s);
    if constexpr (Y == 4) Daa(s);
    if constexpr (Y == 5) Cpl(s);
    if constexpr (Y == 6) Scf(s);
    if constexpr (Y == 7) Ccf(s);
}

template <int Op, class X>
[[gnu::always_inline]] inline void Unprefixed(tSlice& s) {
    constexpr int x = Op >> 6, y = (Op >> 3) & 7, z = Op & 7, p = y >> 1, q = y & 1;
    if constexpr (x == 0) {
        if constexpr (z == 0) {
            if constexpr (y == 0)
                NOP();
            else if constexpr (y == 1)
                EX_AF_AF(s);
            else if constexpr (y == 2)
                DJNZ(s);
            else if constexpr (y == 3)
                JR(s);
            else
                JR_cc<y - 4>(s);
        } else if constexpr (z == 1) {
            if constexpr (q == 0)
                LD_rr_nn<p, X>(s);
            else
                ADD_HL_rr<p, X>(s);
        } else if constexpr (z == 2) {
            if constexpr (p == 2 && q == 0)
                LD_nn_HL<X>(s);
            else if constexpr (p == 2)
                LD_HL_nn<X>(s);
            else if constexpr (q == 0)
                LD_indirect_A<p>(s);
            else
                LD_A_indirect<p>(s);
        } else if constexpr (z == 3) {
            if constexpr (q == 0)
                INC_rr<p, X>();
            else
                DEC_rr<p, X>();
        } else if constexpr (z == 4) {
            INC_r<y, X>(s);
        } else if constexpr (z == 5) {
            DEC_r<y, X>(s);
        } else if constexpr (z == 6) {
            LD_r_n<y, X>(s);
        } else {
            AccumulatorOp<y>(s);
        }
    } else if constexpr (x == 1) {
        if constexpr (y == 6 && z == 6)
            HALT(s);
        else
            LD_r_r<y, z, X>(s);
    } else if constexpr (x == 2) {
        ALU_r<y, z, X>(s);
    } else {
        if constexpr (z == 0) {
            RET_cc<y>(s);
        } else if constexpr (z == 1) {
            if constexpr (q == 0)
                POP_rr<p, X>(s);
            else if constexpr (p == 0)
                RET(s);
            else if constexpr (p == 1)
                EXX();
            else if constexpr (p == 2)
                JP_HL<X>(s);
            else
                LD_SP_HL<X>();
        } else if constexpr (z == 2) {
            JP_cc<y>(s);
        } else if constexpr (z == 3) {
            if constexpr (y == 0)
                JP_nn(s);
            else if constexpr (y == 1 && X::kIndexed)
                ExecIndexedCB<X>(s);
            else if constexpr (y == 1)
                ExecCB(s);
            else if constexpr (y == 2)
                OUT_n_A(s);
            else if constexpr (y == 3)
                IN_A_n(s);
            else if constexpr (y == 4)
                EX_SP_HL<X>(s);
            else if constexpr (y == 5)
                EX_DE_HL();
            else if constexpr (y == 6)
                DI();
            else
                EI(s);
        } else if constexpr (z == 4) {
            CALL_cc<y>(s);
        } else if constexpr (z == 5) {
            if constexpr (q == 0)
                PUSH_rr<p, X>(s);
            else if constexpr (p == 0)
                CALL_nn(s);
            // DD, ED and FD: the loop dispatches their pages itself (CPU_Z80_Exec.cpp).
        } else if constexpr (z == 6) {
            ALU_n<y>(s);
        } else {
            RST<y>(s);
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
[[gnu::always_inline]] inline void Indexed(tSlice& s) {
    if constexpr (UsesIndex(Op))
        Unprefixed<Op, X>(s);
    else
        IgnoredPrefix(s);
}

} // namespace z80
} // namespace velmoran

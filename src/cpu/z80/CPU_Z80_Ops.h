// The instruction forms of the Z80's unprefixed page, written once for HL and
// reused by the DD and FD pages through an index policy (HL, IX or IY), and
// the decoder that builds each page from the opcode's x, y, z, p, q fields.
#pragma once

#include "cpu/z80/CPU_Z80_Core.h"
#include "cpu/z80/CPU_Z80_Flags.h"

#include <cstddef>
#include <utility>

namespace velmoran {
namespace z80 {

// The memory operand: (HL), or (X+d) with d fetched here.
template <class X>
inline uint16_t OperandAddress() {
    if constexpr (X::kIndexed) {
        const int8_t d = Z80_FetchDisplacement();
        return static_cast<uint16_t>(X::Pair().w + d);
    } else {
        return Z80.HL.w;
    }
}

// Register field B, C, D, E, H, L, -, A; H and L are the index halves under
// DD/FD. Field 6, the memory operand, is handled by each form itself.
template <int R, class X>
inline uint8_t& Reg8() {
    static_assert(R >= 0 && R <= 7 && R != 6);
    if constexpr (R == 0) return Z80.B();
    if constexpr (R == 1) return Z80.C();
    if constexpr (R == 2) return Z80.D();
    if constexpr (R == 3) return Z80.E();
    if constexpr (R == 4) return X::Pair().hi();
    if constexpr (R == 5) return X::Pair().lo();
    if constexpr (R == 7) return Z80.A;
}

// Pair field BC, DE, HL, SP; HL is the index register under DD/FD.
template <int P, class X>
inline uint16_t& Pair16() {
    if constexpr (P == 0) return Z80.BC.w;
    if constexpr (P == 1) return Z80.DE.w;
    if constexpr (P == 2) return X::Pair().w;
    if constexpr (P == 3) return Z80.SP;
}

// Condition field NZ, Z, NC, C, PO, PE, P, M.
template <int Cc>
inline bool Condition() {
    constexpr uint8_t kFlag[4] = {Z, C, PV, S};
    const bool set = (Z80.F & kFlag[Cc >> 1]) != 0;
    return (Cc & 1) ? set : !set;
}

// --- Loads and 16-bit arithmetic ---------------------------------------------------------------------

template <int P, class X>
inline void LD_rr_nn() {
    Pair16<P, X>() = Z80_FetchWord();
}

template <int P, class X>
inline void ADD_HL_rr() {
    X::Pair().w = Z80_Add16(X::Pair().w, Pair16<P, X>());
}

template <int P, class X>
inline void INC_rr() {
    ++Pair16<P, X>();
}

template <int P, class X>
inline void DEC_rr() {
    --Pair16<P, X>();
}

// LD (BC),A and LD (DE),A; LD (nn),A.
template <int P>
inline void LD_indirect_A() {
    Z80_WriteByte(P == 3 ? Z80_FetchWord() : Pair16<P, UseHL>(), Z80.A);
}

template <int P>
inline void LD_A_indirect() {
    Z80.A = Z80_ReadByte(P == 3 ? Z80_FetchWord() : Pair16<P, UseHL>());
}

template <class X>
inline void LD_nn_HL() {
    Z80_WriteWord(Z80_FetchWord(), X::Pair().w);
}

template <class X>
inline void LD_HL_nn() {
    X::Pair().w = Z80_ReadWord(Z80_FetchWord());
}

template <int R, class X>
inline void LD_r_n() {
    if constexpr (R == 6) {
        const uint16_t address = OperandAddress<X>();
        Z80_WriteByte(address, Z80_FetchByte());
    } else {
        Reg8<R, X>() = Z80_FetchByte();
    }
}

// With a memory operand the other register is the plain H or L, never an index half.
template <int Dst, int Src, class X>
inline void LD_r_r() {
    if constexpr (Dst == 6)
        Z80_WriteByte(OperandAddress<X>(), Reg8<Src, UseHL>());
    else if constexpr (Src == 6)
        Reg8<Dst, UseHL>() = Z80_ReadByte(OperandAddress<X>());
    else
        Reg8<Dst, X>() = Reg8<Src, X>();
}

template <class X>
inline void LD_SP_HL() {
    Z80.SP = X::Pair().w;
}

// --- 8-bit arithmetic ---------------------------------------------------------------------------------

template <int R, class X>
inline void INC_r() {
    if constexpr (R == 6) {
        const uint16_t address = OperandAddress<X>();
        Z80_WriteByte(address, Z80_Inc8(Z80_ReadByte(address)));
    } else {
        Reg8<R, X>() = Z80_Inc8(Reg8<R, X>());
    }
}

template <int R, class X>
inline void DEC_r() {
    if constexpr (R == 6) {
        const uint16_t address = OperandAddress<X>();
        Z80_WriteByte(address, Z80_Dec8(Z80_ReadByte(address)));
    } else {
        Reg8<R, X>() = Z80_Dec8(Reg8<R, X>());
    }
}

template <int Op, int R, class X>
inline void ALU_r() {
    if constexpr (R == 6)
        Alu8<Op>(Z80_ReadByte(OperandAddress<X>()));
    else
        Alu8<Op>(Reg8<R, X>());
}

template <int Op>
inline void ALU_n() {
    Alu8<Op>(Z80_FetchByte());
}

// --- Exchanges and the stack -------------------------------------------------------------------------

inline void EX_AF_AF() {
    std::swap(Z80.A, Z80.AltA);
    std::swap(Z80.F, Z80.AltF);
}

inline void EXX() {
    std::swap(Z80.BC, Z80.AltBC);
    std::swap(Z80.DE, Z80.AltDE);
    std::swap(Z80.HL, Z80.AltHL);
}

inline void EX_DE_HL() { std::swap(Z80.DE, Z80.HL); }

template <class X>
inline void EX_SP_HL() {
    const uint16_t top = Z80_ReadWord(Z80.SP);
    Z80_WriteWord(Z80.SP, X::Pair().w);
    X::Pair().w = top;
}

// Pair field BC, DE, HL, AF.
template <int P, class X>
inline void POP_rr() {
    const uint16_t value = Z80_Pop();
    if constexpr (P == 3) {
        Z80.A = static_cast<uint8_t>(value >> 8);
        Z80.F = static_cast<uint8_t>(value);
    } else {
        Pair16<P, X>() = value;
    }
}

template <int P, class X>
inline void PUSH_rr() {
    if constexpr (P == 3)
        Z80_Push(Z80.AF());
    else
        Z80_Push(Pair16<P, X>());
}

// --- Jumps, calls and returns -------------------------------------------------------------------------

inline void JumpRelative(int8_t e) { Z80.PC = static_cast<uint16_t>(Z80.PC + e); }

inline void JR() { JumpRelative(Z80_FetchDisplacement()); }

template <int Cc>
inline void JR_cc() {
    const int8_t e = Z80_FetchDisplacement();
    if (Condition<Cc>()) {
        JumpRelative(e);
        Charge(5);
    }
}

inline void DJNZ() {
    const int8_t e = Z80_FetchDisplacement();
    if (--Z80.B() != 0) {
        JumpRelative(e);
        Charge(5);
    }
}

inline void JP_nn() { Z80.PC = Z80_FetchWord(); }

// A condition that fails skips the operand without reading it.
template <int Cc>
inline void JP_cc() {
    if (Condition<Cc>())
        JP_nn();
    else
        Z80.PC = static_cast<uint16_t>(Z80.PC + 2);
}

template <class X>
inline void JP_HL() {
    Z80.PC = X::Pair().w;
}

// The operand is fetched before the return address is pushed, as on the chip.
inline void CALL_nn() {
    const uint16_t target = Z80_FetchWord();
    Z80_Push(Z80.PC);
    Z80.PC = target;
}

template <int Cc>
inline void CALL_cc() {
    if (Condition<Cc>()) {
        CALL_nn();
        Charge(7);
    } else {
        Z80.PC = static_cast<uint16_t>(Z80.PC + 2);
    }
}

inline void RET() { Z80.PC = Z80_Pop(); }

template <int Cc>
inline void RET_cc() {
    if (Condition<Cc>()) {
        RET();
        Charge(6);
    }
}

template <int N>
inline void RST() {
    Charge(Z80_Rst(N));
}

// --- Ports and control --------------------------------------------------------------------------------

inline void OUT_n_A() { Z80_OutPort(static_cast<uint16_t>(Z80.A << 8 | Z80_FetchByte()), Z80.A); }
inline void IN_A_n() { Z80.A = Z80_InPort(static_cast<uint16_t>(Z80.A << 8 | Z80_FetchByte())); }

inline void DI() { Z80.IFF1 = Z80.IFF2 = 0; }

inline void EI() {
    Z80.IFF1 = Z80.IFF2 = 0xFF;
    Z80.EIDelay = 3;
}

// PC goes back onto the HALT, which then runs again at every boundary until
// an interrupt entry steps past it.
inline void HALT() {
    Z80.PC = static_cast<uint16_t>(Z80.PC - 1);
    Z80.Halted = 1;
}

inline void NOP() {}

// --- CB operations -----------------------------------------------------------------------------------

// Rotate or shift, RES or SET by the CB opcode's x and y fields (BIT, x = 1,
// writes nothing and is handled by each page itself).
template <int X, int Y>
inline uint8_t CBOperation(uint8_t v) {
    static_assert(X != 1);
    if constexpr (X == 0) return RotateShift<Y>(v);
    if constexpr (X == 2) return static_cast<uint8_t>(v & ~(1u << Y));
    if constexpr (X == 3) return static_cast<uint8_t>(v | (1u << Y));
}

// --- Prefixes -----------------------------------------------------------------------------------------

// A DD or FD whose next byte takes no index register: the prefix costs 4
// T-states as an instruction of its own and that byte runs at the next
// boundary, whose fetch counts in R instead of this one.
inline void IgnoredPrefix() {
    Z80.PC = static_cast<uint16_t>(Z80.PC - 1);
    Z80.R = static_cast<uint8_t>((Z80.R & 0x80) | ((Z80.R - 1) & 0x7F));
}

// DDCB/FDCB, run by the DD and FD pages.
template <class X>
void Z80_ExecIndexedCB();

// --- The decoder --------------------------------------------------------------------------------------

template <int Op, class X>
void Unprefixed() {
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
            constexpr tHandler kAccumulatorOps[8] = {Z80_Rlca, Z80_Rrca, Z80_Rla, Z80_Rra,
                                                     Z80_Daa,  Z80_Cpl,  Z80_Scf, Z80_Ccf};
            kAccumulatorOps[y]();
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
                Z80_ExecIndexedCB<X>();
            else if constexpr (y == 1)
                Z80_ExecCB();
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
                Z80_ExecIndexed<UseIX>();
            else if constexpr (p == 2)
                Z80_ExecED();
            else
                Z80_ExecIndexed<UseIY>();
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

template <int Op, class X>
constexpr tHandler PageEntry() {
    if constexpr (!X::kIndexed || UsesIndex(Op))
        return &Unprefixed<Op, X>;
    else
        return &IgnoredPrefix;
}

template <class X, std::size_t... Op>
constexpr tPage MakePage(std::index_sequence<Op...>) {
    return {PageEntry<static_cast<int>(Op), X>()...};
}

} // namespace z80
} // namespace velmoran

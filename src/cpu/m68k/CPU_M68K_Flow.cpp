// The 68000's control flow and system instructions: branches, DBcc, JMP and
// JSR, the returns, LINK and UNLK, MOVE USP, LEA and PEA, MOVEM and MOVEP,
// TRAP, TRAPV, RESET and STOP.
#include "cpu/m68k/CPU_M68K_Core.h"
#include "cpu/m68k/CPU_M68K_Text.h"

#include <cstdint>

namespace velmoran::m68k {

namespace {

// --- Branches ---------------------------------------------------------------------------------
// The base is the address after the opcode word; an 8-bit displacement of 0
// means a 16-bit one follows. An odd displacement is refused with vector 4
// (the chip's odd-address trap is not modelled): by Bcc only when it would
// branch, as the chip faults only then; by BSR and DBcc always.

bool Displacement(uint16_t op, bool wordOnly, uint32_t& target, bool refuseOdd = true) {
    const uint32_t base = cpu.PC;
    uint32_t disp = SignExtend<tByte>(op);
    if (wordOnly || (op & 0xFF) == 0) {
        uint16_t w = 0;
        if (!access.FetchWord(w)) return false;
        disp = SignExtend<tWord>(w);
    }
    if ((disp & 1) && refuseOdd) return Raise(kVectorIllegal);
    target = (base + disp) & cpu.AddressMask;
    return true;
}

bool Branch(uint16_t op) {
    const bool taken = TestCondition(cpu.SR, (op >> 8) & 15);
    uint32_t target = 0;
    if (!Displacement(op, false, target, taken)) return false;
    if (taken) cpu.PC = target;
    return true;
}

bool BranchToSubroutine(uint16_t op) {
    uint32_t target = 0;
    if (!Displacement(op, false, target) || !PushLong(cpu.PC)) return false;
    cpu.PC = target;
    return true;
}

// DBcc Dn: unless the condition holds, Dn's low word counts down and the
// branch is taken until it reaches $FFFF.
bool DecrementAndBranch(uint16_t op) {
    uint32_t target = 0;
    if (!Displacement(op, true, target)) return false;
    if (TestCondition(cpu.SR, (op >> 8) & 15)) return true;
    uint32_t& dn = cpu.D[op & 7];
    const uint32_t count = (dn - 1) & 0xFFFF;
    dn = (dn & 0xFFFF0000) | count;
    if (count != 0xFFFF) cpu.PC = target;
    return true;
}

// JMP, JSR, LEA, PEA take the operand's address, never its value: control modes only.
bool ControlAddress(uint16_t op, uint32_t& address) {
    tOperand ea;
    if (!Decode<tLong>(op, ea, false)) return false;
    if (!ea.Has(kControl)) return RaiseBadAddressing();
    address = ea.address;
    return true;
}

bool Jump(uint16_t op) {
    uint32_t address = 0;
    if (!ControlAddress(op, address)) return false;
    cpu.PC = address & cpu.AddressMask;
    return true;
}

bool JumpToSubroutine(uint16_t op) {
    uint32_t address = 0;
    if (!ControlAddress(op, address) || !PushLong(cpu.PC)) return false;
    cpu.PC = address & cpu.AddressMask;
    return true;
}

bool LoadEffectiveAddress(uint16_t op) {
    uint32_t address = 0;
    if (!ControlAddress(op, address)) return false;
    cpu.A[(op >> 9) & 7] = address;
    return true;
}

bool PushEffectiveAddress(uint16_t op) {
    uint32_t address = 0;
    return ControlAddress(op, address) && PushLong(address);
}

// --- Returns ----------------------------------------------------------------------------------

bool ReturnFromSubroutine(uint16_t) {
    uint32_t pc = 0;
    if (!PopLong(pc)) return false;
    cpu.PC = pc & cpu.AddressMask;
    return true;
}

// RTR restores only the five condition codes.
bool ReturnAndRestore(uint16_t) {
    const uint32_t sp = cpu.A[7];
    uint16_t ccr = 0;
    uint32_t pc = 0;
    if (!PopWord(ccr) || !PopLong(pc)) {
        cpu.A[7] = sp;
        return false;
    }
    cpu.SR = static_cast<uint16_t>((cpu.SR & ~M68K_CCR) | (ccr & M68K_CCR));
    cpu.PC = pc & cpu.AddressMask;
    return true;
}

// RTE removes the frame from the supervisor stack before the SR it pops can
// bring back the user stack.
bool ReturnFromException(uint16_t) {
    if (!(cpu.SR & M68K_S)) return RaisePrivilege();
    const uint32_t sp = cpu.A[7];
    uint16_t sr = 0;
    uint32_t pc = 0;
    if (!PopWord(sr) || !PopLong(pc)) {
        cpu.A[7] = sp;
        return false;
    }
    M68k_SetSR(sr);
    cpu.PC = pc & cpu.AddressMask;
    return true;
}

// --- Frames and stack pointers ----------------------------------------------------------------

bool Link(uint16_t op) {
    uint16_t disp = 0;
    if (!access.FetchWord(disp)) return false;
    uint32_t& an = cpu.A[op & 7];
    if (!PushLong(an)) return false; // for A7, the value before the push
    an = cpu.A[7];
    cpu.A[7] += SignExtend<tWord>(disp);
    return true;
}

bool Unlink(uint16_t op) {
    const uint32_t sp = cpu.A[7];
    uint32_t& an = cpu.A[op & 7];
    cpu.A[7] = an;
    uint32_t value = 0;
    if (!PopLong(value)) {
        cpu.A[7] = sp;
        return false;
    }
    an = value;
    return true;
}

// In supervisor mode OtherSP is the USP.
bool MoveUsp(uint16_t op) {
    if (!(cpu.SR & M68K_S)) return RaisePrivilege();
    if (op & 8)
        cpu.A[op & 7] = cpu.OtherSP;
    else
        cpu.OtherSP = cpu.A[op & 7];
    return true;
}

// --- MOVEM and MOVEP --------------------------------------------------------------------------

// Registers to memory (bit 10 clear) or memory to registers. The mask word
// comes first. With -(An) the mask runs from A7 down to D0 and the registers
// stored are their values before the instruction; loads are gathered first,
// so a failed read changes no register, and words load sign-extended.
template <class Size>
bool MoveMultiple(uint16_t op) {
    uint16_t mask = 0;
    if (!access.FetchWord(mask)) return false;
    tOperand ea;
    if (!Decode<Size>(op, ea, false)) return false;
    constexpr uint32_t s = Size::kBytes;
    if (!(op & 0x400)) {
        const bool predecrement = ea.mode == 4;
        if (!predecrement && !ea.Has(kControl | kAlterable)) return RaiseBadAddressing();
        if (predecrement) {
            uint32_t& an = cpu.A[op & 7];
            const uint32_t before[16] = {cpu.D[0], cpu.D[1], cpu.D[2], cpu.D[3], cpu.D[4], cpu.D[5],
                                         cpu.D[6], cpu.D[7], cpu.A[0], cpu.A[1], cpu.A[2], cpu.A[3],
                                         cpu.A[4], cpu.A[5], cpu.A[6], cpu.A[7]};
            uint32_t a = an;
            for (int i = 0; i < 16; ++i) {
                if (!(mask & (1u << i))) continue;
                a -= s;
                if (!WriteMemory<Size>(a, before[15 - i])) return false;
            }
            an = a;
            return true;
        }
        uint32_t a = ea.address;
        for (unsigned i = 0; i < 16; ++i) {
            if (!(mask & (1u << i))) continue;
            if (!WriteMemory<Size>(a, cpu.Reg(i))) return false;
            a += s;
        }
        ea.Commit();
        return true;
    }
    const bool postincrement = ea.mode == 3;
    if (!postincrement && !ea.Has(kControl)) return RaiseBadAddressing();
    uint32_t values[16];
    uint32_t a = ea.address;
    for (unsigned i = 0; i < 16; ++i) {
        if (!(mask & (1u << i))) continue;
        if (!ReadMemory<Size>(a, values[i])) return false;
        a += s;
    }
    for (unsigned i = 0; i < 16; ++i)
        if (mask & (1u << i)) cpu.Reg(i) = SignExtend<Size>(values[i]);
    if (postincrement) cpu.A[op & 7] = a;
    return true;
}

// MOVEP: the bytes of a register at every other address, most significant first.
bool MovePeripheral(uint16_t op) {
    uint16_t disp = 0;
    if (!access.FetchWord(disp)) return false;
    const uint32_t a = cpu.A[op & 7] + SignExtend<tWord>(disp);
    uint32_t& dx = cpu.D[(op >> 9) & 7];
    const unsigned bytes = op & 0x40 ? 4 : 2;
    if (op & 0x80) {
        for (unsigned i = 0; i < bytes; ++i)
            if (!access.WriteByte(a + 2 * i, static_cast<uint8_t>(dx >> (8 * (bytes - 1 - i))))) return false;
        return true;
    }
    uint32_t value = 0;
    for (unsigned i = 0; i < bytes; ++i) {
        uint8_t b = 0;
        if (!access.ReadByte(a + 2 * i, b)) return false;
        value = (value << 8) | b;
    }
    dx = bytes == 4 ? value : (dx & 0xFFFF0000) | value;
    return true;
}

// --- System -----------------------------------------------------------------------------------

bool Trap(uint16_t op) { return Raise(static_cast<uint8_t>(kVectorTrapBase + (op & 15))); }

bool TrapOnOverflow(uint16_t) { return (cpu.SR & M68K_V) ? Raise(kVectorTrapv) : true; }

// RESET pulses the reset line, which nothing here listens to.
bool ResetDevices(uint16_t) { return (cpu.SR & M68K_S) ? true : RaisePrivilege(); }

// STOP #imm loads SR and leaves the processor idle until an interrupt.
bool Stop(uint16_t) {
    if (!(cpu.SR & M68K_S)) return RaisePrivilege();
    uint16_t sr = 0;
    if (!access.FetchWord(sr)) return false;
    M68k_SetSR(sr);
    cpu.Stopped = kCpuTrue;
    return true;
}

// --- Texts ------------------------------------------------------------------------------------

bool TextBranch(uint16_t op, std::string& text, std::string& size) {
    const unsigned condition = (op >> 8) & 15;
    int32_t disp = static_cast<int8_t>(op);
    if ((op & 0xFF) == 0) {
        uint16_t w = 0;
        if (!access.FetchWord(w)) return false;
        disp = static_cast<int16_t>(w);
    }
    const std::string name = condition == 0   ? "BRA"
                             : condition == 1 ? "BSR"
                                              : std::string("B") + kConditionNames[condition];
    text = name + " " + SignedHexDollar(disp);
    size = (op & 0xFF) == 0 ? "sim16" : "sim8";
    if (condition == 1) traceFlags = kDisasmCallLike;
    if (condition == 0) traceFlags = kDisasmNoReturn;
    return true;
}

bool TextDecrementAndBranch(uint16_t op, std::string& text, std::string& size) {
    const unsigned condition = (op >> 8) & 15;
    uint16_t w = 0;
    if (!access.FetchWord(w)) return false;
    text = std::string("DB") + (condition == 1 ? "RA" : kConditionNames[condition]) + " " + DataRegister(op) +
           "," + SignedHexDollar(static_cast<int16_t>(w));
    size = "sim16";
    return true;
}

template <const char* Name, uint8_t kFlags>
bool TextControl(uint16_t op, std::string& text, std::string& size) {
    std::string ea;
    if (!EAText<tLong>(op, ea)) return false;
    text = std::string(Name) + " " + ea;
    size = "dword";
    traceFlags = kFlags;
    return true;
}

bool TextLea(uint16_t op, std::string& text, std::string& size) {
    std::string ea;
    if (!EAText<tLong>(op, ea)) return false;
    text = "LEA " + ea + "," + AddrRegister(op >> 9);
    size = "dword";
    return true;
}

template <const char* Name, uint8_t kFlags>
bool TextPlain(uint16_t, std::string& text, std::string& size) {
    text = Name;
    size = "n/a";
    traceFlags = kFlags;
    return true;
}

bool TextLink(uint16_t op, std::string& text, std::string& size) {
    uint16_t w = 0;
    if (!access.FetchWord(w)) return false;
    text = "LINK " + AddrRegister(op) + "," + SignedHexDollar(static_cast<int16_t>(w));
    size = "w/o";
    return true;
}

bool TextUnlink(uint16_t op, std::string& text, std::string& size) {
    text = "UNLK " + AddrRegister(op);
    size = "w/o";
    return true;
}

bool TextMoveUsp(uint16_t op, std::string& text, std::string& size) {
    text = op & 8 ? "MOVE USP," + AddrRegister(op) : "MOVE " + AddrRegister(op) + ",USP";
    size = "w/o";
    return true;
}

// "D0-D2/A6": runs of two or more registers as a range.
std::string RegisterList(uint16_t mask, bool reversed) {
    std::string out;
    const auto selected = [&](unsigned i) { return (mask & (1u << (reversed ? 15 - i : i))) != 0; };
    for (unsigned bank = 0; bank < 2; ++bank) {
        const char letter = bank == 0 ? 'D' : 'A';
        for (unsigned i = 0; i < 8; ++i) {
            if (!selected(bank * 8 + i)) continue;
            unsigned last = i;
            while (last + 1 < 8 && selected(bank * 8 + last + 1)) ++last;
            if (!out.empty()) out += '/';
            out += letter + std::to_string(i);
            if (last > i) out += std::string("-") + letter + std::to_string(last);
            i = last;
        }
    }
    return out.empty() ? "0" : out;
}

template <class Size>
bool TextMoveMultiple(uint16_t op, std::string& text, std::string& size) {
    uint16_t mask = 0;
    std::string ea;
    if (!access.FetchWord(mask) || !EAText<Size>(op, ea)) return false;
    const std::string list = RegisterList(mask, ((op >> 3) & 7) == 4);
    text = Sized<Size>("MOVEM") + " " + (op & 0x400 ? ea + "," + list : list + "," + ea);
    size = SizeName<Size>();
    return true;
}

bool TextMovePeripheral(uint16_t op, std::string& text, std::string& size) {
    uint16_t w = 0;
    if (!access.FetchWord(w)) return false;
    const auto disp = static_cast<int16_t>(w);
    const std::string memory = (disp < 0 ? "-" : "") +
                               HexDollar(static_cast<uint32_t>(disp < 0 ? -disp : disp)) + "(" +
                               AddrRegister(op) + ")";
    const std::string name = op & 0x40 ? "MOVEP.L " : "MOVEP.W ";
    const std::string dx = DataRegister(op >> 9);
    text = name + (op & 0x80 ? dx + "," + memory : memory + "," + dx);
    size = op & 0x40 ? "dword" : "word";
    return true;
}

bool TextTrap(uint16_t op, std::string& text, std::string& size) {
    text = "TRAP #" + std::to_string(op & 15);
    size = "n/a";
    traceFlags = kDisasmCallLike;
    return true;
}

bool TextStop(uint16_t, std::string& text, std::string& size) {
    uint16_t w = 0;
    if (!access.FetchWord(w)) return false;
    text = "STOP #" + HexDollar(w);
    size = "n/a";
    return true;
}

constexpr char kJMP[] = "JMP", kJSR[] = "JSR", kPEA[] = "PEA";
constexpr char kRTS[] = "RTS", kRTR[] = "RTR", kRTE[] = "RTE", kTRAPV[] = "TRAPV", kRESET[] = "RESET";

} // namespace

void InstallFlow() {
    Install(0xF000, 0x6000, Branch, TextBranch);
    Install(0xFF00, 0x6100, BranchToSubroutine, TextBranch);
    Install(0xF0F8, 0x50C8, DecrementAndBranch, TextDecrementAndBranch);
    Install(0xFFC0, 0x4EC0, Jump, TextControl<kJMP, kDisasmNoReturn>);
    Install(0xFFC0, 0x4E80, JumpToSubroutine, TextControl<kJSR, kDisasmCallLike>);
    Install(0xF1C0, 0x41C0, LoadEffectiveAddress, TextLea);
    Install(0xFFC0, 0x4840, PushEffectiveAddress, TextControl<kPEA, 0>);
    Install(0xFFFF, 0x4E75, ReturnFromSubroutine, TextPlain<kRTS, kDisasmNoReturn>);
    Install(0xFFFF, 0x4E77, ReturnAndRestore, TextPlain<kRTR, kDisasmNoReturn>);
    Install(0xFFFF, 0x4E73, ReturnFromException, TextPlain<kRTE, kDisasmNoReturn>);
    Install(0xFFF8, 0x4E50, Link, TextLink);
    Install(0xFFF8, 0x4E58, Unlink, TextUnlink);
    Install(0xFFF0, 0x4E60, MoveUsp, TextMoveUsp);
    // MOVEM: 0100 1d00 1s eeeeee. The register modes are EXT's and SWAP's
    // words, installed after this.
    Install(0xFBC0, 0x4880, MoveMultiple<tWord>, TextMoveMultiple<tWord>);
    Install(0xFBC0, 0x48C0, MoveMultiple<tLong>, TextMoveMultiple<tLong>);
    Install(0xF138, 0x0108, MovePeripheral, TextMovePeripheral);
    Install(0xFFF0, 0x4E40, Trap, TextTrap);
    Install(0xFFFF, 0x4E76, TrapOnOverflow, TextPlain<kTRAPV, 0>);
    Install(0xFFFF, 0x4E70, ResetDevices, TextPlain<kRESET, 0>);
    Install(0xFFFF, 0x4E72, Stop, TextStop);
}

} // namespace velmoran::m68k

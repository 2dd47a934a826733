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

// --- Trace halves -----------------------------------------------------------------------------
// Each repeats its execute half's fetches over the tracer's accessors; "PC"
// in an explanation is the tracer's PC after the instruction's words.

// The displacement of a branch and its target; false (with Refusal as the
// text) for an odd one.
bool TraceDisplacement(uint16_t op, bool wordOnly, tTraceOut& out, const char* refusal, int32_t& disp,
                       uint32_t& target) {
    const uint32_t base = cpu.PC;
    disp = static_cast<int8_t>(op);
    if (wordOnly || (op & 0xFF) == 0) {
        uint16_t w = 0;
        if (!access.FetchWord(w)) return false;
        disp = static_cast<int16_t>(w);
    }
    if (disp & 1) {
        out.text = refusal;
        return false;
    }
    target = (base + static_cast<uint32_t>(disp)) & cpu.AddressMask;
    return true;
}

// "(+10h)=1012h": the distance from PC and the target.
std::string Destination(uint32_t target) {
    return "(" + SignedHexH(static_cast<int32_t>(target - cpu.PC)) + ")=" + HexH(target);
}

bool TraceBranch(uint16_t op, tTraceOut& out) {
    const unsigned condition = (op >> 8) & 15;
    int32_t disp = 0;
    uint32_t target = 0;
    if (!TraceDisplacement(op, false, out, "illegal Bcc", disp, target)) return false;
    const bool always = condition == 0;
    out.text =
        std::string("B") + (always ? "RA" : kConditionTexts[condition].name) + " " + SignedHexDollar(disp);
    if (!out.explainWanted) return true;
    out.explain =
        std::string("j") + (always ? "mp" : kConditionTexts[condition].suffix) + Destination(target);
    if (!always) out.explain += " (" + ConditionQuestion(condition, cpu.SR) + ")";
    if (TestCondition(cpu.SR, condition)) MarkDirection(out, target, cpu.PC, false, kDisasmNoReturn);
    out.operand = (op & 0xFF) == 0 ? "sim16" : "sim8";
    return true;
}

bool TraceBranchToSubroutine(uint16_t op, tTraceOut& out) {
    int32_t disp = 0;
    uint32_t target = 0;
    if (!TraceDisplacement(op, false, out, "illegal BSR", disp, target)) return false;
    out.text = "BSR " + SignedHexDollar(disp);
    if (!out.explainWanted) return true;
    out.explain = "call" + Destination(target);
    MarkDirection(out, target, cpu.PC, true, 0);
    out.flags |= kDisasmCallLike;
    out.operand = "w/o";
    return true;
}

bool TraceDecrementAndBranch(uint16_t op, tTraceOut& out) {
    const unsigned condition = (op >> 8) & 15, n = op & 7;
    int32_t disp = 0;
    uint32_t target = 0;
    if (!TraceDisplacement(op, true, out, "illegal DBcc", disp, target)) return false;
    // DBF, which never ends on its condition, reads DBRA.
    const bool never = condition == 1;
    out.text = std::string("DB") + (never ? "RA" : kConditionTexts[condition].name) + " D" +
               std::to_string(n) + "," + SignedHexDollar(disp);
    if (!out.explainWanted) return true;
    const uint32_t count = cpu.D[n] & 0xFFFF;
    out.explain = std::string("loop") + (never ? "" : kConditionTexts[condition].suffix) + "(" +
                  SizedH<tWord>(count) + "," + Destination(target).substr(1);
    if (!never) out.explain += " (" + ConditionQuestion(condition, cpu.SR) + ")";
    if (!TestCondition(cpu.SR, condition) && count != 0)
        MarkDirection(out, target, cpu.PC, false, kDisasmNoReturn);
    out.operand = "sim16";
    return true;
}

// JMP, JSR, LEA and PEA: Name, the operand's text and Tail; the operand's
// address, control modes only, is explained.
bool ControlText(uint16_t op, tTraceOut& out, const char* name, const std::string& tail, tOperand& ea) {
    std::string text;
    if (!TraceDecode<tLong>(op, ea, false, text)) return false;
    out.text = name + text + tail;
    return true;
}

// JMP "+jmp(+3FFEh)=5000h", JSR "+call(+3FFEh)=5000h": JSR marks a target
// at the next instruction with "=" and is call-like.
template <bool kCall>
bool TraceJumpOrCall(uint16_t op, tTraceOut& out) {
    tOperand ea;
    if (!ControlText(op, out, kCall ? "JSR " : "JMP ", "", ea)) return false;
    if (!out.explainWanted) return true;
    if (!ea.Has(kControl)) return Refuse(out, "invalid addrmode");
    const uint32_t target = ea.address & cpu.AddressMask;
    out.explain = (kCall ? "call" : "jmp") + Destination(target);
    MarkDirection(out, target, cpu.PC, kCall, kCall ? 0 : kDisasmNoReturn);
    if (kCall) out.flags |= kDisasmCallLike;
    out.operand = kCall ? "dword" : "ea";
    return true;
}

bool TraceLoadEffectiveAddress(uint16_t op, tTraceOut& out) {
    tOperand ea;
    const std::string an = "A" + std::to_string((op >> 9) & 7);
    if (!ControlText(op, out, "LEA ", "," + an, ea)) return false;
    if (!out.explainWanted) return true;
    if (!ea.Has(kControl)) return Refuse(out, "invalid addrmode");
    out.explain = "lea(" + an + "):=" + HexH(ea.address);
    out.operand = "dword";
    return true;
}

bool TracePushEffectiveAddress(uint16_t op, tTraceOut& out) {
    tOperand ea;
    if (!ControlText(op, out, "PEA ", "", ea)) return false;
    if (!out.explainWanted) return true;
    if (!ea.Has(kControl)) return Refuse(out, "invalid addrmode");
    out.explain = "push(EA=" + HexH(ea.address) + ")";
    out.operand = "dword";
    return true;
}

// The returns pop through the tracer's reads; the tracer puts A7 back.
bool TraceReturnFromSubroutine(uint16_t, tTraceOut& out) {
    out.text = "RTS";
    if (!out.explainWanted) return true;
    out.operand = "w/o";
    out.flags |= kDisasmNoReturn;
    uint32_t pc = 0;
    if (!PopLong(pc)) return false;
    out.explain = "=ret(" + HexH(pc & cpu.AddressMask) + ")";
    return true;
}

bool TraceReturnAndRestore(uint16_t, tTraceOut& out) {
    out.text = "RTR";
    if (!out.explainWanted) return true;
    out.operand = "w/o";
    out.flags |= kDisasmNoReturn;
    uint16_t ccr = 0;
    uint32_t pc = 0;
    if (!PopWord(ccr) || !PopLong(pc)) return false;
    out.explain = "=ret(" + HexH(pc) + ",MathFlags=" + CcrText(ccr) + ")";
    return true;
}

bool TraceReturnFromException(uint16_t, tTraceOut& out) {
    out.text = "RTE";
    if (!out.explainWanted) return true;
    if (!(cpu.SR & M68K_S)) {
        out.text = "priv.violation";
        return false;
    }
    out.operand = "w/o";
    out.flags |= kDisasmNoReturn;
    uint16_t sr = 0;
    uint32_t pc = 0;
    if (!PopWord(sr) || !PopLong(pc)) return false;
    out.explain = "=iret(" + HexH(pc) + ",MainFlags=" + SrText(sr) + ")";
    return true;
}

bool TraceLink(uint16_t op, tTraceOut& out) {
    uint16_t w = 0;
    if (!access.FetchWord(w)) return false;
    const std::string an = "A" + std::to_string(op & 7);
    out.text = "LINK " + an + "," + SignedHexDollar(static_cast<int16_t>(w));
    if (!out.explainWanted) return true;
    out.explain = "push(" + an + ")," + an + "=SP,SP" + SignedHexH(static_cast<int16_t>(w));
    out.operand = "w/o";
    return true;
}

bool TraceUnlink(uint16_t op, tTraceOut& out) {
    const std::string an = "A" + std::to_string(op & 7);
    out.text = "UNLK " + an;
    if (!out.explainWanted) return true;
    out.operand = "w/o";
    uint32_t value = 0;
    if (!access.ReadLong(cpu.A[op & 7], value)) return false;
    out.explain = "mov(" + an + ",SP):=" + HexH(cpu.A[op & 7]) + ", Pop(" + an + "):=" + HexH(value);
    return true;
}

bool TraceMoveUsp(uint16_t op, tTraceOut& out) {
    const std::string an = "A" + std::to_string(op & 7);
    const bool toAn = op & 8;
    out.text = toAn ? "MOVE USP," + an : "MOVE " + an + ",USP";
    if (!out.explainWanted) return true;
    if (!(cpu.SR & M68K_S)) {
        out.text = "priv.violation";
        return false;
    }
    out.explain =
        toAn ? "mov(USP," + an + "):=" + HexH(cpu.OtherSP) : "mov(" + an + ",USP):=" + HexH(cpu.A[op & 7]);
    out.operand = "w/o";
    return true;
}

// "D012,A6": the digits of the selected registers of each bank, D0 = bit 0;
// for -(An), where bit 0 is A7, the address registers first, from 7 down.
std::string RegisterDigits(uint16_t mask, bool predecrement) {
    std::string data, address;
    for (int i = 0; i < 8; ++i) {
        if (predecrement) {
            if (mask & (1u << i)) address += static_cast<char>('0' + 7 - i);
            if (mask & (1u << (i + 8))) data += static_cast<char>('0' + 7 - i);
        } else {
            if (mask & (1u << i)) data += static_cast<char>('0' + i);
            if (mask & (1u << (i + 8))) address += static_cast<char>('0' + i);
        }
    }
    std::string first = predecrement ? address : data, second = predecrement ? data : address;
    if (!first.empty()) first = (predecrement ? "A" : "D") + first;
    if (!second.empty()) second = (predecrement ? "D" : "A") + second;
    return first.empty() ? second : second.empty() ? first : first + "," + second;
}

template <class Size>
bool TraceMoveMultiple(uint16_t op, tTraceOut& out) {
    uint16_t mask = 0;
    tOperand ea;
    std::string text;
    if (!access.FetchWord(mask) || !TraceDecode<Size>(op, ea, false, text)) return false;
    const bool toRegisters = op & 0x400;
    out.text = Sized<Size>("MOVEM") + " " + (toRegisters ? text + ",DR/AR" : "DR/AR," + text);
    if (!out.explainWanted) return true;
    out.operand = SizeName<Size>();
    const bool accepted =
        toRegisters ? ea.mode == 3 || ea.Has(kControl) : ea.mode == 4 || ea.Has(kControl | kAlterable);
    if (!accepted) return Refuse(out, "invalid addrmode");
    const std::string memory = "[" + HexH(ea.address) + (Size::kBytes == 2 ? "].w" : "].dw");
    const std::string list = mask ? RegisterDigits(mask, ea.mode == 4) : "noregs";
    out.explain = toRegisters ? "mov(" + memory + "," + list + ")" : "mov(" + list + "," + memory + ")";
    return true;
}

// Not explained: the text says so. The extension word is fetched all the
// same, so the instruction's length is right and a listing goes on behind it.
template <const char* Text>
bool TraceNotReady(uint16_t, tTraceOut& out) {
    uint16_t ignored = 0;
    if (!access.FetchWord(ignored)) return false;
    out.text = Text;
    if (out.explainWanted) {
        out.explain = "not ready yet";
        out.operand = "n/a";
    }
    return false;
}

bool TraceTrap(uint16_t op, tTraceOut& out) {
    out.text = "TRAP #" + std::to_string(op & 15);
    if (!out.explainWanted) return true;
    out.explain = "swtrap(" + std::to_string(kVectorTrapBase + (op & 15)) + ")";
    out.operand = "n/a";
    out.flags |= kDisasmCallLike; // the handler returns behind it: a step over runs through
    return true;
}

bool TraceTrapOnOverflow(uint16_t, tTraceOut& out) {
    out.text = "TRAPV";
    if (!out.explainWanted) return true;
    out.explain = std::string("overflow trap ") + (cpu.SR & M68K_V ? "(YES)" : "(NO)");
    out.operand = "n/a";
    return true;
}

bool TraceResetDevices(uint16_t, tTraceOut& out) {
    out.text = "RESET";
    if (!(cpu.SR & M68K_S)) {
        out.text = "priv.violation";
        return false;
    }
    if (!out.explainWanted) return true;
    out.explain = "reset i/o devices";
    out.operand = "w/o";
    return true;
}

constexpr char kMovepText[] = "MOVEP [TODO]", kStopText[] = "STOP [TODO]";

} // namespace

void InstallFlow() {
    Install(0xF000, 0x6000, Branch, TraceBranch);
    Install(0xFF00, 0x6100, BranchToSubroutine, TraceBranchToSubroutine);
    Install(0xF0F8, 0x50C8, DecrementAndBranch, TraceDecrementAndBranch);
    Install(0xFFC0, 0x4EC0, Jump, TraceJumpOrCall<false>);
    Install(0xFFC0, 0x4E80, JumpToSubroutine, TraceJumpOrCall<true>);
    Install(0xF1C0, 0x41C0, LoadEffectiveAddress, TraceLoadEffectiveAddress);
    Install(0xFFC0, 0x4840, PushEffectiveAddress, TracePushEffectiveAddress);
    Install(0xFFFF, 0x4E75, ReturnFromSubroutine, TraceReturnFromSubroutine);
    Install(0xFFFF, 0x4E77, ReturnAndRestore, TraceReturnAndRestore);
    Install(0xFFFF, 0x4E73, ReturnFromException, TraceReturnFromException);
    Install(0xFFF8, 0x4E50, Link, TraceLink);
    Install(0xFFF8, 0x4E58, Unlink, TraceUnlink);
    Install(0xFFF0, 0x4E60, MoveUsp, TraceMoveUsp);
    // MOVEM: 0100 1d00 1s eeeeee. The register modes are EXT's and SWAP's
    // words, installed after this.
    Install(0xFBC0, 0x4880, MoveMultiple<tWord>, TraceMoveMultiple<tWord>);
    Install(0xFBC0, 0x48C0, MoveMultiple<tLong>, TraceMoveMultiple<tLong>);
    Install(0xF138, 0x0108, MovePeripheral, TraceNotReady<kMovepText>);
    Install(0xFFF0, 0x4E40, Trap, TraceTrap);
    Install(0xFFFF, 0x4E76, TrapOnOverflow, TraceTrapOnOverflow);
    Install(0xFFFF, 0x4E70, ResetDevices, TraceResetDevices);
    Install(0xFFFF, 0x4E72, Stop, TraceNotReady<kStopText>);
}

} // namespace velmoran::m68k

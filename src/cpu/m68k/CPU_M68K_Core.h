// What the 68000 core's parts share inside src/cpu/m68k: the skeleton's view
// of the record, the swappable accessor table through which every
// instruction-level memory access goes (the tracer puts side-effect-free
// accessors in for one call), the operand sizes, the effective-address
// decoder with its deferred (An)+ / -(An) update, the exception raisers, the
// condition-code rules and the two 65,536-entry dispatch tables.
#pragma once

#include "cpu/m68k/CPU_M68K.h"
#include "machine/CPU_CoreSkeleton.h"

#include <cstdint>
#include <string>

namespace velmoran {
namespace m68k {

struct tTraits {
    using State = tCPUM68kState;
    static State& Record() { return cpu; }
    static int64_t GetPC() { return cpu.PC; }

    static constexpr uint8_t kStateVersion = 0;
    template <class Record, class Visit>
    static bool VisitState(Record& s, Visit&& visit) {
        return visit(s.PC) && visit(s.SR) && visit(s.OtherSP) && visit(s.D) && visit(s.A) && visit(s.Stopped);
    }
    static void Loaded(State& s) { s.IRQCheck = kCpuTrue; }
};

using tCore = tCPUCoreSkeleton<tTraits>;

// --- Costs ------------------------------------------------------------------------------------
// Every instruction costs the same, whatever its addressing modes; one that
// ends in an exception costs more and ends the slice.
constexpr int32_t kInstructionCycles = 3;
constexpr int32_t kExceptionCycles = 5;

// --- Vectors ----------------------------------------------------------------------------------
enum tVector : uint8_t {
    kVectorIllegal = 4,
    kVectorZeroDivide = 5,
    kVectorChk = 6,
    kVectorTrapv = 7,
    kVectorPrivilege = 8,
    kVectorLineA = 10,
    kVectorLineF = 11,
    kVectorAutoBase = 24, // autovector n (level n) is 24 + n
    kVectorTrapBase = 32,
};

// Records the exception the running instruction ends in; the handler then
// answers false and the loop enters it.
inline bool Raise(uint8_t vector) {
    cpu.PendingVector = vector;
    return false;
}
// An operand mode the instruction does not take is an illegal instruction,
// as on the chip, whose frame for vector 3 would be the long one.
inline bool RaiseBadAddressing() { return Raise(kVectorIllegal); }
inline bool RaiseIllegalInstruction(uint16_t opcode) {
    switch (opcode >> 12) {
    case 0xA: return Raise(kVectorLineA);
    case 0xF: return Raise(kVectorLineF);
    default: return Raise(kVectorIllegal);
    }
}
inline bool RaisePrivilege() { return Raise(kVectorPrivilege); }

// --- The accessor table -----------------------------------------------------------------------
// Execution fills it with the memory routines (CPU_M68K.cpp), the tracer
// with its own for the length of one Disassemble. Each answers false when the
// access failed; a failed fetch leaves PC where it was.
struct tAccessTable {
    bool (*FetchWord)(uint16_t& value);
    bool (*FetchLong)(uint32_t& value);
    bool (*ReadByte)(uint32_t addr, uint8_t& value);
    bool (*ReadWord)(uint32_t addr, uint16_t& value);
    bool (*ReadLong)(uint32_t addr, uint32_t& value);
    bool (*WriteByte)(uint32_t addr, uint8_t value);
    bool (*WriteWord)(uint32_t addr, uint16_t value);
    bool (*WriteLong)(uint32_t addr, uint32_t value);
};

extern tAccessTable access;
extern const tAccessTable kExecutionAccess;

// --- Operand sizes ----------------------------------------------------------------------------

struct tByte {
    static constexpr unsigned kBytes = 1;
    static constexpr unsigned kBits = 8;
    static constexpr uint32_t kMask = 0xFF;
    static constexpr uint32_t kSign = 0x80;
    static constexpr char kSuffix = 'B';
};
struct tWord {
    static constexpr unsigned kBytes = 2;
    static constexpr unsigned kBits = 16;
    static constexpr uint32_t kMask = 0xFFFF;
    static constexpr uint32_t kSign = 0x8000;
    static constexpr char kSuffix = 'W';
};
struct tLong {
    static constexpr unsigned kBytes = 4;
    static constexpr unsigned kBits = 32;
    static constexpr uint32_t kMask = 0xFFFFFFFF;
    static constexpr uint32_t kSign = 0x80000000;
    static constexpr char kSuffix = 'L';
};

template <class Size>
inline uint32_t SignExtend(uint32_t value) {
    if constexpr (Size::kBits == 8) return static_cast<uint32_t>(static_cast<int8_t>(value));
    if constexpr (Size::kBits == 16) return static_cast<uint32_t>(static_cast<int16_t>(value));
    return value;
}

template <class Size>
inline bool ReadMemory(uint32_t addr, uint32_t& value) {
    if constexpr (Size::kBytes == 1) {
        uint8_t b = 0;
        const bool ok = access.ReadByte(addr, b);
        value = b;
        return ok;
    } else if constexpr (Size::kBytes == 2) {
        uint16_t w = 0;
        const bool ok = access.ReadWord(addr, w);
        value = w;
        return ok;
    } else {
        return access.ReadLong(addr, value);
    }
}

template <class Size>
inline bool WriteMemory(uint32_t addr, uint32_t value) {
    if constexpr (Size::kBytes == 1) return access.WriteByte(addr, static_cast<uint8_t>(value));
    if constexpr (Size::kBytes == 2) return access.WriteWord(addr, static_cast<uint16_t>(value));
    return access.WriteLong(addr, value);
}

// The stack helpers work on A7; A7 moves only when the access succeeds.
bool PushWord(uint16_t value);
bool PushLong(uint32_t value);
bool PopWord(uint16_t& value);
bool PopLong(uint32_t& value);

// --- Effective addresses ----------------------------------------------------------------------

enum tCategory : uint8_t {
    kData = 1,
    kMemory = 2,
    kControl = 4,
    kAlterable = 8,
    kDataAlterable = kData | kAlterable,
    kMemoryAlterable = kMemory | kAlterable,
};

// Mode codes for mode 7: 7 abs.W, 8 abs.L, 9 #imm, 12 d16(PC), 13 d8(PC,Xn).
enum tModeCode : uint8_t {
    kModeDn = 0,
    kModeAn = 1,
    kModeAbsW = 7,
    kModeAbsL = 8,
    kModeImmediate = 9,
    kModePCDisp = 12,
    kModePCIndex = 13,
};

// One decoded operand. Registers are used in place through `reg`; memory
// operands and immediates are copied into `value`.
struct tOperand {
    uint32_t* reg = nullptr;        // the register of modes 0 and 1, else null
    uint32_t* pendingReg = nullptr; // the (An)+ / -(An) register, until committed
    int32_t pendingDelta = 0;
    uint32_t address = 0; // not masked: the accessors mask
    uint32_t value = 0;   // memory or immediate operand, at its size
    uint8_t categories = 0;
    uint8_t mode = 0;
    bool isAddrReg = false;

    bool IsMemory() const { return reg == nullptr && mode != kModeImmediate; }
    bool Has(uint8_t wanted) const { return (categories & wanted) == wanted; }
    void Commit() {
        if (pendingReg) *pendingReg += static_cast<uint32_t>(pendingDelta);
        pendingReg = nullptr;
    }
};

// The brief extension word's index plus displacement; bits 10-8 are ignored,
// as the chip does.
inline uint32_t IndexedOffset(uint16_t ext) {
    uint32_t index = cpu.Reg(ext >> 12);
    if (!(ext & 0x0800)) index = SignExtend<tWord>(index);
    return index + SignExtend<tByte>(ext);
}

// Decodes the 6-bit field (bits 5-0 of Field): fetches the extension words,
// computes the address, and with Read reads the operand. False when a fetch
// or read failed (no vector) or the encoding is invalid (vector recorded).
template <class Size>
inline bool Decode(unsigned field, tOperand& op, bool read) {
    const unsigned n = field & 7;
    op.pendingReg = nullptr;
    op.reg = nullptr;
    op.isAddrReg = false;
    op.mode = static_cast<uint8_t>((field >> 3) & 7);
    // A byte through A7 keeps the stack pointer even.
    constexpr unsigned kStep = Size::kBytes;
    const auto step = [n] { return kStep == 1 && n == 7 ? 2u : kStep; };
    switch (op.mode) {
    case 0:
        op.reg = &cpu.D[n];
        op.categories = kDataAlterable;
        if (read) op.value = *op.reg & Size::kMask;
        return true;
    case 1:
        if constexpr (Size::kBytes == 1) return RaiseBadAddressing();
        op.reg = &cpu.A[n];
        op.isAddrReg = true;
        op.categories = kAlterable;
        if (read) op.value = *op.reg & Size::kMask;
        return true;
    case 2:
        op.address = cpu.A[n];
        op.categories = kData | kMemory | kControl | kAlterable;
        break;
    case 3:
        op.address = cpu.A[n];
        op.pendingReg = &cpu.A[n];
        op.pendingDelta = static_cast<int32_t>(step());
        op.categories = kData | kMemory | kAlterable;
        break;
    case 4:
        op.address = cpu.A[n] - step();
        op.pendingReg = &cpu.A[n];
        op.pendingDelta = -static_cast<int32_t>(step());
        op.categories = kData | kMemory | kAlterable;
        break;
    case 5: {
        uint16_t disp = 0;
        if (!access.FetchWord(disp)) return false;
        op.address = cpu.A[n] + SignExtend<tWord>(disp);
        op.categories = kData | kMemory | kControl | kAlterable;
        break;
    }
    case 6: {
        uint16_t ext = 0;
        if (!access.FetchWord(ext)) return false;
        op.address = cpu.A[n] + IndexedOffset(ext);
        op.categories = kData | kMemory | kControl | kAlterable;
        break;
    }
    default:
        switch (n) {
        case 0: {
            uint16_t w = 0;
            if (!access.FetchWord(w)) return false;
            op.address = SignExtend<tWord>(w);
            op.categories = kData | kMemory | kControl | kAlterable;
            op.mode = kModeAbsW;
            break;
        }
        case 1:
            if (!access.FetchLong(op.address)) return false;
            op.categories = kData | kMemory | kControl | kAlterable;
            op.mode = kModeAbsL;
            break;
        case 2: {
            const uint32_t base = cpu.PC;
            uint16_t disp = 0;
            if (!access.FetchWord(disp)) return false;
            op.address = base + SignExtend<tWord>(disp);
            op.categories = kData | kMemory | kControl;
            op.mode = kModePCDisp;
            break;
        }
        case 3: {
            const uint32_t base = cpu.PC;
            uint16_t ext = 0;
            if (!access.FetchWord(ext)) return false;
            op.address = base + IndexedOffset(ext);
            op.categories = kData | kMemory | kControl;
            op.mode = kModePCIndex;
            break;
        }
        case 4: {
            op.categories = kData | kMemory;
            op.mode = kModeImmediate;
            if constexpr (Size::kBytes == 4) return access.FetchLong(op.value);
            uint16_t w = 0;
            if (!access.FetchWord(w)) return false;
            op.value = w & Size::kMask;
            return true;
        }
        default: return RaiseBadAddressing();
        }
    }
    return !read || ReadMemory<Size>(op.address, op.value);
}

// Stores Value into the decoded operand: a data register keeps its upper
// bits, an address register takes a word sign-extended, memory is written.
// With Commit the pending update is applied once the write succeeded.
enum class tCommit : bool { No, Yes };

template <class Size>
inline bool WriteBack(tOperand& op, uint32_t value, tCommit commit = tCommit::Yes) {
    if (op.reg) {
        if (op.isAddrReg)
            *op.reg = SignExtend<Size>(value);
        else
            *op.reg = (*op.reg & ~Size::kMask) | (value & Size::kMask);
    } else if (op.mode == kModeImmediate) {
        op.value = value & Size::kMask;
    } else if (!WriteMemory<Size>(op.address, value)) {
        return false;
    }
    if (commit == tCommit::Yes) op.Commit();
    return true;
}

// --- Condition codes --------------------------------------------------------------------------

template <class Size>
inline uint16_t FlagsNZ(uint32_t result) {
    uint16_t f = 0;
    if ((result & Size::kMask) == 0) f |= M68K_Z;
    if (result & Size::kSign) f |= M68K_N;
    return f;
}

// Logic rule: N and Z from the result, V and C clear, X kept.
template <class Size>
inline uint16_t LogicFlags(uint16_t sr, uint32_t result) {
    return static_cast<uint16_t>((sr & ~(M68K_N | M68K_Z | M68K_V | M68K_C)) | FlagsNZ<Size>(result));
}

// Add and subtract rules: X N Z V C of R = D + S (or D - S), plus a carry in.
template <class Size>
inline uint16_t AddFlags(uint32_t s, uint32_t d, uint32_t r) {
    const uint32_t sm = s & Size::kSign, dm = d & Size::kSign, rm = r & Size::kSign;
    uint16_t f = FlagsNZ<Size>(r);
    if ((sm && dm && !rm) || (!sm && !dm && rm)) f |= M68K_V;
    if ((sm && dm) || (!rm && (sm || dm))) f |= M68K_C | M68K_X;
    return f;
}

template <class Size>
inline uint16_t SubFlags(uint32_t s, uint32_t d, uint32_t r) {
    const uint32_t sm = s & Size::kSign, dm = d & Size::kSign, rm = r & Size::kSign;
    uint16_t f = FlagsNZ<Size>(r);
    if ((!sm && dm && !rm) || (sm && !dm && rm)) f |= M68K_V;
    if ((sm && !dm) || (rm && !dm) || (sm && rm)) f |= M68K_C | M68K_X;
    return f;
}

inline void SetCCR(uint16_t flags, uint16_t changed) {
    cpu.SR = static_cast<uint16_t>((cpu.SR & ~changed) | (flags & changed));
}

constexpr uint16_t kNZVC = M68K_N | M68K_Z | M68K_V | M68K_C;
constexpr uint16_t kXNZVC = M68K_X | kNZVC;

bool TestCondition(uint16_t sr, unsigned condition);

// --- Dispatch ---------------------------------------------------------------------------------
// An execute handler runs one opcode word (already fetched; PC is past it).
// A trace handler writes the instruction's text, fetching its extension
// words through the (tracer's) accessor table; false when it cannot.
using tHandler = bool (*)(uint16_t opcode);

// What a trace half writes: the instruction's text, and when an explanation
// is wanted, what it would do, its operand text and the disassembler's flags.
struct tTraceOut {
    std::string text, explain, operand;
    uint8_t flags = 0;
    bool explainWanted = false;
};

// A trace half repeats its execute half's fetches and decodes over the
// tracer's accessors and writes the texts; false when it cannot decode the
// instruction or the instruction would fail.
using tTraceHalf = bool (*)(uint16_t opcode, tTraceOut& out);

struct tTraceEntry {
    tTraceHalf trace = nullptr;
    tHandler execute = nullptr; // the execute table's handler for the same word
};

extern tHandler* execTable;
extern tTraceEntry* traceTable;

// Allocates both tables once and fills them (again) from the decode map.
void BuildDispatchTables();

// The installers of each instruction group, called by the builder in order.
void InstallSystem();     // CPU_M68K_System.cpp
void InstallArithmetic(); // CPU_M68K_Arith.cpp
void InstallShifts();     // CPU_M68K_Shift.cpp
void InstallMoves();      // CPU_M68K_Move.cpp
void InstallFlow();       // CPU_M68K_Flow.cpp

// Installs Handler and its trace half for every opcode word w with
// (w & Mask) == Value.
void Install(uint16_t mask, uint16_t value, tHandler handler, tTraceHalf trace);
// The same for one word only when Accept(word) holds.
template <class Accept>
void InstallIf(uint16_t mask, uint16_t value, tHandler handler, tTraceHalf trace, Accept accept) {
    for (uint32_t w = 0; w < 0x10000; ++w)
        if ((w & mask) == value && accept(static_cast<uint16_t>(w)))
            Install(0xFFFF, static_cast<uint16_t>(w), handler, trace);
}

// --- Texts ------------------------------------------------------------------------------------
// "$" and upper-case digits without leading zeros; the signed form puts "+"
// or "-" before the magnitude.
std::string HexDollar(uint32_t value);
std::string SignedHexDollar(int32_t value);
// The tracing decoder: decodes exactly as Decode does (same fetches, same
// refusals) and answers the operand's assembler text as well.
template <class Size>
bool TraceDecode(unsigned field, tOperand& op, bool read, std::string& text);

} // namespace m68k
} // namespace velmoran

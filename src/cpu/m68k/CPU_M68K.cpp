#include "cpu/m68k/CPU_M68K.h"

#include "cpu/m68k/CPU_M68K_Core.h"
#include "cpu/m68k/CPU_M68K_Trace.h"

#include <cstring>
#include <utility>

namespace velmoran {
namespace m68k {

tCPUM68kState cpu;

namespace {

constexpr uint16_t kResetSR = 0x2700; // supervisor, mask 7, condition codes clear
constexpr uint16_t kSRMask = 0xA71F;  // T, S, the interrupt mask and the CCR
constexpr uint32_t kAddressMask = 0xFFFFFF;

// --- The memory routines ----------------------------------------------------------------------
// Big-endian. An item that lies inside RAM and inside one 1 KB page of the
// right kind is moved in one step with a byte swap; anything else is one host
// callback per byte, most significant first, each address wrapping at 24
// bits. Odd addresses are legal: this core takes no address error.

template <unsigned Bytes>
bool Direct(uint32_t a, uint8_t wanted, uint8_t test) {
    return a + (Bytes - 1) < cpu.RAMSize && (a & (kPageSize - 1)) <= kPageSize - Bytes &&
           (cpu.PageFlags[a >> kPageShift] & test) == wanted;
}

template <unsigned Bytes>
uint32_t LoadBigEndian(uint32_t a) {
    if constexpr (Bytes == 1) {
        return cpu.RAMBase[a];
    } else if constexpr (Bytes == 2) {
        uint16_t v;
        std::memcpy(&v, cpu.RAMBase + a, 2);
        return __builtin_bswap16(v);
    } else {
        uint32_t v;
        std::memcpy(&v, cpu.RAMBase + a, 4);
        return __builtin_bswap32(v);
    }
}

template <unsigned Bytes>
void StoreBigEndian(uint32_t a, uint32_t value) {
    auto* ram = reinterpret_cast<tRAMByte*>(cpu.RAMBase) + a;
    for (unsigned i = 0; i < Bytes; ++i) ram[i] = static_cast<tRAMByte>(value >> (8 * (Bytes - 1 - i)));
}

enum class tKind { Fetch, Read };

template <unsigned Bytes, tKind Kind>
bool Load(uint32_t addr, uint32_t& value) {
    const uint32_t a = addr & cpu.AddressMask;
    if (Direct<Bytes>(a, pfRead, Kind == tKind::Fetch ? kDirectFetchMask : kDirectReadMask)) {
        value = LoadBigEndian<Bytes>(a);
        return true;
    }
    uint32_t v = 0;
    for (unsigned i = 0; i < Bytes; ++i) {
        const uint32_t at = (a + i) & cpu.AddressMask;
        v = (v << 8) | (Kind == tKind::Fetch ? cpu.FetchByte(at) : cpu.ReadByte(at));
        if (cpu.Abort) return false;
    }
    value = v;
    return true;
}

template <unsigned Bytes>
bool Store(uint32_t addr, uint32_t value) {
    const uint32_t a = addr & cpu.AddressMask;
    if (Direct<Bytes>(a, pfWrite, kDirectWriteMask)) {
        StoreBigEndian<Bytes>(a, value);
        return true;
    }
    for (unsigned i = 0; i < Bytes; ++i) {
        cpu.WriteByte((a + i) & cpu.AddressMask, static_cast<uint8_t>(value >> (8 * (Bytes - 1 - i))));
        if (cpu.Abort) return false;
    }
    return true;
}

bool FetchWord(uint16_t& value) {
    uint32_t v = 0;
    if (!Load<2, tKind::Fetch>(cpu.PC, v)) return false;
    value = static_cast<uint16_t>(v);
    cpu.PC = (cpu.PC + 2) & cpu.AddressMask;
    return true;
}

bool FetchLong(uint32_t& value) {
    if (!Load<4, tKind::Fetch>(cpu.PC, value)) return false;
    cpu.PC = (cpu.PC + 4) & cpu.AddressMask;
    return true;
}

bool ReadByte(uint32_t addr, uint8_t& value) {
    uint32_t v = 0;
    const bool ok = Load<1, tKind::Read>(addr, v);
    value = static_cast<uint8_t>(v);
    return ok;
}

bool ReadWord(uint32_t addr, uint16_t& value) {
    uint32_t v = 0;
    const bool ok = Load<2, tKind::Read>(addr, v);
    value = static_cast<uint16_t>(v);
    return ok;
}

bool ReadLong(uint32_t addr, uint32_t& value) { return Load<4, tKind::Read>(addr, value); }
bool WriteByte(uint32_t addr, uint8_t value) { return Store<1>(addr, value); }
bool WriteWord(uint32_t addr, uint16_t value) { return Store<2>(addr, value); }
bool WriteLong(uint32_t addr, uint32_t value) { return Store<4>(addr, value); }

// --- Exceptions and interrupts ----------------------------------------------------------------

// Builds the 6-byte frame (SR at the new SSP, the return address above it) on
// the supervisor stack and loads PC from the vector, unmasked. A failed access
// puts A7 back and changes nothing else.
bool Enter(uint8_t vector, uint32_t returnPC) {
    const uint32_t savedA7 = cpu.A[7];
    const bool user = !(cpu.SR & M68K_S);
    if (user) cpu.A[7] = cpu.OtherSP;
    uint32_t target = 0;
    if (!PushLong(returnPC) || !PushWord(cpu.SR) || !access.ReadLong(vector * 4u, target)) {
        cpu.A[7] = savedA7;
        return false;
    }
    if (user) {
        cpu.OtherSP = cpu.A[7];
        cpu.A[7] = savedA7;
    }
    M68k_SetSR(static_cast<uint16_t>(cpu.SR | M68K_S));
    cpu.PC = target;
    return true;
}

// The exception the running instruction recorded. The frame of an illegal
// instruction, a line A or F word and a privilege violation holds the
// instruction's own address, every other one the PC the instruction left.
int32_t Exception(uint8_t vector) {
    int32_t cycles = 0;
    if (cpuCallSoftInt(cpu, vector, 0, cycles)) return cycles;
    const bool ownAddress = vector == kVectorIllegal || vector == kVectorLineA || vector == kVectorLineF ||
                            vector == kVectorPrivilege;
    Enter(vector, ownAddress ? cpu.InstrPC : cpu.PC);
    return 0;
}

// An autovector's level is its number - 24; the entry raises the mask to it.
// Level 7 cannot be masked. Another vector number, supplied by a controller,
// is taken while the mask is below 7 and leaves the mask alone.
int InterruptLevel(int32_t vector) {
    return vector > kVectorAutoBase && vector <= kVectorAutoBase + 7 ? vector - kVectorAutoBase : 0;
}

bool Acceptable(int32_t vector) {
    const int mask = (cpu.SR & M68K_IntMask) >> kM68kIntShift;
    const int level = InterruptLevel(vector);
    if (level == 0) return mask < 7;
    return level > mask || level == 7;
}

// Answers the hook's charge; false when the frame could not be built.
bool Interrupt(int32_t vector, int32_t& cycles) {
    cycles = 0;
    const auto number = static_cast<uint8_t>(vector);
    if (cpuCallSoftInt(cpu, number, 0, cycles)) {
        cpu.Stopped = kCpuFalse;
        return true;
    }
    if (!Enter(number, cpu.PC)) return false;
    cpu.Stopped = kCpuFalse;
    if (const int level = InterruptLevel(vector))
        cpu.SR = static_cast<uint16_t>((cpu.SR & ~M68K_IntMask) | (level << kM68kIntShift));
    return true;
}

// Takes at most one interrupt at this boundary; the instruction at the
// handler then runs before the next one is considered. False when the slice
// must end (the frame could not be built).
bool PollInterrupts() {
    int32_t cycles = 0;
    if (cpu.NMIRequest) {
        // The non-maskable request is the level-7 autovector.
        cpu.NMIRequest = kCpuFalse;
        if (!Interrupt(kVectorAutoBase + 7, cycles)) return false;
        cpu.Remaining -= cycles;
        return true;
    }
    if (!cpu.IRQCheck) return true;
    uint32_t address = 0;
    const int32_t vector = cpuPeekIRQ(cpu, address);
    if (vector < 0) return true;
    if (!Acceptable(vector)) {
        // Held off by the mask: asked again once the mask drops (M68k_SetSR).
        cpu.IRQCheck = kCpuFalse;
        return true;
    }
    if (!Interrupt(vector & 0xFF, cycles)) return false;
    cpuAcknowledgeIRQ(cpu);
    cpu.Remaining -= cycles;
    return true;
}

void Execute(int32_t cycles) {
    cpu.Running = kCpuTrue;
    cpu.Abort = kCpuFalse;
    tCore::BeginSlice(cycles);
    while (cpu.Remaining > 0) {
        cpu.InstrPC = cpu.PC;
        cpu.PendingVector = 0;
        if ((cpu.NMIRequest || cpu.IRQCheck) && !PollInterrupts()) break;
        if (cpu.Stopped) {
            // Nothing woke the processor: the rest of the slice passes idle.
            cpu.Remaining = 0;
            break;
        }
        cpu.InstrPC = cpu.PC;
        uint16_t opcode = 0;
        if (!access.FetchWord(opcode)) break;
        if (execTable[opcode](opcode)) {
            cpu.Remaining -= kInstructionCycles;
            continue;
        }
        int32_t charged = 0;
        if (cpu.PendingVector) charged = Exception(cpu.PendingVector);
        cpu.PendingVector = 0;
        cpu.Remaining -= charged + kExceptionCycles;
        break;
    }
    tCore::EndSlice();
    cpu.Running = kCpuFalse;
    if (cpu.Abort) {
        cpu.PC = cpu.InstrPC;
        cpu.Abort = kCpuFalse;
    }
}

void Reset() {
    for (uint32_t& r : cpu.D) r = 0;
    for (uint32_t& r : cpu.A) r = 0;
    cpu.PC = 0;
    cpu.OtherSP = 0;
    M68k_SetSR(kResetSR);
    cpu.IRQCheck = kCpuTrue;
    cpu.Running = kCpuFalse;
    cpu.Abort = kCpuFalse;
    cpu.PendingVector = 0;
    cpu.Stopped = kCpuFalse;
    cpu.Budget = cpu.Remaining = 0;
    cpu.NMIRequest = kCpuFalse;
    access = kExecutionAccess;
}

void Init() {
    cpu.TotalCycles = 0;
    cpu.SliceCycles = 0;
    Reset();
}

} // namespace

const tAccessTable kExecutionAccess = {FetchWord, FetchLong, ReadByte,  ReadWord,
                                       ReadLong,  WriteByte, WriteWord, WriteLong};
tAccessTable access = kExecutionAccess;

// A7 keeps all 32 bits; only the bus address is masked (by the accessors).
bool PushWord(uint16_t value) {
    const uint32_t sp = cpu.A[7] - 2;
    if (!access.WriteWord(sp, value)) return false;
    cpu.A[7] = sp;
    return true;
}

bool PushLong(uint32_t value) {
    const uint32_t sp = cpu.A[7] - 4;
    if (!access.WriteLong(sp, value)) return false;
    cpu.A[7] = sp;
    return true;
}

bool PopWord(uint16_t& value) {
    if (!access.ReadWord(cpu.A[7], value)) return false;
    cpu.A[7] += 2;
    return true;
}

bool PopLong(uint32_t& value) {
    if (!access.ReadLong(cpu.A[7], value)) return false;
    cpu.A[7] += 4;
    return true;
}

bool TestCondition(uint16_t sr, unsigned condition) {
    const bool c = sr & M68K_C, v = sr & M68K_V, z = sr & M68K_Z, n = sr & M68K_N;
    switch (condition & 15) {
    case 0: return true;
    case 1: return false;
    case 2: return !c && !z;
    case 3: return c || z;
    case 4: return !c;
    case 5: return c;
    case 6: return !z;
    case 7: return z;
    case 8: return !v;
    case 9: return v;
    case 10: return !n;
    case 11: return n;
    case 12: return n == v;
    case 13: return n != v;
    case 14: return !z && n == v;
    default: return z || n != v;
    }
}

} // namespace m68k

using m68k::cpu;

void M68k_SetSR(uint16_t value) {
    if ((value ^ cpu.SR) & M68K_S) std::swap(cpu.A[7], cpu.OtherSP);
    const uint16_t mask = cpu.SR & M68K_IntMask;
    cpu.SR = static_cast<uint16_t>((cpu.SR & ~cpu.SRMask) | (value & cpu.SRMask));
    // A lower mask may let a held interrupt through.
    if ((cpu.SR & M68K_IntMask) < mask) cpu.IRQCheck = kCpuTrue;
}

void M68k_SetPC(uint32_t pc) {
    m68k::tCore::StopSlice();
    cpu.PC = pc;
}

tCPU_Object& M68k_Holder() {
    static tCPU_Object holder(&cpu);
    return holder;
}

bool M68k_IsCore(const tCPUContext* context) { return context == &cpu; }

tCPUM68kState* M68k_CreateCore() {
    using namespace m68k;
    tCPUM68kState& core =
        tCore::Fill({.Init = Init, .Reset = Reset, .Execute = Execute, .Disassemble = Disassemble});
    core.CoreID = 0;
    core.Frequency = 1'000'000;
    core.Name.assign("M68000");
    core.AddressMask = kAddressMask;
    core.RecompileBlocks = kCpuTrue;
    BuildDispatchTables();
    core.SRMask = kSRMask;
    core.SR = 0;
    access = kExecutionAccess;
    return &core;
}

} // namespace velmoran

/*
 * Interprets machine code on one static core, whose registers sit next to the record through which
 * its operations are called. TestCore_CreateCore clears both and stores the operations in the
 * record; Init must then run before the first Execute. Execute fetches an opcode, looks it up in
 * kInstructions and calls its handler, which fetches any operand itself through PC. Disassemble
 * reads the same table but takes the length from the operand kind, so a handler must fetch just as
 * many bytes as its entry states.
 */
#include "support/TestCore.h"

#include <array>
#include <cstdio>
#include <string>

namespace velmoran::test {

namespace {

// The record comes first, the core's own state directly after it.
struct tTestCore {
    tCPUContext context;
    tTestCoreState state;
};

tTestCore core;
tCPUContext& cpu = core.context;
tTestCoreState& regs = core.state;

// --- Memory and stack, only through the shared fast path ------------------------------------

uint8_t fetchByte() { return cpuFetchByte(cpu, regs.PC++); }

// The low byte must be fetched first, hence the separate statement: bytes 34 12 give $1234.
uint16_t fetchWord() {
    const uint8_t lo = fetchByte();
    return static_cast<uint16_t>(lo | (fetchByte() << 8));
}

// The high byte goes to the higher address. SP wraps at 16 bits: from 0 after a reset, the first
// push writes $FFFF and $FFFE.
void push(uint16_t value) {
    cpuWriteByte(cpu, static_cast<uint16_t>(regs.SP - 1), static_cast<uint8_t>(value >> 8));
    cpuWriteByte(cpu, static_cast<uint16_t>(regs.SP - 2), static_cast<uint8_t>(value));
    regs.SP = static_cast<uint16_t>(regs.SP - 2);
}

uint16_t pop() {
    const uint16_t value = cpuReadWord(cpu, regs.SP);
    regs.SP = static_cast<uint16_t>(regs.SP + 2);
    return value;
}

// --- Instructions ---------------------------------------------------------------------------------

void opNop() {}
void opLoadImmediate() { regs.A = fetchByte(); }
void opStore() { cpuWriteByte(cpu, fetchWord(), regs.A); }
void opLoad() { regs.A = cpuReadByte(cpu, fetchWord()); }

void opOut() {
    // Fetched even when no handler is set, so that PC still moves past the operand.
    const uint8_t port = fetchByte();
    if (cpu.WritePort) cpu.WritePort(port, regs.A);
}

void opIn() {
    const uint8_t port = fetchByte();
    uint8_t value = 0xFF;
    if (cpu.ReadPort) cpu.ReadPort(port, value);
    regs.A = value;
}

void opJump() { regs.PC = fetchWord(); }

void opCall() {
    const uint16_t target = fetchWord();
    // PC is already past the operand here, so a CALL at $0100 pushes $0103 as its return address.
    push(regs.PC);
    regs.PC = target;
}

void opReturn() { regs.PC = pop(); }
void opHalt() { regs.Halted = true; }
void opEnable() { regs.IE = true; }
void opDisable() { regs.IE = false; }

// Stands for an opcode that locks a real processor: PC stays on it.
void opFault() {
    // The fetch has moved PC on by one; stepping back makes the message name the opcode's own
    // address.
    regs.PC = static_cast<uint16_t>(regs.PC - 1);
    char text[32];
    std::snprintf(text, sizeof text, "TestCore fault at $%04X", regs.PC);
    cpuRaiseFault(cpu, text);
}

enum class tOperand : uint8_t { None, Byte, Word };

struct tInstruction {
    void (*run)() = opNop;
    uint8_t cycles = 4;
    tOperand operand = tOperand::None;
    const char* prefix = nullptr; // text before the operand; null: undefined opcode
    const char* suffix = "";
    uint8_t disasmFlags = 0;
};

// Entries not set here keep the defaults of tInstruction: they run opNop for 4 cycles and have no
// prefix, which makes Disassemble show them as data.
constexpr std::array<tInstruction, 256> kInstructions = [] {
    std::array<tInstruction, 256> table{};
    table[tcNOP] = {opNop, 4, tOperand::None, "NOP"};
    table[tcLD_A_n] = {opLoadImmediate, 7, tOperand::Byte, "LD A,"};
    table[tcST_A] = {opStore, 13, tOperand::Word, "LD (", "),A"};
    table[tcLD_A_mem] = {opLoad, 13, tOperand::Word, "LD A,(", ")"};
    table[tcOUT] = {opOut, 10, tOperand::Byte, "OUT (", "),A"};
    table[tcIN] = {opIn, 10, tOperand::Byte, "IN A,(", ")"};
    table[tcJP] = {opJump, 10, tOperand::Word, "JP ", "", kDisasmNoReturn};
    table[tcCALL] = {opCall, 17, tOperand::Word, "CALL ", "", kDisasmCallLike};
    table[tcRET] = {opReturn, 10, tOperand::None, "RET", "", kDisasmNoReturn};
    table[tcHALT] = {opHalt, 7, tOperand::None, "HALT"};
    table[tcEI] = {opEnable, 4, tOperand::None, "EI"};
    table[tcDI] = {opDisable, 4, tOperand::None, "DI"};
    table[tcFAULT] = {opFault, 4, tOperand::None, "FAULT", "", kDisasmNoReturn};
    return table;
}();

// Looks at the pending interrupt and enters it; answers the cycles charged,
// or -1 when nothing is pending.
int32_t takeInterrupt() {
    uint32_t address = 0;
    const int32_t vector = cpuPeekIRQ(cpu, address);
    if (vector < 0) return -1;
    int32_t cycles = 0;
    // A true answer means the hook has handled the interrupt: nothing is pushed, PC is not set
    // here, and the cycles are those the hook gave.
    if (!cpuCallSoftInt(cpu, static_cast<uint16_t>(vector), 0, cycles)) {
        push(regs.PC);
        regs.PC = static_cast<uint16_t>(address);
        cycles = kTestCoreIrqCycles;
    }
    // With IE off the interrupt routine is not interrupted at once; clearing Halted lets a halted
    // core go on from PC.
    regs.IE = false;
    regs.Halted = false;
    cpuAcknowledgeIRQ(cpu);
    return cycles;
}

// --- Operations -----------------------------------------------------------------------------------

void Reset() {
    regs.PC = 0;
    regs.SP = 0;
    regs.A = 0;
    regs.IE = false;
    regs.Halted = false;
    regs.Budget = 0;
    regs.Remaining = 0;
    cpu.IRQCheck = 0xFF;
    cpu.NMIRequest = 0;
}

void Init() {
    cpu.TotalCycles = 0;
    cpu.SliceCycles = 0;
    Reset();
}

void Execute(int32_t cycles) {
    cpu.SliceCycles = 0;
    regs.Budget = cycles;
    regs.Remaining = cycles;
    // The last instruction may overrun the budget, and its cycles still count: with 5 cycles, a
    // NOP leaves 1 and LD A,n then leaves -6, so 11 are charged.
    while (regs.Remaining > 0) {
        if (cpu.IRQCheck && regs.IE) {
            const int32_t entry = takeInterrupt();
            if (entry >= 0) {
                regs.Remaining -= entry;
                // An entry that cost 0 cycles cannot repeat endlessly, since takeInterrupt has
                // turned IE off.
                continue;
            }
        }
        if (regs.Halted) {
            regs.Remaining -= kTestCoreHaltIdleCycles;
            continue;
        }
        const tInstruction& instruction = kInstructions[fetchByte()];
        instruction.run();
        // Charged after the handler has run, so an instruction during which StopSlice is called is
        // still paid for.
        regs.Remaining -= instruction.cycles;
    }
    cpu.SliceCycles += regs.Budget - regs.Remaining;
    if (cpu.SliceCycles == 0) cpu.SliceCycles = 1; // the run loop must always see progress
    cpu.TotalCycles += cpu.SliceCycles;
    regs.Budget = 0;
    regs.Remaining = 0;
}

uint32_t StopSlice() {
    // Budget shrinks along with Remaining so that their difference, the cycles spent, stays the
    // same: 100 and 60 become 40 and 0.
    regs.Budget -= regs.Remaining;
    regs.Remaining = 0;
    return regs.PC;
}

// A side-effect-free read for the disassembler.
uint8_t peek(uint32_t addr) {
    uint8_t value = 0xFF;
    if (cpu.ReadByteEx) cpu.ReadByteEx(addr & cpu.AddressMask, value, true);
    return value;
}

// Bytes CD 34 12 give the text "CALL $1234", the cycles "17" and a length of 3.
int32_t Disassemble(uint32_t addr, std::string& text, std::string& bytes, std::string& explain,
                    std::string& flagsText, std::string& operand, std::string& cycles, uint8_t& flags) {
    explain.clear();
    flagsText.clear();
    operand.clear();
    // Each byte is read once: a handler may count the debugger's reads.
    uint8_t code[3] = {peek(addr), 0, 0};
    const tInstruction& instruction = kInstructions[code[0]];
    const int32_t length = instruction.operand == tOperand::Word   ? 3
                           : instruction.operand == tOperand::Byte ? 2
                                                                   : 1;
    // Only the operand's own bytes are read, and peek masks each address, so an operand can wrap
    // from $FFFF to $0000.
    for (int32_t i = 1; i < length; ++i) code[i] = peek(addr + i);

    char buffer[32];
    bytes.clear();
    for (int32_t i = 0; i < length; ++i) {
        std::snprintf(buffer, sizeof buffer, i ? " %02X" : "%02X", code[i]);
        bytes += buffer;
    }
    if (!instruction.prefix) {
        std::snprintf(buffer, sizeof buffer, "DB $%02X", code[0]);
        text = buffer;
    } else if (instruction.operand == tOperand::None) {
        text = instruction.prefix;
    } else if (instruction.operand == tOperand::Byte) {
        std::snprintf(buffer, sizeof buffer, "$%02X", code[1]);
        text = std::string(instruction.prefix) + buffer + instruction.suffix;
    } else {
        std::snprintf(buffer, sizeof buffer, "$%04X", code[1] | (code[2] << 8));
        text = std::string(instruction.prefix) + buffer + instruction.suffix;
    }
    cycles = std::to_string(instruction.cycles);
    flags = instruction.disasmFlags;
    return length;
}

// The debugger sees memory as the memory answers it, up to its size, not
// only the directly mapped part.
bool DebugReadByte(uint32_t addr, uint8_t& value, bool translate) {
    if (translate) addr &= cpu.AddressMask;
    value = 0xFF;
    if (cpu.ReadByteEx && cpu.ReadByteEx(addr, value, true)) return true;
    value = 0xFF;
    return false;
}

// Opcodes are fetched afresh each time and no decoded code is kept, so there is only the call to
// count.
void InvalidateCode(int32_t page) { ++regs.Invalidated[page]; }

int64_t GetCycles() { return cpu.TotalCycles + cpu.SliceCycles + (regs.Budget - regs.Remaining); }

int64_t GetPC() { return regs.PC; }

} // namespace

tCPUContext* TestCore_CreateCore() {
    // Assigning in place keeps cpu, regs and pointers handed out earlier valid, but they now see a
    // cleared core.
    core = tTestCore{};
    cpu.Init = Init;
    cpu.Reset = Reset;
    cpu.Execute = Execute;
    cpu.StopSlice = StopSlice;
    cpu.Disassemble = Disassemble;
    cpu.DebugReadByte = DebugReadByte;
    cpu.InvalidateCode = InvalidateCode;
    cpu.GetCycles = GetCycles;
    cpu.GetPC = GetPC;
    cpu.CoreID = 0;
    cpu.Frequency = 1'000'000;
    cpu.Name.assign("TestCore");
    cpu.AddressMask = 0xFFFF;
    cpu.IRQCheck = 0xFF;
    return &cpu;
}

bool TestCore_IsCore(const tCPUContext* context) { return context == &cpu; }

tTestCoreState& TestCore_State() { return regs; }

} // namespace velmoran::test

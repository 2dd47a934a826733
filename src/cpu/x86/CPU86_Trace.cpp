#include "cpu/x86/CPU86_Trace.h"

#include "cpu/x86/CPU86_Abort.h"
#include "cpu/x86/CPU86_Console.h"
#include "cpu/x86/CPU86_Faults.h"

#include <cstdio>
#include <iterator>

namespace velmoran::x86 {

namespace {

std::string TraceLine(const std::string& msg, uint16_t cs, uint32_t eip, const std::string& disassembly) {
    char position[16];
    std::snprintf(position, sizeof position, "%04X:%08X", cs, eip);
    std::string line = "[TRACE] " + msg + " (" + position;
    if (!disassembly.empty()) line += " " + disassembly;
    return line + ")";
}

} // namespace

void CPU86_DisasmAtEIP(std::string& text, uint8_t& flags) {
    text.clear();
    flags = 0;
    if (cpu->Disassemble == nullptr) return;
    std::string bytes, explain, flagsText, operand, cycles;
    cpu->Disassemble(cpu->CS.Base + cpu->EIP, text, bytes, explain, flagsText, operand, cycles, flags);
}

bool CPU86_InstrStartText(uint16_t& cs, uint32_t& eip, std::string& text, bool withText) {
    cs = cpu->CS.Selector;
    eip = CurrentInstructionStart();
    text.clear();
    if (withText) {
        const uint32_t saved = cpu->EIP;
        cpu->EIP = eip;
        uint8_t flags = 0;
        CPU86_DisasmAtEIP(text, flags);
        cpu->EIP = saved;
    }
    return true;
}

bool CPU86_CurrentPosText(uint16_t& cs, uint32_t& eip, std::string& text, bool withText) {
    cs = cpu->CS.Selector;
    eip = cpu->EIP;
    text.clear();
    uint8_t flags = 0;
    if (withText) CPU86_DisasmAtEIP(text, flags);
    return true;
}

void CPU86_TraceText(const std::string& msg, std::string& text) {
    uint16_t cs = 0;
    uint32_t eip = 0;
    std::string disassembly;
    CPU86_InstrStartText(cs, eip, disassembly, true);
    text = TraceLine(msg, cs, eip, disassembly);
}

void CPU86_TraceTextHere(const std::string& msg, std::string& text) {
    uint16_t cs = 0;
    uint32_t eip = 0;
    std::string disassembly;
    CPU86_CurrentPosText(cs, eip, disassembly, true);
    text = TraceLine(msg, cs, eip, disassembly);
}

void CPU86_ModeText(uint8_t mode, std::string& text) {
    static constexpr const char* kModes[] = {"REAL", "PROT", "VM86"};
    text = mode < std::size(kModes) ? kModes[mode] : "UNKMode";
}

void CPU86_Break(const std::string& msg, bool abortInstruction, bool queue) {
    ConsoleWriteLine("[BREAK] " + msg);
    if (queue)
        CPU86_QueueBreak(abortInstruction);
    else if (abortInstruction)
        AbortInstruction();
}

} // namespace velmoran::x86

// The x86 disassembly as a machine script and the console meet it: a
// script imports a model, code lies in the machine's memory, and the
// console's dbg.DisAsm prints the instruction at CS:IP in the core's text.
#include "machine/EmuMemory.h"
#include "support/EmuScriptTestKit.h"

#include <algorithm>
#include <initializer_list>

using namespace velmoran;
using velmoran::test::tEmuScriptFixture;

namespace {

class X86DisasmScript : public tEmuScriptFixture {
protected:
    // Imports Module into a machine of 1 MB whose reset address holds Code,
    // and answers what the console prints for dbg.DisAsm.
    std::string DisAsmAtReset(const std::string& module, std::initializer_list<uint8_t> code) {
        EXPECT_TRUE(RunCommand("USE INTERNAL \"" + module + "\"", false, true));
        PhisMemory.SetSize(1024 * 1024);
        std::copy(code.begin(), code.end(), PhisMemory.GetRAM() + 0xFFFF0);
        EXPECT_TRUE(RunConsoleCommand("PRINT dbg.DisAsm", true, false));
        return Host.Console();
    }
};

TEST_F(X86DisasmScript, DisAsmPrintsTheFarJumpAtTheResetVector) {
    EXPECT_EQ(DisAsmAtReset("CPU_I8086", {0xEA, 0x5B, 0xE0, 0x00, 0xF0}), "JMPF F000h:E05Bh\n");
}

TEST_F(X86DisasmScript, TheModelDecidesTheGenerationMark) {
    EXPECT_EQ(DisAsmAtReset("CPU_I8086", {0x0F, 0x01, 0x38}), "(286+) 0Fh ...\n");
}

} // namespace

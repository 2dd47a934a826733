#include "cpu/CPU_X86_Script.h"

#include "cpu/x86/CPU86.h"
#include "cpu/x86/CPU86_Console.h"
#include "emu/Emu.h"
#include "script/core/NoxScriptError.h"

#include <cstdlib>
#include <string>

namespace velmoran {

namespace {

// A refused start-up is the user's to see: the import fails with the reason.
tCPUContext* Checked(x86::tCPU86State* (*factory)()) {
    std::string why;
    if (!x86::CPU86_StartupCheck(why)) RaiseSyntaxErrorText(secUserError, nullptr, why);
    return factory();
}

void WriteLine(const std::string& text) { ConsoleWriteLine(text); }
void Break(bool showCode) { BreakToConsole(showCode); }
void SetSizePreset(uint8_t preset) { x86::CodeCache_SetSizePreset(preset); }
void FreeCache() { x86::CodeCache_Free(); }

} // namespace

tCPUContext* CreateX86I8086() { return Checked(&x86::CPU86_CreateI8086); }
tCPUContext* CreateX86I286() { return Checked(&x86::CPU86_CreateI286); }
tCPUContext* CreateX86I386() { return Checked(&x86::CPU86_CreateI386); }
tCPUContext* CreateX86I486() { return Checked(&x86::CPU86_CreateI486); }
tCPUContext* CreateX86P5() { return Checked(&x86::CPU86_CreateP5); }

void AddX86ScriptSide(tNoxScriptState& /*state*/) {
    // Init maps the code area again; a host that refused it leaves no cache
    // to run from, and the machine must not start.
    if (x86::CodeCache_Ready()) return;
    CurrentCPU = nullptr;
    RaiseSyntaxErrorText(secUserError, nullptr, x86::CodeCache_Failure());
}

void InstallX86Hooks() {
    CodeCache_SetSizePreset = &SetSizePreset;
    CodeCache_Free = &FreeCache;
    x86::SetConsoleServices(&WriteLine, &Break);
    // The debug option: each translated block's host bytes go to this file.
    if (const char* path = std::getenv("VELMORAN_X86_BLOCK_DUMP"); path != nullptr && *path != 0)
        x86::CPU86_SetBlockDumpPath(path);
}

} // namespace velmoran

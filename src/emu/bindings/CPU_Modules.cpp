/*
 * Fills the emulator's module table with one row per CPU model, pairing the function that creates
 * the core with the one that adds its script object to a state. The small local functions fit each
 * core's own calls to the table's two function types. The x86 models share one script side and
 * differ only in their factory, and their hooks are installed after the rows.
 */
#include "emu/bindings/CPU_Modules.h"

#include "cpu/i8080/CPU_I8080.h"
#include "cpu/m6502/CPU_M65.h"
#include "cpu/m68k/CPU_M68K.h"
#include "cpu/pdp11/CPU_PDP.h"
#include "cpu/z80/CPU_Z80.h"
#include "emu/EmuModules.h"
#include "emu/bindings/CPU_I8080_Script.h"
#include "emu/bindings/CPU_M65_Script.h"
#include "emu/bindings/CPU_M68K_Script.h"
#include "emu/bindings/CPU_PDP_Script.h"
#include "emu/bindings/CPU_X86_Script.h"
#include "emu/bindings/CPU_Z80_Script.h"

namespace velmoran {

namespace {

// A pointer to a function that returns a derived class does not convert to one that returns the
// base, so the conversion of the result happens inside these wrappers.
tCPUContext* CreateZ80() { return Z80_CreateCore(); }
tCPUContext* CreateI8080() { return I8080_CreateCore(); }
tCPUContext* CreateM6502() { return M65_CreateCore(); }
tCPUContext* CreatePDP11() { return PDP_CreateCore(); }
tCPUContext* CreateM68K() { return M68k_CreateCore(); }

// The table wants functions without a result, so the pointer to the new object is dropped here;
// the state owns the object.
void AddZ80(tNoxScriptState& state) { AddZ80ScriptSide(state); }
void AddI8080(tNoxScriptState& state) { AddI8080ScriptSide(state); }
void AddM6502(tNoxScriptState& state) { AddM65ScriptSide(state); }
void AddPDP11(tNoxScriptState& state) { AddPDPScriptSide(state); }
void AddM68K(tNoxScriptState& state) { AddM68kScriptSide(state); }

} // namespace

void RegisterCPUModules() {
    // The table refuses a name it holds already.
    RegisterEmuCPUModule("CPU_Z80", &CreateZ80, &AddZ80);
    RegisterEmuCPUModule("CPU_I8080", &CreateI8080, &AddI8080);
    RegisterEmuCPUModule("CPU_M6502", &CreateM6502, &AddM6502);
    RegisterEmuCPUModule("CPU_PDP11", &CreatePDP11, &AddPDP11);
    RegisterEmuCPUModule("CPU_M68K", &CreateM68K, &AddM68K);
    RegisterEmuCPUModule("CPU_I8086", &CreateX86I8086, &AddX86ScriptSide);
    RegisterEmuCPUModule("CPU_I286", &CreateX86I286, &AddX86ScriptSide);
    RegisterEmuCPUModule("CPU_I386", &CreateX86I386, &AddX86ScriptSide);
    RegisterEmuCPUModule("CPU_I486", &CreateX86I486, &AddX86ScriptSide);
    RegisterEmuCPUModule("CPU_P586", &CreateX86P5, &AddX86ScriptSide);
    // Runs on a repeated call as well: the x86 module is started only the first time, and the
    // hooks are set to the same functions again.
    InstallX86Hooks();
}

} // namespace velmoran

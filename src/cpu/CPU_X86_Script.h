// The x86 core's side of the module table: the five model rows'
// factories, which refuse the import with the host's reason when the core
// cannot run here, and the framework hooks the core installs (cache size and
// release, console lines).
#pragma once

#include "emu/machine/CPU_Common.h"

namespace velmoran {

class tNoxScriptState;

tCPUContext* CreateX86I8086();
tCPUContext* CreateX86I286();
tCPUContext* CreateX86I386();
tCPUContext* CreateX86I486();
tCPUContext* CreateX86P5();

// Checks that Init left the core runnable; its script face comes later.
void AddX86ScriptSide(tNoxScriptState& state);

// Points the computer's cache and console hooks at the core; with
// VELMORAN_X86_BLOCK_DUMP set, translated blocks are dumped to that file.
void InstallX86Hooks();

} // namespace velmoran

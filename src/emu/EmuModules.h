// The emulator's module table: the names machine scripts import with USE
// INTERNAL ("EMULIB", the CPU cores, ...) and what each installs into the
// importing state. Importing a CPU attaches its record as CurrentCPU and wires
// it to physical memory and the system bus; a machine has one CPU.
#pragma once

#include "emu/CPU_Common.h"

#include <string_view>

namespace velmoran {

class tNoxScriptState;

// Installs a plain module's objects into State; false refuses the import.
using tEmuModuleLoader = bool (*)(tNoxScriptState& state);
// Fills a core's static record and answers it.
using tEmuCPUFactory = tCPUContext* (*)();
// Adds a core's script side (register set or CPU object) to the state that
// imported it.
using tEmuCPUScriptSide = void (*)(tNoxScriptState& state);

// The emulator's table only (the dialect's modules are asked before it, by
// tEmuBasicScript). Name is trimmed and taken in any letter case; false for
// a name no row answers and for a refused import.
bool LoadEmuModule(tNoxScriptState& state, std::string_view name);
bool IsEmuModuleName(std::string_view name);

// Rows added at run time (the CPU cores, which live in a library built on
// this one, or a test's own module); a name already in the table is refused.
bool RegisterEmuModule(std::string_view name, tEmuModuleLoader loader);
bool RegisterEmuCPUModule(std::string_view name, tEmuCPUFactory factory,
                          tEmuCPUScriptSide scriptSide = nullptr);
// Fills the script-side slot of a CPU row; false for a name that is no CPU row.
bool SetEmuCPUScriptSide(std::string_view name, tEmuCPUScriptSide scriptSide);
// Removes a row added at run time (tests clean up with it).
bool UnregisterEmuModule(std::string_view name);

// The CPU import: refused while a CPU is attached; otherwise the factory's
// record becomes CurrentCPU, its memory callbacks go to PhisMemory and its
// port, interrupt and soft-interrupt callbacks to SystemBus, it is Init'ed
// and its script side added to State.
bool ImportEmuCPU(tNoxScriptState& state, tEmuCPUFactory factory, tEmuCPUScriptSide scriptSide);

} // namespace velmoran

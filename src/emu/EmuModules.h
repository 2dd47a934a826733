// The emulator's module table: the names machine scripts import with USE
// INTERNAL ("EMULIB", the CPU cores, ...) and what each installs into the
// importing state. Importing a CPU attaches its record as CurrentCPU and wires
// it to physical memory and the system bus; a machine has one CPU.
#pragma once

#include "emu/ScriptObject.h"
#include "machine/CPU_Common.h"

#include <memory>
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

// Whether a row added at run time may be removed again.
enum class tEmuModuleLife { Removable, Permanent };

// Rows added at run time by the libraries built on this one (chips, objects,
// CPU cores) or by a test; a name already in the table is refused.
bool RegisterEmuModule(std::string_view name, tEmuModuleLoader loader,
                       tEmuModuleLife life = tEmuModuleLife::Removable);
bool RegisterEmuCPUModule(std::string_view name, tEmuCPUFactory factory,
                          tEmuCPUScriptSide scriptSide = nullptr);
// Fills the script-side slot of a CPU row; false for a name that is no CPU row.
bool SetEmuCPUScriptSide(std::string_view name, tEmuCPUScriptSide scriptSide);
// Removes a removable row (tests clean up with it).
bool UnregisterEmuModule(std::string_view name);

// The CPU import: refused while a CPU is attached; otherwise the factory's
// record becomes CurrentCPU, its memory callbacks go to PhisMemory and its
// port, interrupt and soft-interrupt callbacks to SystemBus, it is Init'ed
// and its script side added to State.
bool ImportEmuCPU(tNoxScriptState& state, tEmuCPUFactory factory, tEmuCPUScriptSide scriptSide);

// A plain module: one new object of its own per import, so two imports of
// one chip give two chips.
template <std::unique_ptr<tScriptObject> (*Factory)()>
bool LoadObjectModule(tNoxScriptState& state) {
    return InstallScriptObject(state, Factory()) != nullptr;
}

template <typename Object>
std::unique_ptr<tScriptObject> NewObject() {
    return std::make_unique<Object>();
}

} // namespace velmoran

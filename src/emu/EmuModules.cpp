/*
 * Keeps a process-wide table of named modules and runs the matching one when a script imports it.
 * A row holds either a loader, which installs objects into the importing state, or a CPU factory,
 * whose record ImportEmuCPU wires to memory and the system bus. LoadEmuModule works on a copy of
 * the row taken under the table's lock, so registration and import may overlap. Names are compared
 * in one normalised form throughout.
 */
#include "emu/EmuModules.h"

#include "emu/EmuBus.h"
#include "emu/EmuDevice.h"
#include "emu/EmuDrive.h"
#include "emu/EmuFunctions.h"
#include "emu/ScriptPhisMemory.h"
#include "machine/EmuMemory.h"
#include "script/core/NoxScriptState.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>
#include <vector>

namespace velmoran {

namespace {

// A row registered through the functions below has either Loader or CPUFactory set, not both, and
// LoadEmuModule tests CPUFactory first.
struct tEmuModuleRow {
    std::string Name; // trimmed and upper-cased
    tEmuModuleLoader Loader = nullptr;
    // Set for a CPU row, which the import wires instead of calling Loader.
    tEmuCPUFactory CPUFactory = nullptr;
    // May stay null and be filled later through SetEmuCPUScriptSide. An import uses the value it
    // finds at that moment.
    tEmuCPUScriptSide CPUScriptSide = nullptr;
    // Keeps Remove from erasing the row. Rows registered as Permanent have it set too, not just
    // those the table starts with.
    bool BuiltIn = false;
};

// The function sets and objects every machine script starts from. The
// "pc." set comes before the device list, which shares its prefix and
// answers "pc.Object".
bool LoadEmuLib(tNoxScriptState& state) {
    RegisterEmuFunctionSets(state);
    RegisterEmuDriveObjects(state);
    InstallScriptObject(state, NewVelmoranDevices());
    InstallScriptObject(state, std::make_unique<tScriptPhisMemory>("mem."));
    return true;
}

// Both stored and looked-up names go through here, so " emulib " finds "EMULIB". The lambda takes
// unsigned char because toupper is undefined for negative values.
std::string RowKey(std::string_view name) {
    std::string key(NoxScriptTrimName(name));
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return key;
}

class tEmuModuleTable {
public:
    tEmuModuleTable() {
        // The names given in this constructor skip RowKey, so they must be written trimmed and in
        // upper case or Find would never match them. No lock is needed, as nobody else can reach
        // the table yet.
        rows_.push_back({"EMULIB", &LoadEmuLib, nullptr, nullptr, true});
        addBuiltIn("EMUDEVICES", &LoadObjectModule<&NewEmuDevicesModule>);
        // The chips', the objects', the CPU and the video chips' rows come
        // from the libraries built on this one (RegisterChipModules,
        // RegisterScriptObjectModules, RegisterCPUModules, RegisterVideoModules).
    }

    // A copy, so that the import runs without the table's lock held: a
    // module may compile script code that imports further modules.
    bool Find(std::string_view name, tEmuModuleRow& row) const {
        const std::string key = RowKey(name);
        const std::lock_guard guard(mutex_);
        const auto found =
            std::find_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.Name == key; });
        if (found == rows_.end()) return false;
        row = *found;
        return true;
    }

    bool Add(tEmuModuleRow row) {
        row.Name = RowKey(row.Name);
        // A name made only of blanks trims to nothing and is refused. The duplicate test below
        // compares normalised keys, so "EmuLib" clashes with "EMULIB".
        if (row.Name.empty()) return false;
        const std::lock_guard guard(mutex_);
        if (std::any_of(rows_.begin(), rows_.end(), [&](const auto& r) { return r.Name == row.Name; }))
            return false;
        rows_.push_back(std::move(row));
        return true;
    }

    bool SetScriptSide(std::string_view name, tEmuCPUScriptSide scriptSide) {
        const std::string key = RowKey(name);
        const std::lock_guard guard(mutex_);
        for (tEmuModuleRow& row : rows_) {
            // Plain modules are passed over, so a script side can never end up on a row that would
            // not use it. An earlier script side is replaced.
            if (row.Name != key || row.CPUFactory == nullptr) continue;
            row.CPUScriptSide = scriptSide;
            return true;
        }
        return false;
    }

    // Unknown and protected names both answer false. Only the row goes: whatever an earlier import
    // installed stays in its state.
    bool Remove(std::string_view name) {
        const std::string key = RowKey(name);
        const std::lock_guard guard(mutex_);
        const auto found = std::find_if(rows_.begin(), rows_.end(),
                                        [&](const auto& r) { return r.Name == key && !r.BuiltIn; });
        if (found == rows_.end()) return false;
        rows_.erase(found);
        return true;
    }

private:
    void addBuiltIn(const char* name, tEmuModuleLoader loader) {
        rows_.push_back({name, loader, nullptr, nullptr, true});
    }

    // Guards rows_. It is mutable because Find is const but must still lock.
    mutable std::mutex mutex_;
    std::vector<tEmuModuleRow> rows_;
};

tEmuModuleTable& ModuleTable() {
    // A local static is created on first use, and C++ makes that safe between threads, so
    // libraries may register modules even during their own static start-up.
    static tEmuModuleTable table;
    return table;
}

template <auto Member, typename Callback>
void BindBus(Callback& callback) {
    callback = Callback::template bind<Member>(&SystemBus);
}

} // namespace

// Attaches the machine's CPU. Both refusals, an attached CPU and a missing factory, come before
// the factory is called, so a refused import leaves the current CPU as it was.
bool ImportEmuCPU(tNoxScriptState& state, tEmuCPUFactory factory, tEmuCPUScriptSide scriptSide) {
    if (CurrentCPU != nullptr || factory == nullptr) return false;
    tCPUContext* cpu = factory();
    // A factory that yields no record leaves CurrentCPU null, so a later import can still succeed.
    if (cpu == nullptr) return false;
    CurrentCPU = cpu;
    PhisMemory.AttachTo(*cpu);
    BindBus<&tSystemBus::ReadPort>(cpu->ReadPort);
    BindBus<&tSystemBus::WritePort>(cpu->WritePort);
    BindBus<&tSystemBus::ReadPort16>(cpu->ReadPort16);
    BindBus<&tSystemBus::WritePort16>(cpu->WritePort16);
    BindBus<&tSystemBus::ReadPort32>(cpu->ReadPort32);
    BindBus<&tSystemBus::WritePort32>(cpu->WritePort32);
    BindBus<&tSystemBus::GetIRQ>(cpu->GetIRQ);
    BindBus<&tSystemBus::CallSoftInt>(cpu->CallSoftInt);
    // Runs after memory and all bus callbacks are bound, so a core may use them while it
    // initialises. The script side follows last and meets a finished CPU.
    if (cpu->Init != nullptr) cpu->Init();
    if (scriptSide != nullptr) scriptSide(state);
    return true;
}

bool LoadEmuModule(tNoxScriptState& state, std::string_view name) {
    tEmuModuleRow row;
    if (!ModuleTable().Find(name, row)) return false;
    // A machine has one CPU: ImportEmuCPU refuses a second one.
    if (row.CPUFactory != nullptr) return ImportEmuCPU(state, row.CPUFactory, row.CPUScriptSide);
    // False covers an unknown name as well as a loader that refused, so callers cannot tell the
    // two apart; IsEmuModuleName answers the first question alone.
    return row.Loader != nullptr && row.Loader(state);
}

bool IsEmuModuleName(std::string_view name) {
    tEmuModuleRow row;
    return ModuleTable().Find(name, row);
}

bool RegisterEmuModule(std::string_view name, tEmuModuleLoader loader, tEmuModuleLife life) {
    if (loader == nullptr) return false;
    return ModuleTable().Add(
        {std::string(name), loader, nullptr, nullptr, life == tEmuModuleLife::Permanent});
}

bool RegisterEmuCPUModule(std::string_view name, tEmuCPUFactory factory, tEmuCPUScriptSide scriptSide) {
    // Refused here because a row with neither factory nor loader would be found by name and yet
    // fail on every import.
    if (factory == nullptr) return false;
    // A CPU row is always removable, since its last field is false and there is no life parameter
    // as for plain modules.
    return ModuleTable().Add({std::string(name), nullptr, factory, scriptSide, false});
}

bool SetEmuCPUScriptSide(std::string_view name, tEmuCPUScriptSide scriptSide) {
    return ModuleTable().SetScriptSide(name, scriptSide);
}

bool UnregisterEmuModule(std::string_view name) { return ModuleTable().Remove(name); }

} // namespace velmoran

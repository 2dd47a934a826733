/*
 * Holds a process-wide table from module name to installer routine, guarded by a mutex.
 * Registering writes the table under the lock; loading looks a name up under the lock and then
 * calls the routine on the caller's state.
 */
#include "script/core/NoxScriptInternalModules.h"

#include "base/NoxNameNoCase.h"
#include "script/core/NoxScriptState.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace velmoran {

namespace {

struct tInternalModuleTable {
    std::mutex Mutex;
    std::unordered_map<std::string, tNoxInternalModuleInstaller, tNoxNameNoCaseHash, tNoxNameNoCaseEqual>
        Installers;
};

tInternalModuleTable& Table() {
    // Built on first use, so registration works even from another file's static initialiser.
    static tInternalModuleTable table;
    return table;
}

} // namespace

void NoxBasicRegisterInternalModule(std::string_view name, tNoxInternalModuleInstaller install) {
    tInternalModuleTable& table = Table();
    const std::lock_guard lock(table.Mutex);
    // Indexing overwrites an existing entry, so the last registration of a name wins.
    table.Installers[std::string(NoxScriptTrimName(name))] = install;
}

bool NoxBasicLoadRegisteredModule(tNoxScriptState& state, std::string_view name) {
    tInternalModuleTable& table = Table();
    tNoxInternalModuleInstaller install = nullptr;
    {
        const std::lock_guard lock(table.Mutex);
        const auto found = table.Installers.find(NoxScriptTrimName(name));
        if (found == table.Installers.end()) return false;
        // The pointer is copied out because the entry may be replaced once the lock is released.
        install = found->second;
    }
    // Installing compiles nothing, but runs outside the lock all the same:
    // an installer may well look modules up itself.
    return install != nullptr && install(state);
}

} // namespace velmoran

// The module registry: the scripts that libraries, Exec and USE compiled,
// kept by key so that each is compiled once, and kept alive (those it owns)
// until the registry is emptied before the next machine start or editor
// check. Keys compare ignoring ASCII letter case. The base directory that
// file searches end in lives with the path helpers (NoxScriptFiles.h).
#pragma once

#include "base/NoxNameNoCase.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmoran {

class tNoxScript;

class tNoxScriptModuleRegistry {
public:
    tNoxScriptModuleRegistry() = default;
    // Frees what it owns.
    ~tNoxScriptModuleRegistry();
    tNoxScriptModuleRegistry(const tNoxScriptModuleRegistry&) = delete;
    tNoxScriptModuleRegistry& operator=(const tNoxScriptModuleRegistry&) = delete;

    // Keeps Script under Key and takes it over (Script is then null): true.
    // False, with Script left to the caller, when Key is not empty and
    // already taken. An empty key only keeps the script alive; any number of
    // scripts may be registered so.
    bool Register(std::string_view key, std::unique_ptr<tNoxScript>& script);
    // Lists Script under Key without owning it. False when Key is taken or
    // Script is owned by a registry already.
    bool Register(std::string_view key, tNoxScript& script);
    // The first script registered under Key; null for an empty key.
    tNoxScript* Find(std::string_view key) const;
    // Frees every script it owns, each once and in order of registration,
    // then forgets every entry. Holds the engine lock while it frees, so
    // that no thread is running the code that goes.
    void FreeAll();
    int32_t Count() const;

private:
    struct tEntry {
        std::string Key;
        tNoxScript* Script;
        std::unique_ptr<tNoxScript> Owned;
    };

    // Called with mutex_ held.
    bool CanAdd(std::string_view key, const tNoxScript& script) const;

    mutable std::mutex mutex_;
    std::vector<tEntry> entries_; // in order of registration
    std::unordered_map<std::string, tNoxScript*, tNoxNameNoCaseHash, tNoxNameNoCaseEqual> byKey_;
};

// The program's registry.
tNoxScriptModuleRegistry& NoxScriptModules();

// The program registry's operations.
inline bool RegisterModule(std::string_view key, std::unique_ptr<tNoxScript>& script) {
    return NoxScriptModules().Register(key, script);
}
inline bool RegisterModule(std::string_view key, tNoxScript& script) {
    return NoxScriptModules().Register(key, script);
}
inline tNoxScript* FindModule(std::string_view key) { return NoxScriptModules().Find(key); }
inline void FreeModules() { NoxScriptModules().FreeAll(); }

} // namespace velmoran

#include "script/core/NoxScriptModules.h"

#include "script/core/NoxScript.h"
#include "script/core/NoxScriptLock.h"

namespace velmoran {

tNoxScriptModuleRegistry::~tNoxScriptModuleRegistry() { FreeAll(); }

bool tNoxScriptModuleRegistry::Register(std::string_view key, std::unique_ptr<tNoxScript>& script) {
    if (script == nullptr) return false;
    const std::lock_guard guard(mutex_);
    if (!CanAdd(key, *script)) return false;
    script->registryOwner_ = this;
    tNoxScript* raw = script.get();
    entries_.push_back({std::string(key), raw, std::move(script)});
    if (!key.empty()) byKey_.emplace(std::string(key), raw);
    return true;
}

bool tNoxScriptModuleRegistry::Register(std::string_view key, tNoxScript& script) {
    const std::lock_guard guard(mutex_);
    if (!CanAdd(key, script)) return false;
    entries_.push_back({std::string(key), &script, nullptr});
    if (!key.empty()) byKey_.emplace(std::string(key), &script);
    return true;
}

bool tNoxScriptModuleRegistry::CanAdd(std::string_view key, const tNoxScript& script) const {
    // A script a registry owns is listed once: a second entry could free it
    // twice.
    return script.registryOwner_ == nullptr && (key.empty() || !byKey_.contains(key));
}

tNoxScript* tNoxScriptModuleRegistry::Find(std::string_view key) const {
    const std::lock_guard guard(mutex_);
    const auto found = byKey_.find(key);
    return found != byKey_.end() ? found->second : nullptr;
}

void tNoxScriptModuleRegistry::FreeAll() {
    const tNoxScriptEngineGuard engine;
    std::vector<tEntry> entries;
    {
        const std::lock_guard guard(mutex_);
        entries.swap(entries_);
        byKey_.clear();
    }
    // Freed outside the registry's own lock, so that a script's teardown may
    // ask the registry.
    for (tEntry& entry : entries) entry.Owned.reset();
}

int32_t tNoxScriptModuleRegistry::Count() const {
    const std::lock_guard guard(mutex_);
    return static_cast<int32_t>(entries_.size());
}

tNoxScriptModuleRegistry& NoxScriptModules() {
    // Never destroyed: what it still holds at program end goes with the
    // process, not with static teardown in an unknown order.
    static auto* const registry = new tNoxScriptModuleRegistry();
    return *registry;
}

} // namespace velmoran

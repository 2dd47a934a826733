// A script: a block command with a state of its own. Dialects derive their
// script classes from it; the module registry keeps scripts by name and the
// script thread runs them.
#pragma once

#include "script/core/NoxScriptCommand.h"
#include "script/core/NoxScriptState.h"

#include <memory>
#include <string>

namespace velmoran {

class tNoxScriptModuleRegistry;

class tNoxScript : public tNoxScriptBlockCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScript)

    // Set while the script runs; dialects keep their has-run mark here.
    bool Running = false;

    tNoxScript() = default;
    // The tree goes before the state it refers to.
    ~tNoxScript() override;

    tNoxScriptState* State() const { return state_; }
    bool OwnsState() const { return ownedState_ != nullptr; }
    // Makes State the script's own; a previous state it owned is freed.
    void SetState(std::unique_ptr<tNoxScriptState> state);
    // Uses a state that belongs to someone else.
    void SetState(tNoxScriptState* state);
    // Frees an owned state and forgets a borrowed one.
    void DropState();

    // The registry that owns the script, or null.
    const tNoxScriptModuleRegistry* RegistryOwner() const { return registryOwner_; }

    // The file the script's text comes from, for dialects that resolve names
    // against it (base: ignored).
    virtual void SetFileName(std::string name) { static_cast<void>(name); }

    // Also drops the state and clears Running.
    void Clear() override;
    // Also resets the state's code arena and clears Running.
    void Reset() override;

private:
    friend class tNoxScriptModuleRegistry;

    tNoxScriptState* state_ = nullptr;
    std::unique_ptr<tNoxScriptState> ownedState_;
    const tNoxScriptModuleRegistry* registryOwner_ = nullptr;
};

} // namespace velmoran

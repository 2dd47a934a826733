/*
 * Ties a command tree to a state that is either owned or borrowed: state_ is the one in use, and
 * ownedState_ is set only when the script must free it.
 */
#include "script/core/NoxScript.h"

#include "script/core/NoxScriptState.h"

namespace velmoran {

tNoxScript::~tNoxScript() {
    tNoxScriptBlockCommand::Reset();
    DropState();
}

void tNoxScript::SetState(std::unique_ptr<tNoxScriptState> state) {
    ownedState_ = std::move(state);
    state_ = ownedState_.get();
}

void tNoxScript::SetState(tNoxScriptState* state) {
    // Setting the owned state again must not free it and leave state_ dangling.
    if (state == state_) return;
    ownedState_.reset();
    state_ = state;
}

void tNoxScript::DropState() {
    state_ = nullptr;
    ownedState_.reset();
}

void tNoxScript::Clear() {
    tNoxScriptBlockCommand::Clear();
    DropState();
    Running = false;
}

void tNoxScript::Reset() {
    tNoxScriptBlockCommand::Reset();
    if (state_ != nullptr) state_->ResetCompiler();
    Running = false;
}

} // namespace velmoran

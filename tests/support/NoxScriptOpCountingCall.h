// A host function for the operator tests that counts its calls and answers
// a fixed value, so that a test can tell whether an operand ran at all.
#pragma once

#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptHost.h"
#include "script/core/NoxScriptToken.h"
#include "script/values/NoxScriptTypes.h"

#include <memory>
#include <string>

namespace velmoran::testing {

class tCountingCall {
public:
    int Calls = 0;

    // Registers "f" in State, answering a copy of Answer on every call.
    tCountingCall(tNoxScriptState& state, std::unique_ptr<tNoxScriptVariable> answer)
        : state_(state), answer_(std::move(answer)) {
        auto resultTemplate =
            std::unique_ptr<tNoxScriptVariable>(static_cast<tNoxScriptVariable*>(answer_->Clone().release()));
        AddFunctions(state, MakeHostFunction(state, "f", NoxScriptHostMethod<&tCountingCall::Run>(), {}, {},
                                             {}, std::move(resultTemplate), this, false, vaPublic));
    }

    // A call site of "f", unchecked.
    std::unique_ptr<tNoxScriptItem> Call() const {
        tNoxScriptTextToken at("f", 1);
        return NewFunctionNode(state_, &at, 0);
    }

private:
    void Run(tNoxScriptHostFunction& call, tNoxScriptState& /*state*/) {
        ++Calls;
        static_cast<tNoxScriptVariable*>(call.ResultItem())->TryAssign(*answer_);
    }

    tNoxScriptState& state_;
    std::unique_ptr<tNoxScriptVariable> answer_;
};

} // namespace velmoran::testing

// What the dialect's built-in function sets share: a routine table with one
// evaluation routine per alias, installed when a call site is checked, and
// the argument readers that turn an evaluated argument into a number, a
// text or a boolean with the error codes each set reports.
#pragma once

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFunction.h"
#include "script/values/NoxScriptTypes.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velmoran {

class tNoxBasicScriptFunctionSet : public tNoxScriptFunctionSet {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxBasicScriptFunctionSet)

    // The routine of the current alias, looked up on every run until the
    // check installs it. An unchecked node has no result item to fill: 14.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;

protected:
    // One routine per alias, in alias order; null for a slot without a
    // function.
    virtual std::span<const tNoxScriptEvalRoutine> Routines() const = 0;
    // What a call of a slot without a routine raises.
    virtual uint8_t NoRoutineCode() const { return secIncorrectParameterType; }
    // Puts the current alias's routine in place as the node's evaluator,
    // and learns whether arguments after the first may change variables.
    void InstallRoutine();

    // ---- result items ----

    // A new result item of the rules' class for TypeCode, placed here.
    void MakeResult(tNoxScriptState& state, uint8_t typeCode);
    tNoxScriptNumber& NumberResult() const { return *static_cast<tNoxScriptNumber*>(ResultItem()); }
    tNoxScriptString& StringResult() const { return *static_cast<tNoxScriptString*>(ResultItem()); }
    tNoxScriptBoolean& BooleanResult() const { return *static_cast<tNoxScriptBoolean*>(ResultItem()); }
    tNoxScriptItem* SetBooleanResult(bool value) const {
        BooleanResult().SetValue(value ? -1 : 0);
        return ResultItem();
    }

    // ---- arguments at run time ----
    //
    // Argument Index evaluated: a variant stands for its content; a missing
    // value raises 12, a value of another kind WrongKindCode (an empty
    // variant is of another kind). The answer is valid until the next
    // argument is evaluated, which may run script code that changes it.

    const tNoxScriptVariable& ArgumentOfKind(tNoxScriptState& state, int32_t index, uint8_t kind,
                                             uint8_t wrongKindCode = secIncompatibleTypes);
    const tNoxScriptNumber& NumberArgument(tNoxScriptState& state, int32_t index,
                                           uint8_t wrongKindCode = secIncompatibleTypes) {
        return static_cast<const tNoxScriptNumber&>(ArgumentOfKind(state, index, vkNumber, wrongKindCode));
    }
    std::string_view StringArgument(tNoxScriptState& state, int32_t index) {
        return static_cast<const tNoxScriptString&>(ArgumentOfKind(state, index, vkString)).ViewText();
    }
    // A text that survives the evaluation of further arguments: the
    // argument's own text when no later argument can change a variable (the
    // check found out), else a copy kept in one of the node's scratch
    // buffers (whose capacity is reused from call to call).
    std::string_view KeptStringArgument(tNoxScriptState& state, int32_t index, int32_t slot);
    bool BooleanArgument(tNoxScriptState& state, int32_t index) {
        return static_cast<const tNoxScriptBoolean&>(ArgumentOfKind(state, index, vkBoolean)).GetValue() != 0;
    }
    // The argument's 64-bit integer value.
    int64_t IntegerArgument(tNoxScriptState& state, int32_t index) {
        return NumberArgument(state, index).GetInt64();
    }
    // A count or a code: the low 32 bits of the integer value, signed.
    int32_t CountArgument(tNoxScriptState& state, int32_t index) {
        return static_cast<int32_t>(IntegerArgument(state, index));
    }

    // A scratch buffer of the node for building texts without allocating on
    // every call (slots 0 to 2; KeptStringArgument uses them too).
    std::string& Scratch(int32_t slot) { return scratch_[slot]; }

    // ---- checks ----

    // Argument Index must be of Kind or unknown (constants allowed); 13
    // otherwise.
    void CheckKind(tNoxScriptState& state, int32_t index, uint8_t kind) {
        CheckParam(state, index, kind, true);
    }

private:
    std::string scratch_[3];
    // Some argument after the first may change a variable when it runs.
    bool laterArgumentsChange_ = true;
};

// The table entry for Method of Set: a plain routine that calls it directly.
// The node hands itself over as its base class, which Set derives from.
template <typename Set, tNoxScriptItem* (Set::*Method)(tNoxScriptState&)>
tNoxScriptItem* NoxScriptSetRoutine(void* data, tNoxScriptState& state) {
    return (static_cast<Set*>(static_cast<tNoxBasicScriptFunctionSet*>(data))->*Method)(state);
}

} // namespace velmoran

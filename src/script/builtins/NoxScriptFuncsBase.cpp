/*
 * Connects a call of a built-in function to the C++ routine that carries it out, and gives those
 * routines checked access to their arguments. AliasIndex picks the routine from the table
 * Routines() returns. InstallRoutine sets that routine as the evaluator and also works out whether
 * text arguments need copying, which KeptStringArgument later relies on.
 */
#include "script/builtins/NoxScriptFuncsBase.h"

#include "script/ops/NoxScriptOp.h"
#include "script/ops/NoxScriptOpEffects.h"

namespace velmoran {

tNoxScriptItem* tNoxBasicScriptFunctionSet::Evaluate(tNoxScriptState& state) {
    const std::span<const tNoxScriptEvalRoutine> routines = Routines();
    // With three routines, indexes 0 to 2 pass if their slot is filled; -1, 3 or a null slot raise
    // NoRoutineCode().
    if (AliasIndex < 0 || static_cast<size_t>(AliasIndex) >= routines.size() ||
        routines[AliasIndex] == nullptr)
        RaiseError(NoRoutineCode(), this);
    // The routines work on the result item the check makes.
    if (!Checked) RaiseError(secIncorrectCall, this);
    return routines[AliasIndex](static_cast<tNoxBasicScriptFunctionSet*>(this), state);
}

void tNoxBasicScriptFunctionSet::InstallRoutine() {
    const std::span<const tNoxScriptEvalRoutine> routines = Routines();
    if (AliasIndex >= 0 && static_cast<size_t>(AliasIndex) < routines.size() &&
        routines[AliasIndex] != nullptr)
        SetEvaluator(routines[AliasIndex], static_cast<tNoxBasicScriptFunctionSet*>(this));
    else
        ResetEvaluator();
    // Argument 0 is left out because nothing is read before it. One later argument that may change
    // a variable, such as a call with side effects, sets the flag for the whole call; null
    // arguments are skipped.
    laterArgumentsChange_ = false;
    for (int32_t index = 1; index < ParamCount(); ++index) {
        const tNoxScriptItem* argument = GetParamItem(index);
        if (argument != nullptr && !NoxScriptChangesNoVariable(*argument)) laterArgumentsChange_ = true;
    }
}

void tNoxBasicScriptFunctionSet::MakeResult(tNoxScriptState& state, uint8_t typeCode) {
    SetResultItem(NewOpResultValue(state, typeCode, *this));
}

const tNoxScriptVariable& tNoxBasicScriptFunctionSet::ArgumentOfKind(tNoxScriptState& state, int32_t index,
                                                                     uint8_t kind, uint8_t wrongKindCode) {
    const tNoxScriptItem* value = EvalParam(state, index);
    if (value == nullptr) RaiseError(secIncorrectParameter, this);
    // A variant is opened only when the caller wants another kind, and one holding nothing counts
    // as the wrong kind.
    if (value->ValueKind == vkVariant && kind != vkVariant) {
        // Reading a variant variable yields its content already; a variant
        // that a call hands back is read here.
        value = static_cast<const tNoxScriptVariable*>(value)->HeldVariable();
        if (value == nullptr) RaiseError(wrongKindCode, this);
    }
    // An object may arrive as a reference without a kind of its own, so its target is tested
    // instead. A null target raises secIncorrectParameter, not wrongKindCode.
    if (kind == vkObject && value->ValueKind == vkNone) {
        if (const auto* reference = dynamic_cast<const tNoxScriptItemRef*>(value)) {
            value = reference->Target();
            if (value == nullptr) RaiseError(secIncorrectParameter, this);
        }
    }
    if (value->ValueKind != kind) RaiseError(wrongKindCode, this);
    return static_cast<const tNoxScriptVariable&>(*value);
}

std::string_view tNoxBasicScriptFunctionSet::KeptStringArgument(tNoxScriptState& state, int32_t index,
                                                                int32_t slot) {
    // Without such changes the view is returned uncopied. Otherwise the text is copied into
    // scratch_[slot], so arguments in use together need different slots: a second one in the same
    // slot would overwrite the first.
    if (!laterArgumentsChange_) return StringArgument(state, index);
    std::string& kept = scratch_[slot];
    kept.assign(StringArgument(state, index));
    return kept;
}

} // namespace velmoran

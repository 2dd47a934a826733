// The dialect's elementary text functions: length, trimming, ASCII case
// changes and the left and right parts of a text. One function set; texts
// are 8-bit, so only "a" to "z" and "A" to "Z" change case.
#pragma once

#include "script/builtins/NoxScriptFuncsBase.h"

namespace velmoran {

class tNoxBasicScriptStringFunctions : public tNoxBasicScriptFunctionSet {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxBasicScriptStringFunctions)

    // The base check, then a text first argument and a number second one;
    // the result is a generic number for "len", a text otherwise.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    bool ChangesNoVariable() const override { return true; }

protected:
    const std::vector<tNoxScriptFunctionAlias>& Aliases() const override;
    std::span<const tNoxScriptEvalRoutine> Routines() const override;
    uint8_t NoRoutineCode() const override { return secIncorrectCall; }

private:
    tNoxScriptItem* EvalLen(tNoxScriptState& state);
    template <bool Front, bool Back>
    tNoxScriptItem* EvalTrim(tNoxScriptState& state);
    template <char From, char To>
    tNoxScriptItem* EvalCase(tNoxScriptState& state);
    template <bool FromLeft>
    tNoxScriptItem* EvalPart(tNoxScriptState& state);
};

} // namespace velmoran

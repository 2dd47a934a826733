// The dialect's mathematical functions ("sin", "sqr", "round", "sgn", ...):
// one function set whose aliases each take one number (two for the
// two-argument arc tangent) and deliver a generic number. Computed in 80-bit
// extended precision with IEEE results for domain and range problems: no
// script error for the square root of -1 or the logarithm of 0.
#pragma once

#include "script/builtins/NoxScriptFuncsBase.h"

#include <cstdint>

namespace velmoran {

class tNoxBasicScriptNumberFunctions : public tNoxBasicScriptFunctionSet {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxBasicScriptNumberFunctions)

    // The base check, then every argument must be a number (or unknown), and
    // the result becomes a generic number.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;

protected:
    const std::vector<tNoxScriptFunctionAlias>& Aliases() const override;
    std::span<const tNoxScriptEvalRoutine> Routines() const override;

private:
    template <typename Function>
    tNoxScriptItem* EvalFloat(tNoxScriptState& state);
    template <typename Function>
    tNoxScriptItem* EvalInteger(tNoxScriptState& state);
    tNoxScriptItem* EvalArcTan(tNoxScriptState& state);
    tNoxScriptItem* EvalAbs(tNoxScriptState& state);

    const tNoxScriptNumber& Argument(tNoxScriptState& state, int32_t index) {
        return NumberArgument(state, index, secIncorrectParameterType);
    }
};

} // namespace velmoran

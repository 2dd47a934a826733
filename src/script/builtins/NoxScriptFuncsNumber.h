// The dialect's mathematical functions ("sin", "sqr", "round", "sgn", ...):
// one function set whose aliases each take one number (two for the
// two-argument arc tangent) and deliver a generic number. Computed in 80-bit
// extended precision with IEEE results for domain and range problems: no
// script error for the square root of -1 or the logarithm of 0.
#pragma once

#include "script/builtins/NoxScriptFuncsBase.h"
#include "script/core/NoxScriptNumberArgument.h"

#include <array>
#include <cstdint>
#include <span>

namespace velmoran {

class tNoxBasicScriptNumberFunctions : public tNoxBasicScriptFunctionSet {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxBasicScriptNumberFunctions)

    // The base check, then every argument must be a number (or unknown), and
    // the result becomes a generic number.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    bool ChangesNoVariable() const override { return true; }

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

    // A float function whose argument is a number of static type reads it
    // where it stands and writes the result's storage: loops call these
    // functions on every pass.
    struct tStoredCall {
        tNoxScriptNumberArgument Argument;
        void* Result = nullptr; // the result's long double
        tNoxScriptItem* ResultItem = nullptr;
    };
    // One per storage of the argument: the accessors, seven integers, double.
    using tStoredRoutines = std::array<tNoxScriptEvalRoutine, 9>;
    template <typename Function, int8_t Stored>
    static tNoxScriptItem* RunStored(void* data, tNoxScriptState& state);
    template <typename Function>
    static const tStoredRoutines& StoredRoutines();

    // One alias's routines: the generic one and, for a float function, those
    // over a stored argument.
    struct tAliasRoutines {
        tNoxScriptEvalRoutine Generic = nullptr;
        const tStoredRoutines* Stored = nullptr;
    };
    template <typename Function>
    static tAliasRoutines FloatRoutines();
    // In alias order.
    static std::span<const tAliasRoutines> AliasRoutines();

    // The routine for the checked call, or null where the argument or the
    // result does not allow it.
    tNoxScriptEvalRoutine PlanStoredCall(tNoxScriptState& state);

    tStoredCall stored_;
};

} // namespace velmoran

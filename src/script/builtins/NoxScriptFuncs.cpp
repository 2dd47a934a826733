/*
 * Fills a state with the built-in functions and constants by building each object here and moving
 * it into the state.
 */
#include "script/builtins/NoxScriptFuncs.h"

#include "script/core/NoxScriptState.h"
#include "script/ops/NoxScriptOpFunction.h"
#include "script/ops/NoxScriptOpLogic.h"

#include <memory>

namespace velmoran {

namespace {

constexpr long double kPi = 3.141592653589793238462643383279502884L;

// Both shifts share one operator class, told apart by Direction: 1 for "shr", 0 for "shl". It is
// set before the operator moves into the function.
void AddShift(tNoxScriptState& state, const char* name, uint8_t direction) {
    auto shift = std::make_unique<tNoxScriptOpSHIFT>();
    shift->Direction = direction;
    auto function = std::make_unique<tNoxScriptOpFunction>();
    function->SetOperator(std::move(shift), name);
    AddFunctions(state, std::move(function));
}

} // namespace

void LoadNoxScriptStdLib(tNoxScriptState& state) {
    AddFunctions(state, std::make_unique<tNoxBasicScriptNumberFunctions>());
    AddFunctions(state, std::make_unique<tNoxBasicScriptStringFunctions>());
    // The cast is unchecked and relies on AddFunctions handing back the very set it was given; on
    // null the host members are not registered.
    auto* general = static_cast<tNoxBasicScriptFunctions*>(
        AddFunctions(state, std::make_unique<tNoxBasicScriptFunctions>()));
    if (general != nullptr) general->RegisterMembers(state, "");
    AddShift(state, "shr", 1);
    AddShift(state, "shl", 0);

    state.DefineNumberConst("Pi", kPi, vaPublic);
    state.DefineStringConst("NL", "\r\n", vaProtected);
    auto empty = std::make_unique<tNoxScriptMegaVariant>();
    // Access and the constant mark are set before the move, after which this pointer is null.
    empty->SetAccess(vaProtected);
    empty->SetConstant(true);
    state.AddVariable("Empty", std::move(empty));
    state.DefineObject("Nothing", std::make_unique<tNoxScriptMegaObject>(), vaProtected);
}

} // namespace velmoran

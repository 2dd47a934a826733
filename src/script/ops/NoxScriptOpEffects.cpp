#include "script/ops/NoxScriptOpEffects.h"

#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptItem.h"
#include "script/ops/NoxScriptOp.h"

namespace velmoran {

namespace {

// Deeper expressions are taken as changing something: the answer only
// chooses a faster routine, and the look stays short.
constexpr int kDeepest = 32;

bool ChangesNoVariable(const tNoxScriptItem& item, int depth) {
    if (!item.NeedsEvaluation()) return true;
    if (depth >= kDeepest) return false;
    if (const tNoxScriptFunction* call = AsFunction(&item)) {
        if (!call->ChangesNoVariable()) return false;
        for (int32_t index = 0; index < call->ParamCount(); ++index) {
            const tNoxScriptItem* argument = call->GetParamItem(index);
            if (argument != nullptr && !ChangesNoVariable(*argument, depth + 1)) return false;
        }
        return true;
    }
    const auto* op = dynamic_cast<const tNoxScriptOp*>(&item);
    // The assignment is the one operator that stores.
    if (op == nullptr || op->CanServeAsStatement()) return false;
    for (int32_t index = 0; index < op->OperandCount(); ++index) {
        const tNoxScriptItem* operand = op->GetOperand(index);
        if (operand != nullptr && !ChangesNoVariable(*operand, depth + 1)) return false;
    }
    return true;
}

} // namespace

bool NoxScriptChangesNoVariable(const tNoxScriptItem& item) { return ChangesNoVariable(item, 0); }

} // namespace velmoran

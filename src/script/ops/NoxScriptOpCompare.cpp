#include "script/ops/NoxScriptOpCompare.h"

namespace velmoran {

template class tNoxScriptComparisonOp<tNoxScriptEqualOperation>;
template class tNoxScriptComparisonOp<tNoxScriptUnequalOperation>;
template class tNoxScriptComparisonOp<tNoxScriptMoreOperation>;
template class tNoxScriptComparisonOp<tNoxScriptLessOperation>;
template class tNoxScriptComparisonOp<tNoxScriptMoreEqualOperation>;
template class tNoxScriptComparisonOp<tNoxScriptLessEqualOperation>;

namespace {

// Condition is a comparison of Operation still running the Direct routine
// its storages name.
template <typename Operation>
bool RunsDirectly(const tNoxScriptBinaryOp& op) {
    return dynamic_cast<const tNoxScriptComparisonOp<Operation>*>(&op) != nullptr &&
           op.EvalCode == ComparisonScheme<Operation>().Direct(op.LeftStorage, op.RightStorage);
}

struct tTestForm {
    bool (*Matches)(const tNoxScriptBinaryOp& op);
    bool Equality;
    bool Negated;
    bool Swapped;
};

// a > b is b < a, a <= b is not b < a, a >= b is not a < b, a <> b is not
// a = b.
constexpr tTestForm kTestForms[] = {
    {&RunsDirectly<tNoxScriptLessOperation>, false, false, false},
    {&RunsDirectly<tNoxScriptMoreOperation>, false, false, true},
    {&RunsDirectly<tNoxScriptLessEqualOperation>, false, true, true},
    {&RunsDirectly<tNoxScriptMoreEqualOperation>, false, true, false},
    {&RunsDirectly<tNoxScriptEqualOperation>, true, false, false},
    {&RunsDirectly<tNoxScriptUnequalOperation>, true, true, false},
};

} // namespace

bool NoxScriptIntegerTest(const tNoxScriptItem& condition, tNoxScriptIntegerTest& test) {
    const auto* op = dynamic_cast<const tNoxScriptBinaryOp*>(&condition);
    if (op == nullptr || op->LeftStorage < 0 || op->RightStorage < 0 || op->EvalData != op) return false;
    for (const tTestForm& form : kTestForms) {
        if (!form.Matches(*op)) continue;
        test.Equality = form.Equality;
        test.Negated = form.Negated;
        test.First = form.Swapped ? op->RightHolder : op->LeftHolder;
        test.Second = form.Swapped ? op->LeftHolder : op->RightHolder;
        test.FirstStorage = form.Swapped ? op->RightStorage : op->LeftStorage;
        test.SecondStorage = form.Swapped ? op->LeftStorage : op->RightStorage;
        return true;
    }
    return false;
}

} // namespace velmoran

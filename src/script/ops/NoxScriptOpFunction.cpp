/*
 * Lets a function-call node hand its work to an operator node that it owns or borrows. Check lends
 * the call's arguments to the operator, has the operator checked, then takes over its result item
 * and evaluator, so later runs need not pass through Evaluate here. Changes of operator go through
 * ReplaceOperator, which keeps the pointer and the ownership flag in step.
 */
#include "script/ops/NoxScriptOpFunction.h"

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptState.h"

namespace velmoran {

tNoxScriptOpFunction::~tNoxScriptOpFunction() { ReplaceOperator(nullptr, false); }

// Given the pointer it already holds, this deletes nothing and updates only the ownership flag;
// freeing first would leave the node holding a dead operator.
void tNoxScriptOpFunction::ReplaceOperator(tNoxScriptOp* op, bool owned) {
    if (operator_ != op && ownsOperator_) delete operator_;
    operator_ = op;
    ownsOperator_ = owned;
}

void tNoxScriptOpFunction::SetOperator(std::unique_ptr<tNoxScriptOp> op, std::string name) {
    name_ = std::move(name);
    ReplaceOperator(op.release(), true);
}

void tNoxScriptOpFunction::SetBorrowedOperator(tNoxScriptOp* op, std::string name) {
    name_ = std::move(name);
    ReplaceOperator(op, false);
}

std::string tNoxScriptOpFunction::GetName(int32_t index) const {
    if (index != 0 || operator_ == nullptr) return tNoxScriptFunction::GetName(index);
    return name_.empty() ? Text : name_;
}

void tNoxScriptOpFunction::GetParamRange(int32_t /*index*/, int32_t& min, int32_t& max) const {
    min = 0;
    max = 0;
    if (operator_ != nullptr) operator_->GetOperandRange(min, max);
}

tNoxScriptAccessFlags tNoxScriptOpFunction::GetAccessFlags(int32_t /*index*/) const {
    return {true, CanCallAsStatement, false};
}

bool tNoxScriptOpFunction::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    if (Checked && !force) {
        resultItem = ResultItem();
        return false;
    }
    resultItem = nullptr;
    if (operator_ == nullptr) RaiseSyntaxError(secIncorrectCall, this);
    ModuleName = NoxScriptStateModuleName(state);
    AliasIndex = 0;
    // A forced second check would otherwise add the arguments behind those lent the first time.
    operator_->ClearOperands();
    for (int32_t index = 0; index < ParamCount(); ++index) operator_->AddBorrowedOperand(GetParamItem(index));
    tNoxScriptItem* operatorResult = nullptr;
    // Has to come before the result item and evaluator are taken below, because the operator's own
    // check is what settles them.
    operator_->Check(state, operatorResult, force);
    SetBorrowedResultItem(operatorResult);
    Checked = true;
    // A call runs the operator directly.
    SetEvaluator(operator_->EvalCode, operator_->EvalData);
    resultItem = operatorResult;
    return false;
}

void tNoxScriptOpFunction::Clear() {
    tNoxScriptFunction::Clear();
    if (operator_ != nullptr) operator_->Clear();
}

tNoxScriptItem* tNoxScriptOpFunction::Evaluate(tNoxScriptState& state) {
    return operator_ != nullptr ? operator_->Eval(state) : nullptr;
}

void tNoxScriptOpFunction::CopyFrom(const tNoxScriptItem& source) {
    tNoxScriptFunction::CopyFrom(source);
    const auto* function = dynamic_cast<const tNoxScriptOpFunction*>(&source);
    if (function == nullptr || function == this) return;
    CanCallAsStatement = function->CanCallAsStatement;
    CloneOperator = function->CloneOperator;
    name_ = function->name_;
    // An owned operator is never shared: the source frees it in its destructor, which would leave
    // this copy with a dangling pointer.
    if (function->operator_ == nullptr)
        ReplaceOperator(nullptr, false);
    else if (function->CloneOperator || function->ownsOperator_)
        ReplaceOperator(function->operator_->CloneAt(this).release(), true);
    else
        ReplaceOperator(function->operator_, false);
}

void tNoxScriptOpFunction::CopyCallData(const tNoxScriptFunction& source) {
    const auto* function = dynamic_cast<const tNoxScriptOpFunction*>(&source);
    if (function == nullptr) return;
    CanCallAsStatement = function->CanCallAsStatement;
    CloneOperator = function->CloneOperator;
    name_ = function->name_;
    // Clones even a borrowed operator, unlike CopyFrom. Operands and evaluator live in the
    // operator, so two call sites sharing one would overwrite each other's. A null operator marked
    // as owned is harmless, since deleting null does nothing.
    ReplaceOperator(function->operator_ != nullptr ? function->operator_->CloneAt(this).release() : nullptr,
                    true);
}

} // namespace velmoran

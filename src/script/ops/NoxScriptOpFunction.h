// An operator node made callable by name: the standard library's "shl" and
// "shr" are shift operators reached as functions. Each call site gets its
// own copy of the operator, lends it its arguments as operands, and once
// checked runs the operator's own evaluator directly.
#pragma once

#include "script/core/NoxScriptFunction.h"
#include "script/ops/NoxScriptOp.h"

#include <memory>
#include <string>

namespace velmoran {

class tNoxScriptOpFunction : public tNoxScriptFunction {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpFunction)

    bool CanCallAsStatement = true;
    // Copies clone the operator instead of sharing it.
    bool CloneOperator = false;

    tNoxScriptOpFunction() = default;
    ~tNoxScriptOpFunction() override;

    tNoxScriptOp* Operator() const { return operator_; }
    bool OwnsOperator() const { return ownsOperator_; }
    // Sets the name and replaces the operator (an owned old one is freed).
    void SetOperator(std::unique_ptr<tNoxScriptOp> op, std::string name);
    void SetBorrowedOperator(tNoxScriptOp* op, std::string name);

    // One name while there is an operator: Name, or the node's text.
    int32_t NameCount() const override { return operator_ != nullptr ? 1 : 0; }
    std::string GetName(int32_t index) const override;
    // The operator's operand range; none without an operator.
    void GetParamRange(int32_t index, int32_t& min, int32_t& max) const override;
    tNoxScriptAccessFlags GetAccessFlags(int32_t index) const override;

    // 14 without an operator. The arguments become the operator's borrowed
    // operands, the operator is checked, its result item is lent to this
    // node and its evaluator becomes this node's.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // Also lets the operator forget the arguments it was lent.
    void Clear() override;
    // Before the check: the operator's evaluation, or nothing.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    // The operator is cloned when CloneOperator is set or Source owns it,
    // else shared.
    void CopyFrom(const tNoxScriptItem& source) override;

protected:
    // Each call site gets its own operator.
    void CopyCallData(const tNoxScriptFunction& source) override;

private:
    void ReplaceOperator(tNoxScriptOp* op, bool owned);

    std::string name_;
    tNoxScriptOp* operator_ = nullptr;
    bool ownsOperator_ = false;
};

} // namespace velmoran

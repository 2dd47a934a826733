/*
 * Supplies the parts of addition, subtraction and negation that need no template argument: the
 * text routines, the choice of result item, and the scheme for negation. At check time a scheme's
 * MakeResult picks the result item from the operands' known kinds, and its family pointers offer
 * the faster evaluators. When the script runs, the generic evaluators read the operands and write
 * into that item.
 */
#include "script/ops/NoxScriptOpAdd.h"

#include "script/values/NoxScriptTypes.h"

namespace velmoran {

// The size cap is not tested here; EvaluateArithmetic tests the combined length before it calls
// this.
std::string tNoxScriptAddOperation::Strings(std::string_view a, std::string_view b) {
    std::string joined;
    joined.reserve(a.size() + b.size());
    joined.append(a);
    joined.append(b);
    return joined;
}

std::string tNoxScriptSubOperation::Strings(std::string_view a, std::string_view b) {
    // An empty B is found at every position without moving the search on, so the loop below would
    // never end.
    if (b.empty()) return std::string(a);
    std::string kept;
    kept.reserve(a.size());
    size_t from = 0;
    // Each pass keeps the text before a match and resumes after it in A, never in the kept text:
    // "aabb" - "ab" keeps "a", then the tail "b", giving "ab".
    for (size_t at = a.find(b); at != std::string_view::npos; at = a.find(b, from)) {
        kept.append(a.substr(from, at - from));
        from = at + b.size();
    }
    kept.append(a.substr(from));
    return kept;
}

namespace {

std::unique_ptr<tNoxScriptVariable> VariantHoldingNumber(const tNoxScriptState& state,
                                                         const tNoxScriptItem& node) {
    std::unique_ptr<tNoxScriptVariable> result = NewOpResultValue(state, tcVariant, node);
    if (auto* variant = dynamic_cast<tNoxScriptVariant*>(result.get()))
        variant->SetValue(NewOpResultValue(state, tcMegaNumber, node));
    return result;
}

bool IsKind(const tNoxScriptItem* result, uint8_t kind) {
    return result != nullptr && result->ValueKind == kind;
}

} // namespace

std::unique_ptr<tNoxScriptVariable> MakeAdditiveResult(const tNoxScriptState& state,
                                                       const tNoxScriptItem& node, const tNoxScriptItem* left,
                                                       const tNoxScriptItem* right) {
    // A side that is missing or a variant is passed over, so a variant left with a string right
    // gives a string result.
    for (const tNoxScriptItem* side : {left, right}) {
        if (IsKind(side, vkNumber)) return NewOpResultValue(state, tcMegaNumber, node);
        if (IsKind(side, vkString)) return NewOpResultValue(state, tcString, node);
    }
    return VariantHoldingNumber(state, node);
}

template class tNoxScriptArithmeticOp<tNoxScriptAddOperation>;

bool NoxScriptIsTextJoin(const tNoxScriptBinaryOp& node) {
    // The routine counts only when it runs on this node's own data, so both evaluation fields are
    // compared.
    return node.EvalData == static_cast<const void*>(&node) &&
           tNoxScriptBinaryFamilies<tNoxScriptAddOperation>::IsJoin(node.EvalCode);
}
template class tNoxScriptArithmeticOp<tNoxScriptSubOperation>;

// ---- negation ----------------------------------------------------------------------------

namespace {

const tNoxScriptUnaryScheme& NegationScheme() {
    using Families = tNoxScriptUnaryFamilies<tNoxScriptNegateOperation>;
    // Built on the first call and shared by every negation node, so it must hold nothing that
    // belongs to one node.
    static const tNoxScriptUnaryScheme scheme = [] {
        tNoxScriptUnaryScheme s;
        s.AcceptedKinds = tNoxScriptNegateOperation::kKinds;
        s.MakeResult = [](const tNoxScriptState& state, const tNoxScriptItem& node,
                          const tNoxScriptItem* operand) {
            return IsKind(operand, vkNumber) ? NewOpResultValue(state, tcMegaNumber, node)
                                             : VariantHoldingNumber(state, node);
        };
        s.NumberKind = &Families::NumberKind;
        s.BySetter = &Families::BySetter;
        s.HeldInt64 = &Families::HeldInt64;
        s.DirectResult = &Families::DirectResult;
        s.Direct = &Families::Direct;
        return s;
    }();
    return scheme;
}

} // namespace

tNoxScriptItem* tNoxScriptOpMINUS::Evaluate(tNoxScriptState& state) {
    return EvaluateUnaryArithmetic<tNoxScriptNegateOperation>(*this, state);
}

bool tNoxScriptOpMINUS::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    return CheckUnary(state, resultItem, force, NegationScheme());
}

} // namespace velmoran

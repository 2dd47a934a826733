/*
 * Checks and runs NOT and the shifts, and supplies the result item and direct boolean routines
 * that OR, AND and XOR build on. Each Check first makes the result item, then moves from a general
 * evaluator to more specialised ones as it learns more about operands and storage; the last
 * SetEvaluator call wins. The chosen routines get the node as their data pointer and rely on the
 * Data, Holder and ResultData cells the check filled. Where operand results are not stable, no
 * routine is chosen and Evaluate works out the kinds on each run.
 */
#include "script/ops/NoxScriptOpLogic.h"

#include "script/core/NoxScriptRules.h"
#include "script/core/NoxScriptState.h"
#include "script/values/NoxScriptTypes.h"

namespace velmoran {

namespace {

// A null result matches no kind, which lets NOT pass null for the operand it does not have.
bool IsKind(const tNoxScriptItem* result, uint8_t kind) {
    return result != nullptr && result->ValueKind == kind;
}

// A one-byte boolean storage of a plain variable: Data and Holder aimed at
// it. Otherwise false, Holder aimed at Data, Data null.
bool QueryBooleanStorage(const tNoxScriptItem& result, void*& data, void* const*& holder) {
    data = nullptr;
    // Data is a cell of the node itself, so pointing the holder at it lets one read through the
    // holder serve fixed addresses too.
    holder = &data;
    const tNoxScriptVariable* variable = AsVariable(result);
    tNoxScriptStorage storage;
    if (variable == nullptr || !IsPlainVariable(*variable) || !variable->GetStorage(storage)) return false;
    // The direct routines read a single int8_t, so a boolean of another width has to stay on the
    // accessor routines.
    if (storage.TypeCode != tcBoolean || storage.Width != 1) return false;
    data = storage.Address;
    if (storage.Holder != nullptr) holder = storage.Holder;
    return true;
}

} // namespace

std::unique_ptr<tNoxScriptVariable> MakeLogicResult(const tNoxScriptState& state, const tNoxScriptItem& node,
                                                    const tNoxScriptItem* left, const tNoxScriptItem* right) {
    // The first side of a known kind wins: a variant with a boolean gives a boolean, a number with
    // a boolean gives a number because the left is looked at first.
    for (const tNoxScriptItem* side : {left, right}) {
        if (IsKind(side, vkNumber)) return NewOpResultValue(state, tcMegaNumber, node);
        if (IsKind(side, vkBoolean)) return NewOpResultValue(state, tcBoolean, node);
    }
    std::unique_ptr<tNoxScriptVariable> result = NewOpResultValue(state, tcVariant, node);
    if (auto* variant = dynamic_cast<tNoxScriptVariant*>(result.get()))
        variant->SetValue(NewOpResultValue(state, tcMegaNumber, node));
    return result;
}

void PrepareShortCircuit(tNoxScriptBinaryOp& node, const tNoxScriptItem& left, const tNoxScriptItem& right,
                         tNoxScriptEvalRoutine (*selectDirect)(bool leftEval, bool rightEval, bool atData),
                         tNoxScriptTestRoutine tests) {
    // Tests casts both operands to binary nodes without a check and calls their TestRoutine, so
    // both conditions must be proven here before it is installed.
    const auto* leftTest = dynamic_cast<const tNoxScriptBinaryOp*>(node.Left);
    const auto* rightTest = dynamic_cast<const tNoxScriptBinaryOp*>(node.Right);
    if (leftTest != nullptr && rightTest != nullptr && leftTest->TestRoutine != nullptr &&
        rightTest->TestRoutine != nullptr)
        node.TestRoutine = tests;
    const bool leftStored = QueryBooleanStorage(left, node.LeftData, node.LeftHolder);
    const bool rightStored = QueryBooleanStorage(right, node.RightData, node.RightHolder);
    node.ResultData = NoxScriptResultStorage(*node.ResultItem(), tcBoolean, 1);
    // Returning here keeps whatever evaluator the caller has already set.
    if (!leftStored || !rightStored || node.ResultData == nullptr) return;
    // One operand without a fixed address sends both through their holders. That still works for
    // the fixed one, whose holder points at its own Data cell.
    const bool atData = node.LeftData != nullptr && node.RightData != nullptr;
    // For example, a left operand that need not run, a right one that must and two fixed addresses
    // give index 0 + 2 + 1 = 3, which is Direct<false, true, true>.
    node.SetEvaluator(selectDirect(node.Left->NeedsEvaluation(), node.Right->NeedsEvaluation(), atData),
                      &node);
}

// These pair with the extern template declarations in the header, which keep other units from
// instantiating the classes themselves; the definitions they link against come from here.
template class tNoxScriptLogicOp<tNoxScriptOrOperation>;
template class tNoxScriptLogicOp<tNoxScriptAndOperation>;
template class tNoxScriptLogicOp<tNoxScriptXorOperation>;

// ---- NOT ------------------------------------------------------------------------------------

namespace {

// How NOT reads a boolean operand: through its accessor after running it or
// as a variable, or the stored byte where its holder points now.
namespace notread {
// Reads the item that Eval returns, not the operand node, since the value of a running operand may
// sit in another item. The unchecked cast rests on Check choosing this only for a stable boolean
// operand.
struct Evaluated {
    static bool Read(tNoxScriptItem* operand, void* const* /*holder*/, tNoxScriptState& state) {
        return static_cast<tNoxScriptBoolean*>(operand->Eval(state))->GetValue() != 0;
    }
};
// For an operand that needs no evaluation: the node is itself the boolean, so its current value is
// read without running anything.
struct Variable {
    static bool Read(tNoxScriptItem* operand, void* const* /*holder*/, tNoxScriptState& /*state*/) {
        return static_cast<tNoxScriptBoolean*>(operand)->GetValue() != 0;
    }
};
template <bool Evaluate>
struct Held {
    static bool Read(tNoxScriptItem* operand, void* const* holder, tNoxScriptState& state) {
        // Has to run before the holder is followed, because evaluating may change the value or
        // where the holder points. The returned item is not needed, as the byte is read from
        // storage.
        if constexpr (Evaluate) operand->Eval(state);
        return *HeldAddress<const int8_t>(holder) != 0;
    }
};
} // namespace notread

// Adds to the inherited integer routines the ones NOT needs for numbers of changing representation
// and for booleans. The run-time needsEval flag picks a template instance once at check time, so
// the routines do not test it on each run.
struct tNotFamilies : tNoxScriptUnaryFamilies<tNoxScriptNotOperation> {
    using Node = tNoxScriptUnaryOp;

    // Numbers: the representation is tested on every run, since only an
    // integer has a complement.
    template <bool Evaluate>
    static tNoxScriptItem* Numbers(void* data, tNoxScriptState& state) {
        Node& node = *static_cast<Node*>(data);
        tNoxScriptItem* operand = node.Operand;
        if constexpr (Evaluate) operand = operand->Eval(state);
        const auto* number = static_cast<const tNoxScriptNumber*>(operand);
        // The operand may have been an integer at check time and a float now, so the error belongs
        // here. For an integer, 5 gives ~5 = -6.
        if (!number->IsInteger()) RaiseRuntimeError(secOperatorNotApplicable, &node);
        opwrite::Store(*node.ResultItem(), tNoxScriptNotOperation::Integer(number->GetInt64()));
        return node.ResultItem();
    }
    static tNoxScriptEvalRoutine NumberKind(bool needsEval) {
        return needsEval ? &Numbers<true> : &Numbers<false>;
    }

    // Way decides how the operand is read and Writer how the result is stored, so the selectors
    // below only pair the two. The read completes before the write starts.
    template <typename Way, typename Writer>
    static tNoxScriptItem* Boolean(void* data, tNoxScriptState& state) {
        Node& node = *static_cast<Node*>(data);
        Writer::Write(node,
                      tNoxScriptNotOperation::Boolean(Way::Read(node.Operand, node.OperandHolder, state)));
        return node.ResultItem();
    }
    // The result through its setter (also the kind routine: a boolean has
    // no representation to test).
    static tNoxScriptEvalRoutine BooleanBySetter(bool needsEval) {
        return needsEval ? &Boolean<notread::Evaluated, opwrite::Setter>
                         : &Boolean<notread::Variable, opwrite::Setter>;
    }
    // For an operand without one-byte storage but a result that has it: the operand still goes
    // through its accessor, and only the write is direct.
    static tNoxScriptEvalRoutine BooleanDirectResult(bool needsEval) {
        return needsEval ? &Boolean<notread::Evaluated, opwrite::Direct>
                         : &Boolean<notread::Variable, opwrite::Direct>;
    }
    // The operand's byte read through its holder, the result's byte written.
    static tNoxScriptEvalRoutine BooleanDirect(bool needsEval) {
        return needsEval ? &Boolean<notread::Held<true>, opwrite::Direct>
                         : &Boolean<notread::Held<false>, opwrite::Direct>;
    }
};

} // namespace

// Picks the evaluator in steps: none for an unstable operand, a kind routine once the kind is
// settled, then direct routines where storage allows. An early return therefore leaves a slower
// routine that still works, not an error.
bool tNoxScriptOpNOT::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    if (!BeginCheck(state, resultItem, force)) return false;
    ForgetCells();
    Operand = GetOperand(0);
    tNoxScriptItem* operand = nullptr;
    Operand->Check(state, operand, force);
    CheckOperandKinds(*this, operand, nullptr, tNoxScriptNotOperation::kKinds);

    std::unique_ptr<tNoxScriptVariable> made = MakeLogicResult(state, *this, operand, nullptr);
    // Taken before ownership moves into the node, since the unique_ptr is empty afterwards; the
    // item itself stays alive under SetResultItem.
    tNoxScriptVariable& result = *made;
    result.SetPersistent(true);
    SetResultItem(std::move(made));
    resultItem = &result;

    // The operand may yield another kind on the next run, so no routine is fixed and Evaluate
    // decides each time.
    if (!IsStableOperandResult(*Operand, operand)) return false;
    result.SetStaticType(true);
    const bool needsEval = Operand->NeedsEvaluation();
    if (operand->ValueKind == vkNumber) {
        SetEvaluator(tNotFamilies::NumberKind(needsEval), this);
        const tNoxScriptOperandStorage side =
            QueryOperandStorage(*Operand, *operand, OperandData, OperandHolder);
        // A float operand is no error at check time. NumberKind stays in place and raises only if
        // the value is still a float when the node runs.
        if (!static_cast<const tNoxScriptNumber*>(operand)->IsInteger()) return false;
        // Puts the generic number into integer form before its storage is asked for as a signed
        // 8-byte value.
        static_cast<tNoxScriptNumber&>(result).SetInt64(0);
        ResultData = NoxScriptResultStorage(result, tcSigned, 8);
        // With no address to write to, the result has to go through its setter, but the integer
        // test on each run can still be dropped.
        if (ResultData == nullptr) {
            SetEvaluator(tNotFamilies::BySetter(needsEval), this);
            return false;
        }
        SetEvaluator(
            side.IsInt64 ? tNotFamilies::HeldInt64(needsEval) : tNotFamilies::DirectResult(needsEval), this);
        // The routine chosen by storage index does not run the operand, so it is allowed only when
        // no evaluation is needed; a negative index has no routine.
        if (side.Direct && !needsEval && side.Storage >= 0)
            SetEvaluator(tNotFamilies::Direct(side.Storage), this);
        return false;
    }
    if (operand->ValueKind == vkBoolean) {
        SetEvaluator(tNotFamilies::BooleanBySetter(needsEval), this);
        const bool stored = QueryBooleanStorage(*operand, OperandData, OperandHolder);
        ResultData = NoxScriptResultStorage(result, tcBoolean, 1);
        // Keeps the setter routine chosen above, which needs no result address.
        if (ResultData == nullptr) return false;
        SetEvaluator(stored ? tNotFamilies::BooleanDirect(needsEval)
                            : tNotFamilies::BooleanDirectResult(needsEval),
                     this);
    }
    return false;
}

// The generic path: the operand is read first and its kind on this run selects both the operation
// and the item that receives the result.
tNoxScriptItem* tNoxScriptOpNOT::Evaluate(tNoxScriptState& state) {
    tNoxScriptOperandValue operand;
    ReadOperandValue(*this, *Operand, state, false, operand);
    if (operand.Kind == vkNumber) {
        tNoxScriptItem* target = OpResultTarget(*this, *ResultItem(), vkNumber);
        if (!operand.Number.IsInteger) RaiseRuntimeError(secOperatorNotApplicable, this);
        opwrite::Store(*target, tNoxScriptNotOperation::Integer(operand.Number.Integer));
        return target;
    }
    if (operand.Kind == vkBoolean) {
        tNoxScriptItem* target = OpResultTarget(*this, *ResultItem(), vkBoolean);
        opwrite::Store(*target, tNoxScriptNotOperation::Boolean(operand.Truth));
        return target;
    }
    // A value that is still a variant after reading counts as a type mismatch; other kinds are
    // ones NOT cannot be applied to. No value is returned here, so the raise must not come back.
    RaiseRuntimeError(operand.Kind == vkVariant ? secIncompatibleTypes : secOperatorNotApplicable, this);
}

// ---- shifts ------------------------------------------------------------------------------------

namespace {

// Direction is a template argument, so each routine is built for one direction and does not test
// it while running.
template <uint8_t Direction>
struct tShiftFamilies : tNoxScriptBinaryFamilies<tNoxScriptShiftOperation<Direction>> {
    using Base = tNoxScriptBinaryFamilies<tNoxScriptShiftOperation<Direction>>;

    // Both operands read with GetInt64, so a float is truncated.
    static tNoxScriptEvalRoutine Kind() { return Base::BySetter(); }
    static tNoxScriptEvalRoutine Select(bool someEval, bool directResult) {
        static constexpr size_t kEvaluated = 2; // opread::WayIndex of an operand that runs
        // A single running operand puts both on the evaluated way; there is no mixed routine here.
        if (someEval) return directResult ? Base::Integers(kEvaluated, kEvaluated) : Base::BySetter();
        return directResult ? Base::Integers(0, 0)
                            : &Base::template Integer<opread::Variable, opread::Variable, opwrite::Setter>;
    }
    // The value read through its holder; the count a signed byte at its
    // fixed address (storage 0 of the direct table), or read with GetInt64.
    static tNoxScriptEvalRoutine Direct(int32_t valueStorage, bool countIsFixedByte) {
        if (countIsFixedByte) return Base::Direct(valueStorage, 0);
        // Builds one routine per storage index at compile time. The index must be 0 to 6; the
        // caller rules out negative values before coming here.
        static constexpr auto table = []<size_t... I>(std::index_sequence<I...>) {
            return std::array<tNoxScriptEvalRoutine, sizeof...(I)>{
                &Base::template Integer<opread::Storage<I>, opread::Variable, opwrite::Direct>...};
        }
        (std::make_index_sequence<7>());
        return table[static_cast<size_t>(valueStorage)];
    }
};

// Function pointers bridge the node's run-time Direction and the two compile-time families.
struct tShiftRoutines {
    tNoxScriptEvalRoutine (*Kind)();
    tNoxScriptEvalRoutine (*Select)(bool someEval, bool directResult);
    tNoxScriptEvalRoutine (*Direct)(int32_t valueStorage, bool countIsFixedByte);
};

const tShiftRoutines& ShiftRoutines(uint8_t direction) {
    static constexpr tShiftRoutines kLeft = {&tShiftFamilies<0>::Kind, &tShiftFamilies<0>::Select,
                                             &tShiftFamilies<0>::Direct};
    static constexpr tShiftRoutines kRight = {&tShiftFamilies<1>::Kind, &tShiftFamilies<1>::Select,
                                              &tShiftFamilies<1>::Direct};
    // Any value other than 0 means right, the same test that Evaluate makes, so checked and
    // generic runs agree.
    return direction == 0 ? kLeft : kRight;
}

} // namespace

// The result is an integer whatever the operands turn out to be, so unlike NOT its form and static
// type are fixed before the stability test.
bool tNoxScriptOpSHIFT::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    if (!BeginCheck(state, resultItem, force)) return false;
    ForgetCells();
    Left = GetOperand(0);
    tNoxScriptItem* value = nullptr;
    Left->Check(state, value, force);
    // A left-out count becomes a real operand holding 1, so the rest of the check sees two
    // operands in every case: shl(5) runs as shl(5, 1) and gives 10.
    if (OperandCount() == 1) {
        const tNoxScriptValueClass byteClass =
            state.Rules != nullptr ? state.Rules->GetValueClass(tcSigned, 1, 0, 0) : nullptr;
        // The class given by the rules is preferred; without rules or a matching class, a plain
        // signed byte number is made instead.
        std::unique_ptr<tNoxScriptVariable> count =
            byteClass != nullptr ? byteClass(Left) : MakeItemAt<tNoxScriptTypedNumber<int8_t>>(Left);
        static_cast<tNoxScriptNumber&>(*count).SetInt64(1);
        count->SetStaticType(true);
        AddOperand(std::move(count));
    }
    Right = GetOperand(1);
    tNoxScriptItem* count = nullptr;
    Right->Check(state, count, force);
    CheckOperandKinds(*this, value, count, NoxScriptKindBit(vkNumber));

    std::unique_ptr<tNoxScriptVariable> made = NewOpResultValue(state, tcMegaNumber, *this);
    tNoxScriptVariable& result = *made;
    result.SetPersistent(true);
    static_cast<tNoxScriptNumber&>(result).SetInt64(0);
    result.SetStaticType(true);
    SetResultItem(std::move(made));
    resultItem = &result;

    if (!StableOperands(value, count)) return false;
    const tShiftRoutines& routines = ShiftRoutines(Direction);
    // Reads both operands as 64-bit integers on each run, so it also serves floats and stays in
    // place if the checks below return early.
    SetEvaluator(routines.Kind(), this);
    const bool someEval = Left->NeedsEvaluation() || Right->NeedsEvaluation();
    ResultData = NoxScriptResultStorage(result, tcSigned, 8);
    // The kind is tested before the cast that depends on it. A float on either side keeps the
    // truncating routine, as its bytes cannot be shifted in place.
    if (value->ValueKind != vkNumber || !static_cast<const tNoxScriptNumber*>(value)->IsInteger() ||
        !static_cast<const tNoxScriptNumber*>(count)->IsInteger())
        return false;

    const tNoxScriptOperandStorage valueSide = QueryOperandStorage(*Left, *value, LeftData, LeftHolder);
    const tNoxScriptOperandStorage countSide = QueryOperandStorage(*Right, *count, RightData, RightHolder);
    SetEvaluator(routines.Select(someEval, ResultData != nullptr), this);
    // The direct routines run neither operand and write straight to ResultData, so each of these
    // conditions must hold.
    if (someEval || ResultData == nullptr || !valueSide.Direct || valueSide.Storage < 0) return false;
    // A count reached only through a holder has no address that stays put, so it fails this test
    // and is read with GetInt64 instead.
    const bool countIsFixedByte = countSide.Direct && countSide.Storage == 0 && RightData != nullptr;
    SetEvaluator(routines.Direct(valueSide.Storage, countIsFixedByte), this);
    return false;
}

tNoxScriptItem* tNoxScriptOpSHIFT::Evaluate(tNoxScriptState& state) {
    tNoxScriptOperandValue operand;
    ReadOperandValue(*this, *Left, state, false, operand);
    if (operand.Kind != vkNumber) RaiseRuntimeError(secIncompatibleTypes, this);
    // Taken out now because the same operand record is reused for the count. A float loses its
    // fraction here: 2.9 shifted left by 1 becomes 2, then 4.
    const int64_t value = Int64Of(operand.Number);
    ReadOperandValue(*this, *Right, state, false, operand);
    if (operand.Kind != vkNumber) RaiseRuntimeError(secIncompatibleTypes, this);
    const int64_t count = Int64Of(operand.Number);
    // Uses the same operation as the checked routines. With value 1 shifted left, count 64 gives
    // 0, count 130 shifts by 130 % 32 = 2 and gives 4, and count 256 leaves 1 unchanged.
    const int64_t shifted = Direction == 0 ? tNoxScriptShiftOperation<0>::Integers(value, count)
                                           : tNoxScriptShiftOperation<1>::Integers(value, count);
    opwrite::Store(*ResultItem(), shifted);
    return ResultItem();
}

void tNoxScriptOpSHIFT::CopyFrom(const tNoxScriptItem& source) {
    tNoxScriptBinaryOp::CopyFrom(source);
    // A source of another class has no direction to give, so this node keeps its own.
    if (const auto* shift = dynamic_cast<const tNoxScriptOpSHIFT*>(&source)) Direction = shift->Direction;
}

std::unique_ptr<tNoxScriptOp> tNoxScriptOpSHIFT::CloneAt(tNoxScriptLocator at) const {
    std::unique_ptr<tNoxScriptOp> site = tNoxScriptBinaryOp::CloneAt(at);
    // Set explicitly on the clone: left at the default 0, a call site of "shr" would shift left.
    // The cast relies on the base CloneAt returning a node of this same class.
    static_cast<tNoxScriptOpSHIFT&>(*site).Direction = Direction;
    return site;
}

} // namespace velmoran

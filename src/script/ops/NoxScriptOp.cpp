/*
 * Gives operator nodes their shared machinery: keeping operands, choosing an evaluation routine at
 * check time, and reading operand values at run time when no faster routine applies. A check first
 * counts the operands, then checks them, makes the result item and installs ever narrower
 * routines, stopping at the last one that fits. The storage cells filled on the way are what those
 * routines read and write, so they hold good only until the next check or clear. Operands and
 * result live in the node, and a parent operator inspects both when it makes its own choice.
 */
#include "script/ops/NoxScriptOp.h"

#include "script/core/NoxScriptChain.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptState.h"
#include "script/ops/NoxScriptOpEffects.h"
#include "script/ops/NoxScriptOpElement.h"
#include "script/ops/NoxScriptOpFamilies.h"
#include "script/values/NoxScriptTypes.h"

namespace velmoran {

// ---- tNoxScriptOp ----------------------------------------------------------------------

void tNoxScriptOp::Clear() {
    resultItem_.reset();
    ClearOperands();
    tNoxScriptExpressionItem::Clear();
}

// Resets the evaluator before counting, so a routine picked by an earlier check never outlives a
// new one. The range comes from GetOperandRange: with a range of 2 to 2, three operands raise
// secTooManyParameters and one raises secNotEnoughParameters.
bool tNoxScriptOp::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    tNoxScriptExpressionItem::Check(state, resultItem, force);
    resultItem = ResultItem();
    ResetEvaluator();
    int32_t min = 0;
    int32_t max = 0;
    GetOperandRange(min, max);
    if (OperandCount() > max) RaiseSyntaxError(secTooManyParameters, this);
    if (OperandCount() < min) RaiseSyntaxError(secNotEnoughParameters, this);
    return false;
}

// Tells the caller whether to go on: true means the node was just reset and counted, false means
// an earlier check stands and its result item is handed back. The derived checks below rely on
// this to avoid building a second result item.
bool tNoxScriptOp::BeginCheck(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    if (Checked && !force) {
        resultItem = ResultItem();
        return false;
    }
    // The qualified call stays out of derived overrides, which may themselves have led here. The
    // node is marked as checked only after the count has passed.
    tNoxScriptOp::Check(state, resultItem, force);
    Checked = true;
    return true;
}

// Operands are cloned, so the copy owns all of its own, even those the source merely borrowed.
// They go through AddOperand and so must fit this operator's own operand range. A source that is
// no operator, or this node itself, leaves operands and result as they were.
void tNoxScriptOp::CopyFrom(const tNoxScriptItem& source) {
    tNoxScriptExpressionItem::CopyFrom(source);
    const auto* op = dynamic_cast<const tNoxScriptOp*>(&source);
    if (op == nullptr || op == this) return;
    resultItem_.reset();
    ClearOperands();
    for (const tNoxScriptOpParam& param : op->operands_) AddOperand(param.Item->Clone());
    if (op->resultItem_ != nullptr) resultItem_ = op->resultItem_->Clone();
}

std::unique_ptr<tNoxScriptOp> tNoxScriptOp::CloneAt(tNoxScriptLocator at) const {
    return std::unique_ptr<tNoxScriptOp>(static_cast<tNoxScriptOp*>(NewInstanceAt(at).release()));
}

// Runs before the list is touched, so a refused operand leaves it unchanged. The limit counts the
// operand about to be added: with a maximum of 2 and two present, the third is refused.
void tNoxScriptOp::CheckRoomForOperand(const tNoxScriptItem* item) const {
    int32_t min = 0;
    int32_t max = 0;
    GetOperandRange(min, max);
    if (OperandCount() >= max) RaiseSyntaxError(secTooManyParameters, this);
    if (item == nullptr) RaiseSyntaxError(secIncorrectParameter, this);
}

void tNoxScriptOp::AddOperand(std::unique_ptr<tNoxScriptItem> item) {
    CheckRoomForOperand(item.get());
    tNoxScriptItem* raw = item.get();
    operands_.push_back({raw, std::move(item)});
}

// The entry has no owner, so the caller must keep the item alive for as long as this node may use
// it.
void tNoxScriptOp::AddBorrowedOperand(tNoxScriptItem* item) {
    CheckRoomForOperand(item);
    operands_.push_back({item, nullptr});
}

tNoxScriptItem* tNoxScriptOp::GetOperand(int32_t index) const {
    if (index < 0 || index >= OperandCount()) return nullptr;
    return operands_[static_cast<size_t>(index)].Item;
}

void tNoxScriptOp::ClearOperands() { operands_.clear(); }

// Appends the other operator's operands without a range check here; an excess shows up when this
// node is checked. The other list is not emptied: after an ownership transfer its entries still
// point at the same items but no longer own them, so it must not use them once this node has
// dropped them.
bool tNoxScriptOp::TakeOperands(tNoxScriptOp* other, bool takeOwnership) {
    if (other == nullptr || other == this || other->operands_.empty()) return true;
    for (tNoxScriptOpParam& param : other->operands_) {
        if (takeOwnership)
            operands_.push_back({param.Item, std::move(param.Holding)});
        else
            operands_.push_back({param.Item, nullptr});
    }
    return true;
}

void tNoxScriptOp::SetResultItem(std::unique_ptr<tNoxScriptItem> item) {
    // When the caller passes the item already held, two owners point at one object. Releasing the
    // parameter keeps it from deleting the item on return.
    if (item.get() == resultItem_.get()) {
        (void)item.release();
        return;
    }
    resultItem_ = std::move(item);
}

// ---- binary and unary bases ------------------------------------------------------------

void tNoxScriptBinaryOp::ForgetCells() {
    // The holders point at the node's own data cells, so a routine can always read through the
    // holder, whether the address is fixed or re-read from a cell elsewhere. A storage index of -1
    // stands for no direct integer storage.
    Left = Right = nullptr;
    ResultData = LeftData = RightData = nullptr;
    LeftHolder = &LeftData;
    RightHolder = &RightData;
    StoreRoutine = nullptr;
    StoreWidth = 8;
    TestRoutine = nullptr;
    FloatRoutine = nullptr;
    LeftStorage = RightStorage = -1;
    LeftElementLate = false;
}

void tNoxScriptBinaryOp::Clear() {
    // The cells may point into storage belonging to the operands and the result, so they are
    // dropped before those are destroyed.
    ForgetCells();
    tNoxScriptOp::Clear();
}

namespace {

// Fixes a generic-number result's representation for what the operands are.
void SetRepresentation(tNoxScriptVariable& result, bool integers) {
    // Storing a zero is what selects the representation. This has to happen before the result's
    // storage is queried, because that query accepts only one exact type and width.
    auto& number = static_cast<tNoxScriptNumber&>(result);
    if (integers)
        number.SetInt64(0);
    else
        number.SetFloat(0);
}

// The result's own storage when it is exactly the kind the direct routines
// write, else null.
void* DirectResultStorage(const tNoxScriptVariable& result, bool arithmetic) {
    // Arithmetic routines write a signed 8-byte integer, the others a one-byte boolean. A result
    // stored in any other way gives null and the caller falls back to a setter.
    return arithmetic ? NoxScriptResultStorage(result, tcSigned, 8)
                      : NoxScriptResultStorage(result, tcBoolean, 1);
}

// The cast is unchecked, so callers must know the item is a number. In CheckBinary, testing the
// left kind is enough because StableOperands has already required equal kinds.
bool IsIntegerResult(const tNoxScriptItem& result) {
    return static_cast<const tNoxScriptNumber&>(result).IsInteger();
}

} // namespace

// Decides whether the string routine may take the left operand's text instead of copying it, as in
// (a + b) + c, where the inner join's result is only an intermediate. A borrowed left operand is
// excluded, since it belongs to someone else.
bool tNoxScriptBinaryOp::TakesOverLeftText(const tNoxScriptBinaryScheme& scheme,
                                           const tNoxScriptItem& leftResult,
                                           const tNoxScriptVariable& result) const {
    if (scheme.IsJoin == nullptr || !operands_[0].Owned()) return false;
    // A long chain's segments meet at links: the join ending the segment
    // before is read through its link alone.
    const tNoxScriptItem* joined = Left;
    if (const auto* link = dynamic_cast<const tNoxScriptChainLink*>(Left)) joined = link->Segment();
    // The left node must evaluate through a routine installed with itself as data, and IsJoin must
    // recognise that routine. Only this makes the cast below valid, and it requires the left side
    // to have been checked first.
    if (joined == nullptr || joined->EvalData != joined || !scheme.IsJoin(joined->EvalCode)) return false;
    const auto* join = static_cast<const tNoxScriptBinaryOp*>(joined);
    return join->ResultItem() == &leftResult && static_cast<const tNoxScriptString&>(leftResult).TextCell() &&
           static_cast<const tNoxScriptString&>(result).TextCell() != nullptr;
}

void tNoxScriptBinaryOp::CheckOperands(tNoxScriptState& state, bool force, tNoxScriptItem*& leftResult,
                                       tNoxScriptItem*& rightResult) {
    // The operands are used without a null test, so the operand count must have been checked
    // before this runs.
    Left = GetOperand(0);
    Right = GetOperand(1);
    Left->Check(state, leftResult, force);
    Right->Check(state, rightResult, force);
}

// Picks when the left side is read relative to the right. A left side that needs no evaluation is
// read last and so sees what the right side changes: with x at 1 and f() setting x to 5 and
// returning 2, x + f() gives 7.
tNoxScriptLeftRead tNoxScriptBinaryOp::ChooseLeftRead() const {
    if (!Left->NeedsEvaluation()) return tNoxScriptLeftRead::Last;
    // Beside a right side that changes nothing, reading an element first
    // gives the same value, and the faster routines read it so.
    const auto* element = dynamic_cast<const tNoxScriptOpArrayITEM*>(Left);
    // An element expression that carries a value item is an assignment, so it must run first,
    // before the right side.
    if (element == nullptr || element->ValueItem() != nullptr || NoxScriptChangesNoVariable(*Right))
        return tNoxScriptLeftRead::First;
    return tNoxScriptLeftRead::Element;
}

// Call this only when ChooseLeftRead answered Element, which proves the cast. The flag steers
// ReadOperandValues, and the element has to note its selections for the later re-aiming to work.
void tNoxScriptBinaryOp::ReadLeftElementLate() {
    LeftElementLate = true;
    static_cast<tNoxScriptOpArrayITEM*>(Left)->NoteSelections();
}

// Requires both result kinds to be settled at check time and equal. A number beside a variant
// passes CheckOperandKinds but fails here, so it stays with the generic evaluator.
bool tNoxScriptBinaryOp::StableOperands(const tNoxScriptItem* leftResult,
                                        const tNoxScriptItem* rightResult) const {
    return leftResult != nullptr && rightResult != nullptr && IsStableOperandResult(*Left, leftResult) &&
           IsStableOperandResult(*Right, rightResult) && leftResult->ValueKind == rightResult->ValueKind;
}

// Works as a ladder: each SetEvaluator replaces a more general routine with a narrower one, and
// each early return leaves the last that fits. With none installed, the evaluator left by
// BeginCheck's reset serves. The return value is false on every path.
bool tNoxScriptBinaryOp::CheckBinary(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force,
                                     const tNoxScriptBinaryScheme& scheme) {
    if (!BeginCheck(state, resultItem, force)) return false;
    ForgetCells();
    tNoxScriptItem* left = nullptr;
    tNoxScriptItem* right = nullptr;
    CheckOperands(state, force, left, right);
    CheckOperandKinds(*this, left, right, scheme.AcceptedKinds);

    std::unique_ptr<tNoxScriptVariable> made = scheme.MakeResult(state, *this, left, right);
    tNoxScriptVariable& result = *made;
    // Direct storage is offered only by results that are both persistent and of static type. An
    // arithmetic result becomes static further down, once its operand kinds are known; until then
    // a parent operator finds it unstable and stays generic too.
    result.SetPersistent(true);
    if (!scheme.Arithmetic) result.SetStaticType(true);
    SetResultItem(std::move(made));
    resultItem = &result;

    const tNoxScriptLeftRead leftRead = ChooseLeftRead();
    if (!StableOperands(left, right)) {
        if (leftRead == tNoxScriptLeftRead::Element) ReadLeftElementLate();
        return false;
    }
    if (scheme.Arithmetic) result.SetStaticType(true);

    // The kind test comes first because IsIntegerResult casts without checking. One float operand
    // is enough to make the whole operation a float one.
    const bool integers = left->ValueKind == vkNumber && IsIntegerResult(*left) && IsIntegerResult(*right);
    // An element is read late by every routine but the integer and boolean
    // ones, which read it first.
    const bool lateElement =
        leftRead == tNoxScriptLeftRead::Element && left->ValueKind != vkBoolean && !integers;
    const tNoxScriptLeftRead kindRead =
        leftRead == tNoxScriptLeftRead::Element && !lateElement ? tNoxScriptLeftRead::First : leftRead;
    tNoxScriptEvalRoutine kindRoutine = nullptr;
    switch (left->ValueKind) {
    case vkNumber:
        if (scheme.NumberKind != nullptr) kindRoutine = scheme.NumberKind(kindRead);
        break;
    case vkString:
        if (scheme.StringKind != nullptr)
            kindRoutine = scheme.StringKind(kindRead, TakesOverLeftText(scheme, *left, result));
        break;
    case vkBoolean: kindRoutine = scheme.BooleanKind; break;
    default: break;
    }
    // Done before the test for a missing routine, so the generic evaluator also reads the element
    // late.
    if (lateElement) ReadLeftElementLate();
    if (kindRoutine == nullptr) return false;
    SetEvaluator(kindRoutine, this);
    if (left->ValueKind == vkBoolean && scheme.PrepareBooleans != nullptr)
        scheme.PrepareBooleans(*this, *left, *right);
    if (left->ValueKind != vkNumber) return false;
    if (scheme.Arithmetic) SetRepresentation(result, integers);
    // The float routines read a left element first.
    if (lateElement) return false;

    const tNoxScriptOperandStorage leftSide = QueryOperandStorage(*Left, *left, LeftData, LeftHolder);
    const tNoxScriptOperandStorage rightSide = QueryOperandStorage(*Right, *right, RightData, RightHolder);
    if (!integers) {
        if (scheme.Floats == nullptr) return false;
        // Float arithmetic needs a 10-byte float result, while a float comparison still writes a
        // one-byte boolean.
        ResultData = scheme.Arithmetic ? NoxScriptResultStorage(result, tcFloat, 10)
                                       : DirectResultStorage(result, false);
        const size_t leftWay = opread::FloatWayIndex(leftSide);
        const size_t rightWay = opread::FloatWayIndex(rightSide);
        const tNoxScriptEvalRoutine routine = scheme.Floats(leftWay, rightWay);
        // ResultData must not stay set unless a direct routine writes there: NoxScriptFixedStorage
        // takes it as proof that this operator's result sits at that address in a fixed
        // representation. The number routine chosen earlier remains installed.
        if (ResultData == nullptr || routine == nullptr) {
            ResultData = nullptr;
            return false;
        }
        SetEvaluator(routine, this);
        if (scheme.FloatTests != nullptr) TestRoutine = scheme.FloatTests(leftWay, rightWay);
        if (scheme.FloatValues != nullptr) FloatRoutine = scheme.FloatValues(leftWay, rightWay);
        return false;
    }

    ResultData = DirectResultStorage(result, scheme.Arithmetic);
    // Without a directly writable result the value goes through the variable's setter, and no
    // store or test routine is offered.
    if (ResultData == nullptr) {
        SetEvaluator(scheme.BySetter, this);
        return false;
    }
    const size_t leftWay = opread::WayIndex(leftSide);
    const size_t rightWay = opread::WayIndex(rightSide);
    SetEvaluator(scheme.Integers(leftWay, rightWay), this);
    if (scheme.IntegerStatements != nullptr) StoreRoutine = scheme.IntegerStatements(leftWay, rightWay);
    if (scheme.IntegerTests != nullptr) TestRoutine = scheme.IntegerTests(leftWay, rightWay);
    // The narrowest case: both sides are plain integers at known storage and neither needs
    // evaluating, for instance a signed 4-byte variable with an unsigned 1-byte one. The test
    // routine chosen above stays in force, as does the store routine when the scheme has no direct
    // statement.
    if (leftSide.Direct && rightSide.Direct && !leftSide.NeedsEval && !rightSide.NeedsEval &&
        leftSide.Storage >= 0 && rightSide.Storage >= 0) {
        SetEvaluator(scheme.Direct(leftSide.Storage, rightSide.Storage), this);
        LeftStorage = leftSide.Storage;
        RightStorage = rightSide.Storage;
        if (scheme.DirectStatement != nullptr)
            StoreRoutine = scheme.DirectStatement(leftSide.Storage, rightSide.Storage);
    }
    return false;
}

// The one-operand form of the ladder in CheckBinary, with the same rule that an early return keeps
// the last routine installed. Floats stop at the number routine; only integers go on to direct
// storage.
bool tNoxScriptUnaryOp::CheckUnary(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force,
                                   const tNoxScriptUnaryScheme& scheme) {
    if (!BeginCheck(state, resultItem, force)) return false;
    ForgetCells();
    Operand = GetOperand(0);

    tNoxScriptItem* operand = nullptr;
    Operand->Check(state, operand, force);
    CheckOperandKinds(*this, operand, nullptr, scheme.AcceptedKinds);

    std::unique_ptr<tNoxScriptVariable> made = scheme.MakeResult(state, *this, operand);
    tNoxScriptVariable& result = *made;
    result.SetPersistent(true);
    SetResultItem(std::move(made));
    resultItem = &result;

    if (!IsStableOperandResult(*Operand, operand)) return false;
    result.SetStaticType(true);
    if (operand->ValueKind != vkNumber || scheme.NumberKind == nullptr) return false;

    const bool needsEval = Operand->NeedsEvaluation();
    SetEvaluator(scheme.NumberKind(needsEval), this);
    const tNoxScriptOperandStorage side = QueryOperandStorage(*Operand, *operand, OperandData, OperandHolder);
    const bool integer = IsIntegerResult(*operand);
    SetRepresentation(result, integer);
    if (!integer) return false;

    ResultData = DirectResultStorage(result, true);
    if (ResultData == nullptr) {
        SetEvaluator(scheme.BySetter(needsEval), this);
        return false;
    }
    // A signed 8-byte operand is read through its holder cell, other integers by the more general
    // routine. If the operand also needs no evaluation and has an indexed storage, the routine for
    // that storage replaces either one.
    SetEvaluator(side.IsInt64 ? scheme.HeldInt64(needsEval) : scheme.DirectResult(needsEval), this);
    if (side.Direct && !needsEval && side.Storage >= 0) SetEvaluator(scheme.Direct(side.Storage), this);
    return false;
}

void tNoxScriptUnaryOp::ForgetCells() {
    Operand = nullptr;
    ResultData = OperandData = nullptr;
    OperandHolder = &OperandData;
}

void tNoxScriptUnaryOp::Clear() {
    ForgetCells();
    tNoxScriptOp::Clear();
}

// ---- check helpers ------------------------------------------------------------------------

void CheckOperandKinds(const tNoxScriptItem& node, const tNoxScriptItem* left, const tNoxScriptItem* right,
                       uint8_t accepted) {
    // A missing result or a variant counts as unknown and passes both tests here, since its kind
    // shows only at run time. Two known kinds must match, and each must be among the accepted
    // ones.
    auto known = [](const tNoxScriptItem* result) {
        return result != nullptr && result->ValueKind != vkVariant;
    };
    if (known(left) && known(right) && left->ValueKind != right->ValueKind)
        RaiseSyntaxError(secIncompatibleTypes, &node);
    for (const tNoxScriptItem* result : {left, right}) {
        // The accepted set is a single byte, so only kinds 0 to 7 have a bit in it. Larger kinds
        // are refused before the mask is consulted.
        if (known(result) && (result->ValueKind > 7 || (accepted & NoxScriptKindBit(result->ValueKind)) == 0))
            RaiseSyntaxError(secOperatorNotApplicable, &node);
    }
}

// A call counts as stable only if the item its check announced is its own result item; otherwise
// even a static type is not relied on.
bool IsStableOperandResult(const tNoxScriptItem& operand, const tNoxScriptItem* result) {
    if (result == nullptr) return false;
    const auto* call = dynamic_cast<const tNoxScriptFunction*>(&operand);
    if (call != nullptr && call->ResultItem() != result) return false;
    const tNoxScriptVariable* variable = AsVariable(*result);
    return variable != nullptr && variable->HasStaticType();
}

// The dialect's class for the type code takes precedence. The fallback also serves when the
// dialect has no class for that code, and it answers a number for every code it does not list.
std::unique_ptr<tNoxScriptVariable> NewOpResultValue(const tNoxScriptState& state, uint8_t typeCode,
                                                     const tNoxScriptItem& node) {
    const tNoxScriptValueClass valueClass =
        state.Rules != nullptr ? state.Rules->GetValueClass(typeCode, 0, 0, 0) : nullptr;
    if (valueClass != nullptr) return valueClass(&node);
    // A state without a dialect still gets the standard classes.
    switch (typeCode) {
    case tcBoolean: return MakeItemAt<tNoxScriptMegaBoolean>(&node);
    case tcString: return MakeItemAt<tNoxScriptMegaString>(&node);
    case tcVariant: return MakeItemAt<tNoxScriptMegaVariant>(&node);
    default: return MakeItemAt<tNoxScriptMegaNumber>(&node);
    }
}

// Finds the variable an operator should write a value of this kind into. A variant result reuses
// its content when the kind already matches, so repeated evaluation with one kind makes no new
// variable; a change from number to string replaces the content.
tNoxScriptItem* OpResultTarget(const tNoxScriptItem& node, tNoxScriptItem& result, uint8_t kind) {
    if (result.ValueKind == kind) return &result;
    // A fixed result of another kind means a call delivered a kind its check
    // did not announce.
    if (result.ValueKind != vkVariant) RaiseRuntimeError(secIncompatibleTypes, &node);
    auto* variant = static_cast<tNoxScriptVariant*>(&result);
    tNoxScriptVariable* held = variant->GetValue();
    if (held != nullptr && held->ValueKind == kind) return held;
    std::unique_ptr<tNoxScriptVariable> made;
    switch (kind) {
    case vkString: made = MakeItemAt<tNoxScriptMegaString>(&node); break;
    case vkBoolean: made = MakeItemAt<tNoxScriptMegaBoolean>(&node); break;
    default: made = MakeItemAt<tNoxScriptMegaNumber>(&node); break;
    }
    // The pointer is taken before ownership moves into the variant, and the answer relies on the
    // variant keeping this very object.
    tNoxScriptVariable* target = made.get();
    variant->SetValue(std::move(made));
    return target;
}

// Type and width must match exactly, because the routines write through the address without
// converting. Asking for 8 bytes of a 4-byte integer gives null rather than an address the write
// would run past.
void* NoxScriptResultStorage(const tNoxScriptItem& result, uint8_t typeCode, int32_t width) {
    const tNoxScriptVariable* variable = AsVariable(result);
    void* address = nullptr;
    int32_t reportedWidth = 0;
    uint8_t reportedType = tcNone;
    if (variable == nullptr || !IsPlainVariable(*variable) ||
        !GetVariableStorage(*variable, address, reportedWidth, reportedType))
        return nullptr;
    return reportedType == typeCode && reportedWidth == width ? address : nullptr;
}

bool NoxScriptFixedStorage(const tNoxScriptItem& operand, const tNoxScriptVariable& result,
                           const void* address) {
    // A generic number can switch between integer and float while the script runs, so the storage
    // type seen at check time may not last. Other classes and constants count as fixed at once;
    // the tests below look for an operand that itself guarantees the representation.
    const bool generic = dynamic_cast<const tNoxScriptMegaNumber*>(&result) != nullptr ||
                         dynamic_cast<const tNoxScriptMegaNumberRef*>(&result) != nullptr;
    if (!generic || result.IsConstant()) return true;
    // The value of an element assignment is what its expression answers.
    if (const auto* value = dynamic_cast<const tNoxScriptArrayElementValue*>(&operand);
        value != nullptr && value->Element != nullptr && value->Element->ValueItem() != nullptr)
        return NoxScriptFixedStorage(*value->Element->ValueItem(), result, address);
    if (const tNoxScriptFunction* call = AsFunction(&operand);
        call != nullptr && call->KeepsResultRepresentation && call->ResultItem() == &result)
        return true;
    const auto* op = dynamic_cast<const tNoxScriptBinaryOp*>(&operand);
    // A binary operator that writes straight to this address keeps the representation chosen in
    // its check. That is why CheckBinary clears ResultData when it falls back.
    return op != nullptr && address != nullptr && op->ResultData == address;
}

tNoxScriptOperandStorage QueryOperandStorage(const tNoxScriptItem& operand, const tNoxScriptItem& result,
                                             void*& data, void* const*& holder) {
    tNoxScriptOperandStorage side;
    side.NeedsEval = operand.NeedsEvaluation();
    // Both outputs are set even when there is no direct storage, leaving the holder aimed at an
    // empty cell. The holder may keep the address of the caller's data variable, so that variable
    // must live as long as the holder is used, as the node members passed here do.
    data = nullptr;
    holder = &data;
    const tNoxScriptVariable* variable = AsVariable(result);
    tNoxScriptStorage storage;
    if (variable == nullptr || !IsPlainVariable(*variable) || !variable->GetStorage(storage)) return side;
    data = storage.Address;
    if (storage.Holder != nullptr) holder = storage.Holder;
    side.Direct = true;
    side.Storage = NoxScriptIntegerStorageIndex(storage.TypeCode, storage.Width);
    side.IsInt64 = storage.TypeCode == tcSigned && storage.Width == 8;
    side.TypeCode = storage.TypeCode;
    side.Width = storage.Width;
    side.Fixed = NoxScriptFixedStorage(operand, *variable, storage.Address);
    // The stride is passed on only if the storage is read through the element's own holder; with
    // another holder it would describe a different place.
    if (const auto* element = dynamic_cast<const tNoxScriptOpArrayITEM*>(&operand);
        element != nullptr && element->InlineIndexWidth != 0 && element->ResultItem() == &result &&
        storage.Holder == element->ElementHolder)
        side.InPlaceElementStride = element->InPlaceStride;
    return side;
}

// ---- generic reading ------------------------------------------------------------------

void ReadOperandValue(const tNoxScriptItem& node, tNoxScriptItem& operand, tNoxScriptState& state,
                      bool keepText, tNoxScriptOperandValue& value) {
    ReadItemValue(node, operand.Eval(state), keepText, value);
}

// Unwraps one level of variant and fills only the field that belongs to the kind, so callers must
// look at Kind before reading any other. A null item raises an error.
void ReadItemValue(const tNoxScriptItem& node, tNoxScriptItem* item, bool keepText,
                   tNoxScriptOperandValue& value) {
    if (item == nullptr) RaiseRuntimeError(secIncompatibleTypes, &node);
    if (item->ValueKind == vkVariant) {
        // Only the variant family carries the variant kind.
        tNoxScriptVariable* held = static_cast<const tNoxScriptVariant*>(item)->GetValue();
        if (held == nullptr) {
            // An empty variant stays a variant.
            value.Kind = vkVariant;
            return;
        }
        item = held;
    }
    value.Kind = item->ValueKind;
    switch (item->ValueKind) {
    case vkNumber: value.Number = ReadNumberValue(*item); break;
    case vkString:
        value.Text = static_cast<const tNoxScriptString*>(item)->ViewText();
        // The text is a view into the item's own storage, which a later evaluation may change. The
        // kept copy prevents that, and the view is then moved onto the copy, so it depends on this
        // value object staying where it is.
        if (keepText) {
            value.KeptText.assign(value.Text);
            value.Text = value.KeptText;
        }
        break;
    case vkBoolean: value.Truth = static_cast<const tNoxScriptBoolean*>(item)->GetValue() != 0; break;
    case vkObject:
        if (const auto* object = dynamic_cast<const tNoxScriptObject*>(item))
            value.Object = object->GetState();
        break;
    default: break;
    }
}

// Carries out at run time the reading order chosen by ChooseLeftRead; the direct routines have to
// give the same results.
void ReadOperandValues(const tNoxScriptBinaryOp& node, tNoxScriptState& state, tNoxScriptOperandValue& left,
                       tNoxScriptOperandValue& right) {
    if (node.LeftElementLate) {
        auto& element = static_cast<tNoxScriptOpArrayITEM&>(*node.Left);
        // The index is fixed before the right side runs, but the element is read after it. For
        // a[i] + f() with i at 2, where f() sets i to 3 and a[2] to 9 and returns 1, the sum is
        // still taken from a[2] and gives 10.
        const tNoxScriptOpArrayITEM::tSelection selection = element.Select(state);
        ReadOperandValue(node, *node.Right, state, false, right);
        ReadItemValue(node, element.Reaim(selection), false, left);
    } else if (node.Left->NeedsEvaluation()) {
        // The left text is copied only when the right side needs evaluating, as only then could
        // the string change before it is used.
        ReadOperandValue(node, *node.Left, state, node.Right->NeedsEvaluation(), left);
        ReadOperandValue(node, *node.Right, state, false, right);
    } else {
        ReadOperandValue(node, *node.Right, state, false, right);
        ReadOperandValue(node, *node.Left, state, false, left);
    }
}

} // namespace velmoran

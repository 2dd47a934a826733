/*
 * Runs an assignment, and picks at check time the narrowest routine that gives the same result as
 * the general one. Check first installs a generic store, which goes through the destination's own
 * assignment. It then tries special cases: appending text in place, copying between boolean, float
 * or integer cells, or letting the source operator write the destination itself. An early return
 * leaves the routine installed last in force, so the generic store is the fallback. The special
 * routines work from addresses and pointers that Check left in the node, so ForgetCells drops
 * these before a new check fills them.
 */
#include "script/ops/NoxScriptOpAssign.h"

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptVariable.h"
#include "script/ops/NoxScriptOpAdd.h"
#include "script/ops/NoxScriptOpEffects.h"
#include "script/values/NoxScriptString.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <type_traits>
#include <utility>

namespace velmoran {

namespace {

// The value reaches the destination's own assignment, which converts it or
// refuses it ("Incompatible types").
template <bool DestIsVariable, bool SourceEval>
tNoxScriptItem* GenericStore(void* data, tNoxScriptState& state) {
    auto& node = *static_cast<tNoxScriptOpLET*>(data);
    const tNoxScriptItem* value = node.Source;
    // A source that needs no run is itself the value; otherwise the item its run answers with is
    // stored.
    if constexpr (SourceEval) value = node.Source->Eval(state);
    if (value == nullptr) RaiseRuntimeError(secIncompatibleTypes, &node);
    bool stored = false;
    // The cast has no test of its own: it relies on SelectGenericStore being asked for the
    // variable form only when AsVariable accepted Dest.
    if constexpr (DestIsVariable)
        stored = static_cast<tNoxScriptVariable*>(node.Dest)->TryAssign(*value);
    else
        stored = node.Dest->Assign(*value);
    if (!stored) RaiseRuntimeError(secIncompatibleTypes, &node);
    return nullptr;
}

tNoxScriptEvalRoutine SelectGenericStore(bool destIsVariable, bool sourceEval) {
    static constexpr tNoxScriptEvalRoutine table[2][2] = {
        {&GenericStore<false, false>, &GenericStore<false, true>},
        {&GenericStore<true, false>, &GenericStore<true, true>}};
    return table[destIsVariable][sourceEval];
}

// D and S are the types of the two cells. SourceEval runs the source first; AtData reads it at the
// address found by the check instead of through its holder.
template <typename D, typename S, bool SourceEval, bool AtData>
tNoxScriptItem* DirectStore(void* data, tNoxScriptState& state) {
    auto& node = *static_cast<tNoxScriptOpLET*>(data);
    // The returned item is ignored, because the run leaves its value in the cell the check found.
    // The read must therefore come after it.
    if constexpr (SourceEval) node.Source->Eval(state);
    const S value =
        AtData ? *static_cast<const S*>(node.SourceData) : *HeldAddress<const S>(node.SourceHolder);
    // The destination's address is fetched through its holder only now, so a change made to the
    // holder by the source's run is respected.
    NoxScriptStoreCell(*HeldAddress<D>(node.DestHolder), value);
    return nullptr;
}

// The direct store between two storages of one family (a tuple of stored
// types, indexed as the family's storage index). Index: ((dest * n +
// source) * 4) + (sourceEval * 2 + atData).
template <typename Storages>
tNoxScriptEvalRoutine SelectDirectStore(int32_t destStorage, int32_t sourceStorage, bool sourceEval,
                                        bool sourceAtData) {
    constexpr size_t n = std::tuple_size_v<Storages>;
    // The table decodes the index in reverse. With the seven integers, destination 2, source 4, a
    // source to run and no fixed address give (2 * 7 + 4) * 4 + 2 = 74; back again, 74 / 28 = 2,
    // (74 / 4) % 7 = 4, the run bit is 1 and the address bit 0.
    static constexpr auto table = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<tNoxScriptEvalRoutine, sizeof...(I)>{
            &DirectStore<std::tuple_element_t<I / (n * 4), Storages>,
                         std::tuple_element_t<(I / 4) % n, Storages>, ((I / 2) % 2) != 0, (I % 2) != 0>...};
    }
    (std::make_index_sequence<n * n * 4>());
    // Neither storage index is tested here: a -1 would become a huge number, so callers must rule
    // it out first.
    const auto index = (static_cast<size_t>(destStorage) * n + static_cast<size_t>(sourceStorage)) * 4 +
                       (sourceEval ? 2u : 0u) + (sourceAtData ? 1u : 0u);
    return table[index];
}

// The seven integer storages in the order of NoxScriptIntegerStorageIndex.
using tIntegerStorages = std::tuple<int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t>;

// The float storages, by width: 4, 8 and 10 bytes.
using tFloatStorages = std::tuple<float, double, long double>;

// Answers the position in tFloatStorages, or -1 for another type code or width, which means no
// direct float store.
int32_t FloatStorageIndex(const tNoxScriptStorage& storage) {
    if (storage.TypeCode != tcFloat) return -1;
    switch (storage.Width) {
    case 4: return 0;
    case 8: return 1;
    case 10: return 2;
    default: return -1;
    }
}

} // namespace

tNoxScriptEvalRoutine NoxScriptDirectIntegerStore(int32_t destStorage, int32_t sourceStorage, bool sourceEval,
                                                  bool sourceAtData) {
    return SelectDirectStore<tIntegerStorages>(destStorage, sourceStorage, sourceEval, sourceAtData);
}

// Both cells are single bytes, and the byte is copied as it stands, without being brought to a
// standard true value.
tNoxScriptEvalRoutine NoxScriptDirectBooleanStore(bool sourceEval, bool sourceAtData) {
    static constexpr tNoxScriptEvalRoutine table[2][2] = {
        {&DirectStore<uint8_t, uint8_t, false, false>, &DirectStore<uint8_t, uint8_t, false, true>},
        {&DirectStore<uint8_t, uint8_t, true, false>, &DirectStore<uint8_t, uint8_t, true, true>}};
    return table[sourceEval][sourceAtData];
}

// The holders go back to the node's own fields rather than to null, so a storage without a holder
// of its own can be read through them. piecesText_ may keep old text, since RunAppend assigns it
// before use.
void tNoxScriptOpLET::ForgetCells() {
    appendTo_ = nullptr;
    appendFrom_ = nullptr;
    pieces_.clear();
    store_ = nullptr;
    floatValue_ = nullptr;
    DirectDest = DirectSource = -1;
    Dest = Source = nullptr;
    DestData = SourceData = nullptr;
    DestHolder = &DestData;
    SourceHolder = &SourceData;
}

void tNoxScriptOpLET::Clear() {
    ForgetCells();
    tNoxScriptOp::Clear();
}

// Takes the operands afresh instead of Dest and Source, so it does not depend on the fields Check
// fills. A missing operand ends in the same error as a refused conversion.
tNoxScriptItem* tNoxScriptOpLET::Evaluate(tNoxScriptState& state) {
    tNoxScriptItem* dest = GetOperand(0);
    tNoxScriptItem* source = GetOperand(1);
    const tNoxScriptItem* value = source != nullptr ? source->Eval(state) : nullptr;
    if (dest == nullptr || value == nullptr || !dest->Assign(*value))
        RaiseRuntimeError(secIncompatibleTypes, this);
    return nullptr;
}

namespace {

// Storage of a plain variable: Data and Holder aimed at it, and its type
// code and width.
bool QueryStorage(const tNoxScriptItem& item, void*& data, void* const*& holder, tNoxScriptStorage& storage) {
    const tNoxScriptVariable* variable = AsVariable(item);
    if (variable == nullptr || !IsPlainVariable(*variable) || !variable->GetStorage(storage)) return false;
    data = storage.Address;
    // Without a holder in the storage, the caller's holder stays aimed at the node's own field,
    // which has just received the address.
    if (storage.Holder != nullptr) holder = storage.Holder;
    return true;
}

} // namespace

bool tNoxScriptOpLET::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    // A repeated check keeps the routine already chosen; only force makes the node choose again.
    if (Checked && !force) {
        resultItem = nullptr;
        return false;
    }
    tNoxScriptOp::Check(state, resultItem, force);
    Checked = true;
    ForgetCells();
    Dest = GetOperand(0);
    Source = GetOperand(1);
    if (Dest == nullptr) RaiseSyntaxError(secIncompatibleTypes, this);
    tNoxScriptItem* destResult = nullptr;
    Dest->Check(state, destResult, force);
    tNoxScriptItem* source = nullptr;
    Source->Check(state, source, force);
    // The destination node's own kind counts; variants are tested when the
    // value is stored.
    const uint8_t destKind = Dest->ValueKind;
    if (source != nullptr && destKind != vkVariant && source->ValueKind != vkVariant && destKind != vkNone &&
        destKind != source->ValueKind)
        RaiseSyntaxError(secIncompatibleTypes, this);
    SetResultItem(nullptr);
    resultItem = nullptr;
    if (source == nullptr) return false;

    const tNoxScriptVariable* destVariable = AsVariable(*Dest);
    const bool sourceEval = Source->NeedsEvaluation();
    // This must precede PrepareAppend, which saves the installed routine for runs where it cannot
    // append.
    SetEvaluator(SelectGenericStore(destVariable != nullptr, sourceEval), this);
    if (destKind == vkString && PrepareAppend()) return false;
    // The stores below keep the address or holder of this one result item, so the source has to
    // answer with the same item on later runs.
    if (!IsStableOperandResult(*Source, source) || destKind != source->ValueKind) return false;
    // The cell's type is built into the chosen routine, so a destination whose type may change
    // stays with the generic store.
    if (destVariable == nullptr || !destVariable->HasStaticType()) return false;
    if (destKind != vkNumber && destKind != vkBoolean) return false;

    tNoxScriptStorage destStorage;
    tNoxScriptStorage sourceStorage;
    if (!QueryStorage(*Dest, DestData, DestHolder, destStorage) ||
        !QueryStorage(*source, SourceData, SourceHolder, sourceStorage))
        return false;
    const bool atData = SourceData != nullptr;
    if (destKind == vkBoolean) {
        const auto isByte = [](const tNoxScriptStorage& s) {
            return s.TypeCode == tcBoolean && s.Width == 1;
        };
        if (isByte(destStorage) && isByte(sourceStorage))
            SetEvaluator(NoxScriptDirectBooleanStore(sourceEval, atData), this);
        // Booleans end here either way; a pair that is not two single bytes keeps the generic
        // store.
        return false;
    }
    // Floats are copied only between storages that keep their type: a
    // generic number must see its representation set by its own setter.
    const int32_t destFloat = FloatStorageIndex(destStorage);
    const int32_t sourceFloat = FloatStorageIndex(sourceStorage);
    if (destFloat >= 0 && sourceFloat >= 0 &&
        NoxScriptFixedStorage(*Dest, *destVariable, destStorage.Address) &&
        NoxScriptFixedStorage(*Source, *AsVariable(*source), sourceStorage.Address)) {
        SetEvaluator(SelectDirectStore<tFloatStorages>(destFloat, sourceFloat, sourceEval, atData), this);
        if (atData) {
            // The float index is moved past the seven integers: a Double destination gives 7 + 1 =
            // 8, its place in tNoxScriptStoredNumbers.
            DirectDest = kNoxScriptFirstStoredFloat + destFloat;
            DirectSource = kNoxScriptFirstStoredFloat + sourceFloat;
        }
        // "x = a + b" into a float cell, the sum our own operand: the sum's
        // outcome goes straight into x, never through the sum's result.
        auto* op = dynamic_cast<tNoxScriptBinaryOp*>(Source);
        // Equal addresses show that the reported cell is the operator's own result. That cell is
        // no longer written on this path, so nobody else may be reading it.
        if (op != nullptr && op->FloatRoutine != nullptr && atData && op->ResultData == SourceData &&
            operands_[1].Owned()) {
            static constexpr tNoxScriptEvalRoutine kStores[] = {
                &StoreFloatValue<float>, &StoreFloatValue<double>, &StoreFloatValue<long double>};
            floatValue_ = op->FloatRoutine;
            SetEvaluator(kStores[destFloat], this);
        }
        return false;
    }
    const int32_t destIndex = NoxScriptIntegerStorageIndex(destStorage.TypeCode, destStorage.Width);
    const int32_t sourceIndex = NoxScriptIntegerStorageIndex(sourceStorage.TypeCode, sourceStorage.Width);
    // A float paired with an integer has no direct store and keeps the generic one, with its
    // conversion rules.
    if (destIndex < 0 || sourceIndex < 0) return false;
    SetEvaluator(NoxScriptDirectIntegerStore(destIndex, sourceIndex, sourceEval, atData), this);
    if (atData) {
        DirectDest = destIndex;
        DirectSource = sourceIndex;
    }
    // "x = a + b" with an integer x at a fixed address and an integer routine
    // for the sum: the operator writes x itself, after both sides, and this
    // node runs its routine, one call instead of two and no copy. Only an
    // operand of our own: a borrowed one may be read by its lender.
    constexpr int32_t kInt64 = 3;
    auto* op = dynamic_cast<tNoxScriptBinaryOp*>(Source);
    if (op != nullptr && op->StoreRoutine != nullptr && op->ResultData == SourceData && atData &&
        sourceIndex == kInt64 && destStorage.Address != nullptr && operands_[1].Owned()) {
        // From here on the operator's result cell is x itself, and StoreWidth limits the write to
        // x's size, for example 2 bytes for a 16-bit integer.
        op->ResultData = destStorage.Address;
        op->StoreWidth = static_cast<uint8_t>(destStorage.Width);
        // The routine receives the operator as its data, not this node.
        SetEvaluator(op->StoreRoutine, op);
        // This node no longer copies between two storages, so the pair recorded above must not be
        // reported.
        DirectDest = DirectSource = -1;
    }
    return false;
}

template <typename D>
tNoxScriptItem* tNoxScriptOpLET::StoreFloatValue(void* data, tNoxScriptState& state) {
    auto& node = *static_cast<tNoxScriptOpLET*>(data);
    // The sum is finished before the destination is touched, so "x = x + b" reads the old x. It
    // stays in extended form until the store converts it to D.
    const long double value = node.floatValue_(node.Source, state);
    NoxScriptStoreCell(*HeldAddress<D>(node.DestHolder), value);
    return nullptr;
}

// Fills the append fields only after all tests have passed, so a false answer leaves the generic
// store and the node's fields as they were.
bool tNoxScriptOpLET::PrepareAppend() {
    auto* dest = dynamic_cast<tNoxScriptString*>(Dest);
    if (dest == nullptr || dest->IsArray()) return false;
    std::vector<tNoxScriptItem*> pieces;
    tNoxScriptItem* leftmost = Source;
    // Walks down the left sides. For "s + a + b", that is (s + a) + b, it collects b, then a, and
    // stops at s; the reversal below restores the running order a, b.
    while (auto* join = dynamic_cast<tNoxScriptOpADD*>(leftmost)) {
        if (!NoxScriptIsTextJoin(*join)) return false;
        pieces.push_back(join->Right);
        leftmost = join->Left;
    }
    const auto* left = dynamic_cast<const tNoxScriptString*>(leftmost);
    if (pieces.empty() || left == nullptr || left->IsArray() || left->NeedsEvaluation()) return false;
    std::reverse(pieces.begin(), pieces.end());
    // Starts at 1 because the first piece runs before s is read and may change it; a later one may
    // not.
    for (size_t index = 1; index < pieces.size(); ++index)
        if (!NoxScriptChangesNoVariable(*pieces[index])) return false;
    appendTo_ = dest;
    appendFrom_ = left;
    pieces_ = std::move(pieces);
    // Saved before the next line replaces the routine.
    store_ = EvalCode;
    SetEvaluator<&tNoxScriptOpLET::RunAppend>(this);
    return true;
}

namespace {

std::string_view PieceText(tNoxScriptItem* piece, tNoxScriptState& state) {
    return static_cast<const tNoxScriptString*>(piece->Eval(state))->ViewText();
}

} // namespace

tNoxScriptItem* tNoxScriptOpLET::RunAppend(tNoxScriptState& state) {
    std::string* text = appendTo_->TextCell();
    // Whether both sides are one string is decided on each run by comparing cells. For "s = t + a"
    // the saved store does the whole work, and no piece has run yet, so none runs twice.
    if (text == nullptr || text != appendFrom_->TextCell()) return store_(this, state);
    const auto cap = static_cast<size_t>(kNoxScriptMaxValueBytes);
    std::string_view tail = PieceText(pieces_[0], state);
    // A single piece is appended straight from its own text, without the buffer.
    if (pieces_.size() > 1) {
        piecesText_.assign(tail);
        for (size_t index = 1; index < pieces_.size(); ++index) {
            const std::string_view piece = PieceText(pieces_[index], state);
            // Tested before each piece is added, so an oversized result raises the error while s
            // is still unchanged.
            if (text->size() + piecesText_.size() + piece.size() > cap)
                RaiseRuntimeError(secIncorrectValue, Source);
            piecesText_.append(piece);
        }
        tail = piecesText_;
    }
    // For a single piece this is the only size test. A result of exactly the cap is allowed.
    if (text->size() + tail.size() > cap) RaiseRuntimeError(secIncorrectValue, Source);
    // Appending a string to itself is safe: the old buffer outlives the copy.
    text->append(tail);
    return nullptr;
}

} // namespace velmoran

#include "script/ops/NoxScriptOpElement.h"

#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptExpression.h"
#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptRules.h"
#include "script/core/NoxScriptState.h"
#include "script/ops/NoxScriptOpAssign.h"
#include "script/ops/NoxScriptOpFamilies.h"
#include "script/values/NoxScriptTypes.h"

#include <algorithm>
#include <array>
#include <limits>
#include <tuple>
#include <type_traits>
#include <utility>

namespace velmoran {

namespace {

constexpr int64_t kMaxPosition = std::numeric_limits<int32_t>::max();

// The distance of Index from the dimension's low bound, when Index lies in
// the dimension. Compared as 64-bit values, so far-off indexes never wrap
// into range; a dimension not yet sized holds nothing.
inline bool OffsetInDimension(int64_t index, tArrayDimension dimension, int64_t& offset) {
    if (index < dimension.Low || dimension.Count <= 0) return false;
    const uint64_t distance = static_cast<uint64_t>(index) - static_cast<uint64_t>(int64_t{dimension.Low});
    if (distance >= static_cast<uint64_t>(dimension.Count)) return false;
    offset = static_cast<int64_t>(distance);
    return true;
}

// An index result read as a 64-bit integer once its kind is known to be a
// number: a variant stands for its content, anything else is refused.
int64_t ReadCheckedIndex(const tNoxScriptItem* result, const tNoxScriptItem& index) {
    if (result != nullptr && result->ValueKind == vkVariant)
        result = static_cast<const tNoxScriptVariant*>(result)->GetValue();
    if (result == nullptr || result->ValueKind != vkNumber) RaiseRuntimeError(secIncompatibleTypes, &index);
    return static_cast<const tNoxScriptNumber*>(result)->GetInt64();
}

// ---- aiming -----------------------------------------------------------------------

// Through the array, at a linear position: the array refuses positions
// outside its stored elements.
void AimThroughArray(tNoxScriptOpArrayITEM& node, int64_t position) {
    if (position < 0 || position > kMaxPosition ||
        !node.ArrayVariable()->PointItemRef(*node.ElementReference(), static_cast<int32_t>(position)))
        RaiseRuntimeError(secIncorrectIndex, &node);
}

// Straight into the element reference's holder cell, at an index into the
// stored elements of Width bytes each. Storage that lags behind the array's
// count (not yet allocated) is left to the array, which brings it up.
template <int32_t Width>
void AimDirect(tNoxScriptOpArrayITEM& node, int64_t index) {
    if (static_cast<uint64_t>(index) < static_cast<uint64_t>(*node.CountField)) [[likely]] {
        *node.ElementHolder = static_cast<uint8_t*>(*node.BufferField) + index * Width;
        return;
    }
    if (index < 0 || index > kMaxPosition ||
        !node.ArrayVariable()->PointItemRef(*node.ElementReference(), static_cast<int32_t>(index)))
        RaiseRuntimeError(secIncorrectIndex, node.IndexItem);
}

// How an evaluator aims the element reference at a linear position its
// dimension test let through: by asking the array, or, for an array of
// plain numbers Stride bytes apart, by writing the element's address into
// the reference's holder cell itself. A position past the stored elements
// is still the array's to refuse.
struct ThroughArray {
    static constexpr tNoxScriptOpArrayITEM::tAimRoutine kAim = &AimThroughArray;
};
template <int32_t Stride>
struct InPlace {
    static void Aim(tNoxScriptOpArrayITEM& node, int64_t position) {
        if (static_cast<uint64_t>(position) < static_cast<uint64_t>(*node.CountField)) [[likely]] {
            *node.ElementHolder = static_cast<uint8_t*>(*node.BufferField) + position * Stride;
            return;
        }
        AimThroughArray(node, position);
    }
    static constexpr tNoxScriptOpArrayITEM::tAimRoutine kAim = &Aim;
};
using tAims = std::tuple<ThroughArray, InPlace<1>, InPlace<2>, InPlace<4>, InPlace<8>, InPlace<16>>;
constexpr size_t kAimCount = std::tuple_size_v<tAims>;

// The aim for an element stride (0: through the array).
size_t AimIndex(int32_t stride) {
    switch (stride) {
    case 1: return 1;
    case 2: return 2;
    case 4: return 3;
    case 8: return 4;
    case 16: return 5;
    default: return 0;
    }
}

// ---- single-index evaluators ---------------------------------------------------------

using tNode = tNoxScriptOpArrayITEM;

// The index runs; its kind is tested (variants, indexes of no static type).
tNoxScriptItem* EvaluatedIndexChecked(void* data, tNoxScriptState& state) {
    tNode& node = *static_cast<tNode*>(data);
    const int64_t index = ReadCheckedIndex(node.IndexItem->Eval(state), *node.IndexItem);
    int64_t offset = 0;
    if (!OffsetInDimension(index, node.ArrayVariable()->GetDimension(0), offset))
        RaiseRuntimeError(secIncorrectIndex, node.IndexItem);
    return node.Finish(&AimThroughArray, offset, state);
}

// Where the one dimension of an integer index is read.
struct DimensionOfArray {
    static constexpr bool kLowIsZero = false;
    static tArrayDimension Read(const tNode& node) { return node.ArrayVariable()->GetDimension(0); }
};
template <bool LowIsZero>
struct DimensionInPlace {
    static constexpr bool kLowIsZero = LowIsZero;
    static tArrayDimension Read(const tNode& node) {
        const tArrayDimension* record = *node.DimsHolder;
        return record != nullptr ? *record : tArrayDimension{0, 0};
    }
};
using tDimensionSources = std::tuple<DimensionOfArray, DimensionInPlace<false>, DimensionInPlace<true>>;
constexpr size_t kDimensionSourceCount = std::tuple_size_v<tDimensionSources>;

// The nine ways of reading an integer index: run and read as a 64-bit
// integer, its accessor, or its integer storage in the order of
// NoxScriptIntegerStorageIndex.
using tIndexReaders = std::tuple<opread::Evaluated, opread::Variable, opread::Held<int8_t>,
                                 opread::Held<int16_t>, opread::Held<int32_t>, opread::Held<int64_t>,
                                 opread::Held<uint8_t>, opread::Held<uint16_t>, opread::Held<uint32_t>>;
constexpr size_t kIndexReaderCount = std::tuple_size_v<tIndexReaders>;
template <size_t I>
using tIndexReader = std::tuple_element_t<I, tIndexReaders>;
// Readers 1 and up: a variable index (the accessor, then the storages).
constexpr size_t kFirstVariableReader = 1;

template <typename Reader>
inline int64_t ReadIndex(tNode& node, tNoxScriptState& state) {
    return Reader::Read(node.IndexItem, node.IndexHolder, state);
}

// An index known to be an integer: read, tested against the dimension, and
// the element aimed at by Aim.
template <typename Reader, typename Dimension, typename Aim>
tNoxScriptItem* IntegerIndex(void* data, tNoxScriptState& state) {
    tNode& node = *static_cast<tNode*>(data);
    const int64_t index = ReadIndex<Reader>(node, state);
    const tArrayDimension dimension = Dimension::Read(node);
    int64_t offset = 0;
    if constexpr (Dimension::kLowIsZero) {
        if (static_cast<uint64_t>(index) >= static_cast<uint64_t>(int64_t{dimension.Count}))
            RaiseRuntimeError(secIncorrectIndex, node.IndexItem);
        offset = index;
    } else {
        if (!OffsetInDimension(index, dimension, offset))
            RaiseRuntimeError(secIncorrectIndex, node.IndexItem);
    }
    return node.Finish(Aim::kAim, offset, state);
}

// No call to the array: the index is tested against the stored elements
// when the element is aimed.
template <typename Reader, int32_t Width>
tNoxScriptItem* DirectElement(void* data, tNoxScriptState& state) {
    tNode& node = *static_cast<tNode*>(data);
    return node.Finish(&AimDirect<Width>, ReadIndex<Reader>(node, state), state);
}

tNoxScriptEvalRoutine SelectIntegerIndex(size_t reader, size_t dimensionSource, size_t aim) {
    constexpr size_t kPerReader = kDimensionSourceCount * kAimCount;
    static constexpr auto table = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<tNoxScriptEvalRoutine, sizeof...(I)>{
            &IntegerIndex<tIndexReader<I / kPerReader>,
                          std::tuple_element_t<(I / kAimCount) % kDimensionSourceCount, tDimensionSources>,
                          std::tuple_element_t<I % kAimCount, tAims>>...};
    }
    (std::make_index_sequence<kIndexReaderCount * kPerReader>());
    return table[reader * kPerReader + dimensionSource * kAimCount + aim];
}

tNoxScriptEvalRoutine SelectDirectElement(size_t reader, int32_t width) {
    static constexpr int32_t kWidths[] = {1, 2, 4};
    constexpr size_t kVariableReaders = kIndexReaderCount - kFirstVariableReader;
    static constexpr auto table = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<tNoxScriptEvalRoutine, sizeof...(I)>{
            &DirectElement<tIndexReader<kFirstVariableReader + I / 3>, kWidths[I % 3]>...};
    }
    (std::make_index_sequence<kVariableReaders * 3>());
    const size_t widthIndex = width == 1 ? 0 : (width == 2 ? 1 : 2);
    return table[(reader - kFirstVariableReader) * 3 + widthIndex];
}

// ---- element stores -------------------------------------------------------------------

// An assignment whose store would copy between two storages of fixed type,
// the value at a fixed address: the value runs, the element is aimed (in
// place for an array of plain D elements), and the value is copied in.
template <typename D, typename S, bool AimInPlace>
void StoreElement(tNode& node, tNode::tAimRoutine aim, int64_t selected, tNoxScriptState& state) {
    node.ValueItem()->Eval(state);
    if constexpr (AimInPlace)
        InPlace<static_cast<int32_t>(sizeof(D))>::Aim(node, selected);
    else
        aim(node, selected);
    NoxScriptStoreCell(*HeldAddress<D>(node.ElementHolder), *static_cast<const S*>(node.StoreSource));
}

// The same for float arithmetic of our own: its outcome, never written to
// its result, goes straight into the element.
template <typename D, bool AimInPlace>
void StoreElementValue(tNode& node, tNode::tAimRoutine aim, int64_t selected, tNoxScriptState& state) {
    const long double value = node.FloatValue(node.ValueItem(), state);
    if constexpr (AimInPlace)
        InPlace<static_cast<int32_t>(sizeof(D))>::Aim(node, selected);
    else
        aim(node, selected);
    NoxScriptStoreCell(*HeldAddress<D>(node.ElementHolder), value);
}

// An element assignment of float arithmetic whose index is a signed
// variable of type Index over one dimension from 0 of fixed bounds, into an
// array of plain D elements: the index, the value, the element and the
// store in one routine.
template <typename D, typename Index>
tNoxScriptItem* AssignValueInPlace(void* data, tNoxScriptState& state) {
    tNode& node = *static_cast<tNode*>(data);
    const int64_t index = *HeldAddress<const Index>(node.IndexHolder);
    const tArrayDimension* dimension = *node.DimsHolder;
    if (dimension == nullptr || static_cast<uint64_t>(index) >= static_cast<uint64_t>(dimension->Count))
        RaiseRuntimeError(secIncorrectIndex, node.IndexItem);
    StoreElementValue<D, true>(node, nullptr, index, state);
    return node.ResultItem();
}

// By the two storages (tNoxScriptStoredNumbers) and whether the element is
// aimed in place; none for an integer beside a float.
tNode::tStoreRoutine SelectStoreElement(int32_t dest, int32_t source, bool aimInPlace) {
    constexpr size_t n = std::tuple_size_v<tNoxScriptStoredNumbers>;
    static constexpr auto table = []<size_t... I>(std::index_sequence<I...>) {
        return std::array<tNode::tStoreRoutine, sizeof...(I)>{[]() -> tNode::tStoreRoutine {
            constexpr size_t d = I / (n * 2);
            constexpr size_t s = (I / 2) % n;
            using D = std::tuple_element_t<d, tNoxScriptStoredNumbers>;
            using S = std::tuple_element_t<s, tNoxScriptStoredNumbers>;
            if constexpr (std::is_floating_point_v<D> != std::is_floating_point_v<S>)
                return nullptr;
            else
                return &StoreElement<D, S, (I % 2) != 0>;
        }()...};
    }
    (std::make_index_sequence<n * n * 2>());
    return table[(static_cast<size_t>(dest) * n + static_cast<size_t>(source)) * 2 + (aimInPlace ? 1 : 0)];
}

// An index result of a known kind other than number or variant.
void CheckIndexKind(const tNoxScriptItem* result, const tNoxScriptItem& node) {
    if (result != nullptr && result->ValueKind != vkNumber && result->ValueKind != vkVariant)
        RaiseSyntaxError(secOperatorNotApplicable, &node);
}

} // namespace

// ---- the assigned value --------------------------------------------------------------

tNoxScriptArrayElementValue::tNoxScriptArrayElementValue() { SetEvaluator(&Run, this); }

bool tNoxScriptArrayElementValue::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    tNoxScriptExpressionItem::Check(state, resultItem, force);
    resultItem = CheckedResult;
    SetEvaluator(&Run, this);
    return false;
}

tNoxScriptItem* tNoxScriptArrayElementValue::Evaluate(tNoxScriptState& state) { return Run(this, state); }

tNoxScriptItem* tNoxScriptArrayElementValue::Run(void* data, tNoxScriptState& state) {
    auto& self = *static_cast<tNoxScriptArrayElementValue*>(data);
    tNoxScriptItem* value = self.Element->ValueItem()->Eval(state);
    self.Element->AimSelected();
    return value;
}

// ---- building ------------------------------------------------------------------------

void tNoxScriptOpArrayITEM::SetArray(std::unique_ptr<tNoxScriptItem> array) {
    tNoxScriptItem* raw = array.get();
    array_ = {raw, std::move(array)};
    Checked = false;
}

void tNoxScriptOpArrayITEM::SetBorrowedArray(tNoxScriptItem* array) {
    array_ = {array, nullptr};
    Checked = false;
}

void tNoxScriptOpArrayITEM::SetValue(std::unique_ptr<tNoxScriptItem> value) {
    tNoxScriptItem* raw = value.get();
    value_ = {raw, std::move(value)};
    Checked = false;
}

void tNoxScriptOpArrayITEM::SetBorrowedValue(tNoxScriptItem* value) {
    value_ = {value, nullptr};
    Checked = false;
}

void tNoxScriptOpArrayITEM::GetOperandRange(int32_t& min, int32_t& max) const {
    const tNoxScriptVariable* array = ArrayItem() != nullptr ? AsVariable(*ArrayItem()) : nullptr;
    min = max = array != nullptr ? array->GetDimensionCount() : 0;
}

// ---- item operations -----------------------------------------------------------------

void tNoxScriptOpArrayITEM::ForgetCells() {
    ElementHolder = nullptr;
    DimsData = nullptr;
    DimsHolder = &DimsData;
    BufferField = nullptr;
    CountField = nullptr;
    IndexItem = nullptr;
    IndexData = nullptr;
    IndexHolder = &IndexData;
    arrayVariable_ = nullptr;
    element_ = nullptr;
    aimSelected_ = nullptr;
    selected_ = 0;
    store_ = nullptr;
    inPlaceValueStore_ = -1;
    StoreSource = nullptr;
    FloatValue = nullptr;
    InlineIndexWidth = 0;
    InPlaceStride = 0;
}

void tNoxScriptOpArrayITEM::Clear() {
    // The store borrows the element reference and the assigned value: it
    // goes first.
    assignment_.reset();
    assignedValue_.reset();
    ForgetCells();
    tNoxScriptOp::Clear();
    array_ = {};
    value_ = {};
}

void tNoxScriptOpArrayITEM::CopyFrom(const tNoxScriptItem& source) {
    const auto* element = dynamic_cast<const tNoxScriptOpArrayITEM*>(&source);
    if (element == nullptr || element == this) {
        tNoxScriptOp::CopyFrom(source);
        return;
    }
    assignment_.reset();
    assignedValue_.reset();
    ForgetCells();
    const auto copyParam = [](const tNoxScriptOpParam& from) -> tNoxScriptOpParam {
        if (!from.Owned()) return {from.Item, nullptr};
        std::unique_ptr<tNoxScriptItem> clone = from.Item->Clone();
        tNoxScriptItem* raw = clone.get();
        return {raw, std::move(clone)};
    };
    // The array first: it decides how many indexes the operator's copy may
    // append.
    array_ = copyParam(element->array_);
    value_ = copyParam(element->value_);
    tNoxScriptOp::CopyFrom(source);
}

tNoxScriptItem* tNoxScriptOpArrayITEM::Evaluate(tNoxScriptState& state) {
    int64_t position = 0;
    int64_t stride = 1;
    for (int32_t i = 0; i < OperandCount(); ++i) {
        tNoxScriptItem& index = *operands_[static_cast<size_t>(i)].Item;
        const int64_t value = ReadCheckedIndex(index.Eval(state), index);
        const tArrayDimension dimension = arrayVariable_->GetDimension(i);
        int64_t offset = 0;
        if (!OffsetInDimension(value, dimension, offset)) RaiseRuntimeError(secIncorrectIndex, &index);
        position += offset * stride;
        // No array holds more than the 32-bit count of elements: anything
        // beyond is refused when the element is aimed.
        if (position > kMaxPosition) position = kMaxPosition + 1;
        stride = std::min(stride * dimension.Count, kMaxPosition + 1);
    }
    return Finish(&AimThroughArray, position, state);
}

void tNoxScriptOpArrayITEM::BuildAssignment(tNoxScriptState& state, bool force) {
    tNoxScriptItem* valueResult = nullptr;
    ValueItem()->Check(state, valueResult, force);
    const uint8_t elementKind = element_->ValueKind;
    if (valueResult != nullptr && elementKind != vkVariant && valueResult->ValueKind != vkVariant &&
        elementKind != vkNone && elementKind != valueResult->ValueKind)
        RaiseSyntaxError(secIncompatibleTypes, this);

    assignedValue_ = MakeItemAt<tNoxScriptArrayElementValue>(ValueItem());
    assignedValue_->Element = this;
    // A call that delivers its value elsewhere than in its checked result
    // must be read from what its run returns.
    const tNoxScriptFunction* call = AsFunction(ValueItem());
    assignedValue_->CheckedResult =
        call != nullptr && call->ResultItem() != valueResult ? nullptr : valueResult;

    assignment_ = MakeItemAt<tNoxScriptOpLET>(this);
    assignment_->AddBorrowedOperand(element_);
    assignment_->AddBorrowedOperand(assignedValue_.get());
    tNoxScriptItem* none = nullptr;
    assignment_->Check(state, none, force);
}

void tNoxScriptOpArrayITEM::StoreThroughAssignment(tNoxScriptOpArrayITEM& node, tAimRoutine aim,
                                                   int64_t selected, tNoxScriptState& state) {
    node.aimSelected_ = aim;
    node.selected_ = selected;
    node.assignment_->Eval(state);
}

void tNoxScriptOpArrayITEM::NoteSelection(tNoxScriptOpArrayITEM& node, tAimRoutine aim, int64_t selected,
                                          tNoxScriptState& /*state*/) {
    node.aimSelected_ = aim;
    node.selected_ = selected;
    aim(node, selected);
}

void tNoxScriptOpArrayITEM::NoteSelections() {
    if (store_ != nullptr) return;
    store_ = &NoteSelection;
    // Found in place, the element would not be noted.
    InlineIndexWidth = 0;
    InPlaceStride = 0;
}

void tNoxScriptOpArrayITEM::ChooseStore(int32_t inPlaceStride, bool directElement) {
    if (assignment_ == nullptr) return;
    store_ = &StoreThroughAssignment;
    const auto& let = static_cast<const tNoxScriptOpLET&>(*assignment_);
    if (let.DirectDest < 0 || let.DirectSource < 0 || ElementHolder == nullptr ||
        let.DestHolder != ElementHolder || let.SourceData == nullptr)
        return;
    const auto destSize = [](int32_t dest) {
        constexpr int32_t kSizes[] = {1, 2, 4, 8, 1, 2, 4, 4, 8, static_cast<int32_t>(sizeof(long double))};
        return kSizes[dest];
    };
    const bool aimInPlace = !directElement && inPlaceStride == destSize(let.DirectDest);
    const tStoreRoutine routine = SelectStoreElement(let.DirectDest, let.DirectSource, aimInPlace);
    if (routine == nullptr) return;
    StoreSource = let.SourceData;
    store_ = routine;

    const auto* op = dynamic_cast<const tNoxScriptBinaryOp*>(ValueItem());
    if (op == nullptr || op->FloatRoutine == nullptr || op->ResultData != let.SourceData || !value_.Owned() ||
        let.DirectDest < kNoxScriptFirstStoredFloat)
        return;
    static constexpr tStoreRoutine kValueStores[][2] = {
        {&StoreElementValue<float, false>, &StoreElementValue<float, true>},
        {&StoreElementValue<double, false>, &StoreElementValue<double, true>},
        {&StoreElementValue<long double, false>, &StoreElementValue<long double, true>}};
    FloatValue = op->FloatRoutine;
    store_ = kValueStores[let.DirectDest - kNoxScriptFirstStoredFloat][aimInPlace ? 1 : 0];
    if (aimInPlace) inPlaceValueStore_ = let.DirectDest - kNoxScriptFirstStoredFloat;
}

bool tNoxScriptOpArrayITEM::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    if (!BeginCheck(state, resultItem, force)) return false;
    assignment_.reset();
    assignedValue_.reset();
    ForgetCells();

    tNoxScriptItem* array = ArrayItem();
    if (array != nullptr) {
        tNoxScriptItem* arrayResult = nullptr;
        array->Check(state, arrayResult, force);
    }
    const tNoxScriptVariable* arrayVariable = array != nullptr ? AsVariable(*array) : nullptr;
    if (arrayVariable == nullptr || !arrayVariable->IsArray()) RaiseSyntaxError(secIncompatibleTypes, this);
    const int32_t dimensions = arrayVariable->GetDimensionCount();
    if (OperandCount() != dimensions) RaiseSyntaxError(secIncorrectIndex, this);

    std::unique_ptr<tNoxScriptVariable> element = arrayVariable->MakeItemRef(this);
    if (element == nullptr) RaiseSyntaxError(secIncompatibleTypes, this);
    arrayVariable_ = arrayVariable;
    element_ = element.get();
    SetResultItem(std::move(element));
    resultItem = element_;

    if (ValueItem() != nullptr) BuildAssignment(state, force);

    tNoxScriptStorage storage;
    bool directElement =
        IsPlainVariable(*element_) && element_->GetStorage(storage) && storage.Holder != nullptr;
    const int32_t elementWidth = storage.Width;
    if (directElement) ElementHolder = storage.Holder;

    tNoxScriptDimensionStorage dimensionStorage;
    const bool fixedDimensions =
        arrayVariable->GetDimensionStorage(dimensionStorage) && dimensionStorage.Address != nullptr;
    if (fixedDimensions) {
        DimsData = dimensionStorage.Address;
        DimsHolder = dimensionStorage.Holder != nullptr ? dimensionStorage.Holder : &DimsData;
    }

    // Unsigned arrays: the direct evaluators, which test the index against
    // the stored elements alone. Other arrays of plain numbers: the element
    // is aimed in place once the dimension has let the index through.
    int32_t inPlaceStride = 0;
    if (directElement) {
        tNoxScriptArrayStorage arrayStorage;
        const bool raw = arrayVariable->GetElementStorage(arrayStorage) && arrayStorage.Width == elementWidth;
        if (raw) {
            BufferField = arrayStorage.BufferField;
            CountField = arrayStorage.CountField;
            inPlaceStride = arrayStorage.Stride;
        }
        tNoxScriptArrayStorage unsignedStorage;
        directElement = raw && arrayVariable->GetArrayStorage(unsignedStorage) &&
                        arrayStorage.Stride == elementWidth &&
                        (elementWidth == 1 || elementWidth == 2 || elementWidth == 4);
    }

    ChooseStore(inPlaceStride, directElement);

    if (dimensions == 1) {
        ChooseSingleIndexEvaluator(state, force, directElement, elementWidth, inPlaceStride, fixedDimensions);
    } else if (dimensions > 1) {
        for (const tNoxScriptOpParam& param : operands_) {
            tNoxScriptItem* indexResult = nullptr;
            param.Item->Check(state, indexResult, force);
            CheckIndexKind(indexResult, *this);
        }
    } else {
        RaiseSyntaxError(secOperatorNotApplicable, this);
    }
    resultItem = element_;
    return false;
}

void tNoxScriptOpArrayITEM::ChooseSingleIndexEvaluator(tNoxScriptState& state, bool force, bool directElement,
                                                       int32_t elementWidth, int32_t inPlaceStride,
                                                       bool fixedDimensions) {
    IndexItem = GetOperand(0);
    tNoxScriptItem* indexResult = nullptr;
    IndexItem->Check(state, indexResult, force);
    CheckIndexKind(indexResult, *this);

    const tNoxScriptVariable* indexVariable = indexResult != nullptr ? AsVariable(*indexResult) : nullptr;
    const bool integerIndex = indexVariable != nullptr && indexResult->ValueKind == vkNumber &&
                              IsStableOperandResult(*IndexItem, indexResult) &&
                              static_cast<const tNoxScriptNumber*>(indexVariable)->IsInteger();
    // The low bound is taken as it stands now only for fixed dimensions that
    // are already sized: bounds set by the run may still move.
    const tArrayDimension first = arrayVariable_->GetDimension(0);
    const bool lowIsZero = fixedDimensions && first.Low == 0 && first.Count > 0;
    const size_t dimensionSource = !fixedDimensions ? 0 : (lowIsZero ? 2 : 1);
    const size_t aim = AimIndex(inPlaceStride);

    // A variant's content is known only when it runs.
    const bool needsEvaluation =
        IndexItem->NeedsEvaluation() || indexResult == nullptr || indexResult->ValueKind == vkVariant;
    if (needsEvaluation) {
        if (integerIndex)
            SetEvaluator(SelectIntegerIndex(0, dimensionSource, aim), this);
        else
            SetEvaluator(&EvaluatedIndexChecked, this);
        return;
    }

    // A variable index: read through its integer storage when it has one.
    size_t reader = kFirstVariableReader;
    tNoxScriptStorage indexStorage;
    if (integerIndex && IsPlainVariable(*indexVariable) && indexVariable->GetStorage(indexStorage)) {
        const int32_t storageIndex = NoxScriptIntegerStorageIndex(indexStorage.TypeCode, indexStorage.Width);
        if (storageIndex >= 0) {
            IndexData = indexStorage.Address;
            IndexHolder = indexStorage.Holder != nullptr ? indexStorage.Holder : &IndexData;
            reader = kFirstVariableReader + 1 + static_cast<size_t>(storageIndex);
        }
    }

    if (directElement && lowIsZero) {
        SetEvaluator(SelectDirectElement(reader, elementWidth), this);
        return;
    }
    if (!integerIndex) {
        SetEvaluator(&EvaluatedIndexChecked, this);
        return;
    }
    SetEvaluator(SelectIntegerIndex(reader, dimensionSource, aim), this);
    // Readers 5 and 4: an Int64 and an INTEGER index variable.
    constexpr size_t kInt64Reader = kFirstVariableReader + 1 + 3;
    constexpr size_t kInt32Reader = kFirstVariableReader + 1 + 2;
    if (!lowIsZero || (reader != kInt64Reader && reader != kInt32Reader)) return;
    if (store_ == nullptr && inPlaceStride > 0) {
        InlineIndexWidth = reader == kInt64Reader ? 8 : 4;
        InPlaceStride = inPlaceStride;
    }
    if (inPlaceValueStore_ >= 0) {
        static constexpr tNoxScriptEvalRoutine kAssigns[][2] = {
            {&AssignValueInPlace<float, int64_t>, &AssignValueInPlace<float, int32_t>},
            {&AssignValueInPlace<double, int64_t>, &AssignValueInPlace<double, int32_t>},
            {&AssignValueInPlace<long double, int64_t>, &AssignValueInPlace<long double, int32_t>}};
        SetEvaluator(kAssigns[inPlaceValueStore_][reader == kInt64Reader ? 0 : 1], this);
    }
}

namespace {

bool IsTextEqual(const tNoxScriptToken* token, const std::string& text) {
    return token != nullptr && token->IsText() && token->GetText() == text;
}

} // namespace

// An array name followed by its index brackets becomes an element node over
// the array; without them the name stands for the whole array.
void ParseNoxScriptArrayElement(const tNoxScriptToken* arrayToken, tNoxScriptParserTokenIterator& it,
                                tNoxScriptState& state, std::unique_ptr<tNoxScriptItem>& node) {
    const tNoxScriptRules& rules = *state.Rules;
    if (!it.IsValid()) return;
    if (rules.IndexOpen.empty()) {
        if (static_cast<const tNoxScriptVariable&>(*node).GetDimensionCount() == 0) return;
    } else {
        if (!IsTextEqual(it.Current(), rules.IndexOpen)) return;
        it.Next();
    }
    auto element = MakeItemAt<tNoxScriptOpArrayITEM>(arrayToken);
    element->SetArray(std::move(node));
    int32_t min = 0;
    int32_t max = 0;
    element->GetOperandRange(min, max);
    for (;;) {
        std::unique_ptr<tNoxScriptItem> index = ParseExpression(*rules.ExpressionRoot(), it, state);
        if (index == nullptr) break;
        element->AddOperand(std::move(index));
        const tNoxScriptToken* next = it.Current();
        if (next == nullptr || !next->IsText()) break;
        const std::string text = next->GetText();
        if (!rules.ListSeparator.empty() && text != rules.ListSeparator) break;
        if (!rules.IndexClose.empty() && text == rules.IndexClose) break;
        // A further index is left where it stands, for the close bracket
        // test below to refuse.
        if (element->OperandCount() >= max) break;
        it.Next();
    }
    if (!rules.IndexClose.empty()) {
        if (!IsTextEqual(it.Current(), rules.IndexClose)) RaiseSyntaxError(secIncorrectCall, arrayToken);
        it.Next();
    }
    node = std::move(element);
}

} // namespace velmoran

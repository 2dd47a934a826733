// The array element operator: a(i), a(i, j, ...) and the element assignment
// a(i) = v. The node answers one element reference, made once when it is
// checked and re-aimed at the selected element on every run, so that every
// consumer reads and writes the element as it would any variable of the
// array's family. The expression and statement parsers build it.
#pragma once

#include "script/core/NoxScriptParser.h"
#include "script/ops/NoxScriptOp.h"

#include <cstdint>
#include <memory>

namespace velmoran {

class tNoxScriptOpArrayITEM;

// The assigned value of an element assignment as the store sees its source.
// Running it runs the value expression and only then aims the element
// reference, so the element is located after anything the value did to the
// array (resizing it, freeing its storage) and just before the store writes
// through the reference.
class tNoxScriptArrayElementValue : public tNoxScriptExpressionItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptArrayElementValue)

    tNoxScriptArrayElementValue();

    // The element node whose value this is; set by that node.
    tNoxScriptOpArrayITEM* Element = nullptr;
    // What the check answers: the value expression's result when the store
    // may read it in place of what the value's run returns, else null (the
    // store then takes whatever the run returns).
    tNoxScriptItem* CheckedResult = nullptr;

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;

private:
    static tNoxScriptItem* Run(void* data, tNoxScriptState& state);
};

class tNoxScriptOpArrayITEM : public tNoxScriptOp {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpArrayITEM)

    // ---- cells filled by the check and read by the evaluators ----

    // The element reference's holder cell (direct evaluators write the
    // element address into it).
    void** ElementHolder = nullptr;
    // The first dimension record of an array with fixed dimensions, and the
    // cell it is read through on every run.
    const tArrayDimension* DimsData = nullptr;
    const tArrayDimension* const* DimsHolder = &DimsData;
    // The element buffer and the number of stored elements of an array of
    // plain numbers (direct and in-place evaluators only).
    void* const* BufferField = nullptr;
    const int32_t* CountField = nullptr;
    // The single index, and where its integer storage is read.
    tNoxScriptItem* IndexItem = nullptr;
    void* IndexData = nullptr;
    void* const* IndexHolder = &IndexData;

    // Set by the check when a consumer may find the element itself
    // (ElementInPlace): no store, one dimension from 0 of fixed bounds, an
    // index read from a signed variable of this width (8 or 4), elements of
    // plain numbers InPlaceStride bytes apart. 0: the node must run.
    int32_t InlineIndexWidth = 0;
    int32_t InPlaceStride = 0;

    // The element of T the index selects now, the element reference aimed
    // at it, without running the node; null whenever the node must run
    // (the index outside the bounds or the stored elements: the node then
    // raises or asks the array).
    template <typename T>
    [[gnu::always_inline]] const T* ElementInPlace() const {
        const int64_t index = InlineIndexWidth == 8 ? *HeldAddress<const int64_t>(IndexHolder)
                                                    : *HeldAddress<const int32_t>(IndexHolder);
        const tArrayDimension* dimension = *DimsHolder;
        if (dimension == nullptr || static_cast<uint64_t>(index) >= static_cast<uint64_t>(dimension->Count) ||
            static_cast<uint64_t>(index) >= static_cast<uint64_t>(*CountField))
            return nullptr;
        T* element = static_cast<T*>(*BufferField) + index;
        *ElementHolder = element;
        return element;
    }

    // ---- building ----

    // The array (or array reference) indexed; a previous owned one is freed.
    void SetArray(std::unique_ptr<tNoxScriptItem> array);
    void SetBorrowedArray(tNoxScriptItem* array);
    // The value of a(i) = v; a previous owned one is freed.
    void SetValue(std::unique_ptr<tNoxScriptItem> value);
    void SetBorrowedValue(tNoxScriptItem* value);

    tNoxScriptItem* ArrayItem() const { return array_.Item; }
    tNoxScriptItem* ValueItem() const { return value_.Item; }
    // The store of an assignment, built by the check when a value is set.
    tNoxScriptOp* Assignment() const { return assignment_.get(); }

    // ---- item and operator operations ----

    // The operator's clear; the array, the value and the store are dropped.
    void Clear() override;
    // The generic evaluator: any number of indexes, each tested at run time.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // Array and value: owned ones cloned, borrowed ones shared; then the
    // operator's copy. The store is rebuilt by the next check.
    void CopyFrom(const tNoxScriptItem& source) override;
    // One index per dimension of the array; none while no array is set.
    void GetOperandRange(int32_t& min, int32_t& max) const override;

    // ---- the run ----

    // How an evaluator aims the element reference at what it selected: a
    // linear position (through the array) or an index into the stored
    // elements (direct). Raises 30 when the element is not there now.
    using tAimRoutine = void (*)(tNoxScriptOpArrayITEM& node, int64_t selected);

    // Aims the element reference at what this run selected. The assigned
    // value calls it once it has been evaluated.
    void AimSelected() { aimSelected_(*this, selected_); }

    // How an element assignment runs once the index has selected: the value
    // runs, then the element is aimed (with Aim, or in place), then the value
    // is stored.
    using tStoreRoutine = void (*)(tNoxScriptOpArrayITEM& node, tAimRoutine aim, int64_t selected,
                                   tNoxScriptState& state);

    // Every evaluator ends here: without a store the element is aimed at
    // once; with one, the store runs and aims it.
    tNoxScriptItem* Finish(tAimRoutine aim, int64_t selected, tNoxScriptState& state) {
        if (store_ == nullptr)
            aim(*this, selected);
        else
            store_(*this, aim, selected, state);
        return ResultItem();
    }
    // What one run selected, for a consumer that reads the element only
    // once other code has run: that code may run this node again (a
    // recursive call) or give the array other storage, so the consumer aims
    // the reference again at the element its own run selected (Reaim), which
    // raises 30 when that element is gone.
    struct tSelection {
        tAimRoutine Aim = nullptr;
        int64_t Position = 0;
    };
    // Makes every run note its selection; for a node without a store. A
    // consumer then no longer finds the element in place.
    void NoteSelections();
    // Runs the node and answers what this run selected (NoteSelections
    // given).
    tSelection Select(tNoxScriptState& state) {
        Eval(state);
        return {aimSelected_, selected_};
    }
    tNoxScriptItem* Reaim(const tSelection& selection) {
        selection.Aim(*this, selection.Position);
        return ResultItem();
    }

    // The store of a value at a fixed address (StoreSource), read as its
    // storage once the value has run; or of float arithmetic answering its
    // outcome (FloatValue, run with the value node).
    const void* StoreSource = nullptr;
    tNoxScriptFloatRoutine FloatValue = nullptr;

    // The array and the element reference, as variables (set by the check).
    const tNoxScriptVariable* ArrayVariable() const { return arrayVariable_; }
    tNoxScriptVariable* ElementReference() const { return element_; }

private:
    void ForgetCells();
    void BuildAssignment(tNoxScriptState& state, bool force);
    void ChooseStore(int32_t inPlaceStride, bool directElement);
    // The store through the assignment node, whose source (the assigned
    // value) aims the element once the value has run.
    static void StoreThroughAssignment(tNoxScriptOpArrayITEM& node, tAimRoutine aim, int64_t selected,
                                       tNoxScriptState& state);
    static void NoteSelection(tNoxScriptOpArrayITEM& node, tAimRoutine aim, int64_t selected,
                              tNoxScriptState& state);
    void ChooseSingleIndexEvaluator(tNoxScriptState& state, bool force, bool directElement,
                                    int32_t elementWidth, int32_t inPlaceStride, bool fixedDimensions);

    tNoxScriptOpParam array_;
    tNoxScriptOpParam value_;
    std::unique_ptr<tNoxScriptOp> assignment_;
    std::unique_ptr<tNoxScriptArrayElementValue> assignedValue_;
    const tNoxScriptVariable* arrayVariable_ = nullptr;
    tNoxScriptVariable* element_ = nullptr;
    tAimRoutine aimSelected_ = nullptr;
    int64_t selected_ = 0;
    tStoreRoutine store_ = nullptr;
    // The float cell (0 Single, 1 Double, 2 extended) of a store of float
    // arithmetic into an element aimed in place, else -1.
    int32_t inPlaceValueStore_ = -1;
};

// The dialects' array-element parser (tNoxScriptRules::ParseArrayElement):
// an array name followed by its index brackets becomes an element node over
// the array; without them the name stands for the whole array.
void ParseNoxScriptArrayElement(const tNoxScriptToken* arrayToken, tNoxScriptParserTokenIterator& it,
                                tNoxScriptState& state, std::unique_ptr<tNoxScriptItem>& node);

} // namespace velmoran

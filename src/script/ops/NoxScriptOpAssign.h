// The assignment node: copies the value of its source into its destination.
// The assignment statement, SELECT CASE's copy of its selector, array element
// stores and the parameter set-up of user functions all build one. It yields
// nothing. Its generic store hands the value to the destination's own
// assignment, so every conversion rule of the value classes applies; two
// plainly stored integers or booleans get a store that copies the bits with
// a fixed width conversion and calls nothing but the source.
#pragma once

#include "script/ops/NoxScriptOp.h"
#include "script/values/NoxScriptNumber.h"

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace velmoran {

class tNoxScriptString;

// The ten storages a direct store copies between, as one index: the seven
// integer storages in the order of NoxScriptIntegerStorageIndex, then
// Single, Double and extended. Stores stay within integers or within floats.
using tNoxScriptStoredNumbers =
    std::tuple<int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t, float, double, long double>;
inline constexpr int32_t kNoxScriptFirstStoredFloat = 7;

// Copies Value into Cell as a direct store does: between integers the value
// is extended by its own signedness and the cell keeps the low bits (a value
// that fits is kept, a larger one wraps); a float converts as the cell's
// setter does.
template <typename D, typename S>
inline void NoxScriptStoreCell(D& cell, S value) {
    if constexpr (std::is_floating_point_v<D> || std::is_floating_point_v<S>)
        StoreFloat(cell, LoadFloat(value));
    else
        cell = static_cast<D>(static_cast<int64_t>(value));
}

class tNoxScriptOpLET final : public tNoxScriptOp {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptOpLET)

    tNoxScriptItem* Dest = nullptr;   // operand 0
    tNoxScriptItem* Source = nullptr; // operand 1
    // Storage reported at check time (SourceData null when the source's
    // result reported only a holder). A holder is the cell holding the
    // current address: the storage's own, or DestData / SourceData.
    void* DestData = nullptr;
    void* SourceData = nullptr;
    void* const* DestHolder = &DestData;
    void* const* SourceHolder = &SourceData;
    // When the check chose a direct store from a source at a fixed address
    // (SourceData): the two storages (tNoxScriptStoredNumbers), else -1.
    int32_t DirectDest = -1;
    int32_t DirectSource = -1;

    // The generic store. Answers nothing.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    // Refuses two known, different, non-variant kinds with 16; the result
    // item is always empty.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    int32_t PrepareDirect(tNoxScriptState& /*state*/) override { return -1; }
    void Clear() override;
    // An assignment statement runs this node's store as its own routine.
    bool CanServeAsStatement() const override { return true; }
    void GetOperandRange(int32_t& min, int32_t& max) const override {
        min = 2;
        max = 2;
    }

private:
    void ForgetCells();
    // "s = s + a + b ...", a chain of joins whose leftmost text is s: the
    // pieces appended to s in place, the buffer growing by amortised steps,
    // instead of s copied into a sum and back. s is read once the first
    // piece has run, as the join itself reads it; later pieces go through a
    // buffer of their own first, so they too see s as it was, and are taken
    // only when they cannot change s.
    bool PrepareAppend();
    tNoxScriptItem* RunAppend(tNoxScriptState& state);

    tNoxScriptString* appendTo_ = nullptr;
    const tNoxScriptString* appendFrom_ = nullptr; // the chain's leftmost text
    std::vector<tNoxScriptItem*> pieces_;          // the right sides, first to last
    std::string piecesText_;                       // the later pieces, joined
    tNoxScriptEvalRoutine store_ = nullptr;        // when the two sides are not one string
    // "x = a + b" into a float cell: the sum's routine answering it.
    tNoxScriptFloatRoutine floatValue_ = nullptr;
    template <typename D>
    static tNoxScriptItem* StoreFloatValue(void* data, tNoxScriptState& state);
};

// The direct stores, exposed so that callers can tell which one a check
// chose: the pair of integer storages (NoxScriptIntegerStorageIndex of the
// destination and the source), whether the source must run and whether its
// address was known at check time.
tNoxScriptEvalRoutine NoxScriptDirectIntegerStore(int32_t destStorage, int32_t sourceStorage, bool sourceEval,
                                                  bool sourceAtData);
tNoxScriptEvalRoutine NoxScriptDirectBooleanStore(bool sourceEval, bool sourceAtData);

} // namespace velmoran

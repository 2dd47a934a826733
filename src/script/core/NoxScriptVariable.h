// The variable base: every value a script holds or computes is a variable
// item. This unit fixes what all value families share: the flags and access
// bytes, the storage description that operators and the bus bind to at check
// time, and the array dimension model. The five forms every family comes in
// (value, Ref, ItemRef, Array, ArrayRef) are built in NoxScriptValueForms.h.
#pragma once

#include "script/core/NoxScriptItem.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace velmoran {

// Bits of the flags byte.
enum tNoxScriptVariableFlag : uint8_t {
    vfLocal = 0x01,        // declared inside a nested block
    vfSpare = 0x02,        // no meaning
    vfConstant = 0x04,     // constants, literals
    vfPersistent = 0x08,   // storage outlives the declaring block
    vfKeepValue = 0x10,    // the declaration does not re-initialise
    vfInitialised = 0x20,  // set when the declaration ran
    vfStaticType = 0x40,   // kind and representation fixed at check time
    vfDynamicArray = 0x80, // dimensions not fixed by the declaration
};

// Values of the access byte.
enum tNoxScriptAccess : uint8_t { vaPublic = 0, vaPrivate = 1, vaProtected = 2 };

// Storage type codes. The first four describe directly stored values; the
// type factory uses the rest for the families without direct storage.
enum tNoxScriptTypeCode : uint8_t {
    tcNone = 0,
    tcSigned = 1,
    tcUnsigned = 2,
    tcFloat = 3,
    tcBoolean = 4,
    tcString = 5,
    tcVariant = 6,
    tcObject = 7,
    tcMegaNumber = 8,
};

// The (access, flags) pair. The two always travel together: copies copy both
// and references point at the pair.
struct tNoxScriptAttributes {
    uint8_t Access = vaPublic;
    uint8_t Flags = 0;
};

// Bits a class fixes whatever is stored: On bits always read 1, Off bits
// always read 0, and the single-bit setters leave both alone.
struct tNoxScriptFlagRule {
    uint8_t On = 0;
    uint8_t Off = 0;
    uint8_t Forced() const { return On | Off; }
    uint8_t Read(uint8_t stored) const { return static_cast<uint8_t>((stored | On) & ~Off); }
};

// One dimension of an array: the lowest index and the number of indices.
struct tArrayDimension {
    int32_t Low = -1;
    int32_t Count = -1;
};
static_assert(sizeof(tArrayDimension) == 8, "dimension records are read in place as 8-byte records");
using tArrayDimensions = std::vector<tArrayDimension>;

// Where a directly stored value lives. Address is the value itself (null when
// only the holder knows it); Holder, when set, is the address of a void* cell
// holding the current address, to be re-read on every evaluation.
struct tNoxScriptStorage {
    void* Address = nullptr;
    void** Holder = nullptr;
    int32_t Width = 0;
    uint8_t TypeCode = tcNone;
};

// Raw element access of an array: BufferField is a void* cell holding the
// first element (null when there is no storage) and CountField the number of
// elements that storage holds; element i is at buffer + i * Stride.
struct tNoxScriptArrayStorage {
    void** BufferField = nullptr;
    const int32_t* CountField = nullptr;
    int32_t Width = 0;
    int32_t Stride = 0;
    uint8_t TypeCode = tcNone;
};

// The dimension records of an array whose dimensions are fixed.
struct tNoxScriptDimensionStorage {
    const tArrayDimension* Address = nullptr;
    tArrayDimension* const* Holder = nullptr;
    uint8_t RecordSize = 0;
};

// What an unbound reference answers as its text.
inline constexpr const char* kNoxScriptUnboundText = "???";

// The most one value (a string, an array's elements) may occupy. Past it a
// script gets "Incorrect value" instead of the host running out of memory.
inline constexpr int64_t kNoxScriptMaxValueBytes = int64_t{1} << 30;

// The base of every value class.
class tNoxScriptVariable : public tNoxScriptExpressionItem {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptVariable)

    tNoxScriptVariable* VariableBranch() const final { return const_cast<tNoxScriptVariable*>(this); }

    // ---- item operations ----

    // FreeContent, then the item's clear.
    void Clear() override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    // The result item is the variable itself; always true.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    int32_t PrepareDirect(tNoxScriptState& state) override;
    bool Assign(const tNoxScriptItem& source) override { return TryAssign(source); }
    // Name and position, the (access, flags) pair (and an array's current
    // index), then AssignSameClass.
    void CopyFrom(const tNoxScriptItem& source) override;
    bool NeedsEvaluation() const override { return false; }

    // ---- flags and access ----

    // The pair this variable reads and writes: its own or its target's; null
    // for an unbound reference.
    virtual tNoxScriptAttributes* Attributes() const = 0;
    virtual tNoxScriptFlagRule ForcedFlags() const { return {}; }
    bool IsBound() const { return Attributes() != nullptr; }

    // Stores the byte with the forced-on bits set. Forced-off bits keep their
    // stored value: an element reference shares its array's pair, whose
    // dynamic-array bit must survive.
    virtual void SetFlags(uint8_t flags);
    virtual uint8_t GetFlags() const;
    virtual void SetAccess(uint8_t access);
    virtual uint8_t GetAccess() const;

    virtual void SetLocal(bool value) { SetFlag(vfLocal, value); }
    virtual bool IsLocal() const { return GetFlag(vfLocal); }
    virtual void SetSpareFlag(bool value) { SetFlag(vfSpare, value); }
    virtual bool GetSpareFlag() const { return GetFlag(vfSpare); }
    virtual void SetConstant(bool value) { SetFlag(vfConstant, value); }
    virtual bool IsConstant() const { return GetFlag(vfConstant); }
    virtual void SetPersistent(bool value) { SetFlag(vfPersistent, value); }
    virtual bool IsPersistent() const { return GetFlag(vfPersistent); }
    virtual void SetKeepValue(bool value) { SetFlag(vfKeepValue, value); }
    virtual bool KeepsValue() const { return GetFlag(vfKeepValue); }
    virtual void SetInitialised(bool value) { SetFlag(vfInitialised, value); }
    virtual bool IsInitialised() const { return GetFlag(vfInitialised); }
    virtual void SetStaticType(bool value) { SetFlag(vfStaticType, value); }
    virtual bool HasStaticType() const { return GetFlag(vfStaticType); }
    virtual void SetDynamicArray(bool value) { SetFlag(vfDynamicArray, value); }
    virtual bool IsDynamicArray() const { return GetFlag(vfDynamicArray); }

    // ---- dimensions, index and count (scalars ignore them) ----

    // Resizes the dimension list; new entries read (-1, -1).
    virtual void SetDimensionCount(uint8_t count);
    virtual int32_t GetDimensionCount() const;
    // An index outside 0..count-1 is ignored.
    virtual void SetDimension(int32_t index, tArrayDimension dimension);
    // Outside 0..count-1 the answer is (0, 0).
    virtual tArrayDimension GetDimension(int32_t index) const;
    virtual void SetIndex(int32_t index);
    virtual int32_t GetIndex() const;
    virtual void SetCount(int32_t count);
    // -1 for scalars, the element count for arrays.
    virtual int32_t GetCount() const;
    // Makes the element count equal to Count, as array assignment does before
    // copying; false when the array cannot take that count.
    bool MatchCount(int32_t count) {
        if (GetCount() == count) return true;
        SetCount(count);
        return GetCount() == count;
    }

    // ---- assignment and new variables ----

    // Copies the value of a variable of the same class.
    virtual void AssignSameClass(const tNoxScriptVariable& source);
    // Takes the value of a variable of the same class, as AssignSameClass,
    // but without allocating: families whose copy would allocate (strings,
    // variants, arrays) exchange the two values, leaving Source with this
    // one's. A recursive call puts the outer call's values back so, which
    // must not fail for want of memory.
    virtual void TakeValueFrom(tNoxScriptVariable& source) { AssignSameClass(source); }
    // Converts Source into this variable; false means "Incompatible types".
    virtual bool TryAssign(const tNoxScriptItem& source);
    // A reference to this variable's storage, placed at At (or here).
    virtual std::unique_ptr<tNoxScriptVariable> MakeRef(tNoxScriptLocator at) const;
    // An element reference for the element operator; scalars answer MakeRef.
    virtual std::unique_ptr<tNoxScriptVariable> MakeItemRef(tNoxScriptLocator at) const;
    virtual std::unique_ptr<tNoxScriptVariable> MakeArray(tNoxScriptLocator at) const;
    // A detached value holding this value (arrays: element Index).
    virtual std::unique_ptr<tNoxScriptVariable> MakeValue(int32_t index) const;
    // Aims ItemRef at element Index; false (nothing changed) outside the
    // element storage.
    virtual bool PointItemRef(tNoxScriptVariable& itemRef, int32_t index) const;
    virtual bool IsArray() const;

    // ---- direct storage ----

    virtual bool GetStorage(tNoxScriptStorage& storage) const;
    virtual bool GetArrayStorage(tNoxScriptArrayStorage& storage) const;
    // The same raw element access for the element operator alone, offered
    // by every array whose elements are plain numbers (signed, unsigned and
    // float, Stride apart, Width the storage width its element references
    // report); CountField counts the elements stored now, which may lag
    // behind what the dimensions describe.
    virtual bool GetElementStorage(tNoxScriptArrayStorage& storage) const;
    virtual bool GetDimensionStorage(tNoxScriptDimensionStorage& storage) const;

    // ---- life of the value ----

    // Base: clears the initialised bit.
    virtual void ClearValue();
    // Releases what the variable owns (arrays: dimensions and elements).
    virtual void FreeContent() {}
    // Block exit of a non-persistent variable.
    virtual void FreeStorage() {}
    // Declaration run: bring storage to the element count.
    virtual void AllocateStorage(bool /*zeroFill*/) {}

    // ---- the variant seam ----
    // A variant holds one value of another kind. Assignment reads a variant
    // source through these two questions; only the variant family answers
    // them, every other class answers null.

    // The content of a scalar variant, null when it is empty.
    virtual const tNoxScriptVariable* HeldVariable() const { return nullptr; }
    // The content of element Index of a variant array, null when empty.
    virtual const tNoxScriptVariable* HeldVariableAt(int32_t /*index*/) const { return nullptr; }

protected:
    void SetFlag(uint8_t mask, bool value);
    bool GetFlag(uint8_t mask) const { return (GetFlags() & mask) != 0; }
    // The pair (and an array's index) during CopyFrom; references bind to the
    // source's target instead while they are unbound.
    virtual void CopyAttributesFrom(const tNoxScriptVariable& source);
    // Places a variable made by MakeRef, MakeItemRef or MakeArray: at At when
    // At has a location, else where this variable is.
    void PlaceNew(tNoxScriptVariable& made, tNoxScriptLocator at) const;
};

// ---- helpers ----------------------------------------------------------------

// True for value kinds 1 to 5.
bool IsValueItem(const tNoxScriptItem* item);
// GetStorage without the holder; false when there is no address now (an
// element reference, anything without direct storage).
bool GetVariableStorage(const tNoxScriptVariable& variable, void*& address, int32_t& width,
                        uint8_t& typeCode);
// Index 0..6 of the seven integer storages (signed 1, 2, 4, 8; unsigned 1,
// 2, 4) that direct routines read; -1 for any other storage.
int32_t NoxScriptIntegerStorageIndex(uint8_t typeCode, int32_t width);
// Static type, persistent, not a dynamic array: storage addresses taken at
// check time stay valid for the life of the compiled script.
bool IsPlainVariable(const tNoxScriptVariable& variable);
// The variable an item is, or null.
inline const tNoxScriptVariable* AsVariable(const tNoxScriptItem& item) { return item.VariableBranch(); }
// What a scalar assignment reads: Source itself, or the content of a variant
// Source. Null when Source is a variant array, an empty variant or no
// variable at all.
const tNoxScriptVariable* ScalarAssignmentSource(const tNoxScriptItem& source);
// The element count that an array's dimensions describe: the product of
// their counts; 0 without dimensions or with a dimension not yet set, -1
// when the product passes the 32-bit range of element counts.
int32_t DimensionElementCount(const tNoxScriptVariable& array);
// The linear position of the element at Indices, one per dimension, the
// first dimension varying fastest. False when the number of indices differs
// from the dimension count or an index lies outside its dimension; indices
// are compared as 64-bit values, so far-off ones never wrap into range.
bool LinearElementIndex(const tNoxScriptVariable& array, std::span<const int64_t> indices, int32_t& position);
// The address a holder cell holds now, as a T*.
template <typename T>
T* HeldAddress(void* const* holder) {
    return static_cast<T*>(*holder);
}

} // namespace velmoran

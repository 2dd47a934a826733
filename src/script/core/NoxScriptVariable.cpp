/*
 * Holds the behaviour that variables share, with defaults that suit a scalar, and the helpers that
 * read storage and compute array positions. Flags and access are reached through the virtual
 * Attributes(), which may answer null for a reference not yet bound, so the methods here test it
 * before use. Array forms override the dimension, index and count defaults. Copying runs through
 * CopyFrom, which takes the attributes first and then the content through virtual steps that each
 * form adapts.
 */
#include "script/core/NoxScriptVariable.h"

#include <limits>

namespace velmoran {

// ---- item operations ---------------------------------------------------------

void tNoxScriptVariable::Clear() {
    // An Array drops its elements and dimensions here, while an ArrayRef does nothing, so clearing
    // a reference leaves its target's elements alone.
    FreeContent();
    tNoxScriptExpressionItem::Clear();
}

tNoxScriptItem* tNoxScriptVariable::Evaluate(tNoxScriptState& /*state*/) { return this; }

bool tNoxScriptVariable::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    // The base check's answer and result are not used: a variable is its own result, so both are
    // set below.
    tNoxScriptExpressionItem::Check(state, resultItem, force);
    Checked = true;
    resultItem = this;
    return true;
}

int32_t tNoxScriptVariable::PrepareDirect(tNoxScriptState& /*state*/) { return 0; }

void tNoxScriptVariable::CopyFrom(const tNoxScriptItem& source) {
    const tNoxScriptVariable* variable = AsVariable(source);
    // A source that is no variable, or is this one, leaves everything unchanged, text and position
    // included.
    if (variable == nullptr || variable == this) return;
    Text = source.Text;
    Position = source.Position;
    // An unbound ArrayRef binds to the source's home here, and AssignSameClass then finds the same
    // home and copies nothing. One already bound keeps its target and has the elements copied into
    // it.
    CopyAttributesFrom(*variable);
    AssignSameClass(*variable);
}

void tNoxScriptVariable::CopyAttributesFrom(const tNoxScriptVariable& source) {
    tNoxScriptAttributes* mine = Attributes();
    const tNoxScriptAttributes* theirs = source.Attributes();
    if (mine != nullptr && theirs != nullptr) *mine = *theirs;
    SetIndex(source.GetIndex());
}

void tNoxScriptVariable::PlaceNew(tNoxScriptVariable& made, tNoxScriptLocator at) const {
    tNoxScriptLocation location;
    // The location itself is not used; the call only tests whether the locator leads to a place.
    // If not, the new variable is placed at this one.
    made.PlaceAt(at && at.GetLocation(location) ? at : tNoxScriptLocator(this));
}

// ---- flags and access --------------------------------------------------------

void tNoxScriptVariable::SetFlags(uint8_t flags) {
    tNoxScriptAttributes* attributes = Attributes();
    if (attributes == nullptr) return;
    const tNoxScriptFlagRule rule = ForcedFlags();
    // Bits in On are set whatever the caller asks, and bits in Off keep their stored value, which
    // for a reference is the target's. With flags 1, On 4, Off 2 and stored flags 2 the result is
    // (5 & ~2) | 2 = 7.
    attributes->Flags =
        static_cast<uint8_t>(((flags | rule.On) & ~rule.Off) | (attributes->Flags & rule.Off));
}

uint8_t tNoxScriptVariable::GetFlags() const {
    const tNoxScriptAttributes* attributes = Attributes();
    return ForcedFlags().Read(attributes != nullptr ? attributes->Flags : 0);
}

void tNoxScriptVariable::SetAccess(uint8_t access) {
    if (tNoxScriptAttributes* attributes = Attributes()) attributes->Access = access;
}

uint8_t tNoxScriptVariable::GetAccess() const {
    const tNoxScriptAttributes* attributes = Attributes();
    return attributes != nullptr ? attributes->Access : 0;
}

void tNoxScriptVariable::SetFlag(uint8_t mask, bool value) {
    tNoxScriptAttributes* attributes = Attributes();
    // One forced bit in the mask is enough to drop the whole call, the other bits included.
    if (attributes == nullptr || (ForcedFlags().Forced() & mask) != 0) return;
    attributes->Flags = static_cast<uint8_t>(value ? attributes->Flags | mask : attributes->Flags & ~mask);
}

// ---- dimensions, index and count of a scalar ----------------------------------

void tNoxScriptVariable::SetDimensionCount(uint8_t /*count*/) {}
int32_t tNoxScriptVariable::GetDimensionCount() const { return 0; }
void tNoxScriptVariable::SetDimension(int32_t /*index*/, tArrayDimension /*dimension*/) {}
tArrayDimension tNoxScriptVariable::GetDimension(int32_t /*index*/) const { return {0, 0}; }
void tNoxScriptVariable::SetIndex(int32_t /*index*/) {}
int32_t tNoxScriptVariable::GetIndex() const { return -1; }
void tNoxScriptVariable::SetCount(int32_t /*count*/) {}
// -1 marks a scalar, as 0 is the count of an empty array; the default IsArray relies on this.
int32_t tNoxScriptVariable::GetCount() const { return -1; }

// ---- assignment and new variables ----------------------------------------------

void tNoxScriptVariable::AssignSameClass(const tNoxScriptVariable& /*source*/) {}
bool tNoxScriptVariable::TryAssign(const tNoxScriptItem& /*source*/) { return true; }

std::unique_ptr<tNoxScriptVariable> tNoxScriptVariable::MakeRef(tNoxScriptLocator /*at*/) const {
    return nullptr;
}
std::unique_ptr<tNoxScriptVariable> tNoxScriptVariable::MakeItemRef(tNoxScriptLocator at) const {
    // Goes through the virtual MakeRef, so a scalar form that overrides MakeRef needs no override
    // here.
    return MakeRef(at);
}
std::unique_ptr<tNoxScriptVariable> tNoxScriptVariable::MakeArray(tNoxScriptLocator /*at*/) const {
    return nullptr;
}
std::unique_ptr<tNoxScriptVariable> tNoxScriptVariable::MakeValue(int32_t /*index*/) const { return nullptr; }
bool tNoxScriptVariable::PointItemRef(tNoxScriptVariable& /*itemRef*/, int32_t /*index*/) const {
    return false;
}
bool tNoxScriptVariable::IsArray() const { return GetCount() >= 0; }

// ---- direct storage -------------------------------------------------------------

bool tNoxScriptVariable::GetStorage(tNoxScriptStorage& storage) const {
    // Reset even though the answer is false, because GetVariableStorage ignores the answer and
    // tests the address.
    storage = {};
    return false;
}

bool tNoxScriptVariable::GetArrayStorage(tNoxScriptArrayStorage& storage) const {
    storage = {};
    return false;
}

bool tNoxScriptVariable::GetElementStorage(tNoxScriptArrayStorage& storage) const {
    storage = {};
    return false;
}

bool tNoxScriptVariable::GetDimensionStorage(tNoxScriptDimensionStorage& storage) const {
    storage = {};
    return false;
}

void tNoxScriptVariable::ClearValue() { SetInitialised(false); }

// ---- helpers ----------------------------------------------------------------------

bool IsValueItem(const tNoxScriptItem* item) {
    // Depends on the kinds from vkNumber to vkObject standing in one unbroken run of the
    // enumeration.
    return item != nullptr && item->ValueKind >= vkNumber && item->ValueKind <= vkObject;
}

int32_t NoxScriptIntegerStorageIndex(uint8_t typeCode, int32_t width) {
    int32_t widthIndex = -1;
    switch (width) {
    case 1: widthIndex = 0; break;
    case 2: widthIndex = 1; break;
    case 4: widthIndex = 2; break;
    case 8: widthIndex = 3; break;
    default: return -1;
    }
    if (typeCode == tcSigned) return widthIndex;
    // Signed widths 1, 2, 4 and 8 take indices 0 to 3 and unsigned widths 1, 2 and 4 take 4 to 6,
    // so unsigned width 2 gives 5. Unsigned width 8 has no index and answers -1.
    if (typeCode == tcUnsigned && widthIndex < 3) return 4 + widthIndex;
    return -1;
}

bool GetVariableStorage(const tNoxScriptVariable& variable, void*& address, int32_t& width,
                        uint8_t& typeCode) {
    tNoxScriptStorage storage;
    variable.GetStorage(storage);
    address = storage.Address;
    width = storage.Width;
    typeCode = storage.TypeCode;
    // An element reference describes its storage with a holder cell and a null address, so it
    // answers false here although width and type code are filled in.
    return address != nullptr;
}

bool IsPlainVariable(const tNoxScriptVariable& variable) {
    return variable.HasStaticType() && variable.IsPersistent() && !variable.IsDynamicArray();
}

int32_t DimensionElementCount(const tNoxScriptVariable& array) {
    const int32_t dimensions = array.GetDimensionCount();
    if (dimensions == 0) return 0;
    int64_t product = 1;
    for (int32_t i = 0; i < dimensions; ++i) {
        const int32_t count = array.GetDimension(i).Count;
        if (count <= 0) return 0;
        product *= count;
        // Tested after each factor, so the 64-bit product cannot overflow. Counts 3 and 4 give 12;
        // 65536 and 65536 exceed the 32-bit range and give -1.
        if (product > std::numeric_limits<int32_t>::max()) return -1;
    }
    return static_cast<int32_t>(product);
}

bool LinearElementIndex(const tNoxScriptVariable& array, std::span<const int64_t> indices,
                        int32_t& position) {
    // On false, position is left untouched. No indices for no dimensions answers true with
    // position 0, so the caller must still check it against the elements.
    if (static_cast<int64_t>(indices.size()) != array.GetDimensionCount()) return false;
    int64_t linear = 0;
    int64_t stride = 1;
    for (size_t i = 0; i < indices.size(); ++i) {
        const tArrayDimension dimension = array.GetDimension(static_cast<int32_t>(i));
        // The count is tested before its cast below, since a negative one would turn into a huge
        // unsigned limit.
        if (indices[i] < dimension.Low || dimension.Count <= 0) return false;
        // Unsigned, so that the distance from a far-off index cannot overflow.
        const uint64_t offset =
            static_cast<uint64_t>(indices[i]) - static_cast<uint64_t>(int64_t{dimension.Low});
        if (offset >= static_cast<uint64_t>(dimension.Count)) return false;
        // The first dimension varies fastest. With lows 1 and 0, counts 3 and 4 and indices 2 and
        // 3, the position is 1 * 1 + 3 * 3 = 10.
        linear += static_cast<int64_t>(offset) * stride;
        stride *= dimension.Count;
        // The stride test also refuses a small position when the array as a whole has more
        // elements than 32 bits can count.
        if (linear > std::numeric_limits<int32_t>::max() || stride > std::numeric_limits<int32_t>::max())
            return false;
    }
    position = static_cast<int32_t>(linear);
    return true;
}

const tNoxScriptVariable* ScalarAssignmentSource(const tNoxScriptItem& source) {
    const tNoxScriptVariable* variable = AsVariable(source);
    // A source that is no variable gives null, and any kind but a variant is its own source. A
    // scalar variant is replaced by the variable it holds; a variant array has no scalar to give.
    if (variable == nullptr || source.ValueKind != vkVariant) return variable;
    if (variable->IsArray()) return nullptr;
    return variable->HeldVariable();
}

} // namespace velmoran

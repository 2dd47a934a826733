#include "script/values/NoxScriptMegaNumber.h"

#include <cstring>
#include <new>

namespace velmoran {

namespace {

int64_t loadInteger(const tNoxScriptMegaValue& value) {
    int64_t integer;
    std::memcpy(&integer, value.Bytes, sizeof integer);
    return integer;
}

long double loadFloat(const tNoxScriptMegaValue& value) {
    long double real;
    std::memcpy(&real, value.Bytes, sizeof real);
    return real;
}

void storeInteger(tNoxScriptMegaValue& value, int64_t integer) {
    std::memcpy(value.Bytes, &integer, sizeof integer);
}
// Stored in place: a copy through a temporary makes the compiler write the
// 10-byte float to the stack and read it back as 16 bytes, a load the
// processor cannot forward from the store, stalling every float result.
void storeFloat(tNoxScriptMegaValue& value, long double real) { ::new (value.Bytes) long double(real); }

} // namespace

template <typename Base, bool Reference>
long double tNoxScriptMegaNumberForm<Base, Reference>::GetFloat() const {
    if (Value() == nullptr) return 0;
    return IsInteger() ? static_cast<long double>(loadInteger(*Value())) : loadFloat(*Value());
}

template <typename Base, bool Reference>
void tNoxScriptMegaNumberForm<Base, Reference>::SetFloat(long double value) {
    if (Value() == nullptr || representationRef_ == nullptr) return;
    storeFloat(*Value(), value);
    *representationRef_ = kNoxScriptMegaFloat;
}

template <typename Base, bool Reference>
int64_t tNoxScriptMegaNumberForm<Base, Reference>::GetInt64() const {
    if (Value() == nullptr) return 0;
    return IsInteger() ? loadInteger(*Value()) : TruncateToInt64(loadFloat(*Value()));
}

template <typename Base, bool Reference>
void tNoxScriptMegaNumberForm<Base, Reference>::SetInt64(int64_t value) {
    if (Value() == nullptr || representationRef_ == nullptr) return;
    storeInteger(*Value(), value);
    *representationRef_ = kNoxScriptMegaInteger;
}

template <typename Base, bool Reference>
void tNoxScriptMegaNumberForm<Base, Reference>::ClearValue() {
    if (Value() != nullptr) *Value() = tNoxScriptMegaValue{};
}

template <typename Base, bool Reference>
bool tNoxScriptMegaNumberForm<Base, Reference>::GetStorage(tNoxScriptStorage& storage) const {
    storage = {};
    if (attributesRef_ == nullptr || Value() == nullptr) return false;
    storage.Address = valueRef_;
    storage.Holder = Reference ? const_cast<void**>(&valueRef_) : nullptr;
    storage.Width = IsInteger() ? 8 : 10;
    storage.TypeCode = IsInteger() ? tcSigned : tcFloat;
    return true;
}

template <typename Base, bool Reference>
std::unique_ptr<tNoxScriptVariable>
tNoxScriptMegaNumberForm<Base, Reference>::MakeRef(tNoxScriptLocator at) const {
    auto ref = std::make_unique<tNoxScriptMegaNumberRef>();
    ref->Bind(attributesRef_, Value(), representationRef_);
    this->PlaceNew(*ref, at);
    return ref;
}

template <typename Base, bool Reference>
std::unique_ptr<tNoxScriptVariable>
tNoxScriptMegaNumberForm<Base, Reference>::MakeValue(int32_t index) const {
    if constexpr (!Reference) {
        return tNoxScriptNumber::MakeValue(index);
    } else {
        auto value = std::make_unique<tNoxScriptMegaNumber>();
        value->PlaceAt(this);
        if (attributesRef_ != nullptr) *value->Attributes() = *attributesRef_;
        value->AssignSameClass(*this);
        return value;
    }
}

template <typename Base, bool Reference>
void tNoxScriptMegaNumberForm<Base, Reference>::CopyAttributesFrom(const tNoxScriptVariable& source) {
    if constexpr (Reference) {
        const auto* ref = dynamic_cast<const tNoxScriptMegaNumberForm*>(&source);
        if (ref == nullptr) return;
        if (attributesRef_ == nullptr)
            attributesRef_ = ref->attributesRef_;
        else if (ref->attributesRef_ != nullptr)
            *attributesRef_ = *ref->attributesRef_;
        if (valueRef_ == nullptr) valueRef_ = ref->valueRef_;
        if (representationRef_ == nullptr) representationRef_ = ref->representationRef_;
    } else {
        tNoxScriptVariable::CopyAttributesFrom(source);
    }
}

template class tNoxScriptMegaNumberForm<tNoxScriptNumber, false>;
template class tNoxScriptMegaNumberForm<tNoxScriptNumberRef, true>;

} // namespace velmoran

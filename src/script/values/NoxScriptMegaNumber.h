// The generic number: holds a signed 64-bit integer or an 80-bit float and
// switches between the two as values are stored into it. Number literals,
// named number constants and the numeric operators' results are generic
// numbers; an operator fixes its result's representation when it is checked.
#pragma once

#include "script/values/NoxScriptNumber.h"

namespace velmoran {

// The value of a generic number: an int64_t in the first 8 bytes, or a long
// double. Read and written by copying bytes, so that switching the
// representation without converting (SetIsInteger) reinterprets the bits
// rather than reading an inactive union member.
struct alignas(16) tNoxScriptMegaValue {
    unsigned char Bytes[16] = {};
};
static_assert(sizeof(long double) <= sizeof(tNoxScriptMegaValue));

// Representation byte values.
inline constexpr uint8_t kNoxScriptMegaFloat = 0;
inline constexpr uint8_t kNoxScriptMegaInteger = 255;

// What the value and its Ref share: three cells, aimed at the value's own
// fields or at the target's.
template <typename Base, bool Reference>
class tNoxScriptMegaNumberForm : public Base {
public:
    tNoxScriptAttributes* Attributes() const override { return attributesRef_; }
    tNoxScriptFlagRule ForcedFlags() const override { return {vfPersistent, vfDynamicArray}; }

    long double GetFloat() const override;
    void SetFloat(long double value) override;
    int64_t GetInt64() const override;
    void SetInt64(int64_t value) override;
    bool IsInteger() const override { return representationRef_ != nullptr && *representationRef_ != 0; }
    // Switches the representation without converting the value.
    void SetIsInteger(bool value) override {
        if (representationRef_ != nullptr)
            *representationRef_ = value ? kNoxScriptMegaInteger : kNoxScriptMegaFloat;
    }
    // Zero in the current representation.
    void ClearValue() override;
    // Width 8, signed, while integer; width 10, float, while float. The answer
    // changes with the representation, so only a generic number of static
    // type may be bound to.
    bool GetStorage(tNoxScriptStorage& storage) const override;
    std::unique_ptr<tNoxScriptVariable> MakeRef(tNoxScriptLocator at) const override;
    std::unique_ptr<tNoxScriptVariable> MakeValue(int32_t index) const override;

    void Bind(tNoxScriptAttributes* attributes, tNoxScriptMegaValue* value, uint8_t* representation) {
        attributesRef_ = attributes;
        valueRef_ = value;
        representationRef_ = representation;
    }

protected:
    void CopyAttributesFrom(const tNoxScriptVariable& source) override;
    tNoxScriptMegaValue* Value() const { return static_cast<tNoxScriptMegaValue*>(valueRef_); }

    tNoxScriptAttributes* attributesRef_ = nullptr;
    void* valueRef_ = nullptr; // a tNoxScriptMegaValue*
    uint8_t* representationRef_ = nullptr;
};

class tNoxScriptMegaNumber : public tNoxScriptMegaNumberForm<tNoxScriptNumber, false> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaNumber)
    // A new generic number holds the float 0.
    tNoxScriptMegaNumber() { Bind(&own_, &value_, &representation_); }

private:
    tNoxScriptAttributes own_;
    tNoxScriptMegaValue value_;
    uint8_t representation_ = kNoxScriptMegaFloat;
};

class tNoxScriptMegaNumberRef : public tNoxScriptMegaNumberForm<tNoxScriptNumberRef, true> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaNumberRef)
};

extern template class tNoxScriptMegaNumberForm<tNoxScriptNumber, false>;
extern template class tNoxScriptMegaNumberForm<tNoxScriptNumberRef, true>;

} // namespace velmoran

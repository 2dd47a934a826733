// Boolean values: one byte each, false 0 and true -1, in the five forms. Any
// non-zero stored byte counts as true; values and references read back -1
// or 0, array elements read back the byte they were given.
#pragma once

#include "script/core/NoxScriptValueForms.h"

#include <string>
#include <string_view>

namespace velmoran {

class tNoxScriptBoolean : public tNoxScriptVariable {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptBoolean)

    tNoxScriptBoolean() { ValueKind = vkBoolean; }

    virtual int8_t GetValue() const = 0;
    virtual void SetValue(int8_t value) = 0;
    // Element Index of an array as stored; scalars answer their value.
    virtual int8_t GetValueAt(int32_t index) const;
    virtual void SetValueAt(int32_t index, int8_t value);

    // "TRUE" or "FALSE"; "???" for an unbound reference.
    std::string GetText() const override;
    bool IsEmpty() const override { return false; }
    bool IsArray() const override { return false; }
    // A scalar takes only a boolean (or a variant holding one).
    bool TryAssign(const tNoxScriptItem& source) override;
    void ClearValue() override { SetValue(0); }
};

class tNoxScriptBooleanRef : public tNoxScriptBoolean {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptBooleanRef)
};

class tNoxScriptBooleanArray : public tNoxScriptArrayPart<tNoxScriptBoolean> {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptBooleanArray)
};

class tNoxScriptBooleanArrayRef : public tNoxScriptArrayPart<tNoxScriptBoolean> {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptBooleanArrayRef)
};

class tNoxScriptMegaBoolean;
class tNoxScriptMegaBooleanRef;
class tNoxScriptMegaBooleanItemRef;
class tNoxScriptMegaBooleanArray;
class tNoxScriptMegaBooleanArrayRef;

struct tNoxScriptBooleanFamily {
    using Element = uint8_t;
    using Value = tNoxScriptMegaBoolean;
    using Ref = tNoxScriptMegaBooleanRef;
    using ItemRef = tNoxScriptMegaBooleanItemRef;
    using Array = tNoxScriptMegaBooleanArray;
    using ArrayRef = tNoxScriptMegaBooleanArrayRef;
};

template <typename Base, bool Reference>
class tNoxScriptBooleanScalarForm : public tNoxScriptScalarForm<tNoxScriptBooleanFamily, Base, Reference> {
public:
    tNoxScriptFlagRule ForcedFlags() const override { return {vfPersistent | vfStaticType, vfDynamicArray}; }

    int8_t GetValue() const override { return this->Slot() != nullptr && *this->Slot() != 0 ? -1 : 0; }
    // Keeps the low bit: true is stored as 1.
    void SetValue(int8_t value) override {
        if (uint8_t* slot = this->Slot()) *slot = static_cast<uint8_t>(value & 1);
    }
    // A value keeps the low bit of the source; a reference writes the
    // source's -1 or 0 into its target unchanged.
    bool TryAssign(const tNoxScriptItem& source) override {
        const tNoxScriptVariable* variable = ScalarAssignmentSource(source);
        const auto* boolean = variable != nullptr && variable->ValueKind == vkBoolean
                                  ? dynamic_cast<const tNoxScriptBoolean*>(variable)
                                  : nullptr;
        if (boolean == nullptr) return false;
        if (uint8_t* slot = this->Slot())
            *slot = static_cast<uint8_t>(Reference ? boolean->GetValue() : boolean->GetValue() & 1);
        return true;
    }
    void AssignSameClass(const tNoxScriptVariable& source) override {
        const auto* form = dynamic_cast<const tNoxScriptBooleanScalarForm*>(&source);
        if (form != nullptr && form->Slot() != nullptr && this->Slot() != nullptr)
            *this->Slot() = *form->Slot();
    }
};

template <typename Base, bool Reference>
class tNoxScriptBooleanArrayForm
    : public tNoxScriptArrayForm<tNoxScriptBooleanFamily, Base, tNoxScriptArrayHome<uint8_t>, Reference> {
public:
    tNoxScriptFlagRule ForcedFlags() const override { return {vfStaticType, 0}; }

    // Elements keep the byte they are given and read it back signed.
    int8_t GetValue() const override { return GetValueAt(this->GetIndex()); }
    void SetValue(int8_t value) override { SetValueAt(this->GetIndex(), value); }
    int8_t GetValueAt(int32_t index) const override {
        const uint8_t* element = this->ElementAt(index);
        return element != nullptr ? static_cast<int8_t>(*element) : 0;
    }
    void SetValueAt(int32_t index, int8_t value) override {
        if (uint8_t* element = this->ElementAt(index)) *element = static_cast<uint8_t>(value);
    }
    // A boolean array or a variant array of booleans; the dimensions stay.
    bool TryAssign(const tNoxScriptItem& source) override;
};

class tNoxScriptMegaBoolean : public tNoxScriptBooleanScalarForm<tNoxScriptBoolean, false> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaBoolean)
    tNoxScriptMegaBoolean() { Bind(&own_, &value_); }

    bool GetStorage(tNoxScriptStorage& storage) const override {
        return DescribeStorage(storage, 1, tcBoolean, false);
    }

private:
    tNoxScriptAttributes own_{vaPublic, vfPersistent | vfStaticType};
    uint8_t value_ = 0;
};

class tNoxScriptMegaBooleanRef : public tNoxScriptBooleanScalarForm<tNoxScriptBooleanRef, true> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaBooleanRef)
    bool GetStorage(tNoxScriptStorage& storage) const override {
        return DescribeStorage(storage, 1, tcBoolean, false);
    }
};

class tNoxScriptMegaBooleanItemRef : public tNoxScriptMegaBooleanRef {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaBooleanItemRef)
    bool GetStorage(tNoxScriptStorage& storage) const override {
        return DescribeStorage(storage, 1, tcBoolean, true);
    }
};

class tNoxScriptMegaBooleanArray : public tNoxScriptBooleanArrayForm<tNoxScriptBooleanArray, false> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaBooleanArray)
    tNoxScriptMegaBooleanArray() {
        ownHome_.Attributes.Flags = vfStaticType | vfDynamicArray;
        Bind(&ownHome_);
    }

private:
    tNoxScriptArrayHome<uint8_t> ownHome_;
};

class tNoxScriptMegaBooleanArrayRef : public tNoxScriptBooleanArrayForm<tNoxScriptBooleanArrayRef, true> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaBooleanArrayRef)
};

using tNoxScriptMegaBooleanArrayValues = std::vector<uint8_t>;

// Sets Variable from TrueText or FalseText, blanks around Text ignored;
// without CaseSensitive the comparison folds ASCII letters. False, and the
// variable unchanged, for any other text.
bool ParseBooleanText(tNoxScriptBoolean& variable, std::string_view text, std::string_view trueText,
                      bool caseSensitive, std::string_view falseText);

extern template class tNoxScriptBooleanArrayForm<tNoxScriptBooleanArray, false>;
extern template class tNoxScriptBooleanArrayForm<tNoxScriptBooleanArrayRef, true>;

} // namespace velmoran

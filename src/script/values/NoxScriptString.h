// String values: 8-bit byte strings with an explicit length, in the five
// forms. Strings have no direct storage, so operators reach them through
// the virtual text operations; there is no implicit conversion between
// strings and the other kinds.
#pragma once

#include "script/core/NoxScriptValueForms.h"

#include <string>
#include <string_view>

namespace velmoran {

class tNoxScriptString : public tNoxScriptVariable {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptString)

    tNoxScriptString() { ValueKind = vkString; }

    // The text without a copy: a value's own, a Ref's target's, an array's
    // element at the current index; "???" for an unbound reference. Valid
    // until the variable changes.
    virtual std::string_view ViewText() const = 0;
    // Assigns into the existing text, so that its buffer is reused.
    virtual void SetText(std::string_view text) = 0;
    // Source without its first DropFront and last DropBack bytes (empty when
    // they cover it all). Values and references only; arrays answer false.
    virtual bool SetTrimmedText(std::string_view source, uint8_t dropFront, uint8_t dropBack);
    // The string a scalar holds now (its target's, for a reference), so
    // that text can be appended in place; null for arrays and unbound
    // references.
    virtual std::string* TextCell() const { return nullptr; }
    // Element Index of an array; scalars answer their own text.
    virtual std::string GetTextAt(int32_t index) const;
    virtual void SetTextAt(int32_t index, std::string_view text);

    std::string GetText() const override { return std::string(ViewText()); }
    bool IsEmpty() const override { return ViewText().empty(); }
    bool IsArray() const override { return false; }
    // A scalar takes only text (or a variant holding text).
    bool TryAssign(const tNoxScriptItem& source) override;
    void AssignSameClass(const tNoxScriptVariable& source) override;
    void ClearValue() override { SetText({}); }
};

class tNoxScriptStringRef : public tNoxScriptString {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptStringRef)
};

class tNoxScriptStringArray : public tNoxScriptArrayPart<tNoxScriptString> {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptStringArray)
};

class tNoxScriptStringArrayRef : public tNoxScriptArrayPart<tNoxScriptString> {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptStringArrayRef)
};

class tNoxScriptMegaString;
class tNoxScriptMegaStringRef;
class tNoxScriptMegaStringItemRef;
class tNoxScriptMegaStringArray;
class tNoxScriptMegaStringArrayRef;

struct tNoxScriptStringFamily {
    using Element = std::string;
    using Value = tNoxScriptMegaString;
    using Ref = tNoxScriptMegaStringRef;
    using ItemRef = tNoxScriptMegaStringItemRef;
    using Array = tNoxScriptMegaStringArray;
    using ArrayRef = tNoxScriptMegaStringArrayRef;
};

template <typename Base, bool Reference>
class tNoxScriptStringScalarForm : public tNoxScriptScalarForm<tNoxScriptStringFamily, Base, Reference> {
public:
    tNoxScriptFlagRule ForcedFlags() const override { return {vfStaticType, vfDynamicArray}; }

    std::string_view ViewText() const override {
        if (this->attributesRef_ == nullptr) return kNoxScriptUnboundText;
        return this->Slot() != nullptr ? std::string_view(*this->Slot()) : std::string_view();
    }
    void SetText(std::string_view text) override {
        if (std::string* slot = this->Slot()) *slot = text;
    }
    std::string* TextCell() const override {
        return this->attributesRef_ != nullptr ? this->Slot() : nullptr;
    }
    bool SetTrimmedText(std::string_view source, uint8_t dropFront, uint8_t dropBack) override {
        if (size_t{dropFront} + dropBack >= source.size())
            SetText({});
        else
            SetText(source.substr(dropFront, source.size() - dropFront - dropBack));
        return true;
    }
    // A value becomes empty; references release nothing.
    void FreeContent() override {
        if constexpr (!Reference) SetText({});
    }
};

template <typename Base, bool Reference>
class tNoxScriptStringArrayForm
    : public tNoxScriptArrayForm<tNoxScriptStringFamily, Base, tNoxScriptArrayHome<std::string>, Reference> {
public:
    tNoxScriptFlagRule ForcedFlags() const override { return {vfStaticType, 0}; }

    std::string_view ViewText() const override {
        if (this->GetHome() == nullptr) return kNoxScriptUnboundText;
        const std::string* element = this->ElementAt(this->GetIndex());
        return element != nullptr ? std::string_view(*element) : std::string_view();
    }
    void SetText(std::string_view text) override { SetTextAt(this->GetIndex(), text); }
    bool SetTrimmedText(std::string_view /*source*/, uint8_t /*dropFront*/, uint8_t /*dropBack*/) override {
        return false;
    }
    std::string GetTextAt(int32_t index) const override {
        const std::string* element = this->ElementAt(index);
        return element != nullptr ? *element : std::string();
    }
    void SetTextAt(int32_t index, std::string_view text) override {
        if (std::string* element = this->ElementAt(index)) *element = text;
    }
    // A string array or a variant array of strings; the dimensions stay.
    bool TryAssign(const tNoxScriptItem& source) override;
};

class tNoxScriptMegaString : public tNoxScriptStringScalarForm<tNoxScriptString, false> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaString)
    tNoxScriptMegaString() { Bind(&own_, &text_); }
    explicit tNoxScriptMegaString(std::string_view text) : tNoxScriptMegaString() { text_ = text; }

private:
    tNoxScriptAttributes own_{vaPublic, vfStaticType};
    std::string text_;
};

class tNoxScriptMegaStringRef : public tNoxScriptStringScalarForm<tNoxScriptStringRef, true> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaStringRef)
};

class tNoxScriptMegaStringItemRef : public tNoxScriptMegaStringRef {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaStringItemRef)
};

class tNoxScriptMegaStringArray : public tNoxScriptStringArrayForm<tNoxScriptStringArray, false> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaStringArray)
    tNoxScriptMegaStringArray() {
        ownHome_.Attributes.Flags = vfStaticType | vfDynamicArray;
        Bind(&ownHome_);
    }

private:
    tNoxScriptArrayHome<std::string> ownHome_;
};

class tNoxScriptMegaStringArrayRef : public tNoxScriptStringArrayForm<tNoxScriptStringArrayRef, true> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaStringArrayRef)
};

using tNoxScriptMegaStringArrayValues = std::vector<std::string>;

extern template class tNoxScriptStringArrayForm<tNoxScriptStringArray, false>;
extern template class tNoxScriptStringArrayForm<tNoxScriptStringArrayRef, true>;

} // namespace velmoran

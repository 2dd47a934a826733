// Variant values: a variable that holds one value of any other kind, or
// nothing (empty). The variant owns a separate variable of its content's
// family and replaces it when it is given a value of another class. It is the
// dialect's default type, the result of "Exec" and the element type of the
// arrays "Array" builds. Reading a variant in an expression yields its
// content; storing into one goes through TryAssign.
#pragma once

#include "script/core/NoxScriptValueForms.h"

#include <memory>
#include <string>
#include <vector>

namespace velmoran {

// The content of one variant or one variant array element: never a variant
// and never an array. Copying a cell copies the content as a detached value
// (an object content shares its scope, as objects always do), so variant
// arrays copy, resize and clear like the arrays of any other family.
class tNoxScriptVariantCell {
public:
    tNoxScriptVariantCell() = default;
    explicit tNoxScriptVariantCell(std::unique_ptr<tNoxScriptVariable> content)
        : content_(std::move(content)) {}
    tNoxScriptVariantCell(const tNoxScriptVariantCell& other) { CopyContent(other.Get()); }
    tNoxScriptVariantCell& operator=(const tNoxScriptVariantCell& other) {
        CopyContent(other.Get());
        return *this;
    }
    tNoxScriptVariantCell(tNoxScriptVariantCell&&) noexcept = default;
    tNoxScriptVariantCell& operator=(tNoxScriptVariantCell&&) noexcept = default;

    tNoxScriptVariable* Get() const { return content_.get(); }
    bool IsEmpty() const { return content_ == nullptr; }
    // Takes Content over; the old content is released after the new one is
    // in place, so Content may have come from inside the old one.
    void Reset(std::unique_ptr<tNoxScriptVariable> content = nullptr);
    std::unique_ptr<tNoxScriptVariable> Release() { return std::move(content_); }
    // Content's value as this cell's content: copied into the existing
    // content when that is of exactly Content's class, else a detached copy
    // (MakeValue) replaces it; null empties the cell. False, and the cell
    // unchanged, when Content's class makes no detached copies.
    bool CopyContent(const tNoxScriptVariable* content);

private:
    std::unique_ptr<tNoxScriptVariable> content_;
};

class tNoxScriptVariant : public tNoxScriptVariable {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptVariant)

    tNoxScriptVariant() { ValueKind = vkVariant; }

    // ---- the variant protocol ----

    // The content; arrays: the element at the current index. Null when empty.
    virtual tNoxScriptVariable* GetValue() const = 0;
    // Replaces the content and takes Value over: a variant Value gives up its
    // content and is then released; null empties. Arrays: the element at the
    // current index. An array Value is no content and is released unused.
    virtual void SetValue(std::unique_ptr<tNoxScriptVariable> value) = 0;
    // The content's value kind; 0 when empty.
    uint8_t GetHeldKind() const;
    // Arrays: element Index (null outside the elements); scalars: the content.
    virtual tNoxScriptVariable* GetValueAt(int32_t index) const;
    // Arrays: replaces element Index, taking Value over as SetValue does, and
    // answers true; false outside the elements. Scalars answer false.
    virtual bool SetValueAt(int32_t index, std::unique_ptr<tNoxScriptVariable> value);
    // The same with a detached copy of Value (of its content when Value is a
    // variant); the caller keeps Value.
    bool SetValueAt(int32_t index, const tNoxScriptVariable* value);

    // ---- item and variable operations ----

    // The variable's check with no result item: the content's kind is not
    // known until the script runs.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    int32_t PrepareDirect(tNoxScriptState& state) override;
    // True while nothing is held (arrays: at the current index).
    bool IsEmpty() const override { return GetValue() == nullptr; }

protected:
    // What a variant or an array stores from Value: Value itself, or its
    // content when it is a variant (null when that is empty or an array was
    // given).
    static std::unique_ptr<tNoxScriptVariable> ContentOf(std::unique_ptr<tNoxScriptVariable> value);
    // Gives up the content (arrays: the current element's), leaving it empty.
    virtual std::unique_ptr<tNoxScriptVariable> ReleaseValue() = 0;
};

class tNoxScriptVariantRef : public tNoxScriptVariant {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptVariantRef)
};

class tNoxScriptVariantArray : public tNoxScriptArrayPart<tNoxScriptVariant> {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptVariantArray)
};

class tNoxScriptVariantArrayRef : public tNoxScriptArrayPart<tNoxScriptVariant> {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptVariantArrayRef)
};

class tNoxScriptMegaVariant;
class tNoxScriptMegaVariantRef;
class tNoxScriptMegaVariantItemRef;
class tNoxScriptMegaVariantArray;
class tNoxScriptMegaVariantArrayRef;

struct tNoxScriptVariantFamily {
    using Element = tNoxScriptVariantCell;
    using Value = tNoxScriptMegaVariant;
    using Ref = tNoxScriptMegaVariantRef;
    using ItemRef = tNoxScriptMegaVariantItemRef;
    using Array = tNoxScriptMegaVariantArray;
    using ArrayRef = tNoxScriptMegaVariantArrayRef;
};

// Value, Ref and ItemRef: the content lives in one cell, the value's own or
// a target's.
template <typename Base, bool Reference>
class tNoxScriptVariantScalarForm : public tNoxScriptScalarForm<tNoxScriptVariantFamily, Base, Reference> {
public:
    tNoxScriptFlagRule ForcedFlags() const override { return {0, vfStaticType | vfDynamicArray}; }

    tNoxScriptVariable* GetValue() const override;
    void SetValue(std::unique_ptr<tNoxScriptVariable> value) override;
    const tNoxScriptVariable* HeldVariable() const override { return GetValue(); }

    // The content, so that every reading of a variant yields what it holds;
    // an empty variant answers itself.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    // The content's text; "EMPTY" when empty.
    std::string GetText() const override;
    // Any value that is no array: a variant stands for its content (an empty
    // one empties this variant), an item reference for its target. A content
    // of exactly the source's class takes the value in place; otherwise a
    // detached copy of the source becomes the content.
    bool TryAssign(const tNoxScriptItem& source) override;
    void AssignSameClass(const tNoxScriptVariable& source) override;
    void ClearValue() override;
    // A value releases its content; references release nothing.
    void FreeContent() override;

protected:
    std::unique_ptr<tNoxScriptVariable> ReleaseValue() override;
};

// Array and ArrayRef: one cell per element.
template <typename Base, bool Reference>
class tNoxScriptVariantArrayForm
    : public tNoxScriptArrayForm<tNoxScriptVariantFamily, Base, tNoxScriptArrayHome<tNoxScriptVariantCell>,
                                 Reference> {
public:
    tNoxScriptFlagRule ForcedFlags() const override { return {0, vfStaticType}; }

    tNoxScriptVariable* GetValue() const override { return GetValueAt(this->GetIndex()); }
    void SetValue(std::unique_ptr<tNoxScriptVariable> value) override {
        SetValueAt(this->GetIndex(), std::move(value));
    }
    tNoxScriptVariable* GetValueAt(int32_t index) const override;
    using Base::SetValueAt;
    bool SetValueAt(int32_t index, std::unique_ptr<tNoxScriptVariable> value) override;
    const tNoxScriptVariable* HeldVariableAt(int32_t index) const override { return GetValueAt(index); }

    // The text of the element at the current index; "EMPTY" when it is empty.
    std::string GetText() const override;
    // Any array: each element becomes a detached copy of the source's element
    // (empty variant elements stay empty). The dimensions stay.
    bool TryAssign(const tNoxScriptItem& source) override;
    // The elements as TryAssign copies them, then the dimensions.
    void AssignSameClass(const tNoxScriptVariable& source) override;
    // Empties every element, from the last to the first.
    void ClearValue() override;

protected:
    std::unique_ptr<tNoxScriptVariable> ReleaseValue() override;
};

class tNoxScriptMegaVariant : public tNoxScriptVariantScalarForm<tNoxScriptVariant, false> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaVariant)
    tNoxScriptMegaVariant() { Bind(&own_, &cell_); }
    // A variant holding Value (taken over as SetValue does).
    explicit tNoxScriptMegaVariant(std::unique_ptr<tNoxScriptVariable> value) : tNoxScriptMegaVariant() {
        SetValue(std::move(value));
    }

private:
    tNoxScriptAttributes own_;
    tNoxScriptVariantCell cell_;
};

class tNoxScriptMegaVariantRef : public tNoxScriptVariantScalarForm<tNoxScriptVariantRef, true> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaVariantRef)
};

class tNoxScriptMegaVariantItemRef : public tNoxScriptMegaVariantRef {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaVariantItemRef)
};

class tNoxScriptMegaVariantArray : public tNoxScriptVariantArrayForm<tNoxScriptVariantArray, false> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaVariantArray)
    tNoxScriptMegaVariantArray() {
        ownHome_.Attributes.Flags = vfDynamicArray;
        Bind(&ownHome_);
    }

private:
    tNoxScriptArrayHome<tNoxScriptVariantCell> ownHome_;
};

class tNoxScriptMegaVariantArrayRef : public tNoxScriptVariantArrayForm<tNoxScriptVariantArrayRef, true> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaVariantArrayRef)
};

using tNoxScriptMegaVariantArrayValues = std::vector<tNoxScriptVariantCell>;

extern template class tNoxScriptVariantScalarForm<tNoxScriptVariant, false>;
extern template class tNoxScriptVariantScalarForm<tNoxScriptVariantRef, true>;
extern template class tNoxScriptVariantArrayForm<tNoxScriptVariantArray, false>;
extern template class tNoxScriptVariantArrayForm<tNoxScriptVariantArrayRef, true>;

} // namespace velmoran

// The five forms every value family comes in: value, Ref (a second name for
// another variable's storage), ItemRef (an array element, re-aimed by the
// element operator), Array and ArrayRef. The families instantiate these
// templates with their element type and add their own protocol on top.
//
// Storage never moves once a variable exists. A reference reaches its target
// through pointer cells; an element reference's value cell is re-aimed at
// each evaluation, and binders that keep such a holder cell re-read it every
// time.
#pragma once

#include "script/core/NoxScriptVariable.h"

#include <algorithm>
#include <memory>
#include <typeinfo>
#include <vector>

namespace velmoran {

// The fields every array owns; an ArrayRef reaches another array's through
// one pointer. DimensionData follows Dimensions, so that a binder holding its
// address survives a dimension list that is reallocated.
struct tNoxScriptArrayShape {
    tArrayDimensions Dimensions;
    tArrayDimension* DimensionData = nullptr;
    tNoxScriptAttributes Attributes;
    int32_t Index = 0;

    void SyncDimensions() { DimensionData = Dimensions.empty() ? nullptr : Dimensions.data(); }
};

// An array's fields and its elements.
template <typename Element>
struct tNoxScriptArrayHome : tNoxScriptArrayShape {
    std::vector<Element> Elements;

    int32_t Length() const { return static_cast<int32_t>(Elements.size()); }
    Element* At(int32_t index) {
        return index >= 0 && index < Length() ? &Elements[static_cast<size_t>(index)] : nullptr;
    }
};

// The shape operations of an array class of any family: flags and access,
// dimensions and the current index, reached through the shape pointer.
template <typename Base>
class tNoxScriptArrayPart : public Base {
public:
    NOX_SCRIPT_ABSTRACT_ITEM_CLASS(tNoxScriptArrayPart)

    tNoxScriptAttributes* Attributes() const override {
        return shape_ != nullptr ? &shape_->Attributes : nullptr;
    }
    void SetDimensionCount(uint8_t count) override {
        if (shape_ == nullptr) return;
        shape_->Dimensions.resize(count);
        shape_->SyncDimensions();
    }
    int32_t GetDimensionCount() const override {
        return shape_ != nullptr ? static_cast<int32_t>(shape_->Dimensions.size()) : 0;
    }
    void SetDimension(int32_t index, tArrayDimension dimension) override {
        if (shape_ != nullptr && index >= 0 && index < GetDimensionCount())
            shape_->Dimensions[static_cast<size_t>(index)] = dimension;
    }
    tArrayDimension GetDimension(int32_t index) const override {
        if (shape_ == nullptr || index < 0 || index >= GetDimensionCount()) return {0, 0};
        return shape_->Dimensions[static_cast<size_t>(index)];
    }
    void SetIndex(int32_t index) override {
        if (shape_ != nullptr) shape_->Index = index;
    }
    int32_t GetIndex() const override { return shape_ != nullptr ? shape_->Index : 0; }
    bool IsArray() const override { return true; }
    // Only fixed dimensions are offered: a dynamic array may resize its list.
    bool GetDimensionStorage(tNoxScriptDimensionStorage& storage) const override {
        storage = {};
        if (shape_ == nullptr || this->IsDynamicArray() || shape_->Dimensions.empty()) return false;
        storage.Address = shape_->DimensionData;
        storage.Holder = &shape_->DimensionData;
        storage.RecordSize = sizeof(tArrayDimension);
        return true;
    }

protected:
    // The array's own shape, or its target's for an ArrayRef.
    tNoxScriptArrayShape* shape_ = nullptr;
};

// Scalar forms of a family (value, Ref, ItemRef): the (access, flags) pair
// and the value are reached through two cells. A value aims them at its own
// fields; a Ref at its target's; the element operator re-aims an ItemRef's
// value cell at each evaluation. Family names the family's classes (Value,
// Ref, Array).
template <typename Family, typename Base, bool Reference>
class tNoxScriptScalarForm : public Base {
public:
    using Element = typename Family::Element;

    tNoxScriptAttributes* Attributes() const override { return attributesRef_; }
    bool IsArray() const override { return false; }
    Element* Slot() const { return static_cast<Element*>(valueRef_); }

    void TakeValueFrom(tNoxScriptVariable& source) override {
        auto* from = dynamic_cast<tNoxScriptScalarForm*>(&source);
        if (from == nullptr || Slot() == nullptr || from->Slot() == nullptr) return;
        using std::swap;
        swap(*Slot(), *from->Slot());
    }

    // Aims the cells (a Ref at its target, an ItemRef at an element).
    void Bind(tNoxScriptAttributes* attributes, Element* value) {
        attributesRef_ = attributes;
        valueRef_ = value;
    }
    void Aim(Element* value) { valueRef_ = value; }

    std::unique_ptr<tNoxScriptVariable> MakeRef(tNoxScriptLocator at) const override {
        auto ref = std::make_unique<typename Family::Ref>();
        ref->Bind(attributesRef_, Slot());
        this->PlaceNew(*ref, at);
        return ref;
    }
    std::unique_ptr<tNoxScriptVariable> MakeArray(tNoxScriptLocator at) const override {
        if constexpr (Reference) {
            return nullptr;
        } else {
            auto array = std::make_unique<typename Family::Array>();
            this->PlaceNew(*array, at);
            return array;
        }
    }
    // A value answers its clone; a reference a new value at its own location
    // holding the target's pair and value.
    std::unique_ptr<tNoxScriptVariable> MakeValue(int32_t /*index*/) const override {
        if constexpr (!Reference) {
            return std::unique_ptr<tNoxScriptVariable>(
                static_cast<tNoxScriptVariable*>(this->Clone().release()));
        } else {
            auto value = std::make_unique<typename Family::Value>();
            value->PlaceAt(this);
            if (attributesRef_ != nullptr) *value->Attributes() = *attributesRef_;
            if (Slot() != nullptr) *value->Slot() = *Slot();
            return value;
        }
    }

protected:
    void CopyAttributesFrom(const tNoxScriptVariable& source) override {
        if constexpr (Reference) {
            const auto* ref = dynamic_cast<const tNoxScriptScalarForm*>(&source);
            if (ref == nullptr) return;
            if (attributesRef_ == nullptr)
                attributesRef_ = ref->attributesRef_;
            else if (ref->attributesRef_ != nullptr)
                *attributesRef_ = *ref->attributesRef_;
            if (valueRef_ == nullptr) valueRef_ = ref->valueRef_;
        } else {
            tNoxScriptVariable::CopyAttributesFrom(source);
        }
    }
    // The storage answer of the three forms: a value its own address, a Ref
    // its target's address and its value cell, an ItemRef only the cell.
    bool DescribeStorage(tNoxScriptStorage& storage, int32_t width, uint8_t typeCode, bool elementRef) const {
        storage = {};
        if (attributesRef_ == nullptr) return false;
        storage.Address = elementRef ? nullptr : valueRef_;
        storage.Holder = Reference ? const_cast<void**>(&valueRef_) : nullptr;
        storage.Width = width;
        storage.TypeCode = typeCode;
        return true;
    }

    tNoxScriptAttributes* attributesRef_ = nullptr;
    void* valueRef_ = nullptr; // an Element*; void* so that binders may hold the cell
};

// Array forms of a family (Array, ArrayRef) over the family's home; the
// elements are one flat vector, the first dimension varying fastest.
template <typename Family, typename Base, typename Home, bool Reference>
class tNoxScriptArrayForm : public Base {
public:
    using Element = typename Family::Element;

    Home* GetHome() const { return home_; }
    void Bind(Home* home) {
        home_ = home;
        this->shape_ = home;
    }
    Element* ElementAt(int32_t index) const { return home_ != nullptr ? home_->At(index) : nullptr; }

    // A negative count counts as 0; new elements are empty, kept ones stay.
    void SetCount(int32_t count) override {
        if (home_ == nullptr) return;
        home_->Elements.resize(static_cast<size_t>(std::max(count, 0)));
    }
    int32_t GetCount() const override { return home_ != nullptr ? home_->Length() : 0; }
    void ClearValue() override {
        if (home_ == nullptr) return;
        for (auto it = home_->Elements.rbegin(); it != home_->Elements.rend(); ++it) *it = Element{};
    }
    void FreeContent() override {
        if constexpr (!Reference) {
            home_->Dimensions.clear();
            home_->SyncDimensions();
            std::vector<Element>().swap(home_->Elements);
        }
    }

    std::unique_ptr<tNoxScriptVariable> MakeRef(tNoxScriptLocator at) const override {
        auto ref = std::make_unique<typename Family::ArrayRef>();
        ref->Bind(home_);
        this->PlaceNew(*ref, at);
        return ref;
    }
    // Aimed at the array's pair and first element.
    std::unique_ptr<tNoxScriptVariable> MakeItemRef(tNoxScriptLocator at) const override {
        auto ref = std::make_unique<typename Family::ItemRef>();
        ref->Bind(home_ != nullptr ? &home_->Attributes : nullptr, ElementAt(0));
        this->PlaceNew(*ref, at);
        return ref;
    }
    std::unique_ptr<tNoxScriptVariable> MakeArray(tNoxScriptLocator /*at*/) const override { return nullptr; }
    // A value at the array's location holding element Index (an empty value
    // outside the elements) and the array's pair.
    std::unique_ptr<tNoxScriptVariable> MakeValue(int32_t index) const override {
        auto value = std::make_unique<typename Family::Value>();
        value->PlaceAt(this);
        if (home_ != nullptr) *value->Attributes() = home_->Attributes;
        if (const Element* element = ElementAt(index)) *value->Slot() = *element;
        return value;
    }
    bool PointItemRef(tNoxScriptVariable& itemRef, int32_t index) const override {
        // Every access of an element re-aims its reference: the exact type,
        // which the element operator always passes, is tested before the
        // costly cast.
        using tItemRef = typename Family::ItemRef;
        auto* ref = typeid(itemRef) == typeid(tItemRef) ? static_cast<tItemRef*>(&itemRef)
                                                        : dynamic_cast<tItemRef*>(&itemRef);
        Element* element = ElementAt(index);
        if (ref == nullptr || element == nullptr) return false;
        ref->Aim(element);
        return true;
    }

    // The elements and then the dimension list of an array of the family.
    void AssignSameClass(const tNoxScriptVariable& source) override {
        const Home* from = HomeOf(source);
        if (from == nullptr || from == home_ || home_ == nullptr) return;
        this->SetCount(from->Length());
        if (GetCount() != from->Length()) return;
        std::copy(from->Elements.begin(), from->Elements.end(), home_->Elements.begin());
        home_->Dimensions = from->Dimensions;
        home_->SyncDimensions();
    }

    void TakeValueFrom(tNoxScriptVariable& source) override {
        Home* from = HomeOf(source);
        if (from == nullptr || from == home_ || home_ == nullptr) return;
        home_->Elements.swap(from->Elements);
        home_->Dimensions.swap(from->Dimensions);
        home_->SyncDimensions();
        from->SyncDimensions();
    }

    // The home of an Array or ArrayRef of this family, or null.
    static Home* HomeOf(const tNoxScriptItem& item) {
        if (const auto* array = dynamic_cast<const typename Family::Array*>(&item)) return array->GetHome();
        if (const auto* ref = dynamic_cast<const typename Family::ArrayRef*>(&item)) return ref->GetHome();
        return nullptr;
    }

protected:
    void CopyAttributesFrom(const tNoxScriptVariable& source) override {
        if constexpr (Reference) {
            if (home_ == nullptr) {
                Bind(HomeOf(source));
                return;
            }
        }
        tNoxScriptVariable::CopyAttributesFrom(source);
    }

    Home* home_ = nullptr;
};

} // namespace velmoran

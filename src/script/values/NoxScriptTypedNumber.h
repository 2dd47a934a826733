// The typed number families: seven integer widths and three float formats,
// each in the five forms, generated from one set of templates over the stored
// C++ type. Declarations make these; the operators bind to their storage.
//
// The unsigned integer arrays keep their element count apart from their
// storage and allocate on demand, and they expose their buffer so that the
// element operator can index raw memory; the other arrays resize at once.
#pragma once

#include "script/values/NoxScriptNumber.h"

#include <algorithm>
#include <vector>

namespace velmoran {

template <typename T>
class tNoxScriptTypedNumber;
template <typename T>
class tNoxScriptTypedNumberRef;
template <typename T>
class tNoxScriptTypedNumberItemRef;
template <typename T>
class tNoxScriptTypedNumberArray;
template <typename T>
class tNoxScriptTypedNumberArrayRef;

// The classes of one family, for the five-form machinery.
template <typename T>
struct tNoxScriptNumberFamily {
    using Element = T;
    using Value = tNoxScriptTypedNumber<T>;
    using Ref = tNoxScriptTypedNumberRef<T>;
    using ItemRef = tNoxScriptTypedNumberItemRef<T>;
    using Array = tNoxScriptTypedNumberArray<T>;
    using ArrayRef = tNoxScriptTypedNumberArrayRef<T>;
};

template <typename T>
using tNoxScriptNumberValueBase =
    std::conditional_t<std::is_floating_point_v<T>, tNoxScriptFloatNumber, tNoxScriptIntegerNumber>;
template <typename T>
using tNoxScriptNumberRefBase =
    std::conditional_t<std::is_floating_point_v<T>, tNoxScriptFloatNumberRef, tNoxScriptIntegerNumberRef>;
template <typename T>
using tNoxScriptNumberArrayBase =
    std::conditional_t<std::is_floating_point_v<T>, tNoxScriptFloatNumberArray, tNoxScriptIntegerNumberArray>;
template <typename T>
using tNoxScriptNumberArrayRefBase =
    std::conditional_t<std::is_floating_point_v<T>, tNoxScriptFloatNumberArrayRef,
                       tNoxScriptIntegerNumberArrayRef>;

// ---- scalar forms ------------------------------------------------------------------

template <typename T, typename Base, bool Reference>
class tNoxScriptNumberScalarForm : public tNoxScriptScalarForm<tNoxScriptNumberFamily<T>, Base, Reference> {
public:
    tNoxScriptFlagRule ForcedFlags() const override { return {vfPersistent | vfStaticType, vfDynamicArray}; }

    // An unbound reference reads 0 and ignores writes.
    long double GetFloat() const override { return this->Slot() != nullptr ? LoadFloat(*this->Slot()) : 0; }
    void SetFloat(long double value) override {
        if (T* slot = this->Slot()) StoreFloat(*slot, value);
    }
    int64_t GetInt64() const override { return this->Slot() != nullptr ? LoadInt64(*this->Slot()) : 0; }
    void SetInt64(int64_t value) override {
        if (T* slot = this->Slot()) StoreInt64(*slot, value);
    }
};

// A value: declared variables, constants, literals, results.
template <typename T>
class tNoxScriptTypedNumber : public tNoxScriptNumberScalarForm<T, tNoxScriptNumberValueBase<T>, false> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptTypedNumber)

    tNoxScriptTypedNumber() { this->Bind(&own_, &value_); }
    explicit tNoxScriptTypedNumber(T value) : tNoxScriptTypedNumber() { value_ = value; }

    bool GetStorage(tNoxScriptStorage& storage) const override {
        return this->DescribeStorage(storage, kNoxScriptWidthOf<T>, kNoxScriptTypeCodeOf<T>, false);
    }

private:
    tNoxScriptAttributes own_{vaPublic, vfPersistent | vfStaticType};
    T value_{};
};

// A second name for another variable's storage.
template <typename T>
class tNoxScriptTypedNumberRef : public tNoxScriptNumberScalarForm<T, tNoxScriptNumberRefBase<T>, true> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptTypedNumberRef)

    bool GetStorage(tNoxScriptStorage& storage) const override {
        return this->DescribeStorage(storage, kNoxScriptWidthOf<T>, kNoxScriptTypeCodeOf<T>, false);
    }
};

// An array element, re-aimed by the element operator: its address is known
// only through its holder cell.
template <typename T>
class tNoxScriptTypedNumberItemRef : public tNoxScriptTypedNumberRef<T> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptTypedNumberItemRef)

    bool GetStorage(tNoxScriptStorage& storage) const override {
        return this->DescribeStorage(storage, kNoxScriptWidthOf<T>, kNoxScriptTypeCodeOf<T>, true);
    }
};

// ---- array forms -----------------------------------------------------------------

// The fields of a number array. Buffer always points at the first stored
// element (null when there is none) and Allocated counts the stored
// elements: direct element readers check against it, so they never index
// storage that is not there. Count is the logical element count, which the
// unsigned families let run ahead of the storage until it is allocated.
template <typename T>
struct tNoxScriptNumberArrayHome : tNoxScriptArrayHome<T> {
    void* Buffer = nullptr;
    int32_t Count = 0;
    int32_t Allocated = 0;

    void Resize(int32_t length) {
        this->Elements.resize(static_cast<size_t>(length));
        Sync();
    }
    void Release() {
        std::vector<T>().swap(this->Elements);
        Sync();
    }
    void Sync() {
        Buffer = this->Elements.empty() ? nullptr : this->Elements.data();
        Allocated = this->Length();
    }
    // Brings storage that lags behind the count up to it.
    void CatchUp(bool zeroFill) {
        if (this->Length() == Count) return;
        Resize(Count);
        if (zeroFill) std::fill(this->Elements.begin(), this->Elements.end(), T{});
    }
};

template <typename T, typename Base, bool Reference>
class tNoxScriptNumberArrayForm
    : public tNoxScriptArrayForm<tNoxScriptNumberFamily<T>, Base, tNoxScriptNumberArrayHome<T>, Reference> {
    using Form =
        tNoxScriptArrayForm<tNoxScriptNumberFamily<T>, Base, tNoxScriptNumberArrayHome<T>, Reference>;

public:
    // Storage follows the count on demand (unsigned families) or at once.
    static constexpr bool kOnDemand = std::is_integral_v<T> && std::is_unsigned_v<T>;

    tNoxScriptFlagRule ForcedFlags() const override { return {vfStaticType, 0}; }

    // Element Index, or null outside the elements. Storage that lags behind
    // the count is caught up first, so that no write within the count is lost.
    T* Slot(int32_t index) const {
        CatchUpStorage();
        return this->ElementAt(index);
    }
    void CatchUpStorage() const {
        if constexpr (kOnDemand) {
            if (tNoxScriptNumberArrayHome<T>* home = this->GetHome()) home->CatchUp(true);
        }
    }

    // The scalar accessors act on the element at the current index; reading
    // outside the elements yields 0 and writing there does nothing.
    long double GetFloat() const override { return GetFloatAt(this->GetIndex()); }
    void SetFloat(long double value) override { SetFloatAt(this->GetIndex(), value); }
    int64_t GetInt64() const override { return GetInt64At(this->GetIndex()); }
    void SetInt64(int64_t value) override { SetInt64At(this->GetIndex(), value); }
    long double GetFloatAt(int32_t index) const override {
        const T* element = Slot(index);
        return element != nullptr ? LoadFloat(*element) : 0;
    }
    void SetFloatAt(int32_t index, long double value) override {
        if (T* element = Slot(index)) StoreFloat(*element, value);
    }
    int64_t GetInt64At(int32_t index) const override {
        const T* element = Slot(index);
        return element != nullptr ? LoadInt64(*element) : 0;
    }
    void SetInt64At(int32_t index, int64_t value) override {
        if (T* element = Slot(index)) StoreInt64(*element, value);
    }

    bool PointItemRef(tNoxScriptVariable& itemRef, int32_t index) const override {
        CatchUpStorage();
        return Form::PointItemRef(itemRef, index);
    }

    void SetCount(int32_t count) override;
    int32_t GetCount() const override;
    void AllocateStorage(bool zeroFill) override;
    void FreeStorage() override;
    void FreeContent() override;
    bool GetArrayStorage(tNoxScriptArrayStorage& storage) const override;
    bool GetElementStorage(tNoxScriptArrayStorage& storage) const override;
    void AssignSameClass(const tNoxScriptVariable& source) override;
    // The elements exchanged as the base does, with the buffer fields and
    // counts that go with them.
    void TakeValueFrom(tNoxScriptVariable& source) override;
    bool TryAssign(const tNoxScriptItem& source) override;
};

template <typename T>
class tNoxScriptTypedNumberArray : public tNoxScriptNumberArrayForm<T, tNoxScriptNumberArrayBase<T>, false> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptTypedNumberArray)

    // Created empty, of static type and with dynamic dimensions until a
    // declaration gives bounds.
    tNoxScriptTypedNumberArray() {
        ownHome_.Attributes.Flags = vfStaticType | vfDynamicArray;
        this->Bind(&ownHome_);
    }

private:
    tNoxScriptNumberArrayHome<T> ownHome_;
};

template <typename T>
class tNoxScriptTypedNumberArrayRef
    : public tNoxScriptNumberArrayForm<T, tNoxScriptNumberArrayRefBase<T>, true> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptTypedNumberArrayRef)
};

// ---- the families ------------------------------------------------------------------

using tNoxScriptByteNumber = tNoxScriptTypedNumber<uint8_t>;
using tNoxScriptByteNumberRef = tNoxScriptTypedNumberRef<uint8_t>;
using tNoxScriptByteNumberItemRef = tNoxScriptTypedNumberItemRef<uint8_t>;
using tNoxScriptByteNumberArray = tNoxScriptTypedNumberArray<uint8_t>;
using tNoxScriptByteNumberArrayRef = tNoxScriptTypedNumberArrayRef<uint8_t>;
using tNoxScriptByteNumberArrayValues = std::vector<uint8_t>;

using tNoxScriptWordNumber = tNoxScriptTypedNumber<uint16_t>;
using tNoxScriptWordNumberRef = tNoxScriptTypedNumberRef<uint16_t>;
using tNoxScriptWordNumberItemRef = tNoxScriptTypedNumberItemRef<uint16_t>;
using tNoxScriptWordNumberArray = tNoxScriptTypedNumberArray<uint16_t>;
using tNoxScriptWordNumberArrayRef = tNoxScriptTypedNumberArrayRef<uint16_t>;
using tNoxScriptWordNumberArrayValues = std::vector<uint16_t>;

using tNoxScriptDwordNumber = tNoxScriptTypedNumber<uint32_t>;
using tNoxScriptDwordNumberRef = tNoxScriptTypedNumberRef<uint32_t>;
using tNoxScriptDwordNumberItemRef = tNoxScriptTypedNumberItemRef<uint32_t>;
using tNoxScriptDwordNumberArray = tNoxScriptTypedNumberArray<uint32_t>;
using tNoxScriptDwordNumberArrayRef = tNoxScriptTypedNumberArrayRef<uint32_t>;
using tNoxScriptDwordNumberArrayValues = std::vector<uint32_t>;

using tNoxScriptInt8Number = tNoxScriptTypedNumber<int8_t>;
using tNoxScriptInt8NumberRef = tNoxScriptTypedNumberRef<int8_t>;
using tNoxScriptInt8NumberItemRef = tNoxScriptTypedNumberItemRef<int8_t>;
using tNoxScriptInt8NumberArray = tNoxScriptTypedNumberArray<int8_t>;
using tNoxScriptInt8NumberArrayRef = tNoxScriptTypedNumberArrayRef<int8_t>;
using tNoxScriptInt8NumberArrayValues = std::vector<int8_t>;

using tNoxScriptInt16Number = tNoxScriptTypedNumber<int16_t>;
using tNoxScriptInt16NumberRef = tNoxScriptTypedNumberRef<int16_t>;
using tNoxScriptInt16NumberItemRef = tNoxScriptTypedNumberItemRef<int16_t>;
using tNoxScriptInt16NumberArray = tNoxScriptTypedNumberArray<int16_t>;
using tNoxScriptInt16NumberArrayRef = tNoxScriptTypedNumberArrayRef<int16_t>;
using tNoxScriptInt16NumberArrayValues = std::vector<int16_t>;

using tNoxScriptInt32Number = tNoxScriptTypedNumber<int32_t>;
using tNoxScriptInt32NumberRef = tNoxScriptTypedNumberRef<int32_t>;
using tNoxScriptInt32NumberItemRef = tNoxScriptTypedNumberItemRef<int32_t>;
using tNoxScriptInt32NumberArray = tNoxScriptTypedNumberArray<int32_t>;
using tNoxScriptInt32NumberArrayRef = tNoxScriptTypedNumberArrayRef<int32_t>;
using tNoxScriptInt32NumberArrayValues = std::vector<int32_t>;

using tNoxScriptInt64Number = tNoxScriptTypedNumber<int64_t>;
using tNoxScriptInt64NumberRef = tNoxScriptTypedNumberRef<int64_t>;
using tNoxScriptInt64NumberItemRef = tNoxScriptTypedNumberItemRef<int64_t>;
using tNoxScriptInt64NumberArray = tNoxScriptTypedNumberArray<int64_t>;
using tNoxScriptInt64NumberArrayRef = tNoxScriptTypedNumberArrayRef<int64_t>;
using tNoxScriptInt64NumberArrayValues = std::vector<int64_t>;

using tNoxScriptSingleNumber = tNoxScriptTypedNumber<float>;
using tNoxScriptSingleNumberRef = tNoxScriptTypedNumberRef<float>;
using tNoxScriptSingleNumberItemRef = tNoxScriptTypedNumberItemRef<float>;
using tNoxScriptSingleNumberArray = tNoxScriptTypedNumberArray<float>;
using tNoxScriptSingleNumberArrayRef = tNoxScriptTypedNumberArrayRef<float>;
using tNoxScriptSingleNumberArrayValues = std::vector<float>;

using tNoxScriptDoubleNumber = tNoxScriptTypedNumber<double>;
using tNoxScriptDoubleNumberRef = tNoxScriptTypedNumberRef<double>;
using tNoxScriptDoubleNumberItemRef = tNoxScriptTypedNumberItemRef<double>;
using tNoxScriptDoubleNumberArray = tNoxScriptTypedNumberArray<double>;
using tNoxScriptDoubleNumberArrayRef = tNoxScriptTypedNumberArrayRef<double>;
using tNoxScriptDoubleNumberArrayValues = std::vector<double>;

// Elements sit sizeof(long double) apart; GetStorage still reports width 10.
using tNoxScriptExtendedNumber = tNoxScriptTypedNumber<long double>;
using tNoxScriptExtendedNumberRef = tNoxScriptTypedNumberRef<long double>;
using tNoxScriptExtendedNumberItemRef = tNoxScriptTypedNumberItemRef<long double>;
using tNoxScriptExtendedNumberArray = tNoxScriptTypedNumberArray<long double>;
using tNoxScriptExtendedNumberArrayRef = tNoxScriptTypedNumberArrayRef<long double>;
using tNoxScriptExtendedNumberArrayValues = std::vector<long double>;

// The ten families are instantiated once, in NoxScriptTypedNumber.cpp.
#define NOX_SCRIPT_EXTERN_NUMBER_FAMILY(T)                                                                   \
    extern template class tNoxScriptNumberArrayForm<T, tNoxScriptNumberArrayBase<T>, false>;                 \
    extern template class tNoxScriptNumberArrayForm<T, tNoxScriptNumberArrayRefBase<T>, true>;               \
    extern template class tNoxScriptTypedNumber<T>;                                                          \
    extern template class tNoxScriptTypedNumberRef<T>;                                                       \
    extern template class tNoxScriptTypedNumberItemRef<T>;                                                   \
    extern template class tNoxScriptTypedNumberArray<T>;                                                     \
    extern template class tNoxScriptTypedNumberArrayRef<T>;

NOX_SCRIPT_EXTERN_NUMBER_FAMILY(uint8_t)
NOX_SCRIPT_EXTERN_NUMBER_FAMILY(uint16_t)
NOX_SCRIPT_EXTERN_NUMBER_FAMILY(uint32_t)
NOX_SCRIPT_EXTERN_NUMBER_FAMILY(int8_t)
NOX_SCRIPT_EXTERN_NUMBER_FAMILY(int16_t)
NOX_SCRIPT_EXTERN_NUMBER_FAMILY(int32_t)
NOX_SCRIPT_EXTERN_NUMBER_FAMILY(int64_t)
NOX_SCRIPT_EXTERN_NUMBER_FAMILY(float)
NOX_SCRIPT_EXTERN_NUMBER_FAMILY(double)
NOX_SCRIPT_EXTERN_NUMBER_FAMILY(long double)

#undef NOX_SCRIPT_EXTERN_NUMBER_FAMILY

} // namespace velmoran

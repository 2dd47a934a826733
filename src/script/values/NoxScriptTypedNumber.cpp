/*
 * Implements the count, storage and assignment operations of typed number arrays. In the on-demand
 * forms Count may run ahead of Elements: SetCount can merely record a size, and GetCount or
 * AllocateStorage later brings the storage up to it. The other forms resize at once. Code that
 * writes straight into Elements therefore needs the storage to have caught up first. Assignment
 * copies whole ranges between homes of one element type and otherwise converts element by element
 * through the number interface.
 */
#include "script/values/NoxScriptTypedNumber.h"

#include <utility>

namespace velmoran {

template <typename T, typename Base, bool Reference>
void tNoxScriptNumberArrayForm<T, Base, Reference>::SetCount(int32_t count) {
    tNoxScriptNumberArrayHome<T>* home = this->GetHome();
    if (home == nullptr) return;
    // A negative count is treated as zero, so -3 empties the array.
    count = std::max(count, 0);
    if constexpr (kOnDemand) {
        // The recorded count is compared, not the storage length. With Count 4 and no storage,
        // SetCount(6) only records 6; with four elements allocated it resizes them to six.
        if (count == home->Count) return;
        home->Count = count;
        // Empty storage stays empty until the declaration or a count query
        // allocates it.
        if (!home->Elements.empty() && home->Length() != count) home->Resize(count);
    } else {
        if (count != home->Length()) home->Resize(count);
        home->Count = count;
    }
}

template <typename T, typename Base, bool Reference>
int32_t tNoxScriptNumberArrayForm<T, Base, Reference>::GetCount() const {
    tNoxScriptNumberArrayHome<T>* home = this->GetHome();
    if (home == nullptr) return 0;
    if constexpr (kOnDemand) {
        // Although const, this call can allocate: a caller that asks for the count may then rely
        // on the elements being there.
        home->CatchUp(true);
        return home->Count;
    } else {
        return home->Length();
    }
}

template <typename T, typename Base, bool Reference>
void tNoxScriptNumberArrayForm<T, Base, Reference>::AllocateStorage(bool zeroFill) {
    if constexpr (kOnDemand) {
        if (tNoxScriptNumberArrayHome<T>* home = this->GetHome()) home->CatchUp(zeroFill);
    }
}

// The count survives, so the next declaration run allocates zeroed storage of
// the same size again.
template <typename T, typename Base, bool Reference>
void tNoxScriptNumberArrayForm<T, Base, Reference>::FreeStorage() {
    if constexpr (kOnDemand) {
        if (tNoxScriptNumberArrayHome<T>* home = this->GetHome()) home->Release();
    }
}

template <typename T, typename Base, bool Reference>
void tNoxScriptNumberArrayForm<T, Base, Reference>::FreeContent() {
    if constexpr (!Reference) {
        tNoxScriptNumberArrayHome<T>* home = this->GetHome();
        // Unlike FreeStorage, this also forgets the size. Were Count left at 4, the next count
        // query would allocate four elements again. A reference skips all of this, since the
        // content belongs to its target.
        home->Dimensions.clear();
        home->SyncDimensions();
        home->Release();
        home->Count = 0;
    }
}

template <typename T, typename Base, bool Reference>
bool tNoxScriptNumberArrayForm<T, Base, Reference>::GetElementStorage(tNoxScriptArrayStorage& storage) const {
    storage = {};
    tNoxScriptNumberArrayHome<T>* home = this->GetHome();
    if (home == nullptr) return false;
    // The addresses of the home's fields are handed out, not their present values, so a holder
    // reads the current buffer and count through them. They are valid only as long as the home
    // itself lives.
    storage.BufferField = &home->Buffer;
    storage.CountField = &home->Allocated;
    storage.Width = kNoxScriptWidthOf<T>;
    storage.Stride = static_cast<int32_t>(sizeof(T));
    storage.TypeCode = kNoxScriptTypeCodeOf<T>;
    return true;
}

template <typename T, typename Base, bool Reference>
bool tNoxScriptNumberArrayForm<T, Base, Reference>::GetArrayStorage(tNoxScriptArrayStorage& storage) const {
    // Only on-demand forms offer their storage here; the others answer false with a cleared
    // record, though GetElementStorage still describes them.
    if constexpr (kOnDemand) {
        return GetElementStorage(storage);
    } else {
        storage = {};
        return false;
    }
}

template <typename T, typename Base, bool Reference>
void tNoxScriptNumberArrayForm<T, Base, Reference>::TakeValueFrom(tNoxScriptVariable& source) {
    tNoxScriptNumberArrayHome<T>* home = this->GetHome();
    tNoxScriptNumberArrayHome<T>* from = Form::HomeOf(source);
    if (from == nullptr || from == home || home == nullptr) return;
    Form::TakeValueFrom(source);
    // Count is exchanged separately from what the base form takes over, so Source ends with the
    // target's former count. Both homes are synced only after that, when each has its final count.
    std::swap(home->Count, from->Count);
    home->Sync();
    from->Sync();
}

template <typename T, typename Base, bool Reference>
void tNoxScriptNumberArrayForm<T, Base, Reference>::AssignSameClass(const tNoxScriptVariable& source) {
    tNoxScriptNumberArrayHome<T>* home = this->GetHome();
    const tNoxScriptNumberArrayHome<T>* from = Form::HomeOf(source);
    if (home == nullptr || from == nullptr || from == home) return;
    // Asking Source for its count first lets its on-demand storage catch up before Elements is
    // read below.
    const int32_t count = source.GetCount();
    SetCount(count);
    // This is more than a check. For a source of three, SetCount(3) may only record the number;
    // GetCount then allocates the three elements that copy_n writes into. Without it the copy
    // could run into an empty vector.
    if (GetCount() != count) return;
    // An empty on-demand source leaves the target's dimensions as they were.
    if (kOnDemand && count == 0) return;
    std::copy_n(from->Elements.begin(), std::min(from->Length(), count), home->Elements.begin());
    home->Dimensions = from->Dimensions;
    home->SyncDimensions();
}

template <typename T, typename Base, bool Reference>
bool tNoxScriptNumberArrayForm<T, Base, Reference>::TryAssign(const tNoxScriptItem& source) {
    if (source.ValueKind != vkNumber && source.ValueKind != vkVariant) return false;
    const tNoxScriptVariable* from = AsVariable(source);
    tNoxScriptNumberArrayHome<T>* home = this->GetHome();
    if (from == nullptr || !from->IsArray() || home == nullptr) return false;
    const int32_t count = from->GetCount();
    if (!this->MatchCount(count)) return false;
    if (count == 0) return true;

    if (source.ValueKind == vkVariant) {
        // Elements written before a refusal stay written.
        for (int32_t i = 0; i < count; ++i) {
            const tNoxScriptVariable* held = from->HeldVariableAt(i);
            const auto* number = held != nullptr && held->ValueKind == vkNumber
                                     ? dynamic_cast<const tNoxScriptNumber*>(held)
                                     : nullptr;
            if (number == nullptr) return false;
            // The choice is made per element, because one variant array can mix integers and
            // fractions. Integers travel as 64-bit values and so avoid rounding on the way through
            // a floating-point type.
            if (number->IsInteger())
                SetInt64At(i, number->GetInt64());
            else
                SetFloatAt(i, number->GetFloat());
        }
        return true;
    }
    if (const tNoxScriptNumberArrayHome<T>* same = Form::HomeOf(source)) {
        if (same != home)
            std::copy_n(same->Elements.begin(), std::min(same->Length(), count), home->Elements.begin());
        return true;
    }
    const auto* numbers = dynamic_cast<const tNoxScriptNumber*>(from);
    if (numbers == nullptr) return false;
    // A typed array has one element type, so a single test settles the route for the whole loop.
    if (numbers->IsInteger()) {
        for (int32_t i = 0; i < count; ++i) SetInt64At(i, numbers->GetInt64At(i));
    } else {
        for (int32_t i = 0; i < count; ++i) SetFloatAt(i, numbers->GetFloatAt(i));
    }
    return true;
}

// The member templates above are defined only in this file, so each element type needs its own
// line below; a type left out would have no array operations to link against.
#define NOX_SCRIPT_NUMBER_FAMILY(T)                                                                          \
    template class tNoxScriptNumberArrayForm<T, tNoxScriptNumberArrayBase<T>, false>;                        \
    template class tNoxScriptNumberArrayForm<T, tNoxScriptNumberArrayRefBase<T>, true>;                      \
    template class tNoxScriptTypedNumber<T>;                                                                 \
    template class tNoxScriptTypedNumberRef<T>;                                                              \
    template class tNoxScriptTypedNumberItemRef<T>;                                                          \
    template class tNoxScriptTypedNumberArray<T>;                                                            \
    template class tNoxScriptTypedNumberArrayRef<T>;

NOX_SCRIPT_NUMBER_FAMILY(uint8_t)
NOX_SCRIPT_NUMBER_FAMILY(uint16_t)
NOX_SCRIPT_NUMBER_FAMILY(uint32_t)
NOX_SCRIPT_NUMBER_FAMILY(int8_t)
NOX_SCRIPT_NUMBER_FAMILY(int16_t)
NOX_SCRIPT_NUMBER_FAMILY(int32_t)
NOX_SCRIPT_NUMBER_FAMILY(int64_t)
NOX_SCRIPT_NUMBER_FAMILY(float)
NOX_SCRIPT_NUMBER_FAMILY(double)
NOX_SCRIPT_NUMBER_FAMILY(long double)

#undef NOX_SCRIPT_NUMBER_FAMILY

} // namespace velmoran

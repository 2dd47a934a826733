/*
 * Carries out reading, storing and copying of variant contents, for single variants and for arrays
 * of them. The forms find a cell through Slot or ElementAt and leave the ownership of the content
 * to that cell. Contents come in by two routes: SetValue and the owning SetValueAt take over the
 * caller's object once ContentOf has unwrapped it, while TryAssign and AssignSameClass copy and
 * leave the source as it was. Because destroying a content can pull down the source it was read
 * from, replaced contents outlive the step that replaces them.
 */
#include "script/values/NoxScriptVariant.h"

#include <typeinfo>
#include <utility>

namespace velmoran {

namespace {

inline constexpr const char* kEmptyText = "EMPTY";

// The value an assignment into a variant reads: an item reference stands for
// its target. Null when the item is no variable.
const tNoxScriptVariable* AssignedVariable(const tNoxScriptItem& source) {
    const tNoxScriptItem* item = &source;
    // One reference is followed, not a chain. A reference without a target gives null, which
    // TryAssign answers with false and no change to the cell.
    if (const auto* reference = dynamic_cast<const tNoxScriptItemRef*>(item)) {
        item = reference->Target();
        if (item == nullptr) return nullptr;
    }
    return AsVariable(*item);
}

} // namespace

// ---- tNoxScriptVariantCell ----------------------------------------------------------------

void tNoxScriptVariantCell::Reset(std::unique_ptr<tNoxScriptVariable> content) {
    // Here two owners hold the same pointer, so the parameter must let go or its destructor would
    // delete the content the cell still holds. Two nulls also end up here, harmlessly.
    if (content.get() == content_.get()) {
        (void)content.release(); // already ours
        return;
    }
    // The swap leaves the old content in the parameter, which dies when the call ends; by then the
    // cell already answers with the new one.
    std::swap(content_, content);
}

bool tNoxScriptVariantCell::CopyContent(const tNoxScriptVariable* content) {
    tNoxScriptVariable* current = content_.get();
    if (content == current) return true;
    if (content == nullptr) {
        Reset();
        return true;
    }
    // The class must match exactly. An Int32 value copied over an Int32 value is written in place,
    // so pointers from Get stay good; a Double value, or a reference to an Int32, has another
    // class and replaces the object, after which such pointers dangle.
    if (current != nullptr && typeid(*current) == typeid(*content)) {
        current->AssignSameClass(*content);
        return true;
    }
    // The copy is made before the cell is touched, so Content may lie inside the content about to
    // be replaced.
    std::unique_ptr<tNoxScriptVariable> copy = content->MakeValue(-1);
    if (copy == nullptr) return false;
    Reset(std::move(copy));
    return true;
}

// ---- tNoxScriptVariant ------------------------------------------------------------------------

uint8_t tNoxScriptVariant::GetHeldKind() const {
    const tNoxScriptVariable* value = GetValue();
    return value != nullptr ? value->ValueKind : uint8_t{vkNone};
}

// The index is ignored for scalars: any number, even one out of range, reads the single content.
tNoxScriptVariable* tNoxScriptVariant::GetValueAt(int32_t /*index*/) const { return GetValue(); }

// Value is destroyed on return although the answer is false, so the caller cannot use it again.
bool tNoxScriptVariant::SetValueAt(int32_t /*index*/, std::unique_ptr<tNoxScriptVariable> /*value*/) {
    return false;
}

bool tNoxScriptVariant::SetValueAt(int32_t index, const tNoxScriptVariable* value) {
    // Unwrapping first keeps variants from nesting. An empty variant turns Value into null, which
    // then empties the element.
    if (value != nullptr && value->ValueKind == vkVariant) {
        if (value->IsArray()) return false;
        value = value->HeldVariable();
    }
    if (value != nullptr && value->IsArray()) return false;
    // Storing an element's own content is already done. Null is left out of this test because
    // GetValueAt also gives null outside the elements, and that case has to reach the other
    // overload to be answered with false.
    if (value != nullptr && value == GetValueAt(index)) return true;
    std::unique_ptr<tNoxScriptVariable> copy;
    if (value != nullptr) {
        copy = value->MakeValue(-1);
        if (copy == nullptr) return false;
    }
    // The virtual overload decides: arrays store the copy, scalars refuse it and it is destroyed.
    return SetValueAt(index, std::move(copy));
}

bool tNoxScriptVariant::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    tNoxScriptVariable::Check(state, resultItem, force);
    // Cleared after the base check, so that no result item the base may set gets through; the
    // base's own answer is dropped too.
    resultItem = nullptr;
    return true;
}

int32_t tNoxScriptVariant::PrepareDirect(tNoxScriptState& /*state*/) { return -1; }

std::unique_ptr<tNoxScriptVariable> tNoxScriptVariant::ContentOf(std::unique_ptr<tNoxScriptVariable> value) {
    // Arrays go first, since a variant array would otherwise give up its current element. The null
    // returned means that handing an array to SetValue empties the cell.
    if (value == nullptr || value->IsArray()) return nullptr;
    if (auto* variant = dynamic_cast<tNoxScriptVariant*>(value.get())) return variant->ReleaseValue();
    return value;
}

// ---- scalar forms --------------------------------------------------------------------------------

template <typename Base, bool Reference>
tNoxScriptVariable* tNoxScriptVariantScalarForm<Base, Reference>::GetValue() const {
    const tNoxScriptVariantCell* cell = this->Slot();
    return cell != nullptr ? cell->Get() : nullptr;
}

template <typename Base, bool Reference>
void tNoxScriptVariantScalarForm<Base, Reference>::SetValue(std::unique_ptr<tNoxScriptVariable> value) {
    tNoxScriptVariantCell* cell = this->Slot();
    // With no cell to store into, Value is simply destroyed on return.
    if (cell == nullptr) return;
    if (value != nullptr && value.get() == cell->Get()) {
        (void)value.release(); // already the content
        return;
    }
    cell->Reset(this->ContentOf(std::move(value)));
}

template <typename Base, bool Reference>
std::unique_ptr<tNoxScriptVariable> tNoxScriptVariantScalarForm<Base, Reference>::ReleaseValue() {
    tNoxScriptVariantCell* cell = this->Slot();
    return cell != nullptr ? cell->Release() : nullptr;
}

template <typename Base, bool Reference>
tNoxScriptItem* tNoxScriptVariantScalarForm<Base, Reference>::Evaluate(tNoxScriptState& /*state*/) {
    tNoxScriptVariable* value = GetValue();
    // The variant still owns the item returned, so it is good only until the content is replaced
    // or cleared.
    return value != nullptr ? static_cast<tNoxScriptItem*>(value) : this;
}

template <typename Base, bool Reference>
std::string tNoxScriptVariantScalarForm<Base, Reference>::GetText() const {
    // Tested first because GetValue gives null for a missing cell as well as for an empty one.
    if (!this->IsBound()) return kNoxScriptUnboundText;
    const tNoxScriptVariable* value = GetValue();
    return value != nullptr ? value->GetText() : kEmptyText;
}

template <typename Base, bool Reference>
bool tNoxScriptVariantScalarForm<Base, Reference>::TryAssign(const tNoxScriptItem& source) {
    tNoxScriptVariantCell* cell = this->Slot();
    const tNoxScriptVariable* from = AssignedVariable(source);
    if (cell == nullptr || from == nullptr) return false;
    if (from->ValueKind == vkVariant) {
        if (from->IsArray()) return false;
        from = from->HeldVariable();
        // An empty source variant is a successful assignment that empties this one, unlike a
        // source that is no variable, which fails above.
        if (from == nullptr) {
            cell->Reset();
            return true;
        }
    }
    if (!IsValueItem(from) || from->IsArray()) return false;
    return cell->CopyContent(from);
}

template <typename Base, bool Reference>
void tNoxScriptVariantScalarForm<Base, Reference>::AssignSameClass(const tNoxScriptVariable& source) {
    tNoxScriptVariantCell* cell = this->Slot();
    const auto* variant = dynamic_cast<const tNoxScriptVariant*>(&source);
    // CopyContent's answer is dropped: a content that cannot be copied leaves the old one standing
    // without notice.
    if (cell != nullptr && variant != nullptr && !variant->IsArray()) cell->CopyContent(variant->GetValue());
}

template <typename Base, bool Reference>
void tNoxScriptVariantScalarForm<Base, Reference>::ClearValue() {
    if (tNoxScriptVariantCell* cell = this->Slot()) cell->Reset();
}

template <typename Base, bool Reference>
void tNoxScriptVariantScalarForm<Base, Reference>::FreeContent() {
    // A reference's cell belongs to another variable, so emptying it here would wipe that
    // variable. ClearValue called directly on a reference does empty the target.
    if constexpr (!Reference) ClearValue();
}

// ---- array forms ----------------------------------------------------------------------------------

template <typename Base, bool Reference>
tNoxScriptVariable* tNoxScriptVariantArrayForm<Base, Reference>::GetValueAt(int32_t index) const {
    const tNoxScriptVariantCell* element = this->ElementAt(index);
    return element != nullptr ? element->Get() : nullptr;
}

template <typename Base, bool Reference>
bool tNoxScriptVariantArrayForm<Base, Reference>::SetValueAt(int32_t index,
                                                             std::unique_ptr<tNoxScriptVariable> value) {
    tNoxScriptVariantCell* element = this->ElementAt(index);
    // Value is taken by value, so it is lost even when the index is refused.
    if (element == nullptr) return false;
    if (value != nullptr && value.get() == element->Get()) {
        (void)value.release(); // already the element
        return true;
    }
    element->Reset(this->ContentOf(std::move(value)));
    return true;
}

template <typename Base, bool Reference>
std::unique_ptr<tNoxScriptVariable> tNoxScriptVariantArrayForm<Base, Reference>::ReleaseValue() {
    tNoxScriptVariantCell* element = this->ElementAt(this->GetIndex());
    return element != nullptr ? element->Release() : nullptr;
}

template <typename Base, bool Reference>
std::string tNoxScriptVariantArrayForm<Base, Reference>::GetText() const {
    if (this->GetHome() == nullptr) return kNoxScriptUnboundText;
    const tNoxScriptVariable* value = this->GetValue();
    return value != nullptr ? value->GetText() : kEmptyText;
}

template <typename Base, bool Reference>
bool tNoxScriptVariantArrayForm<Base, Reference>::TryAssign(const tNoxScriptItem& source) {
    const tNoxScriptVariable* from = AsVariable(source);
    tNoxScriptArrayHome<tNoxScriptVariantCell>* home = this->GetHome();
    if (home == nullptr || from == nullptr || !IsValueItem(from) || !from->IsArray()) return false;
    const tNoxScriptArrayHome<tNoxScriptVariantCell>* same = this->HomeOf(source);
    // An array and a reference to it share one home; copying it onto itself would be wasted work.
    if (same == home) return true;
    const int32_t count = from->GetCount();
    // The replaced contents stay alive until the copy is done: an object
    // among them may hold the scope the source lives in.
    std::vector<std::unique_ptr<tNoxScriptVariable>> replaced;
    // With 5 elements here and 3 in the source, elements 3 and 4 are moved out before MatchCount
    // shrinks the array, which would otherwise destroy them before the source is read.
    for (int32_t i = count; i < this->GetCount(); ++i)
        replaced.push_back(home->Elements[static_cast<size_t>(i)].Release());
    if (!this->MatchCount(count)) return false;
    // Each element owns a detached copy of the source's element; an element
    // the source cannot copy stops with the earlier ones written.
    for (int32_t i = 0; i < count; ++i) {
        std::unique_ptr<tNoxScriptVariable> value;
        if (same != nullptr) {
            // An empty source element leaves the value null, which empties the target element;
            // null from MakeValue is a failure instead.
            if (const tNoxScriptVariable* content = same->Elements[static_cast<size_t>(i)].Get()) {
                value = content->MakeValue(-1);
                if (value == nullptr) return false;
            }
        } else {
            value = from->MakeValue(i);
            if (value == nullptr) return false;
            // The copy of an element may itself be a variant, and a cell must hold only its
            // content.
            value = this->ContentOf(std::move(value));
        }
        tNoxScriptVariantCell& element = home->Elements[static_cast<size_t>(i)];
        // Moved out rather than left to Reset, which would destroy the old content at once, while
        // later source elements are still to be read.
        replaced.push_back(element.Release());
        element.Reset(std::move(value));
    }
    return true;
}

template <typename Base, bool Reference>
void tNoxScriptVariantArrayForm<Base, Reference>::AssignSameClass(const tNoxScriptVariable& source) {
    tNoxScriptArrayHome<tNoxScriptVariantCell>* home = this->GetHome();
    const tNoxScriptArrayHome<tNoxScriptVariantCell>* from = this->HomeOf(source);
    // Dimensions are taken over only when every element was copied; a failed copy keeps the old
    // ones.
    if (home == nullptr || from == nullptr || from == home || !TryAssign(source)) return;
    home->Dimensions = from->Dimensions;
    home->SyncDimensions();
}

template <typename Base, bool Reference>
void tNoxScriptVariantArrayForm<Base, Reference>::ClearValue() {
    tNoxScriptArrayHome<tNoxScriptVariantCell>* home = this->GetHome();
    if (home == nullptr) return;
    // Released on return, once this array is no longer touched.
    std::vector<std::unique_ptr<tNoxScriptVariable>> released;
    released.reserve(home->Elements.size());
    // Only the contents are moved out; the number of elements and the dimensions stay as they
    // were.
    for (auto it = home->Elements.rbegin(); it != home->Elements.rend(); ++it)
        released.push_back(it->Release());
}

// The member bodies above are visible only in this unit, so these instantiations supply the code
// the header declares extern. Another pairing of base and reference flag needs its own line here,
// or its users will not link.
template class tNoxScriptVariantScalarForm<tNoxScriptVariant, false>;
template class tNoxScriptVariantScalarForm<tNoxScriptVariantRef, true>;
template class tNoxScriptVariantArrayForm<tNoxScriptVariantArray, false>;
template class tNoxScriptVariantArrayForm<tNoxScriptVariantArrayRef, true>;

} // namespace velmoran

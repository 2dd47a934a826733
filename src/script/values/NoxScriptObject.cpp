#include "script/values/NoxScriptObject.h"

#include "script/core/NoxScriptState.h"

#include <utility>

namespace velmoran {

void ShareObject(tNoxScriptObjectCell& target, const tNoxScriptObjectCell& source) {
    if (&target == &source) return;
    // Source is copied before anything is released, and the old scope and
    // instance are released only on return: either may hold the variable
    // that Source or Target lives in.
    std::shared_ptr<tNoxScriptState> state = source.State;
    std::shared_ptr<void> host = source.Host;
    if (target.State != state) {
        target.StateOwner = false;
        std::swap(target.State, state);
    }
    if (target.Host.get() != host.get()) std::swap(target.Host, host);
}

bool SameObject(const tNoxScriptObject& a, const tNoxScriptObject& b) { return a.GetState() == b.GetState(); }

// ---- tNoxScriptObject ----------------------------------------------------------------

tNoxScriptObject::tNoxScriptObject() {
    ValueKind = vkObject;
    Bind(&own_, &cell_);
}

tNoxScriptObject::tNoxScriptObject(std::shared_ptr<tNoxScriptState> state) : tNoxScriptObject() {
    cell_.State = std::move(state);
}

tNoxScriptObject::~tNoxScriptObject() = default;

std::unique_ptr<tNoxScriptObject> tNoxScriptObject::CreateWithChildState(tNoxScriptState& parent) {
    auto object = std::make_unique<tNoxScriptObject>();
    object->SetState(std::shared_ptr<tNoxScriptState>(parent.CreateChild(false)), true);
    return object;
}

void tNoxScriptObject::SetState(std::shared_ptr<tNoxScriptState> state, bool owner) {
    tNoxScriptObjectCell* cell = Slot();
    if (cell == nullptr || cell->State == state) return;
    // The old scope goes last: it may be what keeps the caller's scope alive.
    std::swap(cell->State, state);
    cell->StateOwner = owner && cell->State != nullptr;
}

tNoxScriptState* tNoxScriptObject::GetState() const {
    const tNoxScriptObjectCell* cell = Slot();
    if (cell == nullptr || cell->State == nullptr) return nullptr;
    cell->State->FillPendingMembers();
    return cell->State.get();
}

std::shared_ptr<tNoxScriptState> tNoxScriptObject::ShareState() const {
    const tNoxScriptObjectCell* cell = Slot();
    if (cell == nullptr || cell->State == nullptr) return nullptr;
    cell->State->FillPendingMembers();
    return cell->State;
}

void* tNoxScriptObject::GetHost() const {
    const tNoxScriptObjectCell* cell = Slot();
    return cell != nullptr ? cell->Host.get() : nullptr;
}

void tNoxScriptObject::SetHostHandle(std::shared_ptr<void> instance) {
    tNoxScriptObjectCell* cell = Slot();
    if (cell == nullptr || cell->Host.get() == instance.get()) return;
    std::swap(cell->Host, instance);
}

bool tNoxScriptObject::IsHostOwned() const {
    const tNoxScriptObjectCell* cell = Slot();
    // A non-owning handle has no control block and counts no owners.
    return cell != nullptr && cell->Host != nullptr && cell->Host.use_count() > 0;
}

uint32_t tNoxScriptObject::GetTag() const {
    const tNoxScriptObjectCell* cell = Slot();
    return cell != nullptr ? cell->Tag : 0;
}

void tNoxScriptObject::SetTag(uint32_t tag) {
    if (tNoxScriptObjectCell* cell = Slot()) cell->Tag = tag;
}

const tNoxScriptObjectCell* tNoxScriptObject::GetElement(int32_t /*index*/) const { return nullptr; }

std::string tNoxScriptObject::GetText() const { return IsBound() ? Text : kNoxScriptUnboundText; }

void tNoxScriptObject::CopyFrom(const tNoxScriptItem& source) {
    tNoxScriptVariable::CopyFrom(source);
    const auto* object = dynamic_cast<const tNoxScriptObject*>(&source);
    if (object != nullptr && object != this && object->Slot() != nullptr) SetTag(object->GetTag());
}

bool tNoxScriptObject::TryAssign(const tNoxScriptItem& source) {
    const tNoxScriptItem* item = &source;
    if (item->ValueKind == vkVariant) {
        item = ScalarAssignmentSource(*item);
        if (item == nullptr) return false;
    }
    if (const auto* reference = dynamic_cast<const tNoxScriptItemRef*>(item)) {
        item = reference->Target();
        if (item == nullptr) return false;
    }
    if (item->ValueKind != vkObject || Slot() == nullptr) return false;
    const auto* object = dynamic_cast<const tNoxScriptObject*>(item);
    if (object == nullptr || object->IsArray()) return false;
    AssignSameClass(*object);
    return true;
}

void tNoxScriptObject::AssignSameClass(const tNoxScriptVariable& source) {
    tNoxScriptObjectCell* cell = Slot();
    const auto* object = dynamic_cast<const tNoxScriptObject*>(&source);
    if (cell == nullptr || object == nullptr) return;
    if (const tNoxScriptObjectCell* from = object->Slot())
        ShareObject(*cell, *from);
    else
        ShareObject(*cell, tNoxScriptObjectCell{});
}

std::unique_ptr<tNoxScriptVariable> tNoxScriptObject::MakeRef(tNoxScriptLocator at) const {
    auto ref = std::make_unique<tNoxScriptMegaObjectRef>();
    ref->Bind(attributesRef_, valueRef_);
    PlaceNew(*ref, at);
    return ref;
}

std::unique_ptr<tNoxScriptVariable> tNoxScriptObject::MakeArray(tNoxScriptLocator at) const {
    auto array = std::make_unique<tNoxScriptMegaObjectArray>();
    PlaceNew(*array, at);
    return array;
}

std::unique_ptr<tNoxScriptVariable> tNoxScriptObject::MakeValue(int32_t /*index*/) const {
    auto value = std::make_unique<tNoxScriptMegaObject>();
    value->PlaceAt(this);
    if (attributesRef_ != nullptr) *value->Attributes() = *attributesRef_;
    if (valueRef_ != nullptr) {
        ShareObject(*value->Slot(), *valueRef_);
        value->SetTag(valueRef_->Tag);
    }
    return value;
}

void tNoxScriptObject::ClearValue() {
    const tNoxScriptObjectCell* cell = Slot();
    if (cell != nullptr && cell->StateOwner && cell->State != nullptr) cell->State->ResetCompiler();
}

void tNoxScriptObject::FreeContent() {
    tNoxScriptObjectCell* cell = Slot();
    if (cell == nullptr) return;
    // Released on return, once this value is no longer touched.
    std::shared_ptr<tNoxScriptState> state = std::move(cell->State);
    std::shared_ptr<void> host = std::move(cell->Host);
    cell->StateOwner = false;
}

// ---- tNoxScriptMegaObjectRef ------------------------------------------------------------

void tNoxScriptMegaObjectRef::CopyAttributesFrom(const tNoxScriptVariable& source) {
    const auto* object = dynamic_cast<const tNoxScriptObject*>(&source);
    if (object == nullptr || object->IsArray()) return;
    if (attributesRef_ == nullptr)
        attributesRef_ = object->Attributes();
    else if (const tNoxScriptAttributes* attributes = object->Attributes())
        *attributesRef_ = *attributes;
    if (valueRef_ == nullptr) valueRef_ = object->Slot();
}

// ---- arrays ----------------------------------------------------------------------------------

template <bool Reference>
std::string tNoxScriptObjectArrayForm<Reference>::GetText() const {
    return this->GetHome() != nullptr ? this->Text : kNoxScriptUnboundText;
}

template <bool Reference>
bool tNoxScriptObjectArrayForm<Reference>::TryAssign(const tNoxScriptItem& source) {
    if (source.ValueKind != vkObject && source.ValueKind != vkVariant) return false;
    const tNoxScriptVariable* from = AsVariable(source);
    tNoxScriptObjectArrayHome* home = this->GetHome();
    if (from == nullptr || !from->IsArray() || home == nullptr) return false;
    // The replaced objects stay alive until the copy is done: one of their
    // scopes may hold the source.
    const tNoxScriptMegaObjectArrayValues previous = home->Elements;
    const int32_t count = from->GetCount();
    if (!this->MatchCount(count)) return false;
    if (count == 0) return true;

    if (source.ValueKind == vkVariant) {
        // Elements assigned before a refusal stay assigned.
        for (int32_t i = 0; i < count; ++i) {
            const auto* object = dynamic_cast<const tNoxScriptObject*>(from->HeldVariableAt(i));
            if (object == nullptr || object->ValueKind != vkObject || object->Slot() == nullptr) return false;
            ShareObject(home->Elements[static_cast<size_t>(i)], *object->Slot());
        }
        return true;
    }
    const auto* objects = dynamic_cast<const tNoxScriptObject*>(from);
    if (objects == nullptr) return false;
    for (int32_t i = 0; i < count; ++i) {
        const tNoxScriptObjectCell* element = objects->GetElement(i);
        if (element == nullptr) return false;
        ShareObject(home->Elements[static_cast<size_t>(i)], *element);
    }
    return true;
}

template <bool Reference>
void tNoxScriptObjectArrayForm<Reference>::AssignSameClass(const tNoxScriptVariable& source) {
    tNoxScriptObjectArrayHome* home = this->GetHome();
    const tNoxScriptObjectArrayHome* from = this->HomeOf(source);
    if (home == nullptr || from == nullptr || from == home) return;
    const tNoxScriptMegaObjectArrayValues previous = home->Elements; // see TryAssign
    this->SetCount(from->Length());
    if (this->GetCount() != from->Length()) return;
    for (int32_t i = from->Length() - 1; i >= 0; --i)
        ShareObject(home->Elements[static_cast<size_t>(i)], from->Elements[static_cast<size_t>(i)]);
    home->Dimensions = from->Dimensions;
    home->SyncDimensions();
}

template <bool Reference>
std::unique_ptr<tNoxScriptVariable> tNoxScriptObjectArrayForm<Reference>::MakeValue(int32_t index) const {
    auto value = std::make_unique<tNoxScriptMegaObject>();
    value->PlaceAt(this);
    if (const tNoxScriptObjectArrayHome* home = this->GetHome()) *value->Attributes() = home->Attributes;
    if (const tNoxScriptObjectCell* element = this->ElementAt(index)) {
        ShareObject(*value->Slot(), *element);
        value->SetTag(element->Tag);
    }
    return value;
}

template <bool Reference>
void tNoxScriptObjectArrayForm<Reference>::ClearValue() {
    tNoxScriptObjectArrayHome* home = this->GetHome();
    if (home == nullptr) return;
    for (auto it = home->Elements.rbegin(); it != home->Elements.rend(); ++it)
        if (it->StateOwner && it->State != nullptr) it->State->ResetCompiler();
}

template class tNoxScriptObjectArrayForm<false>;
template class tNoxScriptObjectArrayForm<true>;

} // namespace velmoran

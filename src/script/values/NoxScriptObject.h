// Object values: a script's handle on a member scope (a state whose
// functions and variables are reached by a dot after the value) and on an
// optional native instance those members act on. Host code hands scopes to
// scripts through them; objects compare by identity, and there is no detached
// copy of an object: assigning one makes the target share the source's scope.
//
// Ownership: the scope is held with shared ownership, so a value that shares
// a scope keeps it alive however the value it came from is cleared or
// reassigned. Nothing is the empty pointer. The native instance is held the
// same way; host code that keeps an instance alive itself (a global, a chip
// its machine owns) hands it over unowned, and then guarantees that the
// instance outlives every object value carrying it.
#pragma once

#include "script/core/NoxScriptValueForms.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace velmoran {

class tNoxScriptState;

// What one object value holds: the member scope (null: Nothing), the native
// instance and the tag. Values, references and array elements all keep it in
// this one record, so that a reference or element reference needs one cell.
struct tNoxScriptObjectCell {
    std::shared_ptr<tNoxScriptState> State;
    std::shared_ptr<void> Host;
    // Carried along by copies and references; the engine never reads it.
    uint32_t Tag = 0;
    // Set for the value that was given the scope as its own (made for it, or
    // handed over by host code as owned): only that value's ClearValue resets
    // the scope's code arena. Values that merely share the scope never do.
    bool StateOwner = false;

    bool IsNothing() const { return State == nullptr; }
};

// A handle on a native instance that nobody owns through it: the host keeps
// the instance alive as long as any object value carries it.
inline std::shared_ptr<void> NoxScriptBorrowedHost(void* instance) {
    return std::shared_ptr<void>(std::shared_ptr<void>(), instance);
}

// Makes Target share Source's scope and instance (not its ownership of the
// code arena, nor its tag). Safe when releasing Target's old scope frees the
// record Source lives in.
void ShareObject(tNoxScriptObjectCell& target, const tNoxScriptObjectCell& source);

// An object value; also the base of the family. A new one is Nothing.
class tNoxScriptObject : public tNoxScriptVariable {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptObject)

    tNoxScriptObject();
    // An object sharing State (not owning it).
    explicit tNoxScriptObject(std::shared_ptr<tNoxScriptState> state);
    ~tNoxScriptObject() override;

    // A new object whose scope is a new child state of Parent, owned by it.
    static std::unique_ptr<tNoxScriptObject> CreateWithChildState(tNoxScriptState& parent);

    // ---- the object protocol ----

    // Replaces the scope. A scope is released when its last holder lets go.
    // With Owner the value takes the right to reset the scope's code arena
    // (host code handing over a scope made for this value); sharing a scope
    // someone else made passes false. The same scope again changes nothing.
    virtual void SetState(std::shared_ptr<tNoxScriptState> state, bool owner = false);
    virtual tNoxScriptState* GetState() const;
    // The scope with its ownership, for holders that must keep it alive.
    std::shared_ptr<tNoxScriptState> ShareState() const;
    bool IsNothing() const { return GetState() == nullptr; }

    virtual void* GetHost() const;
    // Hands over a native instance. Owned: the value takes it over and the
    // last value sharing it deletes it as a T. Not owned: the caller keeps it
    // and must keep it alive as long as any object value carries it. The
    // instance already held changes nothing (its ownership included).
    template <typename T>
    void SetHost(T* instance, bool owned) {
        static_assert(!std::is_void_v<T>, "an untyped instance goes through SetHostHandle");
        if (instance == GetHost()) return;
        if (instance == nullptr)
            SetHostHandle(nullptr);
        else if (owned)
            SetHostHandle(std::shared_ptr<T>(instance));
        else
            SetHostHandle(NoxScriptBorrowedHost(instance));
    }
    void SetHost(std::nullptr_t, bool /*owned*/ = false) { SetHostHandle(nullptr); }
    // An instance whose ownership is already shared (or a non-owning handle).
    virtual void SetHostHandle(std::shared_ptr<void> instance);
    // True when the instance is held with ownership (by this value or shared
    // with others), false for an unowned one or none.
    bool IsHostOwned() const;
    uint32_t GetTag() const;
    void SetTag(uint32_t tag);

    // Element Index of an array, null outside the elements; scalars answer
    // null.
    virtual const tNoxScriptObjectCell* GetElement(int32_t index) const;

    // The record the object operations act on: the value's own, a
    // reference's target's, the element an element reference is aimed at.
    // Null for arrays and unbound references.
    tNoxScriptObjectCell* Slot() const { return valueRef_; }
    void Bind(tNoxScriptAttributes* attributes, tNoxScriptObjectCell* value) {
        attributesRef_ = attributes;
        valueRef_ = value;
    }
    void Aim(tNoxScriptObjectCell* value) { valueRef_ = value; }

    // ---- item and variable operations ----

    tNoxScriptAttributes* Attributes() const override { return attributesRef_; }
    tNoxScriptFlagRule ForcedFlags() const override { return {0, vfStaticType | vfDynamicArray}; }
    // The object's own name; "???" for an unbound reference.
    std::string GetText() const override;
    bool IsArray() const override { return false; }
    // The scope, the instance and, unlike an assignment, the tag.
    void CopyFrom(const tNoxScriptItem& source) override;
    // Takes an object value, a variant holding one, or an item reference to
    // one; anything else, an empty variant and an object array are refused.
    bool TryAssign(const tNoxScriptItem& source) override;
    // Shares the source's scope and instance.
    void AssignSameClass(const tNoxScriptVariable& source) override;
    std::unique_ptr<tNoxScriptVariable> MakeRef(tNoxScriptLocator at) const override;
    std::unique_ptr<tNoxScriptVariable> MakeArray(tNoxScriptLocator at) const override;
    // A new object value sharing this one's scope and instance: the closest an
    // object comes to a copy, which lets variants and "Array" keep objects.
    std::unique_ptr<tNoxScriptVariable> MakeValue(int32_t index) const override;
    // Resets the code arena of a scope this value owns; the value stays.
    void ClearValue() override;
    // Lets go of the scope and the instance.
    void FreeContent() override;

protected:
    tNoxScriptAttributes* attributesRef_ = nullptr;
    tNoxScriptObjectCell* valueRef_ = nullptr;

private:
    tNoxScriptAttributes own_;
    tNoxScriptObjectCell cell_;
};

// The value the type factory makes; behaves exactly as its parent.
class tNoxScriptMegaObject : public tNoxScriptObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaObject)
    using tNoxScriptObject::tNoxScriptObject;
};

// A second name for another object value: every operation acts on the
// target's record. Releasing it releases nothing.
class tNoxScriptMegaObjectRef : public tNoxScriptMegaObject {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaObjectRef)
    tNoxScriptMegaObjectRef() { Bind(nullptr, nullptr); }

    void FreeContent() override {}

protected:
    void CopyAttributesFrom(const tNoxScriptVariable& source) override;
};

// An array element reference, re-aimed by the element operator.
class tNoxScriptMegaObjectItemRef : public tNoxScriptMegaObjectRef {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaObjectItemRef)
};

class tNoxScriptMegaObjectArray;
class tNoxScriptMegaObjectArrayRef;

struct tNoxScriptObjectFamily {
    using Element = tNoxScriptObjectCell;
    using Value = tNoxScriptMegaObject;
    using Ref = tNoxScriptMegaObjectRef;
    using ItemRef = tNoxScriptMegaObjectItemRef;
    using Array = tNoxScriptMegaObjectArray;
    using ArrayRef = tNoxScriptMegaObjectArrayRef;
};

using tNoxScriptObjectArrayHome = tNoxScriptArrayHome<tNoxScriptObjectCell>;

// Array forms. Resizing keeps the objects that stay, adds Nothing ones and
// drops only those beyond the new count; element copies share scopes.
template <bool Reference>
class tNoxScriptObjectArrayForm
    : public tNoxScriptArrayForm<tNoxScriptObjectFamily, tNoxScriptArrayPart<tNoxScriptObject>,
                                 tNoxScriptObjectArrayHome, Reference> {
public:
    tNoxScriptObjectArrayForm() { tNoxScriptObject::Bind(nullptr, nullptr); }

    tNoxScriptFlagRule ForcedFlags() const override { return {0, vfStaticType}; }
    bool IsArray() const override { return true; }
    std::string GetText() const override;
    const tNoxScriptObjectCell* GetElement(int32_t index) const override { return this->ElementAt(index); }
    // An object array, or a variant array whose elements all hold objects;
    // the first refusal stops with the earlier elements assigned. The
    // dimensions stay.
    bool TryAssign(const tNoxScriptItem& source) override;
    // Every element shares the source's element, then the dimensions.
    void AssignSameClass(const tNoxScriptVariable& source) override;
    // Shared as AssignSameClass shares them: an exchange would hand the
    // scopes' ownership marks over to Source, whose clearing then resets
    // scopes that live on.
    void TakeValueFrom(tNoxScriptVariable& source) override { AssignSameClass(source); }
    // A new object value sharing element Index (Nothing outside the elements).
    std::unique_ptr<tNoxScriptVariable> MakeValue(int32_t index) const override;
    // ClearValue of every element, from the last to the first.
    void ClearValue() override;
};

class tNoxScriptMegaObjectArray : public tNoxScriptObjectArrayForm<false> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaObjectArray)
    tNoxScriptMegaObjectArray() {
        ownHome_.Attributes.Flags = vfDynamicArray;
        Bind(&ownHome_);
    }

private:
    tNoxScriptObjectArrayHome ownHome_;
};

class tNoxScriptMegaObjectArrayRef : public tNoxScriptObjectArrayForm<true> {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMegaObjectArrayRef)
};

using tNoxScriptMegaObjectArrayValues = std::vector<tNoxScriptObjectCell>;

// Two object values are the same object when they share one scope.
bool SameObject(const tNoxScriptObject& a, const tNoxScriptObject& b);

extern template class tNoxScriptObjectArrayForm<false>;
extern template class tNoxScriptObjectArrayForm<true>;

} // namespace velmoran

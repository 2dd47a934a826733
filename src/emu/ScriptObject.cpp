/*
 * Keeps a script node tied to a native object and publishes that object's members to scripts.
 * Installing hands the node to the state and then has it register its member table, each member
 * becoming a host node that points back at the object. Copies of the node share the native and
 * remember the registered node as master, and evaluating any of them answers a reference to that
 * master. Only a node that is its own master frees the native, so every change of native goes
 * through a release first.
 */
#include "emu/ScriptObject.h"

#include "script/core/NoxScriptError.h"
#include "script/values/NoxScriptVariant.h"

namespace velmoran {

tScriptObject::~tScriptObject() { ReleaseOwnedNative(); }

void tScriptObject::ReleaseOwnedNative() {
    // Only the registered object releases: copies never own their native.
    if (master_ == this) ownedNative_.reset();
    (void)ownedNative_.release();
}

void tScriptObject::AttachNative(void* native, tScriptNativeRelease release) {
    // Attaching the native already held must stop here: going on would free it and then store the
    // dead pointer. Null is let through, so a detach also makes a sharing node its own master
    // again.
    if (native != nullptr && native == native_) return;
    ReleaseOwnedNative();
    master_ = this;
    native_ = native;
    if (native != nullptr && release != nullptr) ownedNative_ = {native, tScriptNativeReleaser{release}};
}

// Copying the source's master, not the source itself, keeps chains flat: if B shares from A and C
// from B, C's master is A. Nothing here prolongs the native's life.
void tScriptObject::ShareNativeFrom(const tScriptObject& source) {
    if (&source == this) return;
    // Must come before master_ changes, since the release frees the native only while this node is
    // still its own master.
    ReleaseOwnedNative();
    master_ = source.master_;
    native_ = source.native_;
}

void tScriptObject::RegisterMembers(tNoxScriptState& /*state*/, int32_t /*reserved*/) {}

void tScriptObject::Clear() {
    // The call is virtual, so a subclass that extends attaching also sees this detach.
    AttachNative(nullptr, nullptr);
    NamePrefix.clear();
    tNoxScriptFunction::Clear();
}

bool tScriptObject::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    Checked = false;
    const bool handled = tNoxScriptFunction::Check(state, resultItem, force);
    // The reference is this node's result, but it is not answered as the
    // check's result: an item reference is no expression item, and argument
    // checks would refuse it (a stream passed to "Copy"). What it refers to
    // is known when it runs, as with a variant.
    if (!handled && AliasIndex == 0) SetResultItem(std::make_unique<tNoxScriptItemRef>());
    resultItem = nullptr;
    return handled;
}

tNoxScriptItem* tScriptObject::Evaluate(tNoxScriptState& /*state*/) {
    if (AliasIndex > 0) RaiseError(secIncorrectParameterType, this);
    return AnswerReference(master_ != nullptr ? master_ : this);
}

// Reuses the reference the node already holds as its result and makes one only when the result is
// missing or of another kind. The node owns what is returned, and the next call retargets the same
// item.
tNoxScriptItem* tScriptObject::AnswerReference(tNoxScriptItem* target) {
    auto* reference = dynamic_cast<tNoxScriptItemRef*>(ResultItem());
    if (reference == nullptr) {
        SetResultItem(std::make_unique<tNoxScriptItemRef>());
        reference = static_cast<tNoxScriptItemRef*>(ResultItem());
    }
    reference->SetTarget(target, false);
    return reference;
}

void tScriptObject::CopyFrom(const tNoxScriptItem& source) {
    tNoxScriptFunction::CopyFrom(source);
    if (const auto* object = dynamic_cast<const tScriptObject*>(&source);
        object != nullptr && object != this) {
        NamePrefix = object->NamePrefix;
        ShareNativeFrom(*object);
    }
}

// Takes over the prefix and the shared native only, without the base class's copy. A source that
// is no script object, or is this node, changes nothing.
void tScriptObject::CopyCallData(const tNoxScriptFunction& source) {
    if (const auto* object = dynamic_cast<const tScriptObject*>(&source);
        object != nullptr && object != this) {
        NamePrefix = object->NamePrefix;
        ShareNativeFrom(*object);
    }
}

std::string tScriptObject::GetName(int32_t index) const {
    if (index != 0) return tNoxScriptFunction::GetName(index);
    return NamePrefix + "Object";
}

// Index -1 means the alias in use. Alias 0 takes no parameters, any other one to five.
void tScriptObject::GetParamRange(int32_t index, int32_t& min, int32_t& max) const {
    if (index == -1) index = AliasIndex;
    min = index == 0 ? 0 : 1;
    max = index == 0 ? 0 : 5;
}

tNoxScriptAccessFlags tScriptObject::GetAccessFlags(int32_t index) const {
    if (index == 0) return {true, false, false};
    return tNoxScriptFunction::GetAccessFlags(index);
}

void tScriptObject::RaiseCallFileNotFound(const std::string& name) const {
    // Both the slot and the node in it may be null; the error is then raised at this node instead.
    const tNoxScriptFunction* callNode = CallSlotRef != nullptr ? *CallSlotRef : nullptr;
    RaiseRuntimeFileNotFound(callNode != nullptr ? callNode : this, name);
}

tScriptObject* InstallScriptObject(tNoxScriptState& state, std::unique_ptr<tScriptObject> object) {
    if (object == nullptr) return nullptr;
    // Set before the members are registered, because each member node is given the object's
    // visibility as its own.
    object->Visibility = vaPublic;
    // The plain pointer is taken before ownership moves to the state. When adding fails it is not
    // touched again.
    tScriptObject* kept = object.get();
    if (AddFunctions(state, std::unique_ptr<tNoxScriptFunction>(std::move(object))) == nullptr)
        return nullptr;
    kept->RegisterMembers(state, 0);
    return kept;
}

// ---- member tables ----

namespace {

// A default for a parameter: its template's class holding Value.
std::unique_ptr<tNoxScriptVariable> MakeDefault(const tNoxScriptVariable& param, long double value) {
    auto made =
        std::unique_ptr<tNoxScriptVariable>(static_cast<tNoxScriptVariable*>(param.Clone().release()));
    // Only numeric templates take the value; for other types the default is the unchanged clone.
    if (auto* number = dynamic_cast<tNoxScriptNumber*>(made.get())) number->SetFloat(value);
    return made;
}

} // namespace

void RegisterScriptMembers(tNoxScriptState& state, tScriptObject& object,
                           std::span<const tScriptMember> table) {
    for (const tScriptMember& member : table) {
        tScriptMemberTemplates made;
        member.MakeTemplates(state, made);
        const bool setter = member.Kind == tScriptMemberKind::Setter;
        // A setter's last parameter is the assigned value, not an index, so it never gets a
        // default.
        const size_t indexCount = made.Params.size() - (setter && !made.Params.empty() ? 1 : 0);
        // Defaults are aligned to the right. A setter with three parameters has two indexes, so a
        // single default lands on parameter 1, the second index. With more defaults than indexes
        // the leading ones are dropped: three for two indexes uses the last two.
        const size_t defaultCount = std::min(member.Defaults.size(), indexCount);
        for (size_t i = 0; i < defaultCount; ++i) {
            const size_t param = indexCount - defaultCount + i;
            made.Defaults.push_back(
                MakeDefault(*made.Params[param], member.Defaults[member.Defaults.size() - defaultCount + i]));
        }
        // The prefix is read here once, so "pc." and "Size" register as "pc.Size", and a later
        // change of NamePrefix renames nothing.
        std::string name = object.NamePrefix + member.Name;
        // Each node gets the object's address as its instance, which the invoker casts back to
        // tScriptObject. The native is looked up at every call, so members follow a native
        // attached later.
        std::unique_ptr<tNoxScriptHostFunction> node;
        switch (member.Kind) {
        case tScriptMemberKind::Getter:
        case tScriptMemberKind::Function:
            node = MakeHostFunction(state, std::move(name), member.Code, std::move(made.Params),
                                    std::move(made.Defaults), std::move(made.Modes), std::move(made.Result),
                                    &object, member.Kind == tScriptMemberKind::Function, object.Visibility);
            break;
        case tScriptMemberKind::Procedure:
            node = MakeHostFunction(state, std::move(name), member.Code, std::move(made.Params),
                                    std::move(made.Defaults), std::move(made.Modes), nullptr, &object, false,
                                    object.Visibility);
            break;
        case tScriptMemberKind::Setter:
            // A value the method converts itself arrives as the item
            // assigned; any other is converted into the template first.
            node = made.ValueByAddress
                       ? MakeHostProcedure(state, std::move(name), member.Code, std::move(made.Params),
                                           std::move(made.Defaults), std::move(made.Modes), &object,
                                           object.Visibility)
                       : MakeHostFunction(state, std::move(name), member.Code, std::move(made.Params),
                                          std::move(made.Defaults), std::move(made.Modes), nullptr, &object,
                                          true, object.Visibility);
            break;
        }
        // Setters are registered apart from functions, as one table may list a getter and a setter
        // under the same name.
        if (setter)
            AddSetters(state, std::unique_ptr<tNoxScriptFunction>(std::move(node)));
        else
            AddFunctions(state, std::unique_ptr<tNoxScriptFunction>(std::move(node)));
    }
}

namespace {

void MakeInertGetter(tNoxScriptState& state, tScriptMemberTemplates& made) {
    made.Result = state.GetValueClass(vkVariant, 0, false)(nullptr);
}
// Taking a variant by address lets the setter accept the assigned item unconverted. It is the only
// parameter, so an inert setter has no index.
void MakeInertSetter(tNoxScriptState& state, tScriptMemberTemplates& made) {
    made.Params.push_back(state.GetValueClass(vkVariant, 0, false)(nullptr));
    made.Modes.push_back(pmByAddress);
    made.ValueByAddress = true;
}
// Registration calls the template maker of every member without a null check, so even a procedure
// with no parameters and no result needs one.
void MakeNothing(tNoxScriptState& /*state*/, tScriptMemberTemplates& /*made*/) {}

} // namespace

tScriptMember ScriptInertMember(const char* name, tScriptMemberKind kind) {
    switch (kind) {
    case tScriptMemberKind::Getter:
    case tScriptMemberKind::Function: return {name, kind, nullptr, &MakeInertGetter, {}};
    case tScriptMemberKind::Setter: return {name, kind, nullptr, &MakeInertSetter, {}};
    case tScriptMemberKind::Procedure: break;
    }
    return {name, kind, nullptr, &MakeNothing, {}};
}

} // namespace velmoran

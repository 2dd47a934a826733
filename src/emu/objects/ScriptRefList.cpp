/*
 * Keeps a list of named references to script variables, which a script reads, sets, finds and
 * removes by index or through a cursor. NeedList guards access to the shared entries, and
 * NeedEntry builds on it to turn an index, or an omitted one, into an entry. Entries and cursor
 * sit together in one tRefListEntries, so nodes that share it see each other's changes. The cursor
 * is either -1 or a valid index, and a method that shrinks the list has to restore that.
 */
#include "emu/objects/ScriptRefList.h"

#include "base/NoxNameNoCase.h"
#include "script/core/NoxScriptError.h"
#include "script/values/NoxScriptVariant.h"

namespace velmoran {

namespace script_member {

// "Value" answers a detached copy of whatever the entry refers to, of any
// kind, so its result is a variant that takes the copy over.
template <>
struct tArg<std::unique_ptr<tNoxScriptVariable>> {
    static std::unique_ptr<tNoxScriptVariable> Make(tNoxScriptState& state) {
        return state.GetValueClass(vkVariant, 0, false)(nullptr);
    }
    // The cast is unchecked, so the result passed in must be the variant that Make asks for.
    static void Store(tNoxScriptItem& result, std::unique_ptr<tNoxScriptVariable> value) {
        static_cast<tNoxScriptVariant&>(result).SetValue(std::move(value));
    }
};

} // namespace script_member

tScriptRefList::tScriptRefList() { SetNative(std::make_unique<tRefListEntries>()); }

tScriptRefList::tScriptRefList(std::string prefix) : tScriptObject(std::move(prefix)) {
    SetNative(std::make_unique<tRefListEntries>());
}

// The callers use the reference at once, so they rely on RaiseCallError not returning when the
// node has no native.
tRefListEntries& tScriptRefList::NeedList() const {
    tRefListEntries* list = List();
    if (list == nullptr) RaiseCallError(*this, secForbiddenOperation);
    return *list;
}

// AddItem calls this for each new entry. GetValue and SetValue dereference Item without a check,
// so an override must fill it too.
std::unique_ptr<tRefListPayload> tScriptRefList::MakePayload(std::unique_ptr<tNoxScriptVariable> item) {
    auto payload = std::make_unique<tRefListPayload>();
    payload->Item = std::move(item);
    return payload;
}

// Neither checks for a duplicate name nor moves the cursor; Add does both around this call.
int32_t tScriptRefList::AddItem(const std::string& name, std::unique_ptr<tNoxScriptVariable> item) {
    tRefListEntries& list = NeedList();
    list.Entries.push_back({name, MakePayload(std::move(item))});
    return static_cast<int32_t>(list.Entries.size() - 1);
}

// The result points into the vector, so it must not be held across an add or a remove. With the
// cursor at -1 an omitted index becomes -1 and raises the same error as any other bad index.
tRefListEntries::tEntry& tScriptRefList::NeedEntry(int64_t index) {
    tRefListEntries& list = NeedList();
    if (index == kAtCursor) index = list.Index;
    if (index < 0 || index >= static_cast<int64_t>(list.Entries.size()))
        RaiseCallError(*this, secIncorrectParameter);
    return list.Entries[static_cast<size_t>(index)];
}

int32_t tScriptRefList::Add(tNoxScriptItem& variable, std::optional<std::string> name) {
    tRefListEntries& list = NeedList();
    const auto* target = dynamic_cast<const tNoxScriptVariable*>(&variable);
    // The list refers to the variable's storage without keeping it alive, so
    // it takes only variables whose storage lasts as long as their script:
    // no constants, no arrays (their storage comes and goes with their
    // declaration), nothing local to a block or a routine.
    if (target == nullptr || target->IsConstant() || target->IsArray() || target->IsLocal())
        RaiseCallError(*this, secIncorrectParameter);
    const std::string key(NoxScriptTrimName(name.value_or(std::string())));
    // Unnamed entries may repeat, since only a non-empty key is checked. A duplicate name adds
    // nothing and drops the cursor to -1, so the result and the cursor agree.
    if (!key.empty() && IndexOfName(key) >= 0) {
        list.Index = -1;
        return -1;
    }
    list.Index = AddItem(key, target->MakeRef(nullptr));
    return list.Index;
}

// A linear search that ignores case; the first match wins. An empty name finds the first unnamed
// entry.
int32_t tScriptRefList::IndexOfName(const std::string& name) {
    const tRefListEntries& list = NeedList();
    const std::string_view key = NoxScriptTrimName(name);
    for (size_t i = 0; i < list.Entries.size(); ++i)
        if (tNoxNameNoCaseEqual()(list.Entries[i].Name, key)) return static_cast<int32_t>(i);
    return -1;
}

std::unique_ptr<tNoxScriptVariable> tScriptRefList::GetValue(int64_t index) {
    return NeedEntry(index).Payload->Item->MakeValue(0);
}

void tScriptRefList::SetValue(int64_t index, tNoxScriptItem& value) {
    tNoxScriptVariable& item = *NeedEntry(index).Payload->Item;
    // Add refuses constants, but AddItem takes an item unchecked, so the test is needed here as
    // well.
    if (item.IsConstant()) RaiseCallError(*this, secIllegalConstantUsage);
    if (!item.TryAssign(value)) RaiseCallError(*this, secIncompatibleTypes);
}

std::string tScriptRefList::GetEntryName(int64_t index) { return NeedEntry(index).Name; }

// A name that is not found sets the cursor to -1, so a following access without an index raises an
// error instead of reaching the previous entry.
int32_t tScriptRefList::MoveToName(const std::string& name) {
    const int32_t index = IndexOfName(name);
    NeedList().Index = index;
    return index;
}

int32_t tScriptRefList::GetCount() { return static_cast<int32_t>(NeedList().Entries.size()); }

bool tScriptRefList::Remove(int32_t index) {
    tRefListEntries& list = NeedList();
    if (index < 0 || index >= static_cast<int32_t>(list.Entries.size())) return false;
    list.Entries.erase(list.Entries.begin() + index);
    const auto count = static_cast<int32_t>(list.Entries.size());
    // Keeps the cursor inside the shorter list: with three entries and the cursor at 2, a removal
    // leaves two and the cursor moves to 1. Removing the sole entry gives -1, which means no
    // cursor.
    if (list.Index >= count) list.Index = count - 1;
    return true;
}

void tScriptRefList::RemoveAll() {
    tRefListEntries& list = NeedList();
    list.Entries.clear();
    list.Index = -1;
}

int32_t tScriptRefList::GetIndex() { return NeedList().Index; }

// Only an existing entry can be chosen, so -1 is refused too; on an error the cursor stays where
// it was.
void tScriptRefList::SetIndex(int32_t index) {
    tRefListEntries& list = NeedList();
    if (index < 0 || index >= static_cast<int32_t>(list.Entries.size()))
        RaiseCallError(*this, secIncorrectParameter);
    list.Index = index;
}

void tScriptRefList::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptObject::RegisterMembers(state, reserved);
    // Built once and used for every list, since the table holds member functions and no instance.
    // The kAtCursor defaults are what let a script leave the index out of Value and Name.
    static const std::vector<tScriptMember> members = {
        ScriptFunction<&tScriptRefList::Add>("Add"),
        ScriptGetter<&tScriptRefList::IndexOfName>("IndexOfName"),
        ScriptGetter<&tScriptRefList::GetValue>("Value", {kAtCursor}),
        ScriptSetter<&tScriptRefList::SetValue>("Value", {kAtCursor}),
        ScriptGetter<&tScriptRefList::GetEntryName>("Name", {kAtCursor}),
        ScriptFunction<&tScriptRefList::MoveToName>("MoveToName"),
        ScriptGetter<&tScriptRefList::GetCount>("Count"),
        ScriptFunction<&tScriptRefList::Remove>("Remove"),
        ScriptProcedure<&tScriptRefList::RemoveAll>("RemoveAll"),
        ScriptGetter<&tScriptRefList::GetIndex>("Index"),
        ScriptSetter<&tScriptRefList::SetIndex>("Index"),
    };
    RegisterScriptMembers(state, *this, members);
}

} // namespace velmoran

/*
 * Extends the reference list with two flags per entry by supplying a larger payload type. The
 * inherited list creates entries through MakePayload, and the flag members reach them again
 * through NeedItem.
 */
#include "emu/objects/ScriptParamsList.h"

#include "script/core/NoxScriptError.h"

namespace velmoran {

std::unique_ptr<tRefListPayload> tParamsList::MakePayload(std::unique_ptr<tNoxScriptVariable> item) {
    auto payload = std::make_unique<tParamsListItem>();
    payload->Item = std::move(item);
    return payload;
}

// The unchecked downcast holds only because MakePayload builds a tParamsListItem; another payload
// type in this list would break it. Any negative index, -1 or -7 alike, becomes kAtCursor.
tParamsListItem& tParamsList::NeedItem(int32_t index) {
    return static_cast<tParamsListItem&>(*NeedEntry(index < 0 ? kAtCursor : index).Payload);
}

bool tParamsList::GetRequired(int32_t index) { return NeedItem(index).Required; }
void tParamsList::SetRequired(int32_t index, bool value) { NeedItem(index).Required = value; }
bool tParamsList::GetConfigured(int32_t index) { return NeedItem(index).Configured; }
void tParamsList::SetConfigured(int32_t index, bool value) { NeedItem(index).Configured = value; }

void tParamsList::RegisterMembers(tNoxScriptState& state, int32_t reserved) {
    tScriptRefList::RegisterMembers(state, reserved);
    // The -1 supplied with each flag member selects the cursor's entry through NeedItem.
    static const std::vector<tScriptMember> members = {
        ScriptGetter<&tParamsList::GetRequired>("Required", {-1}),
        ScriptSetter<&tParamsList::SetRequired>("Required", {-1}),
        ScriptGetter<&tParamsList::GetConfigured>("Configured", {-1}),
        ScriptSetter<&tParamsList::SetConfigured>("Configured", {-1}),
    };
    RegisterScriptMembers(state, *this, members);
}

} // namespace velmoran

// The parameter list ("PARAMLIST"): a reference list whose entries also say
// whether a machine requires the parameter and whether it was configured,
// so that a machine can gather its settable parameters in one place.
#pragma once

#include "emu/objects/ScriptRefList.h"

namespace velmoran {

struct tParamsListItem : tRefListPayload {
    bool Required = true;
    bool Configured = false;
};

class tParamsList : public tScriptRefList {
public:
    NOX_SCRIPT_ITEM_CLASS(tParamsList)

    using tScriptRefList::tScriptRefList;

    void RegisterMembers(tNoxScriptState& state, int32_t reserved) override;

    // ---- members: a negative index is the entry at the cursor ----
    bool GetRequired(int32_t index);
    void SetRequired(int32_t index, bool value);
    bool GetConfigured(int32_t index);
    void SetConfigured(int32_t index, bool value);

protected:
    std::unique_ptr<tRefListPayload> MakePayload(std::unique_ptr<tNoxScriptVariable> item) override;

private:
    tParamsListItem& NeedItem(int32_t index);
};

} // namespace velmoran

// The Z80's script side: one function node over the core's static record that
// answers "Name" and "PC" itself and publishes Frequency, HasFPU and IRM as
// host members. The "CPU_Z80" import adds it to the importing state.
#pragma once

#include "script/core/NoxScriptFunction.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmoran {

class tNoxScriptHostFunction;

class tCPUZ80ScriptFunctions : public tNoxScriptFunctionSet {
public:
    NOX_SCRIPT_ITEM_CLASS(tCPUZ80ScriptFunctions)

    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;

    // Publishes Frequency, HasFPU and IRM under Prefix (a "." is added to a
    // prefix that is not empty), each as a setter and a reader owned by State.
    void RegisterMembers(tNoxScriptState& state, std::string prefix, int32_t reserved);

    // ---- published members ----

    uint32_t get_Frequency();
    // Error 28 once the core has run: the run loop has scaled its time by then.
    void set_Frequency(uint32_t value);
    bool get_HasFPU();
    void set_HasFPU(tNoxScriptItem& value);
    uint8_t get_IRM();
    // Error 28 for a mode other than 0, 1 or 2; the full assigned value is
    // tested, so 258 does not pass as mode 2.
    void set_IRM(tNoxScriptItem& value);

protected:
    const std::vector<tNoxScriptFunctionAlias>& Aliases() const override;
};

// The CPU import's step for the Z80: adds a new set to State (owned) and
// registers its members without a prefix. Answers the set.
tCPUZ80ScriptFunctions* AddZ80ScriptSide(tNoxScriptState& state);

} // namespace velmoran

// A concrete standard state for the script tests: the language-neutral
// rules and the test scanner of NoxScriptTestDialect.h.
#pragma once

#include "script/core/NoxScriptState.h"
#include "support/NoxScriptTestDialect.h"

#include <memory>

namespace velmoran::testing {

class tTestState : public tNoxScriptStdState {
public:
    explicit tTestState(const tNoxScriptRules* rules = &DefaultRules()) { Rules = rules; }

    std::unique_ptr<tNoxScriptState> NewInstance() const override {
        return std::make_unique<tTestState>(Rules);
    }
    std::unique_ptr<tNoxScriptParser> NewParser() const override { return std::make_unique<tTestScanner>(); }

    static const tNoxScriptRules& DefaultRules() {
        static const tNoxScriptRules rules(0);
        return rules;
    }
};

} // namespace velmoran::testing

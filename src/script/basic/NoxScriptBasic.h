// The BASIC dialect's language rules: brackets, list separator and the
// operator precedence chain that the generic expression parser walks. One
// rules object serves every BASIC script; states point at it.
#pragma once

#include "script/core/NoxScriptRules.h"

#include <memory>

namespace velmoran {

class tNoxBasicScriptRules : public tNoxScriptRules {
public:
    // Language 0, all brackets "(" and ")", list separator ",", and the
    // precedence chain of BuildBasicOperatorRules as expression root.
    tNoxBasicScriptRules();

    bool IsCaseSensitive() const override { return false; }
    bool ExpressionsSpanLines() const override { return false; }
};

// The nine levels of BASIC expressions, loosest first: AND OR XOR;
// comparisons; "+" "-"; "*" "/"; "^"; prefix "-" and "+"; NOT; group
// brackets; operands. Every binary level associates to the left.
std::unique_ptr<tNoxScriptExpressionRule> BuildBasicOperatorRules();

// The shared rules, made on first use and never freed while scripts run.
const tNoxBasicScriptRules& BasicScriptRules();

} // namespace velmoran

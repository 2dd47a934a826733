// A compact picture of a scanner's token list, for the tests of every
// dialect's scanner: kind, text, line and column, e.g. "L0 N:a@0:1".
#pragma once

#include "script/core/NoxScriptParser.h"

#include <string>

namespace velmoran::testing {

// Line tokens show as L (C when continued) and their line; the others as
// S(eparator), Y (symbol), D (number), N(ame), F (flagged name) or Q (string).
inline std::string Describe(const tNoxScriptParser& scanner) {
    std::string out;
    for (const auto& token : scanner.Tokens()) {
        if (!out.empty()) out += ' ';
        if (const auto* line = dynamic_cast<const tNoxScriptLineToken*>(token.get())) {
            out += (line->Continued ? "C" : "L") + std::to_string(line->Line);
            continue;
        }
        switch (token->Kind()) {
        case tkSeparator: out += "S"; break;
        case tkSymbol: out += "Y"; break;
        case tkNumber: out += "D"; break;
        case tkName: out += "N"; break;
        case tkFlaggedName: out += "F"; break;
        case tkString: out += "Q"; break;
        default: out += "?" + std::to_string(token->Kind()); break;
        }
        tNoxScriptLocation location;
        token->GetLocation(location);
        out += ":" + token->GetText() + "@" + std::to_string(location.Line) + ":" +
               std::to_string(location.Column);
    }
    return out;
}

} // namespace velmoran::testing

/*
 * Checks and evaluates the elementary functions over 8-bit text. Check must come first: it
 * verifies the argument kinds, makes the result item and installs the routine for the alias in
 * use. The Eval routines then read their arguments through the base class, write into that one
 * result item and answer it. The alias table and the routine table are matched by position.
 */
#include "script/builtins/NoxScriptFuncsString.h"

#include <algorithm>

namespace velmoran {

namespace {

// Blanks and every control character.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

using tSet = tNoxBasicScriptStringFunctions;

} // namespace

const std::vector<tNoxScriptFunctionAlias>& tNoxBasicScriptStringFunctions::Aliases() const {
    // The order is part of the contract: Routines lists its entries in the same order, and Check
    // gives index 0, "len", the number result.
    static const std::vector<tNoxScriptFunctionAlias> aliases = {
        {"len", 1, 1, {}},   {"trim", 1, 1, {}},  {"ltrim", 1, 1, {}}, {"rtrim", 1, 1, {}},
        {"ucase", 1, 1, {}}, {"lcase", 1, 1, {}}, {"left", 2, 2, {}},  {"right", 2, 2, {}},
    };
    return aliases;
}

std::span<const tNoxScriptEvalRoutine> tNoxBasicScriptStringFunctions::Routines() const {
    static constexpr tNoxScriptEvalRoutine routines[] = {
        &NoxScriptSetRoutine<tSet, &tSet::EvalLen>,
        &NoxScriptSetRoutine<tSet, &tSet::EvalTrim<true, true>>,
        &NoxScriptSetRoutine<tSet, &tSet::EvalTrim<true, false>>,
        &NoxScriptSetRoutine<tSet, &tSet::EvalTrim<false, true>>,
        &NoxScriptSetRoutine<tSet, &tSet::EvalCase<'a', 'A'>>,
        &NoxScriptSetRoutine<tSet, &tSet::EvalCase<'A', 'a'>>,
        &NoxScriptSetRoutine<tSet, &tSet::EvalPart<true>>,
        &NoxScriptSetRoutine<tSet, &tSet::EvalPart<false>>,
    };
    return routines;
}

bool tNoxBasicScriptStringFunctions::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    // A repeated check answers the existing result item; only force goes through the kinds and the
    // routine again.
    if (Checked && !force) {
        resultItem = ResultItem();
        return false;
    }
    const bool answer = tNoxScriptFunction::Check(state, resultItem, force);
    CheckKind(state, 0, vkString);
    if (ParamCount() > 1) CheckKind(state, 1, vkNumber);
    MakeResult(state, AliasIndex == 0 ? tcMegaNumber : tcString);
    InstallRoutine();
    resultItem = ResultItem();
    return answer;
}

tNoxScriptItem* tNoxBasicScriptStringFunctions::EvalLen(tNoxScriptState& state) {
    NumberResult().SetInt64(static_cast<int64_t>(StringArgument(state, 0).size()));
    return ResultItem();
}

template <bool Front, bool Back>
tNoxScriptItem* tNoxBasicScriptStringFunctions::EvalTrim(tNoxScriptState& state) {
    std::string_view text = StringArgument(state, 0);
    if constexpr (Front) {
        // For a text of blanks alone the search ends at end(), so the whole view is removed and
        // the back pass finds nothing left.
        const auto kept = std::find_if_not(text.begin(), text.end(), IsTrimmed);
        text.remove_prefix(static_cast<size_t>(kept - text.begin()));
    }
    if constexpr (Back) {
        // The reverse distance counts the trailing bytes to drop: "ab" followed by two blanks
        // gives 2.
        const auto kept = std::find_if_not(text.rbegin(), text.rend(), IsTrimmed);
        text.remove_suffix(static_cast<size_t>(kept - text.rbegin()));
    }
    StringResult().SetText(text);
    return ResultItem();
}

template <char From, char To>
tNoxScriptItem* tNoxBasicScriptStringFunctions::EvalCase(tNoxScriptState& state) {
    // The letters are changed in a scratch copy, so the argument's own text stays as it was.
    std::string& text = Scratch(0);
    text.assign(StringArgument(state, 0));
    // With From 'a' and To 'A', 'c' becomes 99 - 97 + 65 = 67, 'C'; bytes outside the 26 letters
    // pass unchanged.
    for (char& c : text)
        if (c >= From && c <= From + ('z' - 'a')) c = static_cast<char>(c - From + To);
    StringResult().SetText(text);
    return ResultItem();
}

// Counts of 0 or less give the empty text; counts beyond the length the
// whole text.
template <bool FromLeft>
tNoxScriptItem* tNoxBasicScriptStringFunctions::EvalPart(tNoxScriptState& state) {
    // This view is used after the count is fetched, so its text must outlive that call.
    const std::string_view text = KeptStringArgument(state, 0, 0);
    const int32_t count = CountArgument(state, 1);
    // The sign is tested before the cast, since a negative count would turn into a huge size.
    // Length never exceeds the text, so the subtraction below cannot wrap: "abcde" with 2 gives
    // "ab" from the left and, starting at 3, "de" from the right.
    const size_t length = count <= 0 ? 0 : std::min(text.size(), static_cast<size_t>(count));
    StringResult().SetText(FromLeft ? text.substr(0, length) : text.substr(text.size() - length));
    return ResultItem();
}

} // namespace velmoran

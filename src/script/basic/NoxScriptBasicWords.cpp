/*
 * Keeps the reserved words in a constant table and answers lookups from a hash set built out of
 * it. The set is made by the first lookup and shared by later ones, so a compile pays for filling
 * it at most once per process.
 */
#include "script/basic/NoxScriptBasicWords.h"

#include <algorithm>
#include <cstdint>

namespace velmoran {

// Adding a word means raising kBasicReservedWordCount with it, since an initialiser longer than
// the array does not compile. The mixed spelling here has no effect on lookups, which ignore case.
constexpr std::array<std::string_view, kBasicReservedWordCount> kBasicReservedWords = {
    "As",      "ByRef",   "ByVal",    "Const",     "Declare",   "Def",        "Dim",       "Do",
    "Loop",    "End",     "Enum",     "EOF",       "Event",     "Exit",       "For",       "Next",
    "Each",    "Get",     "GoSub",    "GoTo",      "If",        "Then",       "Else",      "Is",
    "Let",     "Like",    "Input",    "Lock",      "Me",        "Mod",        "On",        "Error",
    "Print",   "Private", "Property", "Public",    "Rem",       "Reset",      "Resume",    "Return",
    "Seek",    "Set",     "Static",   "Stop",      "Sub",       "Switch",     "To",        "Type",
    "TypeOf",  "Unlock",  "While",    "Wend",      "With",      "WithEvents", "Write",     "Program",
    "Byte",    "Boolean", "Integer",  "Long",      "Single",    "Double",     "Currency",  "Decimal",
    "Date",    "Empty",   "Null",     "Object",    "Variant",   "True",       "False",     "And",
    "Eqv",     "Imp",     "Not",      "Or",        "Xor",       "Function",   "Procedure", "Subroutine",
    "Call",    "Put",     "Choose",   "Output",    "Interface", "Open",       "Close",     "Class",
    "Default", "Include", "Params",   "Word",      "Dword",     "Result",     "Use",       "Extended",
    "int64",   "Module",  "Internal", "External",  "Library",   "Script",     "override",  "overload",
    "raise",   "catch",   "Select",   "protected", "Friend",    "pointer",    "debug",     "assert",
};

// A short initialiser would leave empty words at the end of the table.
static_assert(std::ranges::none_of(kBasicReservedWords, [](std::string_view word) { return word.empty(); }));

void FillBasicReservedWords(tNoxBasicReservedWordList& list) {
    // The list is not cleared first, and a word it already holds in another letter case is not
    // added again.
    for (std::string_view word : kBasicReservedWords) list.emplace(word);
}

const tNoxBasicReservedWordList& BasicReservedWords() {
    // The language lets one thread run this initialiser while others wait for it, so no caller
    // sees a half-filled list.
    static const tNoxBasicReservedWordList list = [] {
        tNoxBasicReservedWordList words;
        FillBasicReservedWords(words);
        return words;
    }();
    return list;
}

bool IsBasicReservedWord(std::string_view name) { return BasicReservedWords().contains(name); }

} // namespace velmoran

/*
 * Implements a set of built-in script functions in two forms: aliases that are nodes of the script
 * tree, and host members that RegisterMembers publishes under a prefix. An alias call is driven by
 * its slot number, which indexes the alias list, the check table and the routine table alike, so
 * the three must stay in step. Check comes before evaluation: it tests the arguments, makes the
 * node's result item and installs the slot's routine, which on a run evaluates its arguments
 * itself and fills that item. Script errors leaving a routine are raised again at the calling
 * node. Text conversions and a random generator with one process-wide seed serve both forms at the
 * end.
 */
#include "script/builtins/NoxScriptFuncsGeneral.h"

#include "base/NoxNumberFormat.h"
#include "base/RegularFile.h"
#include "script/core/NoxScript.h"
#include "script/core/NoxScriptFileChain.h"
#include "script/core/NoxScriptFiles.h"
#include "script/core/NoxScriptHostUI.h"
#include "script/core/NoxScriptModules.h"
#include "script/core/NoxScriptState.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <locale.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace velmoran {

namespace {

using tSet = tNoxBasicScriptFunctions;

// Alias slots with their use: V a value, S a statement.
constexpr tNoxScriptAccessFlags kValue{true, false, false};
constexpr tNoxScriptAccessFlags kStatement{false, true, false};
// Exec is the one alias with both uses: its answer can be read as a value or dropped when the call
// stands as a statement.
constexpr tNoxScriptAccessFlags kBoth{true, true, false};

// The order is fixed by position: slot n is entry n of Aliases, kSlotChecks and Routines. Moving
// or inserting a slot means the same change in all three, since nothing here compares their
// lengths. Slots 20 and 21 hold their places with an empty name, no permitted use and a null
// routine, so that the slots after them keep their numbers.
enum tSlot : int32_t {
    slIif = 0,
    slNumberToStr,
    slErase,
    slLength,
    slExec,
    slArrayFile,
    slArray,
    slSpace,
    slStrReverse,
    slAsc,
    slChr,
    slString,
    slMid,
    slReplace,
    slVal,
    slStr,
    slHex,
    slCBool,
    slBeep,
    slRandomize,
    slUnnamed20,
    slUnnamed21,
    slIsNumeric,
    slIsString,
    slIsBoolean,
    slLBound,
    slUBound,
    slError,
    slIsEmpty,
    slIsNothing,
    slFileExists,
    slFileSize,
    slErrorMsg,
    slWarningMsg,
    // CheckSlot uses this last slot as its upper bound, so a slot added after it would go
    // unchecked until that bound moves too.
    slOct,
};

// What the check asks of each slot: the kind of each argument (N number,
// S string, B boolean, O object, X number or string, A any; the last letter
// stands for every further argument; "-" for slots checked by hand) and the
// result's type code (tcNone: no result item).
struct tSlotCheck {
    // At least one character is needed: CheckSlot takes the last letter at length minus one, which
    // would wrap around for an empty text.
    const char* Kinds;
    uint8_t Result;
};
constexpr tSlotCheck kSlotChecks[] = {
    {"BA", tcNone},      // Iif: its result is the chosen argument's
    {"N", tcString},     // NumberToStr
    {"-", tcNone},       // Erase
    {"S", tcMegaNumber}, // Length
    {"S", tcVariant},    // Exec
    {"SN", tcNone},      // ArrayFile: a byte array, made by hand
    {"-", tcNone},       // Array: a variant array, made by hand
    {"N", tcString},     // Space
    {"S", tcString},     // StrReverse
    {"S", tcMegaNumber}, // Asc
    {"N", tcString},     // Chr
    {"NX", tcString},    // String
    {"SN", tcString},    // Mid
    {"S", tcString},     // Replace
    {"S", tcMegaNumber}, // Val
    {"N", tcString},     // Str
    {"N", tcString},     // Hex
    {"N", tcBoolean},    // CBool
    {"A", tcNone},       // Beep
    {"N", tcNone},       // Randomize
    {"A", tcNone},       // (no name)
    {"A", tcNone},       // (no name)
    {"A", tcBoolean},    // IsNumeric
    {"A", tcBoolean},    // IsString
    {"A", tcBoolean},    // IsBoolean
    {"-", tcMegaNumber}, // LBound
    {"-", tcMegaNumber}, // UBound
    {"S", tcNone},       // Error
    {"-", tcBoolean},    // IsEmpty
    {"O", tcBoolean},    // IsNothing
    {"S", tcBoolean},    // FileExists
    {"S", tcMegaNumber}, // FileSize
    {"SSB", tcNone},     // ErrorMsg
    {"SSB", tcNone},     // WarningMsg
    {"N", tcString},     // Oct
};

// The letter A has no case of its own and falls to the default, whose empty set stands for no
// restriction. A mistyped letter in the table would therefore accept anything instead of failing.
tNoxScriptKindSet KindsOfLetter(char letter) {
    switch (letter) {
    case 'N': return NoxScriptKinds({vkNumber});
    case 'S': return NoxScriptKinds({vkString});
    case 'B': return NoxScriptKinds({vkBoolean});
    case 'O': return NoxScriptKinds({vkObject});
    case 'X': return NoxScriptKinds({vkNumber, vkString});
    default: return 0;
    }
}

// The value an evaluated item holds, or null for an item that is no value.
const tNoxScriptVariable* AsValue(const tNoxScriptItem* item) {
    // The test must come before the cast: a static_cast is not checked at run time, and EvalParam
    // may answer with an item that holds no value.
    return IsValueItem(item) ? static_cast<const tNoxScriptVariable*>(item) : nullptr;
}

// Integer results that must fit 32 bits; out of range (and not-a-number)
// gives the FPU's integer indefinite, the most negative 32-bit value.
int32_t ToInt32(long double value) {
    // Converting an out-of-range floating value to an integer is undefined in C++, so the range is
    // tested first. A NaN fails both comparisons and takes the fallback below. For example
    // 2147483648 gives -2147483648, while 2147483647 passes unchanged.
    if (value >= std::numeric_limits<int32_t>::min() && value <= std::numeric_limits<int32_t>::max())
        return static_cast<int32_t>(value);
    return std::numeric_limits<int32_t>::min();
}

// One seed for the whole process, shared by all scripts and threads, hence atomic. It starts at 0,
// so a program that never randomizes gets the same sequence on each start.
std::atomic<uint32_t> randomSeed{0};

// The error raised again as its own class, located at At.
[[noreturn]] void RaiseRelocated(const ENoxScriptError& error, const tNoxScriptItem* at) {
    // The clone keeps the class of the error, so handlers further out that catch by class still
    // match. A plain throw of the caught reference would cut it down to ENoxScriptError.
    error.CloneAt(at)->Throw();
    // Throw never returns; the compiler cannot see that through a virtual call.
    __builtin_unreachable();
}

} // namespace

// ---- the alias table ------------------------------------------------------------------------

const std::vector<tNoxScriptFunctionAlias>& tNoxBasicScriptFunctions::Aliases() const {
    // Each entry gives the name, the smallest and largest number of arguments, and the permitted
    // use. Routines read ParamCount to learn which optional arguments were given, so widening a
    // range here calls for a look at the slot's routine as well.
    static const std::vector<tNoxScriptFunctionAlias> aliases = {
        {"Iif", 3, 3, kValue},
        {"NumberToStr", 1, 2, kValue},
        {"Erase", 1, 255, kStatement},
        {"Length", 1, 1, kValue},
        {"Exec", 1, 100, kBoth},
        {"ArrayFile", 1, 3, kValue},
        {"Array", 1, 65536, kValue},
        {"Space", 1, 1, kValue},
        {"StrReverse", 1, 1, kValue},
        {"Asc", 1, 1, kValue},
        {"Chr", 1, 1, kValue},
        {"String", 2, 2, kValue},
        {"Mid", 2, 3, kValue},
        {"Replace", 3, 3, kValue},
        {"Val", 1, 1, kValue},
        {"Str", 1, 1, kValue},
        {"Hex", 1, 2, kValue},
        {"CBool", 1, 1, kValue},
        {"Beep", 0, 0, kStatement},
        {"Randomize", 0, 1, kStatement},
        {"", 0, 0, {}},
        {"", 0, 0, {}},
        {"IsNumeric", 1, 1, kValue},
        {"IsString", 1, 1, kValue},
        {"IsBoolean", 1, 1, kValue},
        {"LBound", 1, 2, kValue},
        {"UBound", 1, 2, kValue},
        {"Error", 1, 1, kStatement},
        {"IsEmpty", 1, 1, kValue},
        {"IsNothing", 1, 1, kValue},
        {"FileExists", 1, 1, kValue},
        {"FileSize", 1, 1, kValue},
        {"ErrorMsg", 1, 3, kStatement},
        {"WarningMsg", 1, 3, kStatement},
        {"Oct", 1, 2, kValue},
    };
    return aliases;
}

// Wraps a slot method as a plain routine. Since arguments are evaluated inside the method, an
// error thrown by an argument passes through this handler too, not just one the method raises
// itself. Exceptions of other classes pass through untouched.
template <tNoxScriptItem* (tNoxBasicScriptFunctions::*Method)(tNoxScriptState&)>
tNoxScriptItem* tNoxBasicScriptFunctions::Relocating(void* data, tNoxScriptState& state) {
    // A void pointer may only be turned back into the type it was made from, which is the base
    // class; the step down to this class comes second. A direct cast would give a wrong address if
    // the base were not at the start of the object.
    auto* node = static_cast<tNoxBasicScriptFunctions*>(static_cast<tNoxBasicScriptFunctionSet*>(data));
    try {
        return (node->*Method)(state);
    } catch (const ENoxScriptError& error) {
        RaiseRelocated(error, node);
    }
}

// The table is static, so the span handed out stays valid for the whole run. Templates cover the
// slots that differ in one constant: the three kind tests, the two bounds and the two message
// boxes.
std::span<const tNoxScriptEvalRoutine> tNoxBasicScriptFunctions::Routines() const {
    static constexpr tNoxScriptEvalRoutine routines[] = {
        &Relocating<&tSet::EvalIif>,
        &Relocating<&tSet::EvalNumberToStr>,
        &Relocating<&tSet::EvalErase>,
        &Relocating<&tSet::EvalLength>,
        &Relocating<&tSet::EvalExec>,
        &Relocating<&tSet::EvalArrayFile>,
        &Relocating<&tSet::EvalArray>,
        &Relocating<&tSet::EvalSpace>,
        &Relocating<&tSet::EvalStrReverse>,
        &Relocating<&tSet::EvalAsc>,
        &Relocating<&tSet::EvalChr>,
        &Relocating<&tSet::EvalString>,
        &Relocating<&tSet::EvalMid>,
        &Relocating<&tSet::EvalReplace>,
        &Relocating<&tSet::EvalVal>,
        &Relocating<&tSet::EvalStr>,
        &Relocating<&tSet::EvalHex>,
        &Relocating<&tSet::EvalCBool>,
        &Relocating<&tSet::EvalBeep>,
        &Relocating<&tSet::EvalRandomize>,
        nullptr,
        nullptr,
        &Relocating<&tSet::EvalIsKind<vkNumber>>,
        &Relocating<&tSet::EvalIsKind<vkString>>,
        &Relocating<&tSet::EvalIsKind<vkBoolean>>,
        &Relocating<&tSet::EvalBound<false>>,
        &Relocating<&tSet::EvalBound<true>>,
        &Relocating<&tSet::EvalError>,
        &Relocating<&tSet::EvalIsEmpty>,
        &Relocating<&tSet::EvalIsNothing>,
        &Relocating<&tSet::EvalFileExists>,
        &Relocating<&tSet::EvalFileSize>,
        &Relocating<&tSet::EvalMessage<false>>,
        &Relocating<&tSet::EvalMessage<true>>,
        &Relocating<&tSet::EvalOct>,
    };
    return routines;
}

// ---- check ----------------------------------------------------------------------------------

bool tNoxBasicScriptFunctions::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    // A node already checked keeps its result item and routine. With force set everything below
    // runs again and the result item is replaced, so pointers to the former item must not be kept
    // across a forced check.
    if (Checked && !force) {
        resultItem = ResultItem();
        return false;
    }
    // The order matters: the inherited check runs first, CheckSlot then settles the arguments and
    // the result item, and InstallRoutine puts the evaluator in place only when both have passed,
    // since a syntax error leaves by exception before it.
    const bool answer = tNoxScriptFunction::Check(state, resultItem, force);
    CheckSlot(state);
    InstallRoutine();
    // Read again because CheckSlot has just set a new result item; whatever the inherited check
    // stored here would be out of date.
    resultItem = ResultItem();
    return answer;
}

// Speaks of the function itself, not of its arguments. Erase clears arrays and Exec runs a whole
// script, so they must stay out of the list. A slot not listed answers false, which is the
// cautious answer for a new one; add it here only if its routine leaves script variables alone.
bool tNoxBasicScriptFunctions::ChangesNoVariable() const {
    switch (AliasIndex) {
    case slIif:
    case slNumberToStr:
    case slLength:
    case slSpace:
    case slStrReverse:
    case slAsc:
    case slChr:
    case slString:
    case slMid:
    case slReplace:
    case slVal:
    case slStr:
    case slHex:
    case slCBool:
    case slIsNumeric:
    case slIsString:
    case slIsBoolean:
    case slIsEmpty:
    case slIsNothing:
    case slOct: return true;
    default: return false;
    }
}

void tNoxBasicScriptFunctions::CheckSlot(tNoxScriptState& state) {
    if (AliasIndex < 0 || AliasIndex > slOct) return;
    // The range test above keeps this index inside the table; a node without a valid alias leaves
    // with its result item as it was.
    const tSlotCheck& slot = kSlotChecks[AliasIndex];
    const int32_t count = ParamCount();
    // Arguments after the file's name have never been passed on to it.
    if (AliasIndex == slExec && count > 1) RaiseSyntaxError(secTooManyParameters, GetParamItem(1));
    if (slot.Kinds[0] != '-') {
        const size_t letters = std::char_traits<char>::length(slot.Kinds);
        for (int32_t index = 0; index < count; ++index) {
            // Arguments beyond the letters reuse the last one. For Mid with "SN" and three
            // arguments, index 0 takes S, index 1 takes N, and index 2 is held to min(2, 1) = 1,
            // so the length must be a number as well.
            const char letter = slot.Kinds[std::min(static_cast<size_t>(index), letters - 1)];
            CheckParamKinds(state, index, KindsOfLetter(letter), true);
        }
    }
    // Both variables only receive answers of CheckParamFull that this method does not use.
    tNoxScriptItem* argumentResult = nullptr;
    bool isVariable = false;
    switch (AliasIndex) {
    case slErase: CheckParamFull(state, -1, argumentResult, true, isVariable, true, false, 0); break;
    case slArray: {
        // The first element decides for the rest: when its kind is known, as in Array(1, 2, 3),
        // every further element must be a number too. When it is unknown or a variant, the others
        // may be of any kind.
        const uint8_t first = CheckParamAnyKind(state, 0, true);
        for (int32_t index = 1; index < count; ++index) {
            if (first == vkNone || first == vkVariant)
                CheckParamAnyKind(state, index, true);
            else
                CheckKind(state, index, first);
        }
        break;
    }
    case slLBound:
    case slUBound:
        CheckParamFull(state, 0, argumentResult, true, isVariable, true, true, 0);
        if (count > 1) CheckKind(state, 1, vkNumber);
        break;
    case slIsEmpty: {
        // Only an argument of unknown kind or a variant can be empty, so a test on, say, a known
        // number is refused at check time instead of answering false on each run.
        const uint8_t kind = CheckParamAnyKind(state, 0, true);
        if (kind != vkNone && kind != vkVariant) RaiseSyntaxError(secIncorrectParameterType, GetParamItem(0));
        break;
    }
    default: break;
    }

    // The two array functions need item classes that no type code in the table names, so they are
    // made by hand. Slots marked tcNone get a null result item: their routines must not touch
    // ResultItem and return null or, for Iif, the chosen argument's item.
    if (AliasIndex == slArrayFile)
        SetResultItem(MakeItemAt<tNoxScriptByteNumberArray>(this));
    else if (AliasIndex == slArray)
        SetResultItem(MakeItemAt<tNoxScriptMegaVariantArray>(this));
    else if (slot.Result != tcNone)
        MakeResult(state, slot.Result);
    else
        SetResultItem(nullptr);
}

// ---- the slot functions -------------------------------------------------------------------

// Only the chosen argument is evaluated, and its own result is the answer.
tNoxScriptItem* tNoxBasicScriptFunctions::EvalIif(tNoxScriptState& state) {
    // The condition is a reference to an evaluated argument and holds only until the next
    // evaluation, so its value is read to pick the index before EvalParam runs the chosen branch.
    // The other branch never runs, nor do its side effects.
    const auto& condition =
        static_cast<const tNoxScriptBoolean&>(ArgumentOfKind(state, 0, vkBoolean, secIncorrectParameterType));
    return EvalParam(state, condition.GetValue() != 0 ? 1 : 2);
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalNumberToStr(tNoxScriptState& state) {
    const long double value = NumberArgument(state, 0).GetFloat();
    // A missing or negative count of decimals means 18, and only the low byte of a larger one
    // counts. So -1 gives 18, 3 stays 3, and 260 becomes 4.
    int32_t decimals = ParamCount() > 1 ? CountArgument(state, 1) : -1;
    if (decimals < 0) decimals = 18;
    decimals &= 0xFF;
    StringResult().SetText(FormatNumberText(100, decimals, 0, value, true, true, decimals));
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalErase(tNoxScriptState& state) {
    // Arrays are cleared one at a time, so when a later argument is refused, those before it are
    // already empty. The constant test has to come before ClearValue, which would otherwise change
    // a shared literal.
    for (int32_t index = 0; index < ParamCount(); ++index) {
        tNoxScriptItem* value = EvalParam(state, index);
        if (value == nullptr) RaiseError(secIncorrectParameter, this);
        auto* array = IsValueItem(value) ? static_cast<tNoxScriptVariable*>(value) : nullptr;
        if (array == nullptr || !array->IsArray()) RaiseError(secIncorrectParameterType, this);
        if (array->IsConstant()) RaiseError(secIllegalConstantUsage, this);
        array->ClearValue();
    }
    return nullptr;
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalLength(tNoxScriptState& state) {
    // Counts bytes, not characters: a text holding one two-byte character has length 2.
    NumberResult().SetInt64(static_cast<int64_t>(StringArgument(state, 0).size()));
    return ResultItem();
}

// The file is compiled once, in a state of its own copied from the caller's,
// and kept in the module registry; later calls run the same script again,
// so its variables keep their values from call to call.
tNoxScriptItem* tNoxBasicScriptFunctions::EvalExec(tNoxScriptState& state) {
    // Copied because the view is only good until other script code runs, while the file is
    // compiled and run below.
    const std::string name(StringArgument(state, 0));
    std::string path;
    int64_t size = 0;
    if (!state.FindFile(name, path, size, tScriptFileSearch::FoldersToo)) RaiseFileNotFound(this, name);
    // The key is made from the path that was found, not from the name in the script, so different
    // spellings that lead to the same path share one script and its variables. The prefix keeps
    // these entries apart from other modules in the registry.
    const std::string key = "BAS.EXEC." + ScriptPathKey(path);
    // The guard lives until the method returns, so the file counts as part of the chain during
    // both compiling and running.
    const tNoxScriptFileChainGuard inChain(path, this, tNoxScriptFileChainGuard::tWhen::Running);
    tNoxScript* script = FindModule(key);
    if (script == nullptr) {
        std::string text;
        if (!ReadScriptFileText(path, text)) RaiseError(secFileReadError, this);
        // A file without a single line gives no script: the call answers
        // Empty.
        if (!text.empty()) {
            // Errors found while choosing the language or compiling are wrapped with the path of
            // the file, so that the caller learns which file they come from. Errors during the run
            // get the same wrapping further down.
            try {
                tNoxScriptScriptClass scriptClass = nullptr;
                tNoxScriptStateClass stateClass = nullptr;
                if (!state.GetLanguageClasses(path, scriptClass, stateClass))
                    RaiseSyntaxError(secUnknownLanguage, this);
                std::unique_ptr<tNoxScript> made = scriptClass();
                made->SetFileName(path);
                std::unique_ptr<tNoxScriptState> ownState = stateClass();
                ownState->CopyFrom(state, false);
                // Set after CopyFrom, so that the copy cannot put the caller's folder back.
                ownState->Directory = ScriptPathFolder(path);
                // The reference is taken before ownership moves into the script; ownState is null
                // after the move, but the state object itself stays where it is.
                tNoxScriptState& compileState = *ownState;
                made->SetState(std::move(ownState));
                made->CompileText(compileState, text);
                // The raw pointer is taken before registration. It stays good after this block
                // only because the registry then owns the script; if the key was already taken, it
                // is replaced by the registered one, as made dies at the end of the block.
                script = made.get();
                // Another call may have registered the file meanwhile: that
                // script is the one every call runs.
                if (!RegisterModule(key, made)) script = FindModule(key);
            } catch (const ENoxScriptError& error) {
                WrapIncludedError(error, this, path)->Throw();
            }
        }
    }

    auto& result = static_cast<tNoxScriptVariant&>(*ResultItem());
    const tNoxScriptItem* answer = nullptr;
    if (script != nullptr) {
        try {
            // The script runs in its own state, the one it was compiled with, and not in the
            // caller's.
            answer = script->Run(*script->State());
        } catch (const ENoxScriptError& error) {
            WrapIncludedError(error, this, path)->Throw();
        }
    }
    // No script, no answer, an answer that is no value, or one a variant cannot hold all end as
    // Empty. The explicit reset is needed because the result item is reused and may still hold the
    // answer of the previous call.
    if (answer == nullptr || !IsValueItem(answer) || !result.TryAssign(*answer)) result.SetValue(nullptr);
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalArrayFile(tNoxScriptState& state) {
    // A copy, since evaluating the offset and the count may run script code that changes the
    // variable the name came from.
    const std::string name(StringArgument(state, 0));
    // Zeros stand in for missing arguments at first. A missing count is replaced by the file's
    // size once that is known, whereas a count of 0 that was passed explicitly gives an empty
    // array.
    int64_t offset = ParamCount() > 1 ? IntegerArgument(state, 1) : 0;
    int64_t count = ParamCount() > 2 ? IntegerArgument(state, 2) : 0;
    // An offset of -10 with a count of 30 asks for bytes -10 to 19; what lies inside the file is
    // 20 bytes from offset 0. With a count of 5 nothing is left, and the clamp below turns the -5
    // into 0.
    if (offset < 0) {
        // The part before the file's start is cut off the count.
        count = count > 0 ? count + offset : 0;
        offset = 0;
    }
    count = std::max<int64_t>(count, 0);

    auto& array = static_cast<tNoxScriptByteNumberArray&>(*ResultItem());
    // Gives the result one dimension from 0 with the wanted length. The bounds and the count must
    // be set before AllocateStorage, which has nothing else to take the size from.
    const auto resize = [&array](int32_t length) {
        if (array.GetDimensionCount() != 1) array.SetDimensionCount(1);
        array.SetDimension(0, {0, length});
        array.SetCount(length);
        array.AllocateStorage(false);
    };

    std::string path;
    int64_t size = 0;
    if (!state.FindFile(name, path, size)) RaiseRuntimeFileNotFound(this, name);
    // A pipe or a device in the file's place is refused, never waited for.
    std::string reason;
    // The descriptor closes itself when the method is left, also on the errors raised below.
    const tFileDescriptor file = OpenRegularFile(path, O_RDONLY, reason);
    struct stat info = {};
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0) {
        // The result item outlives the call, so it is emptied before the error; otherwise it would
        // keep the bytes of an earlier call.
        resize(0);
        RaiseError(secFileReadError, this);
    }
    // The size is taken again from the open descriptor, so it belongs to the file that is actually
    // read, even if the path was given to another file after the search.
    size = static_cast<int64_t>(info.st_size);
    if (ParamCount() < 3) count = size;
    if (offset >= size || count <= 0) {
        resize(0);
        return ResultItem();
    }
    // Cuts the request at the end of the file: for a file of 100 bytes, offset 90 and count 50
    // this leaves 10. The test above ensures that offset is below size, so the difference is
    // positive.
    count = std::min(count, size - offset);
    // Dimensions and counts of arrays are 32-bit, so the length must be tested before the
    // narrowing cast in the next step.
    if (count > std::numeric_limits<int32_t>::max()) RaiseError(secTooManyParameters, this);

    resize(static_cast<int32_t>(count));
    tNoxScriptArrayStorage storage;
    array.GetArrayStorage(storage);
    auto* target = static_cast<char*>(*storage.BufferField);
    // A read may deliver fewer bytes than asked for, so the loop continues from where it stopped.
    // The position is passed with each call, and a read interrupted by a signal is simply tried
    // again.
    int64_t done = 0;
    while (done < count) {
        const ssize_t got =
            ::pread(file.Get(), target + done, static_cast<size_t>(count - done), offset + done);
        if (got < 0 && errno == EINTR) continue;
        // A file cut short meanwhile fails as a failed read does.
        if (got <= 0) {
            resize(0);
            RaiseError(secFileReadError, this);
        }
        done += got;
    }
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalArray(tNoxScriptState& state) {
    auto& array = static_cast<tNoxScriptVariant&>(*ResultItem());
    const int32_t count = ParamCount();
    if (array.GetDimensionCount() != 1) array.SetDimensionCount(1);
    array.SetDimension(0, {0, count});
    array.SetCount(count);
    // Elements are stored one by one as their arguments are evaluated, because the answer of one
    // argument may be overwritten by the evaluation of the next.
    for (int32_t index = 0; index < count; ++index) {
        const tNoxScriptItem* value = EvalParam(state, index);
        if (value == nullptr) RaiseError(secIncorrectParameter, this);
        // An array is no element value.
        if (!array.SetValueAt(index, AsValue(value))) RaiseError(secIncorrectParameterType, this);
    }
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalSpace(tNoxScriptState& state) {
    const int32_t count = CountArgument(state, 0);
    // Tested before the buffer is filled, so that a huge count raises an error instead of taking
    // the memory. A negative count is not an error here and gives an empty text.
    if (count > kNoxScriptMaxValueBytes) RaiseError(secIncorrectValue, this);
    std::string& text = Scratch(0);
    text.assign(static_cast<size_t>(std::max(count, 0)), ' ');
    StringResult().SetText(text);
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalStrReverse(tNoxScriptState& state) {
    const std::string_view source = StringArgument(state, 0);
    std::string& text = Scratch(0);
    // Reverses byte by byte: "abc" becomes "cba".
    text.assign(source.rbegin(), source.rend());
    StringResult().SetText(text);
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalAsc(tNoxScriptState& state) {
    const std::string_view text = StringArgument(state, 0);
    if (text.empty()) RaiseError(secIncorrectParameter, this);
    // The cast to unsigned char keeps bytes from 128 up positive: the byte E9 (hex) gives 233 and
    // not -23 where char is signed.
    NumberResult().SetInt64(static_cast<unsigned char>(text.front()));
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalChr(tNoxScriptState& state) {
    const int32_t code = CountArgument(state, 0);
    if (code < 0 || code > 255) RaiseError(secIncorrectParameter, this);
    const char c = static_cast<char>(code);
    // The length is given explicitly because code 0 is allowed: it makes a text of one zero byte,
    // which would be empty if read as a terminated string.
    StringResult().SetText(std::string_view(&c, 1));
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalString(tNoxScriptState& state) {
    // The count is copied out as a plain number before the second argument is evaluated, so a
    // change made by that argument cannot affect it.
    const int32_t count = CountArgument(state, 0);
    if (count < 0) RaiseError(secIncorrectParameter, this);
    const tNoxScriptItem* value = EvalParam(state, 1);
    if (value == nullptr) RaiseError(secIncorrectParameter, this);
    // A variant is replaced by what it holds. An empty one gives null, which matches neither
    // branch below and ends as incompatible types.
    if (value->ValueKind == vkVariant) value = static_cast<const tNoxScriptVariable*>(value)->HeldVariable();
    std::string& text = Scratch(0);
    text.clear();
    if (value != nullptr && value->ValueKind == vkNumber) {
        const auto code = static_cast<int32_t>(static_cast<const tNoxScriptNumber*>(value)->GetInt64());
        if (code < 0 || code > 255) RaiseError(secIncorrectParameter, this);
        if (count > kNoxScriptMaxValueBytes) RaiseError(secIncorrectValue, this);
        text.assign(static_cast<size_t>(count), static_cast<char>(code));
    } else if (value != nullptr && value->ValueKind == vkString) {
        const std::string_view unit = static_cast<const tNoxScriptString*>(value)->ViewText();
        // One side is widened to 64 bits before multiplying, so the product cannot wrap around in
        // 32 bits and slip under the limit. A unit "ab" with count 3 needs 6 bytes and gives
        // "ababab".
        if (static_cast<int64_t>(unit.size()) * count > kNoxScriptMaxValueBytes)
            RaiseError(secIncorrectValue, this);
        text.reserve(unit.size() * static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) text.append(unit);
    } else {
        RaiseError(secIncompatibleTypes, this);
    }
    StringResult().SetText(text);
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalMid(tNoxScriptState& state) {
    // The start and the length are evaluated while this text is still needed, hence the kept form
    // instead of StringArgument.
    const std::string_view text = KeptStringArgument(state, 0, 0);
    const int32_t start = CountArgument(state, 1);
    if (start < 1) RaiseError(secIncorrectParameter, this);
    // Scripts count positions from 1. Mid("abcdef", 3, 2) gives from = 2 and yields "cd"; without
    // a length it takes the remaining 6 - 2 = 4 bytes, "cdef".
    const auto from = static_cast<size_t>(start - 1);
    int64_t length = static_cast<int64_t>(text.size()) - from;
    if (ParamCount() > 2) {
        length = CountArgument(state, 2);
        if (length < 0) RaiseError(secIncorrectParameter, this);
    }
    // This test must come before substr, which throws when the start lies beyond the end. A start
    // past the text gives an empty result, and a length that is too large is cut by substr itself.
    if (from >= text.size() || length <= 0)
        StringResult().SetText({});
    else
        StringResult().SetText(text.substr(from, static_cast<size_t>(length)));
    return ResultItem();
}

// An empty search text matches nowhere.
tNoxScriptItem* tNoxBasicScriptFunctions::EvalReplace(tNoxScriptState& state) {
    // Two texts must survive later evaluations, each in its own scratch slot, while the result is
    // built in slot 2 so that it overwrites neither. The replacement is evaluated last and needs
    // no keeping.
    const std::string_view source = KeptStringArgument(state, 0, 0);
    const std::string_view search = KeptStringArgument(state, 1, 1);
    const std::string_view replacement = StringArgument(state, 2);
    if (search.empty()) {
        StringResult().SetText(source);
        return ResultItem();
    }
    std::string& text = Scratch(2);
    text.clear();
    size_t at = 0;
    // The search goes on behind each match in the source, so matches do not overlap and inserted
    // text is never searched. Replacing "aa" by "b" in "aaa" gives "ba", and a replacement
    // containing the search text cannot loop forever.
    for (size_t found; (found = source.find(search, at)) != std::string_view::npos;
         at = found + search.size()) {
        text.append(source.substr(at, found - at));
        text.append(replacement);
        if (static_cast<int64_t>(text.size()) > kNoxScriptMaxValueBytes) RaiseError(secIncorrectValue, this);
    }
    text.append(source.substr(at));
    StringResult().SetText(text);
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalVal(tNoxScriptState& state) {
    NumberResult().SetFloat(NoxScriptValText(StringArgument(state, 0)));
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalStr(tNoxScriptState& state) {
    const tNoxScriptNumber& value = NumberArgument(state, 0);
    // Integers are written from their 64-bit value, because the floating route keeps only fifteen
    // digits: 1234567890123456789 comes out in full.
    if (value.IsInteger())
        StringResult().SetText(std::to_string(value.GetInt64()));
    else
        StringResult().SetText(NoxScriptStrText(value.GetFloat()));
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalHex(tNoxScriptState& state) {
    const int64_t value = IntegerArgument(state, 0);
    // Without a second argument all 16 digits are written, leading zeros included, so 255 gives
    // 00000000000000FF.
    const int32_t digits = ParamCount() > 1 ? CountArgument(state, 1) : 16;
    StringResult().SetText(NoxScriptHexText(value, digits));
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalCBool(tNoxScriptState& state) {
    const tNoxScriptNumber& value = NumberArgument(state, 0);
    // The integer is compared as such, without a detour through floating point. A NaN is unequal
    // to zero and so gives true.
    return SetBooleanResult(value.IsInteger() ? value.GetInt64() != 0 : value.GetFloat() != 0);
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalBeep(tNoxScriptState& /*state*/) {
    NoxScriptHostUI().Beep();
    return nullptr;
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalRandomize(tNoxScriptState& state) {
    if (ParamCount() == 0)
        NoxScriptRandomizeFromClock();
    else
        NoxScriptRandomize(static_cast<uint32_t>(IntegerArgument(state, 0)));
    return nullptr;
}

// A variant answers for its content; an empty one is of none of the kinds.
template <uint8_t Kind>
tNoxScriptItem* tNoxBasicScriptFunctions::EvalIsKind(tNoxScriptState& state) {
    const tNoxScriptItem* value = EvalParam(state, 0);
    if (value == nullptr) RaiseError(secIncorrectParameter, this);
    if (value->ValueKind == vkVariant) value = static_cast<const tNoxScriptVariable*>(value)->HeldVariable();
    return SetBooleanResult(value != nullptr && value->ValueKind == Kind);
}

// Dimensions are numbered from 1 in scripts and default to the first, while GetDimension counts
// from 0.
template <bool Upper>
tNoxScriptItem* tNoxBasicScriptFunctions::EvalBound(tNoxScriptState& state) {
    const tNoxScriptItem* value = EvalParam(state, 0);
    if (value == nullptr) RaiseError(secIncorrectParameter, this);
    const tNoxScriptVariable* array = AsValue(value);
    if (array == nullptr || !array->IsArray()) RaiseError(secIncorrectParameterType, this);
    const int32_t dimension = ParamCount() > 1 ? CountArgument(state, 1) : 1;
    if (dimension < 1 || dimension > array->GetDimensionCount()) RaiseError(secIncorrectParameter, this);
    const tArrayDimension bounds = array->GetDimension(dimension - 1);
    // For an array made by Array(5, 6, 7), with Low 0 and Count 3, the lower bound is 0 and the
    // upper 0 + 3 - 1 = 2. An empty dimension gives an upper bound one below the lower. The sum is
    // taken in 64 bits so that it cannot overflow.
    NumberResult().SetInt64(Upper ? int64_t{bounds.Low} + bounds.Count - 1 : bounds.Low);
    return ResultItem();
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalError(tNoxScriptState& state) {
    // The text is copied into the error because the view would not outlive the argument. The
    // method has no return, as RaiseError leaves by exception.
    RaiseError(secUserError, this, std::string(StringArgument(state, 0)));
}

// Reading a variant yields its content, or the variant itself while it is
// empty; so only an empty variant evaluates to a variant. Arguments of a
// known other kind were refused by the check.
tNoxScriptItem* tNoxBasicScriptFunctions::EvalIsEmpty(tNoxScriptState& state) {
    const tNoxScriptItem* value = EvalParam(state, 0);
    if (value == nullptr) RaiseError(secIncorrectParameter, this);
    return SetBooleanResult(value->ValueKind == vkVariant &&
                            static_cast<const tNoxScriptVariant*>(value)->IsEmpty());
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalIsNothing(tNoxScriptState& state) {
    // An empty variant holds no object and is refused by ArgumentOfKind as an incompatible type,
    // instead of counting as nothing.
    const auto& object = static_cast<const tNoxScriptObject&>(ArgumentOfKind(state, 0, vkObject));
    return SetBooleanResult(object.IsNothing());
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalFileExists(tNoxScriptState& state) {
    std::string path;
    int64_t size = 0;
    return SetBooleanResult(state.FindFile(StringArgument(state, 0), path, size));
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalFileSize(tNoxScriptState& state) {
    const std::string_view name = StringArgument(state, 0);
    std::string path;
    int64_t size = 0;
    if (!state.FindFile(name, path, size)) RaiseRuntimeFileNotFound(this, std::string(name));
    NumberResult().SetInt64(size);
    return ResultItem();
}

// The box is modal: the script waits until it is closed, and then either
// goes on or stops silently.
template <bool Warning>
tNoxScriptItem* tNoxBasicScriptFunctions::EvalMessage(tNoxScriptState& state) {
    // The text and caption are kept in separate slots because the arguments after them are
    // evaluated before the box is shown.
    const std::string_view text = KeptStringArgument(state, 0, 0);
    std::string_view caption = ParamCount() > 1 ? KeptStringArgument(state, 1, 1) : std::string_view();
    // Stopping is the default: a call with one or two arguments ends the script once the box is
    // closed. Only an explicit false as third argument lets it go on.
    const bool stop = ParamCount() > 2 ? BooleanArgument(state, 2) : true;
    if (caption.empty()) caption = Warning ? "Warning" : "Error";
    NoxScriptHostUI().ShowMessage(text, caption,
                                  Warning ? tNoxScriptMessageIcon::Warning : tNoxScriptMessageIcon::Error);
    if (stop) RaiseError(secSilentStop, this);
    return nullptr;
}

tNoxScriptItem* tNoxBasicScriptFunctions::EvalOct(tNoxScriptState& state) {
    const int64_t value = IntegerArgument(state, 0);
    // 22 octal digits are what 64 bits need, since 21 digits cover only 63.
    const int32_t digits = ParamCount() > 1 ? CountArgument(state, 1) : 22;
    StringResult().SetText(NoxScriptOctText(value, digits));
    return ResultItem();
}

// ---- published members ------------------------------------------------------------------------

namespace {

int64_t IntegerParam(const tNoxScriptHostFunction& call, int32_t index) {
    return static_cast<const tNoxScriptNumber&>(call.Param(index)).GetInt64();
}
// An argument passed by address: the number itself, or the number a variant
// holds.
const tNoxScriptNumber& PassedNumber(const tNoxScriptHostFunction& call, int32_t index) {
    // Works on the item the caller passed instead of a converted copy, so no conversion has made
    // sure of its kind. A missing item, an empty variant or content that is no number is refused
    // before the cast.
    const tNoxScriptItem* item = call.PassedItem(index);
    if (item != nullptr && item->ValueKind == vkVariant)
        item = static_cast<const tNoxScriptVariable*>(item)->HeldVariable();
    if (item == nullptr || item->ValueKind != vkNumber) RaiseCallError(call, secIncompatibleTypes);
    return static_cast<const tNoxScriptNumber&>(*item);
}
tNoxScriptNumber& NumberResultOf(const tNoxScriptHostFunction& call) {
    return *static_cast<tNoxScriptNumber*>(call.ResultItem());
}

} // namespace

namespace {

// The members over plain numbers, each written once for the generic and the
// typed call (tNoxScriptNumberHost).
int64_t RGBOf(const tNoxScriptHostFunction&, int64_t r, int64_t g, int64_t b) {
    // Red takes the highest of the three bytes: 255, 128, 0 gives 16711680 + 32768 + 0 = 16744448.
    // The RValueOf, GValueOf and BValueOf functions take the same layout apart again.
    return r * 65536 + g * 256 + b;
}

// Truncated division: the remainder takes the sign of the dividend. The one
// quotient that overflows (-2^63 / -1) leaves no remainder.
int64_t ModOf(const tNoxScriptHostFunction& call, int64_t a, int64_t b) {
    if (b == 0) RaiseCallError(call, secDivisionByZero);
    // The result is 0 for any dividend, and leaving early keeps -2^63 % -1 from reaching the
    // processor's division, which traps on some machines.
    if (b == -1) return 0;
    // Operands within 32 bits (the usual case) take the narrower division,
    // several times faster on many processors; the remainder is the same.
    if (a == static_cast<int32_t>(a) && b == static_cast<int32_t>(b))
        return static_cast<int32_t>(a) % static_cast<int32_t>(b);
    return a % b;
}

// Rounds towards minus infinity, so -2.5 gives -3, where RoundUpOf and FixOf both give -2.
int64_t IntOf(const tNoxScriptHostFunction&, double x) {
    return ToInt32(std::floor(static_cast<long double>(x)));
}
int64_t RoundUpOf(const tNoxScriptHostFunction&, double x) {
    return ToInt32(std::ceil(static_cast<long double>(x)));
}
// Beyond 32 bits this differs from IntOf: the low 32 bits of the truncated value are kept instead
// of the fixed fallback. 4294967297.5 gives 1 here and -2147483648 there.
int64_t FixOf(const tNoxScriptHostFunction&, double x) { return static_cast<int32_t>(TruncateToInt64(x)); }
int64_t RValueOf(const tNoxScriptHostFunction&, int64_t c) { return (c >> 16) & 0xFF; }
int64_t GValueOf(const tNoxScriptHostFunction&, int64_t c) { return (c >> 8) & 0xFF; }
int64_t BValueOf(const tNoxScriptHostFunction&, int64_t c) { return c & 0xFF; }
double RandomOf(const tNoxScriptHostFunction&) { return NoxScriptRandom(); }
double SqrtOf(const tNoxScriptHostFunction&, double x) { return std::sqrt(x); }
// The fraction keeps the sign of the number: -2.5 gives -0.5.
double FracOf(const tNoxScriptHostFunction&, double x) { return x - std::trunc(x); }

} // namespace

// The generic entry of the member. This wrapper and the typed entry in the member table must name
// the same function, here RGBOf, or the two ways of calling would give different answers.
void tNoxBasicScriptFunctions::func_RGB(void* instance, tNoxScriptHostFunction& call,
                                        tNoxScriptState& state) {
    tNoxScriptNumberHost<&RGBOf>::Run(instance, call, state);
}

void tNoxBasicScriptFunctions::func_MOD(void* instance, tNoxScriptHostFunction& call,
                                        tNoxScriptState& state) {
    tNoxScriptNumberHost<&ModOf>::Run(instance, call, state);
}

void tNoxBasicScriptFunctions::func_Int(void* instance, tNoxScriptHostFunction& call,
                                        tNoxScriptState& state) {
    tNoxScriptNumberHost<&IntOf>::Run(instance, call, state);
}

void tNoxBasicScriptFunctions::func_RoundUp(void* instance, tNoxScriptHostFunction& call,
                                            tNoxScriptState& state) {
    tNoxScriptNumberHost<&RoundUpOf>::Run(instance, call, state);
}

void tNoxBasicScriptFunctions::func_Fix(void* instance, tNoxScriptHostFunction& call,
                                        tNoxScriptState& state) {
    tNoxScriptNumberHost<&FixOf>::Run(instance, call, state);
}

void tNoxBasicScriptFunctions::func_GetRValue(void* instance, tNoxScriptHostFunction& call,
                                              tNoxScriptState& state) {
    tNoxScriptNumberHost<&RValueOf>::Run(instance, call, state);
}

void tNoxBasicScriptFunctions::func_GetGValue(void* instance, tNoxScriptHostFunction& call,
                                              tNoxScriptState& state) {
    tNoxScriptNumberHost<&GValueOf>::Run(instance, call, state);
}

void tNoxBasicScriptFunctions::func_GetBValue(void* instance, tNoxScriptHostFunction& call,
                                              tNoxScriptState& state) {
    tNoxScriptNumberHost<&BValueOf>::Run(instance, call, state);
}

void tNoxBasicScriptFunctions::func_Random(void* instance, tNoxScriptHostFunction& call,
                                           tNoxScriptState& state) {
    tNoxScriptNumberHost<&RandomOf>::Run(instance, call, state);
}

void tNoxBasicScriptFunctions::func_Sqrt(void* instance, tNoxScriptHostFunction& call,
                                         tNoxScriptState& state) {
    tNoxScriptNumberHost<&SqrtOf>::Run(instance, call, state);
}

void tNoxBasicScriptFunctions::func_Frac(void* instance, tNoxScriptHostFunction& call,
                                         tNoxScriptState& state) {
    tNoxScriptNumberHost<&FracOf>::Run(instance, call, state);
}

// An 8 x 8 bit transpose: bit j of result byte k is bit k of argument j.
void tNoxBasicScriptFunctions::func_InterleaveByteBits(void*, tNoxScriptHostFunction& call,
                                                       tNoxScriptState&) {
    uint64_t result = 0;
    for (int32_t j = 0; j < 8; ++j) {
        const auto byte = static_cast<uint8_t>(IntegerParam(call, j));
        // Argument j contributes only to bit j of each result byte. With argument 1 equal to 3,
        // bits 0 and 1 are set and land at 8 * 0 + 1 = 1 and 8 * 1 + 1 = 9, giving 514.
        for (int32_t k = 0; k < 8; ++k)
            if ((byte >> k) & 1) result |= uint64_t{1} << (8 * k + j);
    }
    NumberResultOf(call).SetInt64(static_cast<int64_t>(result));
}

// The bytes go back into the argument variables; a constant argument is
// refused rather than overwritten, since literals are shared.
void tNoxBasicScriptFunctions::proc_Int64ToBytes(void*, tNoxScriptHostFunction& call, tNoxScriptState&) {
    // The number is read completely before anything is written, so the variable it came from may
    // also be one of the targets.
    const auto value = static_cast<uint64_t>(PassedNumber(call, 0).GetInt64());
    for (int32_t k = 0; k < 8; ++k) {
        // The lowest byte goes first: 258, which is 1 * 256 + 2, puts 2 into the first target, 1
        // into the second and 0 into the others.
        const auto byte = static_cast<int64_t>((value >> (8 * k)) & 0xFF);
        tNoxScriptItem* item = call.PassedItem(1 + k);
        auto* target = IsValueItem(item) ? static_cast<tNoxScriptVariable*>(item) : nullptr;
        if (target == nullptr) RaiseCallError(call, secIncompatibleTypes);
        if (target->IsConstant()) RaiseCallError(call, secIllegalConstantUsage);
        if (target->ValueKind == vkNumber) {
            static_cast<tNoxScriptNumber*>(target)->SetInt64(byte);
        } else {
            // A target that is no plain number, such as a variant, is assigned a byte number and
            // may refuse it. Targets before a refused one have already been written by then.
            const tNoxScriptByteNumber holder(static_cast<uint8_t>(byte));
            if (!target->TryAssign(holder)) RaiseCallError(call, secIncompatibleTypes);
        }
    }
}

namespace {

// One letter per host type in the member table: b Byte, d Dword, i Int32,
// q Int64, f Double; and one per mode: v by value, a by address, r by
// reference.
std::unique_ptr<tNoxScriptVariable> HostTemplate(char type) {
    switch (type) {
    case 'b': return std::make_unique<tNoxScriptByteNumber>();
    case 'd': return std::make_unique<tNoxScriptDwordNumber>();
    case 'i': return std::make_unique<tNoxScriptInt32Number>();
    case 'q': return std::make_unique<tNoxScriptInt64Number>();
    case 'f': return std::make_unique<tNoxScriptDoubleNumber>();
    // A type of 0, used for a procedure, gives null, which RegisterMembers passes on as the absent
    // result. An unknown letter ends the same way.
    default: return nullptr;
    }
}

tNoxScriptParamMode HostMode(char mode) {
    switch (mode) {
    case 'a': return pmByAddress;
    case 'r': return pmByRef;
    default: return pmByValue;
    }
}

struct tMember {
    const char* Name;
    tNoxScriptHostRoutine Code;
    // The letters must come in exact pairs with a single blank between them, as the loop in
    // RegisterMembers steps over fixed widths.
    const char* Params;                             // type and mode letters per parameter, blank separated
    // Counted from the end of the parameter list, so 7 of 8 leaves only the first argument
    // required. The defaults take the type of the first parameter, which fits only a member whose
    // defaulted parameters share that type.
    int32_t Defaults;                               // the last parameters default to 0
    char Result;                                    // a type letter, or 0 for a procedure
    // Left null for members that work on passed variables or on bits, which have only the generic
    // call.
    const tNoxScriptNumberEntry* Numbers = nullptr; // the typed call of a member over plain numbers
};

} // namespace

void tNoxBasicScriptFunctions::RegisterMembers(tNoxScriptState& state, std::string_view prefix) {
    static const tMember members[] = {
        {"RGB", &func_RGB, "bv bv bv", 0, 'd', tNoxScriptNumberHost<&RGBOf>::Entry()},
        {"MOD", &func_MOD, "qa qa", 0, 'q', tNoxScriptNumberHost<&ModOf>::Entry()},
        {"INT", &func_Int, "fv", 0, 'i', tNoxScriptNumberHost<&IntOf>::Entry()},
        {"ROUNDDN", &func_Int, "fv", 0, 'i', tNoxScriptNumberHost<&IntOf>::Entry()},
        {"ROUNDUP", &func_RoundUp, "fv", 0, 'i', tNoxScriptNumberHost<&RoundUpOf>::Entry()},
        {"FIX", &func_Fix, "fv", 0, 'i', tNoxScriptNumberHost<&FixOf>::Entry()},
        {"GetRValue", &func_GetRValue, "dv", 0, 'b', tNoxScriptNumberHost<&RValueOf>::Entry()},
        {"GetGValue", &func_GetGValue, "dv", 0, 'b', tNoxScriptNumberHost<&GValueOf>::Entry()},
        {"GetBValue", &func_GetBValue, "dv", 0, 'b', tNoxScriptNumberHost<&BValueOf>::Entry()},
        {"Random", &func_Random, "", 0, 'f', tNoxScriptNumberHost<&RandomOf>::Entry()},
        {"Sqrt", &func_Sqrt, "fv", 0, 'f', tNoxScriptNumberHost<&SqrtOf>::Entry()},
        {"Frac", &func_Frac, "fv", 0, 'f', tNoxScriptNumberHost<&FracOf>::Entry()},
        {"Rnd", &func_Random, "", 0, 'f', tNoxScriptNumberHost<&RandomOf>::Entry()},
        {"InterleaveByteBits", &func_InterleaveByteBits, "bv bv bv bv bv bv bv bv", 7, 'q'},
        {"UnpackInt64ToBytes", &proc_Int64ToBytes, "qa br br br br br br br br", 0, 0},
    };
    for (const tMember& member : members) {
        std::vector<std::unique_ptr<tNoxScriptVariable>> templates;
        std::vector<tNoxScriptParamMode> modes;
        // Each step skips a pair and the blank after it, if there is one. For "qa qa" the first
        // step is 3 and the last is 2, landing on the terminator. An empty text ends at the first
        // test, so p[1] is not read beyond it.
        for (const char* p = member.Params; p[0] != 0 && p[1] != 0; p += p[2] == ' ' ? 3 : 2) {
            templates.push_back(HostTemplate(p[0]));
            modes.push_back(HostMode(p[1]));
        }
        std::vector<std::unique_ptr<tNoxScriptVariable>> defaults;
        for (int32_t i = 0; i < member.Defaults; ++i) defaults.push_back(HostTemplate(member.Params[0]));
        auto node = MakeHostFunction(state, std::string(prefix) + member.Name, member.Code,
                                     std::move(templates), std::move(defaults), std::move(modes),
                                     HostTemplate(member.Result), nullptr, false, vaPublic);
        // Must be set before AddFunctions, because the node is moved away there.
        node->Signature().Numbers = member.Numbers;
        AddFunctions(state, std::move(node));
    }
}

// ---- conversions ----------------------------------------------------------------------------------

std::string NoxScriptHexText(int64_t value, int32_t digits) {
    // A negative count is reduced to its low byte and then capped: -1 becomes 255 and so 16, and
    // -250 becomes 6.
    if (digits < 0) digits &= 0xFF;
    digits = std::min(digits, 16);
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text(static_cast<size_t>(digits), '0');
    // Unsigned, so that the shift brings in zeros. Digits are filled from the right, and higher
    // ones that find no room are dropped: 4660 (1234 in hex) with 2 digits gives 34, and 255 with
    // 4 gives 00FF.
    auto bits = static_cast<uint64_t>(value);
    for (int32_t position = digits - 1; position >= 0; --position, bits >>= 4)
        text[static_cast<size_t>(position)] = kDigits[bits & 0xF];
    return text;
}

std::string NoxScriptOctText(int64_t value, int32_t digits) {
    // A negative count gives an empty text here, unlike in NoxScriptHexText.
    if (digits <= 0) return {};
    digits = std::min(digits, 22);
    std::string text(static_cast<size_t>(digits), '0');
    auto bits = static_cast<uint64_t>(value);
    // Stops early once no bits are left, as the text is already filled with zeros: 8 with 3 digits
    // gives 010. For -1 with 22 digits the leading digit is 1, the single bit left over after 21
    // groups of three.
    for (int32_t position = digits - 1; position >= 0 && bits != 0; --position, bits >>= 3)
        text[static_cast<size_t>(position)] = static_cast<char>('0' + (bits & 7));
    return text;
}

// Reads the longest number at the start of the text and ignores the rest: "  -12.5abc" gives
// -12.5, and "abc" gives 0. The text is scanned by hand first, so that forms strtold would also
// accept, such as hexadecimal, "inf" or "nan", do not count as numbers.
long double NoxScriptValText(std::string_view text) {
    size_t at = 0;
    while (at < text.size() && text[at] == ' ') ++at;
    const size_t start = at;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    const auto isDigit = [&text](size_t i) { return i < text.size() && text[i] >= '0' && text[i] <= '9'; };
    size_t digits = 0;
    for (; isDigit(at); ++at) ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        for (; isDigit(at); ++at) ++digits;
    }
    // Counts digits on both sides of the point, so ".5" and "5." are numbers, while a lone sign or
    // point gives 0.
    if (digits == 0) return 0;
    size_t end = at;
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        // The exponent is taken only if at least one digit follows it. In "1E+" the end stays
        // before the E and the result is 1.
        size_t exponent = at + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-')) ++exponent;
        if (isDigit(exponent)) {
            while (isDigit(exponent)) ++exponent;
            end = exponent;
        }
    }
    // The C locale's reader: "." is the decimal point whatever the program's
    // locale, and overflow gives an infinity as the FPU would.
    static const locale_t cLocale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    // A copy is needed because strtold_l expects a terminated string, which a view does not
    // promise.
    const std::string number(text.substr(start, end - start));
    return ::strtold_l(number.c_str(), nullptr, cLocale);
}

std::string NoxScriptStrText(long double value) {
    if (std::isnan(value)) return "NAN";
    if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
    // Also catches negative zero, which therefore loses its sign, and spares the code below a
    // number without significant digits.
    if (value == 0) return "0";
    // Fifteen significant digits, rounded once by the library.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14Le", value);
    std::string digits;
    const char* p = buffer;
    const bool negative = *p == '-';
    if (negative) ++p;
    // Only digits are collected, so whichever decimal point the current locale makes snprintf
    // write is skipped along with it.
    for (; *p != 0 && *p != 'e'; ++p)
        if (*p >= '0' && *p <= '9') digits.push_back(*p);
    const int exponent = *p == 'e' ? std::atoi(p + 1) : 0;
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string text = negative ? "-" : "";
    // Exponents from -5 to 14 are written in plain form: 0.00001 stays as it is, while 0.000001
    // becomes 1E-6 and 10^15 becomes 1E15.
    if (exponent >= 15 || exponent < -5) {
        text += digits[0];
        if (digits.size() > 1) text += "." + digits.substr(1);
        text += "E" + std::to_string(exponent);
    } else if (exponent < 0) {
        // 0.00012 has the digits 12 and exponent -4, so 4 - 1 = 3 zeros go between the point and
        // the digits.
        text += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else {
        // The number of digits before the point. 1234.5 has digits 12345 and exponent 3, so the
        // point goes behind the fourth digit; 1500 has just the digits 15 and is filled up with
        // two zeros.
        const auto integerDigits = static_cast<size_t>(exponent + 1);
        if (digits.size() <= integerDigits) {
            text += digits + std::string(integerDigits - digits.size(), '0');
        } else {
            text += digits.substr(0, integerDigits) + "." + digits.substr(integerDigits);
        }
    }
    return text;
}

// ---- the random generator ---------------------------------------------------------------------------

void NoxScriptRandomize(uint32_t seed) { randomSeed.store(seed); }

void NoxScriptRandomizeFromClock() {
    const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
    // The upper half is folded into the lower, so that the high bits of the clock also influence
    // the 32-bit seed.
    NoxScriptRandomize(static_cast<uint32_t>(ticks) ^ static_cast<uint32_t>(ticks >> 32));
}

double NoxScriptRandom() {
    uint32_t seed = randomSeed.load();
    uint32_t next;
    do {
        // A linear congruential step that relies on unsigned arithmetic wrapping at 2^32. If
        // another thread changed the seed meanwhile, the failed exchange loads the new value into
        // seed and the step is computed again, so no two calls consume the same step.
        next = seed * 134775813u + 1u;
    } while (!randomSeed.compare_exchange_weak(seed, next));
    // Dividing by 2^32 gives a value from 0 up to but not including 1. From seed 0 the first step
    // is 1, which gives 1 / 4294967296.
    return next / 4294967296.0;
}

} // namespace velmoran

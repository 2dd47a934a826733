/*
 * Compiles and runs the script calls that fill the machine menu, list editor files and step, break
 * into or disassemble the emulated machine, and registers them with a script state. Each set keeps
 * an alias table, and the position of a row there is the AliasIndex that Check and Evaluate branch
 * on. Check runs first: it verifies the arguments and creates the result item, which Evaluate
 * later fills through unchecked casts. Script errors caught in Evaluate are thrown again as copies
 * made for the calling node. The debugger calls share the global Computer with the run loop and
 * hold its machine lock while they use the CPU.
 */
#include "emu/EmuFunctions.h"

#include "emu/Emu.h"
#include "emu/EmuConfigs.h"
#include "machine/CPU_Common.h"
#include "machine/EmuMemory.h"
#include "script/core/NoxScriptError.h"
#include "script/ops/NoxScriptOp.h"
#include "script/values/NoxScriptBoolean.h"
#include "script/values/NoxScriptNumber.h"
#include "script/values/NoxScriptString.h"

#include <cmath>

namespace velmoran {

namespace {

// Index must be below ParamCount, so callers test optional arguments before asking for them. The
// cast is unchecked and relies on vkString being the kind requested.
std::string StringArgument(tNoxScriptFunction& node, tNoxScriptState& state, int32_t index) {
    return static_cast<const tNoxScriptString*>(node.GetParamValue(state, index, vkString))->GetText();
}

// The argument names a variable the call can store into (not a constant or
// the value of an expression).
bool IsWritableVariable(const tNoxScriptItem* argument) {
    // A null argument or an item that is no variable fails the cast and counts as not writable.
    const auto* variable = dynamic_cast<const tNoxScriptVariable*>(argument);
    return variable != nullptr && !variable->IsConstant();
}

// True is stored as -1, not 1. The result item must already be the boolean that Check created,
// because the cast is unchecked.
void SetBooleanResult(tNoxScriptFunction& node, bool value) {
    static_cast<tNoxScriptBoolean&>(*node.ResultItem()).SetValue(value ? -1 : 0);
}

// Stores Text into the variable passed as argument Index (a string or a
// variant).
void StoreText(tNoxScriptFunction& node, tNoxScriptState& state, int32_t index, const std::string& text) {
    tNoxScriptItem* target = node.EvalParam(state, index);
    // A string variable takes the text directly. Any other variable gets it through a temporary
    // string value and TryAssign, so the target decides whether it accepts a string; a refusal
    // raises an error at that argument.
    if (auto* string = dynamic_cast<tNoxScriptString*>(target)) return string->SetText(text);
    auto* variable = dynamic_cast<tNoxScriptVariable*>(target);
    std::unique_ptr<tNoxScriptVariable> value = state.GetValueClass(vkString, 0, false)(nullptr);
    static_cast<tNoxScriptString&>(*value).SetText(text);
    if (variable == nullptr || !variable->TryAssign(*value))
        node.RaiseError(secIncompatibleTypes, node.GetParamItem(index));
}

} // namespace

// ---- "emu." -----------------------------------------------------------------------------------

namespace {
// The order must match the rows of the alias table below, since AliasIndex is compared with these
// values.
enum tEmuAlias : int32_t { eaAdd, eaSeparate, eaLeave };
}

const std::vector<tNoxScriptFunctionAlias>& tEmuScriptFunctions::Aliases() const {
    // The two numbers are the fewest and most arguments. Evaluate relies on the minimum: it reads
    // argument 0 of Add without testing the count.
    static const std::vector<tNoxScriptFunctionAlias> aliases = {
        {"emu.Configs.Add", 3, 5, {false, true, false}},
        {"emu.Configs.Separate", 0, 0, {false, true, false}},
        {"emu.Configs.Leave", 0, 0, {false, true, false}},
    };
    return aliases;
}

bool tEmuScriptFunctions::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    // A node already checked is not checked again unless forced; the repeat call yields no result
    // item and returns false.
    if (Checked && !force) {
        resultItem = nullptr;
        return false;
    }
    const bool handled = tNoxScriptFunctionSet::Check(state, resultItem, force);
    resultItem = nullptr;
    // Only the first argument of Add may be a number, the optional model number; the ones after it
    // must be strings.
    if (AliasIndex == eaAdd) {
        CheckParamKinds(state, 0, NoxScriptKinds({vkNumber, vkString}), true);
        for (int32_t i = 1; i < ParamCount(); ++i) CheckParam(state, i, vkString, true);
    }
    return handled;
}

tNoxScriptItem* tEmuScriptFunctions::Evaluate(tNoxScriptState& state) {
    try {
        switch (AliasIndex) {
        case eaAdd: {
            const int32_t count = ParamCount();
            // Index is the next argument to read. A leading number moves it to 1, so Add(5, "F",
            // "D", "E") and Add("F", "D", "E") both give family F, folder D and English name E,
            // with model numbers 5 and 0.
            int32_t index = 0;
            int32_t modelNumber = 0;
            const tNoxScriptItem* first =
                GetParamValueOfKinds(state, 0, NoxScriptKinds({vkNumber, vkString}));
            if (first->ValueKind == vkNumber) {
                modelNumber = static_cast<int32_t>(static_cast<const tNoxScriptNumber*>(first)->GetInt64());
                index = 1;
            }
            // Each call consumes one argument, so the four reads below must stay in this order.
            // Past the last argument it returns an empty string.
            const auto next = [&]() {
                return index < count ? StringArgument(*this, state, index++) : std::string();
            };
            std::string family = next();
            std::string folder = next();
            std::string english = next();
            // Without a name of its own the Russian entry copies the English one. This has to
            // happen before english is moved from in the call below.
            std::string russian = index < count ? next() : english;
            EmuConfigs.Add(modelNumber, std::move(family), std::move(folder), std::move(english),
                           std::move(russian));
            break;
        }
        case eaSeparate: EmuConfigs.Separate(); break;
        case eaLeave: EmuConfigs.Leave(); break;
        default: RaiseError(secIncorrectCall, this);
        }
    } catch (const ENoxScriptError& error) {
        error.CloneAt(this)->Throw();
    }
    return nullptr;
}

// ---- "emuScripts." ------------------------------------------------------------------------------

const std::vector<tNoxScriptFunctionAlias>& tEmuScriptsFunctions::Aliases() const {
    static const std::vector<tNoxScriptFunctionAlias> aliases = {
        {"emuScripts.AddEditorFile", 1, 2, {false, true, false}},
    };
    return aliases;
}

bool tEmuScriptsFunctions::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    if (Checked && !force) {
        resultItem = nullptr;
        return false;
    }
    const bool handled = tNoxScriptFunctionSet::Check(state, resultItem, force);
    resultItem = nullptr;
    for (int32_t i = 0; i < ParamCount(); ++i) CheckParam(state, i, vkString, true);
    return handled;
}

tNoxScriptItem* tEmuScriptsFunctions::Evaluate(tNoxScriptState& state) {
    try {
        const std::string name = StringArgument(*this, state, 0);
        const std::string caption = ParamCount() > 1 ? StringArgument(*this, state, 1) : std::string();
        std::string path;
        int64_t size = 0;
        // FindFile turns the script's name into the path that is registered. A file that is not
        // found raises an error here, so nothing is added to the editor's list.
        if (!state.FindFile(name, path, size)) RaiseRuntimeFileNotFound(this, name);
        EmuEditorFiles.Add(path, caption);
    } catch (const ENoxScriptError& error) {
        error.CloneAt(this)->Throw();
    }
    return nullptr;
}

// ---- "dbg." -----------------------------------------------------------------------------------

namespace {
// Same order as the rows of the table below; a new alias needs its place in both, and a case in
// Check and Evaluate.
enum tDbgAlias : int32_t {
    daStep,
    daDisAsm,
    daBreak,
    daStepOver,
    daStepOverOver,
    daDisAsmEx,
    daReadingMemory
};
// DisAsmEx takes one number followed by this many variables, which makes the 7 arguments its table
// row demands.
constexpr int32_t kDisAsmExTexts = 6;
} // namespace

const std::vector<tNoxScriptFunctionAlias>& tDbgScriptFunctions::Aliases() const {
    static const std::vector<tNoxScriptFunctionAlias> aliases = {
        {"dbg.Step", 0, 1, {true, true, false}},
        {"dbg.DisAsm", 0, 1, {true, false, false}},
        {"dbg.Break", 0, 1, {false, true, false}},
        // Readable as well, so that a console command can tell whether the
        // step ran.
        {"dbg.StepOver", 0, 0, {true, true, false}},
        {"dbg.StepOverOver", 0, 0, {true, true, false}},
        {"dbg.DisAsmEx", 7, 7, {true, true, false}},
        {"dbg.ReadingMemory", 0, 0, {true, false, false}},
    };
    return aliases;
}

bool tDbgScriptFunctions::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    if (Checked && !force) {
        resultItem = nullptr;
        return false;
    }
    const bool handled = tNoxScriptFunctionSet::Check(state, resultItem, force);
    resultItem = nullptr;
    // The result types chosen here must agree with the casts in Evaluate: boolean for the steps
    // and ReadingMemory, string for DisAsm, number for DisAsmEx. Break gets no result item.
    switch (AliasIndex) {
    case daStep:
        if (ParamCount() > 0) CheckParam(state, 0, vkNumber, true);
        [[fallthrough]];
    case daStepOver:
    case daStepOverOver:
    case daReadingMemory: SetResultItem(NewOpResultValue(state, tcBoolean, *this)); break;
    case daDisAsm:
    case daBreak:
        if (ParamCount() > 0) CheckParamAnyKind(state, 0, true);
        if (AliasIndex == daDisAsm) SetResultItem(NewOpResultValue(state, tcString, *this));
        break;
    case daDisAsmEx:
        CheckParam(state, 0, vkNumber, true);
        for (int32_t i = 1; i <= kDisAsmExTexts; ++i) {
            CheckParamKinds(state, i, NoxScriptKinds({vkString, vkVariant}), true);
            // Evaluate writes into these arguments, so a constant or an expression is rejected as
            // a syntax error before the script runs.
            if (!IsWritableVariable(GetParamItem(i)))
                RaiseSyntaxError(secParameterMustBeVariable, GetParamItem(i), this);
        }
        SetResultItem(NewOpResultValue(state, tcMegaNumber, *this));
        break;
    default: break;
    }
    resultItem = ResultItem();
    return handled;
}

tNoxScriptItem* tDbgScriptFunctions::step(tNoxScriptState& state, bool stepOver, bool stepOverOver) {
    // The count stays 1 for StepOver and StepOverOver, for Step without an argument, and for an
    // argument below 1.
    uint32_t count = 1;
    if (AliasIndex == daStep && ParamCount() > 0) {
        const long double asked =
            static_cast<const tNoxScriptNumber*>(GetParamValue(state, 0, vkNumber))->GetFloat();
        // The limit is 2 to the power 32. Larger values are capped before the cast, because
        // converting a floating value that does not fit is undefined; fractions are cut, so 2.9
        // gives 2 steps.
        if (asked >= 4294967296.0L)
            count = 0xFFFFFFFFu;
        else if (asked >= 1)
            count = static_cast<uint32_t>(asked);
    }
    // Steps are requested only from a machine that is running and paused. Otherwise the call
    // returns false at once, without waiting for steps that nobody would run.
    const bool ready = Computer.Running() && Computer.Paused();
    if (ready) {
        Computer.SetStep(count, stepOver, stepOverOver);
        // The loop runs the steps; this thread gives the machine up meanwhile.
        Computer.WaitForSteps();
    }
    SetBooleanResult(*this, ready);
    return ResultItem();
}

tNoxScriptItem* tDbgScriptFunctions::disAsmEx(tNoxScriptState& state) {
    GetParamValue(state, 0, vkNumber);
    std::string texts[kDisAsmExTexts];
    // Stays -1, and is returned as such, when the machine is not running or its CPU offers no
    // disassembler or program counter.
    int32_t length = -1;
    {
        // The lock covers only the CPU access. It is released before the texts are stored, since
        // storing evaluates script arguments.
        auto lock = Computer.LockMachine();
        tCPUContext* cpu = CurrentCPU;
        if (Computer.Running() && cpu != nullptr && cpu->Disassemble != nullptr && cpu->GetPC != nullptr) {
            uint8_t flags = 0;
            length = cpu->Disassemble(static_cast<uint32_t>(cpu->GetPC()), texts[0], texts[1], texts[2],
                                      texts[3], texts[4], texts[5], flags);
        }
    }
    // On failure the six variables receive empty strings, so they keep neither partial output nor
    // text from an earlier call.
    if (length < 0)
        for (std::string& text : texts) text.clear();
    // Text 0 goes to argument 1 and text 5 to argument 6, because argument 0 is the number.
    for (int32_t i = 0; i < kDisAsmExTexts; ++i) StoreText(*this, state, i + 1, texts[i]);
    static_cast<tNoxScriptNumber&>(*ResultItem()).SetInt64(length);
    return ResultItem();
}

tNoxScriptItem* tDbgScriptFunctions::Evaluate(tNoxScriptState& state) {
    try {
        switch (AliasIndex) {
        case daStep: return step(state, false, false);
        case daStepOver: return step(state, true, false);
        case daStepOverOver: return step(state, true, true);
        case daDisAsm: {
            // The argument is evaluated for its side effects only; its value does not change what
            // is disassembled.
            if (ParamCount() > 0) EvalParam(state, 0);
            std::string texts[kDisAsmExTexts];
            {
                auto lock = Computer.LockMachine();
                tCPUContext* cpu = CurrentCPU;
                // Unlike DisAsmEx this does not ask whether the machine is running, only for a CPU
                // with both functions. Without one the result is an empty string.
                if (cpu != nullptr && cpu->Disassemble != nullptr && cpu->GetPC != nullptr) {
                    uint8_t flags = 0;
                    cpu->Disassemble(static_cast<uint32_t>(cpu->GetPC()), texts[0], texts[1], texts[2],
                                     texts[3], texts[4], texts[5], flags);
                }
            }
            static_cast<tNoxScriptString&>(*ResultItem()).SetText(texts[0]);
            return ResultItem();
        }
        case daBreak:
            if (ParamCount() > 0) EvalParam(state, 0);
            BreakToConsoleHere(true);
            return nullptr;
        case daDisAsmEx: return disAsmEx(state);
        case daReadingMemory:
            // True while the memory's debug read depth is not zero.
            SetBooleanResult(*this, PhisMemory.GetDebugReadDepth() != 0);
            return ResultItem();
        default: RaiseError(secIncorrectCall, this);
        }
    } catch (const ENoxScriptError& error) {
        error.CloneAt(this)->Throw();
    }
    return nullptr;
}

// ---- registration -----------------------------------------------------------------------------

void RegisterEmuFunctionSets(tNoxScriptState& state) {
    InstallScriptObject(state, std::make_unique<tPCScriptFunctions>("pc."));
    std::unique_ptr<tNoxScriptFunction> sets[] = {std::make_unique<tEmuScriptFunctions>(),
                                                  std::make_unique<tEmuScriptsFunctions>(),
                                                  std::make_unique<tDbgScriptFunctions>()};
    for (auto& set : sets) {
        // Visibility is set before the move, as set is null once AddFunctions has taken the
        // object.
        set->Visibility = vaPublic;
        AddFunctions(state, std::move(set));
    }
}

} // namespace velmoran

#include "script/statements/NoxScriptUserFunction.h"

#include "script/core/NoxScriptCommand.h"
#include "script/core/NoxScriptError.h"
#include "script/core/NoxScriptStack.h"
#include "script/core/NoxScriptState.h"
#include "script/ops/NoxScriptOp.h"
#include "script/ops/NoxScriptOpAssign.h"
#include "script/statements/NoxScriptConditions.h"
#include "script/statements/NoxScriptLoops.h"
#include "script/statements/NoxScriptStatements.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace velmoran {

namespace {

std::unique_ptr<tNoxScriptOpLET> MakeStore(tNoxScriptState& state, tNoxScriptItem& dest,
                                           tNoxScriptItem& source, tNoxScriptLocator at) {
    auto store = MakeItemAt<tNoxScriptOpLET>(at);
    store->AddBorrowedOperand(&dest);
    store->AddBorrowedOperand(&source);
    tNoxScriptItem* result = nullptr;
    store->Check(state, result, false);
    return store;
}

// A name in the body reaches a parameter or local through a reference,
// which shares its target's attribute pair.
bool SameStorage(const tNoxScriptVariable& a, const tNoxScriptVariable& b) {
    return &a == &b || (a.Attributes() != nullptr && a.Attributes() == b.Attributes());
}

// An integer or boolean cell whose address lasts as long as the variable:
// the cells the typed stores copy directly.
bool FixedScalarCell(const tNoxScriptItem& item, tNoxScriptStorage& storage) {
    const tNoxScriptVariable* variable = AsVariable(item);
    if (variable == nullptr || variable->IsArray() || !IsPlainVariable(*variable) ||
        !variable->GetStorage(storage) || storage.Address == nullptr || storage.Holder != nullptr)
        return false;
    if (variable->ValueKind == vkBoolean) return storage.TypeCode == tcBoolean && storage.Width == 1;
    return variable->ValueKind == vkNumber &&
           NoxScriptIntegerStorageIndex(storage.TypeCode, storage.Width) >= 0;
}

// The variables a body declares, wherever they sit in its blocks.
void CollectLocals(const tNoxScriptItem* item, std::vector<tNoxScriptVariable*>& locals) {
    if (item == nullptr) return;
    if (const auto* block = dynamic_cast<const tNoxScriptBlockCommand*>(item)) {
        for (int32_t index = 0; index < block->ChildCount(); ++index)
            CollectLocals(block->Child(index), locals);
    } else if (const auto* command = dynamic_cast<const tNoxScriptItemCommand*>(item)) {
        CollectLocals(command->MainItem(), locals);
    } else if (const auto* declaration = dynamic_cast<const tNoxScriptVarCommand*>(item)) {
        tNoxScriptVariable* variable = declaration->Variable();
        if (variable != nullptr && !variable->IsConstant()) locals.push_back(variable);
    } else if (const auto* branch = dynamic_cast<const tNoxScriptIfCommand*>(item)) {
        CollectLocals(branch->GetThenCommand(), locals);
        CollectLocals(branch->GetElseCommand(), locals);
    } else if (const auto* select = dynamic_cast<const tNoxScriptMyCASECommand*>(item)) {
        for (int32_t index = 0; index < select->CaseCount(); ++index)
            CollectLocals(select->Case(index).Block.get(), locals);
        CollectLocals(select->GetElseScript(), locals);
    } else if (const auto* loop = dynamic_cast<const tNoxScriptForCommand*>(item)) {
        CollectLocals(loop->Body(), locals);
    } else if (const auto* doLoop = dynamic_cast<const tNoxScriptLoopCommand*>(item)) {
        CollectLocals(doLoop->GetBody(), locals);
    }
}

// Widths of the directly stored scalars, copied without a library call.
inline void CopyBytes(void* to, const void* from, int32_t width) {
    switch (width) {
    case 8: std::memcpy(to, from, 8); break;
    case 4: std::memcpy(to, from, 4); break;
    case 1: std::memcpy(to, from, 1); break;
    case 2: std::memcpy(to, from, 2); break;
    default: std::memcpy(to, from, static_cast<size_t>(width)); break;
    }
}

inline void ZeroBytes(void* to, int32_t width) {
    switch (width) {
    case 8: std::memset(to, 0, 8); break;
    case 4: std::memset(to, 0, 4); break;
    case 1: std::memset(to, 0, 1); break;
    case 2: std::memset(to, 0, 2); break;
    default: std::memset(to, 0, static_cast<size_t>(width)); break;
    }
}

// One set of parameters, locals and Result serves every call of a routine.
// A call made while the routine already runs keeps the outer call's values
// aside and puts them back however it ends, so recursion computes right.
// Enter comes after the arguments are evaluated: they read the outer values.
// Scalars are kept as bytes in the routine's frame arena: a recursive call
// neither allocates nor dispatches per value.
class tRoutineFrame {
public:
    using tSlot = tNoxScriptRoutineParts::tFrameSlot;

    explicit tRoutineFrame(tNoxScriptRoutineParts& parts, const tNoxScriptItem& call)
        : parts_(parts), call_(call) {}
    [[gnu::always_inline]] ~tRoutineFrame() {
        if (level_ < 0) return;
        --parts_.Depth;
        if (level_ > 0) Restore();
    }
    tRoutineFrame(const tRoutineFrame&) = delete;
    tRoutineFrame& operator=(const tRoutineFrame&) = delete;

    // The call is entered only once the outer values are kept: a save that
    // runs out of memory leaves the routine as it was, with nothing for the
    // destructor to put back.
    [[gnu::always_inline]] void Enter() {
        // Endless recursion ends in a script error at the call, not in a
        // stack overflow of the host.
        if (NoxScriptStackLow()) RaiseRuntimeError(secForbiddenOperation, &call_);
        const int32_t level = parts_.Depth;
        if (level > 0) Save(level);
        level_ = level;
        ++parts_.Depth;
    }
    // A value the inner call copied back into one of the routine's own
    // variables outlives the restore of the outer call's values.
    void Keep(int32_t index) {
        if (level_ <= 0) return;
        const tSlot& slot = parts_.FrameLayout[static_cast<size_t>(index)];
        if (slot.Address != nullptr)
            CopyBytes(LevelBytes(level_) + slot.Offset, slot.Address, slot.Width);
        else
            Spares(level_)[static_cast<size_t>(slot.Spare)]->AssignSameClass(*slot.Variable);
    }

    template <typename F>
    static void ForEachVariable(tNoxScriptRoutineParts& parts, F each) {
        for (const auto& param : parts.Params) each(*param->Variable());
        for (tNoxScriptVariable* local : parts.Locals) each(*local);
        if (parts.ResultVariable != nullptr) each(*parts.ResultVariable);
    }

    static void EnsureLayout(tNoxScriptRoutineParts& parts) {
        if (!parts.FrameLayoutReady) MakeLayout(parts);
    }

private:
    // A value's storage never moves, so its address serves every call; a
    // reference's target may change and keeps its value in a spare.
    static void MakeLayout(tNoxScriptRoutineParts& parts) {
        parts.FrameLayout.clear();
        parts.SavedFrames.clear();
        parts.FrameArena.clear();
        int32_t bytes = 0;
        int32_t spares = 0;
        int32_t wordWidth = -1; // none seen yet
        ForEachVariable(parts, [&](tNoxScriptVariable& variable) {
            tSlot slot;
            slot.Variable = &variable;
            tNoxScriptStorage storage;
            const bool direct = variable.GetStorage(storage) && storage.Address != nullptr &&
                                storage.Holder == nullptr && storage.TypeCode >= tcSigned &&
                                storage.TypeCode <= tcBoolean && storage.Width > 0;
            if (direct) {
                slot.Address = storage.Address;
                slot.Width = storage.Width;
                slot.Offset = bytes;
                bytes += (storage.Width + 7) & ~7;
                const bool word = (storage.Width == 8 || storage.Width == 4) && storage.TypeCode != tcBoolean;
                if (wordWidth != 0)
                    wordWidth = (wordWidth < 0 || wordWidth == storage.Width) && word ? storage.Width : 0;
            } else {
                slot.Spare = spares++;
            }
            parts.FrameLayout.push_back(slot);
        });
        parts.FrameBytes = bytes;
        parts.FrameAllDirect = spares == 0;
        parts.FrameWordWidth = parts.FrameAllDirect && wordWidth > 0 ? wordWidth : 0;
        parts.FrameLayoutReady = true;
    }
    std::byte* LevelBytes(int32_t level) {
        return parts_.FrameArena.data() + static_cast<size_t>(level - 1) * parts_.FrameBytes;
    }
    std::vector<std::unique_ptr<tNoxScriptVariable>>& Spares(int32_t level) {
        return parts_.SavedFrames[static_cast<size_t>(level - 1)];
    }
    // Scalars only (the common case): copies, no look at spares.
    [[gnu::always_inline]] void Save(int32_t level) {
        if (parts_.FrameAllDirect) {
            const size_t levelEnd = static_cast<size_t>(level) * parts_.FrameBytes;
            if (parts_.FrameArena.size() < levelEnd) [[unlikely]]
                parts_.FrameArena.resize(levelEnd);
            std::byte* bytes = LevelBytes(level);
            if (parts_.FrameWordWidth == 8) return SaveWords<8>(bytes);
            if (parts_.FrameWordWidth == 4) return SaveWords<4>(bytes);
            for (const tSlot& slot : parts_.FrameLayout)
                CopyBytes(bytes + slot.Offset, slot.Address, slot.Width);
            return;
        }
        SaveMixed(level);
    }
    template <int Width>
    [[gnu::always_inline]] void SaveWords(std::byte* bytes) {
        for (const tSlot& slot : parts_.FrameLayout) {
            std::memcpy(bytes, slot.Address, Width);
            bytes += 8;
        }
    }
    template <int Width>
    [[gnu::always_inline]] void RestoreWords(const std::byte* bytes) {
        for (const tSlot& slot : parts_.FrameLayout) {
            std::memcpy(slot.Address, bytes, Width);
            bytes += 8;
        }
    }
    // Memory may run out anywhere in here; the level's spares are then
    // either complete or none, so that the next save finds them whole.
    [[gnu::noinline]] void SaveMixed(int32_t level) {
        if (!parts_.FrameLayoutReady) {
            MakeLayout(parts_);
            if (parts_.FrameAllDirect) return Save(level);
        }
        const size_t levelEnd = static_cast<size_t>(level) * parts_.FrameBytes;
        if (parts_.FrameArena.size() < levelEnd) parts_.FrameArena.resize(levelEnd);
        if (parts_.SavedFrames.size() < static_cast<size_t>(level)) parts_.SavedFrames.resize(level);
        std::byte* bytes = LevelBytes(level);
        auto& spares = Spares(level);
        const bool fresh = spares.empty();
        if (fresh) {
            std::vector<std::unique_ptr<tNoxScriptVariable>> made;
            for (const tSlot& slot : parts_.FrameLayout) {
                if (slot.Address == nullptr)
                    made.emplace_back(static_cast<tNoxScriptVariable*>(slot.Variable->Clone().release()));
            }
            spares = std::move(made);
        }
        for (const tSlot& slot : parts_.FrameLayout) {
            if (slot.Address != nullptr)
                CopyBytes(bytes + slot.Offset, slot.Address, slot.Width);
            else if (!fresh)
                spares[static_cast<size_t>(slot.Spare)]->AssignSameClass(*slot.Variable);
        }
    }
    [[gnu::always_inline]] void Restore() {
        const std::byte* bytes = LevelBytes(level_);
        if (parts_.FrameWordWidth == 8) return RestoreWords<8>(bytes);
        if (parts_.FrameWordWidth == 4) return RestoreWords<4>(bytes);
        if (parts_.FrameAllDirect) {
            for (const tSlot& slot : parts_.FrameLayout)
                CopyBytes(slot.Address, bytes + slot.Offset, slot.Width);
            return;
        }
        RestoreMixed(bytes);
    }
    // Runs in the destructor, also while an error unwinds: it takes the
    // kept values back without allocating (the spare keeps what the inner
    // call left, until the next save overwrites it).
    [[gnu::noinline]] void RestoreMixed(const std::byte* bytes) {
        auto& spares = Spares(level_);
        for (const tSlot& slot : parts_.FrameLayout) {
            if (slot.Address != nullptr) {
                CopyBytes(slot.Address, bytes + slot.Offset, slot.Width);
                continue;
            }
            tNoxScriptVariable& kept = *spares[static_cast<size_t>(slot.Spare)];
            slot.Variable->TakeValueFrom(kept);
            // Objects the outer call held must not live on in the spare set.
            if (kept.ValueKind == vkObject || kept.ValueKind == vkVariant) kept.ClearValue();
        }
    }

    tNoxScriptRoutineParts& parts_;
    const tNoxScriptItem& call_;
    int32_t level_ = -1;
};

// An exit that ends the routine and may carry its value: EXIT FUNCTION or a
// bare EXIT.
const tNoxScriptItemExit* RoutineExit(tNoxScriptItem* signal) {
    if (!IsExitSignal(signal)) return nullptr;
    const auto* exit = static_cast<const tNoxScriptItemExit*>(signal);
    if (exit->TargetClass == nullptr) return nullptr;
    const bool routineTarget = *exit->TargetClass == typeid(tNoxScriptStdFuncCommand) ||
                               *exit->TargetClass == typeid(ENoxScriptError);
    return routineTarget && exit->Value != nullptr ? exit : nullptr;
}

constexpr int32_t kKeepUnknown = -2;

tNoxScriptBytePass MakeBytePass(tNoxScriptItem& dest, tNoxScriptItem& source, const tNoxScriptItem* result) {
    tNoxScriptBytePass pass;
    tNoxScriptStorage to;
    tNoxScriptStorage from;
    if (result == nullptr || !IsStableOperandResult(source, result) || !FixedScalarCell(dest, to) ||
        !FixedScalarCell(*result, from) || dest.ValueKind != result->ValueKind)
        return pass;
    // A store between integers keeps the low bytes of the source when the
    // destination is no wider, whatever the signs: those bytes copied.
    const bool integers = to.TypeCode != tcBoolean && from.TypeCode != tcBoolean;
    const bool same = to.TypeCode == from.TypeCode && to.Width == from.Width;
    if (!same && !(integers && to.Width < from.Width)) return pass;
    pass.Run = source.NeedsEvaluation() ? &source : nullptr;
    pass.From = from.Address;
    pass.To = to.Address;
    pass.Width = to.Width;
    return pass;
}

// The store's own routine when the cells did not allow a byte copy.
[[gnu::always_inline]] inline void RunStore(tNoxScriptState& local, tNoxScriptOpLET& store,
                                            const tNoxScriptBytePass& pass) {
    if (pass.Width == 0) {
        store.Eval(local);
        return;
    }
    if (pass.Run != nullptr) pass.Run->Eval(local);
    CopyBytes(pass.To, pass.From, pass.Width);
}

[[gnu::noinline]] void FindSoleStatement(tNoxScriptRoutineParts& parts) {
    parts.SoleStatement = nullptr;
    auto* block = dynamic_cast<tNoxScriptBlockCommand*>(parts.Body->MainItem());
    // The body statement forwards to the list's plain routine: it adds
    // nothing (no block-out, no exit) that running the child would skip.
    if (block != nullptr && parts.Body->EvalCode == block->EvalCode && parts.Body->EvalData == block)
        parts.SoleStatement = block->SolePlainStatement();
    parts.SoleStatementKnown = true;
}

// The body of a routine that cannot exit. One statement in a plain list
// runs as the list would run it, without the list's own call.
[[gnu::always_inline]] inline void RunPlainBody(tNoxScriptRoutineParts& parts, tNoxScriptState& local) {
    if (!parts.SoleStatementKnown) [[unlikely]]
        FindSoleStatement(parts);
    if (parts.SoleStatement != nullptr)
        tNoxScriptBlockCommand::RunListed(*parts.SoleStatement, local);
    else
        parts.Body->Eval(local);
}

[[gnu::noinline]] void FindResultCell(tNoxScriptRoutineParts& parts) {
    tNoxScriptStorage storage;
    if (FixedScalarCell(*parts.ResultVariable, storage)) {
        parts.ResultCell = storage.Address;
        parts.ResultCellWidth = storage.Width;
    } else {
        parts.ResultCell = nullptr;
        parts.ResultCellWidth = 0;
    }
    parts.ResultCellKnown = true;
}

// Result starts each call cleared; a fixed integer or boolean cell is
// cleared by writing zero bytes, which is what its ClearValue stores.
[[gnu::always_inline]] inline void ClearResult(tNoxScriptRoutineParts& parts) {
    if (!parts.ResultCellKnown) [[unlikely]]
        FindResultCell(parts);
    if (parts.ResultCellWidth > 0)
        ZeroBytes(parts.ResultCell, parts.ResultCellWidth);
    else
        parts.ResultVariable->ClearValue();
}

} // namespace

// ---- parameters ----

tNoxScriptUserParam::tNoxScriptUserParam(tNoxScriptVariable* variable,
                                         std::unique_ptr<tNoxScriptItem> defaultValue, bool ownsVariable,
                                         tNoxScriptParamMode mode)
    : variable_(variable), default_(std::move(defaultValue)), ownsVariable_(ownsVariable), mode_(mode) {}

tNoxScriptUserParam::~tNoxScriptUserParam() {
    if (ownsVariable_) delete variable_;
}

std::unique_ptr<tNoxScriptUserParam> tNoxScriptUserParam::Clone() const {
    auto* variable = static_cast<tNoxScriptVariable*>(variable_->Clone().release());
    return std::make_unique<tNoxScriptUserParam>(variable, default_ != nullptr ? default_->Clone() : nullptr,
                                                 true, mode_);
}

void tNoxScriptRoutineParts::ForgetFrameLayout() {
    FrameLayoutReady = false;
    FrameAllDirect = false;
    FrameWordWidth = 0;
    WordCalls = false;
    ResultCellKnown = false;
    ResultCell = nullptr;
    ResultCellWidth = 0;
    FrameLayout.clear();
    FrameArena.clear();
    SavedFrames.clear();
}

tNoxScriptRoutineParts::~tNoxScriptRoutineParts() {
    Body.reset();
    Native.reset();
    Params.clear();
    ResultVariable.reset();
    LocalState.reset();
}

// ---- declaration ----

tNoxScriptUserFunction::tNoxScriptUserFunction() : parts_(std::make_shared<tNoxScriptRoutineParts>()) {}

tNoxScriptUserFunction::~tNoxScriptUserFunction() {
    DropStores();
    // The body holds the routine's own recursive call sites, which share
    // these parts: the declaration frees it to break that circle.
    if (!shared_ && parts_ != nullptr) parts_->Body.reset();
}

tNoxScriptState& tNoxScriptUserFunction::EnsureLocalState(tNoxScriptState& state) {
    if (parts_->LocalState == nullptr) {
        parts_->LocalState = state.NewInstance();
        parts_->LocalState->CopyFrom(state, false);
        parts_->LocalState->DirectiveFlags = state.DirectiveFlags;
    }
    return *parts_->LocalState;
}

void tNoxScriptUserFunction::AddParameter(tNoxScriptState& state, const std::string& name,
                                          std::unique_ptr<tNoxScriptItem> defaultValue,
                                          tNoxScriptParamMode mode,
                                          std::unique_ptr<tNoxScriptVariable> variable) {
    if (variable == nullptr) RaiseSyntaxError(secIncorrectParameter, this);
    if (defaultValue != nullptr) ++parts_->DefaultCount;
    tNoxScriptState& local = EnsureLocalState(state);
    // Parameter storage lives as long as the routine, so stores may bind to
    // its address at check time.
    variable->SetPersistent(true);
    tNoxScriptVariable* added = local.AddVariable(name, std::move(variable));
    parts_->Params.push_back(
        std::make_unique<tNoxScriptUserParam>(added, std::move(defaultValue), false, mode));
    parts_->ForgetFrameLayout();
}

void tNoxScriptUserFunction::SetAccessFlags(bool canRead, bool canCall, bool canWrite) {
    parts_->Access = {canRead, canCall, canWrite};
}

void tNoxScriptUserFunction::SetLocalState(std::unique_ptr<tNoxScriptState> state) {
    parts_->LocalState = std::move(state);
}

void tNoxScriptUserFunction::SetBody(std::unique_ptr<tNoxScriptItemCommand> body) {
    parts_->Body = std::move(body);
    parts_->SoleStatementKnown = false;
    parts_->SoleStatement = nullptr;
    parts_->Code = nullptr;
    parts_->Native.reset();
    parts_->Locals.clear();
    if (parts_->Body != nullptr) CollectLocals(parts_->Body.get(), parts_->Locals);
    parts_->ForgetFrameLayout();
}

void tNoxScriptUserFunction::SetNativeCode(void* code, std::unique_ptr<tNoxScriptNativeSignature> signature) {
    parts_->Body.reset();
    parts_->SoleStatementKnown = false;
    parts_->SoleStatement = nullptr;
    parts_->WordCalls = false;
    parts_->Code = code;
    parts_->Native = std::move(signature);
}

void tNoxScriptUserFunction::Prepare(tNoxScriptState& state) {
    if (parts_->Access.CanWrite && parts_->Params.empty()) RaiseSyntaxError(secNotEnoughParameters, this);
    tNoxScriptState& local = EnsureLocalState(state);
    if (ResultItem() != nullptr && parts_->ResultVariable == nullptr) {
        auto* made = static_cast<tNoxScriptVariable*>(ResultItem()->Clone().release());
        parts_->ResultVariable.reset(made);
        made->SetLocal(true);
        made->SetAccess(vaPrivate);
        made->SetPersistent(true);
        local.AddVariable("Result", *made);
        parts_->ForgetFrameLayout();
    }
    local.AddSubState("", &state, 3, 0);
}

std::string tNoxScriptUserFunction::GetName(int32_t index) const {
    if (index != 0) return tNoxScriptFunction::GetName(index);
    return Text;
}

void tNoxScriptUserFunction::GetParamRange(int32_t /*index*/, int32_t& min, int32_t& max) const {
    max = UserParamCount();
    min = max - parts_->DefaultCount;
}

bool tNoxScriptUserFunction::HasFunctionResult() const { return ResultItem() != nullptr; }

tNoxScriptVariable* tNoxScriptUserFunction::DirectParam(int32_t index) const {
    return index >= 0 && index < UserParamCount() ? parts_->Params[index]->Variable() : nullptr;
}

// ---- check ----

bool tNoxScriptUserFunction::Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) {
    if (Checked && !force) {
        resultItem = ResultItem();
        return false;
    }
    resultItem = nullptr;
    DropStores();
    ResetEvaluator();
    tNoxScriptRoutineParts& parts = *parts_;
    const int32_t paramCount = UserParamCount();

    // Defaults fill the trailing parameters only when every required one
    // was given: filling earlier would slide a default into a required
    // parameter's place.
    const bool appendValue = parts.Access.CanWrite && AssignedValue() != nullptr && !valueParamAdded_;
    const int32_t indexCount = appendValue ? paramCount - 1 : paramCount;
    const int32_t required = std::min(paramCount - parts.DefaultCount, indexCount);
    if (ParamCount() >= required) {
        for (int32_t index = ParamCount(); index < indexCount; ++index) {
            const tNoxScriptItem* fallback = parts.Params[index]->Default();
            if (fallback == nullptr) break;
            AddParam(tNoxScriptItem::CloneAt(*fallback, nullptr), true);
        }
    }
    if (appendValue) {
        AssignedValue()->SetParent(this);
        arguments_.emplace_back(AssignedValue());
        valueParamAdded_ = true;
    }
    tNoxScriptState& local = EnsureLocalState(state);
    local.ModuleName = NoxScriptStateModuleName(state);
    tNoxScriptItem* ignored = nullptr;
    tNoxScriptFunction::Check(state, ignored, force);

    // Modes are resolved per call site: the shared parameter keeps its
    // declared mode, so one call site never decides for another.
    std::vector<tNoxScriptParamMode> modes(paramCount);
    std::vector<tNoxScriptItem*> argumentResults(paramCount, nullptr);
    int32_t lowRef = paramCount;
    int32_t highRef = -1;
    for (int32_t index = 0; index < paramCount; ++index) {
        const tNoxScriptUserParam& param = *parts.Params[index];
        tNoxScriptParamMode mode = param.Mode();
        const tNoxScriptVariable& variable = *param.Variable();
        const tNoxScriptKindSet kinds = variable.ValueKind == vkVariant
                                            ? tNoxScriptKindSet{0}
                                            : static_cast<tNoxScriptKindSet>(1u << variable.ValueKind);
        tNoxScriptItem* argumentResult = nullptr;
        bool isVariable = false;
        CheckParamFull(state, index, argumentResult, variable.IsArray(), isVariable, variable.IsArray(),
                       mode != pmByRef, kinds);
        argumentResults[index] = argumentResult;
        const tNoxScriptItem* argument = GetParamItem(index);
        const auto* argumentVariable = argument != nullptr ? AsVariable(*argument) : nullptr;
        isVariable = argumentVariable != nullptr && !argumentVariable->IsConstant();
        if (mode == pmAuto) mode = isVariable ? pmByRef : pmByValue;
        if (mode == pmByRef && !isVariable) RaiseSyntaxError(secParameterMustBeVariable, argument, this);
        if (mode > pmByAddress) RaiseSyntaxError(secIncorrectParameter, argument, this);
        modes[index] = mode;
        if (mode == pmByRef) {
            lowRef = std::min(lowRef, index);
            highRef = index;
        }
    }
    // The assigned value is never copied back.
    if (valueParamAdded_ && highRef == paramCount - 1) {
        --highRef;
        while (highRef >= lowRef && modes[highRef] != pmByRef) --highRef;
    }

    if (tNoxScriptVariable* result =
            ResultItem() != nullptr ? const_cast<tNoxScriptVariable*>(AsVariable(*ResultItem())) : nullptr) {
        result->SetStaticType(true);
        result->SetPersistent(true);
    }
    resultItem = ResultItem();
    BuildStores(local, modes, argumentResults, lowRef, highRef);

    ChooseRoutine();
    Checked = true;
    return false;
}

void tNoxScriptUserFunction::ChooseRoutine() {
    const tNoxScriptRoutineParts& parts = *parts_;
    if (parts.Body != nullptr) {
        static const std::array<tNoxScriptEvalRoutine, 16> kRoutines = [] {
            std::array<tNoxScriptEvalRoutine, 16> table{};
            [&]<size_t... I>(std::index_sequence<I...>) {
                ((table[I] = EvalRoutine<&tNoxScriptUserFunction::RunScript<(I & 8) != 0, (I & 4) != 0,
                                                                            (I & 2) != 0, (I & 1) != 0>,
                                         tNoxScriptUserFunction>()),
                 ...);
            }
            (std::make_index_sequence<16>());
            return table;
        }();
        const size_t choice = (preCall_.empty() ? 0 : 8) | (postCall_.empty() ? 0 : 4) |
                              (parts.Body->CanExit() ? 2 : 0) | (HasFunctionResult() ? 1 : 0);
        SetEvaluator(kRoutines[choice], this);
    } else if (parts.Native != nullptr) {
        SetEvaluator<&tNoxScriptUserFunction::RunNative>(this);
    } else {
        // A call inside the routine's own body is checked before the body
        // is complete: it chooses at its first run.
        SetEvaluator<&tNoxScriptUserFunction::RunPending>(this);
    }
}

tNoxScriptItem* tNoxScriptUserFunction::RunPending(tNoxScriptState& state) {
    if (parts_->Body == nullptr && parts_->Native == nullptr) return RunEmpty(state);
    ChooseRoutine();
    return Eval(state);
}

void tNoxScriptUserFunction::DropStores() {
    preCall_.clear();
    postCall_.clear();
    resultCopy_.reset();
    argCopies_.clear();
    straightCall_.clear();
    argTemps_.clear();
    keepBack_.clear();
    prePass_.clear();
    copyPass_.clear();
    resultPass_ = {};
    straightPass_.clear();
    straight_ = 0;
    wordCallTried_ = false;
}

void tNoxScriptUserFunction::BuildStores(tNoxScriptState& state,
                                         const std::vector<tNoxScriptParamMode>& modes,
                                         const std::vector<tNoxScriptItem*>& argumentResults, int32_t lowRef,
                                         int32_t highRef) {
    tNoxScriptRoutineParts& parts = *parts_;
    DropStores();
    const int32_t count = std::min(ParamCount(), UserParamCount());
    bool straight = count > 1;
    for (int32_t index = 1; index < count && straight; ++index) {
        const tNoxScriptItem* argument = GetParamItem(index);
        straight = argument != nullptr && !argument->NeedsEvaluation() && AsVariable(*argument) != nullptr;
    }
    if (straight) {
        for (int32_t index = 0; index < count; ++index) {
            tNoxScriptItem* argument = GetParamItem(index);
            tNoxScriptVariable& param = *parts.Params[index]->Variable();
            straightCall_.push_back(MakeStore(state, param, *argument, argument));
            straightPass_.push_back(MakeBytePass(
                param, *argument,
                index < static_cast<int32_t>(argumentResults.size()) ? argumentResults[index] : nullptr));
        }
        straight_ = kKeepUnknown;
    }
    for (int32_t index = 0; index < count; ++index) {
        tNoxScriptItem* argument = GetParamItem(index);
        const tNoxScriptItem* argumentResult =
            index < static_cast<int32_t>(argumentResults.size()) ? argumentResults[index] : nullptr;
        tNoxScriptVariable& param = *parts.Params[index]->Variable();
        if (index == count - 1) {
            preCall_.push_back(MakeStore(state, param, *argument, argument));
            prePass_.push_back(MakeBytePass(param, *argument, argumentResult));
            break;
        }
        auto* temp = static_cast<tNoxScriptVariable*>(param.Clone().release());
        argTemps_.emplace_back(temp);
        temp->SetPersistent(true);
        preCall_.push_back(MakeStore(state, *temp, *argument, argument));
        prePass_.push_back(MakeBytePass(*temp, *argument, argumentResult));
        argCopies_.push_back(MakeStore(state, param, *temp, argument));
        copyPass_.push_back(MakeBytePass(param, *temp, temp));
    }
    for (int32_t index = lowRef; index <= highRef; ++index) {
        if (modes[index] != pmByRef) continue;
        tNoxScriptItem* argument = GetParamItem(index);
        postCall_.push_back(MakeStore(state, *argument, *parts.Params[index]->Variable(), argument));
        // Found at the first run: a call inside the body is checked before
        // the body's locals are known.
        keepBack_.push_back(kKeepUnknown);
    }
    if (parts.ResultVariable != nullptr && ResultItem() != nullptr) {
        resultCopy_ = MakeStore(state, *ResultItem(), *parts.ResultVariable, this);
        resultPass_ = MakeBytePass(*ResultItem(), *parts.ResultVariable, parts.ResultVariable.get());
    }
}

template <typename Frame>
[[gnu::always_inline]] inline void tNoxScriptUserFunction::PassArguments(tNoxScriptState& local,
                                                                         Frame& frame) {
    if (preCall_.size() == 1) {
        frame.Enter();
        RunStore(local, *preCall_[0], prePass_[0]);
        return;
    }
    PassManyArguments(local, frame);
}

bool tNoxScriptUserFunction::ArgumentsGoStraight() const {
    for (size_t index = 1; index < straightCall_.size(); ++index) {
        const tNoxScriptVariable* argument = AsVariable(*straightCall_[index]->GetOperand(1));
        if (argument == nullptr) return false;
        bool own = false;
        tRoutineFrame::ForEachVariable(
            *parts_, [&](tNoxScriptVariable& variable) { own = own || SameStorage(*argument, variable); });
        if (own) return false;
    }
    return true;
}

template <typename Frame>
void tNoxScriptUserFunction::PassManyArguments(tNoxScriptState& local, Frame& frame) {
    if (straight_ == kKeepUnknown) [[unlikely]]
        straight_ = ArgumentsGoStraight() ? 1 : 0;
    if (straight_ == 1) {
        // Only the first argument runs code, and it runs before any
        // parameter changes; the others are values no store touches.
        frame.Enter();
        for (size_t index = 0; index < straightCall_.size(); ++index)
            RunStore(local, *straightCall_[index], straightPass_[index]);
        return;
    }
    const size_t last = preCall_.size() - 1;
    // An argument may run this same call site again (Ack(m - 1, Ack(m, n
    // - 1))): that inner run keeps the temporaries filled so far.
    struct tArgumentPhase {
        tNoxScriptUserFunction& site;
        std::vector<std::unique_ptr<tNoxScriptItem>> saved;
        // Counted in only once the copies exist: memory running out while
        // they are made leaves nothing to undo.
        explicit tArgumentPhase(tNoxScriptUserFunction& call) : site(call) {
            if (site.argDepth_ > 0)
                for (const auto& temp : site.argTemps_) saved.push_back(temp->Clone());
            ++site.argDepth_;
        }
        ~tArgumentPhase() {
            --site.argDepth_;
            for (size_t index = 0; index < saved.size(); ++index)
                site.argTemps_[index]->TakeValueFrom(static_cast<tNoxScriptVariable&>(*saved[index]));
        }
        tArgumentPhase(const tArgumentPhase&) = delete;
        tArgumentPhase& operator=(const tArgumentPhase&) = delete;
    } phase(*this);
    for (size_t index = 0; index < last; ++index) RunStore(local, *preCall_[index], prePass_[index]);
    frame.Enter();
    RunStore(local, *preCall_[last], prePass_[last]);
    for (size_t index = 0; index < last; ++index) RunStore(local, *argCopies_[index], copyPass_[index]);
}

template <typename Frame>
void tNoxScriptUserFunction::CopyBack(tNoxScriptState& local, Frame& frame) {
    for (size_t index = 0; index < postCall_.size(); ++index) {
        postCall_[index]->Eval(local);
        int32_t& own = keepBack_[index];
        if (own == kKeepUnknown) {
            // The copy-back target's place among the routine's own
            // variables, or -1 when it is none of them.
            const tNoxScriptVariable* target = AsVariable(*postCall_[index]->GetOperand(0));
            int32_t at = 0;
            own = -1;
            tRoutineFrame::ForEachVariable(*parts_, [&](tNoxScriptVariable& variable) {
                if (own < 0 && target != nullptr && SameStorage(*target, variable)) own = at;
                ++at;
            });
        }
        if (own >= 0) frame.Keep(own);
    }
}

// ---- run ----

void tNoxScriptUserFunction::RunStores(tNoxScriptState& state,
                                       const std::vector<std::unique_ptr<tNoxScriptOpLET>>& stores) {
    for (const auto& store : stores) store->Eval(state);
}

void tNoxScriptUserFunction::DeliverExit(tNoxScriptState& /*state*/, tNoxScriptItem* signal) {
    const tNoxScriptItemExit* exit = RoutineExit(signal);
    if (!HasFunctionResult()) {
        if (exit != nullptr) RaiseError(secIncorrectParameterType, this);
        return;
    }
    auto* result = const_cast<tNoxScriptVariable*>(AsVariable(*ResultItem()));
    if (exit != nullptr) {
        if (result == nullptr || !result->TryAssign(*exit->Value)) RaiseError(secIncompatibleTypes, this);
    } else if (resultCopy_ != nullptr) {
        RunStore(*parts_->LocalState, *resultCopy_, resultPass_);
    } else if (result != nullptr && parts_->ResultVariable != nullptr) {
        if (!result->TryAssign(*parts_->ResultVariable)) RaiseError(secIncompatibleTypes, this);
    }
}

void tNoxScriptUserFunction::TryWordCall() {
    wordCallTried_ = true;
    tNoxScriptRoutineParts& parts = *parts_;
    if (preCall_.size() != 1 || !postCall_.empty() || resultPass_.Run != nullptr || parts.Body == nullptr ||
        parts.Body->CanExit() || !HasFunctionResult())
        return;
    if (!parts.SoleStatementKnown) FindSoleStatement(parts);
    if (!parts.ResultCellKnown) FindResultCell(parts);
    tRoutineFrame::EnsureLayout(parts);
    const int32_t width = parts.FrameWordWidth;
    parts.WordCalls = parts.SoleStatement != nullptr && width > 0 && parts.ResultCellWidth == width &&
                      prePass_.front().Width == width && resultPass_.Width == width;
    if (!parts.WordCalls) return;
    if (width == 8)
        SetEvaluator<&tNoxScriptUserFunction::RunWordCall<8>>(this);
    else
        SetEvaluator<&tNoxScriptUserFunction::RunWordCall<4>>(this);
    // An argument of this site that only reads cells ("n - 1") writes its
    // outcome straight into the parameter: it runs once the frame is saved
    // and reads both sides before it writes, and the copy out of its own
    // cell becomes a copy onto itself.
    tNoxScriptBytePass& pass = prePass_.front();
    auto* op = dynamic_cast<tNoxScriptBinaryOp*>(pass.Run);
    // (The operator writes 8 bytes: only into an 8-byte parameter.)
    if (op != nullptr && op == GetParamItem(0) && op->StoreRoutine != nullptr && op->LeftStorage >= 0 &&
        op->ResultData == pass.From && pass.Width == 8) {
        op->ResultData = pass.To;
        pass.From = pass.To;
    }
}

template <int Width>
[[gnu::always_inline]] inline tNoxScriptItem* tNoxScriptUserFunction::RunWordCall(tNoxScriptState& state) {
    tNoxScriptRoutineParts& parts = *parts_;
    if (!parts.WordCalls) [[unlikely]] {
        wordCallTried_ = false;
        ChooseRoutine();
        return Eval(state);
    }
    tNoxScriptState& local = *parts.LocalState;
    tRoutineFrame frame(parts, *this);
    frame.Enter();
    const tNoxScriptBytePass& pass = prePass_.front();
    if (pass.Run != nullptr) pass.Run->Eval(local);
    std::memcpy(pass.To, pass.From, Width);
    std::memset(parts.ResultCell, 0, Width);
    tNoxScriptBlockCommand::RunListed(*parts.SoleStatement, local);
    std::memcpy(resultPass_.To, resultPass_.From, Width);
    return ResultItem();
}

template <bool Pre, bool Post, bool Exits, bool HasResult>
tNoxScriptItem* tNoxScriptUserFunction::RunScript(tNoxScriptState& /*state*/) {
    tNoxScriptRoutineParts& parts = *parts_;
    tNoxScriptState& local = *parts.LocalState;
    if constexpr (Pre && !Post && !Exits && HasResult)
        if (!wordCallTried_) [[unlikely]]
            TryWordCall();
    tRoutineFrame frame(parts, *this);
    if constexpr (Pre)
        PassArguments(local, frame);
    else
        frame.Enter();
    if constexpr (HasResult) ClearResult(parts);
    [[maybe_unused]] tNoxScriptItem* signal = nullptr;
    if constexpr (Exits)
        signal = parts.Body->Eval(local);
    else
        RunPlainBody(parts, local);
    if constexpr (Post) CopyBack(local, frame);
    if constexpr (Exits) {
        DeliverExit(local, signal);
    } else if constexpr (HasResult) {
        RunStore(local, *resultCopy_, resultPass_);
    }
    if constexpr (HasResult)
        return ResultItem();
    else
        return nullptr;
}

tNoxScriptItem* tNoxScriptUserFunction::RunBody(tNoxScriptState& /*state*/, bool deliverResult) {
    tNoxScriptRoutineParts& parts = *parts_;
    tNoxScriptState& local = *parts.LocalState;
    if (parts.ResultVariable != nullptr) parts.ResultVariable->ClearValue();
    tNoxScriptItem* signal = parts.Body->Eval(local);
    if (deliverResult) DeliverExit(local, signal);
    return HasFunctionResult() ? ResultItem() : nullptr;
}

tNoxScriptItem* tNoxScriptUserFunction::RunNative(tNoxScriptState& /*state*/) {
    tNoxScriptRoutineParts& parts = *parts_;
    tNoxScriptState& local = *parts.LocalState;
    if (!preCall_.empty()) {
        // A native routine has no frame of script values to keep.
        struct {
            void Enter() {}
        } noFrame;
        PassArguments(local, noFrame);
    }
    struct tSlotGuard {
        tNoxScriptFunction** slot;
        tNoxScriptFunction* previous;
        ~tSlotGuard() { *slot = previous; }
    } guard{CallSlotRef, *CallSlotRef};
    *CallSlotRef = this;
    parts.Native->Call(parts.Code, NoxScriptResultStore(ResultItem()));
    RunStores(local, postCall_);
    return ResultItem();
}

tNoxScriptItem* tNoxScriptUserFunction::RunEmpty(tNoxScriptState& /*state*/) {
    tNoxScriptItem* result = ResultItem();
    if (auto* variable = result != nullptr ? const_cast<tNoxScriptVariable*>(AsVariable(*result)) : nullptr)
        variable->ClearValue();
    return result;
}

tNoxScriptItem* tNoxScriptUserFunction::Evaluate(tNoxScriptState& state) {
    // Unchecked: each argument (or the default of a missing one) is
    // converted into its parameter as it comes.
    tNoxScriptRoutineParts& parts = *parts_;
    const int32_t paramCount = UserParamCount();
    tRoutineFrame frame(parts, *this);
    // Every argument first, so that none reads a parameter already assigned.
    std::vector<std::unique_ptr<tNoxScriptVariable>> values;
    for (int32_t index = 0; index < paramCount; ++index) {
        tNoxScriptItem* value =
            index < ParamCount() ? EvalParam(state, index) : parts.Params[index]->Default();
        if (value == nullptr) RaiseError(secNotEnoughParameters, this);
        auto* held = static_cast<tNoxScriptVariable*>(parts.Params[index]->Variable()->Clone().release());
        values.emplace_back(held);
        if (!held->TryAssign(*value)) RaiseError(secIncompatibleTypes, this);
    }
    frame.Enter();
    for (int32_t index = 0; index < paramCount; ++index)
        parts.Params[index]->Variable()->TakeValueFrom(*values[index]);
    if (parts.Body != nullptr) return RunBody(state, true);
    if (parts.Native != nullptr) {
        parts.Native->Call(parts.Code, NoxScriptResultStore(ResultItem()));
        return ResultItem();
    }
    return RunEmpty(state);
}

tNoxScriptItem* tNoxScriptUserFunction::RunDirect(tNoxScriptState& state) {
    tNoxScriptRoutineParts& parts = *parts_;
    tRoutineFrame frame(parts, *this);
    frame.Enter();
    if (parts.Body != nullptr) return RunBody(state, true);
    if (parts.Native != nullptr) {
        parts.Native->Call(parts.Code, NoxScriptResultStore(ResultItem()));
        return ResultItem();
    }
    return RunEmpty(state);
}

// ---- copies ----

void tNoxScriptUserFunction::CopyCallData(const tNoxScriptFunction& source) {
    const auto* routine = dynamic_cast<const tNoxScriptUserFunction*>(&source);
    if (routine == nullptr) return;
    parts_ = routine->parts_;
    shared_ = true;
    valueParamAdded_ = false;
}

void tNoxScriptUserFunction::CopyFrom(const tNoxScriptItem& source) {
    tNoxScriptFunction::CopyFrom(source);
    const auto* routine = dynamic_cast<const tNoxScriptUserFunction*>(&source);
    if (routine == nullptr || routine == this) return;
    // Copies share the declaration's parts, as call sites do.
    parts_ = routine->parts_;
    shared_ = true;
    valueParamAdded_ = routine->valueParamAdded_;
}

void tNoxScriptUserFunction::Clear() {
    DropStores();
    if (!shared_ && parts_ != nullptr) parts_->Body.reset();
    parts_ = std::make_shared<tNoxScriptRoutineParts>();
    shared_ = false;
    valueParamAdded_ = false;
    tNoxScriptFunction::Clear();
}

} // namespace velmoran

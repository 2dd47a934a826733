// Routine nodes: FUNCTION, PROCEDURE and PROPERTY declarations with a script
// body, and functions imported from shared libraries. A declaration makes one
// registered node; every call site is a clone that shares the declaration's
// parameters, local state, Result variable and body, and keeps its own
// arguments, copy-in and copy-back stores and run routine.
#pragma once

#include "script/core/NoxScriptFunction.h"
#include "script/core/NoxScriptHost.h"
#include "script/core/NoxScriptNativeCall.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace velmoran {

class tNoxScriptCommand;
class tNoxScriptItemCommand;
class tNoxScriptOpLET;
class tNoxScriptState;
class tNoxScriptVariable;

// One declared parameter.
class tNoxScriptUserParam {
public:
    tNoxScriptUserParam(tNoxScriptVariable* variable, std::unique_ptr<tNoxScriptItem> defaultValue,
                        bool ownsVariable, tNoxScriptParamMode mode);
    ~tNoxScriptUserParam();
    tNoxScriptUserParam(const tNoxScriptUserParam&) = delete;
    tNoxScriptUserParam& operator=(const tNoxScriptUserParam&) = delete;

    tNoxScriptVariable* Variable() const { return variable_; }
    tNoxScriptParamMode Mode() const { return mode_; }
    bool OwnsVariable() const { return ownsVariable_; }
    // Null for a required parameter.
    tNoxScriptItem* Default() const { return default_.get(); }
    // Same mode, a copy of the variable (owned), a copy of the default.
    std::unique_ptr<tNoxScriptUserParam> Clone() const;

private:
    tNoxScriptVariable* variable_;
    std::unique_ptr<tNoxScriptItem> default_;
    bool ownsVariable_;
    tNoxScriptParamMode mode_;
};

// A store between two integer or boolean cells of one type and fixed
// address, done as a copy: the source node runs when it must, then its cell
// is copied into the destination's, without running the store node. Width
// 0: the store runs as checked.
struct tNoxScriptBytePass {
    tNoxScriptItem* Run = nullptr;
    const void* From = nullptr;
    void* To = nullptr;
    int32_t Width = 0;
};

// What the declaration and all its call sites share. The body is freed
// before the parameters and the local state it refers to.
struct tNoxScriptRoutineParts {
    std::unique_ptr<tNoxScriptState> LocalState;
    std::unique_ptr<tNoxScriptVariable> ResultVariable;
    std::vector<std::unique_ptr<tNoxScriptUserParam>> Params;
    std::unique_ptr<tNoxScriptItemCommand> Body;
    int32_t DefaultCount = 0;
    tNoxScriptAccessFlags Access{true, true, false};
    // An imported routine: the export and its call interface.
    void* Code = nullptr;
    std::unique_ptr<tNoxScriptNativeSignature> Native;
    // Variables the body declares: saved with the parameters and Result
    // when the routine is entered again while it runs.
    std::vector<tNoxScriptVariable*> Locals;
    int32_t Depth = 0;
    // Where a recursive call keeps the outer call's values, in the order
    // parameters, locals, Result. A directly stored scalar keeps its bytes
    // at Offset in the level's part of FrameArena; anything else (strings,
    // objects, arrays, variants) a spare variable of its class at Spare.
    struct tFrameSlot {
        tNoxScriptVariable* Variable = nullptr;
        void* Address = nullptr; // null: kept in a spare variable
        int32_t Width = 0;
        int32_t Offset = 0;
        int32_t Spare = -1;
    };
    std::vector<tFrameSlot> FrameLayout;
    bool FrameLayoutReady = false;
    // Every slot keeps its bytes in the arena (no spare variables): a save
    // or restore is one pass of copies.
    bool FrameAllDirect = false;
    // Every slot is an integer cell of one width, 4 or 8 bytes (Int64 or
    // INTEGER parameters and Result), kept in 8 bytes of the arena: slot I
    // sits at 8 * I and each copy is one word of that width, without a look
    // at widths. 0: the slots differ.
    int32_t FrameWordWidth = 0;
    // Found at a call's first run: the frame is all words, Result is a cell
    // of that width and the body one plain statement, so that a call of one
    // argument of that width moves words only
    // (tNoxScriptUserFunction::RunWordCall).
    bool WordCalls = false;
    // Result's cell when it is an integer or boolean cell of fixed address:
    // cleared as bytes on entry (width 0: through ClearValue). Found at the
    // first run.
    void* ResultCell = nullptr;
    int32_t ResultCellWidth = 0;
    bool ResultCellKnown = false;
    // The body's only statement when the body is a plain list of one: a
    // call runs it directly. Found at the first run.
    tNoxScriptCommand* SoleStatement = nullptr;
    bool SoleStatementKnown = false;
    int32_t FrameBytes = 0;
    // One level's bytes after another, grown only when a deeper level is
    // first reached, so that a recursive call allocates nothing.
    std::vector<std::byte> FrameArena;
    // The spare variables, one set per level, kept for reuse.
    std::vector<std::vector<std::unique_ptr<tNoxScriptVariable>>> SavedFrames;

    // The variables changed: the layout is made again at the next
    // recursive call.
    void ForgetFrameLayout();

    ~tNoxScriptRoutineParts();
};

class tNoxScriptUserFunction : public tNoxScriptFunction {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptUserFunction)

    tNoxScriptUserFunction();
    ~tNoxScriptUserFunction() override;

    // ---- declaration ----

    int32_t UserParamCount() const { return static_cast<int32_t>(parts_->Params.size()); }
    const tNoxScriptUserParam& GetUserParam(int32_t index) const { return *parts_->Params.at(index); }
    tNoxScriptParamMode UserParamMode(int32_t index) const { return GetUserParam(index).Mode(); }
    // 12 without a variable. Registers the variable in the local state
    // (made from State when missing), which owns it.
    void AddParameter(tNoxScriptState& state, const std::string& name,
                      std::unique_ptr<tNoxScriptItem> defaultValue, tNoxScriptParamMode mode,
                      std::unique_ptr<tNoxScriptVariable> variable);
    void SetAccessFlags(bool canRead, bool canCall, bool canWrite);
    void SetLocalState(std::unique_ptr<tNoxScriptState> state);
    tNoxScriptState* LocalState() const { return parts_->LocalState.get(); }
    // Makes the local state from State when it has none yet.
    tNoxScriptState& EnsureLocalState(tNoxScriptState& state);
    // Replaces the body; a body routine calls no native code.
    void SetBody(std::unique_ptr<tNoxScriptItemCommand> body);
    tNoxScriptItemCommand* Body() const { return parts_->Body.get(); }
    // An imported routine: its entry and call interface (already checked).
    void SetNativeCode(void* code, std::unique_ptr<tNoxScriptNativeSignature> signature);
    // 9 for a setter without parameters. Makes "Result" for a routine with
    // a result item and links the declaring State as the outer scope.
    void Prepare(tNoxScriptState& state);
    tNoxScriptVariable* ResultVariable() const { return parts_->ResultVariable.get(); }
    bool IsShared() const { return shared_; }

    // ---- function node protocol ----

    int32_t NameCount() const override { return 1; }
    std::string GetName(int32_t index) const override;
    void GetParamRange(int32_t index, int32_t& min, int32_t& max) const override;
    tNoxScriptAccessFlags GetAccessFlags(int32_t /*index*/) const override { return parts_->Access; }
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // Before the check: the whole call, arguments taken as they come.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    void Clear() override;
    void CopyFrom(const tNoxScriptItem& source) override;

    int32_t DirectParamCount() const override { return UserParamCount(); }
    tNoxScriptVariable* DirectParam(int32_t index) const override;
    tNoxScriptItem* RunDirect(tNoxScriptState& state) override;

protected:
    void CopyCallData(const tNoxScriptFunction& source) override;

private:
    // The sixteen script run routines: copy-in, copy-back, the body can
    // exit, the routine has a result.
    template <bool Pre, bool Post, bool Exits, bool HasResult>
    tNoxScriptItem* RunScript(tNoxScriptState& state);
    // RunScript for a call of one argument whose parameter, Result and
    // result item are cells of Width bytes, in a routine of WordCalls: no
    // widths, no lookups, one statement. Falls back when the routine
    // changed.
    template <int Width>
    tNoxScriptItem* RunWordCall(tNoxScriptState& state);
    // At a first run: installs RunWordCall when this call and its routine
    // allow it.
    void TryWordCall();
    tNoxScriptItem* RunNative(tNoxScriptState& state);
    tNoxScriptItem* RunEmpty(tNoxScriptState& state);
    tNoxScriptItem* RunPending(tNoxScriptState& state);
    void ChooseRoutine();
    // Runs the body and delivers its result (the part every path shares).
    tNoxScriptItem* RunBody(tNoxScriptState& state, bool deliverResult);
    void DeliverExit(tNoxScriptState& state, tNoxScriptItem* signal);
    void RunStores(tNoxScriptState& state, const std::vector<std::unique_ptr<tNoxScriptOpLET>>& stores);
    // Evaluates the arguments, enters Frame and assigns the parameters.
    template <typename Frame>
    void PassArguments(tNoxScriptState& local, Frame& frame);
    template <typename Frame>
    void PassManyArguments(tNoxScriptState& local, Frame& frame);
    template <typename Frame>
    void CopyBack(tNoxScriptState& local, Frame& frame);
    // Frees every store and byte copy of this call site.
    void DropStores();
    void BuildStores(tNoxScriptState& state, const std::vector<tNoxScriptParamMode>& modes,
                     const std::vector<tNoxScriptItem*>& argumentResults, int32_t lowRef, int32_t highRef);
    bool HasFunctionResult() const;

    std::shared_ptr<tNoxScriptRoutineParts> parts_;
    bool shared_ = false;
    bool valueParamAdded_ = false;
    // Per call site: argument copy-in, by-reference copy-back and the
    // Result copy into the result item.
    std::vector<std::unique_ptr<tNoxScriptOpLET>> preCall_;
    std::vector<std::unique_ptr<tNoxScriptOpLET>> postCall_;
    std::unique_ptr<tNoxScriptOpLET> resultCopy_;
    // Beside preCall_, argCopies_ and resultCopy_: their stores as byte
    // copies where the cells allow.
    std::vector<tNoxScriptBytePass> prePass_;
    std::vector<tNoxScriptBytePass> copyPass_;
    tNoxScriptBytePass resultPass_;
    // Every argument but the last is evaluated into its own temporary
    // before any parameter is assigned, so an argument reads the caller's
    // parameters (Gcd(b, a MOD b)).
    std::vector<std::unique_ptr<tNoxScriptVariable>> argTemps_;
    std::vector<std::unique_ptr<tNoxScriptOpLET>> argCopies_;
    // Per copy-back store: the routine's own variable it writes (index in
    // the saved frame), -1 for none, -2 until the first run finds it.
    std::vector<int32_t> keepBack_;
    // Calls of this site whose arguments are being evaluated.
    int32_t argDepth_ = 0;
    // Parameter stores straight from the arguments, for a site whose
    // arguments after the first read nothing a store could change: plain
    // values that are not the routine's own variables. Built at the check
    // when every argument after the first is a plain value; whether none is
    // the routine's own is known at the first run (1 yes, 0 no, -2 unknown).
    std::vector<std::unique_ptr<tNoxScriptOpLET>> straightCall_;
    std::vector<tNoxScriptBytePass> straightPass_;
    int32_t straight_ = 0;
    // RunWordCall was considered for this call.
    bool wordCallTried_ = false;
    // True when no argument after the first is one of the routine's own
    // variables.
    bool ArgumentsGoStraight() const;
};

} // namespace velmoran

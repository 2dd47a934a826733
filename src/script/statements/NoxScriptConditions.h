// The branching statements: IF ... THEN ... ELSE (an ELSEIF chain is an IF
// in the ELSE branch) and SELECT CASE. The IF check installs a run routine
// made for the branches it has, reading the condition's boolean byte in
// place where it can. SELECT CASE finds its leading run of integer-constant
// cases through a sixteen-bucket hash and walks the rest in source order.
#pragma once

#include "script/core/NoxScriptCommand.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmoran {

class tNoxScriptBoolean;
class tNoxScriptNumber;
class tNoxScriptOp;
class tNoxScriptState;
class tNoxScriptVariable;

// The boolean a condition delivers on every run, from its check result, or
// null when the check cannot promise one (a call must deliver its value in
// the item its check answered).
tNoxScriptBoolean* NoxScriptFixedCondition(const tNoxScriptItem& condition, tNoxScriptItem* result);
// Whether Boolean's byte can be read in place after each run: Address is
// where it is now and Holder the cell to read it from (Boolean's own holder,
// or Address itself).
bool NoxScriptBooleanByte(const tNoxScriptBoolean& boolean, void*& address, void* const*& holder);

// A condition that is an integer comparison answering its truth
// (tNoxScriptBinaryOp::TestRoutine), run by IF and DO in place of the
// comparison's routine and the read of its result byte; Routine is null for
// any other condition.
struct tNoxScriptConditionTest {
    bool (*Routine)(void* data, tNoxScriptState& state) = nullptr;
    void* Data = nullptr;

    void Aim(tNoxScriptItem& condition);
    void Clear() { *this = {}; }
};

class tNoxScriptIfCommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptIfCommand)

    // The condition's boolean byte: the address the storage query gave, and
    // the cell it is read from after each evaluation (the result's own
    // holder, or ConditionAddress itself).
    void* ConditionAddress = nullptr;
    void* const* ConditionHolder = &ConditionAddress;
    bool BranchCanExit = false;
    bool ThenBlockOut = false;
    bool ElseBlockOut = false;

    tNoxScriptIfCommand();
    ~tNoxScriptIfCommand() override;

    tNoxScriptItem* GetCondition() const { return condition_.get(); }
    tNoxScriptCommand* GetThenCommand() const { return then_.get(); }
    tNoxScriptCommand* GetElseCommand() const { return else_.get(); }
    // Each replaces (and frees) what was there.
    void SetCondition(std::unique_ptr<tNoxScriptItem> condition);
    void SetThenCommand(std::unique_ptr<tNoxScriptCommand> command);
    void SetElseCommand(std::unique_ptr<tNoxScriptCommand> command);

    // Checks both branches and the condition and installs the run routine.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // The generic routine: 16 at the condition when it yields no boolean.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    void Reset() override;
    bool CanExit() const override;

    // True once the check installed a specialised routine, and whether it
    // reads the condition's byte in place.
    bool HasSpecialRoutine() const { return special_; }
    bool ReadsConditionInPlace() const { return direct_; }

private:
    template <bool Direct, bool HasThen, bool HasElse, bool ThenExits, bool ThenOut, bool ElseExits,
              bool ElseOut>
    friend struct tNoxScriptIfRoutine;

    // An exit aimed at the IF class ends the IF here; others travel on.
    static tNoxScriptItem* PassExit(tNoxScriptItem* result);

    std::unique_ptr<tNoxScriptItem> condition_;
    std::unique_ptr<tNoxScriptCommand> then_;
    std::unique_ptr<tNoxScriptCommand> else_;
    // The condition's checked result, read by the routines that do not read
    // the byte in place.
    tNoxScriptBoolean* conditionResult_ = nullptr;
    // A branch that is a plain list of one statement: that statement, run
    // without the list's call.
    tNoxScriptCommand* thenSole_ = nullptr;
    tNoxScriptCommand* elseSole_ = nullptr;
    // A direct condition that is an integer comparison: its test.
    tNoxScriptConditionTest test_;
    bool special_ = false;
    bool direct_ = false;
};

// No statement builds it; it exists for the class tree.
class tNoxScriptCaseCommand : public tNoxScriptIfCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptCaseCommand)
};

// SELECT CASE selector; CASE list Block ...; [CASE ELSE Block] END SELECT.
// Every case condition compares SelectorValue (an operand it borrows) with
// the case's values. A selector that is not a variable is evaluated once per
// run, into a temporary the conditions read.
class tNoxScriptMyCASECommand : public tNoxScriptCommand {
public:
    NOX_SCRIPT_ITEM_CLASS(tNoxScriptMyCASECommand)

    struct tCaseEntry {
        int64_t Key = 0; // valid for hashed entries
        std::unique_ptr<tNoxScriptItem> Condition;
        std::unique_ptr<tNoxScriptCommand> Block;
        bool BlockOut = false;
        bool CanExit = false;
        tCaseEntry* NextInBucket = nullptr;
    };
    static constexpr int32_t kBucketCount = 16;

    bool SelectorIsVariable = false;
    bool HashOpen = true; // every case added so far was hashed
    bool ElseBlockOut = false;

    tNoxScriptMyCASECommand();
    ~tNoxScriptMyCASECommand() override;

    tNoxScriptItem* GetSelector() const { return selector_; }
    // What the case conditions compare against: the selector itself when it
    // is a variable, else the temporary. Conditions borrow it.
    tNoxScriptVariable* SelectorValue() const { return selectorValue_; }
    // Replaces the selector. ResultItem is the selector's checked result: the
    // temporary takes a value class of its kind (a variant without one).
    // Cases built against the previous selector value are dropped with it.
    void SetSelector(tNoxScriptState& state, std::unique_ptr<tNoxScriptItem> selector,
                     tNoxScriptItem* resultItem);
    void SetBorrowedSelector(tNoxScriptState& state, tNoxScriptItem* selector, tNoxScriptItem* resultItem);
    tNoxScriptCommand* GetElseScript() const { return else_.get(); }
    void SetElseScript(std::unique_ptr<tNoxScriptCommand> block);
    // Appends a case; while every case so far was an "=" against a constant
    // integer, this one is tried for the hash too.
    void AddCase(std::unique_ptr<tNoxScriptItem> condition, std::unique_ptr<tNoxScriptCommand> block);

    int32_t CaseCount() const { return static_cast<int32_t>(cases_.size()); }
    const tCaseEntry& Case(int32_t index) const { return *cases_.at(static_cast<size_t>(index)); }
    // Index of the last hashed case, -1 when none was.
    int32_t LastHashed() const { return lastHashed_; }
    const tCaseEntry* BucketHead(int32_t bucket) const {
        return buckets_.at(static_cast<size_t>(bucket)).Head;
    }

    // Builds the selector's assignment, checks the conditions and blocks.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override;
    // 16 at a case condition that yields no boolean.
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override;
    void Reset() override;
    bool CanExit() const override;

    static int32_t BucketOf(int64_t key) { return static_cast<int32_t>(static_cast<uint64_t>(key) & 15u); }

private:
    struct tBucket {
        tCaseEntry* Head = nullptr;
        tCaseEntry* Tail = nullptr;
    };

    void ReplaceSelector(tNoxScriptState& state, tNoxScriptItem* selector,
                         std::unique_ptr<tNoxScriptItem> owned, tNoxScriptItem* resultItem);
    void TryHash(tCaseEntry& entry, int32_t index);
    tNoxScriptItem* RunBlock(tNoxScriptState& state, tNoxScriptCommand* block, bool blockOut);

    tNoxScriptItem* selector_ = nullptr;
    std::unique_ptr<tNoxScriptItem> ownedSelector_;
    tNoxScriptVariable* selectorValue_ = nullptr;
    // SelectorValue when it is a number: the hash is tried only then.
    tNoxScriptNumber* selectorNumber_ = nullptr;
    std::unique_ptr<tNoxScriptVariable> temporary_;
    std::unique_ptr<tNoxScriptOp> selectorAssign_;
    std::vector<std::unique_ptr<tCaseEntry>> cases_;
    std::array<tBucket, kBucketCount> buckets_{};
    int32_t lastHashed_ = -1;
    std::unique_ptr<tNoxScriptCommand> else_;
};

} // namespace velmoran

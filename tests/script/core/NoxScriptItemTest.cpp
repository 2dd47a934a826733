// Script items and evaluation.
#include "script/core/NoxScriptItem.h"

#include "script/core/NoxScriptError.h"
#include "support/NoxScriptTestDialect.h"
#include "support/NoxScriptTestState.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

using namespace velmoran;

namespace {

// Items only pass the state on; Check takes its module name.
tNoxScriptState& SharedState() {
    // One state serves all the tests here. The module name is set again on each access, so a
    // change made through the reference does not reach the next user.
    static velmoran::testing::tTestState state;
    state.ModuleName = "Module";
    return state;
}

// Counts its generic evaluations; Tag is its own field (copied by CopyFrom).
class tCounterItem : public tNoxScriptExpressionItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tCounterItem)

    int Tag = 0;
    // Left out of CopyFrom, so a copy starts its own count at zero.
    int Evaluations = 0;

    tNoxScriptItem* Evaluate(tNoxScriptState&) override {
        ++Evaluations;
        return this;
    }
    // Handles only the field this class adds; text, position and the other common fields reach a
    // clone without it. A source of another class is ignored.
    void CopyFrom(const tNoxScriptItem& source) override {
        if (const auto* counter = dynamic_cast<const tCounterItem*>(&source)) Tag = counter->Tag;
    }
};

// A node whose Check installs a specialised routine and creates its result
// item once, the way operators do.
class tFastNode : public tNoxScriptExpressionItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tFastNode)

    std::unique_ptr<tCounterItem> Result = std::make_unique<tCounterItem>();
    int FastRuns = 0;

    // A repeated check without force only hands out the existing result and leaves the installed
    // routine alone. The result item is created with the node, so its address stays the same
    // across checks and parents can hold on to it.
    bool Check(tNoxScriptState& state, tNoxScriptItem*& resultItem, bool force) override {
        if (Checked && !force) {
            resultItem = Result.get();
            return false;
        }
        // The base check takes the module name from the state and sets resultItem to null, so it
        // has to run before the result is assigned.
        tNoxScriptExpressionItem::Check(state, resultItem, force);
        Checked = true;
        resultItem = Result.get();
        SetEvaluator<&tFastNode::EvalFast>(this);
        return false;
    }
    // Returns the result item without evaluating it. That is why FastRuns grows while the result's
    // own Evaluations stays at 0.
    tNoxScriptItem* EvalFast(tNoxScriptState&) {
        ++FastRuns;
        return Result.get();
    }
};

// A statement list that runs its children through their evaluation pointers
// and hands an exit signal up, as blocks do.
class tListNode : public tNoxScriptItem {
public:
    NOX_SCRIPT_ITEM_CLASS(tListNode)

    std::vector<std::unique_ptr<tNoxScriptItem>> Children;

    // The list takes ownership and returns a plain pointer for the test to watch. The pointer
    // stays valid when the vector grows, since only the unique_ptr objects move.
    tNoxScriptItem* Add(std::unique_ptr<tNoxScriptItem> child) {
        // The parent has to be set before the move, which leaves child empty.
        child->SetParent(this);
        Children.push_back(std::move(child));
        return Children.back().get();
    }
    tNoxScriptItem* Evaluate(tNoxScriptState& state) override {
        for (auto& child : Children) {
            // Going through Eval and not Evaluate is what makes a routine installed by Check take
            // effect.
            tNoxScriptItem* result = child->Eval(state);
            if (IsExitSignal(result)) {
                // The cast is unchecked and relies on IsExitSignal having answered true. Either
                // way out skips the remaining children; null tells the parent to carry on, while
                // the signal makes it stop as well.
                auto* signal = static_cast<tNoxScriptItemExit*>(result);
                if (signal->IsAimedAt(*this)) return nullptr; // meant for this list: it ends here
                return signal;
            }
        }
        return nullptr;
    }
};

class tLoopNode : public tListNode {
public:
    // Adds no behaviour. It exists as a separate class because exits are aimed at a class, and a
    // plain list must not catch one meant for a loop.
    NOX_SCRIPT_ITEM_CLASS(tLoopNode)
};

// Forgot NOX_SCRIPT_ITEM_CLASS.
class tUnnamedItem : public tCounterItem {};

} // namespace

// ---- Creation and location ---------------------------------------------------

TEST(NoxScriptItem, FreshItemAnswersItself) {
    // Line and Position use -1 for "not set", while Column uses 0 because columns start at 1. The
    // evaluation data is the item itself, which is how the default routine finds its object.
    tNoxScriptItem item;
    EXPECT_EQ(item.Line, -1);
    EXPECT_EQ(item.Column, 0);
    EXPECT_EQ(item.Position, -1);
    EXPECT_EQ(item.ValueKind, vkNone);
    EXPECT_FALSE(item.Checked);
    EXPECT_EQ(item.Kind(), tkItem);
    EXPECT_TRUE(item.HasDefaultEvaluator());
    EXPECT_EQ(item.EvalData, &item);
    EXPECT_EQ(item.Eval(SharedState()), &item);
    EXPECT_EQ(item.GetParentItem(), nullptr);
    EXPECT_EQ(item.PrepareDirect(SharedState()), -1);
    EXPECT_TRUE(item.NeedsEvaluation());
    EXPECT_FALSE(item.NeedsStateHook());
    EXPECT_TRUE(item.IsText());
    EXPECT_TRUE(item.IsEmpty());
    EXPECT_EQ(tNoxScriptExpressionItem().ExpressionTag(), 0);
}

TEST(NoxScriptItem, CreatedAtATokenKeepsItsLocationWithoutALineToken) {
    velmoran::testing::tTestScanner scanner;
    ASSERT_TRUE(scanner.Tokenize("a\n\n\n    abc", true));
    const tNoxScriptToken* token = scanner.GetToken(3);
    ASSERT_EQ(token->GetText(), "abc");

    auto item = MakeItemAt<tCounterItem>(token);
    EXPECT_EQ(item->Text, "abc");
    EXPECT_EQ(item->Position, 9);
    EXPECT_EQ(item->Line, 3);
    EXPECT_EQ(item->Column, 5);
    scanner.Reset(); // the item keeps its own copy of text and place

    tNoxScriptLocation location;
    EXPECT_TRUE(item->GetLocation(location));
    EXPECT_EQ(location.Position, 9);
    EXPECT_EQ(location.Length, 3);
    EXPECT_EQ(location.Line, 3);
    EXPECT_EQ(location.Column, 5);

    // Placed at another item.
    auto other = MakeItemAt<tNoxScriptItem>(item.get());
    EXPECT_EQ(other->Text, "abc");
    EXPECT_EQ(other->Line, 3);
    EXPECT_EQ(other->Column, 5);

    // Nothing to be placed at: the defaults stay.
    auto none = MakeItemAt<tNoxScriptItem>(nullptr);
    EXPECT_EQ(none->Line, -1);
    EXPECT_EQ(none->Position, -1);
}

TEST(NoxScriptItem, LocationWithoutSpanStillGivesItsLine) {
    tNoxScriptItem item;
    item.Line = 4;
    item.Column = 2;
    tNoxScriptLocation location;
    EXPECT_FALSE(item.GetLocation(location));
    // The false result means there is no span to mark: the position comes out as 1 with length 0,
    // although the item's own is -1. Line and column are filled in all the same, so an error can
    // still name its line.
    EXPECT_EQ(location.Position, 1);
    EXPECT_EQ(location.Length, 0);
    EXPECT_EQ(location.Line, 4);
    EXPECT_EQ(location.Column, 2);
}

// ---- Evaluation pointer and check ----------------------------------------

TEST(NoxScriptItem, DefaultRoutineCallsTheClassesEvaluate) {
    tCounterItem counter;
    // The default routine ends in the virtual Evaluate, so a subclass needs no installation to
    // have its own version run.
    EXPECT_EQ(counter.Eval(SharedState()), &counter);
    EXPECT_EQ(counter.Eval(SharedState()), &counter);
    EXPECT_EQ(counter.Evaluations, 2);
}

TEST(NoxScriptItem, CheckInstallsARoutineThatParentsCallDirectly) {
    tFastNode node;
    // Starts out pointing at the node, so the comparison below can only succeed if Check really
    // wrote the result.
    tNoxScriptItem* result = &node;
    node.ModuleName = "stale";
    EXPECT_FALSE(node.Check(SharedState(), result, false));
    EXPECT_EQ(result, node.Result.get());
    EXPECT_EQ(node.ModuleName, "Module"); // from the state
    EXPECT_FALSE(node.HasDefaultEvaluator());

    tListNode list;
    tNoxScriptItem* child = list.Add(std::make_unique<tFastNode>());
    // The child needs its check before the list runs; otherwise its evaluation pointer would still
    // lead to the default Evaluate and FastRuns would stay at 0.
    child->Check(SharedState(), result, false);
    EXPECT_EQ(list.Eval(SharedState()), nullptr);
    EXPECT_EQ(list.Eval(SharedState()), nullptr);
    EXPECT_EQ(static_cast<tFastNode*>(child)->FastRuns, 2);
    EXPECT_EQ(static_cast<tFastNode*>(child)->Result->Evaluations, 0);
    EXPECT_EQ(child->GetParentItem(), &list);

    // Clear puts the item's own Evaluate back.
    node.Clear();
    EXPECT_TRUE(node.HasDefaultEvaluator());
    EXPECT_FALSE(node.Checked);
    EXPECT_EQ(node.Line, -1);
    EXPECT_EQ(node.Eval(SharedState()), &node);
}

TEST(NoxScriptItem, BaseCheckAnswersNoResult) {
    tNoxScriptItem item;
    // Set to a real item first, to show that the base check clears it and does not merely leave it
    // alone.
    tNoxScriptItem* result = &item;
    EXPECT_FALSE(item.Check(SharedState(), result, false));
    EXPECT_EQ(result, nullptr);
}

TEST(NoxScriptItem, AStatementCanTakeOverAnotherItemsRoutine) {
    // The expression statement runs its operator's evaluator as
    // its own: routine and data both come from the operator.
    tFastNode op;
    tNoxScriptItem* result = nullptr;
    op.Check(SharedState(), result, false);
    tNoxScriptItem statement;
    // Code and data must be taken together: EvalFast runs on the object in the data pointer, and
    // the statement is no tFastNode. The operator also has to outlive this use, since the
    // statement does not own it.
    statement.SetEvaluator(op.EvalCode, op.EvalData);
    EXPECT_EQ(statement.Eval(SharedState()), op.Result.get());
    EXPECT_EQ(op.FastRuns, 1);
    statement.ResetEvaluator();
    EXPECT_EQ(statement.Eval(SharedState()), &statement);
}

// ---- Copies ------------------------------------------------------------------

TEST(NoxScriptItem, CloneKeepsTheClassAndCopiesFields) {
    tCounterItem item;
    item.Text = "x";
    item.Position = 7;
    item.Line = 2;
    item.Column = 3;
    item.ModuleName = "m";
    item.ValueKind = vkNumber;
    item.Tag = 42;
    // Checked and the parent are set only to show that they are not copied. The clone has the
    // default evaluator and no place in a tree, so it must be checked again before a specialised
    // routine can run.
    item.Checked = true;
    tListNode parent;
    item.SetParent(&parent);

    std::unique_ptr<tNoxScriptItem> copy = item.Clone();
    auto* counter = dynamic_cast<tCounterItem*>(copy.get());
    ASSERT_NE(counter, nullptr);
    EXPECT_EQ(counter->Text, "x");
    EXPECT_EQ(counter->Position, 7);
    EXPECT_EQ(counter->Line, 2);
    EXPECT_EQ(counter->Column, 3);
    EXPECT_EQ(counter->ModuleName, "m");
    EXPECT_EQ(counter->ValueKind, vkNumber);
    EXPECT_EQ(counter->Tag, 42);
    EXPECT_FALSE(counter->Checked);
    EXPECT_EQ(counter->GetParentItem(), nullptr);
    EXPECT_TRUE(counter->HasDefaultEvaluator());

    // The class inherits what the macro gave tCounterItem, so a clone would silently be of the
    // base class. Clone throws instead of returning the wrong type.
    tUnnamedItem unnamed;
    EXPECT_THROW(unnamed.Clone(), std::logic_error);
}

TEST(NoxScriptItem, CloneAtMovesTheCopyButKeepsASetLine) {
    tCounterItem item;
    item.Text = "f";
    item.Position = 3;
    item.Line = 1;
    item.Column = 3;
    tNoxScriptItem at;
    at.Text = "call";
    at.Position = 40;
    at.Line = 6;
    at.Column = 9;

    std::unique_ptr<tNoxScriptItem> copy = tNoxScriptItem::CloneAt(item, &at);
    EXPECT_NE(dynamic_cast<tCounterItem*>(copy.get()), nullptr);
    EXPECT_EQ(copy->Text, "call");
    EXPECT_EQ(copy->Position, 40);
    EXPECT_EQ(copy->Column, 9);
    EXPECT_EQ(copy->Line, 1);

    // With -1 the source has no line of its own, so the copy takes 6 from the place.
    item.Line = -1;
    copy = tNoxScriptItem::CloneAt(item, &at);
    EXPECT_EQ(copy->Line, 6);
}

TEST(NoxScriptItem, TakeLocationAndNewInstanceAt) {
    tNoxScriptItem node;
    node.Text = "pc.ReadPort";
    node.Position = 11;
    node.Line = 2;
    node.Column = 4;
    tCounterItem item;
    // The first argument is changed and the second is only read. Just the location moves over: the
    // item keeps its class, as the new instance below shows.
    tNoxScriptItem::TakeLocation(item, node);
    EXPECT_EQ(item.Text, "pc.ReadPort");
    EXPECT_EQ(item.Position, 11);
    EXPECT_EQ(item.Line, 2);
    EXPECT_EQ(item.Column, 4);

    std::unique_ptr<tNoxScriptItem> fresh = item.NewInstanceAt(&node);
    EXPECT_NE(dynamic_cast<tCounterItem*>(fresh.get()), nullptr);
    EXPECT_EQ(fresh->Position, 11);
    tNoxScriptItem placeless; // no span: the new one goes to this item's place
    fresh = item.NewInstanceAt(&placeless);
    EXPECT_EQ(fresh->Text, "pc.ReadPort");
    EXPECT_EQ(fresh->Line, 2);
}

TEST(NoxScriptItem, AssignAcceptsOnlyItsClassAndSubclasses) {
    tCounterItem target;
    target.Tag = 1;
    // A reference item is neither a tCounterItem nor derived from it. The refusal must leave the
    // target untouched, which is why Tag is given a value first.
    tNoxScriptItemRef unrelated;
    EXPECT_FALSE(target.Assign(unrelated));
    EXPECT_EQ(target.Tag, 1);

    tCounterItem source;
    source.Tag = 5;
    EXPECT_TRUE(target.Assign(source));
    EXPECT_EQ(target.Tag, 5);

    // The source's class has to be the target's or derived from it. The other direction is refused
    // because a plain expression item has no Tag to give.
    tNoxScriptExpressionItem base; // a base-class item accepts a subclass
    EXPECT_TRUE(base.Assign(source));
    EXPECT_FALSE(source.Assign(base)); // but not the other way round
}

// ---- Parent chains -------------------------------------------------------------

TEST(NoxScriptItem, FreeItemChainFreesTheParentsOnly) {
    tCounterItem item;
    tNoxScriptItem::FreeItemChain(item); // no parent: nothing happens
    EXPECT_EQ(item.GetParentItem(), nullptr);

    // The parents are created with new because FreeItemChain deletes them. The starting item is
    // not deleted, so it may live on the stack, and its parent pointer is cleared so that it does
    // not refer to freed memory.
    auto* parent = new tCounterItem;
    auto* grandParent = new tCounterItem;
    item.SetParent(parent);
    parent->SetParent(grandParent);
    tNoxScriptItem::FreeItemChain(item); // both freed (ASan reports leaks or double frees)
    EXPECT_EQ(item.GetParentItem(), nullptr);
}

// ---- Item references ---------------------------------------------------------

TEST(NoxScriptItemRef, OwnsItsTargetOnlyWhenOwned) {
    tCounterItem borrowed;
    {
        // The inner scope destroys the reference while the borrowed item lives on; freeing it
        // would mean deleting a stack object.
        tNoxScriptItemRef ref(&borrowed, false);
        EXPECT_EQ(ref.ValueKind, vkNone);
        EXPECT_EQ(ref.Target(), &borrowed);
        ref.SetTarget(new tCounterItem, true); // freed with ref
        // Setting the current target again must not free it first, or the reference would be left
        // with a deleted item.
        ref.SetTarget(ref.Target(), true);     // the same target is kept
        EXPECT_TRUE(ref.Owned());
    }
    tNoxScriptItemRef ref(new tCounterItem, true);
    ref.SetTarget(&borrowed, false); // frees the owned one
    EXPECT_FALSE(ref.Owned());
    // Declared outside the block so that it is still usable after the owner is gone. ReleaseTarget
    // passes ownership to the caller, hence the explicit delete at the end.
    tNoxScriptItem* released = nullptr;
    {
        tNoxScriptItemRef owner(new tCounterItem, true);
        released = owner.ReleaseTarget();
        EXPECT_EQ(owner.Target(), nullptr);
    }
    delete released;
}

TEST(NoxScriptItemRef, CopiesNeverFreeOneTargetTwice) {
    auto* target = new tCounterItem;
    target->Tag = 9;
    tNoxScriptItemRef owner(target, true);
    // The owned flag decides how a copy is made. An owned target is cloned, giving each reference
    // one of its own to free; a borrowed target is shared by pointer, and neither reference frees
    // it.
    std::unique_ptr<tNoxScriptItem> copy = owner.Clone();
    auto* copied = dynamic_cast<tNoxScriptItemRef*>(copy.get());
    ASSERT_NE(copied, nullptr);
    EXPECT_TRUE(copied->Owned());
    EXPECT_NE(copied->Target(), target);
    EXPECT_EQ(static_cast<tCounterItem*>(copied->Target())->Tag, 9);

    tCounterItem shared;
    tNoxScriptItemRef borrower(&shared, false);
    tNoxScriptItemRef other;
    EXPECT_TRUE(other.Assign(borrower));
    EXPECT_EQ(other.Target(), &shared);
    EXPECT_FALSE(other.Owned());
}

// ---- Exit signals ------------------------------------------------------------

TEST(NoxScriptItemExit, WithoutValueEvaluatesToItself) {
    tNoxScriptItemExit exit;
    EXPECT_EQ(exit.ValueKind, vkExit);
    EXPECT_EQ(exit.Eval(SharedState()), &exit);
    EXPECT_EQ(exit.Value, nullptr);
    // Without a target class no construct can stop the signal, so it ends the script. Aiming it at
    // ENoxScriptError counts as leaving too, while aiming it at a loop does not.
    EXPECT_TRUE(exit.LeavesScript());
    exit.SetTargetClass<ENoxScriptError>();
    EXPECT_TRUE(exit.LeavesScript());
    exit.SetTargetClass<tLoopNode>();
    EXPECT_FALSE(exit.LeavesScript());
}

TEST(NoxScriptItemExit, KeepsTheValueOfItsExpression) {
    tNoxScriptItemExit exit;
    auto value = std::make_unique<tFastNode>();
    tNoxScriptItem* result = nullptr;
    value->Check(SharedState(), result, false);
    // The plain pointer is taken before the move, because value is empty afterwards and the test
    // still compares against the node.
    tFastNode* valueNode = value.get();
    exit.SetValueItem(std::move(value));
    EXPECT_EQ(exit.Eval(SharedState()), &exit);
    // Value is what the expression's evaluation returned, here the node's result item and not the
    // node itself. The exit still returns itself, so callers recognise the signal and read the
    // value from it.
    EXPECT_EQ(exit.Value, valueNode->Result.get());

    std::unique_ptr<tNoxScriptItem> copy = exit.Clone();
    auto* copied = dynamic_cast<tNoxScriptItemExit*>(copy.get());
    ASSERT_NE(copied, nullptr);
    // The two parts are copied differently: the last value is the same pointer, while the
    // expression is cloned, so each exit owns its own.
    EXPECT_EQ(copied->Value, valueNode->Result.get());
    ASSERT_NE(copied->ValueExpression(), nullptr);
    EXPECT_NE(copied->ValueExpression(), valueNode);

    // The result item belongs to the expression and goes away with it, so Value has to be cleared
    // at the same moment.
    exit.SetValueItem(nullptr);
    EXPECT_EQ(exit.Value, nullptr);
    exit.SetTargetClass<tLoopNode>();
    exit.Clear();
    EXPECT_EQ(exit.TargetClass, nullptr);
    EXPECT_EQ(exit.ValueExpression(), nullptr);
    EXPECT_TRUE(exit.HasDefaultEvaluator());
}

TEST(NoxScriptItemExit, TravelsUpUntilTheConstructItIsAimedAt) {
    tLoopNode loop;
    auto inner = std::make_unique<tListNode>();
    auto exit = std::make_unique<tNoxScriptItemExit>();
    exit->SetTargetClass<tLoopNode>();
    // Kept before the exit moves into the list, to check that the very same signal object is
    // handed up and not a copy.
    tNoxScriptItemExit* signal = exit.get();
    inner->Add(std::move(exit));
    auto* after = static_cast<tCounterItem*>(inner->Add(std::make_unique<tCounterItem>()));
    tListNode* list = static_cast<tListNode*>(loop.Add(std::move(inner)));

    // Running the inner list alone shows the first half of the journey: it is no tLoopNode, so the
    // signal passes through and the counter after it is not run. In the second run the loop gets
    // that signal from its child, matches its own class and ends with null.
    EXPECT_EQ(list->Eval(SharedState()), signal); // not for the inner list: handed up
    EXPECT_EQ(after->Evaluations, 0);             // and the list stopped
    EXPECT_EQ(loop.Eval(SharedState()), nullptr); // the loop takes it
    EXPECT_TRUE(signal->IsAimedAt(loop));
    EXPECT_FALSE(signal->IsAimedAt(*list));
}

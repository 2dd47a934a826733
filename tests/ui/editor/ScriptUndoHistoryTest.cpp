/*
 * Checks how edits become undo steps. TextChangeBetween works out one change from the texts before
 * and after an edit, and the history records steps made of such changes, joining a new one to the
 * last where both belong to one run of typing or deleting. Undo and Redo move steps between two
 * stacks and hand back the step to apply. The number of steps is limited, and a new step discards
 * whatever could still be redone.
 */
#include "ui/editor/ScriptUndoHistory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmoran {
namespace {

TEST(ScriptUndoHistoryTest, TheChangeBetweenTwoTextsFollowsTheEditorsReportWhereItFits) {
    struct Case {
        const char* what;
        std::u16string before;
        std::u16string after;
        int32_t position, removed, added;
        std::optional<tScriptTextChange> change;
    };
    // Texts alone cannot say which "a" of "aaa" is new, so the reported position decides. In the
    // replaced text the report claims 6 characters where each text has 5; the common start "x = "
    // is cut off and the change shrinks to "1" becoming "2" at 4. U+2029 separates lines here, so
    // deleting the last line removes it as well.
    const std::vector<Case> cases = {
        {"a typed character", u"ab", u"axb", 1, 0, 1, tScriptTextChange{1, u"", u"x"}},
        // The report places a doubled letter: the caret was before the first.
        {"a doubled letter where the report says", u"aa", u"aaa", 0, 0, 1, tScriptTextChange{0, u"", u"a"}},
        {"a selection typed over", u"one two", u"one 2", 4, 3, 1, tScriptTextChange{4, u"two", u"2"}},
        // Replacing the whole text reports one character more than either
        // holds; what stayed the same at the ends is not part of the change.
        {"the whole text replaced", u"x = 1", u"x = 2", 0, 6, 6, tScriptTextChange{4, u"1", u"2"}},
        {"only colours repainted", u"abc", u"abc", 0, 3, 3, std::nullopt},
        {"a report that does not fit", u"abcd", u"abXd", 0, 0, 0, tScriptTextChange{2, u"c", u"X"}},
        {"the last line deleted", u"a\u2029b", u"a", 1, 2, 0, tScriptTextChange{1, u"\u2029b", u""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TextChangeBetween(c.before, c.after, c.position, c.removed, c.added), c.change);
    }
}

tScriptUndoStep Step(tScriptEditKind kind, int32_t position, std::u16string removed,
                     std::u16string inserted) {
    // Taken before the strings are moved below, since the size of a moved-from string cannot be
    // relied on.
    const auto caret = static_cast<int32_t>(position + inserted.size());
    return {
        {{position, std::move(removed), std::move(inserted)}}, {position, position}, {caret, caret}, kind};
}

TEST(ScriptUndoHistoryTest, RunsOfTypingOrDeletingJoinWhileTheyFollowOnWithinALine) {
    using enum tScriptEditKind;
    struct Case {
        const char* what;
        std::vector<tScriptUndoStep> steps;
        size_t expectedSteps;
    };
    // Steps join when the kind is the same and the position follows on: typing goes forward by
    // what was inserted, Backspace moves down from 4 to 3, and Delete stays at 2. A line break or
    // a replaced selection starts a new step even where the position fits.
    const std::vector<Case> cases = {
        {"typed on", {Step(Typing, 0, u"", u"a"), Step(Typing, 1, u"", u"b"), Step(Typing, 2, u"", u"c")}, 1},
        {"typed elsewhere", {Step(Typing, 0, u"", u"a"), Step(Typing, 5, u"", u"b")}, 2},
        {"a line break typed", {Step(Typing, 0, u"", u"a"), Step(Typing, 1, u"", u"\u2029")}, 2},
        {"backspaces", {Step(DeletingBack, 4, u"d", u""), Step(DeletingBack, 3, u"c", u"")}, 1},
        {"deletes", {Step(DeletingForward, 2, u"c", u""), Step(DeletingForward, 2, u"d", u"")}, 1},
        {"typing then backspace", {Step(Typing, 0, u"", u"a"), Step(DeletingBack, 0, u"a", u"")}, 2},
        {"other commands", {Step(Other, 0, u"", u"a"), Step(Other, 1, u"", u"b")}, 2},
        {"typing over a selection", {Step(Typing, 0, u"", u"a"), Step(Typing, 1, u"xy", u"b")}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tScriptUndoHistory history;
        for (const tScriptUndoStep& step : c.steps) history.Record(step);
        EXPECT_EQ(history.UndoCount(), c.expectedSteps);
    }

    tScriptUndoHistory history;
    history.Record(Step(DeletingBack, 4, u"d", u""));
    history.Record(Step(DeletingBack, 3, u"c", u""));
    const tScriptUndoStep* joined = history.Undo();
    ASSERT_NE(joined, nullptr);
    ASSERT_EQ(joined->Changes.size(), 1u);
    // Backspace removed "d" at 4 and then "c" at 3, so the joined change starts at the lower
    // position and puts the later character in front: "cd" at 3. The caret before comes from the
    // first step, the caret after from the last.
    EXPECT_EQ(joined->Changes[0], (tScriptTextChange{3, u"cd", u""}));
    EXPECT_EQ(joined->Before, (tScriptCaret{4, 4})); // where the first Backspace was pressed
    EXPECT_EQ(joined->After, (tScriptCaret{3, 3}));
}

TEST(ScriptUndoHistoryTest, KeepsTheLastStepsUpToItsLimitAndDropsRedoOnANewStep) {
    tScriptUndoHistory history;
    // The position doubles as a serial number, and the kind Other keeps the steps from joining. Of
    // 0 to 104 the oldest one left is 5, which makes the limit 100.
    for (int32_t i = 0; i < 105; ++i) history.Record(Step(tScriptEditKind::Other, i, u"", u"x"));
    EXPECT_EQ(history.UndoCount(), kScriptUndoSteps);
    int32_t lastUndone = -1;
    while (const tScriptUndoStep* step = history.Undo()) lastUndone = step->Changes[0].Position;
    EXPECT_EQ(lastUndone, 5); // the five oldest are forgotten
    EXPECT_EQ(history.RedoCount(), kScriptUndoSteps);

    ASSERT_NE(history.Redo(), nullptr);
    EXPECT_TRUE(history.CanRedo());
    // One step was redone, so this one makes two. The rest of the redo list goes, because those
    // steps were recorded for a text that no longer exists.
    history.Record(Step(tScriptEditKind::Typing, 0, u"", u"y"));
    EXPECT_FALSE(history.CanRedo());
    EXPECT_EQ(history.UndoCount(), 2u);

    // What follows an undo starts a step of its own, even right after it.
    history.Clear();
    history.Record(Step(tScriptEditKind::Typing, 0, u"", u"a"));
    history.Record(Step(tScriptEditKind::Typing, 1, u"", u"b"));
    history.Record(Step(tScriptEditKind::Other, 5, u"", u"\u2029"));
    history.Undo();
    // By kind and position this would continue "ab", which ends at 2; only the undo in between
    // keeps it apart.
    history.Record(Step(tScriptEditKind::Typing, 2, u"", u"c"));
    EXPECT_EQ(history.UndoCount(), 2u);
    history.BreakGroup();
    // Typing at 3 follows directly on the "c" at 2 and would join it without the BreakGroup call.
    history.Record(Step(tScriptEditKind::Typing, 3, u"", u"d"));
    EXPECT_EQ(history.UndoCount(), 3u);
}

} // namespace
} // namespace velmoran

/*
 * Two stacks of steps hold the history: recording adds to the back of the undo stack, or merges
 * into its last step, and empties the redo stack. Undo and Redo move one step from the back of one
 * stack to the back of the other and return a pointer to it there. A flag shared by these methods
 * says whether the next step may merge; recording sets it, and undoing, redoing or clearing resets
 * it. Apart from the stacks, a free function reduces two texts and a report of the edit to one
 * small change.
 */
#include "ui/editor/ScriptUndoHistory.h"

#include <algorithm>
#include <utility>

namespace velmoran {

namespace {

bool HasLineBreak(std::u16string_view text) {
    return std::any_of(text.begin(), text.end(), [](char16_t ch) {
        return ch == u'\n' || ch == u'\r' || ch == u'\u2028' || ch == u'\u2029';
    });
}

// A step that may join its neighbours: one change of the kind it claims,
// within one line.
bool Joinable(const tScriptUndoStep& step) {
    // A step with several changes, or with none, has no single run that could be extended.
    if (step.Kind == tScriptEditKind::Other || step.Changes.size() != 1) return false;
    const tScriptTextChange& change = step.Changes.front();
    if (step.Kind == tScriptEditKind::Typing)
        return change.Removed.empty() && !change.Inserted.empty() && !HasLineBreak(change.Inserted);
    return change.Inserted.empty() && !change.Removed.empty() && !HasLineBreak(change.Removed);
}

} // namespace

bool tScriptUndoHistory::join(const tScriptUndoStep& step) {
    if (!joinable_ || undo_.empty()) return false;
    tScriptUndoStep& last = undo_.back();
    // The last step is tested too, since a typed line break is recorded as a step of its own and
    // must not grow.
    if (last.Kind != step.Kind || !Joinable(last) || !Joinable(step)) return false;
    tScriptTextChange& into = last.Changes.front();
    const tScriptTextChange& next = step.Changes.front();
    switch (step.Kind) {
    case tScriptEditKind::Typing:
        // "ab" typed at 5 ends at 7, so only typing at 7 carries on from it.
        if (next.Position != into.Position + static_cast<int32_t>(into.Inserted.size())) return false;
        into.Inserted += next.Inserted;
        break;
    case tScriptEditKind::DeletingBack:
        // Backspace moves left: "c" removed at 7, then "b" at 6, gives 6 + 1 = 7 and merges to
        // "bc" at 6.
        if (next.Position + static_cast<int32_t>(next.Removed.size()) != into.Position) return false;
        into.Position = next.Position;
        into.Removed.insert(0, next.Removed);
        break;
    case tScriptEditKind::DeletingForward:
        // Delete leaves the caret in place, so the position stays equal and the removed text grows
        // at its end.
        if (next.Position != into.Position) return false;
        into.Removed += next.Removed;
        break;
    case tScriptEditKind::Other: return false;
    }
    // Before stays that of the first step, so one undo puts the caret back where the run began.
    last.After = step.After;
    return true;
}

void tScriptUndoHistory::Record(tScriptUndoStep step) {
    if (step.Changes.empty()) return;
    redo_.clear();
    if (!join(step)) {
        undo_.push_back(std::move(step));
        while (undo_.size() > maxSteps_) undo_.pop_front();
    }
    joinable_ = true;
}

void tScriptUndoHistory::Clear() {
    undo_.clear();
    redo_.clear();
    joinable_ = false;
}

const tScriptUndoStep* tScriptUndoHistory::Undo() {
    if (undo_.empty()) return nullptr;
    // The step moves rather than being copied; the returned pointer leads into redo_ and must not
    // be kept past the next call that changes the history.
    redo_.push_back(std::move(undo_.back()));
    undo_.pop_back();
    joinable_ = false;
    return &redo_.back();
}

const tScriptUndoStep* tScriptUndoHistory::Redo() {
    if (redo_.empty()) return nullptr;
    undo_.push_back(std::move(redo_.back()));
    redo_.pop_back();
    joinable_ = false;
    return &undo_.back();
}

std::optional<tScriptTextChange> TextChangeBetween(std::u16string_view before, std::u16string_view after,
                                                   int32_t position, int32_t removed, int32_t added) {
    const auto beforeSize = static_cast<int64_t>(before.size());
    const auto afterSize = static_cast<int64_t>(after.size());
    int64_t from = std::clamp<int64_t>(position, 0, std::min(beforeSize, afterSize));
    // A report may count one more character than the text holds (the end
    // of the last line) when the whole text is replaced.
    int64_t gone = std::clamp<int64_t>(removed, 0, beforeSize - from);
    // The inserted length follows from the sizes, not from added: 10 characters becoming 12 with 1
    // gone means 3 came.
    int64_t come = afterSize - beforeSize + gone;
    const bool fits =
        removed >= 0 && added >= 0 && come >= 0 && from + come <= afterSize &&
        before.substr(static_cast<size_t>(from + gone)) == after.substr(static_cast<size_t>(from + come));
    if (!fits) {
        from = 0;
        gone = beforeSize;
        come = afterSize;
    }
    // The front is trimmed first, so "aa" becoming "aaa" is reported as "a" inserted at 2.
    while (gone > 0 && come > 0 && before[static_cast<size_t>(from)] == after[static_cast<size_t>(from)]) {
        ++from;
        --gone;
        --come;
    }
    while (gone > 0 && come > 0 &&
           before[static_cast<size_t>(from + gone - 1)] == after[static_cast<size_t>(from + come - 1)]) {
        --gone;
        --come;
    }
    if (gone == 0 && come == 0) return std::nullopt;
    return tScriptTextChange{
        static_cast<int32_t>(from),
        std::u16string(before.substr(static_cast<size_t>(from), static_cast<size_t>(gone))),
        std::u16string(after.substr(static_cast<size_t>(from), static_cast<size_t>(come)))};
}

} // namespace velmoran

// The script editor's undo and redo: a bounded list of steps, each the text
// changes of one command with the caret before and after it. Characters
// typed one after another, and runs of Backspace or Delete, join into one
// step; the oldest steps are forgotten beyond the limit. Plain code over
// UTF-16 text: the editor control records into it and applies what it gives.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmoran {

// Steps the editor can undo at most.
inline constexpr size_t kScriptUndoSteps = 100;

// Removed was replaced by Inserted at Position (in UTF-16 code units).
struct tScriptTextChange {
    int32_t Position = 0;
    std::u16string Removed;
    std::u16string Inserted;

    bool operator==(const tScriptTextChange&) const = default;
};

// A selection from Anchor to Position; a bare caret when they are equal.
struct tScriptCaret {
    int32_t Anchor = 0;
    int32_t Position = 0;

    bool operator==(const tScriptCaret&) const = default;
};

// What made a step, for joining steps: only plain typing, Backspace and
// Delete join their neighbours.
enum class tScriptEditKind : uint8_t { Other, Typing, DeletingBack, DeletingForward };

struct tScriptUndoStep {
    std::vector<tScriptTextChange> Changes; // in the order they were made
    tScriptCaret Before;
    tScriptCaret After;
    tScriptEditKind Kind = tScriptEditKind::Other;
};

class tScriptUndoHistory {
public:
    explicit tScriptUndoHistory(size_t maxSteps = kScriptUndoSteps) : maxSteps_(maxSteps) {}

    // Adds a step, or joins it to the last one when both are the same kind
    // of plain typing or deleting, one follows on from the other and neither
    // crosses a line break. Drops whatever could be redone.
    void Record(tScriptUndoStep step);
    // The next step recorded starts a group of its own.
    void BreakGroup() { joinable_ = false; }
    void Clear();

    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    size_t UndoCount() const { return undo_.size(); }
    size_t RedoCount() const { return redo_.size(); }

    // The step to take back (its changes reversed, last first, then the
    // caret before it), or null when there is none. It becomes redoable.
    const tScriptUndoStep* Undo();
    // The step to make again (its changes in order, then the caret after
    // it), or null when there is none.
    const tScriptUndoStep* Redo();

private:
    bool join(const tScriptUndoStep& step);

    size_t maxSteps_;
    std::deque<tScriptUndoStep> undo_;
    std::vector<tScriptUndoStep> redo_;
    bool joinable_ = false;
};

// The change that turns Before into After. Position, Removed and Added are
// the editor's report of where it changed; a report that does not fit the
// two texts is not trusted and the texts are compared whole. Characters the
// change left as they were are trimmed off both ends; nullopt when nothing
// changed (as when only colours were repainted).
std::optional<tScriptTextChange> TextChangeBetween(std::u16string_view before, std::u16string_view after,
                                                   int32_t position, int32_t removed, int32_t added);

} // namespace velmoran

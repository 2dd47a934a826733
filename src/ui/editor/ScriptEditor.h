// The script editor's text control: a plain-text editor with a line-number
// gutter, the script highlighter, tabs two columns wide typed into the text,
// auto indent, one marked error line (red on yellow across the whole width)
// and the editing keys script writers know:
//   Ctrl+Z, Alt+Backspace undo; Ctrl+Shift+Z, Shift+Alt+Backspace redo;
//   Ctrl+Y delete line; Ctrl+Shift+Y delete to the line's end; Ctrl+T delete
//   word; Ctrl+N insert line; Ctrl+Shift+I, Ctrl+Shift+U and, over several
//   lines, Tab and Shift+Tab indent and unindent; Ctrl+Shift+B matching
//   bracket; Ctrl+Shift+L and Ctrl+Shift+N select whole lines or normally.
// Undo keeps the last 100 steps: a run of typed characters, of Backspace or
// of Delete is one step, every other command one each; undo puts back the
// caret and selection the step began with, redo the ones it ended with.
// Tab alone is a smart tab (to under the next word of the line above) and
// Backspace in a line's indent goes back to the previous indent level. Page
// Up and Page Down scroll one line less than a page.
// The form around it owns the file, the check and the status.
#pragma once

#include "ui/editor/ScriptUndoHistory.h"

#include <QPlainTextEdit>

#include <functional>

namespace velmoran {

class tNoxBasicHighlighter;

class tScriptEditor final : public QPlainTextEdit {
public:
    explicit tScriptEditor(QWidget* parent = nullptr);

    // The whole text with '\n' between lines, every character as typed (no
    // space in place of a no-break space).
    std::u16string Text() const;
    // Replaces the text, the error mark and the undo and redo history.
    void SetText(const std::u16string& text);

    // Undo and redo of whole steps; nothing when there is none.
    void Undo();
    void Redo();
    bool CanUndo() const { return history_.CanUndo(); }
    bool CanRedo() const { return history_.CanRedo(); }
    void ClearUndo();

    // Told once a command, an undo or a redo has changed the text (not
    // SetText), after its step is recorded.
    std::function<void()> Changed;

    // 1-based line drawn as the error line; 0 marks none.
    void SetErrorLine(int32_t line);
    int32_t ErrorLine() const { return errorLine_; }

    // 1-based caret line and column.
    int32_t CaretLine() const;
    int32_t CaretColumn() const;
    // Puts the caret on a 1-based line at a 1-based column, clamped to the
    // line's end.
    void SetCaret(int32_t line, int32_t column);

    bool LineSelection() const { return lineSelection_; }
    tNoxBasicHighlighter& Highlighter() { return *highlighter_; }
    // The gutter's width in pixels.
    int GutterWidth() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    class tGutter;
    class tCommand;

    tScriptCaret caret() const;
    void restoreCaret(const tScriptCaret& caret);
    // Every change of the document passes here; it is recorded for undo
    // unless the text is being set or a step applied.
    void contentsChanged(int position, int removed, int added);
    void beginCommand(tScriptEditKind kind);
    void endCommand();
    void applyStep(const tScriptUndoStep& step, bool undo);
    // The kind of edit Event makes when it is typed at the caret.
    tScriptEditKind keyKind(const QKeyEvent& event) const;

    bool editKey(QKeyEvent* event);
    void newLine();
    // Tab without a selection: to under the next word of the line above.
    void smartTab();
    // Backspace in a line's indent: back to the previous indent level; false
    // when the caret is not in the indent.
    bool smartBackspace();
    void deleteLine();
    void deleteToLineEnd();
    void deleteWord();
    void insertLine();
    // Indents or unindents the lines the selection touches (the caret's
    // line without one).
    void shiftLines(bool indent);
    // Page Up (-1) and Page Down (1).
    void pageUpDown(int direction, QTextCursor::MoveMode mode);
    void goToMatchingBracket();
    void snapToLines();
    void paintGutter(QPaintEvent* event);
    void updateGutter(const QRect& rect, int dy);
    void updateMarks();

    tNoxBasicHighlighter* highlighter_;
    tGutter* gutter_;
    int32_t errorLine_ = 0;
    bool lineSelection_ = false;

    tScriptUndoHistory history_;
    // The text as the history last saw it (blocks parted by U+2029): what a
    // change removed is read from here.
    QString shadow_;
    // The command under way: its changes so far, kind and starting caret.
    int commandDepth_ = 0;
    std::vector<tScriptTextChange> pending_;
    tScriptEditKind commandKind_ = tScriptEditKind::Other;
    tScriptCaret commandCaret_;
    bool commandChanged_ = false;
    // The caret as the user last left it, for changes made outside a
    // command (the menu's Cut).
    tScriptCaret lastCaret_;
    bool settingText_ = false;
    bool applying_ = false;
};

} // namespace velmoran

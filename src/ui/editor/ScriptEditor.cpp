/*
 * Edits scripts in a plain text widget that keeps its own undo history, line number gutter, error
 * mark and whole-line selection mode. Key presses, input method commits, pastes and drops open a
 * tCommand. While one is open, contentsChanged collects the document's changes in pending_, and
 * the outermost close records them as one step. shadow_ holds the text as it was after the last
 * change and supplies the text that a new change removed. Undo and redo replay a step with
 * applying_ set, so that the replay is not recorded in its turn.
 */
#include "ui/editor/ScriptEditor.h"

#include "ui/editor/NoxBasicHighlighter.h"
#include "ui/editor/ScriptTextEdits.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace velmoran {

namespace {

constexpr int kGutterMinWidth = 20;
constexpr int kGutterRightOffset = 3;
constexpr int kGutterDigits = 2;

// The view points into the string's own buffer, so the string must outlive it. A temporary string
// will do within a single expression.
std::u16string_view View(const QString& text) {
    return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<size_t>(text.size())};
}

QString ToQString(std::u16string_view text) {
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}

// The first and last block the selection touches; a selection that ends at
// a line's start does not take that line.
std::pair<QTextBlock, QTextBlock> SelectedBlocks(const QTextCursor& cursor) {
    QTextDocument* document = cursor.document();
    const QTextBlock first = document->findBlock(cursor.selectionStart());
    QTextBlock last = document->findBlock(cursor.selectionEnd());
    if (cursor.hasSelection() && last != first && cursor.selectionEnd() == last.position())
        last = last.previous();
    return {first, last};
}

// The lines above Block, nearest first, for the smart tab and backspace.
// Views into Storage, which must outlive them.
std::vector<std::u16string_view> LinesAbove(const QTextBlock& block, std::vector<QString>& storage) {
    // Copies the lines up to the document's first, so the cost grows with the line number of
    // Block.
    for (QTextBlock upper = block.previous(); upper.isValid(); upper = upper.previous())
        storage.push_back(upper.text());
    std::vector<std::u16string_view> lines;
    lines.reserve(storage.size());
    for (const QString& line : storage) lines.push_back(View(line));
    return lines;
}

} // namespace

// One user command: the changes it makes are one undo step.
class tScriptEditor::tCommand {
public:
    // Opening and closing follow the scope, so an early return in a handler still closes the
    // command. A missed close would leave commandDepth_ raised, and later changes would pile up in
    // pending_ without being recorded.
    tCommand(tScriptEditor& editor, tScriptEditKind kind) : editor_(editor) { editor_.beginCommand(kind); }
    ~tCommand() { editor_.endCommand(); }
    tCommand(const tCommand&) = delete;
    tCommand& operator=(const tCommand&) = delete;

private:
    tScriptEditor& editor_;
};

// The strip of line numbers. It hands its painting to the editor, because the geometry of the text
// lines is open to classes derived from QPlainTextEdit and not to other widgets.
class tScriptEditor::tGutter final : public QWidget {
public:
    explicit tGutter(tScriptEditor& editor) : QWidget(&editor), editor_(editor) {}
    QSize sizeHint() const override { return {editor_.GutterWidth(), 0}; }

protected:
    void paintEvent(QPaintEvent* event) override { editor_.paintGutter(event); }

private:
    tScriptEditor& editor_;
};

tScriptEditor::tScriptEditor(QWidget* parent)
    : QPlainTextEdit(parent), highlighter_(new tNoxBasicHighlighter(document())),
      gutter_(new tGutter(*this)) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Families are tried in order: the system's fixed font stands in where Courier New is not
    // installed.
    font.setFamilies({"Courier New", font.family()});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(13);
    setFont(font);
    QFont gutterFont = font;
    gutterFont.setPixelSize(11);
    // Must come before the first call of GutterWidth, which measures its digits in this font.
    gutter_->setFont(gutterFont);
    // The distance is in pixels, so it is worked out from the font just set and must be renewed if
    // the font changes.
    setTabStopDistance(QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')) * kScriptTabWidth);
    setLineWrapMode(NoWrap);
    // Tab has to reach keyPressEvent, which indents with it, instead of moving the focus.
    setTabChangesFocus(false);

    connect(this, &QPlainTextEdit::blockCountChanged, this,
            [this] { setViewportMargins(GutterWidth(), 0, 0, 0); });
    connect(this, &QPlainTextEdit::updateRequest, this, &tScriptEditor::updateGutter);
    // The signal above tells of later changes in the line count; the first margin is set by hand.
    setViewportMargins(GutterWidth(), 0, 0, 0);

    // The document's own history has no limit: the editor keeps its own.
    document()->setUndoRedoEnabled(false);
    connect(document(), &QTextDocument::contentsChange, this, &tScriptEditor::contentsChanged);
    // A run of typing or deleting ends where the user moves the caret.
    const auto caretMoved = [this] {
        // Inside a command endCommand judges the caret, and during a replay applyStep sets it. Two
        // signals can report one move, and the second then finds the caret equal to lastCaret_.
        if (commandDepth_ > 0 || applying_ || caret() == lastCaret_) return;
        history_.BreakGroup();
        lastCaret_ = caret();
    };
    // A caret here is an anchor and a position, so a selection that changes counts as a move too.
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, caretMoved);
    connect(this, &QPlainTextEdit::selectionChanged, this, caretMoved);
}

std::u16string tScriptEditor::Text() const {
    // The raw text keeps no-break spaces; blocks are parted by U+2029.
    const QString raw = document()->toRawText();
    std::u16string text(View(raw));
    // One character replaces one, so an index into this text is also a position in the document.
    // goToMatchingBracket depends on that.
    std::replace(text.begin(), text.end(), u'\u2029', u'\n');
    return text;
}

void tScriptEditor::SetText(const std::u16string& text) {
    errorLine_ = 0;
    lineSelection_ = false;
    // While this is set, contentsChanged records no step and does not call Changed: loading a
    // script is not an edit.
    settingText_ = true;
    setPlainText(ToQString(text));
    settingText_ = false;
    // The document's own history must stay off after the load, or two histories would run side by
    // side.
    document()->setUndoRedoEnabled(false);
    // shadow_ and the caret must match the new text before the next edit, which would otherwise be
    // measured against the script that was there before.
    shadow_ = document()->toRawText();
    ClearUndo();
    lastCaret_ = caret();
    updateMarks();
}

void tScriptEditor::ClearUndo() {
    history_.Clear();
    // Changes collected so far by an open command go too; their positions belong to the history
    // just dropped.
    pending_.clear();
}

tScriptCaret tScriptEditor::caret() const {
    const QTextCursor cursor = textCursor();
    return {cursor.anchor(), cursor.position()};
}

void tScriptEditor::restoreCaret(const tScriptCaret& caret) {
    // characterCount includes the closing paragraph separator, so the last valid position is one
    // less.
    const int end = std::max(0, document()->characterCount() - 1);
    QTextCursor cursor = textCursor();
    // The anchor goes first and the position follows with KeepAnchor; the other order would turn
    // the selection round.
    cursor.setPosition(std::clamp(caret.Anchor, 0, end));
    cursor.setPosition(std::clamp(caret.Position, 0, end), QTextCursor::KeepAnchor);
    setTextCursor(cursor);
}

// The signal tells where the text changed and how many characters, but not which ones were
// removed. Those are found by comparing shadow_ with the text as it is now.
void tScriptEditor::contentsChanged(int position, int removed, int added) {
    const QString now = document()->toRawText();
    std::optional<tScriptTextChange> change =
        TextChangeBetween(View(shadow_), View(now), position, removed, added);
    // Renewed before any of the returns below, so that the next change is compared with the right
    // text even when this one is not recorded.
    shadow_ = now;
    if (!change || settingText_) return;
    if (applying_) return; // the step being applied tells of itself
    pending_.push_back(std::move(*change));
    if (commandDepth_ > 0) {
        commandChanged_ = true;
        return;
    }
    // A change from outside any command (a program's cursor, the menu's
    // Cut) is a step of its own, begun where the user left the caret.
    history_.Record({std::move(pending_), lastCaret_, caret(), tScriptEditKind::Other});
    // A moved-from container has no promised content, so it is emptied before it is used again.
    pending_.clear();
    lastCaret_ = caret();
    if (Changed) Changed();
}

void tScriptEditor::beginCommand(tScriptEditKind kind) {
    // Commands nest, as when a paste runs inside a key press. The inner one joins the outer, whose
    // kind and starting caret stand.
    if (commandDepth_++ > 0) return;
    pending_.clear();
    commandKind_ = kind;
    commandCaret_ = caret();
    commandChanged_ = false;
}

// Closes one level; the outermost close does the work. A command that changed the text records a
// step. One that just moved the caret, such as an arrow key, ends the current run of typing, and
// one that did neither leaves the run open.
void tScriptEditor::endCommand() {
    if (--commandDepth_ > 0) return;
    lastCaret_ = caret();
    if (!pending_.empty())
        history_.Record({std::move(pending_), commandCaret_, lastCaret_, commandKind_});
    else if (lastCaret_ != commandCaret_)
        history_.BreakGroup();
    pending_.clear();
    // Called once for the whole command. Undo and redo leave commandChanged_ false and make this
    // call in applyStep.
    if (commandChanged_ && Changed) Changed();
    commandChanged_ = false;
}

void tScriptEditor::Undo() {
    if (const tScriptUndoStep* step = history_.Undo()) applyStep(*step, true);
}

void tScriptEditor::Redo() {
    if (const tScriptUndoStep* step = history_.Redo()) applyStep(*step, false);
}

// Replays a recorded step on the document, as one edit block. Going forward, each change swaps its
// removed text for the inserted one; going back, the inserted for the removed.
void tScriptEditor::applyStep(const tScriptUndoStep& step, bool undo) {
    applying_ = true;
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    const auto replace = [&cursor](int32_t position, size_t length, const std::u16string& text) {
        cursor.setPosition(position);
        cursor.setPosition(position + static_cast<int>(length), QTextCursor::KeepAnchor);
        cursor.insertText(ToQString(text));
    };
    if (undo) {
        // Each position holds for the text as the changes before it left it, so undo starts from
        // the last. With "a" put in at 0 and then "b" at 1, "b" must go first.
        for (auto change = step.Changes.rbegin(); change != step.Changes.rend(); ++change)
            replace(change->Position, change->Inserted.size(), change->Removed);
    } else {
        for (const tScriptTextChange& change : step.Changes)
            replace(change.Position, change.Removed.size(), change.Inserted);
    }
    cursor.endEditBlock();
    restoreCaret(undo ? step.Before : step.After);
    // Stays set until the caret is back in place, or the jump would count as a move by the user
    // and break the group.
    applying_ = false;
    lastCaret_ = caret();
    ensureCursorVisible();
    if (Changed) Changed();
}

// Sorts a key press into the kind of step it may make. Typing over a selection also removes text,
// so it counts as Other and not as part of a run.
tScriptEditKind tScriptEditor::keyKind(const QKeyEvent& event) const {
    if ((event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) != 0 ||
        textCursor().hasSelection())
        return tScriptEditKind::Other;
    if (event.key() == Qt::Key_Backspace) return tScriptEditKind::DeletingBack;
    if (event.key() == Qt::Key_Delete) return tScriptEditKind::DeletingForward;
    const QString text = event.text();
    // The test for empty text is needed because all_of is true for an empty range, and keys such
    // as Shift alone carry no text.
    const bool printable =
        !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar ch) { return ch.isPrint(); });
    return printable ? tScriptEditKind::Typing : tScriptEditKind::Other;
}

void tScriptEditor::inputMethodEvent(QInputMethodEvent* event) {
    // Events during composition have no commit string; just the committed text counts as typing.
    const bool typing = !event->commitString().isEmpty() && !textCursor().hasSelection();
    tCommand command(*this, typing ? tScriptEditKind::Typing : tScriptEditKind::Other);
    QPlainTextEdit::inputMethodEvent(event);
}

void tScriptEditor::insertFromMimeData(const QMimeData* source) {
    // A paste can also come from the context menu, with no key command around it, so it opens its
    // own.
    tCommand command(*this, tScriptEditKind::Other);
    QPlainTextEdit::insertFromMimeData(source);
}

void tScriptEditor::dropEvent(QDropEvent* event) {
    // A text dragged within the editor leaves its place and lands in one step.
    tCommand command(*this, tScriptEditKind::Other);
    QPlainTextEdit::dropEvent(event);
}

void tScriptEditor::SetErrorLine(int32_t line) {
    // Lines count from 1, and 0 stands for no error.
    if (line == errorLine_) return;
    errorLine_ = line;
    updateMarks();
}

void tScriptEditor::updateMarks() {
    QList<QTextEdit::ExtraSelection> marks;
    const QTextBlock block = document()->findBlockByNumber(errorLine_ - 1);
    if (errorLine_ > 0 && block.isValid()) {
        QTextEdit::ExtraSelection mark;
        mark.format.setForeground(QColor(255, 0, 0));
        mark.format.setBackground(QColor(255, 255, 0));
        // Colours the row over the full width of the window, so the cursor need not select the
        // line's text.
        mark.format.setProperty(QTextFormat::FullWidthSelection, true);
        mark.cursor = QTextCursor(block);
        marks.append(mark);
    }
    // This replaces the whole list, so an empty one takes the old mark away.
    setExtraSelections(marks);
}

int32_t tScriptEditor::CaretLine() const { return textCursor().blockNumber() + 1; }

int32_t tScriptEditor::CaretColumn() const { return textCursor().positionInBlock() + 1; }

// Line and column count from 1. A line below 1 is taken as 1, and one past the end leaves the
// caret alone.
void tScriptEditor::SetCaret(int32_t line, int32_t column) {
    const QTextBlock block = document()->findBlockByNumber(std::max(line, 1) - 1);
    if (!block.isValid()) return;
    QTextCursor cursor(block);
    // A block's length includes its separator, so length - 1 is the end of its text: in a line of
    // 10 characters, column 50 becomes offset 10.
    cursor.setPosition(block.position() + std::clamp(column - 1, 0, block.length() - 1));
    setTextCursor(cursor);
    centerCursor();
}

int tScriptEditor::GutterWidth() const {
    int digits = 1;
    for (int count = std::max(1, blockCount()); count >= 10; count /= 10) ++digits;
    digits = std::max(digits, kGutterDigits);
    const int width =
        QFontMetrics(gutter_->font()).horizontalAdvance(QLatin1Char('9')) * digits + 2 * kGutterRightOffset;
    return std::max(kGutterMinWidth, width);
}

void tScriptEditor::resizeEvent(QResizeEvent* event) {
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    // Lies over the strip that the viewport margins keep free of text.
    gutter_->setGeometry(QRect(area.left(), area.top(), GutterWidth(), area.height()));
}

void tScriptEditor::updateGutter(const QRect& rect, int dy) {
    // When the text scrolls, the numbers already painted are moved along with it; otherwise just
    // the strip beside the changed area is painted again.
    if (dy != 0)
        gutter_->scroll(0, dy);
    else
        gutter_->update(0, rect.y(), gutter_->width(), rect.height());
}

void tScriptEditor::paintGutter(QPaintEvent* event) {
    QPainter painter(gutter_);
    painter.fillRect(event->rect(), palette().color(QPalette::Window));
    painter.setPen(Qt::gray);
    QTextBlock block = firstVisibleBlock();
    // Brings the first block's place from document into window coordinates. The loop then adds up
    // heights from there.
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    const int right = gutter_->width() - kGutterRightOffset;
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        // Lines above the area to be painted are passed over, but their height still counts for
        // those below.
        if (block.isVisible() && top + height >= event->rect().top())
            painter.drawText(0, top, right, height, Qt::AlignRight | Qt::AlignVCenter,
                             QString::number(block.blockNumber() + 1));
        top += height;
        block = block.next();
    }
}

void tScriptEditor::keyPressEvent(QKeyEvent* event) {
    // Opened for any key, even one that just moves the caret, because endCommand needs the caret
    // from before the key.
    tCommand command(*this, keyKind(*event));
    // With a read-only text the editing keys, undo and redo among them, are not tried here.
    if (!isReadOnly() && editKey(event)) {
        event->accept();
        return;
    }
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    if ((mods & ~Qt::ShiftModifier) == 0 &&
        (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown)) {
        pageUpDown(event->key() == Qt::Key_PageDown ? 1 : -1,
                   mods == Qt::ShiftModifier ? QTextCursor::KeepAnchor : QTextCursor::MoveAnchor);
        if (lineSelection_ && mods == Qt::ShiftModifier) snapToLines();
        event->accept();
        return;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && event->key() == Qt::Key_B) {
        goToMatchingBracket();
        event->accept();
        return;
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) &&
        (event->key() == Qt::Key_L || event->key() == Qt::Key_N)) {
        // With Ctrl and Shift, L turns whole-line selection on and N turns it off.
        lineSelection_ = event->key() == Qt::Key_L;
        if (lineSelection_) snapToLines();
        event->accept();
        return;
    }
    // Plain typing and caret keys are handled here by Qt. The changes come back through
    // contentsChanged while the command is still open.
    QPlainTextEdit::keyPressEvent(event);
    // Comes after the base class, which has by now extended the selection that is to be snapped.
    if (lineSelection_ && (mods & Qt::ShiftModifier) != 0) snapToLines();
}

// Runs the editing command bound to a key. False means the key is not taken, and keyPressEvent
// carries on with it.
bool tScriptEditor::editKey(QKeyEvent* event) {
    // Just these three modifiers are kept. Enter on the keypad carries a flag of its own, which
    // would spoil the exact comparisons below.
    const Qt::KeyboardModifiers mods =
        event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier);
    const int key = event->key();
    const bool ctrl = mods == Qt::ControlModifier;
    const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    if ((ctrl && key == Qt::Key_Z) || (mods == Qt::AltModifier && key == Qt::Key_Backspace)) {
        Undo();
    } else if ((ctrlShift && key == Qt::Key_Z) ||
               (mods == (Qt::AltModifier | Qt::ShiftModifier) && key == Qt::Key_Backspace)) {
        Redo();
    } else if (ctrl && key == Qt::Key_Y) {
        deleteLine();
    } else if (ctrlShift && key == Qt::Key_Y) {
        deleteToLineEnd();
    } else if (ctrl && key == Qt::Key_T) {
        deleteWord();
    } else if (ctrl && key == Qt::Key_N) {
        insertLine();
    } else if (ctrlShift && (key == Qt::Key_I || key == Qt::Key_U)) {
        shiftLines(key == Qt::Key_I);
    } else if ((mods & ~Qt::ShiftModifier) == 0 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        newLine();
    } else if (mods == Qt::NoModifier && key == Qt::Key_Tab) {
        const auto [first, last] = SelectedBlocks(textCursor());
        // Tab has three meanings: it indents a selection over several lines, replaces one within a
        // line, and without a selection inserts the text worked out from the lines above.
        if (textCursor().hasSelection() && first != last)
            shiftLines(true);
        else if (textCursor().hasSelection())
            textCursor().insertText(QStringLiteral("\t"));
        else
            smartTab();
    } else if (mods == Qt::NoModifier && key == Qt::Key_Backspace && !textCursor().hasSelection()) {
        // With no indent to take back, the base class deletes one character, still as part of a
        // run.
        if (!smartBackspace()) return false;
    } else if (key == Qt::Key_Backtab || (mods == Qt::ShiftModifier && key == Qt::Key_Tab)) {
        shiftLines(false);
    } else {
        return false;
    }
    ensureCursorVisible();
    return true;
}

void tScriptEditor::newLine() {
    QTextCursor cursor = textCursor();
    // Cut at the caret, so that the new line gets no more blanks than stand before it: with one of
    // four blanks to the left, one is copied.
    const QString before = cursor.block().text().left(cursor.positionInBlock());
    // A new line gets the blanks the line starts with (up to the caret).
    cursor.insertText(QLatin1Char('\n') + ToQString(LeadingBlanks(View(before))));
    setTextCursor(cursor);
}

void tScriptEditor::smartTab() {
    QTextCursor cursor = textCursor();
    // Holds the strings that the views in above point into, so it must live until the insertion is
    // done.
    std::vector<QString> storage;
    const std::vector<std::u16string_view> above = LinesAbove(cursor.block(), storage);
    cursor.insertText(ToQString(SmartTabText(above, View(cursor.block().text()), cursor.positionInBlock())));
    setTextCursor(cursor);
}

bool tScriptEditor::smartBackspace() {
    QTextCursor cursor = textCursor();
    std::vector<QString> storage;
    const std::vector<std::u16string_view> above = LinesAbove(cursor.block(), storage);
    const std::optional<tScriptIndentEdit> edit =
        SmartBackspace(above, View(cursor.block().text()), cursor.positionInBlock());
    if (!edit) return false;
    // An unindent by a level is an undo step of its own, not part of a run
    // of deleted characters.
    commandKind_ = tScriptEditKind::Other;
    cursor.beginEditBlock();
    // Selects the Remove characters left of the caret, which insertText then replaces with Insert.
    cursor.setPosition(cursor.position() - edit->Remove, QTextCursor::KeepAnchor);
    cursor.insertText(ToQString(edit->Insert));
    cursor.endEditBlock();
    setTextCursor(cursor);
    return true;
}

// Deletes the whole line the caret is in, whatever is selected, together with one line break so
// that no empty line stays behind.
void tScriptEditor::deleteLine() {
    QTextCursor cursor = textCursor();
    // Read before the removal, which moves the cursor.
    const int column = cursor.positionInBlock();
    const QTextBlock block = cursor.block();
    cursor.beginEditBlock();
    if (block.next().isValid()) {
        cursor.setPosition(block.position());
        cursor.setPosition(block.next().position(), QTextCursor::KeepAnchor);
    } else if (block.previous().isValid()) {
        // The last line takes the break before it.
        cursor.setPosition(block.previous().position() + block.previous().length() - 1);
        cursor.setPosition(block.position() + block.length() - 1, QTextCursor::KeepAnchor);
    } else {
        cursor.select(QTextCursor::BlockUnderCursor);
    }
    cursor.removeSelectedText();
    cursor.endEditBlock();
    // The caret keeps its column on the line that moved up.
    const QTextBlock now = cursor.block();
    // A shorter line takes the caret at its end: column 20 on a line of 5 characters becomes 5.
    cursor.setPosition(now.position() + std::min(column, now.length() - 1));
    setTextCursor(cursor);
}

void tScriptEditor::deleteToLineEnd() {
    QTextCursor cursor = textCursor();
    // Drops the selection but not its text, so the deletion starts at the caret. At the end of a
    // line nothing is removed and the break stays.
    cursor.clearSelection();
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

void tScriptEditor::deleteWord() {
    QTextCursor cursor = textCursor();
    cursor.clearSelection();
    const QString line = cursor.block().text();
    const int column = cursor.positionInBlock();
    const int end = DeleteWordEnd(View(line), column);
    // An end not beyond the caret means there is nothing to delete in this line. In the last line
    // the selection then stays empty and the text unchanged.
    if (end > column)
        cursor.setPosition(cursor.block().position() + end, QTextCursor::KeepAnchor);
    else if (cursor.block().next().isValid())
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor); // joins the next line
    cursor.removeSelectedText();
    setTextCursor(cursor);
}

void tScriptEditor::insertLine() {
    QTextCursor cursor = textCursor();
    // Taken first, since this is where the break lands once it has replaced a selection. Going
    // back to it leaves the caret above the new break.
    const int position = cursor.selectionStart();
    cursor.insertText(QStringLiteral("\n"));
    cursor.setPosition(position);
    setTextCursor(cursor);
}

// Indents or unindents the lines the selection touches, or the caret's line without one, inside
// one edit block.
void tScriptEditor::shiftLines(bool indent) {
    QTextCursor cursor = textCursor();
    const auto [first, last] = SelectedBlocks(cursor);
    const bool selected = cursor.hasSelection();
    cursor.beginEditBlock();
    // The blocks are handles to lines and not fixed offsets. Their positions follow the edits, so
    // neither the loop nor the selection below has to correct them. The test at the bottom lets a
    // single line take its turn.
    for (QTextBlock block = first;; block = block.next()) {
        QTextCursor edit(block);
        if (indent) {
            edit.insertText(QStringLiteral("\t"));
        } else {
            // A line with nothing to take off gives 0, and the empty selection removes nothing.
            const int length = UnindentLength(View(block.text()));
            edit.setPosition(block.position() + length, QTextCursor::KeepAnchor);
            edit.removeSelectedText();
        }
        if (block == last) break;
    }
    cursor.endEditBlock();
    if (selected) {
        // The shifted lines stay selected, whole.
        cursor.setPosition(first.position());
        cursor.setPosition(last.position() + last.length() - 1, QTextCursor::KeepAnchor);
    }
    setTextCursor(cursor);
}

void tScriptEditor::pageUpDown(int direction, QTextCursor::MoveMode mode) {
    // One line fewer than a page, so that the line at the edge stays in
    // sight; the caret keeps its place in the window and its column.
    // The lines the window shows whole below the document's margin,
    // measured in the layout of the font the text is drawn in: a line's
    // height need not be a whole number of pixels.
    const QTextBlock top = firstVisibleBlock();
    // Before the first layout there is no line to measure, so the font's spacing is used.
    const bool laidOut = top.isValid() && top.layout() != nullptr && top.layout()->lineCount() > 0;
    const qreal lineHeight = laidOut ? top.layout()->lineAt(0).height() : QFontMetricsF(font()).lineSpacing();
    const qreal room = viewport()->height() - document()->documentMargin();
    const int shown = lineHeight > 0 ? static_cast<int>(room / lineHeight) : 1;
    const int lines = std::max(1, shown - 1);
    QScrollBar* bar = verticalScrollBar();
    // QPlainTextEdit counts this scroll bar in lines, not in pixels, so the window and the caret
    // move by the same number.
    bar->setValue(bar->value() + direction * lines);
    QTextCursor cursor = textCursor();
    cursor.movePosition(direction > 0 ? QTextCursor::Down : QTextCursor::Up, mode, lines);
    setTextCursor(cursor);
}

void tScriptEditor::goToMatchingBracket() {
    // The match is an index into Text, used below as a document position; a negative one leaves
    // the caret where it is.
    const int match = MatchingBracket(Text(), textCursor().position());
    if (match < 0) return;
    QTextCursor cursor = textCursor();
    cursor.setPosition(match);
    setTextCursor(cursor);
}

// Widens the selection to whole lines, without the break after the last, and keeps its direction
// so that Shift with a caret key can go on extending it. Without a selection it takes the caret's
// line.
void tScriptEditor::snapToLines() {
    QTextCursor cursor = textCursor();
    QTextDocument* doc = document();
    const QTextBlock caretBlock = doc->findBlock(cursor.position());
    if (!cursor.hasSelection()) {
        cursor.setPosition(caretBlock.position());
        cursor.setPosition(caretBlock.position() + caretBlock.length() - 1, QTextCursor::KeepAnchor);
        setTextCursor(cursor);
        return;
    }
    const QTextBlock anchorBlock = doc->findBlock(cursor.anchor());
    const auto lineEnd = [](const QTextBlock& block) { return block.position() + block.length() - 1; };
    if (cursor.position() >= cursor.anchor()) {
        cursor.setPosition(anchorBlock.position());
        cursor.setPosition(lineEnd(caretBlock), QTextCursor::KeepAnchor);
    } else {
        cursor.setPosition(lineEnd(anchorBlock));
        cursor.setPosition(caretBlock.position(), QTextCursor::KeepAnchor);
    }
    setTextCursor(cursor);
}

} // namespace velmoran

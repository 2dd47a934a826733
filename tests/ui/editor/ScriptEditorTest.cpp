/*
 * Drives the script editor through real key clicks and checks its text, caret, selection, colours,
 * undo history, paging and error mark. Picture and SetPicture write the editor's state as text
 * with marks for caret and anchor, so a case is a picture before, some keys and a picture after.
 * Each case sets its own text first, which also empties the undo history, and so one editor can
 * serve a whole table. The paging and error mark tests measure the laid out window instead of
 * relying on a certain font size.
 */
#include "ui/editor/ScriptEditor.h"

#include "support/QtTestEnvironment.h"
#include "ui/editor/NoxBasicHighlighter.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmoran {
namespace {

std::string Utf8(const std::u16string& text) {
    // Both types are 16 bits wide, so the units can be read in place. The result can be compared
    // with plain literals and reads well in a failure message.
    return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()))
        .toStdString();
}

// The colour the highlighter gives each character of a line: 'c' comment,
// 'k' reserved word, 's' string, '.' the text colour.
std::string Colours(tScriptEditor& editor, int line) {
    const QTextBlock block = editor.document()->findBlockByNumber(line);
    // The length of a block counts its line separator, which is taken off here. An empty line has
    // length 1 and gives an empty picture.
    std::string picture(static_cast<size_t>(block.length() - 1), '.');
    // Only ranges with a format of their own are listed here, so text in the normal colour keeps
    // its dot. A colour that is none of the three known ones becomes a question mark and fails the
    // comparison.
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        const QColor colour = range.format.foreground().color();
        const char mark = colour == tNoxBasicHighlighter::kCommentColour        ? 'c'
                          : colour == tNoxBasicHighlighter::kReservedWordColour ? 'k'
                          : colour == tNoxBasicHighlighter::kStringColour       ? 's'
                                                                                : '?';
        for (int i = 0; i < range.length; ++i) picture[static_cast<size_t>(range.start + i)] = mark;
    }
    return picture;
}

TEST(ScriptEditorTest, TheHighlighterColoursLinesAndCarriesOpenCommentsAcrossThem) {
    tScriptEditor editor;
    editor.SetText(u"If x then print \"a\" ' note\n{ open\n\nstill } Dim\nint64 = 1 // c");
    // The picture has one mark per character: "If" gives kk, the x between its spaces three dots,
    // "then" kkkk, and the comment with its quote six c.
    EXPECT_EQ(Colours(editor, 0), "kk...kkkk.kkkkk.sss.cccccc");
    EXPECT_EQ(Colours(editor, 1), "cccccc");
    EXPECT_EQ(Colours(editor, 2), "");
    EXPECT_EQ(Colours(editor, 3), "ccccccc.kkk");
    EXPECT_EQ(Colours(editor, 4), "..........cccc");

    // Closing the comment repaints the lines below it.
    QTextCursor cursor(editor.document()->findBlockByNumber(1));
    cursor.movePosition(QTextCursor::EndOfBlock);
    // The cursor edits the document directly, without a key. The colours are read straight
    // afterwards, so the lines below must be repainted by the time the insertion returns. In the
    // last line "still } " turns into eight plain characters.
    cursor.insertText("}");
    EXPECT_EQ(Colours(editor, 1), "ccccccc");
    EXPECT_EQ(Colours(editor, 2), "");
    EXPECT_EQ(Colours(editor, 3), "........kkk");
}

// The editor's text with the caret shown as '|' and a selection's anchor as
// '^'.
std::string Picture(tScriptEditor& editor) {
    std::u16string text = editor.Text();
    const QTextCursor cursor = editor.textCursor();
    const auto position = static_cast<size_t>(cursor.position());
    const auto anchor = static_cast<size_t>(cursor.anchor());
    // The mark further back is inserted first, since inserting the nearer one would shift the
    // offset of the other. With the anchor at 0 and the caret at 3, "two x" becomes "two| x" and
    // then "^two| x".
    if (anchor != position) {
        text.insert(std::max(anchor, position), anchor > position ? u"^" : u"|");
        text.insert(std::min(anchor, position), anchor > position ? u"|" : u"^");
    } else {
        text.insert(position, u"|");
    }
    return Utf8(text);
}

// Sets the text from a picture as Picture draws it.
void SetPicture(tScriptEditor& editor, std::u16string text) {
    // A picture must contain a caret mark, because erasing at a position that was not found
    // throws. The anchor mark is optional.
    const size_t caret = text.find(u'|');
    text.erase(caret, 1);
    // The anchor is looked up after the caret mark is gone, so an anchor behind the caret already
    // has its final offset.
    size_t anchor = text.find(u'^');
    size_t position = caret;
    if (anchor != std::u16string::npos) {
        text.erase(anchor, 1);
        // An anchor mark in front of the caret counted as one character. In "^x|y" the caret is
        // found at 2 and belongs at 1.
        if (anchor < caret) --position;
    } else {
        anchor = position;
    }
    editor.SetText(text);
    QTextCursor cursor = editor.textCursor();
    // The first call moves anchor and caret together, the second only the caret. Reversing them
    // would swap the two ends of the selection. The cursor is a copy, so the editor sees the
    // change only once it is set back.
    cursor.setPosition(static_cast<int>(anchor));
    cursor.setPosition(static_cast<int>(position), QTextCursor::KeepAnchor);
    editor.setTextCursor(cursor);
}

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

TEST(ScriptEditorTest, EditingKeysChangeTheTextAsScriptWritersExpect) {
    constexpr auto ctrl = Qt::ControlModifier;
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        const char* what;
        std::u16string before;
        std::vector<Key> keys;
        const char* after;
    };
    // The case with three tabs shows the column rule, with tab stops every two columns. The words
    // above start at columns 2, 5 and 7. The first tab reaches 2, the typed p ends at 3, then a
    // tab and a space reach 5, and another tab and space reach 7. In the backspace case the indent
    // of 6 drops to 2 and then to 0, the levels of the lines above, and the undo brings back 2.
    // Where a selection ends at the start of a line, as before c, that line is not shifted.
    const std::vector<Case> cases = {
        {"tab is typed into the text", u"a|b", {{Qt::Key_Tab}}, "a\t|b"},
        {"tab goes to under the next word of the line above",
         u"  if x then\n|",
         {{Qt::Key_Tab}, {Qt::Key_P}, {Qt::Key_Tab}, {Qt::Key_Tab}},
         "  if x then\n\tp\t \t |"},
        {"tab with a one-line selection types a tab over it", u"  abc\n^x|y", {{Qt::Key_Tab}}, "  abc\n\t|y"},
        {"backspace in the indent goes back a level in one undo step",
         u"a\n  b\n      |c",
         {{Qt::Key_Backspace}, {Qt::Key_Backspace}, {Qt::Key_Z, ctrl}},
         "a\n  b\n  |c"},
        {"backspace after text deletes a character", u"  ab|", {{Qt::Key_Backspace}}, "  a|"},
        {"tab over lines indents them", u"^a\nb|\nc", {{Qt::Key_Tab}}, "^\ta\n\tb|\nc"},
        {"shift+tab unindents", u"\t  a|\n  b", {{Qt::Key_Backtab}}, "  a|\n  b"},
        {"ctrl+shift+i and u shift the selected lines",
         u"a^\nb\n|c",
         {{Qt::Key_I, ctrlShift}, {Qt::Key_I, ctrlShift}, {Qt::Key_U, ctrlShift}},
         "^\ta\n\tb|\nc"},
        {"enter keeps the indent", u"\t  if x|", {{Qt::Key_Return}}, "\t  if x\n\t  |"},
        {"enter inside the indent takes only what is before the caret",
         u"\t| x",
         {{Qt::Key_Return}},
         "\t\n\t| x"},
        {"ctrl+y deletes the line", u"one\ntw|o\nthree", {{Qt::Key_Y, ctrl}}, "one\nth|ree"},
        {"ctrl+y on the last line", u"one\ntw|o", {{Qt::Key_Y, ctrl}}, "on|e"},
        {"ctrl+shift+y deletes to the line's end", u"print| a + b\nx", {{Qt::Key_Y, ctrlShift}}, "print|\nx"},
        {"ctrl+t deletes a word", u"print |abc12  + x", {{Qt::Key_T, ctrl}}, "print |+ x"},
        {"ctrl+t at a line's end joins the next", u"ab|\ncd", {{Qt::Key_T, ctrl}}, "ab|cd"},
        {"ctrl+n inserts a line after the caret", u"ab|cd", {{Qt::Key_N, ctrl}}, "ab|\ncd"},
        {"ctrl+shift+b goes to the matching bracket",
         u"f|(a, (b)) + 1",
         {{Qt::Key_B, ctrlShift}},
         "f(a, (b)|) + 1"},
        {"and back", u"f(a, (b))| + 1", {{Qt::Key_B, ctrlShift}}, "f|(a, (b)) + 1"},
        {"alt+backspace undoes, shift+alt+backspace redoes",
         u"a|",
         {{Qt::Key_X}, {Qt::Key_Y}, {Qt::Key_Backspace, Qt::AltModifier}},
         "a|"},
        {"redo",
         u"a|",
         {{Qt::Key_X},
          {Qt::Key_Backspace, Qt::AltModifier},
          {Qt::Key_Backspace, Qt::AltModifier | Qt::ShiftModifier}},
         "ax|"},
        {"ctrl+z and ctrl+shift+z", u"a|", {{Qt::Key_X}, {Qt::Key_Z, ctrl}, {Qt::Key_Z, ctrlShift}}, "ax|"},
        {"ctrl+shift+l selects whole lines",
         u"one\nt|wo\nthree",
         {{Qt::Key_L, ctrlShift}, {Qt::Key_Down, Qt::ShiftModifier}},
         "one\n^two\nthree|"},
        {"ctrl+shift+n selects normally again",
         u"one\nt|wo\nthree",
         {{Qt::Key_L, ctrlShift}, {Qt::Key_N, ctrlShift}, {Qt::Key_Down}, {Qt::Key_Right, Qt::ShiftModifier}},
         "one\ntwo\nthr^e|e"},
    };
    tScriptEditor editor;
    editor.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetPicture(editor, c.before);
        // Letter keys without Shift type small letters, which is why the pictures show p and x.
        for (const Key& key : c.keys) QTest::keyClick(&editor, key.key, key.modifiers);
        EXPECT_EQ(Picture(editor), c.after);
    }
}

TEST(ScriptEditorTest, UndoTakesBackWholeStepsAndPutsBackTheCaretAndSelection) {
    constexpr auto ctrl = Qt::ControlModifier;
    const auto ctrlShift = Qt::ControlModifier | Qt::ShiftModifier;
    struct Case {
        const char* what;
        std::u16string before;
        std::vector<Key> keys;
        const char* undone; // after one Ctrl+Z
        const char* redone; // after Ctrl+Shift+Z
    };
    // Typing joins into one step until the caret moves, even if it returns to the same place, or
    // until Enter or another kind of edit comes in between. Undo must also bring back which end of
    // a selection held the caret, so the same selection is tried in both directions.
    const std::vector<Case> cases = {
        {"typed characters", u"a|", {{Qt::Key_B}, {Qt::Key_C}, {Qt::Key_D}}, "a|", "abcd|"},
        {"a moved caret ends the run",
         u"a|",
         {{Qt::Key_B}, {Qt::Key_Left}, {Qt::Key_Right}, {Qt::Key_C}},
         "ab|",
         "abc|"},
        {"enter is a step of its own", u"|", {{Qt::Key_A}, {Qt::Key_Return}, {Qt::Key_B}}, "a\n|", "a\nb|"},
        {"the step after enter", u"|", {{Qt::Key_A}, {Qt::Key_Return}}, "a|", "a\n|"},
        {"backspaces", u"x abcd|", {{Qt::Key_Backspace}, {Qt::Key_Backspace}}, "x abcd|", "x ab|"},
        {"deletes", u"|abcd", {{Qt::Key_Delete}, {Qt::Key_Delete}}, "|abcd", "|cd"},
        {"typing then backspace", u"|", {{Qt::Key_A}, {Qt::Key_B}, {Qt::Key_Backspace}}, "ab|", "a|"},
        {"a selection typed over", u"^two| x", {{Qt::Key_2}}, "^two| x", "2| x"},
        {"a selection typed over backwards", u"|two^ x", {{Qt::Key_2}}, "|two^ x", "2| x"},
        {"ctrl+y", u"one\ntw|o\nthree", {{Qt::Key_Y, ctrl}}, "one\ntw|o\nthree", "one\nth|ree"},
        {"tab over lines", u"^a\nb|\nc", {{Qt::Key_Tab}}, "^a\nb|\nc", "^\ta\n\tb|\nc"},
        {"ctrl+shift+u", u"\ta\n\t|b", {{Qt::Key_U, ctrlShift}}, "\ta\n\t|b", "\ta\n|b"},
        {"ctrl+t", u"print |abc + x", {{Qt::Key_T, ctrl}}, "print |abc + x", "print |+ x"},
        {"paste", u"a|b", {{Qt::Key_V, ctrl}}, "a|b", "axy\nz|b"},
        {"cut", u"a^bc|d", {{Qt::Key_X, ctrl}}, "a^bc|d", "a|d"},
    };
    tScriptEditor editor;
    editor.show();
    int changes = 0;
    editor.Changed = [&changes] { ++changes; };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The clipboard is filled again for each case, because the cut case replaces its content
        // and the paste case depends on it.
        QApplication::clipboard()->setText(QStringLiteral("xy\nz"));
        SetPicture(editor, c.before);
        // With no history left from the previous case, the single undo below can only reach what
        // this case's keys did.
        EXPECT_FALSE(editor.CanUndo());
        for (const Key& key : c.keys) QTest::keyClick(&editor, key.key, key.modifiers);
        // The keys of the case also report changes, so the counter restarts here and counts only
        // the undo and the redo.
        changes = 0;
        QTest::keyClick(&editor, Qt::Key_Z, ctrl);
        EXPECT_EQ(Picture(editor), c.undone);
        EXPECT_TRUE(editor.CanRedo());
        QTest::keyClick(&editor, Qt::Key_Z, ctrlShift);
        EXPECT_EQ(Picture(editor), c.redone);
        EXPECT_FALSE(editor.CanRedo());
        EXPECT_EQ(changes, 2); // the form hears of each
    }
}

TEST(ScriptEditorTest, UndoKeepsTheLastHundredStepsOfTyping) {
    tScriptEditor editor;
    editor.show();
    editor.SetText(u"");
    // Each line typed is two steps: its text and the line break.
    std::u16string typed;
    // Sixty lines of two steps each make 120 steps. Only the last 100 are kept, so the first 20,
    // which are the first ten lines, can no longer be undone.
    for (int line = 0; line < 60; ++line) {
        const std::u16string text = u"line" + QString::number(line).toStdU16String();
        QTest::keyClicks(&editor, QString::fromStdU16String(text));
        QTest::keyClick(&editor, Qt::Key_Return);
        typed += text + u"\n";
    }
    ASSERT_TRUE(editor.Text() == typed);

    int undone = 0;
    // The loop ends only when the editor says that nothing is left, so it measures the real depth
    // of the history.
    while (editor.CanUndo()) {
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
        ++undone;
    }
    EXPECT_EQ(undone, 100);
    // The ten oldest lines stay: their steps were forgotten.
    std::u16string oldest;
    for (int line = 0; line < 10; ++line) oldest += u"line" + QString::number(line).toStdU16String() + u"\n";
    EXPECT_EQ(Utf8(editor.Text()), Utf8(oldest));
    EXPECT_EQ(editor.CaretLine(), 11);
    // With the history used up, another undo must leave the text as it is.
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Utf8(editor.Text()), Utf8(oldest));

    for (int redo = 0; redo < 100; ++redo)
        QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(Utf8(editor.Text()), Utf8(typed));
    EXPECT_FALSE(editor.CanRedo());
    EXPECT_EQ(editor.CaretLine(), 61);

    // A new edit after an undo drops what could be redone.
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Q);
    EXPECT_FALSE(editor.CanRedo());
    // The undo before the typed q had removed the last line break. Undoing the q therefore gives
    // the typed text without its final character, and the break does not come back.
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Utf8(editor.Text()), Utf8(typed.substr(0, typed.size() - 1)));

    // A read-only editor neither undoes nor redoes.
    editor.setReadOnly(true);
    QTest::keyClick(&editor, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(&editor, Qt::Key_Backspace, Qt::AltModifier);
    EXPECT_EQ(Utf8(editor.Text()), Utf8(typed.substr(0, typed.size() - 1)));
}

// The 0-based line drawn at the top of the editor's window.
int TopLine(tScriptEditor& editor) { return editor.cursorForPosition(QPoint(1, 1)).blockNumber(); }

TEST(ScriptEditorTest, PageDownAndUpScrollOneLineLessThanTheWindowShows) {
    tScriptEditor editor;
    editor.resize(400, 200);
    editor.show();
    std::u16string text;
    for (int line = 1; line <= 100; ++line) text += u"line " + QString::number(line).toStdU16String() + u"\n";
    editor.SetText(text);
    editor.SetCaret(1, 4);
    // Lets pending layout and scrolling finish, since the measurements below depend on where the
    // lines are drawn.
    QApplication::processEvents();
    // The last line drawn whole before the page moves.
    int lastWhole = 0;
    while (editor.cursorRect(QTextCursor(editor.document()->findBlockByNumber(lastWhole + 1))).bottom() <
           editor.viewport()->height())
        ++lastWhole;
    // A window of only a few lines would make the page too short for the positions below to mean
    // much.
    ASSERT_GT(lastWhole, 2);

    QTest::keyClick(&editor, Qt::Key_PageDown);
    EXPECT_EQ(TopLine(editor), lastWhole); // still in sight, now at the top
    // The caret moves by as many lines as the view and keeps its column. The line number counts
    // from 1, unlike the top line, which counts from 0.
    EXPECT_EQ(editor.CaretLine(), 1 + lastWhole);
    EXPECT_EQ(editor.CaretColumn(), 4);

    QTest::keyClick(&editor, Qt::Key_PageDown);
    EXPECT_EQ(TopLine(editor), 2 * lastWhole);
    QTest::keyClick(&editor, Qt::Key_PageUp);
    EXPECT_EQ(TopLine(editor), lastWhole);
    EXPECT_EQ(editor.CaretLine(), 1 + lastWhole);

    QTest::keyClick(&editor, Qt::Key_PageUp, Qt::ShiftModifier);
    EXPECT_EQ(TopLine(editor), 0);
    // Qt puts a paragraph separator instead of a line feed between the lines of selected text.
    // Their number is the number of lines the caret moved while the anchor stayed.
    EXPECT_EQ(editor.textCursor().selectedText().count(QChar::ParagraphSeparator), lastWhole);

    // A read-only editor pages too.
    editor.setReadOnly(true);
    // Paging without Shift also has to drop the selection left by the previous step.
    QTest::keyClick(&editor, Qt::Key_PageDown);
    EXPECT_EQ(TopLine(editor), lastWhole);
    EXPECT_FALSE(editor.textCursor().hasSelection());
}

TEST(ScriptEditorTest, AReadOnlyEditorTakesNoEditingKey) {
    tScriptEditor editor;
    editor.show();
    SetPicture(editor, u"one\ntw|o");
    editor.setReadOnly(true);
    // These keys cover deleting, indenting, breaking and inserting lines. They run one after
    // another on the same text, so a change by one of them would normally show in the final
    // picture.
    for (const Key key :
         {Key{Qt::Key_Y, Qt::ControlModifier}, Key{Qt::Key_Tab}, Key{Qt::Key_Return},
          Key{Qt::Key_T, Qt::ControlModifier}, Key{Qt::Key_N, Qt::ControlModifier}, Key{Qt::Key_Backspace}})
        QTest::keyClick(&editor, key.key, key.modifiers);
    EXPECT_EQ(Picture(editor), "one\ntw|o");
}

TEST(ScriptEditorTest, TheTextComesBackAsTypedAndTheErrorLineIsMarkedAcrossTheWidth) {
    tScriptEditor editor;
    editor.resize(400, 200);
    editor.show();
    editor.SetText(u"a\u00a0b\n\tc\ndim x");
    // The non-breaking space must survive. Qt's own plain text export turns it into an ordinary
    // space, which would silently change a script.
    EXPECT_TRUE(editor.Text() == u"a\u00a0b\n\tc\ndim x");
    // Setting a text is not an edit, so the document itself must not offer to undo it.
    EXPECT_FALSE(editor.document()->isUndoAvailable());

    editor.SetErrorLine(2);
    QApplication::processEvents();
    const QImage picture = editor.viewport()->grab().toImage();
    const QRect line = editor.cursorRect(QTextCursor(editor.document()->findBlockByNumber(1)));
    // Yellow to the right edge of the line, beyond its text.
    EXPECT_EQ(picture.pixelColor(picture.width() - 5, line.center().y()), QColor(255, 255, 0));
    // The line below is sampled at the same distance from the edge, to show that the mark stays on
    // its own line.
    const QRect other = editor.cursorRect(QTextCursor(editor.document()->findBlockByNumber(2)));
    EXPECT_NE(picture.pixelColor(picture.width() - 5, other.center().y()), QColor(255, 255, 0));

    // Zero means no error line and takes the mark away.
    editor.SetErrorLine(0);
    QApplication::processEvents();
    const QImage cleared = editor.viewport()->grab().toImage();
    EXPECT_NE(cleared.pixelColor(cleared.width() - 5, line.center().y()), QColor(255, 255, 0));
    // A new text drops the mark and the history.
    editor.SetErrorLine(1);
    // A line number from the old text would point at an unrelated line in the new one, so the mark
    // goes back to 0.
    editor.SetText(u"x");
    EXPECT_EQ(editor.ErrorLine(), 0);
}

} // namespace
} // namespace velmoran

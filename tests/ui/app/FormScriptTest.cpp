/*
 * Starts the program on a folder of test files and works its script editor as a user would, with
 * keys, buttons, menus and list choices, then compares the editor's state with the files on disk
 * and the messages shown. All tests but the last start through StartOn, which writes two small
 * machines and answers the editor; the last takes the shipped machines. Failures are provoked
 * after the start, by turning a script into a folder or limiting how large a file may grow. Where
 * a test needs a certain script error, or a look at the editor during a check, it sets its own
 * builder on the global Computer, which TearDown clears again.
 */
#include "ui/app/FormScript.h"

#include "base/FileRead.h"
#include "emu/Emu.h"
#include "emu/EmuConfigs.h"
#include "script/core/NoxScriptError.h"
#include "support/FileSizeLimit.h"
#include "support/HangGuard.h"
#include "support/PlainUser.h"
#include "support/ProgramFolderTest.h"
#include "support/QtTestEnvironment.h"
#include "ui/app/ConfigMenu.h"
#include "ui/app/QtDialogService.h"
#include "ui/editor/ScriptEditor.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <vector>

namespace velmoran {
namespace {

// Fixture that owns the running program. References to the editor, the main form and their widgets
// point into program_, so they end with program_.reset(), whether a test calls it itself or
// TearDown does.
class FormScriptTest : public test::ProgramFolderTest {
protected:
    void TearDown() override {
        program_.reset();
        // Computer outlives the program and the test. The builders set below capture the test's
        // locals by reference, so one left in place would reach variables that are gone as soon as
        // a later test runs a check.
        Computer.SetMachineBuilder({});
    }

    // Starts the program on machine "m", whose config is Config, and
    // answers its editor. Boxes are recorded, or shown by Boxes when given.
    TEditorForm& StartOn(const std::string& config, tDialogService* boxes = nullptr) {
        // The ini file preselects machine "m" of family "M", so the program comes up with that
        // machine's scripts already in the editor's list.
        folder_.Write("velmoran.ini", "[Settings]\nPCConfig=m\nPCFamily=M\n");
        // The order of the two Add calls is the order Choose counts in: Choose(0) picks "m",
        // Choose(1) picks "none", whose empty config lists no script.
        folder_.Write("Configs/configs", "emu.Configs.Add(\"M\", \"m\", \"Machine\")\n"
                                         "emu.Configs.Add(\"N\", \"none\", \"No scripts\")\n");
        folder_.Write("Configs/m/config", config);
        folder_.Write("Configs/none/config", "");
        // Without Boxes the messages land in dialogs_.messages, where a test can count and compare
        // them. With Boxes the program is built by hand around the given service, and dialogs_
        // stays out of it.
        program_ = boxes == nullptr ? Start()
                                    : std::make_unique<tProgram>(folder_.File("velmoran"), *boxes,
                                                                 std::make_unique<test::FakeSoundDevices>());
        return *program_->Windows().EditorForm;
    }

    // Goes through the menu's click handler, so the editor is told of the change the way it is
    // when a user picks a machine. Entry is an index into EmuConfigs.Entries() and is not checked
    // here.
    void Choose(size_t entry) { program_->MainForm().mnuPCConfigClick(EmuConfigs.Entries()[entry].get()); }

    // Shows the editor over the shown main window, off its centre (where a
    // box of the main window shows), active.
    void ShowEditorActive(TEditorForm& editor) {
        program_->Show();
        editor.show();
        editor.move(program_->MainForm().geometry().center());
        editor.activateWindow();
        // Activation comes from the window system some time after the request, so it has to be
        // waited for. A failed ASSERT leaves this helper alone; the calling test goes on.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    }

    // Answers each box with OK once it shows, noting the window it belongs
    // to; its text must begin with Text. VELMORAN_BOX_GRAB names a folder to
    // keep the screen's picture with the first box in, as Grab.png.
    std::unique_ptr<QTimer> AnswerBoxes(std::vector<QWidget*>& owners, const QString& text,
                                        const QString& grab) {
        // A modal box holds up the code that opened it but runs an event loop of its own, and the
        // timer ticks in there. The caller must keep the returned timer for as long as boxes may
        // come, and owners must outlive it, because the lambda holds a reference to it.
        auto answer = std::make_unique<QTimer>();
        QObject::connect(answer.get(), &QTimer::timeout, [&owners, text, grab] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // A tick without a box, or with one not yet on screen, does nothing; the next tick 10
            // ms later looks again. The cast also passes over modal windows that are no message
            // box.
            if (box == nullptr || !box->isVisible()) return;
            owners.push_back(box->parentWidget());
            EXPECT_TRUE(box->text().startsWith(text)) << box->text().toStdString();
            // The owner was added just above, so a size of 1 means this is the first box. Later
            // boxes of the same test would otherwise overwrite its picture.
            if (const char* keep = std::getenv("VELMORAN_BOX_GRAB"); keep != nullptr && owners.size() == 1) {
                QTest::qWait(100); // painted
                box->screen()->grabWindow(0).save(QString(keep) + "/" + grab + ".png");
            }
            // The click ends the box's event loop, and the call that opened the box returns to the
            // test.
            box->button(QMessageBox::Ok)->click();
        });
        answer->start(10);
        return answer;
    }

    std::string Status(TEditorForm& editor) { return editor.StatusBar().currentMessage().toStdString(); }
    std::string EditorText(TEditorForm& editor) {
        // The editor hands out UTF-16. It is read as QChar, which has the same size, and turned
        // into UTF-8 so that it can be compared with plain literals.
        const std::u16string text = editor.ScriptEditor().Text();
        return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()))
            .toStdString();
    }

    std::unique_ptr<tProgram> program_;
};

TEST_F(FormScriptTest, TheListFollowsTheChosenMachineAndLoadsWhatIsChosenOnce) {
    folder_.Write("Configs/m/Init", "' init\n");
    folder_.Write("Configs/m/Keys", "' keys\n");
    folder_.Write("Configs/m/Video", "' video\n");
    // The captions cover three cases: blanks around a caption are dropped ("  Start-up " shows as
    // "Start-up"), a missing caption gives the file's name ("Keys"), and a plain one is shown as
    // it is.
    TEditorForm& editor = StartOn("emuScripts.AddEditorFile(\"Init\", \"  Start-up \")\n"
                                  "emuScripts.AddEditorFile(\"Keys\")\n"
                                  "emuScripts.AddEditorFile(\"Video\", \"Picture\")\n");
    TMainForm& main = program_->MainForm();
    QComboBox& list = editor.cboEditorScripts();
    ASSERT_EQ(list.count(), 3);
    EXPECT_EQ(list.itemText(0), "Start-up");
    EXPECT_EQ(list.itemText(1), "Keys");
    EXPECT_EQ(list.itemText(2), "Picture");
    EXPECT_TRUE(main.Menu().mnuScriptEditor->isEnabled());
    // Nothing is loaded while the window is hidden.
    EXPECT_EQ(editor.LoadedIndex(), -1);
    EXPECT_EQ(editor.FileName(), "");

    // The menu item opens the window, which loads the selected script.
    main.Menu().mnuScriptEditor->trigger();
    ASSERT_TRUE(editor.isVisible());
    EXPECT_TRUE(main.Menu().mnuScriptEditor->isChecked());
    EXPECT_EQ(editor.LoadedIndex(), 0);
    EXPECT_EQ(EditorText(editor), "' init\n");
    EXPECT_EQ(Status(editor), " Line: 1   Pos: 1");

    // An index past the end falls back to the first script: 5 is beyond the three entries, so
    // entry 0 stays selected and loaded. The valid index 2 further down selects and loads Video.
    EXPECT_TRUE(editor.ReloadScriptList(5));
    EXPECT_EQ(list.currentIndex(), 0);
    EXPECT_EQ(editor.LoadedIndex(), 0);
    EXPECT_TRUE(editor.ReloadScriptList(2));
    EXPECT_EQ(editor.FileName(), folder_.File("Configs/m/Video"));

    // Choosing the loaded script again does not load it again: the edit
    // stays, unsaved.
    editor.ScriptEditor().SetCaret(1, 3);
    // Lines and columns count from 1, so column 3 lies behind the quote and the blank, and the
    // text becomes "' xvideo".
    QTest::keyClicks(&editor.ScriptEditor(), "x");
    EXPECT_TRUE(editor.Modified());
    // A user's choice is played in two steps here and in the tests below: first the list gets its
    // new index, then the handler is called with that index.
    list.setCurrentIndex(2);
    editor.cboEditorScriptsSelect(2);
    EXPECT_TRUE(editor.Modified());
    EXPECT_EQ(EditorText(editor), "' xvideo\n");
    EXPECT_EQ(test::ReadFile(folder_.File("Configs/m/Video")), "' video\n");
    // Another one saves the edit first.
    list.setCurrentIndex(1);
    editor.cboEditorScriptsSelect(1);
    EXPECT_EQ(test::ReadFile(folder_.File("Configs/m/Video")), "' xvideo\n");
    EXPECT_EQ(EditorText(editor), "' keys\n");
    EXPECT_FALSE(editor.Modified());

    // A machine without scripts empties the list and hides the window.
    Choose(1);
    EXPECT_FALSE(editor.isVisible());
    EXPECT_FALSE(main.Menu().mnuScriptEditor->isChecked());
    EXPECT_FALSE(main.Menu().mnuScriptEditor->isEnabled());
    EXPECT_EQ(list.count(), 0);
    EXPECT_FALSE(list.isEnabled());
    EXPECT_FALSE(editor.btnCheck().isEnabled());
    EXPECT_TRUE(editor.ScriptEditor().isReadOnly());
    // Going back to the first machine fills the list again, but the window stays hidden until its
    // menu item is triggered below.
    Choose(0);
    EXPECT_TRUE(main.Menu().mnuScriptEditor->isEnabled());
    EXPECT_EQ(list.count(), 3);

    // Closing the program saves pending edits.
    main.Menu().mnuScriptEditor->trigger();
    // Opening the window has loaded Init with the caret at its start, so the two typed characters
    // come before "' init".
    QTest::keyClicks(&editor.ScriptEditor(), "' ");
    program_.reset();
    EXPECT_EQ(test::ReadFile(folder_.File("Configs/m/Init")), "' ' init\n");
}

TEST_F(FormScriptTest, SavingChangesOnlyTheEditedLine) {
    // Three things here are easily lost on a round trip: a byte 0xE9 that is not valid UTF-8 by
    // itself, line ends of CR and LF, and the blanks at the end of the third line. The expected
    // file differs from this one by a single added character.
    const std::string original = "' caf\xE9\r\nx = 1\r\nprint x  \r\n";
    folder_.Write("Configs/m/Init", original);
    TEditorForm& editor = StartOn("emuScripts.AddEditorFile(\"Init\")\n");
    editor.show();
    // Painting the text, also later, is no edit.
    QApplication::processEvents();
    EXPECT_FALSE(editor.Modified());
    EXPECT_FALSE(editor.btnSave().isEnabled());
    // "x = 1" has five characters, so column 6 is the end of the line and the typed 0 turns the
    // value into 10.
    editor.ScriptEditor().SetCaret(2, 6);
    QTest::keyClicks(&editor.ScriptEditor(), "0");
    EXPECT_TRUE(editor.btnSave().isEnabled());
    // Ctrl+S saves, as users expect.
    QApplication::setActiveWindow(&editor);
    QTest::keyClick(&editor.ScriptEditor(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(test::ReadFile(folder_.File("Configs/m/Init")), "' caf\xE9\r\nx = 10\r\nprint x  \r\n");
    EXPECT_FALSE(editor.Modified());
    EXPECT_FALSE(editor.btnSave().isEnabled());

    // An unmodified file is never written.
    std::filesystem::remove(folder_.File("Configs/m/Init"));
    // A save with nothing to save counts as success, although the file is gone by now. Callers can
    // therefore take false to mean that edits are still pending.
    EXPECT_TRUE(editor.SaveScript());
    EXPECT_FALSE(std::filesystem::exists(folder_.File("Configs/m/Init")));
}

TEST_F(FormScriptTest, AFailedSaveIsShownAndTheEditsStayPending) {
    folder_.Write("Configs/m/Init", "x = 1\n");
    folder_.Write("Configs/m/Keys", "k = 1\n");
    TEditorForm& editor = StartOn("emuScripts.AddEditorFile(\"Init\")\nemuScripts.AddEditorFile(\"Keys\")\n");
    editor.show();
    const std::string path = folder_.File("Configs/m/Init");
    QTest::keyClicks(&editor.ScriptEditor(), "' ");
    // The file became a folder meanwhile (a read-only file stops only a
    // user who is not root).
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);

    editor.btnSaveClick();
    ASSERT_EQ(dialogs_.messages.size(), 1U);
    // The message carries the full path and, on a line of its own, the system's reason for the
    // failure.
    EXPECT_EQ(dialogs_.messages[0], "Error while saving \"" + path + "\":\nIs a directory");
    EXPECT_TRUE(editor.Modified());
    EXPECT_TRUE(editor.btnSave().isEnabled());
    // Switching scripts keeps the edits that could not be saved.
    editor.cboEditorScripts().setCurrentIndex(1);
    editor.cboEditorScriptsSelect(1);
    EXPECT_EQ(dialogs_.messages.size(), 2U);
    // The list had already moved to entry 1. The handler tries to save first, and when that fails
    // it puts the list back to 0, so that the list still names the text in the editor.
    EXPECT_EQ(editor.cboEditorScripts().currentIndex(), 0);
    EXPECT_EQ(EditorText(editor), "' x = 1\n");

    if (::geteuid() != 0) {
        std::filesystem::remove(path);
        folder_.Write("Configs/m/Init", "x = 1\n");
        // Swapping in a new file needs rights on the folder alone and could succeed here. The
        // expected refusal shows that the save also respects the mode of the script itself.
        std::filesystem::permissions(path, std::filesystem::perms::owner_read);
        editor.btnSaveClick();
        ASSERT_EQ(dialogs_.messages.size(), 3U);
        EXPECT_EQ(dialogs_.messages[2], "Error while saving \"" + path + "\":\nPermission denied");
        EXPECT_TRUE(editor.Modified());
        EXPECT_EQ(test::ReadFile(path), "x = 1\n");
    }
}

// The box of a failed save belongs to the editor, on top of it, and the
// editor is active again once it is answered: the next Ctrl+S and typing
// reach it without a click.
TEST_F(FormScriptTest, TheSaveErrorBoxBelongsToTheEditorWhichIsActiveAgainAfterIt) {
    folder_.Write("Configs/m/Init", "x = 1\n");
    // These are real message boxes, not the recorder, since owner and activation exist only for
    // real windows.
    tQtDialogService boxes;
    TEditorForm& editor = StartOn("emuScripts.AddEditorFile(\"Init\")\n", &boxes);
    // The service's own parent is the main window. A box that turns out to belong to the editor
    // therefore did not just take this default.
    boxes.SetParent(&program_->MainForm());
    ShowEditorActive(editor);
    // Keys go where the keyboard sends them: to the active window's focus.
    const auto keyboard = []() -> QWidget* {
        QWidget* target = QApplication::focusWidget();
        if (target == nullptr) target = QApplication::activeWindow();
        // ADD_FAILURE marks the test as failed without leaving it, and the null result makes type
        // and save skip their keys instead of sending them to no widget.
        if (target == nullptr) ADD_FAILURE() << "no window takes the keys";
        return target;
    };
    const auto type = [&](const char* text) {
        if (QWidget* target = keyboard()) QTest::keyClicks(target, text);
    };
    const auto save = [&] {
        if (QWidget* target = keyboard()) QTest::keyClick(target, Qt::Key_S, Qt::ControlModifier);
    };
    // A click at the text's start, then typing.
    QTest::mouseClick(editor.ScriptEditor().viewport(), Qt::LeftButton, {}, QPoint(1, 1));
    type("' ");
    ASSERT_TRUE(editor.Modified());
    const std::string path = folder_.File("Configs/m/Init");
    std::filesystem::remove(path);
    std::filesystem::create_directory(path);

    std::vector<QWidget*> owners;
    const auto answer = AnswerBoxes(owners, "Error while saving", "save-error-box");
    // This call comes back only after the timer has answered the box, so owners is already filled
    // on the next line.
    save();
    ASSERT_EQ(owners.size(), 1U);
    EXPECT_EQ(owners[0], &editor);
    // The change of the active window after the box closes arrives as an event, which must be
    // handled before the active window is checked.
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &editor);
    // The target is looked up afresh, so a second box appears only if Ctrl+S reaches the editor
    // without another click.
    save();
    EXPECT_EQ(owners.size(), 2U);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &editor);

    // With the file back, what is typed next is saved by the next Ctrl+S.
    std::filesystem::remove(path);
    folder_.Write("Configs/m/Init", "x = 1\n");
    // The caret still stands behind the "' " typed before the boxes, which is why the file ends up
    // as "' yx = 1".
    type("y");
    save();
    if (const char* keep = std::getenv("VELMORAN_BOX_GRAB"); keep != nullptr) {
        QTest::qWait(100); // painted
        editor.screen()->grabWindow(0).save(QString(keep) + "/typed-after-the-box.png");
    }
    EXPECT_EQ(owners.size(), 2U);
    EXPECT_EQ(test::ReadFile(path), "' yx = 1\n");
    EXPECT_FALSE(editor.Modified());
}

// The box of a failed load belongs to the editor too: the script chosen
// from the editor's list has become a folder.
TEST_F(FormScriptTest, TheLoadErrorBoxBelongsToTheEditorWhichIsActiveAgainAfterIt) {
    folder_.Write("Configs/m/Init", "x = 1\n");
    folder_.Write("Configs/m/Other", "y = 2\n");
    tQtDialogService boxes;
    TEditorForm& editor =
        StartOn("emuScripts.AddEditorFile(\"Init\")\nemuScripts.AddEditorFile(\"Other\")\n", &boxes);
    boxes.SetParent(&program_->MainForm());
    ShowEditorActive(editor);
    std::filesystem::remove(folder_.File("Configs/m/Other"));
    std::filesystem::create_directory(folder_.File("Configs/m/Other"));
    std::vector<QWidget*> owners;
    const auto answer = AnswerBoxes(owners, "Error while loading!", "load-error-box");
    editor.cboEditorScripts().setCurrentIndex(1);
    // Init has no edits, so leaving it saves nothing, and the one box counted below can only come
    // from the load.
    editor.cboEditorScriptsSelect(1);
    ASSERT_EQ(owners.size(), 1U);
    EXPECT_EQ(owners[0], &editor);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::activeWindow(), &editor);
    // A failed load leaves the editor empty. Init's text staying there would stand under the name
    // of another script.
    EXPECT_EQ(EditorText(editor), "");
}

TEST_F(FormScriptTest, ASaveOnAFullDiskShowsWhyAndLeavesTheScriptOnDiskWhole) {
    // The script is 4150 bytes long: 20 for the first line, 4129 for the x's and one line end.
    // With the 8001 bytes pasted in front the new text has 12151 bytes, so the old text fits under
    // the limit of 8192 and the new one does not.
    const std::string original = "' the demonstration\n" + std::string(4129, 'x') + "\n";
    folder_.Write("Configs/m/Init", original);
    TEditorForm& editor = StartOn("emuScripts.AddEditorFile(\"Init\")\n");
    editor.show();
    QApplication::clipboard()->setText(QString(8000, 'y') + '\n');
    editor.ScriptEditor().paste();
    ASSERT_TRUE(editor.Modified());
    {
        // The disk fills up after 8 KB of the new text.
        const test::FileSizeLimit full(8192, test::FileSizeSignal::IgnoredAsTheProgramDoes);
        // With the signal ignored, a write past the limit fails with EFBIG, which reads "File too
        // large", instead of ending the process. The limit holds for this block, so the second
        // save below has room again.
        ASSERT_TRUE(full.Set());
        editor.btnSaveClick();
    }
    const std::string path = folder_.File("Configs/m/Init");
    ASSERT_EQ(dialogs_.messages.size(), 1U);
    EXPECT_EQ(dialogs_.messages[0], "Error while saving \"" + path + "\":\nFile too large");
    const std::string onDisk = test::ReadFile(path);
    // Compared as a bool, a mismatch prints the size and the last 12 bytes instead of thousands of
    // characters.
    EXPECT_TRUE(onDisk == original) << onDisk.size() << " bytes, ending in "
                                    << onDisk.substr(onDisk.size() - 12);
    // The two entries are config and Init, so the failed save left no partly written file beside
    // the script.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.File("Configs/m")), {}), 2);
    EXPECT_TRUE(editor.Modified());

    // With room again the same Save writes the whole text.
    editor.btnSaveClick();
    EXPECT_EQ(test::ReadFile(path), std::string(8000, 'y') + "\n" + original);
    EXPECT_FALSE(editor.Modified());
}

// What a machine lists may be no script at all: a pipe, a link to a
// device that never ends, a folder, a file too long for one. The editor
// refuses each the way the machine's script loader does, without waiting
// or reading without end, and says which file and why.
TEST_F(FormScriptTest, AFileThatIsNoScriptIsRefusedWithABoxNamingIt) {
    folder_.Write("Configs/m/Init", "x = 1\n");
    // Opening a pipe for reading waits for a writer, and none ever comes here.
    ASSERT_EQ(::mkfifo(folder_.File("Configs/m/Pipe").c_str(), 0600), 0);
    std::filesystem::create_symlink("/dev/zero", folder_.File("Configs/m/Zero"));
    folder_.Write("Configs/m/Folder", "' a script for now\n");
    folder_.Write("Configs/m/Long", "");
    // The file is stretched to one byte over the limit without its content having to be written by
    // the test.
    std::filesystem::resize_file(folder_.File("Configs/m/Long"), kWholeFileLimit + 1);
    TEditorForm& editor = StartOn("emuScripts.AddEditorFile(\"Init\")\nemuScripts.AddEditorFile(\"Pipe\")\n"
                                  "emuScripts.AddEditorFile(\"Zero\")\nemuScripts.AddEditorFile(\"Folder\")\n"
                                  "emuScripts.AddEditorFile(\"Long\")\n");
    // A machine lists no folder; a file may become one later.
    std::filesystem::remove(folder_.File("Configs/m/Folder"));
    std::filesystem::create_directory(folder_.File("Configs/m/Folder"));
    editor.show();
    ASSERT_EQ(EditorText(editor), "x = 1\n");
    // Each index is the script's place in the list, in the order of the AddEditorFile calls above.
    // Init is entry 0 and serves as the good script between the cases.
    const struct {
        int index;
        const char* name;
        const char* reason;
    } cases[] = {
        {1, "Pipe", "Not a regular file"},
        {2, "Zero", "Not a regular file"},
        {3, "Folder", "Is a directory"},
        {4, "Long", "File too large"},
    };
    // Set up before the first choice, because waiting on the pipe or reading /dev/zero to its end
    // would never return.
    const test::HangGuard guard;
    for (const auto& c : cases) {
        dialogs_.messages.clear();
        editor.cboEditorScripts().setCurrentIndex(c.index);
        editor.cboEditorScriptsSelect(c.index);
        const std::string path = folder_.File(std::string("Configs/m/") + c.name);
        ASSERT_EQ(dialogs_.messages.size(), 1U) << c.name;
        EXPECT_EQ(dialogs_.messages[0], "Error while loading!\n\"" + path + "\":\n" + c.reason);
        // After a refusal the editor holds no file name and takes no input, so there is neither a
        // text to edit nor a path it could be saved to.
        EXPECT_EQ(editor.FileName(), "") << c.name;
        EXPECT_EQ(EditorText(editor), "") << c.name;
        EXPECT_FALSE(editor.ScriptEditor().isEnabled()) << c.name;
        EXPECT_FALSE(editor.btnSave().isEnabled()) << c.name;
        // A script chosen next loads as before.
        editor.cboEditorScripts().setCurrentIndex(0);
        // Going back to Init also gives the next case a loaded, enabled editor to start from, so
        // that its empty text and disabled state are its own doing.
        editor.cboEditorScriptsSelect(0);
        EXPECT_EQ(EditorText(editor), "x = 1\n") << c.name;
        EXPECT_TRUE(editor.ScriptEditor().isEnabled()) << c.name;
    }
}

// A script the user may write, in a folder where he may make no new file,
// is saved all the same: rewritten where it is. A text the disk has no room
// for leaves it as it was.
TEST_F(FormScriptTest, AScriptInAFolderThatTakesNoNewFileIsSavedInPlace) {
    folder_.Write("Configs/m/Init", "x = 1\n");
    TEditorForm& editor = StartOn("emuScripts.AddEditorFile(\"Init\")\n");
    editor.show();
    const std::string path = folder_.File("Configs/m/Init");
    // The modes set next let another user in: 0755 on the program folder lets him pass through it,
    // and 0666 on the script lets him write it.
    const std::string scripts = folder_.File("Configs/m");
    ::chmod(folder_.path().c_str(), 0755);
    ::chmod(path.c_str(), 0666);
    // Saves as a user who may write the file but make nothing in its folder.
    const auto saveAsPlainUser = [&] {
        ::chmod(scripts.c_str(), 0555);
        // Mode 0555 on the scripts folder rules out both creating a file in it and renaming one
        // over the script, so what is left is writing into the script itself.
        const test::AsPlainUser user;
        // Where no other user can be taken on, nothing is saved and the result is false. The test
        // is then skipped, since a save under the present user would not show the case.
        if (user.Active()) editor.btnSaveClick();
        ::chmod(scripts.c_str(), 0755);
        return user.Active();
    };

    QTest::keyClicks(&editor.ScriptEditor(), "' ");
    if (!saveAsPlainUser()) GTEST_SKIP() << "no other user to save as";
    EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();
    EXPECT_EQ(test::ReadFile(path), "' x = 1\n");
    EXPECT_FALSE(editor.Modified());
    EXPECT_FALSE(editor.btnSave().isEnabled());
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scripts), {}), 2);

    // The text grows to 8009 bytes, the 8001 pasted ones and the 8 already saved, against a limit
    // of 4096. No copy can be kept beside the script in this folder, yet the script must hold its
    // old 8 bytes after the failure.
    QApplication::clipboard()->setText(QString(8000, 'y') + '\n');
    editor.ScriptEditor().paste();
    {
        const test::FileSizeLimit full(4096, test::FileSizeSignal::IgnoredAsTheProgramDoes);
        ASSERT_TRUE(full.Set());
        saveAsPlainUser();
    }
    ASSERT_EQ(dialogs_.messages.size(), 1U);
    EXPECT_EQ(dialogs_.messages[0], "Error while saving \"" + path + "\":\nFile too large");
    EXPECT_EQ(test::ReadFile(path), "' x = 1\n");
    EXPECT_TRUE(editor.Modified());
}

TEST_F(FormScriptTest, ACheckOpensTheLibraryFileOfTheErrorAndMarksItsLine) {
    folder_.Write("Configs/m/Init", "USE MODULE \"Broken\"\nx = 1\n");
    folder_.Write("Library/StdLib/Broken", "' a library\n' fine so far\nthis is no statement\n");
    TEditorForm& editor = StartOn("emuScripts.AddEditorFile(\"Init\", \"Init\")\n");
    editor.show();
    ASSERT_TRUE(editor.btnCheck().isEnabled());

    editor.btnCheckClick();
    EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();
    QComboBox& list = editor.cboEditorScripts();
    // The check adds the library file to the list, under its file name, selects it and loads it,
    // since a line can be marked only in the file that is open.
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.itemText(1), "Broken");
    EXPECT_EQ(list.currentIndex(), 1);
    EXPECT_EQ(editor.FileName(), folder_.File("Library/StdLib/Broken"));
    EXPECT_EQ(editor.ErrorLine(), 3) << Status(editor);
    EXPECT_EQ(editor.ScriptEditor().ErrorLine(), 3);
    EXPECT_EQ(editor.ScriptEditor().CaretLine(), 3);
    // rfind with position 0 can match only at the very start, so this asks whether the status
    // begins with " ERROR: ". The text after it is left open.
    EXPECT_EQ(Status(editor).rfind(" ERROR: ", 0), 0U) << Status(editor);
    EXPECT_FALSE(editor.Checking());
    EXPECT_FALSE(editor.ScriptEditor().isReadOnly());

    // Typing removes the mark at once.
    QTest::keyClicks(&editor.ScriptEditor(), " ");
    // Error lines count from 1, and 0 stands for no mark. The form and the text widget each keep
    // the value, so both are checked.
    EXPECT_EQ(editor.ErrorLine(), 0);
    EXPECT_EQ(editor.ScriptEditor().ErrorLine(), 0);
    EXPECT_EQ(Status(editor).rfind(" Line: 3", 0), 0U) << Status(editor);

    // Checking again saves the edit first; the same file is not added twice.
    editor.btnCheckClick();
    // The library is found in the list by now. The typed blank does not turn the line into a
    // statement, so the same line is marked again.
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(editor.ErrorLine(), 3);
    EXPECT_NE(test::ReadFile(folder_.File("Library/StdLib/Broken")),
              "' a library\n' fine so far\nthis is no statement\n");
}

TEST_F(FormScriptTest, ErrorsThatCannotBeMarkedAreShownInABox) {
    folder_.Write("Configs/m/Init", "x = 1\n");
    TEditorForm& editor = StartOn("emuScripts.AddEditorFile(\"Init\")\n");
    editor.show();
    const std::string init = folder_.File("Configs/m/Init");
    struct Case {
        const char* what;
        uint8_t code;
        std::string module;
        int32_t line;
        const char* box; // empty: none
        int32_t errorLine;
    };
    // The box depends on what can be found. With the file open but no such line, the error is
    // unknown; with the file gone, its message is shown if the code has one. A silent stop shows
    // nothing at all, and a path with "..", which leads to the same Init, marks the line without a
    // box.
    const Case cases[] = {
        {"beyond the file's end", secSyntaxError, init, 7, "Unknown error in script!", 0},
        {"a file that no longer exists", secSyntaxError, folder_.File("gone"), 0,
         "Error \"Syntax error\" in one of scripts!\"", 0},
        {"no message", 1, folder_.File("gone"), 0, "Unknown error in one of scripts!", 0},
        {"a silent stop", secSilentStop, init, 0, "", 0},
        {"the same file by another path", secSyntaxError, folder_.File("Configs/m/../m/./Init"), 0, "", 1},
        {"in the file, column beyond the line", secSyntaxError, init, 0, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs_.messages.clear();
        // The builder runs in place of building the machine, so a check can report errors that no
        // script text would give. The return type has to be written out, because the body only
        // throws and would otherwise be taken as void.
        Computer.SetMachineBuilder([&c](bool) -> bool {
            ENoxScriptSyntaxError error;
            error.SetWithLocation(c.code, c.line, 1, 1, 40, "x");
            error.ModuleName = c.module;
            error.Throw();
        });
        editor.btnCheckClick();
        if (*c.box == '\0') {
            EXPECT_TRUE(dialogs_.messages.empty()) << dialogs_.messages.front();
        } else {
            ASSERT_EQ(dialogs_.messages.size(), 1U);
            EXPECT_EQ(dialogs_.messages[0], c.box);
        }
        EXPECT_EQ(editor.ErrorLine(), c.errorLine);
    }
    // The file was not listed twice.
    EXPECT_EQ(editor.cboEditorScripts().count(), 1);
    // The caret stands just after the line's end.
    EXPECT_EQ(editor.ScriptEditor().CaretColumn(), 6);
    // The caret and status checks look at what the loop's last case left behind, so that case has
    // to stay last. Its line "x = 1" has five characters, hence column 6.
    EXPECT_EQ(Status(editor), " ERROR: Syntax error");

    // An exception that is no script error carries no file and no line. It gets a general box, and
    // the mark left by the loop's last case is removed.
    Computer.SetMachineBuilder([](bool) -> bool { throw std::runtime_error("not a script error"); });
    dialogs_.messages.clear();
    editor.btnCheckClick();
    ASSERT_EQ(dialogs_.messages.size(), 1U);
    EXPECT_EQ(dialogs_.messages[0], "Error while script execution!");
    EXPECT_EQ(editor.ErrorLine(), 0);
}

TEST_F(FormScriptTest, TheCheckShowsCompilingAndIsDisabledWhileItRuns) {
    folder_.Write("Configs/m/Init", "x = 1\ny = 2\nz = 3\n");
    TEditorForm& editor = StartOn("emuScripts.AddEditorFile(\"Init\")\n");
    editor.show();
    std::string statusDuringCheck;
    // The flags start with the opposite of what is expected, so a builder that never ran would
    // fail the test.
    bool checkEnabledDuringCheck = true;
    bool readOnlyDuringCheck = false;
    Computer.SetMachineBuilder([&](bool) {
        statusDuringCheck = Status(editor);
        checkEnabledDuringCheck = editor.btnCheck().isEnabled();
        readOnlyDuringCheck = editor.ScriptEditor().isReadOnly();
        return true;
    });
    editor.btnCheckClick();
    EXPECT_EQ(statusDuringCheck, " Compiling...");
    EXPECT_FALSE(checkEnabledDuringCheck);
    EXPECT_TRUE(readOnlyDuringCheck);
    EXPECT_TRUE(dialogs_.messages.empty());
    EXPECT_TRUE(editor.btnCheck().isEnabled());

    // Moving the caret brings the status line back from the check's text to the position.
    editor.ScriptEditor().SetCaret(3, 5);
    EXPECT_EQ(Status(editor), " Line: 3   Pos: 5");
}

TEST_F(FormScriptTest, UndoAndRedoFollowTheButtonsTheMenuTheSaveAndTheCheck) {
    folder_.Write("Configs/m/Init", "x = 1\ny = 2\n");
    TEditorForm& editor = StartOn("emuScripts.AddEditorFile(\"Init\")\n");
    editor.show();
    tScriptEditor& text = editor.ScriptEditor();
    const std::string path = folder_.File("Configs/m/Init");
    // Undo, Redo, their menu items, Save and Modified.
    const auto state = [&editor] {
        // The menu items get their enabled state when the menu pops up, so the handler must run
        // before they are read. The buttons need no such step.
        editor.ScriptEditorPopupMenuPopup();
        return std::array<bool, 6>{editor.btnUndo().isEnabled(),       editor.btnRedo().isEnabled(),
                                   editor.mnuScriptUndo().isEnabled(), editor.mnuScriptRedo().isEnabled(),
                                   editor.btnSave().isEnabled(),       editor.Modified()};
    };
    using tState = std::array<bool, 6>;
    EXPECT_EQ(state(), (tState{false, false, false, false, false, false}));

    text.SetCaret(2, 6);
    QTest::keyClicks(&text, "00");
    EXPECT_EQ(state(), (tState{true, false, true, false, true, true}));
    editor.btnSave().click();
    EXPECT_EQ(test::ReadFile(path), "x = 1\ny = 200\n");
    // Saving keeps the history.
    EXPECT_EQ(state(), (tState{true, false, true, false, false, false}));

    // One click takes back both typed characters and puts the caret back.
    editor.btnUndo().click();
    EXPECT_EQ(EditorText(editor), "x = 1\ny = 2\n");
    EXPECT_EQ(Status(editor), " Line: 2   Pos: 6");
    // The text is back to what was first loaded, but the file already holds 200. Modified compares
    // with the last save, not with the first load, so Save is offered again.
    EXPECT_EQ(state(), (tState{false, true, false, true, true, true}));
    editor.mnuScriptRedo().trigger();
    EXPECT_EQ(EditorText(editor), "x = 1\ny = 200\n");
    EXPECT_EQ(Status(editor), " Line: 2   Pos: 8");
    editor.mnuScriptUndo().trigger();
    QApplication::setActiveWindow(&editor);
    QTest::keyClick(&text, Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(test::ReadFile(path), "x = 1\ny = 2\n");
    EXPECT_EQ(state(), (tState{false, true, false, true, false, false}));

    // An undo clears an error mark as typing does.
    text.SetCaret(1, 1);
    // The deletion gives Ctrl+Z something to take back. As a new edit it also drops the redo step
    // left from above.
    QTest::keyClick(&text, Qt::Key_Delete);
    ENoxScriptSyntaxError error;
    error.SetWithLocation(secUndeclaredIdentifier, 1, 0, 0, 1, "y");
    error.ModuleName = path;
    editor.ShowScriptError(&error);
    ASSERT_EQ(editor.ErrorLine(), 2);
    QTest::keyClick(&text, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(editor.ErrorLine(), 0);
    EXPECT_EQ(EditorText(editor), "x = 1\ny = 2\n");

    // Neither is offered while a check runs.
    tState duringCheck{};
    Computer.SetMachineBuilder([&](bool) {
        duringCheck = state();
        return true;
    });
    editor.btnCheckClick();
    EXPECT_EQ(duringCheck, (tState{false, false, false, false, false, false}));
    // The check leaves the history alone: Redo offers the deletion of x that Ctrl+Z took back
    // before it.
    EXPECT_TRUE(editor.btnRedo().isEnabled());

    // 110 steps typed: the last 100 can be undone, and the save writes what
    // is left.
    text.SetCaret(3, 1);
    // Each turn makes two steps, the letter and the line end, which are not joined like the two
    // zeros above. That gives 55 * 2 = 110 steps, of which the first 10, five lines with an "a",
    // fall outside the 100 kept.
    for (int line = 0; line < 55; ++line) {
        QTest::keyClick(&text, Qt::Key_A);
        QTest::keyClick(&text, Qt::Key_Return);
    }
    int clicks = 0;
    // The bound of 200 keeps the loop finite if the button should never become disabled.
    while (editor.btnUndo().isEnabled() && clicks < 200) {
        editor.btnUndo().click();
        ++clicks;
    }
    EXPECT_EQ(clicks, 100);
    editor.btnSave().click();
    std::string left = "x = 1\ny = 2\n";
    for (int line = 0; line < 5; ++line) left += "a\n";
    EXPECT_EQ(test::ReadFile(path), left);
    if (const char* picture = std::getenv("VELMORAN_EDITOR_PICTURE")) {
        // VELMORAN_EDITOR_PICTURE names a PNG to look at the editor in.
        editor.btnRedo().click();
        QApplication::processEvents();
        editor.grab().save(picture);
    }

    // Loading a file starts a new history.
    editor.LoadScript(path);
    EXPECT_EQ(state(), (tState{false, false, false, false, false, false}));
}

TEST_F(FormScriptTest, CheckIsDisabledWhileTheMachineRuns) {
    folder_.Write("Configs/m/Init",
                  "PUBLIC USE INTERNAL \"CPU_Z80\"\nFrequency = 3579545\nmem.Size = 64 * KB\n");
    TEditorForm& editor = StartOn("emuScripts.AddEditorFile(\"Init\")\n");
    editor.show();
    ASSERT_TRUE(editor.btnCheck().isEnabled());
    // Starts as true, so the test fails if no frame reaches the hook.
    bool enabledWhileRunning = true;
    Computer.SetFrameHook([&](int64_t) { enabledWhileRunning = editor.btnCheck().isEnabled(); });
    const tComputerRunResult result = Computer.RunLimited({.Frames = 2});
    // The hook refers to this test's locals and TearDown does not clear it, so it has to go before
    // the ASSERT below, which may leave the test.
    Computer.SetFrameHook({});
    ASSERT_TRUE(result.Started) << (dialogs_.messages.empty() ? "" : dialogs_.messages.front());
    EXPECT_FALSE(enabledWhileRunning);
    EXPECT_TRUE(editor.btnCheck().isEnabled());
}

TEST_F(FormScriptTest, ThePopupMenuEnablesItsItemsBySelectionClipboardAndReadOnlyState) {
    folder_.Write("Configs/m/Init", "x = 1\n");
    TEditorForm& editor = StartOn("emuScripts.AddEditorFile(\"Init\")\n");
    editor.show();
    tScriptEditor& text = editor.ScriptEditor();
    // The clipboard belongs to the whole application and may still hold text from another test.
    QApplication::clipboard()->clear();
    struct State {
        bool select;
        bool clipboard;
        bool readOnly;
        bool typed;
    };
    struct Case {
        const char* what;
        State state;
        // Cut, Copy, Paste, Select All, Undo
        std::array<bool, 5> enabled;
    };
    // Select All is offered even with nothing selected. In the read-only case everything else is
    // present too, a selection, clipboard text and an edit, and still just Copy and Select All
    // remain, as they change nothing.
    const Case cases[] = {
        {"nothing", {false, false, false, false}, {false, false, false, true, false}},
        {"selection", {true, false, false, false}, {true, true, false, true, false}},
        {"clipboard and an edit", {false, true, false, true}, {false, false, true, true, true}},
        {"read-only", {true, true, true, true}, {false, true, false, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Loading again resets text and undo history, so that no case inherits the edits of the
        // one before. The read-only state is cleared next because the typing needs a writable
        // text.
        editor.LoadScript(folder_.File("Configs/m/Init"));
        text.setReadOnly(false);
        if (c.state.typed) QTest::keyClicks(&text, "a");
        // Selecting comes after typing, since a typed character would replace the selection.
        if (c.state.select) text.selectAll();
        if (c.state.clipboard)
            QApplication::clipboard()->setText("y");
        else
            QApplication::clipboard()->clear();
        // Read-only is set last, when the edit and the selection it has to be combined with
        // already exist.
        text.setReadOnly(c.state.readOnly);
        editor.ScriptEditorPopupMenuPopup();
        const std::array<bool, 5> enabled = {
            editor.mnuScriptCut().isEnabled(), editor.mnuScriptCopy().isEnabled(),
            editor.mnuScriptPaste().isEnabled(), editor.mnuScriptSelectAll().isEnabled(),
            editor.mnuScriptUndo().isEnabled()};
        EXPECT_EQ(enabled, c.enabled);
    }
    editor.LoadScript(folder_.File("Configs/m/Init"));
    text.setReadOnly(false);
    text.selectAll();
    editor.ScriptEditorPopupMenuPopup();
    editor.mnuScriptCut().trigger();
    EXPECT_EQ(EditorText(editor), "");
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "x = 1\n");
    // The cut is one step of the history, so a single undo brings back the whole text.
    editor.mnuScriptUndo().trigger();
    EXPECT_EQ(EditorText(editor), "x = 1\n");
}

// How many pixels of Picture's row band around Y match Test.
template <class tTest>
int CountPixels(const QImage& picture, int y, int fromX, tTest test) {
    int count = 0;
    // The band is seven pixel rows high, from y - 3 to y + 3, and runs from fromX to the right
    // edge. The counts are therefore pixels and not letters.
    for (int row = y - 3; row <= y + 3; ++row)
        for (int x = fromX; x < picture.width(); ++x)
            if (test(picture.pixelColor(x, row))) ++count;
    return count;
}

TEST_F(FormScriptTest, TheDemonstrationsScriptShowsHighlightedWithItsErrorLineMarked) {
    // The machines must be in the folder before the start, which reads the list and opens the
    // preselected machine.
    CopyShippedMachines();
    program_ = Start();
    TEditorForm& editor = *program_->Windows().EditorForm;
    ASSERT_EQ(program_->MainForm().Flags().PCConfig(), "tms-demo");
    editor.resize(720, 548);
    editor.show();
    const std::string init = folder_.File("Configs/tms-demo/Init");
    ASSERT_EQ(editor.FileName(), init);
    // Line 11, "Frequency = 3579545", gets the mark.
    Computer.SetMachineBuilder([&init](bool) -> bool {
        ENoxScriptSyntaxError error;
        error.SetWithLocation(secUndeclaredIdentifier, 10, 1, 9, 1, "Frequency");
        error.ModuleName = init;
        error.Throw();
    });
    editor.btnCheckClick();
    ASSERT_EQ(editor.ErrorLine(), 11);
    tScriptEditor& text = editor.ScriptEditor();
    text.SetCaret(1, 1);
    // Painting and highlighting still waiting in the event queue have to be done before the
    // picture is taken.
    QApplication::processEvents();
    const QImage picture = editor.grab().toImage();
    const auto rowOf = [&](int line) {
        // Blocks count from 0, hence line - 1. The caret's rectangle is relative to the viewport,
        // while the picture shows the whole window, so its centre is mapped to the window.
        const QRect caret = text.cursorRect(QTextCursor(text.document()->findBlockByNumber(line - 1)));
        return text.viewport()->mapTo(&editor, caret.center()).y();
    };
    // The text starts here and the gutter lies to the left. The last check counts grey from 0 and
    // again from textX, and the difference is what the gutter holds.
    const int textX = text.viewport()->mapTo(&editor, QPoint(0, 0)).x();
    // Letters are drawn with smoothed edges that mix their colour with the background, so the text
    // colours are ranges. The yellow of the mark is a plain fill and is compared exactly.
    const auto green = [](QColor c) { return c.green() > 90 && c.red() < 80 && c.blue() < 80; };
    const auto blue = [](QColor c) { return c.blue() > 180 && c.red() < 80 && c.green() < 80; };
    const auto maroon = [](QColor c) { return c.red() > 90 && c.green() < 60 && c.blue() < 60; };
    const auto yellow = [](QColor c) { return c == QColor(255, 255, 0); };
    const auto red = [](QColor c) { return c.red() > 200 && c.green() < 90 && c.blue() < 60; };
    const auto grey = [](QColor c) {
        return c.red() > 60 && c.red() < 200 && c.red() == c.green() && c.green() == c.blue();
    };

    EXPECT_GT(CountPixels(picture, rowOf(1), textX, green), 20); // the opening comment
    EXPECT_EQ(CountPixels(picture, rowOf(1), textX, blue), 0);
    EXPECT_GT(CountPixels(picture, rowOf(10), textX, blue), 20);   // PUBLIC USE INTERNAL
    EXPECT_GT(CountPixels(picture, rowOf(10), textX, maroon), 10); // "CPU_Z80"
    EXPECT_EQ(CountPixels(picture, rowOf(10), textX, green), 0);
    // A marked column gives at most 7 yellow pixels in the band, so more than 1000 takes at least
    // 143 columns.
    EXPECT_GT(CountPixels(picture, rowOf(11), textX, yellow), 1000); // the whole width
    EXPECT_GT(CountPixels(picture, rowOf(11), textX, red), 10);
    EXPECT_EQ(CountPixels(picture, rowOf(12), textX, yellow), 0);
    // The gutter numbers its lines in grey.
    EXPECT_GT(CountPixels(picture, rowOf(11), 0, [&](QColor c) { return grey(c); }) -
                  CountPixels(picture, rowOf(11), textX, grey),
              5);
}

} // namespace
} // namespace velmoran

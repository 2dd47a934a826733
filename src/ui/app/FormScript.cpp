/*
 * Edits the scripts listed in EmuEditorFiles in a tool window with a picker, a text editor and a
 * status line, and has Computer check them. The picker loads a text only while the window is
 * visible; a loadedIndex_ of -1 leaves the loading to the next show. fileName_, fileFormat_ and
 * modified_ belong to the text now in the editor, so SaveScript has to run before another text
 * replaces it. ShowScriptError leads from a script error to its line, opening the file first if
 * needed. UpdateControls sets the buttons, the picker and the read-only state anew after each such
 * step.
 */
#include "ui/app/FormScript.h"

#include "emu/Emu.h"
#include "emu/EmuConfigs.h"
#include "script/core/NoxScriptError.h"
#include "ui/app/DialogService.h"
#include "ui/app/QtText.h"
#include "ui/editor/ScriptEditor.h"
#include "ui/settings/Flags.h"
#include "ui/texts/InterfaceTexts.h"

#include <QAction>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

namespace velmoran {

namespace {

// Cuts white space at both ends: in "  Boot \n" the first kept character is at 2 and the last at
// 5, so 5 - 2 + 1 = 4 characters remain. Text of white space alone gives an empty string.
std::string Trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

// Brings different spellings of one path to the same form for findScript. The weak variant also
// accepts a path whose last parts do not exist; on an error the path stays as given.
std::string CanonicalPath(const std::string& path) {
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

// The error_code overload keeps exists() from throwing: a path that cannot be queried counts as
// missing.
bool FileExists(const std::string& path) {
    std::error_code ignored;
    return !path.empty() && std::filesystem::exists(path, ignored);
}

QToolButton* FlatButton(QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

QIcon Glyph(const char* themeName, QStyle::StandardPixmap fallback, const QStyle& style) {
    return QIcon::fromTheme(QString::fromLatin1(themeName), style.standardIcon(fallback));
}

} // namespace

// The controls must exist before the list is filled, since ReloadScriptList and UpdateControls use
// them unchecked. The window is still hidden here, so the first script is only selected; showEvent
// loads it.
TEditorForm::TEditorForm(QWidget* owner, tDialogService& dialogs, const tFlags& flags)
    : QWidget(owner, Qt::Tool), dialogs_(dialogs), flags_(flags) {
    buildControls();
    ReloadScriptList(-1);
    UpdateControls();
}

// Pending edits are written while the editor still exists: QWidget deletes the child widgets only
// after this body. A failed save uses dialogs_, so the dialog service must outlive the form.
TEditorForm::~TEditorForm() { SaveScript(); }

void TEditorForm::buildControls() {
    resize(720, 548);
    setMinimumSize(712, 500);

    cboEditorScripts_ = new QComboBox(this);
    cboEditorScripts_->setMaxVisibleItems(20);
    QFont listFont(QStringLiteral("Arial"));
    listFont.setPixelSize(12);
    listFont.setBold(true);
    cboEditorScripts_->setFont(listFont);
    cboEditorScripts_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cboEditorScripts_->setMinimumWidth(220);
    // activated reports the user's choice only. A setCurrentIndex in the code does not raise it,
    // so code that changes the script calls the handler itself.
    connect(cboEditorScripts_, &QComboBox::activated, this, &TEditorForm::cboEditorScriptsSelect);

    btnCheck_ = FlatButton(this);
    btnSave_ = FlatButton(this);
    btnUndo_ = FlatButton(this);
    btnRedo_ = FlatButton(this);
    for (QToolButton* glyphOnly : {btnUndo_, btnRedo_}) glyphOnly->setToolButtonStyle(Qt::ToolButtonIconOnly);
    btnUndo_->setIcon(Glyph("edit-undo", QStyle::SP_ArrowBack, *style()));
    btnRedo_->setIcon(Glyph("edit-redo", QStyle::SP_ArrowForward, *style()));
    connect(btnCheck_, &QToolButton::clicked, this, &TEditorForm::btnCheckClick);
    connect(btnSave_, &QToolButton::clicked, this, &TEditorForm::btnSaveClick);
    connect(btnUndo_, &QToolButton::clicked, this, &TEditorForm::btnUndoClick);
    connect(btnRedo_, &QToolButton::clicked, this, &TEditorForm::btnRedoClick);

    scriptEditor_ = new tScriptEditor(this);
    statusBar_ = new QStatusBar(this);
    statusBar_->setSizeGripEnabled(true);

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(4, 4, 4, 4);
    bar->addWidget(cboEditorScripts_);
    bar->addSpacing(8);
    for (QToolButton* button : {btnCheck_, btnSave_, btnUndo_, btnRedo_}) bar->addWidget(button);
    bar->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(scriptEditor_, 1);
    layout->addWidget(statusBar_);

    popupMenu_ = new QMenu(this);
    mnuScriptUndo_ = popupMenu_->addAction(QString());
    mnuScriptUndo_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    mnuScriptRedo_ = popupMenu_->addAction(QString());
    mnuScriptRedo_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
    popupMenu_->addSeparator();
    mnuScriptCut_ = popupMenu_->addAction(QString());
    mnuScriptCut_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_X));
    mnuScriptCopy_ = popupMenu_->addAction(QString());
    mnuScriptCopy_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    mnuScriptPaste_ = popupMenu_->addAction(QString());
    mnuScriptPaste_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_V));
    popupMenu_->addSeparator();
    mnuScriptSelectAll_ = popupMenu_->addAction(QString());
    mnuScriptSelectAll_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    // The menu only shows the keys; the editor itself answers them.
    for (QAction* item : popupMenu_->actions()) item->setShortcutContext(Qt::WidgetShortcut);
    connect(mnuScriptUndo_, &QAction::triggered, this, &TEditorForm::btnUndoClick);
    connect(mnuScriptRedo_, &QAction::triggered, this, &TEditorForm::btnRedoClick);
    connect(mnuScriptCut_, &QAction::triggered, this, [this] {
        scriptEditor_->cut();
        UpdateControls();
    });
    connect(mnuScriptCopy_, &QAction::triggered, this, [this] {
        scriptEditor_->copy();
        UpdateControls();
    });
    connect(mnuScriptPaste_, &QAction::triggered, this, [this] {
        scriptEditor_->paste();
        UpdateControls();
    });
    connect(mnuScriptSelectAll_, &QAction::triggered, this, [this] {
        scriptEditor_->selectAll();
        UpdateControls();
    });
    connect(popupMenu_, &QMenu::aboutToShow, this, &TEditorForm::ScriptEditorPopupMenuPopup);
    scriptEditor_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A scroll area reports this position in its viewport's coordinates, so the viewport does the
    // mapping, not the editor.
    connect(scriptEditor_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popupMenu_->exec(scriptEditor_->viewport()->mapToGlobal(at)); });

    // This action is in no menu; adding it to the window makes the save key work whichever control
    // in it has the focus. It stays enabled with nothing to save, as SaveScript then returns at
    // once.
    auto* save = new QAction(this);
    save->setShortcut(QKeySequence::Save);
    save->setShortcutContext(Qt::WindowShortcut);
    connect(save, &QAction::triggered, this, &TEditorForm::btnSaveClick);
    addAction(save);

    scriptEditor_->Changed = [this] { ScriptEditorChange(); };
    connect(scriptEditor_, &QPlainTextEdit::cursorPositionChanged, this, &TEditorForm::UpdateStatus);
}

// EditorPopupItems has its own order, not the menu's: 0 to 3 are cut, copy, paste and select all,
// 4 and 5 undo and redo. The last two also serve as the glyph buttons' tool tips.
void TEditorForm::ApplyTexts(const tInterfaceTexts& texts) {
    const tCaptionTexts& c = texts.Captions;
    setWindowTitle(FromUtf8(c.mnuScriptEditor));
    btnCheck_->setText(FromUtf8(c.btnCheck));
    btnSave_->setText(FromUtf8(c.btnSave));
    btnUndo_->setToolTip(FromUtf8(c.EditorPopupItems[4]));
    btnRedo_->setToolTip(FromUtf8(c.EditorPopupItems[5]));
    mnuScriptCut_->setText(FromUtf8(c.EditorPopupItems[0]));
    mnuScriptCopy_->setText(FromUtf8(c.EditorPopupItems[1]));
    mnuScriptPaste_->setText(FromUtf8(c.EditorPopupItems[2]));
    mnuScriptSelectAll_->setText(FromUtf8(c.EditorPopupItems[3]));
    mnuScriptUndo_->setText(FromUtf8(c.EditorPopupItems[4]));
    mnuScriptRedo_->setText(FromUtf8(c.EditorPopupItems[5]));
}

bool TEditorForm::HasScripts() const { return cboEditorScripts_->count() > 0; }

// Rebuilds the picker from EmuEditorFiles and selects index, or the first script if it is out of
// range, as -1 is. The return value tells whether there are scripts.
bool TEditorForm::ReloadScriptList(int32_t index) {
    // Saving comes first, while the text and fileName_ still belong together. It goes by the name,
    // not by a list index, so it hits the right file even if Paths has already changed.
    SaveScript();
    ShowScriptError(nullptr);
    fileName_.clear();
    loadedIndex_ = -1;
    cboEditorScripts_->clear();
    scriptEditor_->SetText({});
    // Edits whose save failed were shown in a box; the text is gone now.
    modified_ = false;
    scriptEditor_->setEnabled(false);
    UpdateControls();

    for (size_t i = 0; i < EmuEditorFiles.Paths.size(); ++i) {
        std::string caption = i < EmuEditorFiles.Captions.size() ? Trimmed(EmuEditorFiles.Captions[i]) : "";
        if (caption.empty()) caption = std::filesystem::path(EmuEditorFiles.Paths[i]).filename().string();
        cboEditorScripts_->addItem(FromUtf8(caption));
    }
    const int count = cboEditorScripts_->count();
    cboEditorScripts_->setEnabled(count > 0);
    cboEditorScripts_->setCurrentIndex(-1);
    if (count > 0) {
        if (index < 0 || index >= count) index = 0;
        cboEditorScripts_->setCurrentIndex(index);
        // While hidden, loadedIndex_ stays -1 and showEvent loads the selected script later.
        if (isVisible()) {
            LoadScript(EmuEditorFiles.Paths[static_cast<size_t>(index)]);
            loadedIndex_ = index;
        }
    }
    UpdateControls();
    if (isVisible() && count == 0) hide();
    return count > 0;
}

// Replaces the editor's text without saving the old one: the callers save first, or have no file
// open. A failed read leaves the editor empty and disabled, with no file name, so a later
// SaveScript writes nothing.
bool TEditorForm::LoadScript(const std::string& path) {
    if (!FileExists(path)) return false;
    scriptEditor_->ClearUndo();
    UpdateControls();
    tScriptFileText file;
    std::string error;
    const bool loaded = ReadScriptFile(path, file, error);
    if (loaded) {
        scriptEditor_->SetText(file.Text);
        // The text lives in the editor alone; fileFormat_ keeps the rest of what was read, and
        // SaveScript joins the two again.
        file.Text.clear();
        fileFormat_ = std::move(file);
        scriptEditor_->setEnabled(true);
        fileName_ = path;
    } else {
        scriptEditor_->SetText({});
        scriptEditor_->setEnabled(false);
        fileName_.clear();
    }
    // Cleared after SetText, so that a change reported by it cannot mark a fresh text as edited.
    modified_ = false;
    ShowScriptError(nullptr);
    UpdateControls();
    if (!loaded)
        dialogs_.ShowMessageOver(*this, std::string(CurrentTexts().Messages.LoadError) + "\n\"" + path +
                                            "\":\n" + error);
    return loaded;
}

// True means that nothing is left unsaved, also when there was nothing to write. After a failed
// write modified_ stays set, so the edits remain pending and the next call tries again.
bool TEditorForm::SaveScript() {
    if (!modified_ || fileName_.empty()) return true;
    tScriptFileText file = fileFormat_;
    file.Text = scriptEditor_->Text();
    std::string error;
    if (!WriteScriptFile(fileName_, file, error)) {
        dialogs_.ShowMessageOver(*this, std::string(CurrentTexts().Messages.SaveError) + " \"" + fileName_ +
                                            "\":\n" + error);
        return false;
    }
    modified_ = false;
    return true;
}

// Compares canonical paths, so "lib/../boot.txt" finds "boot.txt". With duplicates the first entry
// wins; -1 means not listed.
int32_t TEditorForm::findScript(const std::string& path) const {
    const std::string wanted = CanonicalPath(path);
    for (size_t i = 0; i < EmuEditorFiles.Paths.size(); ++i)
        if (CanonicalPath(EmuEditorFiles.Paths[i]) == wanted) return static_cast<int32_t>(i);
    return -1;
}

// Clears the previous error, then shows the given one. Null or secSilentStop only clears. A file
// that is not open yet is loaded only while the window is visible, so the jump to its line needs
// the window shown.
void TEditorForm::ShowScriptError(const ENoxScriptError* error) {
    errorLine_ = 0;
    scriptEditor_->SetErrorLine(0);
    statusText_.clear();
    UpdateStatus();
    if (error == nullptr || error->Code == secSilentStop) return;

    std::string message;
    std::string fileName;
    int32_t line = 0;
    int32_t column = 0;
    int32_t position = 0;
    int32_t tokenLength = 0;
    GetScriptErrorInfoEx(error, message, fileName, line, column, position, tokenLength, true);
    if (!FileExists(fileName)) {
        dialogs_.ShowMessageOver(*this, message.empty() ? "Unknown error in one of scripts!"
                                                        : "Error \"" + message + "\" in one of scripts!\"");
        return;
    }
    const int32_t index = findScript(fileName);
    if (index < 0) {
        // A library file the machine did not list: it joins the list.
        EmuEditorFiles.Paths.push_back(fileName);
        // The empty caption makes the picker show the file's name. If three paths were listed, the
        // new one is at index 3, which is then selected.
        EmuEditorFiles.Captions.emplace_back();
        ReloadScriptList(static_cast<int32_t>(EmuEditorFiles.Paths.size()) - 1);
    } else if (index != loadedIndex_) {
        cboEditorScripts_->setCurrentIndex(index);
        cboEditorScriptsSelect(index);
    }
    if (!message.empty() && line >= 0 && line < scriptEditor_->blockCount()) {
        errorLine_ = line + 1;
        scriptEditor_->SetErrorLine(errorLine_);
        // Column 0 or less puts the caret at the line's start; beyond the
        // line's end, just after it.
        scriptEditor_->SetCaret(errorLine_, column > 0 ? column : 1);
        scriptEditor_->setFocus();
        statusText_ = " ERROR: " + message;
        UpdateStatus();
    } else {
        dialogs_.ShowMessageOver(*this, "Unknown error in script!");
    }
}

void TEditorForm::ScriptEditorChange() {
    // Undo and redo are changes too: they leave the text modified.
    modified_ = true;
    // An edit can move or mend the marked line, so the mark and its message go with the first
    // change.
    if (errorLine_ > 0) ShowScriptError(nullptr);
    updateUndoButtons();
    // modified_ is known to be true here, so only the other two conditions of UpdateControls are
    // tested.
    btnSave_->setEnabled(!checking_ && HasScripts());
}

// Keeps each button and its menu item alike. A read-only editor offers neither step, even if it
// has a history.
void TEditorForm::updateUndoButtons() {
    const bool editable = !scriptEditor_->isReadOnly();
    const bool canUndo = editable && scriptEditor_->CanUndo();
    const bool canRedo = editable && scriptEditor_->CanRedo();
    btnUndo_->setEnabled(canUndo);
    mnuScriptUndo_->setEnabled(canUndo);
    btnRedo_->setEnabled(canRedo);
    mnuScriptRedo_->setEnabled(canRedo);
}

// Nothing here watches the machine: the Check button follows a start or stop only when this is
// called again.
void TEditorForm::UpdateControls() {
    const bool scripts = HasScripts();
    // Read-only and disabled differ: read-only covers a running check or an empty list, while a
    // disabled editor has no script loaded.
    scriptEditor_->setReadOnly(checking_ || !scripts);
    cboEditorScripts_->setEnabled(!checking_ && scripts);
    btnCheck_->setEnabled(!checking_ && scripts && !Computer.Running());
    btnSave_->setEnabled(modified_ && !checking_ && scripts);
    updateUndoButtons();
    UpdateStatus();
}

// An error message goes before the check's notice, and that before the caret's position. With no
// script loaded and no error the line is empty.
void TEditorForm::UpdateStatus() {
    QString text;
    if (!statusText_.empty()) {
        text = FromUtf8(statusText_);
    } else if (scriptEditor_->isEnabled()) {
        text = checking_ ? QStringLiteral(" Compiling...")
                         : QStringLiteral(" Line: %1   Pos: %2")
                               .arg(scriptEditor_->CaretLine())
                               .arg(scriptEditor_->CaretColumn());
    }
    if (statusBar_->currentMessage() != text) statusBar_->showMessage(text);
}

void TEditorForm::btnCheckClick() {
    SaveScript();
    ShowScriptError(nullptr);
    // Set before UpdateControls, which then locks the editor and the buttons and puts the notice
    // in the status line. It stays set until the error has been shown.
    checking_ = true;
    UpdateControls();
    // The check runs here, synchronously: the status is painted first.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    statusBar_->repaint();
    std::unique_ptr<ENoxScriptError> scriptError;
    bool otherError = false;
    try {
        Computer.CheckScripts();
    } catch (const ENoxScriptError& error) {
        // The copy outlives the handler, so the error can be shown after the wait cursor is gone.
        // Both handlers swallow the exception, so the cursor is restored on these paths too.
        scriptError = error.Clone();
    } catch (...) {
        otherError = true;
    }
    QGuiApplication::restoreOverrideCursor();
    if (scriptError) ShowScriptError(scriptError.get());
    if (otherError) dialogs_.ShowMessageOver(*this, "Error while script execution!");
    checking_ = false;
    // Unlocks the controls; an error's text stays in the status line, as it goes before the
    // caret's position.
    UpdateControls();
}

void TEditorForm::btnSaveClick() {
    SaveScript();
    UpdateControls();
}

void TEditorForm::btnUndoClick() {
    scriptEditor_->Undo();
    UpdateControls();
}

void TEditorForm::btnRedoClick() {
    scriptEditor_->Redo();
    UpdateControls();
}

// Choosing the loaded script again skips the reload, which keeps its unsaved edits.
// ShowScriptError calls this too, possibly while the window is hidden; the script then waits for
// showEvent.
void TEditorForm::cboEditorScriptsSelect(int index) {
    if (index >= 0 && static_cast<size_t>(index) < EmuEditorFiles.Paths.size() && index != loadedIndex_) {
        // Edits that could not be saved keep their file open.
        if (!SaveScript()) {
            cboEditorScripts_->setCurrentIndex(loadedIndex_);
            return;
        }
        fileName_.clear();
        ShowScriptError(nullptr);
        if (isVisible()) {
            LoadScript(EmuEditorFiles.Paths[static_cast<size_t>(index)]);
            loadedIndex_ = index;
        } else {
            loadedIndex_ = -1;
        }
    }
    if (scriptEditor_->isEnabled()) scriptEditor_->setFocus();
}

// Moving the caret or selecting text updates only the status line, so these items are worked out
// each time the menu opens. Copy needs just a selection and works in a read-only text too.
void TEditorForm::ScriptEditorPopupMenuPopup() {
    const bool editable = !scriptEditor_->isReadOnly();
    const bool selected = scriptEditor_->textCursor().hasSelection();
    mnuScriptCut_->setEnabled(selected && editable);
    mnuScriptCopy_->setEnabled(selected);
    mnuScriptPaste_->setEnabled(editable && scriptEditor_->canPaste());
    mnuScriptSelectAll_->setEnabled(!scriptEditor_->document()->isEmpty());
    updateUndoButtons();
}

void TEditorForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // placed_ lets the user's own position survive later shows. For an owner centred at 500, 400
    // and a size of 720 by 548, whose centre is 359, 273, the window moves to 141, 127.
    if (!placed_ && parentWidget() != nullptr) {
        // Centred on the main window the first time.
        placed_ = true;
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.center() - rect().center());
    }
    const int selected = cboEditorScripts_->currentIndex();
    // Loads what was selected while the window was hidden. With a script already loaded this is
    // skipped, so its text and edits are still there after hiding and showing.
    if (loadedIndex_ == -1 && cboEditorScripts_->isEnabled() && selected >= 0 &&
        static_cast<size_t>(selected) < EmuEditorFiles.Paths.size()) {
        LoadScript(EmuEditorFiles.Paths[static_cast<size_t>(selected)]);
        loadedIndex_ = selected;
    }
    if (VisibilityChanged) VisibilityChanged(true);
    UpdateControls();
    if (flags_.ShowScriptEditorMaximized() && !isMaximized()) showMaximized();
}

// Hiding does not save: the edits stay in the editor until a save, a change of script or the
// destructor writes them.
void TEditorForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (VisibilityChanged) VisibilityChanged(false);
}

} // namespace velmoran

// The script editor's window: it edits the scripts the chosen machine's
// "config" script offers (emuScripts.AddEditorFile), saves them without
// touching what the user did not change, and checks them by building the
// machine without running it, marking the first error's line and opening
// its file when needed. It exists from start-up to exit and is hidden until
// the user asks for it.
#pragma once

#include "ui/editor/ScriptFileText.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <string>

class QAction;
class QComboBox;
class QMenu;
class QStatusBar;
class QToolButton;

namespace velmoran {

class ENoxScriptError;
class tDialogService;
class tFlags;
class tScriptEditor;
struct tInterfaceTexts;

class TEditorForm final : public QWidget {
public:
    // Boxes go to Dialogs, belonging to this window (on top of it, which is
    // active again after them); Flags tell whether the window opens
    // maximised.
    // Both must outlive the window. The list is filled from the editor files
    // the machine declared.
    TEditorForm(QWidget* owner, tDialogService& dialogs, const tFlags& flags);
    // Saves pending edits.
    ~TEditorForm() override;
    TEditorForm(const TEditorForm&) = delete;
    TEditorForm& operator=(const TEditorForm&) = delete;

    void ApplyTexts(const tInterfaceTexts& texts);

    // Refills the list from the machine's editor files and selects Index
    // (the first when out of range), loading it when the window is shown;
    // pending edits are saved first. A shown window without scripts hides.
    // True when the machine offers scripts.
    bool ReloadScriptList(int32_t index);
    // Brings every control in step with the state and the machine's run.
    void UpdateControls();
    // Loads the file at Path; false, changing nothing, when there is none.
    // A file that cannot be read, or is no regular file of a sane length,
    // leaves the editor empty and disabled, and a box names it and says why.
    bool LoadScript(const std::string& path);
    // Writes pending edits; a failure is shown in a box and the edits stay
    // pending. True when nothing is left to save.
    bool SaveScript();
    // Marks the error (the deepest of the chain) in its file, opening it,
    // or clears the mark when Error is null.
    void ShowScriptError(const ENoxScriptError* error);
    void UpdateStatus();

    // The controls' actions, as a click does them.
    void btnCheckClick();
    void btnSaveClick();
    void btnUndoClick();
    void btnRedoClick();
    void cboEditorScriptsSelect(int index);
    // Enables the popup menu's items for the editor's state.
    void ScriptEditorPopupMenuPopup();

    // Told when the window is shown or hidden (the main window checks its
    // menu item by it).
    std::function<void(bool shown)> VisibilityChanged;

    // The machine offers scripts (the list has entries).
    bool HasScripts() const;
    const std::string& FileName() const { return fileName_; }
    int32_t LoadedIndex() const { return loadedIndex_; }
    bool Modified() const { return modified_; }
    bool Checking() const { return checking_; }
    int32_t ErrorLine() const { return errorLine_; }
    tScriptEditor& ScriptEditor() { return *scriptEditor_; }
    QComboBox& cboEditorScripts() { return *cboEditorScripts_; }
    QToolButton& btnCheck() { return *btnCheck_; }
    QToolButton& btnSave() { return *btnSave_; }
    QToolButton& btnUndo() { return *btnUndo_; }
    QToolButton& btnRedo() { return *btnRedo_; }
    QStatusBar& StatusBar() { return *statusBar_; }
    QMenu& ScriptEditorPopupMenu() { return *popupMenu_; }
    QAction& mnuScriptUndo() { return *mnuScriptUndo_; }
    QAction& mnuScriptRedo() { return *mnuScriptRedo_; }
    QAction& mnuScriptCut() { return *mnuScriptCut_; }
    QAction& mnuScriptCopy() { return *mnuScriptCopy_; }
    QAction& mnuScriptPaste() { return *mnuScriptPaste_; }
    QAction& mnuScriptSelectAll() { return *mnuScriptSelectAll_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildControls();
    void ScriptEditorChange();
    void updateUndoButtons();
    // The list's entry whose file is Path (same canonical path); -1 none.
    int32_t findScript(const std::string& path) const;

    tDialogService& dialogs_;
    const tFlags& flags_;
    tScriptEditor* scriptEditor_ = nullptr;
    QComboBox* cboEditorScripts_ = nullptr;
    QToolButton* btnCheck_ = nullptr;
    QToolButton* btnSave_ = nullptr;
    QToolButton* btnUndo_ = nullptr;
    QToolButton* btnRedo_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    QMenu* popupMenu_ = nullptr;
    QAction* mnuScriptUndo_ = nullptr;
    QAction* mnuScriptRedo_ = nullptr;
    QAction* mnuScriptCut_ = nullptr;
    QAction* mnuScriptCopy_ = nullptr;
    QAction* mnuScriptPaste_ = nullptr;
    QAction* mnuScriptSelectAll_ = nullptr;

    std::string fileName_;
    // How the loaded file was written: its edits are saved the same way.
    tScriptFileText fileFormat_;
    int32_t loadedIndex_ = -1;
    bool modified_ = false;
    bool checking_ = false;
    int32_t errorLine_ = 0;
    std::string statusText_;
    bool placed_ = false;
};

} // namespace velmoran

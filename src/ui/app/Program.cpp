#include "ui/app/Program.h"

#include "emu/EmuConfigs.h"
#include "emu/EmuScript.h"
#include "emu/EmuStartup.h"
#include "emu/bindings/CPU_Modules.h"
#include "emu/bindings/ChipModules.h"
#include "emu/bindings/VideoModules.h"
#include "emu/objects/ScriptModules.h"
#include "machine/EmuHost.h"
#include "ui/texts/InterfaceTexts.h"

#include <QAction>

#include <filesystem>

namespace velmoran {

namespace {

// The machine entries take the caption of the language; an entry declared
// without a Russian caption has its English one there.
void ApplyConfigCaptions(bool english) {
    for (const auto& entry : EmuConfigs.Entries()) {
        const std::string& caption = english ? entry->EnglishCaption : entry->RussianCaption;
        if (entry->MenuItem != nullptr && !caption.empty()) entry->MenuItem->Caption = caption;
    }
}

void ApplyLanguage(tProgramWindows& windows, bool english) {
    SelectTexts(english);
    const tInterfaceTexts& texts = CurrentTexts();
    windows.AboutForm->ApplyTexts(texts);
    windows.ReadmeForm->ApplyTexts(texts);
    ApplyConfigCaptions(english);
    windows.MainForm->ApplyTexts(texts);
    windows.ConsoleForm->ApplyTexts(texts);
    windows.EditorForm->ApplyTexts(texts);
}

} // namespace

void ApplyEnglish(tProgramWindows& windows) { ApplyLanguage(windows, true); }

void ApplyRussian(tProgramWindows& windows) { ApplyLanguage(windows, false); }

tProgram::tProgram(const std::string& programFile, tDialogService& dialogs,
                   std::unique_ptr<SoundDeviceSource> soundDevices)
    : soundDevices_(std::move(soundDevices)), soundOut_(std::make_unique<tNoxSoundOut>(*soundDevices_)),
      scriptUI_(dialogs), previousScriptUI_(SetNoxScriptHostUI(&scriptUI_)) {
    const std::filesystem::path program(programFile);
    EmuStartup(program.parent_path().string());
    RegisterChipModules();
    RegisterScriptObjectModules();
    RegisterCPUModules();
    RegisterVideoModules();

    // Making the main window selects the stored machine: its "config" runs
    // before the other windows exist and before "configs" fills the menu.
    windows_.MainForm = std::make_unique<TMainForm>(EmuFolders.Program + program.stem().string() + ".ini",
                                                    dialogs, *soundOut_);
    TMainForm* main = windows_.MainForm.get();
    scriptDispatcher_ = std::make_unique<tQtScriptDispatcher>(*main);
    SetNoxScriptMainDispatcher(scriptDispatcher_.get());
    windows_.AboutForm = std::make_unique<TAboutForm>(main);
    windows_.ConsoleForm = std::make_unique<TConsoleForm>(main, main->Flags());
    main->SetConsole(windows_.ConsoleForm.get());
    windows_.ReadmeForm = std::make_unique<TReadmeForm>(main);
    windows_.WhatsNewForm = std::make_unique<TWhatsNewForm>(main);
    windows_.EditorForm = std::make_unique<TEditorForm>(main, dialogs, main->Flags());
    connectEditor();
    main->SetToolWindows({.Console = windows_.ConsoleForm.get(),
                          .Editor = windows_.EditorForm.get(),
                          .About = windows_.AboutForm.get(),
                          .Readme = windows_.ReadmeForm.get(),
                          .WhatsNew = windows_.WhatsNewForm.get()});
    main->LanguageChosen = [this](bool english) {
        if (english)
            ApplyEnglish(windows_);
        else
            ApplyRussian(windows_);
    };

    // A failure has shown its box; the menu keeps what was declared before it.
    RunScriptFile(EmuFolders.Configs + "configs", true, false);
    main->ChooseDefaultMachine();
    if (main->Flags().EnglishLang())
        ApplyEnglish(windows_);
    else
        ApplyRussian(windows_);
}

// The editor's menu item (which the main window runs) is checked while the
// editor is shown and enabled while the machine offers scripts.
void tProgram::connectEditor() {
    TEditorForm* editor = windows_.EditorForm.get();
    TMainForm* main = windows_.MainForm.get();
    QAction* item = main->Menu().mnuScriptEditor;
    item->setEnabled(editor->HasScripts());
    editor->VisibilityChanged = [item](bool shown) { item->setChecked(shown); };
    main->ReloadEditorScripts = [editor] { return editor->ReloadScriptList(-1); };
    main->UpdateEditorControls = [editor] { editor->UpdateControls(); };
}

tProgram::~tProgram() {
    // A console command waiting for its box goes on, and no box shows any
    // more while the windows go.
    scriptUI_.Close();
    windows_.MainForm->SetToolWindows({});
    windows_.EditorForm.reset();
    windows_.WhatsNewForm.reset();
    windows_.ReadmeForm.reset();
    // A console command still running ends before the windows go.
    windows_.ConsoleForm->FinishRuns();
    windows_.MainForm->SetConsole(nullptr);
    windows_.ConsoleForm.reset();
    windows_.AboutForm.reset();
    windows_.MainForm.reset();
    SetNoxScriptMainDispatcher(nullptr);
    SetNoxScriptHostUI(previousScriptUI_);
    EmuEditorFiles.Clear();
    EmuConfigs.Clear();
    ClearTexts();
    EmuShutdown();
}

void tProgram::Show() { windows_.MainForm->showMaximized(); }

} // namespace velmoran

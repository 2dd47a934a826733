// The program as it starts and ends: the framework's start-up over the
// program's folder, the script functions' boxes, the six windows made in
// their order (making the main window loads the settings and selects the
// stored machine), the machine list script "configs" that fills the
// Computer menu, and the language. The windows go in the reverse order, the
// main window last, which saves the settings.
#pragma once

#include "ui/app/FormAbout.h"
#include "ui/app/FormConsole.h"
#include "ui/app/FormMain.h"
#include "ui/app/FormReadme.h"
#include "ui/app/FormScript.h"
#include "ui/app/FormWhatsNew.h"
#include "ui/app/QtScriptDispatcher.h"
#include "ui/app/QtScriptHostUI.h"
#include "ui/sound/AlsaSoundDevices.h"
#include "ui/sound/NoxSound.h"

#include <memory>
#include <string>

namespace velmoran {

class tDialogService;

// The six windows, each one instance from start-up to exit, in the order
// they are made (and the reverse of the order they go in).
struct tProgramWindows {
    std::unique_ptr<TMainForm> MainForm;
    std::unique_ptr<TAboutForm> AboutForm;
    std::unique_ptr<TConsoleForm> ConsoleForm;
    std::unique_ptr<TReadmeForm> ReadmeForm;
    std::unique_ptr<TWhatsNewForm> WhatsNewForm;
    std::unique_ptr<TEditorForm> EditorForm;
};

class tProgram {
public:
    // ProgramFile: the program's path; its folder holds Configs/, Library/
    // and Settings/, and the settings file is its name with ".ini". Needs a
    // QApplication. Boxes go to Dialogs, which must outlive the program. The
    // Sound menu lists SoundDevices' devices.
    tProgram(const std::string& programFile, tDialogService& dialogs,
             std::unique_ptr<SoundDeviceSource> soundDevices = std::make_unique<AlsaSoundDevices>());
    ~tProgram();
    tProgram(const tProgram&) = delete;
    tProgram& operator=(const tProgram&) = delete;

    tProgramWindows& Windows() { return windows_; }
    TMainForm& MainForm() { return *windows_.MainForm; }
    // The main window starts maximised.
    void Show();

private:
    void connectEditor();

    // The sound-device list lives as long as the program.
    std::unique_ptr<SoundDeviceSource> soundDevices_;
    std::unique_ptr<tNoxSoundOut> soundOut_;
    // ErrorMsg and WarningMsg show their boxes from the first script on.
    tQtScriptHostUI scriptUI_;
    tNoxScriptHostUI* previousScriptUI_ = nullptr;
    // Console commands end on script threads and report on the UI thread.
    std::unique_ptr<tQtScriptDispatcher> scriptDispatcher_;
    tProgramWindows windows_;
};

// Sets every language-dependent text of the windows at once.
void ApplyEnglish(tProgramWindows& windows);
void ApplyRussian(tProgramWindows& windows);

} // namespace velmoran

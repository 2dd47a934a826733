// The desktop program: the framework and the windows over the program's own
// folder, then the event loop. The settings are written when the main window
// goes.
#include "base/FileSizeSignal.h"
#include "ui/app/Program.h"
#include "ui/app/QtDialogService.h"
#include "ui/app/QuitSignals.h"

#include <QApplication>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace {

// Holding the mouse moves the pointer, which Wayland does not allow: with an
// X server at hand the program asks for X11, unless the user chose a
// platform himself.
void PreferX11(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) return;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "-platform" || argument == "--platform" || argument.starts_with("-platform=") ||
            argument.starts_with("--platform="))
            return;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
}

std::string ProgramFile(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) self = std::filesystem::absolute(argv0, error);
    return self.string();
}

} // namespace

int main(int argc, char** argv) {
    using namespace velmoran;
    IgnoreFileSizeSignal();
    CatchQuitSignals();
    PreferX11(argc, argv);
    QApplication application(argc, argv);
    WatchQuitSignals();
    tQtDialogService dialogs;
    tProgram program(ProgramFile(argv[0]), dialogs);
    dialogs.SetParent(&program.MainForm());
    // A quit asked for during the start-up has closed the windows already.
    if (QuitRequested()) return 0;
    program.Show();
    return QApplication::exec();
}

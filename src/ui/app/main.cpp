// The desktop program: the framework and the windows over the program's own
// folder, then the event loop. The settings are written when the main window
// goes.
#include "ui/app/Program.h"
#include "ui/app/QtDialogService.h"
#include "ui/app/QuitSignals.h"

#include <QApplication>

#include <filesystem>
#include <system_error>

namespace {

std::string ProgramFile(const char* argv0) {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) self = std::filesystem::absolute(argv0, error);
    return self.string();
}

} // namespace

int main(int argc, char** argv) {
    using namespace velmoran;
    CatchQuitSignals();
    QApplication application(argc, argv);
    QApplication::setApplicationDisplayName(QStringLiteral("Velmoran"));
    WatchQuitSignals();
    tQtDialogService dialogs;
    tProgram program(ProgramFile(argv[0]), dialogs);
    dialogs.SetParent(&program.MainForm());
    // A quit asked for during the start-up has closed the windows already.
    if (QuitRequested()) return 0;
    program.Show();
    return QApplication::exec();
}

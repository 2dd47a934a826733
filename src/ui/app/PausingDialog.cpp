#include "ui/app/PausingDialog.h"

#include "emu/Emu.h"

#include <QDialog>

namespace velmoran {

int ExecPausingMachine(QDialog& dialog) {
    const bool pausedHere = Computer.Running() && !Computer.Paused();
    if (pausedHere) Computer.Pause();
    const int result = dialog.exec();
    if (pausedHere) Computer.Resume();
    return result;
}

} // namespace velmoran

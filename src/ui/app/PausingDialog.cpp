/*
 * Wraps a dialog's modal loop in a pause and a matching resume of the machine.
 */
#include "ui/app/PausingDialog.h"

#include "emu/Emu.h"
#include "ui/app/AboveTheConsole.h"

#include <QDialog>

namespace velmoran {

int ExecPausingMachine(QDialog& dialog) {
    // Read before the dialog opens, since Pause changes the state.
    const bool pausedHere = Computer.Running() && !Computer.Paused();
    if (pausedHere) Computer.Pause();
    KeepAboveWindowsOnTop(dialog);
    const int result = dialog.exec();
    if (pausedHere) Computer.Resume();
    return result;
}

} // namespace velmoran

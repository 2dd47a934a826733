// Modal dialogs shown over a running machine: the machine is paused while
// the dialog is open, and resumed afterwards only when the dialog paused it,
// so a machine the user paused stays paused.
#pragma once

class QDialog;

namespace velmoran {

// Shows Dialog modally; answers its result code.
int ExecPausingMachine(QDialog& dialog);

} // namespace velmoran

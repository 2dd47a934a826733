// Modal dialogs above every window of the program. The debug console stays
// on top, and a window manager keeps such a window above every window that
// does not, a dialog that belongs to the main window included: the dialog,
// modal, would take the keys unseen. So while a window of the program stays
// on top, a dialog shown does too. Used by every modal dialog the program
// shows: the message boxes, the open-file dialog and the Help dialogs.
#pragma once

class QWidget;

namespace velmoran {

// Before Dialog (a top-level window, hidden) shows.
void KeepAboveWindowsOnTop(QWidget& dialog);

} // namespace velmoran

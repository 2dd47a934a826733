// Ends the program as closing its windows would when the session asks it to
// quit (SIGTERM, SIGHUP at logout, SIGINT from a terminal), so that the
// settings are written then too.
#pragma once

namespace velmoran {

// Catches the signals from now on; one that arrives before the event loop
// can see it is kept until then.
void CatchQuitSignals();
// Needs the QApplication: once a caught signal is seen, every window is
// closed (an open message box too) and QuitRequested() answers true.
void WatchQuitSignals();
bool QuitRequested();

} // namespace velmoran

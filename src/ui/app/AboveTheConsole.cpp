#include "ui/app/AboveTheConsole.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>

namespace velmoran {

// Dialogs shown again (the Help dialogs) lose the hint once no window
// stays on top any more.
void KeepAboveWindowsOnTop(QWidget& dialog) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    const bool onTop = std::any_of(windows.begin(), windows.end(), [&dialog](const QWidget* window) {
        return window != &dialog && window->isVisible() &&
               window->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
    if (dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint) != onTop)
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint, onTop);
}

} // namespace velmoran

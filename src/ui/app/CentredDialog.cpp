#include "ui/app/CentredDialog.h"

#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace velmoran {

// Qt centres a dialog by its frame, whose size the window system tells only
// once a window has one: before the first showing it guesses 10 pixels a
// side and 40 above, and the dialog would come out that much left of and
// above the centre. The client area, whose size is known, is placed
// instead: its centre on the centre of the screen that holds the owner,
// inside that screen.
void tCentredDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous()) return;
    const QScreen* screen = parentWidget() != nullptr ? parentWidget()->window()->screen() : nullptr;
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    const QRect room = screen->availableGeometry();
    QRect area = geometry();
    area.moveCenter(room.center());
    area.moveLeft(std::max(room.left(), std::min(area.left(), room.right() - area.width() + 1)));
    area.moveTop(std::max(room.top(), std::min(area.top(), room.bottom() - area.height() + 1)));
    setGeometry(area);
}

} // namespace velmoran

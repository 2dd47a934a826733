#include "ui/app/CentredDialog.h"

#include <QScreen>
#include <QShowEvent>

#include <algorithm>

namespace velmoran {

// Qt centres a dialog by its frame, whose size the window system tells only
// once a window has one: before the first showing it guesses 10 pixels a
// side and 40 above, unless a visible window shows a frame on both (a
// maximised one has none at its sides), and the dialog came out that much
// left of and above the centre. The client area, whose size is known, is
// placed instead: its centre on the owner's, inside the owner's screen.
void tCentredDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (event->spontaneous() || parentWidget() == nullptr) return;
    const QWidget& owner = *parentWidget()->window();
    QRect area = geometry();
    area.moveCenter(owner.geometry().center());
    if (const QScreen* screen = owner.screen(); screen != nullptr) {
        const QRect room = screen->availableGeometry();
        area.moveLeft(std::max(room.left(), std::min(area.left(), room.right() - area.width() + 1)));
        area.moveTop(std::max(room.top(), std::min(area.top(), room.bottom() - area.height() + 1)));
    }
    setGeometry(area);
}

} // namespace velmoran

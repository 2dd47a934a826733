/*
 * Reads, moves and hides the host's pointer through Qt, with hidden_ ensuring that each blank
 * override cursor pushed is popped once, at the latest by the destructor.
 */
#include "ui/app/CursorService.h"

#include <QCursor>
#include <QGuiApplication>

namespace velmoran {

tQtCursorService::~tQtCursorService() { SetVisible(true); }

QPoint tQtCursorService::Position() const { return QCursor::pos(); }

void tQtCursorService::SetPosition(QPoint position) { QCursor::setPos(position); }

void tQtCursorService::SetVisible(bool visible) {
    if (visible == !hidden_) return;
    hidden_ = !visible;
    if (hidden_)
        QGuiApplication::setOverrideCursor(Qt::BlankCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

} // namespace velmoran

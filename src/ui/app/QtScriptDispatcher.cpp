/*
 * Hands calls over to the target's thread.
 */
#include "ui/app/QtScriptDispatcher.h"

#include <QMetaObject>
#include <QObject>

namespace velmoran {

void tQtScriptDispatcher::Post(std::function<void()> call) {
    // Queued even when posted from that same thread.
    QMetaObject::invokeMethod(&target_, std::move(call), Qt::QueuedConnection);
}

} // namespace velmoran

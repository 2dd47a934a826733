#include "ui/app/HelpTexts.h"

#include <QFile>

namespace velmoran {

QString HelpText(const char* name, bool english) {
    QFile file(QStringLiteral(":/help/%1-%2.txt").arg(QLatin1String(name), english ? "en" : "ru"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

} // namespace velmoran

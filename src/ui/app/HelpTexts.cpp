/*
 * Loads a help text from the program's resources and joins its wrapped lines into paragraphs.
 * HelpText passes the decoded file to FlowParagraphs, which goes through the lines once and
 * carries forward only the column where the next line may continue the last one put out.
 */
#include "ui/app/HelpTexts.h"

#include <QFile>
#include <QStringList>

namespace velmoran {

namespace {

qsizetype Indentation(const QString& line) {
    qsizetype count = 0;
    while (count < line.size() && line[count] == ' ') ++count;
    return count;
}

// The column at which the text of a list item starts ("- ", "* ", "12. "),
// or -1 when the line starts no item.
qsizetype ItemTextColumn(const QString& line, qsizetype indentation) {
    qsizetype at = indentation;
    if (at + 1 < line.size() && (line[at] == '-' || line[at] == '*') && line[at + 1] == ' ') return at + 2;
    while (at < line.size() && line[at].isDigit()) ++at;
    // "12. Text" stops the digits at column 2 and gives 4, the column its continuation lines must
    // start at.
    if (at > indentation && at + 1 < line.size() && line[at] == '.' && line[at + 1] == ' ') return at + 2;
    return -1;
}

} // namespace

QString FlowParagraphs(const QString& text) {
    QStringList lines = text.split('\n');
    QStringList flowed;
    // Where a line must start to continue the last flowed line; -1 when
    // nothing may.
    qsizetype continuation = -1;
    for (QString& line : lines) {
        if (line.endsWith('\r')) line.chop(1);
        const qsizetype indentation = Indentation(line);
        if (indentation == line.size()) {
            flowed << QString();
            continuation = -1;
            continue;
        }
        const qsizetype item = ItemTextColumn(line, indentation);
        const bool tableRow = line.indexOf(QLatin1String("  "), indentation) >= 0;
        // An indentation is never negative, so -1 matches no line, and last() is reached only
        // after a line was put out.
        if (indentation == continuation && item < 0 && !tableRow) {
            flowed.last() += ' ' + line.mid(indentation);
            continue;
        }
        flowed << line;
        // "- one" gives 2, so "  two" joins it; an indented line that starts no item gives -1.
        continuation = tableRow ? -1 : item >= 0 ? item : indentation == 0 ? 0 : -1;
    }
    return flowed.join('\n');
}

QString HelpText(const char* name, bool english) {
    QFile file(QStringLiteral(":/help/%1-%2.txt").arg(QLatin1String(name), english ? "en" : "ru"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return FlowParagraphs(QString::fromUtf8(file.readAll()));
}

} // namespace velmoran

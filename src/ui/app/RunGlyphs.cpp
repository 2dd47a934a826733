/*
 * Paints a run button's picture on a transparent pixmap: a coloured symbol at the left and its
 * word beside it. The index divided by two picks the symbol and the remainder picks the language,
 * so the rows of kLooks and the cases of DrawSymbol must keep the same order. Each call draws
 * afresh and keeps nothing.
 */
#include "ui/app/RunGlyphs.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <array>

namespace velmoran {

namespace {

constexpr int kWidth = 76;
constexpr int kHeight = 24;
// Spans x 3 to 19 and y 4 to 20; the word starts 4 further right, at x 23.
constexpr QRectF kSymbol(3, 4, 16, 16);

struct tGlyphLook {
    const char* word; // UTF-8
    QColor color;
};

// By index over two: Start, Reset, Pause, Stop; Russian first.
const std::array<std::array<tGlyphLook, 2>, 4> kLooks = {{
    {{{"Старт", QColor(0x1E, 0x8C, 0x2A)}, {"Start", QColor(0x1E, 0x8C, 0x2A)}}},
    {{{"Сброс", QColor(0xD0, 0x7A, 0x10)}, {"Reset", QColor(0xD0, 0x7A, 0x10)}}},
    {{{"Пауза", QColor(0x22, 0x55, 0xC0)}, {"Pause", QColor(0x22, 0x55, 0xC0)}}},
    {{{"Стоп", QColor(0xC0, 0x22, 0x22)}, {"Stop", QColor(0xC0, 0x22, 0x22)}}},
}};

void DrawSymbol(QPainter& painter, int kind, const QColor& color) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    switch (kind) {
    case 0: // a triangle pointing right
        painter.drawPolygon(
            QPolygonF({kSymbol.topLeft() + QPointF(2, 0), kSymbol.bottomLeft() + QPointF(2, 0),
                       QPointF(kSymbol.right(), kSymbol.center().y())}));
        break;
    case 1: { // a circular arrow
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color, 2.5, Qt::SolidLine, Qt::FlatCap));
        const QRectF ring = kSymbol.adjusted(2, 2, -2, -2);
        // Qt counts sixteenths of a degree, counter-clockwise from three o'clock: the arc runs
        // from 60 to 350 degrees and leaves a gap at the right.
        painter.drawArc(ring, 60 * 16, 290 * 16);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        // The ring is centred on (11, 12), so the head's corners are (14, 3), (20, 6.5) and (14,
        // 10), over the arc's start.
        const QPointF tip(ring.center().x() + 3, ring.top() - 3);
        painter.drawPolygon(QPolygonF({tip, tip + QPointF(6, 3.5), tip + QPointF(0, 7)}));
        break;
    }
    case 2: // two bars
        painter.drawRect(QRectF(kSymbol.left() + 2, kSymbol.top(), 4.5, kSymbol.height()));
        painter.drawRect(QRectF(kSymbol.right() - 6.5, kSymbol.top(), 4.5, kSymbol.height()));
        break;
    default: // a square
        painter.drawRect(kSymbol.adjusted(1, 1, -1, -1));
        break;
    }
}

} // namespace

QPixmap RunGlyph(int index) {
    QPixmap pixmap(kWidth, kHeight);
    pixmap.fill(Qt::transparent);
    // Checked before the division, since -1 / 2 is 0 and would pass for the first row.
    if (index < 0 || index >= kRunGlyphCount) return pixmap;
    const tGlyphLook& look = kLooks[index / 2][index % 2];
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    DrawSymbol(painter, index / 2, look.color);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(12);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(look.color.darker(130));
    painter.drawText(QRectF(kSymbol.right() + 4, 0, kWidth - kSymbol.right() - 4, kHeight),
                     Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(look.word));
    return pixmap;
}

} // namespace velmoran

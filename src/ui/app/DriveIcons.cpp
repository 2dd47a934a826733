/*
 * Draws the drive pictures with QPainter on transparent pixmaps, so no image files are needed.
 * DriveIconPicture splits an icon number into a lamp state and a base state, then paints frame,
 * glyph, slot, latch and lamp in that order, later parts lying over earlier ones. DrawGlyph works
 * in fractions of the area it is given, which lets the caption picture reuse the same outlines at
 * a larger size.
 */
#include "ui/app/DriveIcons.h"

#include "ui/drives/DriveIconState.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>

namespace velmoran {

namespace {

constexpr QColor kFrame{0x80, 0x80, 0x80};
constexpr QColor kFace{0xE8, 0xE8, 0xE8};
constexpr QColor kGlyphLoaded{0x20, 0x20, 0x20};
constexpr QColor kGlyphEmpty{0x90, 0x90, 0x90};

// The kind's outline in Area, drawn with Ink's pen.
void DrawGlyph(QPainter& painter, int32_t kind, const QRectF& area, const QColor& ink) {
    // Saving and restoring keeps the glyph's antialiasing, pen and brush from leaking into what
    // the caller paints next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen scales with the glyph: about 0.9 pixels for the 11-pixel icon glyph and 1.7 for the
    // 20-pixel caption.
    painter.setPen(QPen(ink, area.width() / 12.0));
    painter.setBrush(Qt::NoBrush);
    const double x = area.left();
    const double y = area.top();
    const double w = area.width();
    const double h = area.height();
    switch (kind) {
    case 0: { // a floppy: cut corner, shutter, label
        // In the caption's area, 20 wide from (2, 2), the top edge ends at x 18.4 and the cut
        // meets the right side at y 5.6.
        QPolygonF body;
        body << QPointF(x, y) << QPointF(x + w * 0.82, y) << QPointF(x + w, y + h * 0.18)
             << QPointF(x + w, y + h) << QPointF(x, y + h);
        painter.drawPolygon(body);
        painter.drawRect(QRectF(x + w * 0.25, y, w * 0.45, h * 0.32));
        painter.drawRect(QRectF(x + w * 0.18, y + h * 0.55, w * 0.64, h * 0.45));
        break;
    }
    case 1: // a hard disk: case, platter, arm
        painter.drawRoundedRect(area, w * 0.12, h * 0.12);
        painter.drawEllipse(QRectF(x + w * 0.15, y + h * 0.12, w * 0.6, h * 0.6));
        painter.drawLine(QPointF(x + w * 0.45, y + h * 0.42), QPointF(x + w * 0.88, y + h * 0.88));
        break;
    case 2: { // a cartridge: body with a notch, contacts below
        QPolygonF body;
        body << QPointF(x, y) << QPointF(x + w * 0.35, y) << QPointF(x + w * 0.35, y + h * 0.12)
             << QPointF(x + w * 0.65, y + h * 0.12) << QPointF(x + w * 0.65, y) << QPointF(x + w, y)
             << QPointF(x + w, y + h * 0.75) << QPointF(x, y + h * 0.75);
        painter.drawPolygon(body);
        for (int pin = 0; pin < 4; ++pin) {
            // Contacts stand at 0.15, 0.38, 0.61 and 0.84 of the width, and run from the body's
            // lower edge to the bottom of the area.
            const double px = x + w * (0.15 + pin * 0.23);
            painter.drawLine(QPointF(px, y + h * 0.75), QPointF(px, y + h));
        }
        break;
    }
    case 3: // a cassette: two reels and the tape window
        painter.drawRoundedRect(area, w * 0.08, h * 0.08);
        painter.drawEllipse(QRectF(x + w * 0.14, y + h * 0.22, w * 0.24, h * 0.3));
        painter.drawEllipse(QRectF(x + w * 0.62, y + h * 0.22, w * 0.24, h * 0.3));
        painter.drawLine(QPointF(x + w * 0.22, y + h), QPointF(x + w * 0.32, y + h * 0.7));
        painter.drawLine(QPointF(x + w * 0.32, y + h * 0.7), QPointF(x + w * 0.68, y + h * 0.7));
        painter.drawLine(QPointF(x + w * 0.68, y + h * 0.7), QPointF(x + w * 0.78, y + h));
        break;
    case 4: // a disc and its hole
        painter.drawEllipse(area);
        painter.drawEllipse(QRectF(x + w * 0.4, y + h * 0.4, w * 0.2, h * 0.2));
        break;
    // Also catches a kind outside the known range, so a glyph is drawn for every value.
    default: { // a program file: a page with a folded corner and lines
        QPolygonF page;
        page << QPointF(x + w * 0.1, y) << QPointF(x + w * 0.65, y) << QPointF(x + w * 0.9, y + h * 0.25)
             << QPointF(x + w * 0.9, y + h) << QPointF(x + w * 0.1, y + h);
        painter.drawPolygon(page);
        for (int line = 0; line < 3; ++line) {
            const double ly = y + h * (0.42 + line * 0.18);
            painter.drawLine(QPointF(x + w * 0.25, ly), QPointF(x + w * 0.75, ly));
        }
        break;
    }
    }
    painter.restore();
}

} // namespace

QPixmap DriveIconPicture(int32_t kind, int32_t icon) {
    using Look = tDriveIconLook;
    // Lit pictures fill two ranges: from diLitOffset up to but not including diUndetected, and
    // from diUndetectedLit upwards.
    const bool lit = (icon >= diLitOffset && icon < diUndetected) || icon >= diUndetectedLit;
    int32_t state = icon;
    // Each lit icon is folded onto its dark twin, so the tests below deal with base states alone.
    // The second range moves down by the gap between the two undetected numbers: diUndetectedLit
    // itself becomes diUndetected.
    if (icon >= diLitOffset && icon < diUndetected) state = icon - diLitOffset;
    if (icon >= diUndetectedLit) state = icon - (diUndetectedLit - diUndetected);
    // Both of these states count as loaded and latched, so they get the dark glyph and the latch
    // bar as well.
    const bool undetected = state == diUndetected || state == diUnreported;
    const bool loaded = undetected || state == diLoadedLatched || state == diLoaded;
    const bool latched = undetected || state == diLoadedLatched || state == diEmptyLatched;

    QPixmap picture(47, 16);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(kFrame);
    painter.setBrush(kFace);
    // The half-pixel offset centres the one-pixel pen on pixel centres, so the outline fills the
    // 47 x 16 picture without being clipped.
    painter.drawRoundedRect(QRectF(0.5, 0.5, 46, 15), 2, 2);
    DrawGlyph(painter, kind, QRectF(3, 2.5, 11, 11), loaded ? kGlyphLoaded : kGlyphEmpty);

    // The slot: dark while empty, the medium's colour while loaded.
    QColor medium = Look::kEmptySlot;
    // The order matters: loaded is also true for the two special states, so their colours must be
    // assigned after the ordinary one.
    if (loaded) medium = Look::kMedium;
    if (state == diUndetected) medium = Look::kUndetectedMedium;
    if (state == diUnreported) medium = Look::kUnreportedMedium;
    painter.setPen(Qt::NoPen);
    painter.setBrush(medium);
    painter.drawRect(QRect(17, 4, 20, 8));
    if (latched) {
        painter.setBrush(Look::kLatch);
        // The bar covers columns 33 to 36, the slot's last four, and stands one pixel above and
        // below it. It must be painted after the slot, and it leaves kMediumSpot at column 24
        // uncovered.
        painter.drawRect(QRect(33, 3, 4, 10));
    }
    // Switched on only now, so that the slot and latch keep hard pixel edges while the lamp is
    // round.
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(kFrame, 1));
    painter.setBrush(lit ? Look::kLampLit : Look::kLampDark);
    painter.drawEllipse(QRectF(38.5, 4.5, 6, 6));
    return picture;
}

QPixmap DrivePanelCaptionPicture(int32_t kind) {
    QPixmap picture(24, 24);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    DrawGlyph(painter, kind, QRectF(2, 2, 20, 20), QColor(0x40, 0x40, 0x60));
    return picture;
}

} // namespace velmoran

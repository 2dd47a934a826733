/*
 * Draws into a 32-bit back image and shows it through a widget that copies the image when it
 * repaints. Attaching makes the image before the view, which holds a reference to the member
 * itself; a resized pass makes a new image, and showing a pass schedules a repaint. Clearing and
 * blitting write scan lines directly, limited to DrawableArea because no painter clips for them.
 * Blit maps each axis through a tStretchAxis, once per column for the whole blit and once per
 * line.
 */
#include "ui/surfaces/NoxRasterCanvas2D.h"

#include "gfx/NoxBitmap.h"
#include "gfx/NoxMath.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cstring>

namespace velmoran {

namespace {

// Shows the back image as it stands; it covers the whole view, so nothing
// behind needs painting first.
class tRasterView final : public QWidget {
public:
    explicit tRasterView(const QImage& image) : image_(image) {
        // With both attributes set Qt paints no background first, so paintEvent has to cover the
        // whole exposed region, including any part beyond the image.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, image_);
        // The control may have grown since the last pass made the image.
        for (const QRect& uncovered : QRegion(event->rect()).subtracted(image_.rect()))
            painter.fillRect(uncovered, Qt::black);
    }

private:
    // Refers to the canvas's member, so an image assigned there later is what the next paint
    // shows; the canvas must outlive the view.
    const QImage& image_;
};

// One axis of a stretched blit, rectangles inclusive and in any order: the
// source pixel that each destination pixel takes, sampled at the pixel's
// centre.
class tStretchAxis {
public:
    tStretchAxis(int32_t sourceFrom, int32_t sourceTo, int32_t destFrom, int32_t destTo)
        : sourceFrom_(sourceFrom), sourceStep_(sourceTo >= sourceFrom ? 1 : -1),
          sourceCount_(int64_t{sourceTo >= sourceFrom ? sourceTo - sourceFrom : sourceFrom - sourceTo} + 1),
          destFrom_(destFrom), destStep_(destTo >= destFrom ? 1 : -1),
          destCount_(int64_t{destTo >= destFrom ? destTo - destFrom : destFrom - destTo} + 1) {}

    // For a pixel within the destination the offset runs from 0 to destCount_ - 1, which keeps the
    // result inside the source rectangle. Stretching source 0..1 over destination 0..3 gives 2/8,
    // 6/8, 10/8 and 14/8, so pixels 0, 0, 1, 1; source 1..0 gives 1, 1, 0, 0.
    int32_t SourceOf(int32_t destPixel) const {
        const int64_t offset = int64_t{destPixel - destFrom_} * destStep_;
        return sourceFrom_ +
               static_cast<int32_t>((2 * offset + 1) * sourceCount_ / (2 * destCount_)) * sourceStep_;
    }
    double Scale() const { return static_cast<double>(destCount_) / static_cast<double>(sourceCount_); }

private:
    int32_t sourceFrom_, sourceStep_;
    int64_t sourceCount_;
    int32_t destFrom_, destStep_;
    int64_t destCount_;
};

} // namespace

TNoxRasterCanvas2D::TNoxRasterCanvas2D(uint8_t kind) : TNoxCanvas2D(kind) {}

// Runs while this class's overrides and members still exist; from the base destructor a virtual
// call would no longer reach DetachFrom.
TNoxRasterCanvas2D::~TNoxRasterCanvas2D() { Reset(); }

QWidget* TNoxRasterCanvas2D::View() const { return view_; }

bool TNoxRasterCanvas2D::AttachTo(QWidget& /*control*/) {
    MakeBackImage();
    view_ = new tRasterView(backImage_);
    PlaceView(*view_);
    return true;
}

void TNoxRasterCanvas2D::DetachFrom() {
    // The QPointer turns null when its widget is destroyed elsewhere, and deleting null does
    // nothing. The view goes before the image it refers to.
    delete view_; // already gone when the control was destroyed
    backImage_ = QImage();
}

void TNoxRasterCanvas2D::MakeBackImage() {
    if (Width() <= 0 || Height() <= 0) {
        // A null image has an empty rectangle, so DrawableArea is empty and clearing or blitting
        // writes nothing.
        backImage_ = QImage();
        return;
    }
    backImage_ = QImage(Width(), Height(), QImage::Format_RGB32);
    backImage_.fill(SurfaceColorToPixel(BackColor()) | 0xFF000000u);
}

void TNoxRasterCanvas2D::BeginPass(bool /*keepState*/, bool resized) {
    // Without a resize the image keeps the pixels of the previous pass.
    if (resized) MakeBackImage();
}

void TNoxRasterCanvas2D::ShowPass() { view_->update(); }

QRect TNoxRasterCanvas2D::DrawableArea() const {
    const QRect image = backImage_.rect();
    // Equal Left and Right stand for no clip. Otherwise Right and Bottom are exclusive while
    // QRect's corner points are inclusive, hence the - 1: a clip from 10 to 20 covers columns 10
    // to 19.
    if (clipRect_.Left == clipRect_.Right) return image; // no clip
    return image.intersected(
        QRect(QPoint(clipRect_.Left, clipRect_.Top), QPoint(clipRect_.Right - 1, clipRect_.Bottom - 1)));
}

void TNoxRasterCanvas2D::ClearToBackColor() {
    const QRect area = DrawableArea();
    const uint32_t pixel = SurfaceColorToPixel(BackColor()) | 0xFF000000u;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(backImage_.scanLine(y));
        std::fill(row + area.left(), row + area.right() + 1, pixel);
    }
}

void TNoxRasterCanvas2D::SetClipRect(const tScreenRect& rect) {
    // A rectangle empty on either axis removes the clip; it does not block drawing.
    if (rect.Left == rect.Right || rect.Top == rect.Bottom)
        clipRect_ = {};
    else
        clipRect_ = Normalised(rect);
}

void TNoxRasterCanvas2D::Blit(const tNoxGDI32Bitmap& bitmap, const tScreenRect& source,
                              const tScreenRect& dest, tNoxMatrix2D* matrix) {
    const tScreenRect s = Normalised(source);
    const tScreenRect d = Normalised(dest);
    // These early returns leave the matrix as the caller passed it.
    if (s.Left >= bitmap.Width() || s.Right < 0 || s.Top >= bitmap.Height() || s.Bottom < 0) return;
    if (d.Left >= Width() || d.Right < 0 || d.Top >= Height() || d.Bottom < 0) return;

    // Takes the rectangles as given, not normalised: reversing one of them mirrors the picture on
    // that axis, reversing both cancels out.
    const tStretchAxis columns(source.Left, source.Right, dest.Left, dest.Right);
    const tStretchAxis rows(source.Top, source.Bottom, dest.Top, dest.Bottom);
    // Filled before the clip is considered, so a blit that is clipped away entirely still updates
    // it. The scales are positive even when the picture is mirrored.
    if (matrix != nullptr) {
        matrix->Reset();
        matrix->Scale(columns.Scale(), rows.Scale());
        matrix->Translate(d.Left - s.Left, d.Top - s.Top);
    }

    // The destination pixels inside the image and the clip whose source
    // pixels lie inside the bitmap; the mapping is monotonic, so they form
    // one run per axis.
    const QRect area = DrawableArea().intersected(QRect(QPoint(d.Left, d.Top), QPoint(d.Right, d.Bottom)));
    if (area.isEmpty()) return;
    sourceColumns_.clear();
    int32_t firstX = area.right() + 1;
    for (int32_t x = area.left(); x <= area.right(); ++x) {
        const int32_t column = columns.SourceOf(x);
        // Destination pixels that map outside the bitmap are skipped and keep what the back image
        // held.
        if (column < 0 || column >= bitmap.Width()) continue;
        if (sourceColumns_.empty()) firstX = x;
        sourceColumns_.push_back(column);
    }
    if (sourceColumns_.empty()) return;
    const size_t count = sourceColumns_.size();
    const int32_t* sourceColumns = sourceColumns_.data();

    // No accepted row is -1, so the first line is always converted and previous is set before
    // memcpy reads it.
    int32_t previousRow = -1;
    uint32_t* previous = nullptr;
    for (int32_t y = area.top(); y <= area.bottom(); ++y) {
        const int32_t row = rows.SourceOf(y);
        if (row < 0 || row >= bitmap.Height()) continue;
        uint32_t* out = reinterpret_cast<uint32_t*>(backImage_.scanLine(y)) + firstX;
        if (row == previousRow) {
            std::memcpy(out, previous, count * sizeof(uint32_t)); // an enlarged row repeats
        } else {
            // Byte 3 carries the chips' marks; the image wants it opaque.
            const uint32_t* in = SourceRow(bitmap, row);
            for (size_t i = 0; i < count; ++i) out[i] = in[sourceColumns[i]] | 0xFF000000u;
        }
        previousRow = row;
        previous = out;
    }
}

} // namespace velmoran

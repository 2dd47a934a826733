/*
 * Carries the states shared by the surface kinds: attached or not, inside a pass or not, and the
 * size taken from the control. The public calls check and update these states, then hand the
 * kind-specific work to the virtual hooks. A frame runs through BeginDraw, the drawing calls and
 * EndDraw, which shows it.
 */
#include "ui/surfaces/NoxCanvas2D.h"

#include "gfx/NoxBitmap.h"

#include <QEvent>

#include <algorithm>
#include <cmath>

namespace velmoran {

namespace {

// Keeps a view the size of its parent: the main window sizes the control,
// and the view must cover it.
class tFillParent final : public QObject {
public:
    // The view owns this filter, so both go together. The view must already have its parent, which
    // is read here.
    explicit tFillParent(QWidget& view) : QObject(&view), view_(view) {
        view.parentWidget()->installEventFilter(this);
        view.setGeometry(view.parentWidget()->rect());
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == view_.parentWidget() && event->type() == QEvent::Resize)
            view_.setGeometry(view_.parentWidget()->rect());
        // False lets the control handle the resize event as well.
        return false;
    }

private:
    QWidget& view_;
};

} // namespace

tScreenRect Normalised(const tScreenRect& rect) {
    return {std::min(rect.Left, rect.Right), std::min(rect.Top, rect.Bottom), std::max(rect.Left, rect.Right),
            std::max(rect.Top, rect.Bottom)};
}

const uint32_t* TNoxCanvas2D::SourceRow(const tNoxGDI32Bitmap& bitmap, int32_t row) {
    // In a bitmap 8 rows high, source row 0 is Rows()[7] and row 7 is Rows()[0]. The row isn't
    // checked, so it must lie within 0 to Height - 1.
    return bitmap.Rows()[bitmap.Height() - 1 - row];
}

void TNoxCanvas2D::PlaceView(QWidget& view) {
    // The parent comes first, as the filter below reads it. Changing the parent also hides a
    // widget, hence the show at the end.
    view.setParent(control_);
    view.setAttribute(Qt::WA_TransparentForMouseEvents);
    new tFillParent(view);
    view.show();
}

bool TNoxCanvas2D::Attach(QWidget* control) {
    if (attached_) Reset();
    if (control == nullptr) return false;
    control_ = control;
    width_ = control->width();
    height_ = control->height();
    // Control and size are set before this call so that the kind can use them, for instance
    // through PlaceView; a failure takes them back.
    if (!AttachTo(*control)) {
        control_ = nullptr;
        width_ = 0;
        height_ = 0;
        return false;
    }
    attached_ = true;
    return true;
}

void TNoxCanvas2D::Detach() {
    if (!attached_) return;
    // The pass must end while the surface is still attached, or EndDraw would return without
    // showing it.
    EndDraw();
    DetachFrom();
    control_ = nullptr;
    attached_ = false;
}

void TNoxCanvas2D::Reset() {
    EndDraw();
    Detach();
    control_ = nullptr;
    width_ = 0;
    height_ = 0;
    drawing_ = false;
    clipRect_ = {};
}

bool TNoxCanvas2D::BeginDraw(bool keepState) {
    // The control pointer turns null when the widget is destroyed, while attached_ stays true, so
    // both are tested.
    if (!attached_ || drawing_ || control_ == nullptr) return false;
    const bool resized = control_->width() != width_ || control_->height() != height_;
    width_ = control_->width();
    height_ = control_->height();
    BeginPass(keepState, resized);
    drawing_ = true;
    return true;
}

void TNoxCanvas2D::EndDraw() {
    if (!attached_ || !drawing_) return;
    drawing_ = false;
    if (control_ != nullptr) ShowPass();
}

void TNoxCanvas2D::Refresh() {
    if (BeginDraw(false)) EndDraw();
}

void TNoxCanvas2D::SetBackColor(uint32_t color) {
    const bool changed = color != backColor_;
    // Stored before the clear, so that the clear finds the new colour.
    backColor_ = color;
    if (drawing_ && changed) ClearToBackColor();
}

void TNoxCanvas2D::SetPenWidth(float width) {
    // Clamp would let not-a-number through, since its comparisons are all false. A width of 12.5
    // becomes 10, and -1 becomes 0.
    penWidth_ = std::isnan(width) ? 0.0f : std::clamp(width, 0.0f, 10.0f);
}

void TNoxCanvas2D::DrawBitmapRect(const tNoxGDI32Bitmap& bitmap, const tScreenRect& source,
                                  const tScreenRect& dest, tNoxMatrix2D* matrix) {
    if (!attached_ || control_ == nullptr || bitmap.Width() <= 0 || bitmap.Height() <= 0) return;
    Blit(bitmap, source, dest, matrix);
}

} // namespace velmoran

#include "ui/surfaces/NoxGLCanvas2D.h"

#include "gfx/NoxBitmap.h"
#include "gfx/NoxMath.h"

#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions_2_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QOpenGLWidget>
#include <QTimer>

#include <cmath>
#include <cstring>

namespace velmoran {

namespace {

bool contextFailureForced = false;

// The largest bitmap side a context of the surface's format takes, or 0 when
// no such context can be made here.
int32_t ProbeMaxSide() {
    if (contextFailureForced) return 0;
    QOpenGLContext context;
    context.setFormat(TNoxGLCanvas2D::Format());
    if (!context.create()) return 0;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return 0;
    int32_t maxSide = 0;
    if (auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(&context);
        gl != nullptr && gl->initializeOpenGLFunctions()) {
        GLint size = 0;
        gl->glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        maxSide = size;
    }
    context.doneCurrent();
    return maxSide;
}

} // namespace

// Draws into its framebuffer at once when a pass asks, once its context is
// made; the framebuffer keeps its content between paints (partial updates),
// so a pass that keeps its state draws over the previous one, and a paint
// only composes what is there. A framebuffer made anew (the first one, or
// after a resize) gets the back colour and the last frame again.
class TNoxGLCanvas2D::tView final : public QOpenGLWidget {
public:
    explicit tView(TNoxGLCanvas2D& canvas) : canvas_(canvas) {
        setFormat(Format());
        setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    }

    // The context made current for drawing primitives, or null while the
    // view has none.
    QOpenGLFunctions_2_1* BeginDrawing() {
        if (gl_ == nullptr || !isValid()) return nullptr;
        makeCurrent();
        Prepare();
        return gl_;
    }
    void EndDrawing() { doneCurrent(); }

    // Clears to the back colour (within the clip) or draws the frame now, or
    // when not yet possible, at the first paint.
    void Render(bool clear) {
        if (gl_ == nullptr || !isValid()) {
            redrawPending_ = true;
            return;
        }
        makeCurrent();
        Prepare();
        if (clear)
            Clear();
        else
            DrawFrame();
        doneCurrent();
    }

protected:
    void initializeGL() override {
        gl_ = nullptr;
        if (!contextFailureForced && context() != nullptr && context()->isValid()) {
            auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_2_1>(context());
            if (gl != nullptr && gl->initializeOpenGLFunctions()) gl_ = gl;
        }
        if (gl_ == nullptr) canvas_.NoteContextFailure();
    }

    void resizeGL(int /*width*/, int /*height*/) override { redrawPending_ = true; }

    void paintGL() override {
        if (gl_ == nullptr || !redrawPending_) return;
        redrawPending_ = false;
        Prepare();
        gl_->glDisable(GL_SCISSOR_TEST); // nothing outside the clip is kept yet
        Clear();
        if (canvas_.hasFrame_) {
            Prepare();
            DrawFrame();
        }
    }

private:
    // Viewport, projection and scissor box of the surface as it stands.
    void Prepare() {
        QOpenGLFunctions_2_1& gl = *gl_;
        const double ratio = devicePixelRatioF();
        const double height = canvas_.Height();
        gl.glViewport(0, 0, static_cast<GLsizei>(std::lround(width() * ratio)),
                      static_cast<GLsizei>(std::lround(this->height() * ratio)));
        // Surface rows top-down: y = Height - 1 on the bottom edge, -1 on the top.
        gl.glMatrixMode(GL_PROJECTION);
        gl.glLoadIdentity();
        gl.glOrtho(0, canvas_.Width(), 0, -height, -1, 1);
        gl.glTranslated(0, 1 - height, 0);
        gl.glMatrixMode(GL_MODELVIEW);
        gl.glLoadIdentity();
        gl.glDisable(GL_BLEND);
        gl.glDisable(GL_DITHER);
        const tScreenRect& clip = canvas_.ClipRect();
        if (clip.Left == clip.Right) {
            gl.glDisable(GL_SCISSOR_TEST);
        } else {
            gl.glEnable(GL_SCISSOR_TEST);
            gl.glScissor(std::lround(clip.Left * ratio), std::lround(clip.Top * ratio),
                         std::lround((clip.Right - clip.Left) * ratio),
                         std::lround((clip.Bottom - clip.Top) * ratio));
        }
    }

    void Clear() {
        const uint32_t back = canvas_.BackColor();
        gl_->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        gl_->glClearColor((back & 0xFF) / 255.0f, (back >> 8 & 0xFF) / 255.0f, (back >> 16 & 0xFF) / 255.0f,
                          1.0f);
        gl_->glClear(GL_COLOR_BUFFER_BIT);
    }

    void DrawFrame() {
        QOpenGLFunctions_2_1& gl = *gl_;
        const tGLPlacement& frame = canvas_.frame_;
        const double ratio = devicePixelRatioF();
        // Byte 3 of a frame pixel carries the chips' marks: the colour
        // buffer's alpha stays as the clear left it.
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
        gl.glPixelStorei(GL_UNPACK_ROW_LENGTH, frame.Columns);
        gl.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        gl.glWindowPos2d(frame.RasterX * ratio, (canvas_.Height() - 1 - frame.RasterRow) * ratio);
        gl.glPixelZoom(static_cast<GLfloat>(frame.ZoomX * ratio), static_cast<GLfloat>(frame.ZoomY * ratio));
        gl.glDrawPixels(frame.Columns, frame.Rows, GL_BGRA, GL_UNSIGNED_BYTE, canvas_.framePixels_.data());
        gl.glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }

    TNoxGLCanvas2D& canvas_;
    QOpenGLFunctions_2_1* gl_ = nullptr;
    bool redrawPending_ = true;
};

TNoxGLCanvas2D::TNoxGLCanvas2D() : TNoxCanvas2D(sckOpenGL) {
    // Coarse curves until asked for finer ones.
    quality_ = 0;
}

TNoxGLCanvas2D::~TNoxGLCanvas2D() { Reset(); }

QSurfaceFormat TNoxGLCanvas2D::Format() {
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(2, 1);
    format.setProfile(QSurfaceFormat::CompatibilityProfile);
    format.setSwapBehavior(QSurfaceFormat::DoubleBuffer);
    format.setRedBufferSize(8);
    format.setGreenBufferSize(8);
    format.setBlueBufferSize(8);
    return format;
}

void TNoxGLCanvas2D::ForceContextFailure(bool force) { contextFailureForced = force; }

QWidget* TNoxGLCanvas2D::View() const { return view_; }

QOpenGLWidget* TNoxGLCanvas2D::GLView() const { return view_; }

bool TNoxGLCanvas2D::AttachTo(QWidget& /*control*/) {
    placements_.Clear();
    contextFailed_ = false;
    hasFrame_ = false;
    maxSide_ = ProbeMaxSide();
    if (maxSide_ <= 0) return false;
    view_ = new tView(*this);
    PlaceView(*view_);
    return true;
}

void TNoxGLCanvas2D::DetachFrom() {
    placements_.Clear();
    hasFrame_ = false;
    delete view_; // already gone when the control was destroyed
}

void TNoxGLCanvas2D::NoteContextFailure() {
    contextFailed_ = true;
    // The owner may replace this surface, view and all: not from inside the
    // view's own initialisation, nor from an event of the view. The view
    // lives exactly as long as the surface stays attached.
    QTimer::singleShot(0, QCoreApplication::instance(), [this, view = QPointer<tView>(view_)] {
        if (view != nullptr && OnContextFailure) OnContextFailure(*this);
    });
}

QOpenGLFunctions_2_1* TNoxGLCanvas2D::BeginGL() {
    if (!Drawing() || view_ == nullptr) return nullptr;
    return view_->BeginDrawing();
}

void TNoxGLCanvas2D::EndGL() {
    if (view_ != nullptr) view_->EndDrawing();
}

void TNoxGLCanvas2D::BeginPass(bool keepState, bool resized) {
    if (!keepState || resized) ClearToBackColor();
}

void TNoxGLCanvas2D::ShowPass() { view_->update(); }

void TNoxGLCanvas2D::ClearToBackColor() {
    hasFrame_ = false;
    if (view_ != nullptr) view_->Render(true);
}

void TNoxGLCanvas2D::SetClipRect(const tScreenRect& rect) {
    if (rect.Left == rect.Right || rect.Top == rect.Bottom) {
        clipRect_ = {};
        return;
    }
    clipRect_ = Normalised({rect.Left, Height() - rect.Top, rect.Right, Height() - rect.Bottom});
}

void TNoxGLCanvas2D::Blit(const tNoxGDI32Bitmap& bitmap, const tScreenRect& source, const tScreenRect& dest,
                          tNoxMatrix2D* matrix) {
    bool recomputed = false;
    const tGLPlacement* placement = placements_.Place(
        {bitmap.Width(), bitmap.Height(), source, dest, Width(), Height(), maxSide_}, recomputed);
    if (recomputed) ClearToBackColor();
    if (placement == nullptr) return;
    if (matrix != nullptr) {
        matrix->Reset();
        matrix->Scale(std::fabs(placement->ZoomX), std::fabs(placement->ZoomY));
        matrix->Translate(placement->RasterX, placement->RasterRow);
    }
    // Source rows count up from the bottom line, so the block's rows lie in
    // memory from its last row on, ascending: the order glDrawPixels reads.
    frame_ = *placement;
    framePixels_.resize(static_cast<size_t>(frame_.Columns) * frame_.Rows);
    for (int32_t i = 0; i < frame_.Rows; ++i)
        std::memcpy(&framePixels_[static_cast<size_t>(i) * frame_.Columns],
                    SourceRow(bitmap, frame_.LastRow - i) + frame_.FirstColumn,
                    sizeof(uint32_t) * frame_.Columns);
    hasFrame_ = true;
    if (view_ != nullptr) view_->Render(false);
}

} // namespace velmoran

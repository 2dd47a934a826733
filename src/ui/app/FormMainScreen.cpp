// The main window's screen: the black centre panel, the screen panel the
// drawing surface is attached to and laid out in while a machine runs, and
// the message a pending start or reset shows on the stopped screen.
#include "emu/Emu.h"
#include "ui/app/EmuScreenLayout.h"
#include "ui/app/FormMain.h"
#include "ui/app/QtText.h"
#include "ui/surfaces/NoxCanvas2DFactory.h"
#include "ui/surfaces/NoxGLCanvas2D.h"
#include "ui/texts/InterfaceTexts.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include <exception>
#include <functional>
#include <utility>

namespace velmoran {

namespace {

constexpr int kMessagePixels = 37;
// The message sits this far above the screen's middle.
constexpr int kMessageRise = 30;

// A widget painted by its owner: the screen message over the surface.
class tPaintedWidget final : public QWidget {
public:
    tPaintedWidget(QWidget* parent, std::function<void(QWidget&)> paint)
        : QWidget(parent), paint_(std::move(paint)) {}

protected:
    void paintEvent(QPaintEvent* /*event*/) override { paint_(*this); }

private:
    std::function<void(QWidget&)> paint_;
};

// The surface starts black rather than in its own first colour: set inside
// a pass, the back colour clears it.
void SetBlackBack(TNoxCanvas2D& canvas) {
    const bool drawing = canvas.BeginDraw(false);
    canvas.SetBackColor(0);
    if (drawing) canvas.EndDraw();
}

void MakeBlack(QWidget& widget) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, Qt::black);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

} // namespace

void TMainForm::buildScreen() {
    centerPanel_ = new QWidget(this);
    centerPanel_->setObjectName(QStringLiteral("MainCenterPanel"));
    MakeBlack(*centerPanel_);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(kMessagePixels);
    font.setBold(true);
    centerPanel_->setFont(font);
    setCentralWidget(centerPanel_);
    // The window's focus rests here, and the menu bar gives it back here
    // when it lets go of the keyboard.
    centerPanel_->setFocusPolicy(Qt::ClickFocus);
    centerPanel_->setFocus();

    emuScreen_ = new QWidget(centerPanel_);
    emuScreen_->setObjectName(QStringLiteral("EmuScreen"));
    MakeBlack(*emuScreen_);
    screenPainter_ =
        new tPaintedWidget(emuScreen_, [this](QWidget& painter) { paintScreenMessage(painter); });
    screenPainter_->setAttribute(Qt::WA_TransparentForMouseEvents);
    screenPainter_->hide();
    for (QWidget* widget : {centerPanel_, emuScreen_}) {
        widget->installEventFilter(this);
        widget->setMouseTracking(true);
    }
}

void TMainForm::CreateScreenCanvas(uint8_t kind) {
    if (canvas_ && canvas_->Kind() == kind) return;
    canvas_.reset();
    std::exception_ptr error;
    try {
        canvas_ = MakeCanvas2D(kind);
        if (canvas_->Attach(emuScreen_)) {
            SetBlackBack(*canvas_);
            if (auto* gl = dynamic_cast<TNoxGLCanvas2D*>(canvas_.get())) {
                // A context that turns out unusable later gives way to a
                // raster surface as well.
                gl->OnContextFailure = {[](void* self, TNoxGLCanvas2D& /*canvas*/) {
                                            static_cast<TMainForm*>(self)->replaceWithRasterCanvas();
                                        },
                                        this};
            }
            canvas_->View()->setVisible(Computer.Running());
            screenPainter_->raise();
            return;
        }
    } catch (...) {
        error = std::current_exception();
    }
    replaceWithRasterCanvas();
    if (error) std::rethrow_exception(error);
}

// Falls back silently: the machine runs on a raster surface of Kind 0.
void TMainForm::replaceWithRasterCanvas() {
    canvas_.reset();
    canvas_ = MakeCanvas2D(sckGDI);
    if (canvas_->Attach(emuScreen_)) SetBlackBack(*canvas_);
    if (QWidget* view = canvas_->View()) view->setVisible(Computer.Running());
    screenPainter_->raise();
    if (Computer.Running()) Computer.Repaint();
}

tEmuScreenCanvas* TMainForm::ScreenCanvas() { return canvas_.get(); }

void TMainForm::LayoutEmuScreen() {
    if (emuScreen_ == nullptr) return;
    if (!Computer.Running()) {
        emuScreen_->setGeometry(centerPanel_->rect());
        emuScreen_->show();
        return;
    }
    const tEmuScreenGeometry screen = velmoran::LayoutEmuScreen(centerPanel_->width(), centerPanel_->height(),
                                                                Computer.LastHeight(), Computer.LastAspect());
    if (!screen.Visible) {
        emuScreen_->hide();
        return;
    }
    emuScreen_->show();
    const QRect geometry(screen.Left, screen.Top, screen.Width, screen.Height);
    if (emuScreen_->geometry() != geometry) emuScreen_->setGeometry(geometry);
}

QString TMainForm::ScreenMessage() const {
    if (Computer.Running() || !resetTimer_.isActive() || !flags_.ShowScreenMessages()) return {};
    const tMessageTexts& texts = CurrentTexts().Messages;
    return FromUtf8(resetPending_ ? texts.Reboot : texts.Launch);
}

// While stopped the screen shows black, or the message of a pending start;
// the surface's view shows only while a machine runs.
void TMainForm::updateScreenMessage() {
    const bool running = Computer.Running();
    if (canvas_ && canvas_->View() != nullptr) canvas_->View()->setVisible(running);
    screenPainter_->setGeometry(emuScreen_->rect());
    screenPainter_->setVisible(!running);
    screenPainter_->raise();
}

void TMainForm::EmuScreenPaint() {
    if (Computer.Running()) {
        // The last frame again; errors are swallowed there.
        Computer.Repaint();
        return;
    }
    if (screenPainter_->isVisible()) screenPainter_->repaint();
}

void TMainForm::paintScreenMessage(QWidget& painter) {
    QPainter canvas(&painter);
    canvas.fillRect(painter.rect(), Qt::black);
    const QString text = ScreenMessage();
    if (text.isEmpty()) return;
    canvas.setFont(centerPanel_->font());
    canvas.setPen(Qt::red);
    const QFontMetrics metrics(centerPanel_->font());
    const int width = metrics.horizontalAdvance(text);
    const int height = metrics.height();
    const int x = (emuScreen_->width() - width) / 2;
    const int y = (emuScreen_->height() - height) / 2 - kMessageRise;
    canvas.drawText(QRect(x, y, width, height), Qt::AlignLeft | Qt::AlignTop, text);
}

} // namespace velmoran

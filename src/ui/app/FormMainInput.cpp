// The main window's keyboard and mouse for the machine. Keys: an
// application event filter sees every key before any widget does and, while
// the machine takes keys, sends it to the machine by its virtual-key code
// and keeps it from shortcuts and menus (F11 and F12 excepted). Mouse: a
// click on the screen captures the pointer, hides it and keeps it at the
// screen's centre; every move is then sent as a relative motion.
//
// The screen panel holds the window's focus. The menu bar takes it while it
// holds the keyboard (after Escape has closed its menu, or Alt), its title
// framed, and gives it back when the hold ends; a click elsewhere in the
// window, the machine taking the keys and the window going inactive end the
// hold too, so that the bar never keeps the focus without its frame.
#include "emu/Emu.h"
#include "ui/app/CursorService.h"
#include "ui/app/FormMain.h"
#include "ui/app/HostKeys.h"
#include "ui/app/KeyStatePoll.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMouseEvent>
#include <QResizeEvent>

namespace velmoran {

bool TMainForm::MapHostKey(uint16_t virtualKey, uint8_t& code) {
    return velmoran::MapHostKey(virtualKey, code);
}

bool TMainForm::machineTakesKeys() const {
    return Computer.Running() && !Computer.Paused() && isActiveWindow();
}

bool TMainForm::machineTakesMouse() const { return machineTakesKeys() && appActive(); }

bool TMainForm::onMenuTitle(const QEvent& mouseEvent) const {
    const QPoint at = static_cast<const QMouseEvent&>(mouseEvent).position().toPoint();
    return menuBar()->actionAt(at) != nullptr;
}

void TMainForm::menuBarLetsGo() {
    if (focusWidget() == menuBar() && QApplication::activePopupWidget() == nullptr)
        centerPanel_->setFocus(Qt::OtherFocusReason);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
    const bool screen = watched == centerPanel_ || watched == emuScreen_;
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride: return filterKey(static_cast<QKeyEvent&>(*event));
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A click on a title opens its menu; anywhere else in the window it
        // ends the bar's hold.
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget != nullptr && widget->window() == this && (widget != menuBar() || !onMenuTitle(*event)))
            menuBarLetsGo();
        if (!screen) break;
        EmuScreenMouseDown(static_cast<QMouseEvent*>(event)->button());
        return true;
    case QEvent::MouseButtonRelease:
        if (!screen) break;
        EmuScreenMouseUp(static_cast<QMouseEvent*>(event)->button());
        return true;
    case QEvent::MouseMove:
        if (!screen) break;
        EmuScreenPainterMouseMove(static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        return true;
    case QEvent::Resize:
        if (watched == centerPanel_) {
            LayoutEmuScreen();
            // The last frame again at the new size.
            if (Computer.Running()) Computer.Repaint();
        } else if (watched == emuScreen_) {
            screenPainter_->setGeometry(emuScreen_->rect());
        }
        break;
    case QEvent::Show:
    case QEvent::Hide:
        if (watched == windows_.Console || watched == windows_.Editor) syncToolWindowChecks();
        break;
    default: break;
    }
    return QMainWindow::eventFilter(watched, event);
}

bool TMainForm::filterKey(QKeyEvent& event) {
    const QEvent::Type type = event.type();
    const uint16_t virtualKey = HostVirtualKey({.Keysym = event.nativeVirtualKey(),
                                                .ScanCode = event.nativeScanCode(),
                                                .QtKey = event.key(),
                                                .Keypad = event.modifiers().testFlag(Qt::KeypadModifier)});
    // A key the machine holds goes up wherever its release lands.
    if (type == QEvent::KeyRelease && !event.isAutoRepeat() && keysDown_.erase(virtualKey) != 0)
        Computer.KeyEvent(virtualKey, false);
    if (!isActiveWindow()) return false;
    if (type == QEvent::KeyPress && virtualKey == vkLeftWindows) releaseMouseCapture();
    if (!machineTakesKeys() || virtualKey == vkF11 || virtualKey == vkF12) return false;
    if (type == QEvent::ShortcutOverride) {
        // No shortcut or menu mnemonic fires: the key is the machine's.
        event.accept();
        return true;
    }
    // The machine sees one press and one release, whatever the host repeats.
    // Print Screen is the poll's alone: its events come or not as the
    // desktop pleases.
    if (type == QEvent::KeyPress && virtualKey != 0 && virtualKey != vkPrintScreen && !event.isAutoRepeat() &&
        keysDown_.insert(virtualKey).second)
        Computer.KeyEvent(virtualKey, true);
    return true;
}

// Only while the machine takes keys: a box a machine script shows from
// inside the run is a window of its own, and no key handler runs under it.
void TMainForm::pollKeys() {
    if (!machineTakesKeys()) return;
    tPolledKeyStates down{};
    if (!keyPoll_->Read(down)) return;
    for (size_t i = 0; i < kPolledKeys.size(); ++i) Computer.KeyEvent(kPolledKeys[i], down[i]);
}

void TMainForm::releaseHeldKeys() {
    const std::set<uint16_t> held = std::move(keysDown_);
    keysDown_.clear();
    for (const uint16_t virtualKey : held) Computer.KeyEvent(virtualKey, false);
    for (const uint16_t virtualKey : kPolledKeys) Computer.KeyEvent(virtualKey, false);
}

void TMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::ActivationChange || isActiveWindow()) return;
    menuBarLetsGo();
    cursor_->SetVisible(true);
    releaseHeldKeys();
}

// ---- mouse ----------------------------------------------------------------------------------------------

bool TMainForm::MouseCaptured() const {
    return emuScreen_ != nullptr && QWidget::mouseGrabber() == emuScreen_;
}

QPoint TMainForm::screenCentre() const {
    return emuScreen_->mapToGlobal(QPoint(emuScreen_->width() / 2, emuScreen_->height() / 2));
}

void TMainForm::releaseMouseCapture() {
    if (MouseCaptured()) emuScreen_->releaseMouse();
    cursor_->SetVisible(true);
}

void TMainForm::EmuScreenMouseDown(Qt::MouseButton button) {
    if (!machineTakesMouse()) {
        mouseButtons_ = 0;
        releaseMouseCapture();
        return;
    }
    switch (button) {
    case Qt::LeftButton: mouseButtons_ |= 1; break;
    case Qt::RightButton: mouseButtons_ |= 2; break;
    case Qt::MiddleButton:
        if (MouseCaptured()) {
            releaseMouseCapture();
            return;
        }
        break; // captures without a button bit
    default: return;
    }
    sendMouseButtons();
}

// A machine with a mouse handler holds the pointer and hears the buttons.
void TMainForm::sendMouseButtons() {
    if (!Computer.HasMouseHandler()) return;
    cursor_->SetVisible(false);
    if (!MouseCaptured()) {
        emuScreen_->grabMouse();
        cursor_->SetPosition(screenCentre());
    }
    Computer.MouseEvent(mouseButtons_, 0, 0);
}

void TMainForm::EmuScreenMouseUp(Qt::MouseButton button) {
    if (!machineTakesMouse()) {
        mouseButtons_ = 0;
        releaseMouseCapture();
        return;
    }
    switch (button) {
    case Qt::LeftButton: mouseButtons_ &= ~1; break;
    case Qt::RightButton: mouseButtons_ &= ~2; break;
    default: return;
    }
    sendMouseButtons();
}

void TMainForm::EmuScreenPainterMouseMove(QPoint globalPosition) {
    if (!Computer.Running() || Computer.Paused()) {
        mouseButtons_ = 0;
        return;
    }
    if (!MouseCaptured()) return;
    const QPoint centre = screenCentre();
    const int32_t dx = globalPosition.x() - centre.x();
    const int32_t dy = globalPosition.y() - centre.y();
    if ((dx == 0 && dy == 0) || !Computer.HasMouseHandler()) return;
    if (isActiveWindow() && appActive()) cursor_->SetVisible(false);
    cursor_->SetPosition(centre);
    Computer.MouseEvent(mouseButtons_, dx, dy);
}

// Each key-timer tick: the pointer is given back when the program or the
// window lost the focus or the pointer left the screen.
void TMainForm::checkMouseCapture() {
    if (emuScreen_ == nullptr) return;
    const QPoint local = emuScreen_->mapFromGlobal(cursor_->Position());
    const bool outside = local.x() < 0 || local.y() < 0 || local.x() >= emuScreen_->width() ||
                         local.y() >= emuScreen_->height();
    // Another window, also one of ours, takes the pointer back at once.
    if (!isActiveWindow() || !appActive() || outside) releaseMouseCapture();
}

void TMainForm::updateScreenCursor() {
    const bool pointing = Computer.Running() && !Computer.Paused() && Computer.HasMouseHandler();
    const Qt::CursorShape shape = pointing ? Qt::PointingHandCursor : Qt::ForbiddenCursor;
    for (QWidget* widget : {centerPanel_, emuScreen_})
        if (widget != nullptr && widget->cursor().shape() != shape) widget->setCursor(shape);
}

} // namespace velmoran

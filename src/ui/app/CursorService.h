// The host's mouse pointer as the main window uses it while the screen holds
// the mouse: where it is, putting it back at the screen's centre, and
// hiding it. Behind an interface so that tests can watch and move it.
#pragma once

#include <QPoint>

namespace velmoran {

class tCursorService {
public:
    virtual ~tCursorService() = default;

    // In desktop coordinates.
    virtual QPoint Position() const = 0;
    virtual void SetPosition(QPoint position) = 0;
    virtual bool Visible() const = 0;
    // Repeated calls do not pile up: one call of either kind undoes the other.
    virtual void SetVisible(bool visible) = 0;
};

// The real pointer: QCursor's position and a blank application cursor.
// Moving it needs a window system that allows it (X11 does).
class tQtCursorService final : public tCursorService {
public:
    ~tQtCursorService() override;

    QPoint Position() const override;
    void SetPosition(QPoint position) override;
    bool Visible() const override { return !hidden_; }
    void SetVisible(bool visible) override;

private:
    // One blank override cursor at most, so the stack never grows.
    bool hidden_ = false;
};

} // namespace velmoran

// A dialog that opens centred on the screen (the one that holds its owner
// window) every time it is shown, the first time too: the About, README and
// What's New dialogs.
#pragma once

#include <QDialog>

namespace velmoran {

class tCentredDialog : public QDialog {
public:
    explicit tCentredDialog(QWidget* owner, Qt::WindowFlags flags = {}) : QDialog(owner, flags) {}

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace velmoran

// The What's New dialog; its text comes with the Help dialogs.
#pragma once

#include <QDialog>

namespace velmoran {

class TWhatsNewForm final : public QDialog {
public:
    explicit TWhatsNewForm(QWidget* owner) : QDialog(owner) {}
};

} // namespace velmoran

// The README dialog; its text comes with the Help dialogs.
#pragma once

#include <QDialog>

namespace velmoran {

struct tInterfaceTexts;

class TReadmeForm final : public QDialog {
public:
    explicit TReadmeForm(QWidget* owner) : QDialog(owner) {}

    void ApplyTexts(const tInterfaceTexts& texts);
};

} // namespace velmoran

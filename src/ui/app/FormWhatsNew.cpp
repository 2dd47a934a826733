#include "ui/app/FormWhatsNew.h"

#include "ui/app/PausingDialog.h"

#include <QPushButton>

namespace velmoran {

TWhatsNewForm::TWhatsNewForm(QWidget* owner) : tTextPagesDialog(owner, "whatsnew", 548, 470) {}

void TWhatsNewForm::ShowWhatsNew(bool english) {
    setWindowTitle(english ? QStringLiteral("What's New ?") : QString::fromUtf8("Что нового ?"));
    ChoosePage(english);
    ExecPausingMachine(*this);
}

void TWhatsNewForm::showEvent(QShowEvent* event) {
    tTextPagesDialog::showEvent(event);
    // A button that cannot take the focus leaves it where it is.
    if (OKButton().isEnabled()) OKButton().setFocus();
}

} // namespace velmoran

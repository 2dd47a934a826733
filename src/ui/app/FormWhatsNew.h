// The What's New dialog: the program's version history, newest version
// first, in English and Russian; only the current language's page shows.
#pragma once

#include "ui/app/TextPagesDialog.h"

namespace velmoran {

class TWhatsNewForm final : public tTextPagesDialog {
public:
    explicit TWhatsNewForm(QWidget* owner);

    // Shows the dialog modally in the language, pausing a running machine
    // meanwhile; the focus starts on OK.
    void ShowWhatsNew(bool english);

protected:
    void showEvent(QShowEvent* event) override;
};

} // namespace velmoran

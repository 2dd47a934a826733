// The About dialog: the program's name over three pages in each language
// (about, acknowledgements, licence), of which only the current language's
// show, and an OK button.
#pragma once

#include "ui/app/CentredDialog.h"

class QLabel;
class QPushButton;
class QTabWidget;

namespace velmoran {

struct tInterfaceTexts;

class TAboutForm final : public tCentredDialog {
public:
    explicit TAboutForm(QWidget* owner);

    // Shows the pages of the language of Texts, hides the others and selects
    // the first page shown.
    void ApplyTexts(const tInterfaceTexts& texts);
    // Shows the dialog modally, pausing a running machine meanwhile.
    void ShowAbout();

    QTabWidget& Pages() { return *pages_; }
    QLabel& AppName() { return *appName_; }
    QPushButton& OKButton() { return *ok_; }

private:
    QLabel* appName_;
    QTabWidget* pages_;
    QPushButton* ok_;
};

} // namespace velmoran

// A fixed-size dialog of two read-only text pages, English and Russian, of
// which only the current language's tab shows, and an OK button: the README
// and What's New dialogs.
#pragma once

#include "ui/app/CentredDialog.h"

class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace velmoran {

class tTextPagesDialog : public tCentredDialog {
public:
    // Resource is the texts' base name (see HelpText); the client area is
    // Width x Height.
    tTextPagesDialog(QWidget* owner, const char* resource, int width, int height);

    QTabWidget& TextPages() { return *pages_; }
    QPlainTextEdit& EnglishText() { return *englishText_; }
    QPlainTextEdit& RussianText() { return *russianText_; }
    QPushButton& OKButton() { return *ok_; }

    // Selects the language's page, shows its tab and hides the other.
    void ChoosePage(bool english);

private:
    QTabWidget* pages_;
    QPlainTextEdit* englishText_;
    QPlainTextEdit* russianText_;
    QPushButton* ok_;
};

} // namespace velmoran

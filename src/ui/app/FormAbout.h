// The About dialog: three pages in each language, of which only the current
// language's show. The pages' texts come with the Help dialogs.
#pragma once

#include <QDialog>

class QTabWidget;

namespace velmoran {

struct tInterfaceTexts;

class TAboutForm final : public QDialog {
public:
    explicit TAboutForm(QWidget* owner);

    // Shows the pages of the language of Texts, hides the others and selects
    // the first page shown.
    void ApplyTexts(const tInterfaceTexts& texts);
    QTabWidget& Pages() { return *pages_; }

private:
    QTabWidget* pages_;
};

} // namespace velmoran

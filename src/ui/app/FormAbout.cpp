#include "ui/app/FormAbout.h"

#include "ui/app/QtText.h"
#include "ui/texts/InterfaceTexts.h"

#include <QTabWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace velmoran {

namespace {

// The English pages come first, the Russian ones after them.
constexpr int kPagesPerLanguage = 3;

} // namespace

TAboutForm::TAboutForm(QWidget* owner) : QDialog(owner), pages_(new QTabWidget(this)) {
    for (const tInterfaceTexts* texts : {&EnglishTexts(), &RussianTexts()})
        for (const std::string_view title : texts->Captions.AboutPages)
            pages_->addTab(new QTextBrowser(pages_), FromUtf8(title));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
}

void TAboutForm::ApplyTexts(const tInterfaceTexts& texts) {
    const int first = &texts == &RussianTexts() ? kPagesPerLanguage : 0;
    for (int page = 0; page < pages_->count(); ++page)
        pages_->setTabVisible(page, page >= first && page < first + kPagesPerLanguage);
    pages_->setCurrentIndex(first);
}

} // namespace velmoran

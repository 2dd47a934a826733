/*
 * Builds a fixed-size dialog once with all six help pages in it, then switches language by hiding
 * tabs instead of rebuilding them. The constructor adds the tabs in a fixed order, and ApplyTexts
 * relies on that order to find a language's block by index. Until ApplyTexts has run, the tabs of
 * both languages are visible. ShowAbout hands the dialog to ExecPausingMachine, and OK ends it
 * through accept.
 */
#include "ui/app/FormAbout.h"

#include "ui/app/HelpTexts.h"
#include "ui/app/PausingDialog.h"
#include "ui/app/QtText.h"
#include "ui/texts/InterfaceTexts.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace velmoran {

namespace {

// The English pages come first, the Russian ones after them.
constexpr int kPagesPerLanguage = 3;
constexpr int kWidth = 480;
constexpr int kHeight = 400;

// The About page: the text's lines centred.
QWidget* MakeAboutPage(QWidget* parent, const QString& text) {
    auto* panel = new QWidget(parent);
    auto* layout = new QVBoxLayout(panel);
    auto* label = new QLabel(text, panel);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    return panel;
}

QWidget* MakeMemoPage(QWidget* parent, const QString& text) {
    auto* memo = new QPlainTextEdit(parent);
    memo->setReadOnly(true);
    memo->setPlainText(text);
    return memo;
}

} // namespace

TAboutForm::TAboutForm(QWidget* owner)
    : tCentredDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      appName_(new QLabel(QStringLiteral("Velmoran"), this)), pages_(new QTabWidget(this)) {
    setModal(true);
    setWindowTitle(QStringLiteral(" "));
    QFont font = this->font();
    font.setBold(true);
    setFont(font);
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, QColor(0x00, 0x80, 0x80)); // teal
    setPalette(palette);

    QFont titleFont(QStringLiteral("DejaVu Sans"));
    titleFont.setPixelSize(27);
    titleFont.setBold(true);
    appName_->setFont(titleFont);
    appName_->setAlignment(Qt::AlignCenter);
    // A style sheet colour wins over the palette, so the name is maroon while the page labels take
    // the teal set above.
    appName_->setStyleSheet(QStringLiteral("color: #800000;")); // maroon

    // The loop order fixes the tab indexes: English at 0 to 2, Russian at 3 to 5. Titles come from
    // each language's own table, so they need no update on a language change.
    for (const bool english : {true, false}) {
        const tInterfaceTexts& texts = english ? EnglishTexts() : RussianTexts();
        const auto& titles = texts.Captions.AboutPages;
        pages_->addTab(MakeAboutPage(pages_, HelpText("about", english)), FromUtf8(titles[0]));
        pages_->addTab(MakeMemoPage(pages_, HelpText("acknowledgements", english)), FromUtf8(titles[1]));
        pages_->addTab(MakeMemoPage(pages_, HelpText("license", english)), FromUtf8(titles[2]));
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(appName_);
    layout->addWidget(pages_);
    layout->addWidget(buttons);
    setFixedSize(kWidth, kHeight);
}

void TAboutForm::ApplyTexts(const tInterfaceTexts& texts) {
    // The language is told by address, not by content: a copy of the Russian texts would count as
    // English. For RussianTexts() itself first is 3, so tabs 3, 4 and 5 show and 0, 1 and 2 hide.
    const int first = &texts == &RussianTexts() ? kPagesPerLanguage : 0;
    for (int page = 0; page < pages_->count(); ++page)
        pages_->setTabVisible(page, page >= first && page < first + kPagesPerLanguage);
    pages_->setCurrentIndex(first);
}

void TAboutForm::ShowAbout() { ExecPausingMachine(*this); }

} // namespace velmoran

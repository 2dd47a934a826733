/*
 * Builds both language pages up front and afterwards only switches which tab is visible. Until
 * ChoosePage is called both tabs show, so it belongs before the dialog is opened. The widgets are
 * owned through their Qt parents, and the stored pointers are valid as long as the dialog.
 */
#include "ui/app/TextPagesDialog.h"

#include "ui/app/HelpTexts.h"

#include <QDialogButtonBox>
#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace velmoran {

namespace {

constexpr int kTextPixels = 12;
constexpr int kEnglishPage = 0;
constexpr int kRussianPage = 1;

QPlainTextEdit* MakeTextPage(QWidget* parent, const QString& text) {
    auto* view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    // Long lines wrap: the page scrolls up and down only.
    view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // A bar that is always there keeps the wrapping width the same for short and long texts.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    // The hint makes Qt look for another fixed-width font when the named one is not installed.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(kTextPixels);
    view->setFont(font);
    view->setPlainText(text);
    return view;
}

} // namespace

tTextPagesDialog::tTextPagesDialog(QWidget* owner, const char* resource, int width, int height)
    : tCentredDialog(owner), pages_(new QTabWidget(this)) {
    setModal(true);
    englishText_ = MakeTextPage(pages_, HelpText(resource, true));
    russianText_ = MakeTextPage(pages_, HelpText(resource, false));
    // The order of these two calls must match kEnglishPage and kRussianPage.
    pages_->addTab(englishText_, QStringLiteral("English"));
    pages_->addTab(russianText_, QString::fromUtf8("Русский"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pages_);
    layout->addWidget(buttons);
    setFixedSize(width, height);
}

void tTextPagesDialog::ChoosePage(bool english) {
    const int shown = english ? kEnglishPage : kRussianPage;
    // Shown before the other is hidden, so that one tab is visible throughout.
    pages_->setTabVisible(shown, true);
    pages_->setTabVisible(shown == kEnglishPage ? kRussianPage : kEnglishPage, false);
    pages_->setCurrentIndex(shown);
}

} // namespace velmoran

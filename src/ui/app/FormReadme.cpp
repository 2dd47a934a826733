/*
 * Runs the README as a modal dialog: ShowReadme picks the language's page before the dialog opens,
 * and ApplyTexts replaces the fixed title set at construction.
 */
#include "ui/app/FormReadme.h"

#include "ui/app/PausingDialog.h"
#include "ui/app/QtText.h"
#include "ui/texts/InterfaceTexts.h"

namespace velmoran {

TReadmeForm::TReadmeForm(QWidget* owner) : tTextPagesDialog(owner, "readme", 531, 471) {
    setWindowTitle(QStringLiteral("README"));
}

void TReadmeForm::ApplyTexts(const tInterfaceTexts& texts) {
    setWindowTitle(FromUtf8(texts.Captions.ReadmeWindow));
}

void TReadmeForm::ShowReadme(bool english) {
    ChoosePage(english);
    ExecPausingMachine(*this);
}

} // namespace velmoran

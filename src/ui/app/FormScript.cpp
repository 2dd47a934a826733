#include "ui/app/FormScript.h"

#include "ui/app/QtText.h"
#include "ui/texts/InterfaceTexts.h"

namespace velmoran {

TEditorForm::TEditorForm(QWidget* owner) : QWidget(owner, Qt::Tool) {}

void TEditorForm::ApplyTexts(const tInterfaceTexts& texts) {
    setWindowTitle(FromUtf8(texts.Captions.mnuScriptEditor));
}

} // namespace velmoran

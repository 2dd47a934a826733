#include "ui/app/FormConsole.h"

#include "ui/app/QtText.h"
#include "ui/texts/InterfaceTexts.h"

namespace velmoran {

// A tool window of the main window: it stays above it and closes with it.
TConsoleForm::TConsoleForm(QWidget* owner) : QWidget(owner, Qt::Tool) {}

void TConsoleForm::ApplyTexts(const tInterfaceTexts& texts) {
    setWindowTitle(FromUtf8(texts.Captions.ConsoleWindow));
}

} // namespace velmoran

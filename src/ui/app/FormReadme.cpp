#include "ui/app/FormReadme.h"

#include "ui/app/QtText.h"
#include "ui/texts/InterfaceTexts.h"

namespace velmoran {

void TReadmeForm::ApplyTexts(const tInterfaceTexts& texts) {
    setWindowTitle(FromUtf8(texts.Captions.ReadmeWindow));
}

} // namespace velmoran

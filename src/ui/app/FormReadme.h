// The README dialog: what the program does and how to use it, in English
// and Russian; only the current language's page shows.
#pragma once

#include "ui/app/TextPagesDialog.h"

namespace velmoran {

struct tInterfaceTexts;

class TReadmeForm final : public tTextPagesDialog {
public:
    explicit TReadmeForm(QWidget* owner);

    void ApplyTexts(const tInterfaceTexts& texts);
    // Shows the dialog modally in the language, pausing a running machine
    // meanwhile.
    void ShowReadme(bool english);
};

} // namespace velmoran

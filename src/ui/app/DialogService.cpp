/*
 * Gives a question without a caption the current language's warning or question text, then passes
 * it on to the dialog service's own AskYesNo.
 */
#include "ui/app/DialogService.h"

#include "ui/texts/InterfaceTexts.h"

namespace velmoran {

bool AskYesNo(tDialogService& dialogs, std::string_view text, std::string_view caption, tQuestionKind kind) {
    if (caption.empty()) {
        const tMessageTexts& messages = CurrentTexts().Messages;
        caption = kind == tQuestionKind::Warning ? messages.Warning : messages.Question;
    }
    return dialogs.AskYesNo(text, caption, kind);
}

} // namespace velmoran

// The program's message boxes: QMessageBox over the main window, and above
// the debug console (see AboveTheConsole.h).
#pragma once

#include "ui/app/DialogService.h"

class QWidget;

namespace velmoran {

class tQtDialogService final : public tDialogService {
public:
    // Boxes are centred on Parent once it is set.
    void SetParent(QWidget* parent) { parent_ = parent; }

    void ShowMessage(std::string_view text) override;
    void ShowMessageOver(QWidget& owner, std::string_view text) override;
    bool AskYesNo(std::string_view text, std::string_view caption, tQuestionKind kind) override;
    void ShowWarning(std::string_view text, std::string_view caption) override;
    void ShowError(std::string_view text, std::string_view caption) override;
    // Qt's own dialog, not the desktop's: the same on every desktop, and
    // its filters ignore case, so DISK.IMG is listed under *.img.
    std::optional<std::string> ChooseFileToOpen(const tOpenFileRequest& request) override;

private:
    void showMessage(QWidget* parent, std::string_view text);

    QWidget* parent_ = nullptr;
};

} // namespace velmoran

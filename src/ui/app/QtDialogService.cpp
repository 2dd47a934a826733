#include "ui/app/QtDialogService.h"

#include "ui/app/AboveTheConsole.h"
#include "ui/app/QtText.h"
#include "ui/app/QuitSignals.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QMessageBox>
#include <QString>

#include <cstdio>

namespace velmoran {

namespace {

int Exec(QDialog& dialog) {
    KeepAboveWindowsOnTop(dialog);
    return dialog.exec();
}

// Once the session asked the program to quit, nobody waits for a box.
bool PrintedForQuit(std::string_view text) {
    if (!QuitRequested()) return false;
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
    return true;
}

// A box with an OK button, Icon and Caption.
void ShowCaptioned(QWidget* parent, QMessageBox::Icon icon, std::string_view text, std::string_view caption) {
    if (PrintedForQuit(text)) return;
    QMessageBox box(icon, FromUtf8(caption), FromUtf8(text), QMessageBox::Ok, parent);
    Exec(box);
}

} // namespace

void tQtDialogService::ShowMessage(std::string_view text) { showMessage(parent_, text); }

void tQtDialogService::ShowMessageOver(QWidget& owner, std::string_view text) {
    if (!owner.isVisible()) {
        showMessage(parent_, text);
        return;
    }
    showMessage(&owner, text);
    // When the box closes the window system may make the main window
    // active, or none; the user goes on where the box came from.
    owner.activateWindow();
}

void tQtDialogService::showMessage(QWidget* parent, std::string_view text) {
    if (PrintedForQuit(text)) return;
    // Script errors break their lines with CR LF.
    QString message = FromUtf8(text);
    message.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(QMessageBox::Information, QStringLiteral("Velmoran"), message, QMessageBox::Ok, parent);
    Exec(box);
}

bool tQtDialogService::AskYesNo(std::string_view text, std::string_view caption, tQuestionKind kind) {
    if (QuitRequested()) return false;
    const QMessageBox::Icon icon =
        kind == tQuestionKind::Warning ? QMessageBox::Warning : QMessageBox::Question;
    QMessageBox box(icon, FromUtf8(caption), FromUtf8(text), QMessageBox::Yes | QMessageBox::No, parent_);
    return Exec(box) == QMessageBox::Yes;
}

void tQtDialogService::ShowWarning(std::string_view text, std::string_view caption) {
    ShowCaptioned(parent_, QMessageBox::Warning, text, caption);
}

void tQtDialogService::ShowError(std::string_view text, std::string_view caption) {
    ShowCaptioned(parent_, QMessageBox::Critical, text, caption);
}

namespace {

// "*.*" stands for every file, those without an extension too, as the
// filter texts mean it; the dialog's own model would want a dot in the name.
void MatchEveryFileForStarDotStar(QFileDialog& dialog) {
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr) return;
    QStringList patterns = model->nameFilters();
    if (!patterns.contains(QStringLiteral("*.*"))) return;
    for (QString& pattern : patterns)
        if (pattern == QStringLiteral("*.*")) pattern = QStringLiteral("*");
    model->setNameFilters(patterns);
}

} // namespace

std::optional<std::string> tQtDialogService::ChooseFileToOpen(const tOpenFileRequest& request) {
    if (QuitRequested()) return std::nullopt;
    QFileDialog dialog(parent_, FromUtf8(request.Title), FromUtf8(request.Folder));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    QStringList filters;
    for (const std::string& filter : request.Filters) filters << FromUtf8(filter);
    dialog.setNameFilters(filters);
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                     [&dialog] { MatchEveryFileForStarDotStar(dialog); });
    if (!filters.isEmpty()) dialog.selectNameFilter(filters.first());
    MatchEveryFileForStarDotStar(dialog);
    if (Exec(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return ToUtf8(dialog.selectedFiles().first());
}

} // namespace velmoran

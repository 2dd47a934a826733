// Modal boxes as the program asks for them. The program's windows reach
// message boxes and questions only through this interface, so that tests
// record them instead of waiting for a click; the program itself installs
// tQtDialogService. Every box lies above every window of the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace velmoran {

enum class tQuestionKind : bool { Question, Warning };

// What the open-file dialog shows.
struct tOpenFileRequest {
    std::string Title;
    std::string Folder;               // where it starts
    std::vector<std::string> Filters; // "Name (*.a *.b)", the first chosen
};

class tDialogService {
public:
    tDialogService() = default;
    virtual ~tDialogService() = default;
    tDialogService(const tDialogService&) = delete;
    tDialogService& operator=(const tDialogService&) = delete;

    // A box with an OK button and the program's title as its caption.
    virtual void ShowMessage(std::string_view text) = 0;
    // The same box belonging to Owner, a window of the program other than
    // the main window: on top of it, and Owner active again once the box
    // closes. A hidden Owner leaves the box to the main window.
    virtual void ShowMessageOver(QWidget& owner, std::string_view text) = 0;
    // A box with Yes and No buttons and the icon of Kind; true on Yes.
    virtual bool AskYesNo(std::string_view text, std::string_view caption, tQuestionKind kind) = 0;
    // A box with an OK button, the warning icon and Caption.
    virtual void ShowWarning(std::string_view text, std::string_view caption) = 0;
    // A box with an OK button, the error icon and Caption.
    virtual void ShowError(std::string_view text, std::string_view caption) = 0;
    // Asks for one existing file; nothing when the user cancels.
    virtual std::optional<std::string> ChooseFileToOpen(const tOpenFileRequest& request) = 0;
};

// AskYesNo with an empty Caption replaced by the interface text "Warning" or
// "Question" in the current language.
bool AskYesNo(tDialogService& dialogs, std::string_view text, std::string_view caption, tQuestionKind kind);

} // namespace velmoran

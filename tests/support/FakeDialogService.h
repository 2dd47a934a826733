// A dialog service that records every box instead of showing it, and
// answers questions with a preset answer.
#pragma once

#include "ui/app/DialogService.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velmoran::test {

class FakeDialogService final : public tDialogService {
public:
    struct Question {
        std::string text;
        std::string caption;
        tQuestionKind kind;
    };

    // A box with a caption of its own.
    struct Box {
        std::string text;
        std::string caption;
    };

    // Every box's text, whichever window it belonged to.
    std::vector<std::string> messages;
    std::vector<Question> questions;
    std::vector<Box> warnings;
    std::vector<Box> errors;
    std::vector<tOpenFileRequest> openFileRequests;
    bool answer = true;
    // The file the open-file dialog answers with; nothing cancels it.
    std::optional<std::string> chosenFile;
    // Called while the open-file dialog is "open".
    std::function<void()> whileChoosing;
    // Called while an error or warning box is "open".
    std::function<void()> whileShowing;

    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    void ShowMessageOver(QWidget& /*owner*/, std::string_view text) override { messages.emplace_back(text); }
    bool AskYesNo(std::string_view text, std::string_view caption, tQuestionKind kind) override {
        questions.push_back({std::string(text), std::string(caption), kind});
        return answer;
    }
    void ShowWarning(std::string_view text, std::string_view caption) override {
        warnings.push_back({std::string(text), std::string(caption)});
        if (whileShowing) whileShowing();
    }
    void ShowError(std::string_view text, std::string_view caption) override {
        errors.push_back({std::string(text), std::string(caption)});
        if (whileShowing) whileShowing();
    }
    std::optional<std::string> ChooseFileToOpen(const tOpenFileRequest& request) override {
        openFileRequests.push_back(request);
        if (whileChoosing) whileChoosing();
        return chosenFile;
    }
};

} // namespace velmoran::test

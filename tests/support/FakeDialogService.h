// A dialog service that records every box instead of showing it, and
// answers questions with a preset answer.
#pragma once

#include "ui/app/DialogService.h"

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

    std::vector<std::string> messages;
    std::vector<Question> questions;
    bool answer = true;

    void ShowMessage(std::string_view text) override { messages.emplace_back(text); }
    bool AskYesNo(std::string_view text, std::string_view caption, tQuestionKind kind) override {
        questions.push_back({std::string(text), std::string(caption), kind});
        return answer;
    }
};

} // namespace velmoran::test

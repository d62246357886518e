#pragma once
// A prompter for tests that drive the real dialogs: messages are recorded and
// answered OK; dialogs go to the registered Qt faces.

#include "platform/ui/MessageBoxFace.h"

#include <string>
#include <vector>

namespace testing_support {

class FacePrompter final : public platform::Prompter {
public:
    FacePrompter() : m_previous(platform::SetPrompter(this)) {}
    ~FacePrompter() override { platform::SetPrompter(m_previous); }
    FacePrompter(const FacePrompter&) = delete;
    FacePrompter& operator=(const FacePrompter&) = delete;
    platform::MessageAnswer Message(const std::string& text, const std::string&, platform::MessageButtons,
                                    platform::MessageIcon) override
    {
        messages.push_back(text);
        return platform::MessageAnswer::Ok;
    }
    bool RunDialog(const std::string& name, platform::PromptData& data) override
    {
        return platform::ui::QtPrompter::Instance().RunDialog(name, data);
    }
    std::vector<std::string> messages;

private:
    platform::Prompter* m_previous;
};

} // namespace testing_support

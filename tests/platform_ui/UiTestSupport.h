#pragma once
// Shared helpers of the user-interface layer's tests: the application made
// once for the whole test program, a prompter that records messages, and
// image comparison helpers.
#include "platform/Prompter.h"

#include <QImage>

#include <string>
#include <vector>

namespace uitest {

// A prompter that records every message and answers from a queue (default:
// the first button).
class RecordingPrompter final : public platform::Prompter {
public:
    RecordingPrompter() { m_previous = platform::SetPrompter(this); }
    ~RecordingPrompter() override { platform::SetPrompter(m_previous); }

    struct Shown {
        std::string text;
        std::string caption;
        platform::MessageButtons buttons;
        platform::MessageIcon icon;
    };
    std::vector<Shown> shown;
    std::vector<platform::MessageAnswer> answers;

    platform::MessageAnswer Message(const std::string& text, const std::string& caption,
                                    platform::MessageButtons buttons, platform::MessageIcon icon) override
    {
        shown.push_back({text, caption, buttons, icon});
        if (!answers.empty()) {
            auto a = answers.front();
            answers.erase(answers.begin());
            return a;
        }
        return platform::MessageAnswer::Ok;
    }
    bool RunDialog(const std::string&, platform::PromptData&) override { return false; }

private:
    platform::Prompter* m_previous = nullptr;
};

// Writes image to $TEST_UNDECLARED_OUTPUTS_DIR or the build's test folder as
// name.png, so a failing drawing can be looked at; returns the path.
std::string SaveForInspection(const QImage& image, const std::string& name);

// Text picture of the pixels of image in rect: one character per pixel,
// chosen by legend (colour -> character; '?' for any other colour).
std::string Picture(const QImage& image, int x0, int y0, int width, int height,
                    const std::vector<std::pair<QRgb, char>>& legend);

} // namespace uitest

#pragma once
// What every fuzz target shares: the fuzzer's input written to a file in a
// private temporary folder, which is also the program's data, program and
// results folder, so that a target opens the input the way the program does
// and whatever the program writes beside it stays in that folder. The
// folder is removed when the process ends. Messages and dialogs are answered
// without a word (first button, dialogs cancelled), progress runs silently.
#include "platform/Prompter.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// Answers every message without a word (Yes to a question, Cancel to a
// retry, OK otherwise) and cancels every dialog.
class QuietPrompter : public platform::Prompter {
public:
    platform::MessageAnswer Message(const std::string&, const std::string&, platform::MessageButtons buttons,
                                    platform::MessageIcon) override
    {
        switch (buttons) {
        case platform::MessageButtons::YesNo:
        case platform::MessageButtons::YesNoCancel:
            return platform::MessageAnswer::Yes;
        case platform::MessageButtons::RetryCancel:
            return platform::MessageAnswer::Cancel;
        default:
            return platform::MessageAnswer::Ok;
        }
    }
    bool RunDialog(const std::string&, platform::PromptData&) override { return false; }
};


// The private folder, with a trailing '/'; made and set as the program's
// folders at the first call.
const std::string& Folder();

// Writes size bytes of data as Folder() + name (replacing what was there)
// and returns that path.
std::string WriteInput(const std::uint8_t* data, std::size_t size, const std::string& name);

} // namespace fuzzing

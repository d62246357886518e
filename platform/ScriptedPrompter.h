#pragma once
// A prompter for tests and batches: answers message boxes and engine dialogs
// from a script given in advance, in order, and records everything it was
// asked. A question the script does not expect (none left, a message where a
// dialog was due, another dialog name, a text that does not match) is recorded
// in Failures() and raised as UnscriptedPrompt, so the test fails even when the
// code under test swallows the exception; a test may also install an
// OnFailure hook (ADD_FAILURE, say) to report it at once.
//
//   platform::ScriptedPrompter script;
//   script.AnswerMessage(platform::MessageAnswer::Yes, "Rewrite?")
//         .AnswerDialog<ImageTimeData>("CImageTimeDialog", [](ImageTimeData& d) { d.year = 99; return true; });
//   platform::ScopedPrompter use(script);
//   ... run the engine ...
//   EXPECT_TRUE(script.Done()) << script.Report();
#include "platform/Prompter.h"

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Raised when a scripted prompter is asked something its script does not hold.
class UnscriptedPrompt : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class ScriptedPrompter : public Prompter {
public:
    // One question as it was asked.
    struct Question {
        bool isDialog = false;
        // Message boxes
        std::string text;
        std::string caption;
        MessageButtons buttons = MessageButtons::Ok;
        MessageIcon icon = MessageIcon::None;
        MessageFacts facts; // what the message names beside its words
        // Dialogs
        std::string dialog;
    };

    // Expects a message box whose text contains textPart (empty: any text) and
    // answers it; times > 1 answers that many such messages in a row.
    ScriptedPrompter& AnswerMessage(MessageAnswer answer, std::string textPart = {},
                                    std::size_t times = 1);

    // Expects the dialog registered under name; fill edits its data and
    // returns true for OK, false for Cancel.
    ScriptedPrompter& AnswerDialog(std::string name, std::function<bool(PromptData&)> fill);
    // The same with the dialog's own data type; data of another type is an
    // unscripted question.
    template <class Data>
    ScriptedPrompter& AnswerDialog(std::string name, std::function<bool(Data&)> fill)
    {
        std::function<bool(PromptData&)> untyped = [fill = std::move(fill), name](PromptData& data) {
            auto* typed = dynamic_cast<Data*>(&data);
            if (!typed)
                throw UnscriptedPrompt("dialog \"" + name + "\" called with data of another type");
            return fill(*typed);
        };
        return AnswerDialog(std::move(name), std::move(untyped));
    }
    // Expects the dialog registered under name and presses Cancel.
    ScriptedPrompter& CancelDialog(std::string name);

    // Hook called with the description of every unscripted question before
    // UnscriptedPrompt is raised.
    void OnFailure(std::function<void(const std::string&)> hook) { m_onFailure = std::move(hook); }

    const std::vector<Question>& Asked() const { return m_asked; }
    const std::vector<std::string>& Failures() const { return m_failures; }
    // Steps of the script not yet used.
    std::size_t Pending() const;
    // True when every scripted answer was used and nothing unscripted was asked.
    bool Done() const { return Pending() == 0 && m_failures.empty(); }
    // The failures and the unused steps, one a line, for a test's message.
    std::string Report() const;

    MessageAnswer Message(const std::string& text, const std::string& caption, MessageButtons buttons,
                          MessageIcon icon) override;
    MessageAnswer MessageNaming(const std::string& text, const std::string& caption, MessageButtons buttons,
                                MessageIcon icon, const MessageFacts& facts) override;
    bool RunDialog(const std::string& name, PromptData& data) override;

private:
    struct Step {
        bool isDialog = false;
        MessageAnswer answer = MessageAnswer::Ok;
        std::string textPart;  // message steps
        std::size_t times = 1; // answers left
        std::string dialog;
        std::function<bool(PromptData&)> fill;
    };
    [[noreturn]] void Fail(const std::string& what);

    std::vector<Step> m_script;
    std::size_t m_next = 0;
    std::vector<Question> m_asked;
    std::vector<std::string> m_failures;
    std::function<void(const std::string&)> m_onFailure;
};

// Installs a prompter for the lifetime of the object and puts the previous one
// back at the end.
class ScopedPrompter {
public:
    explicit ScopedPrompter(Prompter& prompter) : m_previous(SetPrompter(&prompter)) {}
    ~ScopedPrompter() { SetPrompter(m_previous); }
    ScopedPrompter(const ScopedPrompter&) = delete;
    ScopedPrompter& operator=(const ScopedPrompter&) = delete;

private:
    Prompter* m_previous;
};

} // namespace platform

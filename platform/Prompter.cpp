/*
 * Sends messages and dialogs to the one installed prompter, or to a console one that never waits
 * for input. The ShowMessage forms add the common caption, and the file-error functions build on
 * them or on TellWriteFailure.
 */
#include "platform/Prompter.h"

#include "platform/FailureMessages.h"
#include "platform/File.h"
#include "platform/FileError.h"

#include <cstdio>

namespace platform {

namespace {

class ConsolePrompter final : public Prompter {
public:
    MessageAnswer Message(const std::string& text, const std::string& caption, MessageButtons buttons,
                          MessageIcon) override
    {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        switch (buttons) {
        case MessageButtons::Ok:
        case MessageButtons::OkCancel: return MessageAnswer::Ok;
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel: return MessageAnswer::Yes;
        case MessageButtons::RetryCancel: return MessageAnswer::Retry;
        case MessageButtons::YesNoDefaultNo: return MessageAnswer::No;
        }
        // Reached only by a value outside the enumerators, since the switch covers each of them.
        return MessageAnswer::Ok;
    }

    // False reads as Cancel, and data keeps the values the caller put in.
    bool RunDialog(const std::string&, PromptData&) override { return false; }
};

ConsolePrompter g_console;
Prompter* g_current = nullptr;

} // namespace

Prompter& CurrentPrompter()
{
    return g_current ? *g_current : g_console;
}

Prompter* SetPrompter(Prompter* prompter)
{
    Prompter* old = g_current;
    g_current = prompter;
    return old;
}

MessageAnswer ShowMessage(const std::string& text, MessageButtons buttons, MessageIcon icon)
{
    return CurrentPrompter().Message(text, kMessageCaption, buttons, icon);
}

MessageAnswer ShowMessage(const std::string& text, const MessageFacts& facts, MessageButtons buttons,
                          MessageIcon icon)
{
    // A prompter that overrides only Message still gets the text, because the default
    // MessageNaming forwards to it without the facts.
    return CurrentPrompter().MessageNaming(text, kMessageCaption, buttons, icon, facts);
}

void ShowFileError(const FileError& error, MessageIcon icon)
{
    // Either sign is enough: a failed save, or any other failure that says what it left undone.
    if (error.SaveFailure() != FileError::Save::None || !error.Undone().empty()) {
        TellWriteFailure(error, error.Undone(), icon);
        return;
    }
    ShowMessage(error.Path() + ": " + error.Cause(), MessageButtons::Ok, icon);
}

bool RemoveFileOrShowError(const std::string& path)
{
    try {
        RemoveFileIfPresent(path);
        return true;
    } catch (const FileError& error) {
        // Only FileError becomes a message and false; any other exception passes on to the caller.
        ShowFileError(error);
        return false;
    }
}

} // namespace platform

#pragma once
// The one seam through which Qt-free engine code asks the user something:
// message boxes and the dialogs engines open (image time, part of an image,
// colour channels, ...). The application installs its Qt face; tests and
// batches install a scripted prompter that answers from a script.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// YesNoDefaultNo: Yes and No with No as the default (Enter), for questions
// whose Yes destroys something; every other set has its first button as the
// default.
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, YesNoDefaultNo };
enum class MessageIcon { None, Information, Question, Exclamation, Stop };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry };

// The values a dialog opened by an engine exchanges. Each such dialog defines
// one struct deriving from this, named after the dialog, and registers its
// face under the same name.
struct PromptData {
    virtual ~PromptData() = default;
};

// What a message names, beside its words, for a prompter that acts on it
// (a test's, a batch's) without reading the text, whose wording may change.
struct MessageFacts {
    enum class Kind {
        None,
        // Lines of file that may be records of an interrupted work, which
        // the program left there (lines: the ranges, from 1, first..last).
        LinesMayBeRecords,
        // The results file an interrupted work wrote to is not at its path.
        ResultsFileNotFound,
    };
    Kind kind = Kind::None;
    std::string file;
    std::vector<std::pair<std::int64_t, std::int64_t>> lines;

    friend bool operator==(const MessageFacts&, const MessageFacts&) = default;
};

class Prompter {
public:
    virtual ~Prompter() = default;

    // Shows text with the given buttons and icon; returns the button chosen.
    virtual MessageAnswer Message(const std::string& text, const std::string& caption,
                                  MessageButtons buttons, MessageIcon icon) = 0;

    // The same for a message that names what facts holds; the text says it
    // all to the user, so a prompter that does not need the facts leaves
    // this as it is: it shows the text alone.
    virtual MessageAnswer MessageNaming(const std::string& text, const std::string& caption,
                                        MessageButtons buttons, MessageIcon icon, const MessageFacts& /*facts*/)
    {
        return Message(text, caption, buttons, icon);
    }

    // Runs the dialog registered under name on data (read at start, written
    // back on OK). Returns true for OK, false for Cancel or no such dialog.
    virtual bool RunDialog(const std::string& name, PromptData& data) = 0;
};

// The prompter in force. Without one installed, a console prompter writes
// messages to the standard error stream, answers the default button and
// cancels dialogs.
Prompter& CurrentPrompter();
// Installs prompter (nullptr restores the console prompter); returns the
// previous one. The caller keeps ownership.
Prompter* SetPrompter(Prompter* prompter);

// The program's caption of message boxes.
inline constexpr const char* kMessageCaption = "orvela";

// Shortcut for the framework's message box: caption "orvela".
MessageAnswer ShowMessage(const std::string& text, MessageButtons buttons = MessageButtons::Ok,
                          MessageIcon icon = MessageIcon::None);
// The same for a message that names what facts holds.
MessageAnswer ShowMessage(const std::string& text, const MessageFacts& facts,
                          MessageButtons buttons = MessageButtons::Ok, MessageIcon icon = MessageIcon::None);

class FileError;
// The standard file-error message "<path>: <cause>"; a failed save, and a
// failure that says what it left undone (FileError::Undone), are told as
// platform/FailureMessages.h tells a failure (the program's own file by what
// it holds, what was not done, what to do; held while a work is in hand).
void ShowFileError(const FileError& error, MessageIcon icon = MessageIcon::Stop);
// Removes the file at path when there is one (RemoveFileIfPresent); false,
// after the file-error message, when it stays.
bool RemoveFileOrShowError(const std::string& path);

} // namespace platform

#pragma once
// The Qt face of the runtime layer's prompter: message boxes with the
// program's caption, and the dialogs that engines open by name. Each dialog
// area registers its dialog under the name of its PromptData struct; an
// engine's RunDialog(name, data) then opens it modally over the active
// window.
#include "platform/Prompter.h"

#include <functional>
#include <string>

class QWidget;

namespace platform::ui {

// Opens a registered dialog on data over parent (may be null); returns true
// for OK (data then holds the dialog's values), false for Cancel.
using DialogFace = std::function<bool(QWidget* parent, PromptData& data)>;

// Registers face under name, replacing an earlier one; an empty face removes
// the name.
void RegisterDialog(const std::string& name, DialogFace face);
bool IsDialogRegistered(const std::string& name);

// The window modal boxes and dialogs are opened over: the active modal
// dialog, else the active window, else the main view's window; may be null.
QWidget* DialogParent();

class QtPrompter final : public Prompter {
public:
    static QtPrompter& Instance();

    // A modal message box: caption, text (line breaks "\r\n" or "\n"),
    // buttons and icon (information, question, exclamation, stop); the first
    // button is the default one (No for YesNoDefaultNo). Escape or the close box answer Cancel where
    // there is one, else No, else OK.
    MessageAnswer Message(const std::string& text, const std::string& caption, MessageButtons buttons,
                          MessageIcon icon) override;

    // Runs the dialog registered under name; false (and a note on the
    // standard error stream) when there is none.
    bool RunDialog(const std::string& name, PromptData& data) override;
};

} // namespace platform::ui

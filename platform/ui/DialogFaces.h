#pragma once
// The Qt faces of the dialogs that Qt-free engines open through the
// prompter (platform::Prompter::RunDialog(name, data)): each dialog
// registers a face under its name, and the prompter's Qt face runs it.
#include "platform/Prompter.h"

#include <functional>
#include <string>

namespace platform::ui {

// Runs the dialog on data (read at start, written back on OK); true for OK.
using DialogFace = std::function<bool(platform::PromptData& data)>;

// Registers face under name, replacing an earlier one.
void RegisterDialogFace(const std::string& name, DialogFace face);
// True when a face is registered under name.
bool HasDialogFace(const std::string& name);
// Runs the face registered under name; false (data untouched) when none is.
bool RunDialogFace(const std::string& name, platform::PromptData& data);

} // namespace platform::ui

#pragma once
// The values of this subsystem's dialogs as Qt-free callers open them
// through the prompter:
//     measure::DesignationPromptData data;
//     if (platform::CurrentPrompter().RunDialog(measure::kDesignationDialog, data)) ...
// The faces are registered by measure::RegisterMeasureDialogs
// (measure/dialogs/MeasureDialogs.h), which the application calls at start.
#include "platform/Prompter.h"

#include <string>

namespace measure {

// The designation dialog "CDesD". dontShowAgain is the check box 1003 as the
// dialog closed, written back on Cancel too; after OK number is the packed
// numbered designation ("00000" when none) and provisional the packed
// provisional one ("0000000" when none).
struct DesignationPromptData : platform::PromptData {
    int dontShowAgain = 0;
    std::string number = "00000";
    std::string provisional = "0000000";
};
inline constexpr const char* kDesignationDialog = "CDesD";

} // namespace measure

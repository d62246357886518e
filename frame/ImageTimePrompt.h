#pragma once
// The values of the image date-and-time dialog, which the image readers and
// the set-date command open through the prompter:
//     frame::ImageTimePrompt data; ...preset...;
//     if (platform::CurrentPrompter().RunDialog(frame::ImageTimePrompt::kDialogName, data)) ...
// The dialog shows the values, refuses values outside the ranges below and
// writes them back on OK; on Cancel they are unchanged.
#include "platform/Prompter.h"

namespace frame {

struct ImageTimePrompt : platform::PromptData {
    static constexpr const char* kDialogName = "CImageTimeDialog";

    int year = 0;         // 0 to 2200
    int month = 0;        // 1 to 12
    int day = 0;          // 1 to the month's last day (astro::DaysInMonth)
    int hour = 0;         // 0 to 23
    int minute = 0;       // 0 to 59
    double second = 0;    // 0 to 60.0
    double exposure = 0;  // seconds, 0 to 864000.0
};

} // namespace frame

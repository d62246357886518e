#pragma once
// The values of the dialog that asks which rectangle of a large image to
// load, opened by the FITS readers through the prompter:
//     frame::PartLoadPrompt data;
//     data.width = columns; data.height = rows;   // the whole image
//     if (platform::CurrentPrompter().RunDialog(frame::PartLoadPrompt::kDialogName, data)) ...
// On OK the rectangle lies inside the image that was passed in (width and
// height at least 1, left + width <= columns, top + height <= rows); on
// Cancel the values are unchanged.
#include "platform/Prompter.h"

#include <cstdint>

namespace frame {

struct PartLoadPrompt : platform::PromptData {
    static constexpr const char* kDialogName = "CPartLoadDialog";

    std::uint32_t left = 0;    // left x, pixels
    std::uint32_t top = 0;     // top y, pixels
    std::uint32_t width = 0;   // columns to load
    std::uint32_t height = 0;  // rows to load
    int doNotShowAgain = 0;    // check "Не показывать больше это сообщение"
};

} // namespace frame

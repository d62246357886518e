#pragma once
// The values of the colour-channel dialog, which the BMP reader opens
// through the prompter for 24- and 32-bit bitmaps:
//     frame::ChannelPrompt data;               // all three channels
//     platform::CurrentPrompter().RunDialog(frame::ChannelPrompt::kDialogName, data);
// Each switch set means that the channel's value is added to the pixel. The
// dialog shows all three checked; on OK the switches hold its check boxes,
// on Cancel (Escape) they are unchanged.
#include "platform/Prompter.h"

namespace frame {

struct ChannelPrompt : platform::PromptData {
    static constexpr const char* kDialogName = "CChannelDlg";

    int red = 1;    // check box "Красный"
    int green = 1;  // check box "Зеленый"
    int blue = 1;   // check box "Голубой"
};

} // namespace frame

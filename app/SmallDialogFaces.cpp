/*
 * Connects prompt records, which the callers fill, with the dialogs that show them. Each function
 * checks the record's type, runs its dialog modally and reports whether OK closed it. The record
 * is the only channel back to the caller, so when its fields are written decides what a cancelled
 * dialog leaves behind.
 */
#include "app/SmallDialogFaces.h"

#include "app/ChannelDlg.h"
#include "app/FileMaskDialog.h"
#include "app/ImageTimeDialog.h"
#include "app/PartLoadDialog.h"
#include "frame/ImageTimePrompt.h"
#include "frame/io/ChannelPrompt.h"
#include "frame/io/PartLoadPrompt.h"
#include "ops/JobMachine.h"
#include "platform/ui/MessageBoxFace.h"

namespace {

bool RunImageTimeDialog(QWidget* parent, platform::PromptData& data)
{
    auto* values = dynamic_cast<frame::ImageTimePrompt*>(&data);
    // A record of another type gives null; the answer is then false, as after Cancel, and no
    // dialog opens.
    if (!values)
        return false;
    CImageTimeDialog dialog(parent);
    dialog.m_nYear = values->year;
    dialog.m_nMonth = values->month;
    dialog.m_nDay = values->day;
    dialog.m_nHour = values->hour;
    dialog.m_nMinute = values->minute;
    dialog.m_dSecond = values->second;
    dialog.m_dExposure = values->exposure;
    // The edits live in the dialog's own members until OK. A day changed from 5 to 6 and then
    // cancelled stays 5 in the record.
    if (dialog.DoModal() != platform::ui::IDOK)
        return false;
    values->year = dialog.m_nYear;
    values->month = dialog.m_nMonth;
    values->day = dialog.m_nDay;
    values->hour = dialog.m_nHour;
    values->minute = dialog.m_nMinute;
    values->second = dialog.m_dSecond;
    values->exposure = dialog.m_dExposure;
    return true;
}

bool RunPartLoadDialog(QWidget* parent, platform::PromptData& data)
{
    auto* values = dynamic_cast<frame::PartLoadPrompt*>(&data);
    if (!values)
        return false;
    CPartLoadDialog dialog(parent);
    dialog.m_nLeft = values->left;
    dialog.m_nTop = values->top;
    dialog.m_nWidth = values->width;
    dialog.m_nHeight = values->height;
    // The check box travels with the numbers, so ticking it and then cancelling leaves the
    // caller's flag as it was.
    dialog.m_bDoNotShowAgain = values->doNotShowAgain;
    if (dialog.DoModal() != platform::ui::IDOK)
        return false;
    values->left = dialog.m_nLeft;
    values->top = dialog.m_nTop;
    values->width = dialog.m_nWidth;
    values->height = dialog.m_nHeight;
    values->doNotShowAgain = dialog.m_bDoNotShowAgain;
    return true;
}

// The switches the dialog shows are its own (all checked); the answer is
// taken only on OK.
bool RunChannelDialog(QWidget* parent, platform::PromptData& data)
{
    auto* values = dynamic_cast<frame::ChannelPrompt*>(&data);
    if (!values)
        return false;
    CChannelDlg dialog(parent);
    if (dialog.DoModal() != platform::ui::IDOK)
        return false;
    // The record's earlier switches are never passed to the dialog, so OK overwrites all three
    // whatever they held.
    values->red = dialog.m_bRed;
    values->green = dialog.m_bGreen;
    values->blue = dialog.m_bBlue;
    return true;
}

// The batches take the text whichever button closes the dialog; Cancel
// leaves the offered mask.
bool RunFileMaskDialog(QWidget* parent, platform::PromptData& data)
{
    auto* values = dynamic_cast<ops::FileMaskPrompt*>(&data);
    if (!values)
        return false;
    CFileMaskDialog dialog(parent);
    dialog.m_strMask = values->mask;
    const bool ok = dialog.DoModal() == platform::ui::IDOK;
    // Copied after the modal run and before the return, while the dialog object still exists; the
    // result alone tells the caller which way it closed.
    values->mask = dialog.m_strMask;
    return ok;
}

} // namespace

void RegisterSmallDialogFaces()
{
    // The name and the function must belong to the same prompt type: with a mismatched pair the
    // cast fails and the dialog never appears.
    platform::ui::RegisterDialog(frame::ImageTimePrompt::kDialogName, RunImageTimeDialog);
    platform::ui::RegisterDialog(frame::PartLoadPrompt::kDialogName, RunPartLoadDialog);
    platform::ui::RegisterDialog(frame::ChannelPrompt::kDialogName, RunChannelDialog);
    platform::ui::RegisterDialog(ops::FileMaskPrompt::kDialogName, RunFileMaskDialog);
}

#pragma once
// Registers the Qt faces of the dialogs that the frame's readers open
// through the prompter: "CImageTimeDialog" (platform::ImageTimePrompt),
// "CPartLoadDialog" (platform::PartLoadPrompt) and "CChannelDlg"
// (platform::ChannelPrompt). Called once at start-up,
// before the first image is opened.
void RegisterSmallDialogFaces();

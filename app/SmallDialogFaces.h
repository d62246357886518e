#pragma once
// Registers the Qt faces of the dialogs that the frame's readers open
// through the prompter: "CImageTimeDialog" (frame::ImageTimePrompt),
// "CPartLoadDialog" (frame::PartLoadPrompt) and "CChannelDlg"
// (frame::ChannelPrompt), and "CFileMaskDialog" of the batches
// (ops::FileMaskPrompt). Called once at start-up,
// before the first image is opened.
void RegisterSmallDialogFaces();

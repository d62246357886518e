#pragma once
// Registers the Qt faces of the dialogs that the frame's readers open
// through the prompter: "CImageTimeDialog" (platform::ImageTimePrompt) and
// "CPartLoadDialog" (platform::PartLoadPrompt). Called once at start-up,
// before the first image is opened.
void RegisterSmallDialogFaces();

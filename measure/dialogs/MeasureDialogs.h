#pragma once
// Registers the faces of this subsystem's dialogs with the user-interface
// layer, so that callers without Qt open them through the prompter
// (measure/MeasurePrompts.h). The application calls it once at start.
namespace measure {

void RegisterMeasureDialogs();

} // namespace measure

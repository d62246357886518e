#pragma once
// The minor-planet checker dialog's values and its file "mmagi.bin" (in the
// DataFolder): the last limiting magnitude confirmed, one little-endian
// double.
#include "platform/Prompter.h"

namespace ephem {

struct MinorPlanetCheckerPrompt : platform::PromptData {
    static constexpr const char* kDialogName = "CMinorPlanetCheckerDialog";
    double limitingMagnitude = 0;  // the caller's preset in, the confirmed value out
    // The source buttons' states, set from the ephemeris files' presence;
    // nothing reads them.
    int internet = 1;
    int hardDisc = 0;
};

// The value of "mmagi.bin" into limit when the file holds 8 bytes or more;
// otherwise limit stays.
void LoadCheckerLimit(double& limit);
// Writes "mmagi.bin"; false when it cannot be written.
bool SaveCheckerLimit(double limit);

} // namespace ephem

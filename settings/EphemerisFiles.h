#pragma once
// Whether the ephemeris engine has what it needs: the probe the settings
// block makes as it is built, the catalogue query and the dialogs ask.

namespace settings {

// True when both DE405 files and at least one orbit file open for reading:
// "unxp1950.405", "unxp2000.405", "astorb.dat", "mpcorb.dat" and
// "comet.dat" in the DataFolder, then the ProgramFolder, then the
// ResultsFolder, the name without regard to case (the engine finds them
// so: the MPC ships "MPCORB.DAT"); "astorb.bin" and "comet.bin" in the
// DataFolder only.
bool EphemerisFilesFound();

} // namespace settings

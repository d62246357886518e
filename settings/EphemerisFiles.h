#pragma once
// Whether the ephemeris engine has what it needs: the probe the settings
// block makes as it is built, the catalogue query and the dialogs ask.

namespace settings {

// Which of the engine's files open for reading: "unxp1950.405",
// "unxp2000.405", and at least one orbit file ("astorb.dat", "mpcorb.dat"
// or "comet.dat", or the caches "astorb.bin" and "comet.bin"). The texts
// are looked for in the DataFolder, then the ProgramFolder, then the
// ResultsFolder, the caches in the DataFolder only; every name without
// regard to case (the engine finds them so: the MPC ships "MPCORB.DAT").
struct EphemerisFilesPresent {
    bool de1950 = false;
    bool de2000 = false;
    bool orbits = false;
};
EphemerisFilesPresent FindEphemerisFiles();

// True when both DE405 files and at least one orbit file are there
// (FindEphemerisFiles).
bool EphemerisFilesFound();

} // namespace settings

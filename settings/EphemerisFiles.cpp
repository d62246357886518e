/*
 * Searches the disk for the ephemeris engine's files and reduces the per-file result to one yes or
 * no; no result is kept here, so each call searches again.
 */
#include "settings/EphemerisFiles.h"

#include "platform/FileFinder.h"
#include "platform/Folders.h"

#include <string>

namespace {

bool InAnyFolder(const char* name)
{
    return !platform::FindReadableNoCase({platform::DataFolder(), platform::ProgramFolder(), platform::ResultsFolder()},
                                         name)
                .empty();
}

bool InDataFolder(const char* name)
{
    return !platform::FindReadableNoCase({platform::DataFolder()}, name).empty();
}

} // namespace

namespace settings {

EphemerisFilesPresent FindEphemerisFiles()
{
    EphemerisFilesPresent present;
    present.de1950 = InAnyFolder("unxp1950.405");
    present.de2000 = InAnyFolder("unxp2000.405");
    // One hit is enough: once astorb.dat is found, || skips the searches for the other names, in
    // the cache loop too.
    for (const char* name : {"astorb.dat", "mpcorb.dat", "comet.dat"})
        present.orbits = present.orbits || InAnyFolder(name);
    for (const char* name : {"astorb.bin", "comet.bin"})
        present.orbits = present.orbits || InDataFolder(name);
    return present;
}

bool EphemerisFilesFound()
{
    const EphemerisFilesPresent present = FindEphemerisFiles();
    // comet.bin alone satisfies the orbit term, but one DE405 file without the other gives false.
    return present.de1950 && present.de2000 && present.orbits;
}

} // namespace settings

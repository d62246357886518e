#include "settings/EphemerisFiles.h"

#include "platform/File.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"

#include <string>

namespace {

// A file counts as present when it opens for reading.
bool Opens(const std::string& path)
{
    platform::File file;
    return file.TryOpen(path, platform::File::Mode::Read);
}

bool InAnyFolder(const char* name)
{
    return !platform::FindReadableNoCase({platform::DataFolder(), platform::ProgramFolder(), platform::ResultsFolder()},
                                         name)
                .empty();
}

} // namespace

namespace settings {

bool EphemerisFilesFound()
{
    const bool de1950 = InAnyFolder("unxp1950.405");
    const bool de2000 = InAnyFolder("unxp2000.405");
    bool orbits = Opens(platform::DataFolder() + "astorb.bin");
    orbits = InAnyFolder("astorb.dat") || orbits;
    orbits = InAnyFolder("mpcorb.dat") || orbits;
    orbits = InAnyFolder("comet.dat") || orbits;
    orbits = Opens(platform::DataFolder() + "comet.bin") || orbits;
    return de1950 && de2000 && orbits;
}

} // namespace settings

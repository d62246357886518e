/*
 * Both lookups hand one case-blind search a folder list whose order sets precedence, so a copy in
 * the DataFolder hides the others.
 */
#include "ephem/DataFiles.h"

#include "platform/FileFinder.h"
#include "platform/Folders.h"

namespace ephem {

std::string FindInProgramFolders(const std::string& name)
{
    return platform::FindReadableNoCase({platform::DataFolder(), platform::ProgramFolder(), platform::ResultsFolder()},
                                        name);
}

std::string FindInDataFolder(const std::string& name)
{
    return platform::FindReadableNoCase({platform::DataFolder()}, name);
}

} // namespace ephem

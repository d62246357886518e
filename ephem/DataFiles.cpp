#include "ephem/DataFiles.h"

#include "platform/File.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"

namespace ephem {

namespace {

std::string FindIn(const std::string& folder, const std::string& name)
{
    const std::string path = platform::FindNoCase(folder, name);
    platform::File probe;
    if (path.empty() || !probe.TryOpen(path, platform::File::Mode::Read))
        return std::string();
    return path;
}

} // namespace

std::string FindInProgramFolders(const std::string& name)
{
    for (const std::string* folder :
         {&platform::DataFolder(), &platform::ProgramFolder(), &platform::ResultsFolder()}) {
        std::string path = FindIn(*folder, name);
        if (!path.empty())
            return path;
    }
    return std::string();
}

std::string FindInDataFolder(const std::string& name)
{
    return FindIn(platform::DataFolder(), name);
}

} // namespace ephem

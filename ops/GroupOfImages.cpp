/*
 * Lists the files of a folder that match a mask; the names are drawn from the entry list, so both
 * leave out directories and keep one order.
 */
#include "ops/GroupOfImages.h"

#include "platform/FileFinder.h"

namespace ops {

std::string GroupPattern(const std::string& folder, const std::string& mask)
{
    return folder + "/" + mask;
}

std::vector<platform::FoundFile> ListGroupEntries(const std::string& folder, const std::string& mask)
{
    std::vector<platform::FoundFile> files;
    for (platform::FoundFile& entry : platform::ListFiles(GroupPattern(folder, mask)))
        if (!(entry.attributes & platform::kAttributeDirectory))
            files.push_back(std::move(entry));
    return files;
}

std::vector<std::string> ListGroupFiles(const std::string& folder, const std::string& mask)
{
    std::vector<std::string> names;
    for (const platform::FoundFile& entry : ListGroupEntries(folder, mask))
        names.push_back(entry.name);
    return names;
}

} // namespace ops

#include "ops/GroupOfImages.h"

#include "platform/FileFinder.h"

namespace ops {

std::string GroupPattern(const std::string& folder, const std::string& mask)
{
    return folder + "/" + mask;
}

std::vector<std::string> ListGroupFiles(const std::string& folder, const std::string& mask)
{
    std::vector<std::string> names;
    for (const platform::FoundFile& entry : platform::ListFiles(GroupPattern(folder, mask)))
        if (!(entry.attributes & platform::kAttributeDirectory))
            names.push_back(entry.name);
    return names;
}

} // namespace ops

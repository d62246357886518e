#pragma once
// The group of images of the folder-and-mask dialogs: the files (not
// folders) of folder + "/" + mask.
#include "platform/FileFinder.h"

#include <string>
#include <vector>

namespace ops {

// The files (not folders) matching folder + "/" + mask, in the order of the
// directory enumeration.
std::vector<platform::FoundFile> ListGroupEntries(const std::string& folder, const std::string& mask);

// The names (without folder) of the files matching folder + "/" + mask, in
// the order of the directory enumeration; folders are left out.
std::vector<std::string> ListGroupFiles(const std::string& folder, const std::string& mask);

// The group's pattern: folder + "/" + mask.
std::string GroupPattern(const std::string& folder, const std::string& mask);

} // namespace ops

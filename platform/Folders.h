#pragma once
// The program's three folders, each kept with a trailing '/': the folder of
// the executable, of settings and data, and of results. Start-up sets them
// once; tests set them to temporary folders.
#include <string>

namespace platform {

const std::string& ProgramFolder();
const std::string& DataFolder();
const std::string& ResultsFolder();

// The folder of the running executable with a trailing '/' (from
// /proc/self/exe); empty when it cannot be found.
std::string ExecutableFolder();

// Each setter appends the trailing '/' when it is missing.
void SetProgramFolder(const std::string& folder);
void SetDataFolder(const std::string& folder);
void SetResultsFolder(const std::string& folder);

} // namespace platform

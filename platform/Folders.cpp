#include "platform/Folders.h"

namespace platform {

namespace {

std::string g_program;
std::string g_data;
std::string g_results;

std::string WithSeparator(const std::string& folder)
{
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + '/';
}

} // namespace

const std::string& ProgramFolder() { return g_program; }
const std::string& DataFolder() { return g_data; }
const std::string& ResultsFolder() { return g_results; }

void SetProgramFolder(const std::string& folder) { g_program = WithSeparator(folder); }
void SetDataFolder(const std::string& folder) { g_data = WithSeparator(folder); }
void SetResultsFolder(const std::string& folder) { g_results = WithSeparator(folder); }

} // namespace platform

/*
 * Keeps the three folder paths in shared strings and works out where the executable and the user's
 * data lie. The strings are empty until set, have no lock, and are handed out by reference, so a
 * later setter call changes what earlier callers see.
 */
#include "platform/Folders.h"

#include <cstdlib>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace platform {

namespace {

std::string g_program;
std::string g_data;
std::string g_results;

std::string WithSeparator(const std::string& folder)
{
    // An empty folder stays empty; adding '/' would turn it into the root.
    if (folder.empty() || folder.back() == '/')
        return folder;
    return folder + '/';
}

} // namespace

const std::string& ProgramFolder() { return g_program; }
const std::string& DataFolder() { return g_data; }
const std::string& ResultsFolder() { return g_results; }

std::string ExecutableFolder()
{
    std::string buf(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink cuts a long path without an error, so a completely filled buffer counts as failure.
    if (n <= 0 || static_cast<std::size_t>(n) >= buf.size())
        return std::string();
    buf.resize(static_cast<std::size_t>(n));
    const std::size_t slash = buf.rfind('/');
    return slash == std::string::npos ? std::string() : buf.substr(0, slash + 1);
}

std::string UserDataFolder()
{
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg && xdg[0] == '/')
        return WithSeparator(xdg) + "orvela/";
    std::string home;
    if (const char* env = std::getenv("HOME"))
        home = env;
    // Only an unset or empty HOME is replaced; a relative one leads to an empty result below.
    if (home.empty())
        if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir)
            home = entry->pw_dir;
    if (home.empty() || home[0] != '/')
        return std::string();
    return WithSeparator(home) + ".local/share/orvela/";
}

std::string UserName(unsigned uid)
{
    passwd entry {};
    passwd* found = nullptr;
    std::string buffer(16384, '\0');
    // An unknown uid also returns 0, with found left null, so both are tested.
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name && *found->pw_name)
        return found->pw_name;
    return "пользователь с номером " + std::to_string(uid);
}

void SetProgramFolder(const std::string& folder) { g_program = WithSeparator(folder); }
void SetDataFolder(const std::string& folder) { g_data = WithSeparator(folder); }
void SetResultsFolder(const std::string& folder) { g_results = WithSeparator(folder); }

} // namespace platform

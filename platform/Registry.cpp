/*
 * Answers lookups in one INI file and builds the drive-letter map on them. Lookup picks the file
 * through RegistryFilePath, reads it whole and scans it line by line; reading a value and testing
 * for a section are its two modes. The drive functions take their folders from the Drives section
 * the same way. Nothing is cached, so an edit of the file or a changed environment variable counts
 * from the next call.
 */
#include "platform/Registry.h"

#include "platform/Paths.h"
#include "platform/TextLines.h"
#include "platform/Utf8.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

namespace platform {

namespace {

bool IsRegularFile(const std::string& path)
{
    // stat follows links, so a link to a regular file passes, while a folder does not.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string Trim(const std::string& s)
{
    const char* blanks = " \t\r\n";
    const std::size_t b = s.find_first_not_of(blanks);
    if (b == std::string::npos)
        return std::string();
    const std::size_t e = s.find_last_not_of(blanks);
    return s.substr(b, e - b + 1);
}

// Looks up name in section key of the file; with name empty, only whether the
// section exists.
bool Lookup(const std::string& key, const std::string& name, std::string* value)
{
    const std::string file = RegistryFilePath();
    if (file.empty())
        return false;
    std::string text;
    if (!ReadWholeFile(file, text))
        return false;
    std::istringstream in(text);
    std::string line;
    bool inKey = false;
    bool keySeen = false;
    bool first = true;
    while (std::getline(in, line)) {
        // A byte order mark left in place would hide a '[' that opens the first line, and that
        // section would be missed.
        if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0)
            line.erase(0, 3);
        first = false;
        const std::string t = Trim(line);
        if (t.empty() || t[0] == ';' || t[0] == '#')
            continue;
        if (t.front() == '[') {
            const std::size_t close = t.find(']');
            // A header without ']' matches no key and so ends the section before it. Blanks inside
            // the brackets are dropped: "[ Drives ]" matches Drives.
            inKey = close != std::string::npos && EqualNoCase(Trim(t.substr(1, close - 1)), key);
            keySeen |= inKey;
            continue;
        }
        // With name empty, value may be null; skipping the entries here keeps it from being
        // written through.
        if (!inKey || name.empty())
            continue;
        // The first '=' splits the line, so a value may itself contain one: "D=/mnt/a=b" gives
        // "/mnt/a=b".
        const std::size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        if (EqualNoCase(Trim(t.substr(0, eq)), name)) {
            *value = Trim(t.substr(eq + 1));
            // The first match wins, also when the section appears more than once in the file.
            return true;
        }
    }
    return name.empty() && keySeen;
}

} // namespace

namespace {

// The user's own INI file, whether it is there or not; empty without a home.
std::string UserRegistryFile()
{
    // A relative XDG_CONFIG_HOME is passed over in favour of HOME.
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/orvela/registry.ini";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.config/orvela/registry.ini";
    return std::string();
}

} // namespace

std::string RegistryFilePath()
{
    // Once the variable is set the search ends here, even when it names no regular file; the
    // user's and the system's files are not tried.
    if (const char* over = std::getenv("ORVELA_REGISTRY"))
        return IsRegularFile(over) ? std::string(over) : std::string();
    const std::string user = UserRegistryFile();
    if (!user.empty() && IsRegularFile(user))
        return user;
    const std::string system = "/etc/orvela/registry.ini";
    return IsRegularFile(system) ? system : std::string();
}

bool ReadRegistryValue(const std::string& key, const std::string& name, std::string& value)
{
    // An empty name would switch Lookup to its section test and could return true with value
    // unset.
    if (name.empty())
        return false;
    return Lookup(key, name, &value);
}

bool RegistryKeyExists(const std::string& key)
{
    return Lookup(key, std::string(), nullptr);
}

std::string DriveFolder(char letter)
{
    std::string folder;
    if (!((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z')))
        return folder;
    // An entry with nothing after the '=' counts as unmapped.
    if (!ReadRegistryValue("Drives", std::string(1, letter), folder) || folder.empty())
        return std::string();
    return WithTrailingSeparator(ToSlashes(folder));
}

std::string DriveMapSetting(char letter)
{
    std::string file = RegistryFilePath();
    // With no file in force, names the place where one would be looked for, so that the text still
    // tells the user what to create.
    if (file.empty()) {
        const char* over = std::getenv("ORVELA_REGISTRY");
        file = over ? std::string(over) : UserRegistryFile();
    }
    const char upper = letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    return std::string("строка ") + upper + "= раздела [Drives] файла " + file;
}

std::string CurrentDriveFolder()
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec)
        return std::string();
    // Both sides resolved, so that a map entry through a link still holds
    // the folder it names.
    const std::string here = WithTrailingSeparator(fs::weakly_canonical(cwd, ec).string());
    std::string best;
    std::size_t bestLength = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::string folder = DriveFolder(letter);
        if (folder.empty())
            continue;
        // The closing '/' on both sides makes the prefix test stop at folder borders: /mnt/data/
        // does not match /mnt/data2/.
        const std::string resolved = WithTrailingSeparator(fs::weakly_canonical(folder, ec).string());
        // A folder that cannot be resolved drops only its own letter. With D=/mnt and H=/mnt/data,
        // a current folder /mnt/data/x gives H; of equal lengths the earlier letter stays.
        if (ec || resolved.size() <= bestLength || here.compare(0, resolved.size(), resolved) != 0)
            continue;
        // The result keeps the map's own spelling; only the comparison uses the resolved path.
        best = folder;
        bestLength = resolved.size();
    }
    return best;
}

std::string MapDrivePath(const std::string& path)
{
    const bool hasLetter = path.size() >= 2 && path[1] == ':' &&
                           ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (!hasLetter)
        return ToSlashes(path);
    const std::string folder = DriveFolder(path[0]);
    if (folder.empty())
        return std::string();
    // The mapped folder already ends in '/', so separators after the colon are skipped. With
    // D=/mnt/data, "D:\zencam\a.dat" gives "/mnt/data/zencam/a.dat", and "D:a.dat" is taken from
    // the top of that folder as well.
    std::size_t rest = 2;
    while (rest < path.size() && IsPathSeparator(path[rest]))
        ++rest;
    return folder + ToSlashes(path.substr(rest));
}

} // namespace platform

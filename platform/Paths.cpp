/*
 * Cuts and joins paths as plain text, without looking at the disc; the cuts go through
 * LastSeparator, so a backslash ends a folder just as a slash does.
 */
#include "platform/Paths.h"

namespace platform {

std::string ToSlashes(const std::string& path)
{
    std::string out = path;
    for (char& c : out) {
        if (c == '\\')
            c = '/';
    }
    return out;
}

std::string WithTrailingSeparator(const std::string& folder)
{
    if (folder.empty() || IsPathSeparator(folder.back()))
        return folder;
    return folder + '/';
}

std::size_t LastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

std::string UpToLastSeparator(const std::string& path)
{
    const std::size_t p = LastSeparator(path);
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string FileNameOf(const std::string& path)
{
    const std::size_t p = LastSeparator(path);
    return p == std::string::npos ? path : path.substr(p + 1);
}

std::string ExtensionOf(const std::string& path)
{
    const std::size_t sep = LastSeparator(path);
    const std::size_t start = sep == std::string::npos ? 0 : sep + 1;
    const std::size_t dot = path.rfind('.');
    // A dot before start belongs to a folder name: in "a.b/c" the dot is at 1 and start is 4.
    if (dot == std::string::npos || dot < start)
        return std::string();
    return path.substr(dot);
}

std::string WithoutExtension(const std::string& path)
{
    // A name whose only dot comes first is all extension, so ".profile" gives an empty text.
    return path.substr(0, path.size() - ExtensionOf(path).size());
}

} // namespace platform

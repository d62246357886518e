/*
 * Finds the mount points of optical and fixed file systems from mountinfo text. The folder
 * functions without an argument read the table afresh on every call and hand its text to their
 * overloads, which parse it, filter by file system type and sort. The path set by
 * SetMountInfoSource is state shared by all later reads.
 */
#include "platform/Drives.h"

#include "platform/Paths.h"
#include "platform/TextLines.h"

#include <algorithm>
#include <sstream>

namespace platform {

namespace {

std::string g_source;

std::string Unescape(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // An escape is a backslash and three octal digits: \040 gives 0*64 + 4*8 + 0 = 32, a
        // blank. A first digit up to 3 keeps the value within one byte. Any other backslash is
        // copied as it stands.
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                // With the loop's own step this passes all four characters.
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::string ReadMountInfo()
{
    std::string text;
    ReadWholeFile(g_source.empty() ? std::string("/proc/self/mountinfo") : g_source, text);
    return text;
}

bool IsOptical(const std::string& type)
{
    return type == "iso9660" || type == "udf";
}

// Matches whole names, so types missing from the list, such as proc or tmpfs, are left out.
bool IsFixed(const std::string& type)
{
    static const char* const kTypes[] = {"ext2", "ext3", "ext4", "xfs", "btrfs", "vfat", "msdos",
                                         "exfat", "ntfs", "ntfs3", "fuseblk", "f2fs", "jfs",
                                         "reiserfs", "zfs", "hfsplus", "nilfs2", "bcachefs"};
    return std::find(std::begin(kTypes), std::end(kTypes), type) != std::end(kTypes);
}

std::vector<std::string> Select(const std::string& mountInfo, bool (*accept)(const std::string&))
{
    std::vector<std::string> out;
    for (const auto& m : ParseMountInfo(mountInfo)) {
        if (accept(m.fsType))
            out.push_back(m.mountPoint);
    }
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

std::vector<MountEntry> ParseMountInfo(const std::string& text)
{
    std::vector<MountEntry> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // Split before unescaping: a blank inside a mount point is still \040 here and does not
        // break the field.
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;)
            f.push_back(w);
        // id parent major:minor root mountpoint options [optional...] - type source superoptions
        const auto dash = std::find(f.begin(), f.end(), "-");
        // Six fields must come before the dash and two after it, which makes f[3], f[4], dash[1]
        // and dash[2] valid below.
        if (f.size() < 6 || dash == f.end() || f.end() - dash < 3 || dash - f.begin() < 6)
            continue;
        if (Unescape(f[3]) != "/")
            continue;
        MountEntry e;
        e.mountPoint = WithTrailingSeparator(Unescape(f[4]));
        e.fsType = dash[1];
        e.source = Unescape(dash[2]);
        // A later line for the same mount point hides the earlier one. This happens before any
        // filter by type, so a disc covered by another file system is not listed.
        std::erase_if(out, [&](const MountEntry& o) { return o.mountPoint == e.mountPoint; });
        out.push_back(std::move(e));
    }
    return out;
}

std::vector<std::string> OpticalDiscFolders(const std::string& mountInfo)
{
    return Select(mountInfo, IsOptical);
}

std::vector<std::string> FixedDriveFolders(const std::string& mountInfo)
{
    return Select(mountInfo, IsFixed);
}

std::vector<std::string> OpticalDiscFolders()
{
    return OpticalDiscFolders(ReadMountInfo());
}

std::vector<std::string> FixedDriveFolders()
{
    return FixedDriveFolders(ReadMountInfo());
}

void SetMountInfoSource(const std::string& path)
{
    g_source = path;
}

} // namespace platform

#pragma once
// The drives the program scans: optical discs that may hold a catalogue and
// the fixed file systems whose folders the catalogue-folder search walks.
// Both come from the mount table (/proc/self/mountinfo), in a stable order:
// mount points sorted by their bytes, so "the lowest letter wins" becomes
// "the first folder wins".
#include <string>
#include <vector>

namespace platform {

struct MountEntry {
    std::string mountPoint; // with a trailing '/'
    std::string fsType;
    std::string source;
};

// The entries of a mountinfo text: escapes (\040 for a blank, ...) decoded;
// mounts of a sub-tree (bind mounts, whose root is not "/") and malformed
// lines left out; a mount point mounted over keeps only its last entry.
std::vector<MountEntry> ParseMountInfo(const std::string& text);

// Mount points (trailing '/') of optical discs, iso9660 or udf.
std::vector<std::string> OpticalDiscFolders();
// Mount points (trailing '/') of disc file systems (ext2/3/4, xfs, btrfs, vfat,
// exfat, ntfs, ...), leaving out the pseudo file systems and optical discs.
std::vector<std::string> FixedDriveFolders();

// The same from a given mountinfo text.
std::vector<std::string> OpticalDiscFolders(const std::string& mountInfo);
std::vector<std::string> FixedDriveFolders(const std::string& mountInfo);

// Reads the mount table from path instead of /proc/self/mountinfo (tests);
// an empty path restores the system's.
void SetMountInfoSource(const std::string& path);

} // namespace platform

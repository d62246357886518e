#pragma once
// Folder listing with the Windows wildcard meaning, shaped like the
// framework's file finder that the batches, the automatic processing, the
// measuring by sample and the folder watch walk:
//
//   platform::FileFinder finder;
//   bool more = finder.FindFile(folder + "*.cmp");
//   while (more) {
//       more = finder.FindNextFile();
//       if (finder.IsDots() || finder.IsDirectory()) continue;
//       Open(finder.GetFilePath());
//   }
//
// Entries come in a stable order: names compared without regard to case,
// ties by their bytes, "." and ".." first.
#include "platform/FileTimes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Attribute bits as the Windows file system reports them.
enum FileAttribute : unsigned {
    kAttributeReadOnly = 0x01,  // no write permission bit set
    kAttributeHidden = 0x02,    // name beginning with '.' (not "." or "..")
    kAttributeDirectory = 0x10,
    kAttributeArchive = 0x20,   // every file that is not a folder
    kAttributeNormal = 0x80,    // never set: Archive stands for it
    kAttributeReparsePoint = 0x400, // a folder reached through a symbolic link
};

// Whether name matches mask as a Windows file search would: '*' any run of
// characters, '?' exactly one character, letters without regard to case,
// and a mask ending in ".*" also matches names without an extension (so "*.*"
// matches every name). Characters are UTF-8 characters, not bytes.
bool MatchesWildcard(const std::string& name, const std::string& mask);

// One entry of a listing.
struct FoundFile {
    std::string name;    // file name only
    std::string path;    // folder (absolute, '/' separators) + name
    unsigned attributes = 0;
    std::int64_t length = 0;
    FileTime lastWrite;
    FileTime creation;   // birth time, or lastWrite where none is kept
};

// The entries matching pattern, in the finder's order. pattern is a folder
// part (either separator; relative to the process's current folder; none
// means the current folder) followed by a mask; wildcards belong to the mask
// only. A folder part with a drive letter ("D:\\zencam\\*.*") goes through
// the drive map (MapDrivePath); an unmapped letter, an unreadable or a
// missing folder give no entries.
std::vector<FoundFile> ListFiles(const std::string& pattern);

class FileFinder {
public:
    // Starts a search on pattern (see ListFiles); true when something
    // matches. No current entry yet: FindNextFile takes the first.
    bool FindFile(const std::string& pattern = "*.*");
    // Makes the next entry current; returns true when more entries remain
    // after it, false when it is the last (or there is none).
    bool FindNextFile();
    void Close();

    // The current entry (empty or zero before the first FindNextFile).
    std::string GetFileName() const { return Current().name; }
    std::string GetFilePath() const { return Current().path; }
    // The folder searched, absolute, with a trailing '/'.
    const std::string& GetRoot() const { return m_root; }
    bool IsDirectory() const { return Current().attributes & kAttributeDirectory; }
    bool IsDots() const { return IsDirectory() && (Current().name == "." || Current().name == ".."); }
    bool IsReadOnly() const { return Current().attributes & kAttributeReadOnly; }
    bool IsHidden() const { return Current().attributes & kAttributeHidden; }
    bool IsArchived() const { return Current().attributes & kAttributeArchive; }
    // True when the entry has any of the attribute bits in mask.
    bool MatchesMask(unsigned mask) const { return Current().attributes & mask; }
    std::int64_t GetLength() const { return Current().length; }
    FileTime GetLastWriteTime() const { return Current().lastWrite; }
    FileTime GetCreationTime() const { return Current().creation; }

private:
    const FoundFile& Current() const;

    std::vector<FoundFile> m_entries;
    std::size_t m_next = 0; // entries handed out so far
    std::string m_root;
};

// The full path of the entry of folder whose name equals name without regard
// to case ("ORVELA.PRP" finds "orvela.prp"); an exact match wins over others,
// otherwise the first in the finder's order. Empty when there is none.
std::string FindNoCase(const std::string& folder, const std::string& name);

// The path of the entry called name (FindNoCase) that opens for reading in
// the first of folders that holds one; empty when none does.
std::string FindReadableNoCase(const std::vector<std::string>& folders, const std::string& name);

// path with every component resolved by FindNoCase where the exact name does
// not exist; components that match nothing are kept as written, so the
// result can be used to create a file too. Separators become '/'.
std::string ResolveNoCase(const std::string& path);

} // namespace platform

/*
 * Lists the entries of a folder that match a Windows-style mask, and finds files whose letter case
 * is not known. A pattern is cut at its last separator: the folder part is made absolute, the mask
 * is decoded and case-folded, and the matching entries are described through statx and sorted.
 * FileFinder takes the whole listing in FindFile and then only steps through it, so later changes
 * in the folder stay unseen until the next search. The look-ups without regard to case use no
 * masks; they try the exact name first and read the folder only when that fails.
 */
#include "platform/FileFinder.h"

#include "platform/File.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/Utf8.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace platform {

namespace {

std::u32string Decode(const std::string& text)
{
    std::u32string out;
    // NextUtf8 moves i past the character it reads, which is why the loop has no step of its own.
    for (std::size_t i = 0; i < text.size();)
        out += FoldCase(NextUtf8(text, i));
    return out;
}

// Classic wildcard match with backtracking to the last '*': linear in
// practice, never exponential.
bool Match(const std::u32string& name, const std::u32string& mask)
{
    std::size_t n = 0, m = 0;
    std::size_t starM = std::u32string::npos, starN = 0;
    while (n < name.size()) {
        if (m < mask.size() && (mask[m] == U'?' || mask[m] == name[n])) {
            ++n;
            ++m;
        } else if (m < mask.size() && mask[m] == U'*') {
            starM = m++;
            starN = n;
        } else if (starM != std::u32string::npos) {
            // Lets the last '*' take one more character and tries the rest of the mask again. With
            // "abcb" and "*b", the 'b' at index 1 matches but leaves "cb" over, so the star grows
            // until the final 'b' fits.
            m = starM + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run, so "ab" fits "ab*".
    while (m < mask.size() && mask[m] == U'*')
        ++m;
    return m == mask.size();
}

std::string CurrentFolder()
{
    std::string buf(4096, '\0');
    if (!::getcwd(buf.data(), buf.size()))
        return "./";
    // getcwd ends its text with a zero byte; the rest of the buffer has to go before a separator
    // is appended.
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return WithTrailingSeparator(buf);
}

// The folder part made absolute; a drive letter goes through the drive map,
// and an unmapped one gives an empty text (nothing is found there).
std::string AbsoluteFolder(const std::string& folderPart)
{
    std::string folder = ToSlashes(folderPart);
    if (folder.size() >= 2 && folder[1] == ':') {
        folder = MapDrivePath(folderPart);
        if (folder.empty())
            return folder;
    }
    // Must come before front(), which needs a text that is not empty.
    if (folder.empty())
        return CurrentFolder();
    if (folder.front() != '/')
        folder = CurrentFolder() + folder;
    return WithTrailingSeparator(folder);
}

// Names within one folder differ in their bytes, so the last comparison leaves no ties and the
// result does not depend on the order readdir gives. "B.txt" goes before "b.txt", as 'B' is the
// smaller byte.
bool Before(const FoundFile& a, const FoundFile& b)
{
    const bool aDots = a.name == "." || a.name == "..";
    const bool bDots = b.name == "." || b.name == "..";
    if (aDots != bDots)
        return aDots;
    const int c = CompareNoCase(a.name, b.name);
    if (c != 0)
        return c < 0;
    return a.name < b.name;
}

FileTime Time(const statx_timestamp& t)
{
    return FileTime{t.tv_sec, static_cast<std::int32_t>(t.tv_nsec)};
}

bool Describe(int dirFd, const std::string& folder, const std::string& name, FoundFile& out)
{
    struct statx st {};
    // The first call follows links. When it fails, as for a link whose target is gone, the second
    // describes the link itself, so the entry still appears in the listing.
    if (::statx(dirFd, name.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0 &&
        ::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return false;
    out.name = name;
    out.path = folder + name;
    out.attributes = 0;
    if (S_ISDIR(st.stx_mode)) {
        out.attributes |= kAttributeDirectory;
        // Walkers that descend must know a linked folder: it may lead back up.
        struct statx own {};
        if (name != "." && name != ".." &&
            ::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &own) == 0 && S_ISLNK(own.stx_mode))
            out.attributes |= kAttributeReparsePoint;
    } else
        out.attributes |= kAttributeArchive;
    // Like the Windows flag, a property of the file, not of who asks.
    if (!(st.stx_mode & (S_IWUSR | S_IWGRP | S_IWOTH)))
        out.attributes |= kAttributeReadOnly;
    if (name[0] == '.' && name != "." && name != "..")
        out.attributes |= kAttributeHidden;
    out.length = S_ISDIR(st.stx_mode) ? 0 : static_cast<std::int64_t>(st.stx_size);
    out.lastWrite = Time(st.stx_mtime);
    // stx_mask tells which fields were filled in; without its bit the birth time means nothing.
    out.creation = (st.stx_mask & STATX_BTIME) ? Time(st.stx_btime) : out.lastWrite;
    return true;
}

std::vector<FoundFile> List(const std::string& folder, const std::u32string& mask,
                            const std::u32string* alternative)
{
    std::vector<FoundFile> out;
    if (folder.empty())
        return out;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return out;
    bool sawDot = false, sawDotDot = false;
    auto consider = [&](const std::string& name) {
        const std::u32string folded = Decode(name);
        // With an alternative this test is looser than the mask rule; ListFiles removes the
        // surplus afterwards.
        if (!Match(folded, mask) && !(alternative && Match(folded, *alternative)))
            return;
        FoundFile f;
        // An entry removed between readdir and statx is left out without an error.
        if (Describe(::dirfd(dir), folder, name, f))
            out.push_back(std::move(f));
    };
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        sawDot |= name == ".";
        sawDotDot |= name == "..";
        consider(name);
    }
    // Windows lists "." and ".." in every folder but the root; a file system
    // that does not report them still gets them.
    if (!sawDot)
        consider(".");
    if (!sawDotDot && folder != "/")
        consider("..");
    ::closedir(dir);
    std::sort(out.begin(), out.end(), Before);
    return out;
}

} // namespace

// "readme" fits "read*.*" this way: the full mask fails for want of a dot, then "read*" matches. A
// name with a dot gets no second try.
bool MatchesWildcard(const std::string& name, const std::string& mask)
{
    const std::u32string n = Decode(name);
    const std::u32string m = Decode(mask);
    if (Match(n, m))
        return true;
    // "x.*" also matches "x" with no extension at all.
    return m.size() >= 2 && m.compare(m.size() - 2, 2, U".*") == 0 &&
           n.find(U'.') == std::u32string::npos && Match(n, m.substr(0, m.size() - 2));
}

std::vector<FoundFile> ListFiles(const std::string& pattern)
{
    const std::size_t sep = LastSeparator(pattern);
    const std::string folderPart = sep == std::string::npos ? std::string() : pattern.substr(0, sep + 1);
    const std::string maskText = sep == std::string::npos ? pattern : pattern.substr(sep + 1);
    if (maskText.empty())
        return {};
    const std::u32string mask = Decode(maskText);
    std::u32string alternative;
    // The size test comes first because compare throws when its start lies beyond the end, as
    // size() - 2 would for a shorter mask.
    const bool hasAlternative = mask.size() >= 2 && mask.compare(mask.size() - 2, 2, U".*") == 0;
    if (hasAlternative)
        alternative = mask.substr(0, mask.size() - 2);
    std::vector<FoundFile> all = List(AbsoluteFolder(folderPart), mask, hasAlternative ? &alternative : nullptr);
    // For "x.y.*" the shortened mask "x.y" lets the name "x.y" through, though it has a dot and
    // does not fit the full mask; such entries go here. The sorted order is kept.
    if (hasAlternative) {
        // The shortened mask may only match names without an extension.
        std::erase_if(all, [&](const FoundFile& f) { return !MatchesWildcard(f.name, maskText); });
    }
    return all;
}

bool FileFinder::FindFile(const std::string& pattern)
{
    const std::size_t sep = LastSeparator(pattern);
    // The root is set even when nothing matches, so GetRoot also answers after an unsuccessful
    // search.
    m_root = AbsoluteFolder(sep == std::string::npos ? std::string() : pattern.substr(0, sep + 1));
    m_entries = ListFiles(pattern);
    m_next = 0;
    return !m_entries.empty();
}

// With two entries the first call returns true and the second false, yet the second entry is then
// current and still has to be handled. Further calls stay on the last entry.
bool FileFinder::FindNextFile()
{
    if (m_next < m_entries.size())
        ++m_next;
    return m_next < m_entries.size();
}

void FileFinder::Close()
{
    m_entries.clear();
    // Has to be reset together with m_entries, or Current would index into an empty list.
    m_next = 0;
    m_root.clear();
}

const FoundFile& FileFinder::Current() const
{
    static const FoundFile none;
    // m_next counts entries handed out, so the current one lies just before it; at 0 the shared
    // empty entry stands in.
    return m_next == 0 ? none : m_entries[m_next - 1];
}

std::string FindNoCase(const std::string& folder, const std::string& name)
{
    const std::string dir = WithTrailingSeparator(ToSlashes(folder.empty() ? std::string("./") : folder));
    struct stat st {};
    if (::stat((dir + name).c_str(), &st) == 0)
        return dir + name;
    std::string found;
    DIR* d = ::opendir(dir.c_str());
    if (!d)
        return found;
    while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        // Among several spellings the smallest by bytes wins, whatever order readdir gives: for
        // "data.prp", "DATA.prp" is preferred to "Data.prp".
        if (EqualNoCase(entry, name) && (found.empty() || entry < FileNameOf(found)))
            found = dir + entry;
    }
    ::closedir(d);
    return found;
}

// Each folder offers only the one entry FindNoCase picks; if that does not open, the search goes
// on with the next folder.
std::string FindReadableNoCase(const std::vector<std::string>& folders, const std::string& name)
{
    for (const std::string& folder : folders) {
        const std::string path = FindNoCase(folder, name);
        File probe;
        if (!path.empty() && probe.TryOpen(path, File::Mode::Read))
            return path;
    }
    return std::string();
}

std::string ResolveNoCase(const std::string& path)
{
    const std::string p = ToSlashes(path);
    const bool absolute = !p.empty() && p[0] == '/';
    // The parts of the path, [first, end) each, between separators.
    std::vector<std::pair<std::size_t, std::size_t>> parts;
    // The bound is <= so that a trailing separator yields a last, empty part and the '/' survives
    // in the result.
    for (std::size_t start = absolute ? 1 : 0; start <= p.size();) {
        std::size_t end = p.find('/', start);
        if (end == std::string::npos)
            end = p.size();
        parts.emplace_back(start, end);
        start = end + 1;
    }
    // The longest leading run of parts that exists as it is written resolves
    // to itself, every folder on the way included: a look-up or two from the
    // end instead of one for every part from the start.
    std::size_t known = parts.size();
    struct stat st {};
    while (known > 0 && ::stat(p.substr(0, parts[known - 1].second).c_str(), &st) != 0)
        --known;
    // For "/data/Maps/x.cmp" with only "/data" found as written, known is 1 and out starts as
    // "/data"; the loop then looks up "Maps" there, and "x.cmp" in whatever folder that gave.
    std::string out = known > 0 ? p.substr(0, parts[known - 1].second) : std::string(absolute ? "/" : "");
    for (std::size_t i = known; i < parts.size(); ++i) {
        // The first part needs no separator: out is then empty or already the leading "/".
        if (i > 0)
            out += '/';
        const std::string part = p.substr(parts[i].first, parts[i].second - parts[i].first);
        if (part.empty())
            continue;
        std::string resolved;
        if (part != "." && part != "..")
            resolved = FindNoCase(out.empty() ? std::string("./") : out, part);
        // Only the name is taken from the look-up, since out already holds the folder. Once a part
        // matches nothing, the later ones normally stay as written too.
        out += resolved.empty() ? part : FileNameOf(resolved);
    }
    return out;
}

} // namespace platform


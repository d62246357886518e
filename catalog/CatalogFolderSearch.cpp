// The walk of the catalogue-folder discovery: a bounded search of the fixed
// file systems for marker files of known names and sizes.
#include "catalog/CatalogExtractor.h"

#include "platform/Drives.h"
#include "platform/File.h"
#include "platform/FileFinder.h"
#include "platform/Paths.h"
#include "platform/ProgressTracker.h"

#include <sys/stat.h>

namespace catalog {

namespace {

constexpr double kSearchSeconds = 10.0;
// Elapsed time that ends the whole search once a list is complete.
constexpr double kSearchDone = 10000000.0;
// Folders deeper than this are tested for markers but not listed.
constexpr int kListedDepth = 6;
// Entries of a listing taken, dots and files included: near the root, and
// deeper than kNearRootDepth.
constexpr std::size_t kEntriesNearRoot = 100;
constexpr std::size_t kEntriesDeeper = 15;
constexpr int kNearRootDepth = 2;

// The folder text stored for a marker: no trailing '/', except the root "/".
std::string FolderText(const std::string& folder)
{
    std::string text = folder;
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool AllFound(const std::vector<std::string>& folders)
{
    for (const std::string& f : folders)
        if (f.empty())
            return false;
    return true;
}

// Records folder for every marker of the list present in the listing with its
// size (any size for a size of 0 or less). Names compare without regard to
// case, as on the catalogue discs.
void TestMarkers(const std::vector<CatalogMarker>& markers, std::vector<std::string>& found,
                 const std::vector<platform::FoundFile>& entries, const std::string& folder)
{
    for (std::size_t m = 0; m < markers.size(); ++m) {
        bool named = false;
        for (const platform::FoundFile& entry : entries) {
            if (!(entry.attributes & platform::kAttributeDirectory) &&
                platform::MatchesWildcard(entry.name, markers[m].Name)) {
                named = true;
                break;
            }
        }
        if (!named)
            continue;
        const std::string path = platform::FindNoCase(folder, markers[m].Name);
        platform::File file;
        if (path.empty() || !file.TryOpen(path, platform::File::Mode::Read))
            continue;
        if (markers[m].Size <= 0 || file.Length() == markers[m].Size)
            found[m] = FolderText(folder);
    }
}

} // namespace

void CCatalogExtractor::FindCatalogFolder(const std::vector<CatalogMarker>& first,
                                          const std::vector<CatalogMarker>& second,
                                          std::vector<std::string>& firstFolders,
                                          std::vector<std::string>& secondFolders)
{
    SearchRoots(platform::FixedDriveFolders(), first, second, firstFolders, secondFolders);
}

void CCatalogExtractor::SearchRoots(const std::vector<std::string>& roots, const std::vector<CatalogMarker>& first,
                                    const std::vector<CatalogMarker>& second, std::vector<std::string>& firstFolders,
                                    std::vector<std::string>& secondFolders)
{
    firstFolders.assign(first.size(), std::string());
    secondFolders.assign(second.size(), std::string());
    SearchState state;
    state.StartTime = state.LastProgressTime = m_secondsClock();
    state.Elapsed = 0;
    platform::CProgressTracker tracker;
    // Abort does not shorten the search: its answer is not used.
    state.Progress = [&tracker](double fraction) { tracker.Step(fraction); };

    for (const std::string& root : roots) {
        struct stat st {};
        if (::stat(root.c_str(), &st) != 0)
            continue;
        state.Device = static_cast<std::uint64_t>(st.st_dev);
        SearchFolder(first, second, firstFolders, secondFolders, state, root, 0);
        if (state.Elapsed >= kSearchSeconds)
            break;
    }
}

void CCatalogExtractor::SearchFolder(const std::vector<CatalogMarker>& first,
                                     const std::vector<CatalogMarker>& second,
                                     std::vector<std::string>& firstFolders,
                                     std::vector<std::string>& secondFolders, SearchState& state,
                                     const std::string& folder, int depth)
{
    if (state.Elapsed > kSearchSeconds)
        return;
    const std::int64_t now = m_secondsClock();
    state.Elapsed = static_cast<double>(now - state.StartTime);

    const std::vector<platform::FoundFile> entries =
        platform::ListFiles(platform::WithTrailingSeparator(folder) + "*.*");
    TestMarkers(first, firstFolders, entries, folder);
    TestMarkers(second, secondFolders, entries, folder);

    if ((!first.empty() && AllFound(firstFolders)) || (!second.empty() && AllFound(secondFolders))) {
        state.Elapsed = kSearchDone;
        return;
    }
    if (depth > kListedDepth)
        return;
    if (now - state.LastProgressTime >= 1) {
        if (state.Progress)
            state.Progress(state.Elapsed / kSearchSeconds);
        state.LastProgressTime = now;
    }
    if (state.Elapsed >= kSearchSeconds)
        return;

    const std::size_t limit = depth > kNearRootDepth ? kEntriesDeeper : kEntriesNearRoot;
    for (std::size_t i = 0; i < entries.size() && i < limit; ++i) {
        const platform::FoundFile& entry = entries[i];
        if (!(entry.attributes & platform::kAttributeDirectory) || entry.name == "." || entry.name == "..")
            continue;
        // A linked folder is not entered: a link back up the tree would repeat
        // the walk until the time runs out. Nor is another file system mounted
        // below this one (the fixed ones are searched from their own roots,
        // the pseudo ones not at all).
        struct stat st {};
        if (::lstat(entry.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
            static_cast<std::uint64_t>(st.st_dev) != state.Device)
            continue;
        SearchFolder(first, second, firstFolders, secondFolders, state, entry.path, depth + 1);
        if (state.Elapsed > kSearchSeconds)
            return;
    }
}

} // namespace catalog

/*
 * Finds image files by folder and mask, reads the headers of calibration libraries into an index,
 * and keeps the two library patterns in a small ini file. Counting and listing share one recursive
 * walk, which their visitors stop by returning false at a limit; both add to what the caller
 * passes in, so repeated calls gather several folders. Indexing instead starts afresh each time
 * and lists a single pattern without descending. It accepts a pattern with or without its line
 * end, while saving the ini relies on the line ends being there.
 */
#include "measure/PhotometryFiles.h"

#include "frame/ImageFrame.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/FileFinder.h"
#include "platform/Paths.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace measure {

namespace {

// Visits the matching files of folder, then (with subfolders) those of its
// subfolders depth first; visit returns false to stop the whole walk.
// Returns false when the walk was stopped.
bool Walk(const std::string& folder, const std::string& mask, bool subfolders,
          const std::function<bool(const platform::FoundFile&)>& visit)
{
    for (const platform::FoundFile& entry : platform::ListFiles(folder + mask)) {
        if (entry.attributes & platform::kAttributeDirectory)
            continue;
        if (!visit(entry))
            return false;
    }
    if (!subfolders)
        return true;
    // A second listing is needed because the file mask, such as "*.fit", would filter out the
    // folders' names. Skipping names that begin with a dot keeps "." and ".." from sending the
    // walk round in circles or upwards.
    for (const platform::FoundFile& entry : platform::ListFiles(folder + "*.*")) {
        if (!(entry.attributes & platform::kAttributeDirectory) || entry.name.empty() || entry.name[0] == '.')
            continue;
        // A link or junction may lead back to a folder above it, and following it could make the
        // recursion endless.
        if (entry.attributes & platform::kAttributeReparsePoint)
            continue;
        // Passing false up through every level is what ends the whole walk and not just this
        // subfolder.
        if (!Walk(entry.path + "/", mask, subfolders, visit))
            return false;
    }
    return true;
}

} // namespace

bool SplitPathMask(const std::string& text, std::string& folder, std::string& mask)
{
    const std::string part = text.substr(0, std::min(text.size(), kPathMaskLength));
    const std::size_t sep = platform::LastSeparator(part);
    if (sep == std::string::npos) {
        folder.clear();
        mask.clear();
        return false;
    }
    folder = part.substr(0, sep + 1);
    mask = part.substr(sep + 1);
    return true;
}

void CountFiles(const std::string& folder, const std::string& mask, bool subfolders, FileCount& count)
{
    // A count already past the limit stays as it is, so further folders cost no walk.
    if (count.files > kCountLimit)
        return;
    Walk(folder, mask, subfolders, [&count](const platform::FoundFile& file) {
        ++count.files;
        // The first three names are kept for good, later ones shift through last. After files a to
        // e, first holds a, b, c and last holds an empty name, d, e.
        if (count.files <= 3) {
            count.first[static_cast<std::size_t>(count.files - 1)] = file.name;
        } else {
            count.last[0] = std::move(count.last[1]);
            count.last[1] = std::move(count.last[2]);
            count.last[2] = file.name;
        }
        // The walk ends one file past the limit, and that extra file is how FileCountText
        // recognises "more than".
        return count.files <= kCountLimit;
    });
}

void BuildFileList(const std::string& folder, const std::string& mask, bool subfolders,
                   std::vector<std::string>& files)
{
    // The visitor adds a file before it tests the size, so without this check a full list would
    // grow by one on each call.
    if (static_cast<int>(files.size()) >= kFileListLimit)
        return;
    Walk(folder, mask, subfolders, [&files](const platform::FoundFile& file) {
        files.push_back(file.path);
        return static_cast<int>(files.size()) < kFileListLimit;
    });
}

std::string FileCountText(int files)
{
    return files < kCountLimit + 1 ? platform::Format("%d файлов", files) : std::string(">5000 файлов");
}

std::vector<std::string> FileCountLines(const FileCount& count)
{
    std::vector<std::string> lines;
    for (const std::string& name : count.first)
        if (!name.empty())
            lines.push_back(name);
    if (count.files > 4)
        lines.emplace_back("...");
    // With four files only the last slot is filled; the empty ones are skipped here.
    for (const std::string& name : count.last)
        if (!name.empty())
            lines.push_back(name);
    return lines;
}

void LibraryIndex::Clear()
{
    path.clear(), temperature.clear(), startMjd.clear(), exposure.clear(), rows.clear(), columns.clear();
}

void LibraryIndex::Reserve(std::size_t n)
{
    path.reserve(n), temperature.reserve(n), startMjd.reserve(n), exposure.reserve(n), rows.reserve(n),
        columns.reserve(n);
}

std::string WithoutLineEnds(const std::string& field)
{
    std::string out = field;
    // Takes off one CR LF at most: "a\r\n\r\n" keeps its first line end.
    for (int i = 0; i < 2 && !out.empty() && (out.back() == '\r' || out.back() == '\n'); ++i)
        out.pop_back();
    return out;
}

int IndexLibrary(const std::string& field, LibraryIndex& index, platform::CProgressTracker* tracker, double start,
                 double share)
{
    // Cleared before anything can return, so an empty field leaves an empty index and not the
    // previous library's rows.
    index.Clear();
    const std::string pattern = WithoutLineEnds(field);
    if (pattern.empty())
        return 0;
    CImageFrame scratch;
    const std::vector<platform::FoundFile> entries = platform::ListFiles(pattern);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const platform::FoundFile& entry = entries[i];
        // The position counts all listed entries, folders included: start 0.5, share 0.5 and entry
        // 4 of 10 report 0.7. A stop leaves the rows read so far in the index.
        if (entry.attributes & platform::kAttributeDirectory)
            continue;
        // A large library read header by header takes a while.
        if (tracker && !tracker->Step(start + share * static_cast<double>(i) / static_cast<double>(entries.size())))
            return platform::kStoppedByUser;
        // The header reader leaves the date of an undated file as it was:
        // a previous file's date must not pass for this one's.
        scratch.m_dExposureMjd = 0;
        // Stays -1 when the read throws, so an exception and an error code end in the same
        // unusable row.
        int code = -1;
        try {
            code = scratch.ReadFitsHeaderOnly(entry.path);
        } catch (const platform::FileError&) {
            // Gone or unreadable since the listing: kept as an unusable entry.
        }
        // Each file adds one element to every vector, failed reads included, since a row number
        // must mean the same file in all of them.
        index.path.push_back(entry.path);
        index.temperature.push_back(scratch.m_dTemperature);
        index.startMjd.push_back(code == 0 ? scratch.m_dExposureMjd : -1.0);
        index.exposure.push_back(static_cast<double>(scratch.m_nExposure));
        index.rows.push_back(scratch.m_nRows);
        index.columns.push_back(scratch.m_nCols);
        if (index.Count() >= kFileListLimit)
            break;
    }
    return 0;
}

LibraryFields ParsePhotometryIni(const std::string& bytes)
{
    LibraryFields fields;
    std::size_t i = 0;
    for (; i < bytes.size() && bytes[i] != '\r'; ++i)
        if (bytes[i] != '\n')
            fields.dark += bytes[i];
    if (i >= bytes.size())
        return fields;
    // The second line runs to the next CR, and never into the file's last
    // two bytes, where its own CR LF is expected.
    const std::size_t end = bytes.size() >= 2 ? bytes.size() - 2 : 0;
    // Steps over the CR that ended the first line; the LF after it is dropped by the test below.
    // "a\r\nb\r\n" has 6 bytes, so end is 4 and the loop takes just "b".
    for (++i; i < end && bytes[i] != '\r'; ++i)
        if (bytes[i] != '\n')
            fields.flat += bytes[i];
    return fields;
}

LibraryFields LoadPhotometryIni(const std::string& dataFolder)
{
    const std::string path = dataFolder + kPhotometryIniName;
    if (!platform::FileExists(path)) {
        // Two empty lines parse to two empty fields, the same as what is returned here.
        platform::ReplaceFileAtomically(path, std::string("\r\n\r\n"));
        return {};
    }
    platform::File file(path, platform::File::Mode::Read);
    // Two paths with masks: anything beyond a few pages is not this file.
    constexpr std::int64_t kMaxBytes = 1 << 16;
    const std::int64_t length = file.Length();
    std::string bytes(static_cast<std::size_t>(std::min(length, kMaxBytes)), '\0');
    // Cut to the bytes really read, so that no zero bytes of the buffer end up in a field.
    bytes.resize(file.Read(bytes.data(), bytes.size()));
    return ParsePhotometryIni(bytes);
}

void SavePhotometryIni(const std::string& dataFolder, const std::string& dark, const std::string& flat)
{
    // The texts are joined as they come: dark must end in its own CR LF, or both patterns would be
    // read back as one line.
    platform::ReplaceFileAtomically(dataFolder + kPhotometryIniName, dark + flat);
}

} // namespace measure

#pragma once
// The files of a photometry run: the frames a folder and mask name (with or
// without subfolders), counted for the display or listed for the run; the
// indexes of the dark-frame and flat-field libraries; and "CFotom.ini", the
// two library fields kept between sessions.
#include <array>
#include <string>
#include <vector>

namespace platform {
class CProgressTracker;
}

namespace measure {

// The path-and-mask text of the dialog cut at its last separator into the
// folder (with the separator) and the mask; only this many leading bytes
// count. False for a text without a separator: it names no folder, so it
// lists nothing.
inline constexpr std::size_t kPathMaskLength = 2047;
bool SplitPathMask(const std::string& text, std::string& folder, std::string& mask);

// The count shown while the path and mask are edited.
inline constexpr int kCountLimit = 5000;
struct FileCount {
    int files = 0;                     // stops at kCountLimit + 1
    std::array<std::string, 3> first;  // names of files 1 to 3
    std::array<std::string, 3> last;   // names of the last three files, oldest first
};

// Walks folder (with its trailing separator) for entries matching mask that
// are not folders: a folder's files in the finder's order first, then, when
// subfolders is set, every subfolder whose name does not begin with '.',
// depth first. Symbolic links to folders are not followed, so a link that
// points back up cannot list the same files over and over.
// Counts into count, stopping once it exceeds kCountLimit.
void CountFiles(const std::string& folder, const std::string& mask, bool subfolders, FileCount& count);

// The same walk listing full paths, stopping once more than
// kFileListLimit - 1 files are listed.
inline constexpr int kFileListLimit = 1000001;
void BuildFileList(const std::string& folder, const std::string& mask, bool subfolders,
                   std::vector<std::string>& files);

// The "%d файлов" or ">5000 файлов" text of a count.
std::string FileCountText(int files);
// The hidden list's lines: the first three names, "..." when there are more
// than four files, then the last three names (only names that are set).
std::vector<std::string> FileCountLines(const FileCount& count);

// What a run needs to know of every file of a dark-frame or flat-field
// library, one entry per file in listing order.
struct LibraryIndex {
    std::vector<std::string> path;
    std::vector<double> temperature; // TEMPERAT
    std::vector<double> startMjd;    // MJD of the exposure start; -1.0 when the header was unreadable
    std::vector<double> exposure;    // hundredths of a second
    std::vector<int> rows, columns;

    int Count() const { return static_cast<int>(path.size()); }
    // Empties the index; the columns keep their memory for the next use.
    void Clear();
    // Room for n entries without reallocation.
    void Reserve(std::size_t n);
};

// field without up to two trailing CR or LF bytes.
std::string WithoutLineEnds(const std::string& field);

// Fills index with the files matching field (a file, or a folder and mask;
// trailing line ends ignored) that are not folders, each with the values of
// its FITS header; at most kFileListLimit entries. With a tracker, each file
// steps it from start to start + share; Abort stops the indexing, which
// then returns platform::kStoppedByUser (the index holds the files read so
// far). Returns 0 otherwise.
int IndexLibrary(const std::string& field, LibraryIndex& index, platform::CProgressTracker* tracker = nullptr,
                 double start = 0, double share = 1);

// "CFotom.ini" in the DataFolder: the dark and the flat library field, each
// ended by CR LF.
inline constexpr const char* kPhotometryIniName = "CFotom.ini";
struct LibraryFields {
    std::string dark;
    std::string flat;
};
// Reads the two fields from the bytes of the file: the first is every byte
// before the first CR, the second every byte after it up to the next CR or
// to the last two bytes of the file; LF bytes are dropped from both.
LibraryFields ParsePhotometryIni(const std::string& bytes);
// Reads "CFotom.ini" from dataFolder; a missing file is created as two empty
// lines and gives empty fields. A file that cannot be read or made raises
// platform::FileError.
LibraryFields LoadPhotometryIni(const std::string& dataFolder);
// Replaces "CFotom.ini" in dataFolder by dark followed by flat, as they
// stand (Start has ended each with CR LF). Raises platform::FileError.
void SavePhotometryIni(const std::string& dataFolder, const std::string& dark, const std::string& flat);

} // namespace measure

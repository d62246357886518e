#pragma once
// The two outside programs that can deliver the catalogue extract: the
// outside catalogue module `catalog.exe` (request `cat.dat`, answer
// `cat.txt`) and the stars downloader `rubifex` (request `strsfi.txt`,
// answer `vyb3.bin`, its window "Stars downloader"). They meet the program
// only through files in the DataFolder, their command line and the window
// title. The view starts them and polls for their end.
#include "catalog/CatalogExtractor.h"
#include "platform/File.h"

#include <cstdint>
#include <string>
#include <sys/types.h>

class CImageFrame;

namespace catalog {

inline constexpr const char* kCatalogModuleRequestName = "cat.dat";
inline constexpr const char* kStarFieldRequestName = "strsfi.txt";
inline constexpr const char* kCatalogModuleName = "catalog.exe";
inline constexpr const char* kStarsDownloaderName = "rubifex.exe";
inline constexpr const char* kStarsDownloaderWindow = "Stars downloader";

// The one line of `cat.dat`, without a line end: the field [arcsec]
// "%14.6f %14.6f", the pointing RA " %02d %02d %05.3f ", its Dec as a sign
// ('-' south, else '+') and "%02.0f %02.0f %04.2f " of the magnitudes, and
// the date "%4d %2d %2d %8.5f" with the mid-exposure time of day [h].
std::string CatalogModuleRequestLine(double fieldWidth, double fieldHeight, const CImageFrame& frame, double hours);

// The line of `strsfi.txt`: "%4d %15.5f %15.5f %10.5f %10.5f %10.5f %10.5f\r\n"
// of the code, centre RA [min], Dec ['], sizes and magnitude range.
std::string StarFieldRequestLine(const ExtractionRequest& request);

// Removes `vyb3.bin` and an old answer `cat.txt`, writes `cat.dat` and
// starts `catalog.exe` of folder in that folder when the file is longer
// than 10 bytes (a shorter one is a placeholder: anything else may deliver
// `cat.txt`). pid gets the started process (-1 when none was started).
// False, after a message that names the program or the file, when the old
// answer cannot be removed, `cat.dat` cannot be written or the program
// cannot be started: then there is nothing to wait for.
bool StartCatalogModuleProgram(const std::string& folder, std::int64_t length, const std::string& requestLine,
                               pid_t& pid);

// Writes `strsfi.txt`, removes `vyb3.bin` and starts `rubifex.exe` of the
// ProgramFolder with the DataFolder (with its trailing separator) as its
// argument and working folder, under the window title "Stars downloader".
// False, after a message, when the request cannot be written, the old
// extract cannot be removed (nothing is started) or the program cannot be
// started.
bool StartStarsDownloaderProgram(const ExtractionRequest& request);

// Whether the downloader still runs (its window, or the child started under
// its title).
bool StarsDownloaderRunning();

// Decides, tick by tick, when the module's answer `cat.txt` is whole: a file
// being written already opens for reading here, so it is taken only when
// the started module has ended, or (no module started, or it still runs)
// when the file is unchanged since the previous look. Only an answer of this
// request is taken: not the file that was there at the start, nor one last
// modified before the request was written.
class CatalogAnswerWatch {
public:
    // A new wait for the module started as pid (-1: none started) on the
    // request just written at requestPath, for the answer at answerPath.
    void Start(pid_t pid, const std::string& requestPath, const std::string& answerPath);
    // One look at answerPath: true when it can be taken now.
    bool Ready(const std::string& answerPath);

private:
    // Whether answer is the one there at the start or older than the request.
    bool IsEarlier(const platform::FileIdentity& answer) const;

    pid_t m_pid = -1;
    bool m_seen = false;
    std::int64_t m_length = 0, m_seconds = 0, m_nanoseconds = 0;
    bool m_hasRequest = false, m_hasEarlier = false;
    platform::FileIdentity m_request, m_earlier;
};

} // namespace catalog

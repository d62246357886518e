/*
 * Hands a field to one of two outside programs through a request file and helps the caller find
 * out when the answer is there. Each start function clears stale results and writes the request
 * before it launches anything, and reports a failure itself, so the caller need only stop on
 * false. After the module's start, CatalogAnswerWatch takes the pid and is asked repeatedly
 * through Ready; the downloader is followed by its window title instead.
 */
#include "catalog/OutsideCatalogPrograms.h"

#include "catalog/CatalogModuleAnswer.h"
#include "catalog/CatalogStarRecord.h"
#include "frame/ImageFrame.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/FailureMessages.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Processes.h"
#include "platform/Prompter.h"

#include <cmath>
#include <cstdlib>

namespace catalog {

namespace {

// Each text goes into both the write failure and the start failure message, so it must read
// correctly after either.
constexpr const char* kModuleNotStarted = "Внешний модуль каталогов не запущен";
constexpr const char* kDownloadNotStarted = "Загрузка звёзд поля через Интернет не запущена";

void ReportNotStarted(const std::string& program, const std::string& notDone)
{
    platform::ShowMessage(platform::ProgramNotStartedText(program, notDone), platform::MessageButtons::Ok,
                          platform::MessageIcon::Stop);
}

// Writes a request file whole; false after the file's message, which says
// what was not started (notDone).
bool WriteRequest(const std::string& path, const std::string& text, const std::string& notDone)
{
    // Only platform::FileError becomes a message and false; any other exception passes on to the
    // caller.
    try {
        platform::ReplaceFileAtomically(path, text);
        return true;
    } catch (const platform::FileError& error) {
        platform::TellWriteFailure(error, notDone);
        return false;
    }
}

} // namespace

std::string CatalogModuleRequestLine(double fieldWidth, double fieldHeight, const CImageFrame& frame, double hours)
{
    std::string line = platform::Format("%14.6f %14.6f", fieldWidth, fieldHeight);
    // The width counts the point and decimals, so seconds below ten get no leading zero: 5.25 is
    // written as "5.250".
    line += platform::Format(" %02d %02d %05.3f ", frame.m_nRaHours, frame.m_nRaMinutes, frame.m_dRaSeconds);
    // The sign comes from the flag alone and the parts below are printed without theirs, so a
    // field at 0° 30' south keeps its minus: "-00 30".
    line += frame.m_bDecNegative ? '-' : '+';
    line += platform::Format("%02.0f %02.0f %04.2f ", std::fabs(static_cast<double>(frame.m_nDecDegrees)),
                             std::fabs(static_cast<double>(frame.m_nDecMinutes)), std::fabs(frame.m_dDecSeconds));
    line += platform::Format("%4d %2d %2d %8.5f", frame.m_nYear, frame.m_nMonth, frame.m_nDay, hours);
    return line;
}

std::string StarFieldRequestLine(const ExtractionRequest& request)
{
    // Source is not part of the line, so the downloader is not told of it. The widths are
    // minimums; the spaces between the formats keep longer numbers apart.
    return platform::Format("%4d %15.5f %15.5f %10.5f %10.5f %10.5f %10.5f\r\n", request.Code, request.RaCenter,
                            request.DecCenter, request.RaSize, request.DecSize, request.MagMin, request.MagMax);
}

bool StartCatalogModuleProgram(const std::string& folder, std::int64_t length, const std::string& requestLine,
                               pid_t& pid)
{
    // Set before the first return, so the caller gets -1 on each path that starts nothing.
    pid = -1;
    // The extract goes before the request is written, so a start that fails later has already
    // given it up. Unlike the old answer below, an extract that cannot be removed does not stop
    // the start.
    platform::RemoveFile(CatalogExtractPath());
    // An answer left over (its import failed, or it came after its wait had
    // ended) would be taken for this request's.
    if (!platform::RemoveFileOrShowError(platform::DataFolder() + kCatalogAnswerName))
        return false;
    if (!WriteRequest(platform::DataFolder() + kCatalogModuleRequestName, requestLine, kModuleNotStarted))
        return false;
    // Success without a process: pid stays -1, and the watch must then judge the answer by its
    // file alone.
    if (length <= 10)
        return true;
    const std::string program = folder + kCatalogModuleName;
    pid = platform::StartProgram(program, {}, folder);
    if (pid < 0) {
        ReportNotStarted(program, kModuleNotStarted);
        return false;
    }
    return true;
}

bool StartStarsDownloaderProgram(const ExtractionRequest& request)
{
    const std::string& data = platform::DataFolder();
    // Here the request is written first, so when that fails the old extract is still in place.
    if (!WriteRequest(data + kStarFieldRequestName, StarFieldRequestLine(request), kDownloadNotStarted))
        return false;
    // The extract the downloader leaves is taken for its answer, whether it
    // wrote one or not: an old one that stays must not pass for it.
    if (!platform::RemoveFileOrShowError(CatalogExtractPath()))
        return false;
    const std::string program = platform::ProgramFolder() + kStarsDownloaderName;
    // The process number is only tested for failure and not kept; StarsDownloaderRunning finds the
    // program by the title given here.
    if (platform::StartProgram(program, {data}, data, kStarsDownloaderWindow) < 0) {
        ReportNotStarted(program, kDownloadNotStarted);
        return false;
    }
    return true;
}

bool StarsDownloaderRunning()
{
    return platform::ProgramWindowExists(kStarsDownloaderWindow);
}

void CatalogAnswerWatch::Start(pid_t pid, const std::string& requestPath, const std::string& answerPath)
{
    m_pid = pid;
    // Forgets the last look of an earlier wait; the stored length and times need no reset, since
    // they are compared only when m_seen is set.
    m_seen = false;
    // If the request file cannot be identified, IsEarlier leaves out the comparison of times.
    m_hasRequest = platform::IdentifyFile(requestPath, m_request);
    m_hasEarlier = platform::IdentifyFile(answerPath, m_earlier);
}

bool CatalogAnswerWatch::IsEarlier(const platform::FileIdentity& answer) const
{
    // Covers a file left from before the wait, even if its time is not older than the request's.
    // In the time test below an equal stamp is not earlier: with a request at 100 s 500 ns, an
    // answer at 100 s 400 ns is refused and one at 100 s 500 ns passes.
    if (m_hasEarlier && answer == m_earlier)
        return true;
    // Both times come from the file system's clock: no skew against the
    // clock of this process.
    return m_hasRequest && (answer.modifiedSeconds < m_request.modifiedSeconds ||
                            (answer.modifiedSeconds == m_request.modifiedSeconds &&
                             answer.modifiedNanoseconds < m_request.modifiedNanoseconds));
}

bool CatalogAnswerWatch::Ready(const std::string& answerPath)
{
    platform::File probe;
    platform::FileIdentity identity;
    if (!probe.TryOpen(answerPath, platform::File::Mode::Read) || !platform::IdentifyFile(answerPath, identity) ||
        IsEarlier(identity)) {
        // A file that is absent, unreadable or too old breaks the sequence, so two equal looks are
        // needed again afterwards.
        m_seen = false;
        return false;
    }
    // An ended module can write no more, so its answer is taken at the first look. With pid -1
    // this test is skipped.
    if (m_pid > 0 && !platform::IsProgramRunning(m_pid))
        return true;
    // Needs two successive looks that agree: lengths 4000, 6000, 6000 with the time also unchanged
    // at the last give false, false, true. The caller's interval between calls is therefore how
    // long the file must hold still.
    const bool unchanged = m_seen && identity.length == m_length && identity.modifiedSeconds == m_seconds &&
                           identity.modifiedNanoseconds == m_nanoseconds;
    m_seen = true;
    m_length = identity.length;
    m_seconds = identity.modifiedSeconds;
    m_nanoseconds = identity.modifiedNanoseconds;
    return unchanged;
}

} // namespace catalog

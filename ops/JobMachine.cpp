#include "ops/JobMachine.h"

#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/TextLines.h"

#include <vector>

namespace ops {

bool IsListed(const std::string& listPath, const std::string& path)
{
    std::string text;
    if (!platform::ReadWholeFile(listPath, text))
        return false;
    return text.find(path + "\r\n") != std::string::npos;
}

namespace {

bool WriteTo(const std::string& path, platform::File::Mode mode, const std::string& bytes)
{
    platform::File file;
    if (!file.TryOpen(path, mode))
        return false;
    try {
        file.Write(bytes);
        file.Close();
    } catch (const platform::FileError&) {
        return false;
    }
    return true;
}

// A line that does not fit leaves the file as it was: no torn line for the
// next one to glue onto.
bool AppendTo(const std::string& path, const std::string& bytes)
{
    try {
        platform::AppendWhole(path, bytes);
    } catch (const platform::FileError&) {
        return false;
    }
    return true;
}

} // namespace

bool AppendToList(const std::string& listPath, const std::string& path)
{
    return AppendTo(listPath, path + "\r\n");
}

bool EmptyList(const std::string& listPath)
{
    return WriteTo(listPath, platform::File::Mode::Create, {});
}

std::string OpenFailureLines(const std::string& path, int code)
{
    return "Error at loding file '" + path + "'\r\n" + platform::Format("Error N%d\r\n", code);
}

bool LogOpenFailure(const std::string& logPath, const std::string& path, int code)
{
    return AppendTo(logPath, OpenFailureLines(path, code));
}

bool IsSeriesFrameFile(const std::string& path)
{
    const auto dot = path.rfind('.');
    if (dot == std::string::npos || dot < 4)
        return false;
    const char letter = path[dot - 4];
    return (letter >= 'A' && letter <= 'D') || (letter >= 'a' && letter <= 'd');
}

std::string NightOfFolder(const std::string& folder)
{
    auto after = [&folder](char letter) -> std::string::size_type {
        std::string::size_type best = std::string::npos;
        for (const char separator : {'/', '\\'}) {
            const auto at = folder.find(std::string{separator, letter});
            if (at != std::string::npos && (best == std::string::npos || at < best))
                best = at;
        }
        return best == std::string::npos ? best : best + 2;
    };
    auto start = after('q');
    if (start == std::string::npos)
        start = after('Q');
    if (start == std::string::npos)
        start = 1;
    return start < folder.size() ? folder.substr(start, 4) : std::string{};
}

bool ProfileAsksSeriesProcessing(const std::string& profilePath)
{
    std::string text;
    return platform::ReadWholeFile(profilePath, text) && text.find(kSeriesProcessingMarker) != std::string::npos;
}

// ---- The machine -----------------------------------------------------------

namespace {

// Cuts path + "\r\n" off the end of the list, where the step before put it;
// false when the list does not end with it or cannot be cut. Cutting needs
// no room on the disc, which a failed measurement may have used up.
bool TakeLastFromList(const std::string& listPath, const std::string& path)
{
    const std::string line = path + "\r\n";
    platform::File file;
    if (!file.TryOpen(listPath, platform::File::Mode::ReadWrite))
        return false;
    try {
        // Under the appenders' lock: a line another instance adds meanwhile
        // is neither cut nor cut into.
        platform::AppendLock lock(file);
        const std::int64_t length = file.Length();
        const auto size = static_cast<std::int64_t>(line.size());
        if (length < size)
            return false;
        std::string tail(line.size(), '\0');
        if (file.ReadAt(length - size, tail.data(), tail.size()) != tail.size() || tail != line)
            return false;
        file.SetLength(length - size);
        file.Close();
    } catch (const platform::FileError&) {
        return false;
    }
    return true;
}

// A file whose measurement did not finish stays on the done list: a restart
// would pass it over unless the user takes it off.
void ShowStillListed(const std::string& listPath, const std::string& path)
{
    platform::ShowMessage("Измерение файла " + path + " не завершено, но он остался в списке обработанного " +
                              listPath + ".\r\nУдалите из списка его строку, иначе повторный запуск пакета "
                              "его пропустит.",
                          platform::MessageButtons::Ok, platform::MessageIcon::Stop);
}

// The records that a file's unfinished measurement appended to logs that
// another instance has written after them stay there.
void ShowRecordsKept(const std::string& path, const std::vector<std::string>& logs)
{
    std::string names;
    for (const std::string& log : logs)
        names += "\r\n" + log;
    platform::ShowMessage("Измерение файла " + path + " не завершено, но его записи остались в журналах:" + names +
                              "\r\nПосле них туда уже писал другой экземпляр программы. Удалите эти записи, иначе "
                              "после повторного измерения файла они будут записаны дважды.",
                          platform::MessageButtons::Ok, platform::MessageIcon::Stop);
}

} // namespace

int CJobMachine::Open(const std::string& path)
{
    return OpenForJob([this](const std::string& p) { return m_host.OpenImageFile(p); }, path);
}

std::string CJobMachine::ListPath(const char* name) const
{
    return platform::DataFolder() + name;
}

void CJobMachine::ReplaceState(int state)
{
    // The macro's file would otherwise stay open with nothing to read it.
    if (m_state >= kJobMacro && m_state <= kJobMacroLast)
        m_host.CloseMacroFile();
    m_state = state;
    m_heldFile = {};
}

void CJobMachine::RestoreSavedCounts()
{
    m_host.SetFrameCounts(m_nSavedLinkCount, m_nSavedMarkCount);
}

void CJobMachine::StartFolderBatch()
{
    if (m_host.FrameMarkCount() > 0) {
        m_nSavedLinkCount = m_host.FrameLinkCount();
        m_nSavedMarkCount = 0;
    }
    m_host.StartJobTimer();
    ReplaceState(kJobFolderStart);
}

void CJobMachine::StartFitsBatch()
{
    if (m_host.FrameMarkCount() > 0) {
        m_nSavedLinkCount = m_host.FrameLinkCount();
        m_nSavedMarkCount = m_host.FrameMarkCount();
    }
    FileMaskPrompt prompt;
    prompt.mask = kFitsBatchMask;
    platform::CurrentPrompter().RunDialog(FileMaskPrompt::kDialogName, prompt);
    if (!m_fileFinder.FindFile(prompt.mask)) {
        m_host.ShowMessageDialog(kNoFilesMessage);
        return;
    }
    ReplaceState(kJobFitsFile);
    m_host.StartJobTimer();
}

void CJobMachine::FolderFileStep()
{
    const bool last = !m_folderFileFinder.FindNextFile();
    // The layer gives every file the archive attribute, read-only ones too:
    // only folders are passed over here.
    if (m_folderFileFinder.MatchesMask(platform::kAttributeNormal | platform::kAttributeArchive)) {
        const std::string path = m_folderFileFinder.GetFilePath();
        if (m_nSavedMarkCount > 0) {
            if (Open(path) == 0) {
                RestoreSavedCounts();
                if (!MeasureFolderFile(path, false))
                    return;
            }
        } else if (IsSeriesFrameFile(path)) {
            const int code = Open(path);
            m_host.KeepPartialFrameMarks();
            if (code != 0) {
                LogOpenFailure(ListPath(kErrorLog), path, code);
            } else if (!IsListed(ListPath(kFileList), path)) {
                if (!AppendToList(ListPath(kFileList), path)) {
                    StopOnListFailure(kFileList);
                    return;
                }
                if (!MeasureFolderFile(path, true))
                    return;
            }
        }
    }
    if (last) {
        m_state = kJobSubFolder;
        m_folderFileFinder.Close();
    }
    m_host.Redraw();
}

bool CJobMachine::MeasureFolderFile(const std::string& path, bool listed)
{
    return MeasureWhole(path, [this, &path, listed] {
        const std::string list = ListPath(kFileList);
        if (listed && !TakeLastFromList(list, path))
            ShowStillListed(list, path);
        StopFolderBatch();
    });
}

bool CJobMachine::MeasureWhole(const std::string& path, const std::function<void()>& stop)
{
    // The rerun measures the file again: what its measurement appended must
    // not stand twice.
    platform::AppendJournal journal;
    auto abandon = [&] {
        const std::vector<std::string> kept = journal.TakeBack();
        if (!kept.empty())
            ShowRecordsKept(path, kept);
        stop();
    };
    int result = 0;
    try {
        result = m_host.MeasureMarked();
    } catch (...) {
        abandon();
        throw;
    }
    if (result == 1)
        return true;
    abandon();
    m_host.Redraw();
    return false;
}

bool CJobMachine::ListFinishedFolder(const char* list, const std::string& folder,
                                     std::initializer_list<const char*> emptied)
{
    // Emptied first, the lists would let a restart walk the finished folder
    // again and measure its files twice.
    if (!AppendToList(ListPath(list), folder)) {
        StopOnListFailure(list);
        return false;
    }
    bool first = true;
    for (const char* contents : emptied) {
        if (!EmptyList(ListPath(contents))) {
            // Until a list of its contents is emptied the entry may go again,
            // leaving the lists as they were; after that the entry is what
            // keeps a restart out of the folder.
            if (first)
                TakeLastFromList(ListPath(list), folder);
            StopOnListFailure(contents);
            return false;
        }
        first = false;
    }
    return true;
}

void CJobMachine::StopFolderBatch()
{
    m_state = kJobStop;
    m_nSavedLinkCount = m_nSavedMarkCount = 0;
    m_folderFileFinder.Close();
    m_subFolderFinder.Close();
    m_topFolderFinder.Close();
}

void CJobMachine::StopOnListFailure(const char* list)
{
    StopFolderBatch();
    platform::ShowMessage("Не удаётся записать список обработанного " + ListPath(list) +
                              ".\r\nПакетная обработка остановлена, чтобы при повторном запуске ничего не "
                              "было измерено дважды или пропущено. Освободите место на диске или исправьте "
                              "этот файл и запустите пакет снова.",
                          platform::MessageButtons::Ok, platform::MessageIcon::Stop);
    m_host.Redraw();
}

void CJobMachine::SubFolderStartStep()
{
    m_state = m_folderFileFinder.FindFile(m_strSubFolder + "/" + m_strBatchMask) ? kJobFolderFile : kJobSubFolder;
}

void CJobMachine::SubFolderStep()
{
    // The entry taken last was handled (and walked) first; the tick after it
    // finds the walk at its end.
    if (!m_bMoreSubFolders) {
        m_subFolderFinder.Close();
        m_state = kJobTopFolder;
        return;
    }
    m_bMoreSubFolders = m_subFolderFinder.FindNextFile();
    const std::string folder = m_subFolderFinder.GetFilePath();
    if (!m_subFolderFinder.IsDirectory() || m_subFolderFinder.IsDots() ||
        IsListed(ListPath(kSubFolderList), folder))
        return;
    if (!m_strSubFolder.empty() && !ListFinishedFolder(kSubFolderList, m_strSubFolder, {kFileList}))
        return;
    m_strSubFolder = folder;
    const std::string profile = platform::DataFolder() + "prf/" + NightOfFolder(folder) + ".prf";
    if (ProfileAsksSeriesProcessing(profile))
        m_host.ProcessMfkSeries(folder + "/");
    else
        m_state = kJobSubFolderStart;
}

void CJobMachine::TopFolderStartStep()
{
    m_strSubFolder.clear();
    m_bMoreSubFolders = m_subFolderFinder.FindFile(m_strTopFolder + kSubFolderPattern);
    m_state = m_bMoreSubFolders ? kJobSubFolder : kJobTopFolder;
}

void CJobMachine::TopFolderStep()
{
    if (!m_bMoreTopFolders) {
        m_topFolderFinder.Close();
        m_state = kJobStop;
        m_nSavedLinkCount = m_nSavedMarkCount = 0;
        return;
    }
    m_bMoreTopFolders = m_topFolderFinder.FindNextFile();
    const std::string folder = m_topFolderFinder.GetFilePath();
    if (!m_topFolderFinder.IsDirectory() || m_topFolderFinder.IsDots() ||
        IsListed(ListPath(kTopFolderList), folder))
        return;
    if (!m_strTopFolder.empty() &&
        !ListFinishedFolder(kTopFolderList, m_strTopFolder, {kSubFolderList, kFileList}))
        return;
    m_strTopFolder = folder;
    m_state = kJobTopFolderStart;
}

void CJobMachine::FolderStartStep()
{
    FileMaskPrompt prompt;
    prompt.mask = kFolderBatchMask;
    platform::CurrentPrompter().RunDialog(FileMaskPrompt::kDialogName, prompt);
    m_strBatchMask = prompt.mask;
    m_strTopFolder.clear();
    m_bMoreTopFolders = m_topFolderFinder.FindFile(kTopFolderPattern);
    if (!m_bMoreTopFolders) {
        m_host.ShowMessageDialog(kNoFilesMessage);
        m_state = kJobStop;
        m_host.StopJobTimer();
        m_nSavedLinkCount = m_nSavedMarkCount = 0;
        return;
    }
    m_state = kJobTopFolder;
}

void CJobMachine::FitsFileStep()
{
    if (m_heldFile.held) {
        // The file waits until the identification of its own catalogue
        // extract has run; the wait may also end without one.
        if (m_host.WaitingForCatalog() && m_host.FinishedCatalogWaits() == m_heldFile.seenWaits)
            return;
        const bool last = m_heldFile.last;
        m_heldFile = {};
        FinishFitsFile(last);
        return;
    }
    const bool last = !m_fileFinder.FindNextFile();
    if (Open(m_fileFinder.GetFilePath()) != 0) {
        if (last)
            EndFitsBatch();
        m_host.Redraw();
        return;
    }
    RestoreSavedCounts();
    const std::uint64_t waitsBefore = m_host.FinishedCatalogWaits();
    m_host.Identify();
    if (m_host.WaitingForCatalog() && m_host.FinishedCatalogWaits() == waitsBefore) {
        // The identification started an outside catalogue program: the
        // rest of this file would use the previous extract.
        m_heldFile = {true, last, waitsBefore};
        m_host.Redraw();
        return;
    }
    FinishFitsFile(last);
}

void CJobMachine::FinishFitsFile(bool last)
{
    m_host.MarkExternalEphemerisObjects();
    if (!MeasureWhole(m_fileFinder.GetFilePath(), [this] { StopFitsBatch(); }))
        return;
    m_host.OnCoordinates();
    if (last)
        EndFitsBatch();
    m_host.Redraw();
}

void CJobMachine::EndFitsBatch()
{
    StopFitsBatch();
    m_host.StopJobTimer();
}

void CJobMachine::StopFitsBatch()
{
    m_state = kJobStop;
    m_nSavedLinkCount = m_nSavedMarkCount = 0;
    m_fileFinder.Close();
}

void CJobMachine::StopStep()
{
    platform::ShowMessage(kJobEndMessage);
    m_host.StopJobTimer();
}

} // namespace ops

#include "ops/JobMachine.h"

#include "ops/StepAttempts.h"

#include "frame/analysis/ExternalEphemeris.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/CRuntime.h"
#include "platform/FailureMessages.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/Registry.h"
#include "platform/SystemErrors.h"
#include "platform/TextLines.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <vector>

namespace ops {

namespace {

enum class Reading { Missing, Read, Unreadable };

// The file read whole. One that is not there (nor the folder it would
// stand in) is told apart from one that is there and cannot be read, whose
// cause goes to *cause.
Reading ReadIfThere(const std::string& path, std::string& text, std::string* cause)
{
    platform::File file;
    text.clear();
    try {
        if (!file.TryOpen(path, platform::File::Mode::Read)) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR)
                return Reading::Missing;
            throw platform::FileError(path, error);
        }
        char block[65536];
        for (std::size_t n; (n = file.Read(block, sizeof block)) != 0;)
            text.append(block, n);
    } catch (const platform::FileError& error) {
        if (cause)
            *cause = error.Cause();
        return Reading::Unreadable;
    }
    return Reading::Read;
}

} // namespace

Listing FindInList(const std::string& listPath, const std::string& path, std::string* cause)
{
    std::string text;
    switch (ReadIfThere(listPath, text, cause)) {
    case Reading::Missing: return Listing::NotListed;
    case Reading::Unreadable: return Listing::Unreadable;
    case Reading::Read: break;
    }
    return text.find(path + "\r\n") != std::string::npos ? Listing::Listed : Listing::NotListed;
}

bool IsListed(const std::string& listPath, const std::string& path)
{
    return FindInList(listPath, path) == Listing::Listed;
}

namespace {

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

namespace {

void Tell(std::optional<platform::FileError>* failure, const platform::FileError& error)
{
    if (failure)
        failure->emplace(error);
}

} // namespace

bool AppendToList(const std::string& listPath, const std::string& path, std::optional<platform::FileError>* failure)
{
    try {
        platform::File list(listPath, platform::File::Mode::Append);
        platform::AppendWholeNoted(list, path + "\r\n");
        list.Close();
    } catch (const platform::FileError& error) {
        Tell(failure, error);
        return false;
    }
    return true;
}

bool EmptyList(const std::string& listPath, std::optional<platform::FileError>* failure)
{
    platform::File list;
    if (!list.TryOpen(listPath, platform::File::Mode::Append)) {
        Tell(failure, platform::FileError(listPath, errno));
        return false;
    }
    try {
        platform::ResultsLock lock(list);
        list.SetLength(0);
        list.Close();
    } catch (const platform::FileError& error) {
        Tell(failure, error);
        return false;
    }
    return true;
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

bool ProfileAsksSeriesProcessing(const std::string& profilePath, std::string* unreadable)
{
    std::string text;
    return ReadIfThere(profilePath, text, unreadable) == Reading::Read &&
           text.find(kSeriesProcessingMarker) != std::string::npos;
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
        platform::ResultsLock lock(file);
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

// The records that a file's unfinished measurement appended to logs stay
// there: a step kept in memory alone (no data folder) cuts only what ends a
// file it may write; a step with a record leaves the rest to the look,
// which tells its own cause.
void ShowRecordsKept(const std::string& path, const std::vector<std::string>& logs)
{
    std::string names;
    for (const std::string& log : logs)
        names += "\r\n" + log;
    platform::ShowMessage("Измерение файла " + path + " не завершено, но его записи остались в журналах:" + names +
                              "\r\nИх не удалось убрать: после них туда уже писали, или файл нельзя изменить. "
                              "Удалите эти записи, иначе после повторного измерения файла они будут записаны дважды.",
                          platform::MessageButtons::Ok, platform::MessageIcon::Stop);
}

// A file or subfolder that another user of the data folder (member) is
// processing, or whose processing a kill cut, is left to them: their note
// goes when their run of it ends, one a kill left after the work stood at
// their next start, and one a kill left before when their next batch does
// it again. Listed done (an entry their work stood with, or one their next
// start takes back with the rest of an unfinished run), it is not
// promised to be done again.
void ShowOthersAttemptOpen(const std::string& path, const std::string& member, bool listed)
{
    platform::ShowMessage(path + " обрабатывает другой пользователь папки данных, " + member +
                              ", или его обработка была прервана.\r\nПакетная обработка остановлена, чтобы "
                              "ничего не было пропущено. Запустите её снова, когда " + member +
                              " закончит эту обработку. Если его программа была прервана, запрет снимется, " +
                              (listed ? "когда " + member + " снова запустит программу, а если та обработка не "
                                        "была закончена, — когда " + member + " снова запустит пакетную обработку "
                                        "папок: она обработает это заново."
                                      : "только когда " + member + " снова запустит пакетную обработку папок: она "
                                        "обработает это заново."),
                          platform::MessageButtons::Ok, platform::MessageIcon::Stop);
}

// A second folder batch on the data folder is not started.
void ShowFolderBatchRunning()
{
    platform::ShowMessage("Пакетная обработка папок уже идёт в другом окне или экземпляре программы с папкой данных " +
                              platform::DataFolder() + ".\r\nЭтот пакет не запущен, чтобы ни одна папка не была "
                              "обработана дважды. Запустите его, когда та обработка закончится.",
                          platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
}

// A file or folder whose step was cut twice in a row (a kill, or the
// program ending on it) is passed over.
void ShowPassedOver(const std::string& path, const std::string& listPath)
{
    platform::ShowMessage("Обработка " + path + " дважды подряд прервана (программа завершалась, не закончив её).\r\n" +
                              "Чтобы пакет не останавливался на ней снова, она пропущена и записана в список "
                              "обработанного " + listPath + ". Проверьте этот файл или папку и, чтобы обработать "
                              "их, удалите их строку из списка: тогда их записи встанут в файлах результатов "
                              "после записей всего, что пакет обработает до этого.",
                          platform::MessageButtons::Ok, platform::MessageIcon::Stop);
}

// The outside ephemeris program's answer cannot be read: its marks are
// missing on the batch's files, which are measured and solved all the same.
void ShowExternalAnswerNotRead(const platform::FileError& error)
{
    const std::string folder = frame::kExternalEphemerisFolder;
    platform::ShowMessage("Объекты внешней программы эфемерид не будут отмечены на снимках этого пакета: не "
                              "удаётся прочитать её ответ " + error.Path() + ": " + error.Cause() +
                              ".\r\nПапка программы " + folder + " - это " + platform::MapDrivePath(folder) +
                              " (диск " + folder.substr(0, 2) + " задаёт " + platform::DriveMapSetting(folder[0]) +
                              "). Если программа не установлена, удалите эту папку или назначьте диску другую "
                              "папку; иначе запустите программу, чтобы она записала ответ.\r\nОстальная "
                              "обработка снимков продолжается.",
                          platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
}

// What a work of a batch that did not get done is, as the user is told.
std::string FitsFileNotDone(const std::string& path)
{
    return "Снимок " + path + " не обработан";
}

std::string FitsFileNotIdentified(const std::string& path)
{
    return "Снимок " + path + " не отождествлён";
}

std::string FolderFileNotDone(const std::string& path)
{
    return "Файл " + path + " не измерен";
}

std::string SeriesNotDone(const std::string& folder)
{
    return "Серия " + folder + " не обработана";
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
    if (m_folderBatchUse.TryTake(ListPath(kFolderBatchLock)) == platform::ExclusiveUse::Take::HeldElsewhere) {
        ShowFolderBatchRunning();
        return;
    }
    m_told.Clear();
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
    m_folderBatchUse.Release();
    m_told.Clear();
    m_externalAnswerTold = false;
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
            // No list: a rerun measures every file again, and only the
            // records of the file a kill cut are taken back.
            platform::WorkInHand hand(FolderFileNotDone(path), &m_told);
            platform::ResultsStep step;
            if (Open(path) == 0) {
                RestoreSavedCounts();
                if (!MeasureWhole(path, step, hand, StopKind::TemplateFile, [this] { StopFolderBatch(); }))
                    return;
                step.Finish();
            }
        } else if (IsSeriesFrameFile(path) && !ListedFileStep(path)) {
            return;
        }
    }
    if (last) {
        m_state = kJobSubFolder;
        m_folderFileFinder.Close();
    }
    m_host.Redraw();
}

bool CJobMachine::ListReadable(const char* list, const std::string& path, bool& listed)
{
    // What a cut step listed goes first: its work is to be done again.
    platform::RecoverCutSteps();
    std::string cause;
    const Listing listing = FindInList(ListPath(list), path, &cause);
    if (listing != Listing::Unreadable) {
        listed = listing == Listing::Listed;
        return true;
    }
    StopFolderBatch();
    platform::ShowMessage("Не удаётся прочитать список обработанного " + ListPath(list) + ": " + cause +
                              ".\r\nПакетная обработка остановлена, чтобы ничего не было измерено дважды. "
                              "Исправьте права на этот файл и запустите пакет снова.",
                          platform::MessageButtons::Ok, platform::MessageIcon::Stop);
    m_host.Redraw();
    return false;
}

bool CJobMachine::NoOthersAttemptOpen(const std::string& path, bool listed)
{
    // Another user's run of the work may have left its records half in the
    // results and its entry in a list: taken as done here, and the folder
    // around it listed finished, they would never be completed.
    unsigned member = 0;
    if (!OthersAttemptOpen(path, &member))
        return true;
    StopFolderBatch();
    ShowOthersAttemptOpen(path, platform::UserName(member), listed);
    m_host.Redraw();
    return false;
}

bool CJobMachine::PassOver(platform::ResultsStep& step, const char* list, const std::string& path)
{
    std::optional<platform::FileError> failure;
    if (!AppendToList(ListPath(list), path, &failure)) {
        StopOnListFailure(list, failure);
        return false;
    }
    // Told before the step ends: killed until then, the step is taken back
    // and the note of its attempt stays, so that the next run passes the
    // work over and tells it again; never listed done untold.
    ShowPassedOver(path, ListPath(list));
    step.Finish();
    return true;
}

bool CJobMachine::ListedFileStep(const std::string& path)
{
    bool listed = false;
    if (!ListReadable(kFileList, path, listed) || !NoOthersAttemptOpen(path, listed))
        return false;
    platform::WorkInHand hand(FolderFileNotDone(path), &m_told);
    // The step starts before the file is opened: an opening that ends the
    // program cuts it too.
    std::optional<platform::ResultsStep> step;
    std::optional<AttemptNote> attempt;
    if (!listed) {
        step.emplace();
        attempt.emplace(path);
        step->GoesWhenDone(attempt->Path());
        if (attempt->EarlierCuts() >= 2)
            return PassOver(*step, kFileList, path);
    }
    const int code = Open(path);
    m_host.KeepPartialFrameMarks();
    if (code != 0) {
        LogOpenFailure(ListPath(kErrorLog), path, code);
        return true;
    }
    if (!step)
        return true;
    const std::string list = ListPath(kFileList);
    std::optional<platform::FileError> failure;
    if (!AppendToList(list, path, &failure)) {
        StopOnListFailure(kFileList, failure);
        return false;
    }
    if (!MeasureWhole(path, *step, hand, StopKind::FolderFile, [this] { StopFolderBatch(); }, list))
        return false;
    step->Finish();
    return true;
}

bool CJobMachine::MeasureWhole(const std::string& path, platform::ResultsStep& step, platform::WorkInHand& hand,
                               StopKind kind, const std::function<void()>& stop, const std::string& listPath)
{
    return WorkWhole(path, step, hand, kind, [this] { return m_host.MeasureMarked() == 1; }, stop, listPath);
}

std::string CJobMachine::BatchStopped(StopKind kind, bool stillListed, bool takenBack)
{
    const std::string stopped = "Пакетная обработка остановлена";
    switch (kind) {
    case StopKind::FitsFile:
        return stopped + " на этом снимке; снимки до него обработаны. Повторный запуск с той же маской обработает "
                         "их снова, поэтому для остальных задайте маску без них или уберите их из папки.";
    case StopKind::TemplateFile:
        return stopped + ". Списка обработанного в этом режиме (по отметкам текущего снимка) нет: повторный "
                         "запуск измерит все файлы снова, и записи уже измеренных будут в журнале дважды.";
    case StopKind::Series:
        if (stillListed)
            break;
        return std::string(takenBack ? "Записи её измерений взяты обратно. " : "") + stopped +
               ", серия не отмечена как обработанная: при следующем запуске пакета она будет измерена снова.";
    case StopKind::FolderFile:
        if (stillListed)
            break;
        return stopped + ", файл не отмечен как обработанный: повторный запуск пакета измерит его и сделает "
                         "остальное.";
    }
    return stopped + ".";
}

bool CJobMachine::WorkWhole(const std::string& path, platform::ResultsStep& step, platform::WorkInHand& hand,
                            StopKind kind, const std::function<bool()>& work, const std::function<void()>& stop,
                            const std::string& listPath, bool tellWriteFailures)
{
    // The rerun does the work again: what it appended must not stand twice.
    // True when nothing of it stays.
    auto abandon = [&](const platform::FileError* failure) {
        std::vector<std::string> kept = step.Abandon();
        const auto entry = std::find(kept.begin(), kept.end(), listPath);
        const bool listed = !listPath.empty() && entry != kept.end();
        if (listed)
            kept.erase(entry);
        if (failure)
            platform::TellWriteFailure(*failure);
        hand.Tell(true, BatchStopped(kind, listed, kept.empty() && !listed));
        if (listed)
            ShowStillListed(listPath, path);
        if (!kept.empty())
            ShowRecordsKept(path, kept);
        stop();
    };
    bool finished = false;
    try {
        finished = work();
    } catch (const platform::FileError& error) {
        if (!tellWriteFailures) {
            abandon(nullptr);
            throw;
        }
        abandon(&error);
        m_host.Redraw();
        return false;
    } catch (...) {
        abandon(nullptr);
        throw;
    }
    if (finished)
        return true;
    abandon(nullptr);
    m_host.Redraw();
    return false;
}

bool CJobMachine::ListFinishedFolder(const char* list, const std::string& folder,
                                     std::initializer_list<const char*> emptied)
{
    // Emptied first, the lists would let a restart walk the finished folder
    // again and measure its files twice.
    std::optional<platform::FileError> failure;
    if (!AppendToList(ListPath(list), folder, &failure)) {
        StopOnListFailure(list, failure);
        return false;
    }
    bool first = true;
    for (const char* contents : emptied) {
        if (!EmptyList(ListPath(contents), &failure)) {
            // Until a list of its contents is emptied the entry may go again,
            // leaving the lists as they were; after that the entry is what
            // keeps a restart out of the folder.
            if (first)
                TakeLastFromList(ListPath(list), folder);
            StopOnListFailure(contents, failure);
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

void CJobMachine::StopOnListFailure(const char* list, const std::optional<platform::FileError>& failure)
{
    StopFolderBatch();
    const std::string path = ListPath(list);
    // The list itself, or the step's record that keeps the entry's append.
    std::string why = failure ? failure->Cause() : platform::SystemErrorText(EIO);
    if (failure && failure->Path() != path)
        why = "не удаётся записать " + platform::WrittenObject(failure->Path()) + ": " + failure->Cause();
    const std::string remedy = failure ? platform::FailureRemedy(*failure) : std::string();
    platform::ShowMessage("Не удаётся записать список обработанного " + path + ": " + why +
                              ".\r\nПакетная обработка остановлена, чтобы при повторном запуске ничего не "
                              "было измерено дважды или пропущено. " +
                              (remedy.empty() ? "Устраните причину" : remedy.substr(0, remedy.size() - 1)) +
                              " и запустите пакет снова: он сделает остальное.",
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
    if (!m_subFolderFinder.IsDirectory() || m_subFolderFinder.IsDots())
        return;
    bool listed = false;
    if (!ListReadable(kSubFolderList, folder, listed) || !NoOthersAttemptOpen(folder, listed))
        return;
    if (listed) {
        m_passedListed.push_back(folder);
        return;
    }
    if (!m_strSubFolder.empty() && !ListFinishedFolder(kSubFolderList, m_strSubFolder, {kFileList}))
        return;
    const std::string profile = platform::DataFolder() + "prf/" + NightOfFolder(folder) + ".prf";
    std::string unreadable;
    const bool series = ProfileAsksSeriesProcessing(profile, &unreadable);
    if (!unreadable.empty()) {
        // Taken for missing, the night's series would be measured as single
        // frames and listed done.
        m_strSubFolder.clear();
        StopFolderBatch();
        platform::ShowMessage("Не удаётся прочитать профиль ночи " + profile + ": " + unreadable +
                                  ".\r\nПакетная обработка остановлена: без профиля не узнать, как обработать папку " +
                                  folder + ". Исправьте права на этот файл и запустите пакет снова.",
                              platform::MessageButtons::Ok, platform::MessageIcon::Stop);
        m_host.Redraw();
        return;
    }
    m_strSubFolder = folder;
    if (series)
        SeriesFolderStep(folder);
    else
        m_state = kJobSubFolderStart;
}

void CJobMachine::SeriesFolderStep(const std::string& folder)
{
    // Listed within the step that processes it: a ring stage killed after
    // its records were moved is not processed again, one killed before is.
    m_strSubFolder.clear();
    platform::WorkInHand hand(SeriesNotDone(folder), &m_told);
    platform::ResultsStep step;
    const AttemptNote attempt(folder);
    step.GoesWhenDone(attempt.Path());
    if (attempt.EarlierCuts() >= 2) {
        PassOver(step, kSubFolderList, folder);
        return;
    }
    const std::string list = ListPath(kSubFolderList);
    std::optional<platform::FileError> failure;
    if (!AppendToList(list, folder, &failure)) {
        StopOnListFailure(kSubFolderList, failure);
        return;
    }
    // A series passed over as done whose entry was a cut step's, taken back
    // only now (a look that could not do it at the start): its records come
    // before this one's in the night's result, so the walk starts again.
    if (PassedEntryTakenBack(list)) {
        std::vector<std::string> kept = step.Abandon();
        if (kept.empty() && FindInList(list, folder) == Listing::NotListed) {
            TopFolderStartStep();
            return;
        }
        // This one's entry did not go at once: the batch stops, as on a
        // stage that did not finish.
        const auto entry = std::find(kept.begin(), kept.end(), list);
        const bool listed = entry != kept.end();
        if (listed)
            kept.erase(entry);
        hand.Tell(true, BatchStopped(StopKind::Series, listed, false));
        if (listed)
            ShowStillListed(list, folder);
        if (!kept.empty())
            ShowRecordsKept(folder, kept);
        StopFolderBatch();
        m_host.Redraw();
        return;
    }
    // Listed as done only with its records in the night's result: a stage
    // whose appends did not fit is done again by the next run.
    if (!WorkWhole(folder, step, hand, StopKind::Series,
                   [this, &folder] { return m_host.ProcessMfkSeries(folder + "/"); }, [this] { StopFolderBatch(); },
                   list, true))
        return;
    try {
        step.Finish();
    } catch (const platform::FileError&) {
        // Its work stands; what is left of its end is done at the next look.
    }
}

bool CJobMachine::PassedEntryTakenBack(const std::string& list) const
{
    return std::any_of(m_passedListed.begin(), m_passedListed.end(),
                       [&](const std::string& passed) { return FindInList(list, passed) == Listing::NotListed; });
}

void CJobMachine::TopFolderStartStep()
{
    m_strSubFolder.clear();
    m_passedListed.clear();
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
    if (!m_topFolderFinder.IsDirectory() || m_topFolderFinder.IsDots())
        return;
    bool listed = false;
    if (!ListReadable(kTopFolderList, folder, listed) || listed)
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
        m_folderBatchUse.Release();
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
        platform::WorkInHand hand(FitsFileNotDone(m_fileFinder.GetFilePath()), &m_told);
        FinishFitsFile(last, hand);
        return;
    }
    const bool last = !m_fileFinder.FindNextFile();
    // From its opening: the image's size file, the identification and the
    // measurement may meet one full disc, which is told once.
    platform::WorkInHand hand(FitsFileNotDone(m_fileFinder.GetFilePath()), &m_told);
    if (Open(m_fileFinder.GetFilePath()) != 0) {
        if (last)
            EndFitsBatch();
        m_host.Redraw();
        return;
    }
    RestoreSavedCounts();
    const std::uint64_t waitsBefore = m_host.FinishedCatalogWaits();
    {
        // A cause that leaves the file unidentified (a catalogue that is not
        // there, a scale that is not the frame's) is told once a batch,
        // naming every file it left so.
        platform::WorkInHand identifying(FitsFileNotIdentified(m_fileFinder.GetFilePath()));
        m_host.Identify();
    }
    if (m_host.WaitingForCatalog() && m_host.FinishedCatalogWaits() == waitsBefore) {
        // The identification started an outside catalogue program: the
        // rest of this file would use the previous extract.
        m_heldFile = {true, last, waitsBefore};
        m_host.Redraw();
        return;
    }
    FinishFitsFile(last, hand);
}

void CJobMachine::MarkExternalObjects()
{
    // Where the program is not installed its answer is not asked for.
    if (!frame::ExternalEphemerisFolderSet(frame::kExternalEphemerisFolder))
        return;
    try {
        m_host.MarkExternalEphemerisObjects();
    } catch (const platform::FileError& error) {
        if (!m_externalAnswerTold)
            ShowExternalAnswerNotRead(error);
        m_externalAnswerTold = true;
    }
}

void CJobMachine::FinishFitsFile(bool last, platform::WorkInHand& hand)
{
    MarkExternalObjects();
    // No progress list: a rerun measures the files again, and only the
    // records and the solution of the file a kill cut are taken back.
    platform::ResultsStep step;
    // A solution whose results could not all be written is not the file's:
    // what it and the measurement appended goes back, and the batch stops.
    if (!WorkWhole(m_fileFinder.GetFilePath(), step, hand, StopKind::FitsFile,
                   [this] { return m_host.MeasureMarked() == 1 && m_host.SolveCoordinates(); },
                   [this] { StopFitsBatch(); }, {}))
        return;
    step.Finish();
    hand.Tell(false);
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

void CJobMachine::Stop()
{
    if (m_state == kJobFitsFile)
        StopFitsBatch();
    else if (m_state == kJobFolderFile || (m_state >= kJobFolderStart && m_state <= kJobSubFolderStart))
        StopFolderBatch();
    ReplaceState(kJobStop);
    m_folderBatchUse.Release();
    // No window is left to tell them over.
    m_told.Clear();
    m_host.StopJobTimer();
}

void CJobMachine::StopStep()
{
    m_folderBatchUse.Release();
    m_told.TellGathered();
    platform::ShowMessage(kJobEndMessage);
    m_host.StopJobTimer();
}

} // namespace ops

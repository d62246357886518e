#pragma once
// The walks of the view's job machine: the folder batch (top folders "Q????"
// of the current folder, their subfolders, the files of each subfolder) and
// the FITS batch, with the progress lists "uge1.txt", "uge2.txt" and
// "uge3.txt" that make an interrupted folder batch resumable, the
// "error.log" lines of files that do not open, and the rules on file and
// folder names. The view owns the timer and the job state; it implements
// JobHost, through which the walks open, measure and identify.
#include "platform/FailureMessages.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/FileFinder.h"
#include "platform/Prompter.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class ResultsStep;
}

namespace ops {

// Values of the view's job state.
inline constexpr int kJobStop = 0;
inline constexpr int kJobFolderFile = 1;      // next file of the current subfolder
inline constexpr int kJobFitsFile = 2;        // next file of the FITS batch
inline constexpr int kJobFolderStart = 10;    // mask dialog, walk of "Q????"
inline constexpr int kJobTopFolder = 11;      // next top folder
inline constexpr int kJobTopFolderStart = 12; // walk of the top folder's subfolders
inline constexpr int kJobSubFolder = 13;      // next subfolder
inline constexpr int kJobSubFolderStart = 14; // walk of the subfolder's files
inline constexpr int kJobMacro = 100;         // one line of the macro file
inline constexpr int kJobMacroLast = 199;
inline constexpr int kJobPhotometryFirst = 200; // the photometry job's steps
inline constexpr int kJobPhotometryLast = 299;

inline constexpr const char* kJobEndMessage = " avt=stop";
inline constexpr const char* kNoFilesMessage = "No files.";
inline constexpr const char* kFolderBatchMask = "*.cmp";
inline constexpr const char* kFitsBatchMask = "*.fit";
inline constexpr const char* kTopFolderPattern = "Q????";
inline constexpr const char* kSubFolderPattern = "/????????";
// The progress lists of the folder batch, in the DataFolder.
inline constexpr const char* kTopFolderList = "uge1.txt";
inline constexpr const char* kSubFolderList = "uge2.txt";
inline constexpr const char* kFileList = "uge3.txt";
inline constexpr const char* kErrorLog = "error.log";
// The file whose lock a running folder batch holds, in the DataFolder.
inline constexpr const char* kFolderBatchLock = "uge.lock";
// The open code a job gets for a file that cannot be opened at all (the
// view's open raises platform::FileError for it; a job shows no message).
inline constexpr int kOpenFileError = -2;
// What a measurement returns when the log would not take its records (a
// full disc); the appender has told the user.
inline constexpr int kMeasureNotRecorded = -3;

// What a night profile holds when its night is processed as one series.
inline constexpr const char* kSeriesProcessingMarker = "\r\n1001 ";

// The file-mask dialog of the batches ("CFileMaskDialog"): mask comes back
// whichever button closes it (Cancel leaves the offered text).
struct FileMaskPrompt : platform::PromptData {
    static constexpr const char* kDialogName = "CFileMaskDialog";
    std::string mask;
};

// ---- Progress lists and error.log --------------------------------------

// What a look into a progress list finds.
enum class Listing { Listed, NotListed, Unreadable };
// Whether path + "\r\n" stands anywhere in the list file (case-sensitive);
// a list that is not there lists nothing. Unreadable, with cause (when
// given) told why, when a list is there but cannot be read.
Listing FindInList(const std::string& listPath, const std::string& path, std::string* cause = nullptr);
// FindInList(...) == Listing::Listed.
bool IsListed(const std::string& listPath, const std::string& path);
// Appends path + "\r\n" to the list, which is created when missing, as an
// append of the running platform::ResultsStep (AppendWholeNoted). False
// when it cannot be written (the folder batch stops there), with failure
// (when given) set to the error of the file that failed: the list, or the
// step's record in the StepFolder.
bool AppendToList(const std::string& listPath, const std::string& path,
                  std::optional<platform::FileError>* failure = nullptr);
// Makes the list an empty file, under its appenders' lock. False when it
// cannot be written, with failure (when given) set as AppendToList sets it.
bool EmptyList(const std::string& listPath, std::optional<platform::FileError>* failure = nullptr);
// The two lines "error.log" gets for a file that did not open with code.
std::string OpenFailureLines(const std::string& path, int code);
// Appends them to the log (created when missing); false when it cannot.
bool LogOpenFailure(const std::string& logPath, const std::string& path, int code);

// ---- Names --------------------------------------------------------------

// The series filter of the folder batch: whether the character 4 places
// before the last '.' of path is one of A-D or a-d (m12b005.fit yes,
// m12e005.fit and m12b5.fit no). A path without a '.' or with fewer than
// four characters before it has no such character: false.
bool IsSeriesFrameFile(const std::string& path);
// The night of a subfolder path: the four characters after the first "/q"
// (or "\q"), else after the first "/Q" (or "\Q"), else from the second
// character; fewer when the path ends sooner.
std::string NightOfFolder(const std::string& folder);
// Whether the night profile file holds kSeriesProcessingMarker; a missing
// profile does not. One that is there but cannot be read does not either,
// and *unreadable (when given) is then set to the cause.
bool ProfileAsksSeriesProcessing(const std::string& profilePath, std::string* unreadable = nullptr);

// open(path), with a platform::FileError turned into kOpenFileError.
template <class Open> int OpenForJob(Open&& open, const std::string& path);

// What the walks need of the view.
class JobHost {
public:
    virtual ~JobHost() = default;
    // Opens path into the current frame; 0 when read, else the reader's code.
    virtual int OpenImageFile(const std::string& path) = 0;
    // The steps run on an opened file. MeasureMarked: 1 when done, 0 on
    // Abort, kMeasureNotRecorded when its records could not be written,
    // else a failure; it may also raise platform::FileError. The batches
    // stop on anything but 1.
    virtual int MeasureMarked() = 0;
    virtual int Identify() = 0;
    // Marks the outside ephemeris program's answer on the current frame;
    // raises platform::FileError, untold, when the answer cannot be read
    // (the FITS batch tells it once, and asks only when the program's
    // folder is set, frame::ExternalEphemerisFolderSet).
    virtual void MarkExternalEphemerisObjects() = 0;
    // The global plate solution of the current frame (command 32810); false
    // when a result file could not be written (the user told of it).
    virtual bool SolveCoordinates() = 0;
    // The night-series processing of a subfolder (path ending in '/'): true
    // when its records stand in the night's result, false when a
    // measurement failed (the user told of it); a file of the processing
    // that cannot be written (a sample file, the mean, the night's result,
    // the step's record) raises platform::FileError, which the folder batch
    // tells with what became of the records.
    virtual bool ProcessMfkSeries(const std::string& folder) = 0;
    // The current frame's CompanionLink and MarkedObject counts (0 without
    // a frame), and setting both (the rows stay stored in the frame).
    virtual int FrameLinkCount() const = 0;
    virtual int FrameMarkCount() const = 0;
    virtual void SetFrameCounts(int links, int marks) = 0;
    // Moves the current frame's MarkedObject count into the view's count
    // of marks a partial frame brought with it; the frame's count becomes 0.
    virtual void KeepPartialFrameMarks() = 0;
    // "No files." and the like in the view's message dialog.
    virtual void ShowMessageDialog(const std::string& text) = 0;
    // Timer 1001 (5 ms).
    virtual void StartJobTimer() = 0;
    virtual void StopJobTimer() = 0;
    // Closes the macro file (a batch replacing a running macro).
    virtual void CloseMacroFile() = 0;
    virtual void Redraw() = 0;
    // Whether the view waits for an outside catalogue program, and how many
    // such waits have ended (identified) since start-up.
    virtual bool WaitingForCatalog() const = 0;
    virtual std::uint64_t FinishedCatalogWaits() const = 0;
};

// The batch walks. state is the view's job state, which every step reads
// and sets; a step runs only when the job machine's dispatch chose it.
class CJobMachine {
public:
    CJobMachine(JobHost& host, int& state) : m_host(host), m_state(state) {}

    // Command 32801: with marks on the current frame its link count is kept
    // and the mark count 0 (series mode); state 10 and the timer started.
    // The batch holds the DataFolder's kFolderBatchLock until it ends (state
    // 0's step, "No files.", a FITS batch in its place): while another
    // window or instance holds it, the user is told that a folder batch runs
    // on this data folder and nothing changes. A data folder without locks
    // runs the batch without.
    void StartFolderBatch();
    // Command 32841: with marks on the current frame both counts are kept;
    // the mask dialog ("*.fit"); "No files." when nothing matches (state and
    // counts as they were), else state 2 and the timer started.
    void StartFitsBatch();

    // One tick of each state.
    // Each file of the batches, and each subfolder of the folder batch
    // processed as one series, is a platform::ResultsStep named by its
    // path: its entry in the progress list (stored before its work) and
    // what its work appends stand together or go together. A file whose
    // measurement fails or is stopped is taken off the file list again,
    // what its measurement appended is taken back, and the batch stops (the
    // error raised goes on to the caller); the FITS batch stops there too,
    // without the file's coordinates, and on a file whose solution could not
    // write all its results, with the solution's appends taken back as
    // well. A subfolder processed as one series whose files could not be
    // written is taken back the same way, and the user told which file and
    // why (WorkWhole's tellWriteFailures). A step that a kill cut short is taken
    // back before the lists are read, so that the next run does its work
    // again; one cut twice in a row is passed over (listed as done) and
    // named to the user. Each such file or subfolder (a FITS file from its
    // opening) is also a platform::WorkInHand: the failures to write met in
    // it are told when it ends, one message for one cause on one disc, which
    // says what was not done and what became of the batch; a failure that
    // does not stop the batch is told once in it, and a cause that leaves a
    // FITS file unidentified (platform::TellStopped) once when the batch
    // ends, naming every file it left so. A progress list that cannot be
    // written or read stops the batch with a message; a folder's entry is
    // stored before its files' or subfolders' list is emptied, and taken off
    // again when the emptying fails first.
    void FolderFileStep();     // 1
    void FitsFileStep();       // 2
    void FolderStartStep();    // 10
    void TopFolderStep();      // 11
    void TopFolderStartStep(); // 12
    void SubFolderStep();      // 13
    void SubFolderStartStep(); // 14
    void StopStep();           // 0: the causes gathered, " avt=stop", the timer stopped

    // Ends the job where it stands, between two of its steps (the program
    // ends with its main window): state 0 and the timer stopped, as a
    // failure ends a batch but without " avt=stop" or the causes gathered; a
    // macro's file closed, the folder batch's lock let go, a FITS file held
    // for the catalogue program dropped unmeasured. What the steps did
    // stands: the folder batch run again goes on from its lists, the FITS
    // batch does its files again.
    void Stop();

    // Whether a FITS-batch file waits for the catalogue program its
    // identification started before its other steps run.
    bool HoldsFitsFile() const { return m_heldFile.held; }

    std::string m_strBatchMask;
    std::string m_strTopFolder;
    std::string m_strSubFolder;
    platform::FileFinder m_topFolderFinder;
    platform::FileFinder m_subFolderFinder;
    platform::FileFinder m_folderFileFinder;
    // The FITS batch's files; also walked by the night-series command.
    platform::FileFinder m_fileFinder;
    std::int32_t m_nSavedLinkCount = 0;
    std::int32_t m_nSavedMarkCount = 0;

private:
    // Which batch a work that does not finish stops, for what the user is
    // told of its rerun.
    enum class StopKind { FitsFile, FolderFile, TemplateFile, Series };
    struct HeldFile {
        bool held = false;
        bool last = false;          // the finder's last entry
        std::uint64_t seenWaits = 0; // finished waits when it was held
    };
    // Sets the state, closing the macro file when a macro was running.
    void ReplaceState(int state);
    void RestoreSavedCounts();
    int Open(const std::string& path);
    void FinishFitsFile(bool last, platform::WorkInHand& hand);
    // The outside ephemeris program's objects on a FITS-batch file, when its
    // folder is set; an answer that cannot be read is told once a batch.
    void MarkExternalObjects();
    // The step of a series file of the folder batch that the file list
    // does not hold: listed, opened and measured. False when the batch
    // stopped.
    bool ListedFileStep(const std::string& path);
    // The step of a subfolder processed as one series: listed as finished
    // and processed. A processing that fails is abandoned as MeasureWhole
    // abandons a file's, and the batch stops: the next run does the
    // subfolder again.
    void SeriesFolderStep(const std::string& folder);
    // Whether an entry the subfolder walk passed over as done is gone from
    // list: a cut step's, taken back since by a look or an append.
    bool PassedEntryTakenBack(const std::string& list) const;
    // False, with the batch stopped and the user told, when another user of
    // the data folder has an attempt at path open (OthersAttemptOpen);
    // listed: whether the batch's list holds path as done.
    bool NoOthersAttemptOpen(const std::string& path, bool listed);
    // A step cut twice in a row: its entry is stored in list as done and the
    // user told, before the step ends. False when the batch stopped on the
    // list.
    bool PassOver(platform::ResultsStep& step, const char* list, const std::string& path);
    // Measures the opened file at path within step; true when the
    // measurement finished (the step is left to the caller to finish).
    // When it does not (Abort, a failure, an error raised), the step is
    // abandoned, the user is told of any appends that stay (listPath's
    // entry among them), and stop runs before false is returned or the
    // error goes on.
    bool MeasureWhole(const std::string& path, platform::ResultsStep& step, platform::WorkInHand& hand,
                      StopKind kind, const std::function<void()>& stop, const std::string& listPath = {});
    // MeasureWhole with work in place of the measurement: work's true is a
    // finished work. A work that does not finish ends hand as failed, its
    // batch stopped (kind). With tellWriteFailures a platform::FileError of
    // work does not go on: it is told as hand's failure, with whether the
    // step's appends are all taken back, and false is returned.
    bool WorkWhole(const std::string& path, platform::ResultsStep& step, platform::WorkInHand& hand, StopKind kind,
                   const std::function<bool()>& work, const std::function<void()>& stop, const std::string& listPath,
                   bool tellWriteFailures = false);
    // Stops the folder batch when the list at listPath cannot be read and
    // says so; false then.
    bool ListReadable(const char* list, const std::string& path, bool& listed);
    // Stores folder in list once its walk is done, then empties the lists
    // of its contents; false when the batch stopped on a list.
    bool ListFinishedFolder(const char* list, const std::string& folder,
                            std::initializer_list<const char*> emptied);
    // What the user is told of a batch stopped on a work that did not get
    // done (kind) and of its rerun: stillListed, the work's entry stays in
    // its done list (told next); takenBack, every append of it went back.
    static std::string BatchStopped(StopKind kind, bool stillListed, bool takenBack);
    // Ends the folder batch on a failure as its last folder ends it: state
    // 0, whose step says " avt=stop" and stops the timer.
    void StopFolderBatch();
    // Stops the folder batch on a list that cannot be written and says so,
    // with the failure AppendToList or EmptyList met.
    void StopOnListFailure(const char* list, const std::optional<platform::FileError>& failure);
    void EndFitsBatch();
    // Ends the FITS batch on a measurement that did not finish as the
    // folder batch ends: state 0, whose step says " avt=stop" and stops the
    // timer, also when the error raised ends the tick.
    void StopFitsBatch();
    std::string ListPath(const char* name) const;

    JobHost& m_host;
    int& m_state;
    // Whether the top-folder and subfolder walks have entries left.
    bool m_bMoreTopFolders = false;
    bool m_bMoreSubFolders = false;
    // The subfolders of the top folder's walk passed over as listed done.
    std::vector<std::string> m_passedListed;
    HeldFile m_heldFile;
    // The failures told in the batch running, and whether the outside
    // ephemeris program's answer was told unreadable in it.
    platform::ToldFailures m_told;
    bool m_externalAnswerTold = false;
    // Two folder batches on one data folder would share its progress lists,
    // each taking the folders the other has not listed yet.
    platform::ExclusiveUse m_folderBatchUse;
};

} // namespace ops

#include "platform/FileError.h"

template <class Open> int ops::OpenForJob(Open&& open, const std::string& path)
{
    try {
        return open(path);
    } catch (const platform::FileError&) {
        return kOpenFileError;
    }
}

#pragma once
// Taking appends back. The results files have many writers (measurements,
// log moves, batches, other instances of the program, the user's editor):
// a work that appends to them and does not finish takes back exactly the
// bytes it wrote, and a step that a kill cut short is taken back by whoever
// writes next, in any instance, from the record the step kept while it ran.
#include "platform/File.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Where the bytes of a large append are copied from: the file (its path and
// identity) and the place of the first byte. A step's record names it, so
// that the part of the copy that a kill tore can be told by its bytes.
struct AppendSource {
    std::string path;
    FileIdentity file;
    std::int64_t from = 0;
};

// Bytes [from, to) of a file that a live step of another holder (another
// instance of the program, or another thread) appended and names in its
// record, which is at record.
struct LiveRange {
    std::string record;
    std::int64_t from = 0, to = 0;
};

// Appends bytes as AppendWhole does, and tells the thread's AppendJournal,
// when one is open, where they went; inside a ResultsStep the step's record
// names them before any of them is written, with the bytes themselves, or
// for a large append the source they are copied from (none: a torn copy of
// them is never taken back).
void AppendWholeNoted(File& file, const std::string& bytes, const AppendSource* source = nullptr);

// Cuts the file at path back to from bytes, under its AppendLock, only while
// it is the file appendedTo names (its device and inode; the length is not
// looked at), ends at to, where the append to take back left it, and holds
// its bytes there (their checksum): bytes that another writer added or put
// in their place since, and a file put in its place, stay as they are.
// False when it did not cut, also when the file cannot be opened, read or
// cut.
bool TakeBackAppend(const std::string& path, const FileIdentity& appendedTo, std::int64_t from, std::int64_t to,
                    std::uint64_t checksum);

// The appends made through AppendWholeNoted on this thread while the journal
// is open, so that a work that does not finish takes back what it wrote and
// its rerun writes each record once. Journals nest: the one opened last on
// the thread notes, and the appends it holds when it closes go to the one
// before it.
class AppendJournal {
public:
    AppendJournal();
    ~AppendJournal();
    AppendJournal(const AppendJournal&) = delete;
    AppendJournal& operator=(const AppendJournal&) = delete;

    // Notes that bytes [from, to) of the file at path, which appendedTo
    // names, are an append of this thread's work, their checksum
    // AppendChecksum's. Nothing without a journal. Inside a ResultsStep the
    // note must come before the bytes are in place (RecordComing).
    static void Note(const std::string& path, const FileIdentity& appendedTo, std::int64_t from, std::int64_t to,
                     std::uint64_t checksum);
    // Notes that the file at path that was `before` has been replaced, under
    // its AppendLock, by `after`, which begins with the old file's bytes from
    // dropped on: the appends noted in the old file move to their places in
    // the new one, those in the dropped part go with it. Every open journal
    // of the thread is told.
    static void NoteReplaced(const std::string& path, const FileIdentity& before, const FileIdentity& after,
                             std::int64_t dropped);
    // Inside a ResultsStep, writes to its record, before a replacement such
    // as NoteReplaced describes is put in place, where the noted appends
    // will then stand, and the append [from, to) with checksum that the new
    // file adds; throws FileError when the record cannot be written.
    static void RecordReplacement(const std::string& path, const FileIdentity& before, const FileIdentity& after,
                                  std::int64_t dropped, std::int64_t from, std::int64_t to,
                                  std::uint64_t checksum);

    // Takes back the noted appends, the latest first, each by TakeBackAppend.
    // One that cannot be taken back stays noted, and so do the earlier ones
    // in its file, since what follows them is not this work's. Returns the
    // paths of the files that keep appended bytes, each once.
    std::vector<std::string> TakeBack();

private:
    friend class ResultsStep;
    friend void NoteCutOut(const std::string&, const FileIdentity&, const FileIdentity&,
                           const std::vector<std::pair<std::int64_t, std::int64_t>>&);
    struct Place {
        FileIdentity file;
        std::int64_t from = 0, to = 0;
    };
    struct Append {
        std::string path;
        FileIdentity file;
        std::int64_t from = 0, to = 0;
        std::uint64_t checksum = 0;
        // Where another holder said it moved the bytes from, the latest
        // last: a move that did not come to its end leaves them there.
        std::vector<Place> earlier;
    };
    std::vector<Append> m_appends;
    AppendJournal* m_outer = nullptr;
};

// A step of work that appends to results files (a frame's measurement in a
// batch, the ring stage of a folder, a log move, a sample), kept while it
// runs in a record of its own in the StepFolder: every append noted on the
// thread is written there (file, place, checksum) before its bytes, with no
// sync. The step holds its record's lock for its life; once the holder is
// gone (killed, the machine down), the next AppendLock or step of any
// instance takes back exactly the step's bytes that are still where it left
// them (RecoverCutSteps), leaving every other writer's, and a step with a
// name leaves a note that it was cut. Steps nest: one opened while another
// is open on the thread is part of it, and what it leaves to do at its end
// waits for the outer one's end. Without a StepFolder a step is kept in
// memory only.
class ResultsStep {
public:
    // Starts a step; what (a file's or folder's path) names its work for the
    // notes of cut steps, empty for none. Steps that kills cut short are
    // taken back first.
    explicit ResultsStep(std::string what = {});
    // A step not finished is abandoned.
    ~ResultsStep();
    ResultsStep(const ResultsStep&) = delete;
    ResultsStep& operator=(const ResultsStep&) = delete;

    // How many steps of the same work were cut in a row just before this one.
    int EarlierCuts() const { return m_earlierCuts; }
    // The step's name in the StepFolder, which no other step has had.
    const std::string& Id() const { return m_id; }

    // The step's work stands once a file is at aside (a full path whose name
    // holds Id() between dots), which the step puts there by a rename of its
    // own (the one step that takes its records out of their source) after
    // this call: a step cut short after it is
    // finished rather than taken back. At the step's end aside is removed,
    // or moved to target when one is given (a rename, or a whole copy and
    // a removal across file systems). Throws FileError when the record
    // cannot be written.
    void CommitsWith(const std::string& aside, const std::string& target = {});

    // The step's work stands: what CommitsWith left to do is done, the
    // record and the note of earlier cuts go. Throws FileError when an
    // aside cannot be put in place; the record then stays, and a later
    // RecoverCutSteps finishes it.
    void Finish();
    // The step does not finish: its appends are taken back as
    // AppendJournal::TakeBack does; returns the files that keep some.
    std::vector<std::string> Abandon();

    // Writes the coming append of bytes (with their line start, which the
    // place counts), and the bytes that stand before its place, to the
    // innermost step's record (nothing outside a step); throws FileError
    // when it cannot, also when the step could not start its record: a step
    // whose work could not be taken back after a kill appends nothing.
    static void RecordComing(const std::string& path, const AppendPlace& place, const std::string& bytes,
                             const std::string& before, const AppendSource* source = nullptr);
    // Whether a step is open on this thread.
    static bool Open();

private:
    friend class AppendJournal;
    friend void NoteCutOut(const std::string&, const FileIdentity&, const FileIdentity&,
                           const std::vector<std::pair<std::int64_t, std::int64_t>>&);
    struct Commit {
        std::string aside, target;
    };
    // A file of the live ranges that takes path, which was `before`, once
    // the step stands; removed when it does not.
    struct Keep {
        std::string kept, path;
        FileIdentity before;
    };
    friend void SetAsideHeld(File&, ResultsStep&, const std::string&, const std::string&,
                             const std::vector<LiveRange>&);
    // Reads what other holders wrote to the record of the thread's
    // outermost step since the last look (moves of its bytes) into the
    // thread's journals; true when there was any.
    static bool TakeMoves();
    // Starts the record; throws FileError when it cannot be kept.
    void OpenRecord();
    void WriteRecord(const std::string& lines);
    // Writes the noted appends anew, after some were taken back.
    void RecordAnew();
    void CloseRecord(bool remove);
    void RemoveCutNote();

    std::string m_what;
    std::string m_id;
    int m_earlierCuts = 0;
    ResultsStep* m_outer = nullptr;
    int m_fd = -1; // the record, locked for the step's life (outermost step)
    // Why the record could not be kept; empty when it is (or none is needed).
    std::string m_recordError;
    std::vector<Commit> m_commits;
    std::vector<Keep> m_keeps;
    // How far the record was read for moves that other holders wrote to it.
    std::int64_t m_movesReadTo = 0;
    bool m_ended = false;
    AppendJournal m_journal;
};

// The bytes of the file open as held, whose AppendLock the caller holds,
// that live steps of other holders name and that are still theirs (the same
// file, the same bytes), in order and apart. A move or a replacement of the
// file leaves them in the file at its path, for their step to keep or take
// back: they never go with another step's work.
std::vector<LiveRange> LiveRangesOf(File& held);

// Tells the live steps whose ranges these are that the file they appended
// them to, which was `before`, is replaced at its path by `after`, where
// they stand at the places given, in order: each step finds its bytes there,
// whether it is taken back in its life or after a kill. Throws FileError
// when a step's record cannot be told.
void NoteLiveMoved(const std::vector<LiveRange>& live, const FileIdentity& before, const FileIdentity& after,
                   const std::vector<std::int64_t>& places);

// Sets the file open as held, whose AppendLock the caller holds, aside as
// step's commit (ResultsStep::CommitsWith(aside, target)): renamed from its
// path to aside, only while it is the file at that path. The live ranges
// (LiveRangesOf, taken under the same lock) stay: the aside then holds the
// file's other bytes, and a file of the live ranges alone takes the path.
// Throws FileError when it is not the file at the path (another program put
// a file in its place; nothing is renamed) or a file cannot be written or
// renamed.
void SetAsideHeld(File& held, ResultsStep& step, const std::string& aside, const std::string& target = {},
                  const std::vector<LiveRange>& live = {});

// The bytes of text without the ranges, which are in order and apart.
std::string WithoutRanges(const std::string& text, const std::vector<LiveRange>& ranges);

// Moves the file at from to to, replacing what is there, under from's
// AppendLock: only the file held is moved (a rename, or across file systems
// a whole copy put in place and the original removed while still held), so
// that no record an appender adds meanwhile is lost. Throws FileError.
void MoveHeldFile(const std::string& from, const std::string& to);

// The folder of the steps' records: DataFolder() + "steps/"; empty when no
// DataFolder is set.
std::string StepFolder();

// Takes back what the steps whose holders are gone left: a step whose work
// stands (CommitsWith) is finished; of any other, each append that its
// record names and that is still in place, proven by its bytes (the same
// file, the same bytes by their checksum, or a torn append whose bytes are
// the start of what the step was writing), is cut out under the file's
// AppendLock, the other writers' bytes kept, and the line end that started
// the append stays where text now follows it. Only records that are regular
// files of the user running the program count, and only for files in the
// data and results folders. A record goes only when all it names is done:
// what cannot be done now (a file that may not be written, a full disc)
// stays for the next call, and the user is told once which file keeps the
// step's bytes. Cheap when there is nothing to do: a look at the
// StepFolder. Does nothing on a thread that holds an AppendLock. Errors are
// not thrown.
void RecoverCutSteps();

} // namespace platform

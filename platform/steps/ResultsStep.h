#pragma once
// Taking appends back. The results files have many writers (measurements,
// log moves, batches, other instances of the program, the user's editor):
// a work that appends to them and does not finish takes back exactly the
// bytes it wrote, and a step that a kill cut short is taken back by whoever
// writes next, in any instance, from the record the step kept while it ran
// (platform/steps/StepLook.h).
#include "platform/File.h"
#include "platform/steps/OtherSteps.h"
#include "platform/steps/StepRecord.h"
#include "platform/steps/StepLook.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

class AtomicFileWriter;
namespace steps {
class HeldRewrite;
} // namespace steps

// The lock a writer of a results file takes: first, unless this thread
// holds an AppendLock already, what steps cut short left is taken back
// (RecoverCutSteps), so that what the holder appends never follows it;
// then the file's AppendLock. Where the look has to leave such bytes in the
// file for a second name the user gave it, throws FileError naming the file
// with the look's cause, and the file is not written.
class ResultsLock {
public:
    explicit ResultsLock(File& file);
    ResultsLock(const ResultsLock&) = delete;
    ResultsLock& operator=(const ResultsLock&) = delete;

private:
    struct Look {
        explicit Look(const File& file);
    } m_look;
    AppendLock m_lock;
};

// Appends bytes as AppendWhole does, under a ResultsLock, and tells the
// thread's AppendJournal, when one is open, where they went; inside a
// ResultsStep the step's record names them before any of them is written:
// with the bytes themselves, or for a large append the checksum of each
// block and the block being written in the step's tail file. An append
// that another program's save moved is recorded where it landed.
void AppendWholeNoted(File& file, const std::string& bytes);
// The same on the file at path, created when missing and closed after.
void AppendWholeNoted(const std::string& path, const std::string& bytes);
// An append that another program's save by rename shut out (the file it
// went to no longer at the path) is made again into the file at the path
// where that file does not hold it: held at one place (a large append by its
// blocks at its place), it stands there; where that file may hold it, the
// work stops and the look tells which lines.
// Appends the pieces [from, to) of source (open, read a block at a time,
// never whole in memory) to file as one append, as AppendWholeNoted does.
// Returns where the bytes went.
AppendPlace AppendCopyNoted(File& file, File& source, const std::vector<std::pair<std::int64_t, std::int64_t>>& pieces);

// What a take-back found: the append cut off, nothing of it in the file
// (the file ends before it, or is gone), or bytes that stay.
enum class TakeBackOutcome { Taken, Absent, Stays };
// Cuts the file at path back to from bytes, under its AppendLock, only while
// it is the file appendedTo names (its device and inode; the length is not
// looked at), ends at to, where the append to take back left it, and holds
// its bytes there (their checksum): bytes that another writer added or put
// in their place since, and a file put in its place, stay as they are.
// Stays also when the file cannot be opened, read or cut.
TakeBackOutcome TakeBackAppend(const std::string& path, const FileIdentity& appendedTo, std::int64_t from, std::int64_t to,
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
    // record must name them first (ResultsStep::RecordComing).
    static void Note(const std::string& path, const FileIdentity& appendedTo, std::int64_t from, std::int64_t to,
                     std::uint64_t checksum);
    // Forgets the append [from, to) of file that the innermost journal
    // noted: it went to a file that another program replaced meanwhile.
    static void Forget(const FileIdentity& file, std::int64_t from, std::int64_t to);
    // Takes back the noted appends, the latest first, each by TakeBackAppend.
    // One that cannot be taken back stays noted, and so do the earlier ones
    // in its file, since what follows them is not this work's. Returns the
    // paths of the files that keep appended bytes, each once.
    std::vector<std::string> TakeBack();

private:
    std::vector<steps::NotedAppend> m_appends;
};

// A step of work that appends to results files (a frame's measurement in a
// batch, the ring stage of a folder, a log move, a sample), kept while it
// runs in a record of its own in the StepFolder: every append noted on the
// thread is written there, with its bytes, before them, with no sync. The
// step holds its record's lock for its life; once the holder is gone
// (killed, the machine down), or the step is abandoned with bytes it could
// not take back itself, the next look of any instance takes back exactly
// the step's bytes that are proven its own (RecoverCutSteps). Steps nest:
// one opened while another is open on the thread is part of it, and what it
// leaves to do at its end waits for the outer one's end. Without a
// StepFolder a step is kept in memory only.
class ResultsStep {
public:
    // Starts a step. Steps that kills cut short are taken back first.
    ResultsStep();
    // Starts a step of its own even while another is open on the thread:
    // its record is another, and the open step's bytes are another step's
    // to it (a move of a file beside the step that wrote to it).
    enum Separate { kSeparate };
    explicit ResultsStep(Separate);
    // A step not finished is abandoned.
    ~ResultsStep();
    ResultsStep(const ResultsStep&) = delete;
    ResultsStep& operator=(const ResultsStep&) = delete;

    // The step's name in the StepFolder, which no other step has had.
    const std::string& Id() const { return m_id; }

    // The step's work stands once a file is at aside (a full path whose name
    // holds Id() between dots), which the step puts there by a rename of its
    // own (the one step that takes its records out of their source) after
    // this call: a step cut short after it is finished rather than taken
    // back. At the step's end aside is removed, or moved to target when one
    // is given (a rename, or a whole copy and a removal across file
    // systems). Throws FileError when the record cannot be written.
    void CommitsWith(const std::string& aside, const std::string& target = {});
    // A file of other steps' bytes (kept, a name of the step's own) that
    // takes keep.path once the step stands, in place of keep.before (as it
    // was, bytes appended since added to it); removed when the step does not
    // stand. Written to the record before kept is made; throws FileError.
    void Keeps(const steps::RecordedKeep& keep);
    // A file of the step's own in the StepFolder (the note of its attempt)
    // that goes once the step stands: its record names it at once, so that
    // a kill after the step's work stood leaves it to the look, never for
    // ever.
    void GoesWhenDone(const std::string& path);
    // A file a rewrite of the step replaced that could not be removed: it
    // goes as GoesWhenDone's do, but where nothing else is left to do the
    // step writes no done line before it, so that a kill there takes the
    // step back rather than keeping work its caller never saw end.
    void LeavesBehind(const std::string& path);

    // The step's work stands: what CommitsWith and Keeps left to do is done
    // and the record goes. Throws FileError when an aside cannot be put in
    // place (of its target, saying that the next start finishes the work);
    // the record then stays, and a later look finishes it.
    void Finish();
    // The step does not finish: its appends are taken back. What the step
    // cannot take back at once (bytes another writer appended after, a file
    // that may not be written) is left to the look, as for a step cut short:
    // its record stays until then, and the look tells the user what it
    // cannot do. Returns the files that keep bytes of a step kept in memory
    // only, which nobody takes back later.
    std::vector<std::string> Abandon();

    // Writes the coming append of bytes (after their line start, which the
    // place counts), and the bytes that stand before its place (up to
    // steps::kBeforeBytes of them), to the innermost step's record (nothing outside a step);
    // throws FileError naming the StepFolder when it cannot, also when the
    // step could not start its record: a step whose work could not be taken
    // back after a kill appends nothing.
    static void RecordComing(const std::string& path, const AppendPlace& place, const std::string& bytes,
                             const std::string& before);
    // The same for an append written whole into a new file (place.file)
    // that is to take the place of the file replaced, whose bytes it
    // follows: at the path it stands whole with the new file, or not at
    // all, so that no kill leaves a torn start of it there.
    static void RecordComingWhole(const std::string& path, const AppendPlace& place, const std::string& bytes,
                                  const std::string& before, const FileIdentity& replaced);
    // An append that RecordComing named never reached the path (the new
    // file it went into could not take it): the record no longer claims
    // it. Written before that file goes, since until then the look finds it
    // under its temporary's name; a record that cannot take the line is
    // left as it is.
    static void RecordNotLanded(const AppendPlace& place);
    // The same for a large append of length bytes (after its line start),
    // and then for each of its blocks: its bytes go to the step's tail file,
    // its checksum (AppendChecksum of its bytes) to the record.
    static void RecordLargeComing(const std::string& path, const AppendPlace& place, std::int64_t length,
                                  const std::string& before);
    static void RecordBlock(std::string_view block, std::uint64_t checksum);
    // An append failed and may have left bytes: the step's record stays
    // for the look when the step does not finish.
    static void LeaveToLook();
    // Whether a step is open on this thread.
    static bool Open();

private:
    friend class AppendJournal;
    struct Commit {
        std::string aside, target;
    };
    // Reads what other holders wrote to the record of the thread's
    // outermost step since the last look (moves of its bytes) into the
    // thread's journals; true when there was any.
    static bool TakeMoves();
    ResultsStep* Root();
    // Names the step, looks, and starts its record (outermost steps).
    void Start();
    // Starts the record; throws FileError when it cannot be kept.
    void OpenRecord();
    void WriteRecord(const std::string& lines);
    // Puts the block of a large append being written in the tail file.
    static void WriteTail(std::string_view block);

    // Lets the record go: removed, or left for the look.
    void CloseRecord(bool remove);

    std::string m_id;
    ResultsStep* m_outer = nullptr;
    // A separate step: the step open on the thread when it started, and
    // that step's record, both put back at its end.
    ResultsStep* m_enclosing = nullptr;
    steps::ThreadRecord m_enclosingRecord;
    int m_fd = -1;   // the record, locked for the step's life (outermost step)
    int m_tail = -1; // the tail file, once a large append needs it
    // Why the record could not be kept; empty when it is (or none is needed).
    std::string m_recordError;
    int m_recordErrorNumber = 0; // its system error, 0 for none
    std::vector<Commit> m_commits;
    std::vector<steps::RecordedKeep> m_keeps;
    std::vector<std::string> m_goes;
    std::size_t m_leftBehind = 0; // of m_goes, those LeavesBehind named
    // How far the record was read for moves that other holders wrote to it.
    std::int64_t m_movesReadTo = 0;
    bool m_ended = false;
    bool m_leftToLook = false;
    AppendJournal m_journal;
};

// Sets the file open as held, whose AppendLock the caller holds, aside as
// step's commit (ResultsStep::CommitsWith(aside, target)): renamed from its
// path to aside, only while it is the file at that path. The other steps'
// ranges (StepRangesOf, taken under the same lock) stay: a file of those
// ranges alone takes the path, and the aside holds the file's other bytes
// (with no target, the aside goes at the step's end and is the file as it
// is, under a second name until theirs replaces it at the path, so that
// the path is never without a file meanwhile). Throws FileError when it is
// not the file at the path (another program put a file in its place;
// nothing is renamed) or a file cannot be written or renamed.
// When the file changed since it was read (read: its identity then, by
// default when this is called), by another program that writes without
// the lock, or othersUnchanged (when set) finds that such a program changed
// the caller's other files (the copy of the file's bytes), up to the moment
// the file of the others' bytes takes the path (HeldRewrite), the file held
// is put back at the path, or the file that program put there stays, and
// FileError is thrown: nothing of that program's is lost, and nothing is
// set aside. Where the file's time cannot prove it unchanged (a coarse
// disc: steps::CoarseTime), its bytes do, by the held rewrite's rule: they
// must stay as readChecksum (AppendChecksum of all read.length of them as
// the caller read them), or, without it, as they are when this is called.
void SetAsideHeld(File& held, ResultsStep& step, const std::string& aside, const std::string& target = {},
                  const std::vector<StepRange>& others = {}, const FileIdentity* read = nullptr,
                  const std::function<bool()>& othersUnchanged = {}, const std::uint64_t* readChecksum = nullptr);

// Puts the new file of a rewrite of a file held (the writer's) at its path
// (HeldRewrite::Place): only while the file held stands at its path as it
// was read, so that what another program that writes without the lock (an
// editor's save, in place or by a rename) wrote up to the rename is never
// replaced. False, the file at the path untouched, when it did. The file it
// replaced, when its name cannot be removed at once, goes with the step.
bool ReplaceHeld(steps::HeldRewrite& rewrite, const AtomicFileWriter& writer);

// Moves the file at from to to, replacing what is there, under from's
// lock, as a step of its own: only the file held is moved, and the bytes
// of other steps in it (StepRangesOf) stay at from, so that no record an
// appender adds meanwhile, and none a running step will take back, is
// lost or moved. Throws FileError.
void MoveHeldFile(const std::string& from, const std::string& to);

namespace steps {
// Test seam: when set, SetAsideHeld calls it once the aside stands and
// before the file of the other steps' bytes takes the path.
extern void (*g_keptComingHook)();
} // namespace steps

} // namespace platform

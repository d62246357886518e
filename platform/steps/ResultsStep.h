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

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Appends bytes as AppendWhole does, and tells the thread's AppendJournal,
// when one is open, where they went; inside a ResultsStep the step's record
// names them, with the bytes themselves, before any of them is written.
void AppendWholeNoted(File& file, const std::string& bytes);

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
    // record must name them first (ResultsStep::RecordComing).
    static void Note(const std::string& path, const FileIdentity& appendedTo, std::int64_t from, std::int64_t to,
                     std::uint64_t checksum);
    // Notes that the file at path that was `before` has been replaced, under
    // its AppendLock, by `after`, which keeps the pieces given (RecordRewrite
    // told the records first): the noted appends in a piece move with it,
    // the others go with the old file. Every open journal of the thread is
    // told.
    static void NoteRewritten(const std::string& path, const FileIdentity& before, const FileIdentity& after,
                              const std::vector<KeptPiece>& pieces);

    // Takes back the noted appends, the latest first, each by TakeBackAppend.
    // One that cannot be taken back stays noted, and so do the earlier ones
    // in its file, since what follows them is not this work's. Returns the
    // paths of the files that keep appended bytes, each once.
    std::vector<std::string> TakeBack();

private:
    friend class ResultsStep;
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

    // The step's work stands: what CommitsWith and Keeps left to do is done
    // and the record goes. Throws FileError when an aside cannot be put in
    // place; the record then stays, and a later look finishes it.
    void Finish();
    // The step does not finish: its appends are taken back. What the step
    // cannot take back at once (bytes another writer appended after, a file
    // that may not be written) is left to the look, as for a step cut short:
    // its record stays until then, and the look tells the user what it
    // cannot do. Returns the files that keep bytes of a step kept in memory
    // only, which nobody takes back later.
    std::vector<std::string> Abandon();

    // Writes the coming append of bytes (after their line start, which the
    // place counts), and the anchor (the bytes that stand before its
    // place), to the innermost step's record (nothing outside a step);
    // throws FileError naming the StepFolder when it cannot, also when the
    // step could not start its record: a step whose work could not be taken
    // back after a kill appends nothing.
    static void RecordComing(const std::string& path, const AppendPlace& place, const std::string& bytes,
                             const std::string& anchor);
    // Writes to the record of the thread's step the moves of its appends in
    // the file at path, which was `before`, into after's pieces; nothing
    // outside a step. Throws FileError.
    static void RecordMoves(const std::string& path, const FileIdentity& before, const FileIdentity& after,
                            const std::vector<KeptPiece>& pieces);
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
    // Starts the record; throws FileError when it cannot be kept.
    void OpenRecord();
    void WriteRecord(const std::string& lines);
    // Lets the record go: removed, or left for the look.
    void CloseRecord(bool remove);

    std::string m_id;
    ResultsStep* m_outer = nullptr;
    int m_fd = -1; // the record, locked for the step's life (outermost step)
    // Why the record could not be kept; empty when it is (or none is needed).
    std::string m_recordError;
    std::vector<Commit> m_commits;
    std::vector<steps::RecordedKeep> m_keeps;
    // The record's length as this step wrote it, and how far it was read
    // for moves that other holders wrote to it.
    std::int64_t m_recordLength = 0, m_movesReadTo = 0;
    // Whether lines of other holders may stand past m_movesReadTo.
    bool m_othersUnread = false;
    bool m_ended = false;
    AppendJournal m_journal;
};

namespace steps {
// The name of the record of this thread's outermost step, empty when none
// is kept: the bytes it names are this thread's own to move.
const std::string& ThisThreadsRecordName();
// Whether the record of this name is held open by a step of this process.
bool IsOwnRecord(const std::string& name);
} // namespace steps

} // namespace platform

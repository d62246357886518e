#pragma once
// Other holders of a file's bytes. The bytes that other steps (of another
// instance, another thread, another member of a group that shares the data
// folder, or cut short by a kill) appended to a file that a holder moves,
// replaces or cuts stay in the file at its path, and the records that can
// be told are told where they went; a rewrite moves this thread's own
// noted bytes too. This thread's journals and the record of its step live
// here, so that every rewrite updates them without a call to the rooms
// above.
#include "platform/File.h"
#include "platform/steps/StepRecord.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Bytes [from, to) of a file that another step appended, proven its by its
// record at `record`: the append as that record names it is `named`.
struct StepRange {
    std::string record;
    steps::RecordedMove named; // before, from and to: the append as recorded
    std::int64_t from = 0, to = 0;
    // The length of the line start that began the append and is left out
    // of [from, to) (LeavingTheirLineStarts): the range is the rest of it.
    int startLeft = 0;
};

// A piece of a file that a rewrite keeps: bytes [from, to) of the file
// before stand at `at` of the file after.
struct KeptPiece {
    std::int64_t from = 0, to = 0, at = 0;
};

// The bytes of the file open as held, whose AppendLock the caller holds,
// that other steps' records prove theirs (StepProof.h), each append's on
// its own, in order and apart: those of live steps (a torn one too, whose
// holder died in its write before the system let go of its record), and
// those of steps cut short (read under the same lock, so that a step that
// dies after the last look is not missed). The records of this thread's step are not counted:
// its bytes are its own to move.
std::vector<StepRange> StepRangesOf(File& held);
// The bytes of the file held (its AppendLock the caller's) that the records
// of live steps prove theirs, this process's own steps' too, the records
// at the paths passedOver left out: no step cut short wrote them, so that
// a look never tells them as maybe its.
std::vector<StepRange> LiveStepRangesOf(File& held, const std::vector<std::string>& passedOver);
// Whether bytes of the file held (its AppendLock the caller's) may be those
// of a step cut short that no place proves: they stay where they are, for
// its own user's look to tell of them there (another member's, say, or one
// that died after this process's last look).
bool OthersDoubtfulIn(File& held);
// Before the file held (its AppendLock the caller's) leaves its path (a
// move into another file, or to another name): the appends to it that other
// steps' records name and of which it holds nothing (a kill fell before
// their bytes were written, or their step cut them and could not say so)
// are no longer claimed there (an x line), so that the next look does not
// take the path the move emptied for a file the user moved, and tell of
// lines that stand nowhere. A record that may hold bytes of the file no
// place proves is left as it is: the move stops on it. Written in one write
// per record; a record that cannot take it is left.
void ForgetUnwrittenAppends(File& held);
// The pieces of a file of length bytes that stay when ranges (in order and
// apart) are cut out of it.
std::vector<KeptPiece> PiecesWithout(std::int64_t length, const std::vector<StepRange>& ranges);
// The pieces of a file that keep the ranges alone, one after the other.
std::vector<KeptPiece> PiecesOf(const std::vector<StepRange>& ranges);

namespace steps {

// A file at path that was `before` replaced, under its AppendLock, by
// `after`, which keeps the pieces: the one account of where bytes land
// that every writer of a cut, a move or a set-aside gives.
struct Rewrite {
    std::string path;
    FileIdentity before, after;
    std::vector<KeptPiece> pieces;
    // Where bytes [from, to) of the file before stand in the file after;
    // false when no piece keeps them whole.
    bool Place(std::int64_t from, std::int64_t to, std::int64_t& at) const;
};

// The ranges of the file (open) as a rewrite that leaves them out of the
// rest cuts them: the line end that started an append after a line
// without its own stays in the rest, so that the lines around it stay
// apart (the range's startLeft says how long it was).
std::vector<StepRange> LeavingTheirLineStarts(const File& file, const std::vector<StepRange>& ranges);

// Tells the records that noted bytes of the rewritten file, before the
// file after takes the path: the other steps' (others), each append's
// move on its own line, and this thread's step's. A record that is gone
// (its step ended) needs no telling.
// Throws FileError when this thread's record cannot be told.
void TellRewrite(const Rewrite& rewrite, const std::vector<StepRange>& others);
// Writes moves of appended bytes to a record, each an m line and all in one
// write (a kill tears at most the last line, which counts for nothing):
// this thread's own record (record empty; nothing when none is kept), or
// another step's at that path. The one writer of m lines. A record that is
// gone (its step ended) or that the group may read only is left: its look
// finds the bytes by their own. Throws FileError when the record cannot
// take them.
void WriteMoves(const std::string& record, const std::vector<RecordedMove>& moves);
// Moves this thread's journals' noted appends, and the bytes told of, with
// the rewrite, once the file after is in place: those in no piece go with
// the old file.
void NoteRewritten(const Rewrite& rewrite);

// A place where an append stood.
struct NotedPlace {
    FileIdentity file;
    std::int64_t from = 0, to = 0;
};
// An append that a journal of this thread noted: bytes [from, to) of the
// file (file) at path, their checksum, and the places another holder said
// it moved them from, the latest last.
struct NotedAppend {
    std::string path;
    FileIdentity file;
    std::int64_t from = 0, to = 0;
    std::uint64_t checksum = 0;
    std::vector<NotedPlace> earlier;
};
// The journals open on this thread, the innermost last.
std::vector<std::vector<NotedAppend>*>& ThreadJournals();

// The record of this thread's outermost step: open as fd (-1 when none is
// kept), named name in the StepFolder, length bytes as its step wrote it.
struct ThreadRecord {
    int fd = -1;
    std::string name;
    std::int64_t length = 0;
};
ThreadRecord& ThisThreadsRecord();
// Writes lines to this thread's record; nothing when none is kept. Throws
// FileError naming the StepFolder when the record cannot take them.
void WriteThisThreadsRecord(const std::string& lines);

// The mode of a record in the StepFolder: the user's alone, or, in a folder
// that a group shares, open to the group as the results files are, so that
// a member's mover reads which bytes are the user's, leaves them at the
// path and tells the record where they went. A look acts on its user's own
// records only. Throws FileError when the folder cannot be looked at.
mode_t RecordMode();

// Whether the record of this name is held open by a step of this process;
// noted by the step while it holds it.
bool IsOwnRecord(const std::string& name);
void NoteOwnRecord(const std::string& name, bool open);

// Whether a step cut short was seen since the last call: the next look
// must not be left out.
bool TakeCutStepSeen();
void NoteCutStepSeen();

// Bytes [from, to) of file at path (their checksum) that a look told the
// user may be a cut step's: once told, no record names them, and the next
// move of the file in this process (a sample's filing, a night's log move,
// a later work's too) does not carry them off from where the user was told
// they stand, but stops and tells them once more (TakeToldDoubtfulLines);
// the user's edit of them, or another file saved in its place, lets the
// note go. A rewrite that keeps them takes the note with them
// (NoteRewritten).
void NoteToldDoubtful(const std::string& path, const FileIdentity& file, std::int64_t from, std::int64_t to,
                      std::uint64_t checksum);

// The bytes [from, to) of the file held that a look told of and that it
// still holds where it told of them, in order. The notes of the file go
// with the answer: those it no longer holds there (the user deleted or
// changed them, or saved another file in its place) are done with, and
// the others are told once more by the move that they stop.
std::vector<std::pair<std::int64_t, std::int64_t>> TakeToldDoubtfulBytes(File& held);

} // namespace steps

} // namespace platform

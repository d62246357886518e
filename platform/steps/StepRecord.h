#pragma once
// The form of a step's record: the file in the StepFolder that names, while
// a step runs, every byte it appends (with the bytes themselves, or for a
// large append the checksum of each block and the bytes of the block being
// written), what it commits with, and what other holders moved of it. One
// writer and one reader for each kind of line; every other part of the
// steps goes through them.
//
// The rooms of the steps stand in layers, each using only those below it:
// the record's form (here), the proof (StepProof.h), other holders
// (OtherSteps.h), the rewrite of a file held (HeldRewrite.h), the look
// (StepLook.h), the step (ResultsStep.h). Their invariants:
// - A record names an append before any of its bytes is written, and a
//   block of a large append before that block; a holder's lines go in one
//   write each, so that a kill tears at most the last line, which counts
//   for nothing. A bad line costs only itself; a record with such a line
//   is told.
// - Only the step (its holder, under the record's lock) writes its a, q, b,
//   h, l, w, x, c, n, k, g and d lines; other holders write m lines, the look t
//   lines, to a record whose holder is gone or that they cannot lock; the
//   look also the x lines of the appends it took back, to a record it keeps
//   for work left, and the d line of a dead step whose work stands; a
//   holder that takes a file from its path, under its lock, the x lines of
//   another step's appends to it of which it holds nothing.
// - An aside that a c line names is removed or moved only once the record
//   has its d line: a record whose asides are gone and that says no done
//   is a cut step's, taken back. An n line, written before the step tries
//   to put the file back, takes a c line's aside from the step's work: it
//   goes back to its path, or where another file stands there it is left
//   under a name of its own (LeftAsideName) that the user is told.
// - Bytes are cut only where the record proves them (StepProof.h); what may
//   be a step's and is not proven stays, and the user is told.
// - Lock order: a file's AppendLock, then records; a look is never made
//   under an AppendLock.
#include "platform/File.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// The folder of the steps' records: DataFolder() + "steps/"; empty when no
// DataFolder is set.
std::string StepFolder();
// The StepFolder when it stands as a folder of its own; empty when it is
// missing, or a symbolic link or anything else, where the records would go
// somewhere the user never looks for them (a step refuses to start its
// record there, and says so).
std::string StepFolderInPlace();

namespace steps {

constexpr const char* kRecordHeader = "orvela step 3";
// Records of the versions before: read, and what they prove is taken back.
constexpr const char* kEarlierRecordHeader2 = "orvela step 2";
constexpr const char* kEarlierRecordHeader1 = "orvela step 1";
constexpr const char* kRecordSuffix = ".step";
// The bytes of the block of a large append being written, beside its
// record.
constexpr const char* kTailSuffix = ".tail";
// The file of other steps' bytes that a set-aside to aside makes: aside +
// this, which takes the path once the aside stands.
constexpr const char* kKeptSuffix = ".kept";
// A step's own lines may not make its record larger than this: an append
// that would is refused before it is written.
constexpr std::int64_t kMaxRecordBytes = std::int64_t{256} << 20;
// A record is read up to this length, other holders' lines after the
// step's own included; one larger is told and left.
constexpr std::int64_t kMaxReadRecordBytes = std::int64_t{1} << 30;
// An append longer than this is large: its record keeps the checksums of
// its blocks, and the bytes of the block being written in the tail file,
// never a second copy of it.
constexpr std::int64_t kLargeAppendBytes = 65536;
constexpr std::size_t kLargeBlockBytes = std::size_t{1} << 20;
// How many bytes before an append its record keeps.
constexpr std::int64_t kAnchorBytes = 32;
// How many bytes before an append its record notes by their length and
// checksum: what stood there before the step, which an earlier record of
// the same bytes is part of. A kilobyte: they are read and summed with every
// append, and more would slow the appends to a long log.
constexpr std::int64_t kBeforeBytes = 1024;

bool SameFile(const FileIdentity& a, const FileIdentity& b);

// The sum by which a record notes the bytes before an append: AppendChecksum
// in the records written first ("p" lines), NoteChecksum since ("q" lines):
// summed with every append, the note is summed a word at a time, not a byte.
enum class BeforeSum { Bytes, Words };
// A 64-bit checksum of bytes, read as little-endian words in four lanes.
// Two runs of bytes that differ in one word only never share it.
std::uint64_t NoteChecksum(std::string_view bytes);
// The checksum of the bytes before an append by the given sum.
std::uint64_t BeforeChecksum(BeforeSum sum, std::string_view before);

// A field of a record line: no blank, control character or '%' stands as
// it is.
std::string Escaped(std::string_view text);
bool Unescaped(std::string_view field, std::string& out);
std::string Hex(std::uint64_t value);

// The line start of the given length ("\r\n", "\n" or none) that begins an
// append.
std::string_view LineStartOf(int length);

// A block of a large append: its length and checksum, in the order they
// follow one another from the append's start.
struct RecordedBlock {
    std::int64_t length = 0;
    std::uint64_t checksum = 0;
};

// An append that a record names: bytes [from, to) of the file (device and
// inode) at path. A small append carries its bytes (line start first) and
// their checksum; a large one its blocks, the last of which may have its
// bytes in the step's tail file.
struct RecordedAppend {
    std::string path;
    FileIdentity file;
    std::int64_t from = 0, to = 0;
    bool hasChecksum = false;
    std::uint64_t checksum = 0;
    bool hasBytes = false;
    std::string bytes;
    bool large = false;
    std::vector<RecordedBlock> blocks;
    // The length of the line start that begins it; -1 when not known.
    int startLength = -1;
    // The bytes that stood before it when it was made (kAnchorBytes, fewer
    // at the file's start); hasAnchor false when the record does not say.
    bool hasAnchor = false;
    std::string anchor;
    // The bytes that stood before it when it was made, as many as
    // kBeforeBytes (all of the file's start when fewer): their length and
    // checksum, by beforeSum; hasBefore false when the record does not say
    // (records written before it said so, a copy moved by another holder).
    bool hasBefore = false;
    std::int64_t beforeLength = 0;
    std::uint64_t beforeChecksum = 0;
    BeforeSum beforeSum = BeforeSum::Bytes;
    // Set by the proof, never read from a record: the stretch [stoodFrom,
    // stoodTo) of the file asked that an earlier append of the step to the
    // same file notes as standing before it, and that stands so: it stood
    // before this append as well. Empty when none.
    std::int64_t stoodFrom = 0, stoodTo = 0;
    // Its place among the record's appends, counted from 0: moved copies
    // keep it.
    std::size_t order = 0;
    // The record's last append: the one a kill may have torn (none once
    // the step named a set-aside after it).
    bool last = false;
    // A look cut it out of the file cutOf (or found nothing of it there) by
    // a rewrite that was to take the path (CutLine): while cutOf stands at
    // the path the rewrite did not, and the append is still the step's to
    // prove; once another file does, the cut was made, and nothing there is
    // the append.
    bool cut = false;
    FileIdentity cutOf;
    // Written whole into a new file (file) that was to take the place of
    // the file `replaces` at the path (a "w" line): while that file stands
    // at the path, the new one never took it, and nothing there is the
    // append, however alike.
    bool writtenWhole = false;
    FileIdentity replaces;
};

// A move of appended bytes: bytes [from, to) of before now stand at `at`
// of after (a file replaced at its path by one that keeps them, or the
// same file when an append landed elsewhere than its place).
struct RecordedMove {
    FileIdentity before, after;
    std::int64_t from = 0, to = 0, at = 0;
};

// A file of other steps' bytes (kept) that takes path once the step
// stands, in place of the file before (device, inode and the length it had
// when its bytes were read; length -1 when the record does not say).
struct RecordedKeep {
    std::string kept, path;
    FileIdentity before;
};

// A set-aside the step undid: the file at aside, renamed from path, goes
// back there, or under LeftAsideName(path, id) where another file stands
// at path.
struct RecordedUndone {
    std::string aside, path;
};

// What the user was told of a file: its bytes that could not be cut now
// (Blocked), or bytes that may be the step's and are not proven (Doubtful).
enum class Told { Blocked, Doubtful };

// The whole lines [from, to) of the file (device and inode) at path, with
// their checksum, that hold bytes a look told the user may be the step's:
// while they stand there, the record stays, so that a later process's moves
// stop on them.
// Its line is written only once nothing of the step is left to take back:
// the record names no append after it.
struct RecordedTold {
    std::string path;
    FileIdentity file;
    std::int64_t from = 0, to = 0;
    std::uint64_t checksum = 0;
    bool operator==(const RecordedTold& other) const
    {
        return path == other.path && SameFile(file, other.file) && from == other.from && to == other.to &&
               checksum == other.checksum;
    }
};

// What a record is, as its lines leave it: named once, by StateOf, from
// what they hold; where more than one would fit, the later in this list
// names it. The look acts by it: a record ToldOnly is kept for its told
// lines, one Done is finished, one SetAside is finished while its aside
// stands, the others are taken back.
enum class RecordState {
    // Nothing held that a look acts on: no append, no set-aside.
    Begun,
    // Appends held, the last of which a kill may have torn in its write.
    Appending,
    // Appends held, none of which a kill tore: the last was written whole
    // into a new file ("w" line), or a set-aside was named after it.
    WrittenWhole,
    // Appends held, some of which a look noted it was cutting ("u" lines).
    CutNoted,
    // A set-aside named ("c", "k" lines): the work stands while its aside
    // does.
    SetAside,
    // The work stands ("d" line): only its finish is left.
    Done,
    // Taken back, kept only for bytes told doubtful that still stand where
    // the user was told of them ("t s" lines): no append is left in it.
    ToldOnly,
};

// What a record says, as its lines leave it.
struct StepRecord {
    // Its header's version (1 to 3).
    int version = 0;
    RecordState state = RecordState::Begun;
    std::vector<RecordedAppend> appends;
    // Appends taken back ("x" lines) whose record noted what stood before
    // them (without their bytes): no longer the step's, but the bytes
    // before their places stood there before its later appends too.
    std::vector<RecordedAppend> takenBack;
    // The results files that append lines named, those of appends taken
    // back since among them: where a kill may have left a temporary.
    std::vector<std::string> appendedTo;
    // Set-asides (aside, target) whose presence means the step's work stands.
    std::vector<std::pair<std::string, std::string>> commits;
    std::vector<RecordedKeep> keeps;
    // Set-asides undone ("n" lines), their asides no longer among commits.
    std::vector<RecordedUndone> undone;
    // Files of the step's own (notes of its attempt) that go when it stands.
    std::vector<std::string> goes;
    // What the user has been told, of which file.
    std::vector<std::pair<Told, std::string>> told;
    std::vector<RecordedTold> toldBytes;
    bool done = false;
    // The places (file, from) of appends written whole into a new file
    // before the record named them (WrittenWholeLine): a kill tore none.
    std::vector<std::pair<FileIdentity, std::int64_t>> writtenWhole;
    // Lines that could not be read (a torn last line is none of them).
    int badLines = 0;
    bool TellsOf(Told what, const std::string& path) const;
};

// The lines, each ending with "\n".
std::string HeaderLine();
// A small append and its bytes (start: the line start's length, before: the
// bytes before its place, up to kBeforeBytes, of which the record keeps the
// last kAnchorBytes, on its "b" line with the bytes, and notes the length
// and NoteChecksum of all on a "q" line before it); written before any of
// its bytes.
std::string AppendLines(const std::string& path, const AppendPlace& place, int start, std::string_view before,
                        std::string_view bytes);
// A large append of to - from bytes: its place, line start and the bytes
// before it as for a small one, before any of its bytes; then each block's
// line (its length and checksum) before that block.
std::string LargeAppendLines(const std::string& path, const AppendPlace& place, int start, std::string_view before);
std::string BlockLine(std::int64_t length, std::uint64_t checksum);
std::string MoveLine(const RecordedMove& move);
// The append at place, written whole into a new file (place.file) that is
// to take the place of the file replaced: written before the append's
// lines, it says that a kill tore none of that append at the path. The
// versions of the program before wrote it as a move of no bytes of
// replaced (from its end) to the append's place, which reads the same.
std::string WrittenWholeLine(const FileIdentity& replaced, const AppendPlace& place);
// The append [from, to) of file was taken back: the record no longer
// claims it, should the same bytes come to the same place again.
std::string TakenBackLine(const FileIdentity& file, std::int64_t from, std::int64_t to);
// A look is cutting the append [from, to) of file out of the file `of`, or
// found nothing of it there, as it cuts what it found of the step's (its
// rewrite written whole, about to take the path): written before that
// rewrite takes the path, so that a look killed after it finds the cut
// made, rather than proving the append again on other bytes (an earlier
// record of the same bytes behind the same bytes). made false: the rewrite
// did not take the path after all, and the append is the step's again.
std::string CutLine(const FileIdentity& file, std::int64_t from, std::int64_t to, const FileIdentity& of,
                    bool made = true);
std::string CommitLine(const std::string& aside, const std::string& target);
// The set-aside to aside, which a commit line named, is undone: written
// before its file is put back at path, so that a kill in the undo leaves
// the look to end it rather than to finish the step.
std::string UndoneLine(const std::string& aside, const std::string& path);
// The name under which an undone set-aside of the step id leaves the file
// set aside from path when another file stands at path.
std::string LeftAsideName(const std::string& path, const std::string& id);
std::string KeepLine(const RecordedKeep& keep);
std::string GoesLine(const std::string& path);
std::string DoneLine();
std::string ToldLine(Told what, const std::string& path);
std::string ToldBytesLine(const RecordedTold& told);

// Reads a record of the step id line by line; false when it is not a
// record of this program (its first line is no header). A last line
// without its line end was cut while it was written and counts for
// nothing, and so does a line that kCutLine follows, with the told lines
// written together before it when it is one of them; another line that
// does not read counts in badLines and costs only itself; an append that
// names no results file is left alone.
bool ReadRecord(std::string_view text, const std::string& id, StepRecord& record);
// Reads more whole lines, written to the record after those read into
// record (a look's own), as ReadRecord would read them there: the record
// in memory stays the record on disc.
void ReadMoreLines(std::string_view lines, const std::string& id, StepRecord& record);
// The state record's lines give it (see RecordState).
RecordState StateOf(const StepRecord& record);
// What is broken in record, which ReadRecord and ReadMoreLines leave whole:
// a state that its lines do not give it, or an invariant of every state
// (each append's path among appendedTo, its bytes its length, only the
// last named torn, bytes told not empty); empty when nothing is.
std::string BrokenInvariant(const StepRecord& record);

// The moves that the lines of text (whole lines of a record) name.
std::vector<RecordedMove> MovesIn(std::string_view text);

// The record file of the step id in the StepFolder, and back; false for a
// file that is no record.
std::string RecordName(const std::string& id);
bool RecordIdOf(const std::string& name, std::string& id);
// The tail file beside the record of id.
std::string TailName(const std::string& id);

// Whether path names a file the program keeps results in: a full path in
// the data or the results folder, or beside a file that a symbolic link
// there names (a log kept on another disc). A record names no other file.
bool IsResultsFile(const std::string& path);
// The file a results file that is a symbolic link names (its folder
// resolved), whether it stands or not: the file the program moves, as an
// editor saves it; path itself when it is no link.
std::string NamedByLink(const std::string& path);
// Whether aside may be a file of the step id: a results file whose name
// holds the id between dots, as every step names its own.
bool IsOwnAside(const std::string& aside, const std::string& id);
// Whether (aside, target) may be a set-aside of the step id (a line of its
// record): an aside of its own that goes at the step's end or moves to a
// results file, or to a sample's log (a name ending in ".log") outside the
// folders, beside a sample kept wherever the user keeps it; or a sample's
// earlier log set aside beside it (the target's name, the id and a suffix)
// that moves into the results. A look moves no other file outside the
// folders, and replaces none there (FinishStanding).
bool IsOwnCommit(const std::string& aside, const std::string& target, const std::string& id);

// The bytes of the tail file beside the record at recordPath, when they
// fit a block; empty otherwise.
std::string TailOf(const std::string& recordPath);

// Bytes [from, to) of the record open as fd, fewer where it ends sooner.
std::string RecordText(int fd, std::int64_t from, std::int64_t to);
// Whether the record open as fd may be read: a regular file of the user
// running the program, or, in a folder a group shares, of another member
// (ofUser tells which); its length, at most kMaxReadRecordBytes, in length.
bool IsReadableRecord(int fd, std::int64_t& length, bool& ofUser);
// The same for a record of the user's own, the only kind a look acts on.
bool IsUsersRecord(int fd, std::int64_t& length);
// Writes lines to the record open as fd in one call to the system (a
// holder's own appends to it never cut another's line in two); throws
// FileError naming what when it is not written whole.
void WriteRecordLines(int fd, const std::string& lines, const std::string& what);
// The line that marks the line before it as cut while it was written: it
// counts for nothing, as a last line without its line end does.
constexpr const char* kCutLine = "~";
// WriteRecordLines for the lines of a holder other than the record's own
// (moves, what the user was told), which may come after a last line of its
// holder that a kill cut before its line end: that line is ended and
// marked cut first, so that theirs stand on lines of their own.
void WriteOthersRecordLines(int fd, const std::string& lines, const std::string& what);

} // namespace steps
} // namespace platform

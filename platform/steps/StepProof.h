#pragma once
// Which bytes of a file are a step's own: one rule, which the look that
// takes a cut step back and the holders that keep other steps' bytes both
// ask. A place is proven by the append's own bytes (their checksum, or
// their blocks' for a large append): at the place its record names, or,
// where the file changed (an editor's save), at the one place that holds
// them, the appends of one step found in order, each at the end of the one
// before when it was made there. Only the record's last append may be
// torn, and a torn start counts only where nothing follows it, or, when it
// is the lone "\r" of its line start, only the line end that an editor gave
// its line: of a step whose holder is gone, or, at its place, of one whose
// record is still held (a holder killed in the write lets go of the file's
// lock before the system lets go of its record). Bytes that may be the
// step's and that no single place proves are doubtful: they stay, and the
// user is told. An append that a look cut out of a file is proven nowhere
// once another file stands at the path: the look's rewrite took it. Nor
// is one proven or doubted on bytes that stood before its place when it
// was made (its record notes them), or before the place of an earlier
// append of the step to the same file, as long as they stand so: an
// earlier record of the same bytes there is never the append. An append
// written whole into a new file is nowhere at the path while the file that
// new file was to replace stands there: it never took the path.
// A byte-order mark an editor put at the file's start since the step's
// appends were made there, or took from it, moves them all by its length:
// they are proven there as at their places. So line ends an editor
// converted in the whole file ("\r\n" to "\n" or the reverse), tried only
// where the plain proof leaves an append unproven: the step's bytes, and
// those before them, converted the same way, are proven at their places
// moved by the conversion, or found as the file's changes are.
#include "platform/File.h"
#include "platform/steps/StepRecord.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::steps {

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;

// Bytes [from, to) of the file proven the append's at index `append` of
// the record asked.
struct OwnRange {
    std::int64_t from = 0, to = 0;
    std::size_t append = 0;
};

// What a file holds of a step's appends.
struct Proof {
    // In order and apart, each append's whole (its line start with it).
    std::vector<OwnRange> proven;
    // Bytes that may be the step's but that no single place proves: they
    // stay, and the user is told.
    Ranges doubtful;
};

// The step whose bytes are asked for: its record, whether its holder still
// holds it (every append of a live step is whole, but for a torn start of
// its last at its place, which only the caller's hold of the file's lock
// tells from a write in progress), and the bytes of the block of a large
// append that it was writing (its tail file; empty when none).
struct StepAsked {
    const StepRecord* record = nullptr;
    bool live = false;
    std::string tail;
};

// Proves the step's appends to the file at path (open, locked by the
// caller, identity now): each append at its place first, then, for those
// found at none, where the file changed, and last what its start at its
// place says. The rules below, asked in that order.
Proof ProveStep(File& file, const FileIdentity& now, const std::string& path, const StepAsked& step);

// What a rule finds of one append in the file: nothing; bytes [from, to)
// proven its (from == to: none of it was written); or bytes [from, to) that
// may be its and that no place proves.
struct Finding {
    enum class Kind { None, Proven, Doubtful };
    Kind kind = Kind::None;
    std::int64_t from = 0, to = 0;
    // Of a proven torn start: bytes [from - doubtfulBefore, from) before it
    // that the user's lines may be as well as the step's (doubtful).
    std::int64_t doubtfulBefore = 0;
};

// The rules ProveStep is made of, one each; every one reads the file (open,
// identity now) and the append as its record names it, and none reads
// what another found but through its arguments.
namespace rules {

// How much of the start of a small append's bytes, more than its line
// start, stands at its place: a start of it with the user's bytes after or
// inside it; 0 when no more than its line start.
std::int64_t StartAtPlace(File& file, const FileIdentity& now, const RecordedAppend& append);

// Whether a start of the append at its place (startAtPlace bytes of it, as
// StartAtPlace measures) is the start of a line the user ended with text of
// their own: it stops inside one of the append's lines, other text follows
// it on that line, and the rest of the append stands nowhere after it
// within as far as the file has grown past the step's bytes (grown), whole
// or, of the last, torn to the file's end (as EndOfItsRest finds it). Such a
// line is the user's, typed at the place and beginning as records do (as
// every record of the program does), not the step's bytes with the user's
// inside: a write the step finished left its lines whole, and one a kill
// tore leaves a start that the user ends with a line end, not with more
// text of the same line.
bool StartOfTheUsersLine(File& file, const FileIdentity& now, const RecordedAppend& append,
                         std::int64_t startAtPlace, std::int64_t grown);

// Whether `same` bytes of text (the append's bytes, or those after its
// line start) standing at `at` of the file say nothing of the step: no more
// than the start that every line of a results file shares (its line start
// and the columns of numbers that begin it, as "  1  0 " does), followed on
// that line by other text that a line end ends. Such a line is the user's
// whole line, or another writer's: a write a kill tore leaves a start that
// the user ends with a line end, and one that carries more of the append's
// own text stays doubtful.
bool OnlyTheStartEveryLineShares(File& file, const FileIdentity& now, std::int64_t at, std::string_view text,
                                 std::int64_t same);

// Whether the last append, torn after the lone "\r" of its "\r\n" line
// start, stands so at its place behind the bytes that stood before it, with
// a line end that an editor gave its line after it: that "\r" is the
// step's (proven), and the line end the user's.
bool TornLineStartEnded(File& file, const FileIdentity& now, const RecordedAppend& append);

// The last append of a step whose holder is gone, at its place in the file
// it was made in, behind the bytes that stood before it: a start of it to
// the file's end is proven (none of it when the file ends at its place),
// but where a copy of its start ends the file just before its place (never
// written, or written torn where an edit in place had moved the end back):
// that copy is doubtful, and stays; but where the bytes before its place
// stand as its record notes them, that copy stood there before the step,
// and none of the append was written. Of a small append's torn start whose
// rest after some of its lines is a start of it again (an append of equal
// records), those lines are doubtful: the user may have typed them above a
// shorter one.
Finding TornAtItsPlace(File& file, const FileIdentity& now, const RecordedAppend& append, const std::string& tail);

// The last append of a step whose holder is gone, whole at its place, and
// after it (and any whole copies of it) a start of its own bytes again
// (after their line start), cut inside one of their lines and ending the
// file or ended by a line end not theirs (an editor's): an append of lines
// alike, torn, below lines just like them that the user typed above its
// place in place, leaves exactly that: the user's lines at the step's
// place, the step's torn start after them. Which bytes are whose no place
// proves: from its place to that torn line's end all is doubtful (never the
// user's line cut and the torn start left).
Finding WholeThenItsStartAgain(File& file, const FileIdentity& now, const RecordedAppend& append);

// The last append of a step whose record is still held, at its place: a
// start of it that ends the file behind its line start and the bytes before
// it is the write its holder died in (proven); a start of it that another
// writer's line follows came before that writer's append, and is doubtful.
Finding LiveTornAtItsPlace(File& file, const FileIdentity& now, const RecordedAppend& append, const std::string& tail);

// An append made right after the one before in the same file, which stands
// proven up to previousEnd: whole there, or, torn (the last of a step whose
// holder is gone), a start of it to the file's end, it is proven (a torn
// one as TornAtItsPlace proves it); a start of it there, more than its line
// start, that other bytes follow is doubtful (told only where no copy of it
// is found).
Finding AtTheEndOfTheOneBefore(File& file, const FileIdentity& now, const RecordedAppend& previous,
                               std::int64_t previousEnd, const RecordedAppend& append, bool torn,
                               const std::string& tail);

// The copies of a small append's bytes after its line start, at line
// starts from `after` on and outside the bytes proven already: whole ones,
// and for a torn one (the last of a step whose holder is gone) starts of it
// that reach the file's end. A torn one may never have been written: only a
// copy that ends the file behind the bytes that stood before it, or a whole
// one on a line of its own past its place where the bytes before its place
// stand as they stood (below lines the user typed there), may prove it, and
// one none of these may be the user's, made before it. A copy among the
// bytes that stood before its place as it was made, which stand so, is
// none (yet, where others are found, no lone copy is proven). found: the
// copies that may be it; proven: the one that alone may be it, where it is
// alone found (its line start with it where its line ends).
struct Copies {
    Ranges found;
    Finding proven;
};
Copies CopiesOf(File& file, const FileIdentity& now, std::int64_t after, const RecordedAppend& append, bool torn,
                const std::vector<OwnRange>& proven);

// The line start before a torn start of the append's bytes after their
// line start that ends the file at `at` and stays doubtful: where it stands
// whole after a line end (or at the file's start), it makes a blank line
// that no one typed, an editor having ended the line it was to end; it is
// the step's (proven), whoever's the torn start is.
Finding LineStartOfATornStart(File& file, const FileIdentity& now, const RecordedAppend& append, std::int64_t at);

// A torn start of the append on the file's last line, from `after` on,
// behind the bytes that stood before it and followed by other bytes on that
// line: it may be the step's (doubtful). Not where a start of it at its
// place (startAtPlace bytes of it) reaches into that line: that start says
// more; nor where the file, moved back before its place, ends with the
// bytes that stood before the append (its anchor): that line is the one
// that stood before its place, an earlier record that begins as the
// step's does.
Finding TornStartOnTheLastLine(File& file, const FileIdentity& now, std::int64_t after,
                               const RecordedAppend& append, std::int64_t startAtPlace);

// A small append whole nowhere (a file saved by rename with a line typed or
// deleted inside it): a start of it at a line start from `after` on, behind
// the bytes that stood before it, may be it with the user's bytes inside,
// as far as the file has grown past the step's bytes (grown), up to the
// last line there that ends as its bytes end: doubtful.
Finding StartBehindItsAnchor(File& file, const FileIdentity& now, std::int64_t after, const RecordedAppend& append,
                             std::int64_t grown);

// The last append of a step whose holder is gone, whole nowhere it can be
// proven: where the bytes before its place stand as they stood, what stands
// past its place came after the step began, so that a start of it there on
// a line of its own (whole, or torn and ended by the user's line end), the
// user's lines typed at its place before it, may be it (doubtful).
Finding StartPastItsPlace(File& file, const FileIdentity& now, std::int64_t after, const RecordedAppend& append);

// The last append of a step whose holder is gone, found by no rule above
// (the bytes before its place changed: a line deleted or typed there): a
// torn start of it at a line start from `after` on, ended by a line end not
// its own (an editor ended the line it showed), is a record cut short
// wherever it stands (doubtful).
Finding TornStartEndedElsewhere(File& file, const FileIdentity& now, std::int64_t after, const RecordedAppend& append);

// A large append that no longer stands whole at its place (a line typed or
// deleted inside it) has no bytes to be found by: where it stood, the last
// one to the file's end, may be it (doubtful).
Finding LargeWhereItStood(const FileIdentity& now, const RecordedAppend& append);

// A start of the append at its place with the user's bytes inside or after
// it: from its place to its end and as far again as the file has grown
// past the step's bytes as they were made (grown), it may be the step's
// (doubtful); but not the user's lines after the last line there that ends
// as its bytes end.
Finding StartWithTheUsersBytesInside(File& file, const FileIdentity& now, const RecordedAppend& append,
                                     std::int64_t grown);

// Where the rest of a small append, past a start of it at its place
// (startAtPlace bytes of it) that the user's bytes follow, stands whole
// after those bytes, within as far as the file has grown past the step's
// bytes (grown): the end of that rest, where the user's bytes typed inside
// it end its doubt; of the last append, torn inside that rest, the file's
// end, where a start of the rest ends it. -1 when not found, or when the
// rest is too short to tell from the user's bytes.
std::int64_t EndOfItsRest(File& file, const FileIdentity& now, const RecordedAppend& append,
                          std::int64_t startAtPlace, std::int64_t grown);

// Where the line of a torn start of the last append at its place
// (startAtPlace bytes of it, that a line end follows) ends, when no line
// after it up to `to` ends as the append's bytes end: the write ended
// there, and the lines after it are another writer's, not the step's with
// the user's bytes inside (another start or copy of that torn line is no
// more of the write: another run's record). So too where the write stopped
// at a line end of its bytes and the line after it begins as theirs no
// further than every line does, no start of a later line of theirs after
// it. -1 when not so. Where torn is given and the write stopped at a line
// end of its bytes, one start of a later line of theirs there that a line
// end ends, the other lines beginning as theirs no further than every line
// does, is set in it (the write went on as far as that start, an editor
// ended it): the lines around it are the user's.
std::int64_t EndOfATornStartsLine(File& file, const FileIdentity& now, const RecordedAppend& append,
                                  std::int64_t startAtPlace, std::int64_t to,
                                  std::pair<std::int64_t, std::int64_t>* torn = nullptr);

// Whether the append of the record is of lines alike: its bytes after its
// line start are one line again and again, more than once, or once where
// that same line stood right before its place (its anchor holds it whole)
// or another append of the step is that line again. Among lines alike
// which copy is its own is what bytes cannot say: the user's copies,
// shifted into its place by a line typed or deleted above it, or typed
// where its torn start was deleted, stand just as its own would.
bool LinesAlike(File& file, const StepRecord& record, const RecordedAppend& append);

// The proof made final: the proven ranges in order and apart; a doubt that
// runs into proven bytes ends where they begin (what stands before them may
// still be the step's), and one that starts inside them is theirs; the
// doubts in order, each once.
void Settle(Proof& proof);

} // namespace rules

// The length of the start of the append's bytes that the file (open and
// locked, identity now) holds at the append's place: all of it, proven by
// its checksum (a large append's, by its blocks); 0 when not.
std::int64_t HeldWholeAtPlace(File& file, const FileIdentity& now, const RecordedAppend& append);

// The checksum of bytes [from, to) of file; false when they cannot all be
// read.
bool ChecksumOf(File& file, std::int64_t from, std::int64_t to, std::uint64_t& checksum);

// The numbers (from 1) of the first and the last line that bytes [from, to)
// of the file touch, a line end that starts them not counted as theirs;
// {0, 0} when they cannot be read.
std::pair<std::int64_t, std::int64_t> LinesOf(File& file, std::int64_t from, std::int64_t to);

// The whole lines that hold bytes [from, to) of the file, as LinesOf counts
// them: set to run from the start of the line of their first byte to and
// with the line end of their last (or the file's end); false when there are
// none or they cannot be read. Lines told of are noted so (with the
// checksum of these bytes): a line deleted or changed can then never pass
// for one that stands because the next line starts with the same bytes.
bool WholeLinesOf(File& file, std::int64_t& from, std::int64_t& to);
// Whether the whole lines [from, to) of the file that WholeLinesOf gave,
// with their checksum, stand there still: the same bytes, a line start at
// from, and a line end (or the file's end) at to.
bool WholeLinesStand(File& file, std::int64_t from, std::int64_t to, std::uint64_t checksum);

} // namespace platform::steps

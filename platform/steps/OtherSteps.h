#pragma once
// The bytes that other steps (of another instance, another thread, or cut
// short by a kill) appended to a file that a holder moves, replaces or cuts:
// they stay in the file at its path, and their records are told where they
// went, so that each of those steps keeps or takes back its own bytes.
#include "platform/File.h"

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class ResultsStep;

// Bytes [from, to) of a file that another step appended and names in its
// record, which is at record.
struct StepRange {
    std::string record;
    std::int64_t from = 0, to = 0;
};

// A piece of a file that a rewrite keeps: bytes [from, to) of the file
// before stand at `at` of the file after.
struct KeptPiece {
    std::int64_t from = 0, to = 0, at = 0;
};

// The bytes of the file open as held, whose AppendLock the caller holds,
// that other steps' records prove theirs, in order and apart: those of live
// steps where they appended them, and those of steps cut short as the look
// proves them (read under the same lock, so that a step that dies after
// the last look is not missed). Records of this thread's step are not
// counted: its bytes are its own to move.
std::vector<StepRange> StepRangesOf(File& held);

// Tells everyone who noted bytes of the file at path, which was `before`,
// that it is replaced (under its AppendLock, before the replacement takes
// the path) by `after`, which keeps the pieces given: the records of the
// other steps in others, and this thread's step's record. Bytes of theirs
// in no piece go with the old file. Throws FileError when a record cannot
// be told.
void RecordRewrite(const std::string& path, const FileIdentity& before, const FileIdentity& after,
                   const std::vector<KeptPiece>& pieces, const std::vector<StepRange>& others);

// The pieces of a file of length bytes that stay when ranges (in order and
// apart) are cut out of it.
std::vector<KeptPiece> PiecesWithout(std::int64_t length, const std::vector<StepRange>& ranges);

// The bytes of text without the ranges, which are in order and apart.
std::string WithoutRanges(const std::string& text, const std::vector<StepRange>& ranges);

// Sets the file open as held, whose AppendLock the caller holds, aside as
// step's commit (ResultsStep::CommitsWith(aside, target)): renamed from its
// path to aside, only while it is the file at that path. The other steps'
// ranges (StepRangesOf, taken under the same lock) stay: the aside then
// holds the file's other bytes, and a file of those ranges alone takes the
// path. Throws FileError when it is not the file at the path (another
// program put a file in its place; nothing is renamed) or a file cannot be
// written or renamed.
void SetAsideHeld(File& held, ResultsStep& step, const std::string& aside, const std::string& target = {},
                  const std::vector<StepRange>& others = {});

// Moves the file at from to to, replacing what is there, under from's
// AppendLock: only the file held is moved (a rename, or across file systems
// a whole copy put in place and the original removed while still held), so
// that no record an appender adds meanwhile is lost. Throws FileError.
void MoveHeldFile(const std::string& from, const std::string& to);

namespace steps {
// Test seam: when set, SetAsideHeld calls it once the aside stands and
// before the file of the other steps' bytes takes the path.
extern void (*g_keptComingHook)();
// Moves from to to, replacing what is there: a rename, or across file
// systems a whole copy put in place before the original goes.
void MoveAcross(const std::string& from, const std::string& to);
// Whether the open file is the one at path now.
bool HeldAtPath(const File& held, const std::string& path);
} // namespace steps

} // namespace platform

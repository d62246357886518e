#pragma once
// The look at the StepFolder: what the record of a step whose holder is
// gone (killed, the machine down, or a step abandoned with bytes it could
// not take back) makes the program do. Every decision on a file is made
// under the file's AppendLock, from its records as they stand then.
#include "platform/steps/StepRecord.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// Takes back what the steps whose holders are gone left: a step whose work
// stands (its commit's aside is there, or it was done) is finished; of any
// other, each append that its record proves its own (StepProof.h) is cut
// out under the file's AppendLock, the other writers' bytes kept. Bytes
// that may be the step's but are not proven stay, and the user is told
// once which lines of which file they are. A record goes only when all it
// names is done: what cannot be done now (a file that may not be written, a
// full disc) stays for the next call, and the user is told once which file
// keeps the step's bytes and why. Only records that are regular files of
// the user running the program count, and only for files in the data and
// results folders; but a file that a set-aside whose step is gone (another
// member's too) left under a second name first gets the file of the other
// steps' bytes that step keeps put at its path, the rest of its finish left
// to its own user's look. Cheap when there is nothing to do: a look at the
// StepFolder. Does nothing on a thread that holds an AppendLock. Errors are
// not thrown. A StepFolder that is a symbolic link is never looked into;
// the look that starts the program (or its job machine) says so, the one
// before a step leaves it to the step, which refuses it.
enum class LookFor { Start, Step };
void RecoverCutSteps(LookFor look = LookFor::Start);

// The lines (first, last, counted from 1) of the file held that hold bytes
// a look of this process told the user of, where it told of them
// (steps::NoteToldDoubtful), for a move of the file to stop on and tell
// once more: the notes go with the answer, so that the user's next run,
// told so, moves the file with whatever the user left of them, and so do
// the records kept for them alone (steps::EndToldRecords). In order; {0, 0}
// for bytes whose lines cannot be read now.
std::vector<std::pair<std::int64_t, std::int64_t>> TakeToldDoubtfulLines(File& held);

namespace steps {

// Makes the next RecoverCutSteps look into the StepFolder even when it has
// not changed: a record was left there to be taken back.
void LookAgain();

// Why the last look of this process left cut steps' bytes in the file at
// path for a second name the user gave it (a backup made with ln), which
// only the user can remove: the words the user was told; empty when it left
// none there for that.
std::string LeftForASecondName(const std::string& path);

// Ends the records that cut steps left only for bytes [from, to) of file at
// path told doubtful (a look keeps them so that a later process's move stops
// too), once a move has stopped on all of them and told them once more: the
// user's next run moves the file with whatever the user left of them, as
// that message says. A record whose holder is alive is left.
void EndToldRecords(const std::string& path, const FileIdentity& file,
                    const std::vector<std::pair<std::int64_t, std::int64_t>>& told);

// Whether the second name of a file with two (HasSecondName), open as file
// at path, is one the user gave it (a backup made with ln) rather than the
// working name of a set-aside of the program's beside path, whose finish
// comes first.
bool SecondNameIsUsers(const File& file, const std::string& path);

// Lines (first, last) as the user is told them: "41", "41–42, 50".
std::string LinesText(const std::vector<std::pair<std::int64_t, std::int64_t>>& lines);

// Whether a step's rename has put its file at aside (a unique name).
// Throws FileError when the look at it is refused (or fails otherwise):
// that tells neither.
bool AsideExists(const std::string& aside);

// What a step whose work stands leaves to do: each kept file takes its
// path (in place of the file it was made from as it was then, with the
// bytes appended to that file since; added to the end of another file that
// took the path), then each aside is removed or moved to its target, then
// the files of the step's own that go with it (the notes of its attempt).
// A target outside the data and results folders (a sample's log) takes the
// aside only where no file stands (MoveToNewFile). Throws FileError; what
// is not done stays for the next try.
void FinishStanding(const std::vector<std::pair<std::string, std::string>>& commits,
                    const std::vector<RecordedKeep>& keeps, const std::vector<std::string>& goes);

// Moves from to to, replacing what is there: a rename, or across file
// systems a whole copy put in place, read a block at a time, before the
// original goes.
void MoveAcross(const std::string& from, const std::string& to);
// Moves from to to as MoveAcross does, only where no file stands at to: a
// file outside the data and results folders is never replaced. A file
// there with from's bytes (a copy a kill cut short) stays and from goes;
// another throws FileError naming to, from left as it is.
void MoveToNewFile(const std::string& from, const std::string& to);

} // namespace steps
} // namespace platform

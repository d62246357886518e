#include "platform/steps/StepLook.h"

#include "platform/FailureMessages.h"

#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/IoSeam.h"
#include "platform/Paths.h"
#include "platform/Prompter.h"
#include "platform/SystemErrors.h"
#include "platform/steps/HeldRewrite.h"
#include "platform/steps/OtherSteps.h"
#include "platform/steps/StepProof.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace steps {

namespace {

// Set while this thread looks.
thread_local bool t_looking = false;

// A time of the file system in nanoseconds.
std::int64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The coarsest time step of the file systems a data folder may be on (FAT
// keeps times to two seconds): a folder changed within it of a look may
// change again with the same time.
constexpr std::int64_t kCoarsestTimeStep = std::int64_t{2} * 1000000000;
// The pause between tries of a take-back that could not be done.
constexpr std::int64_t kRetryPause = std::int64_t{2} * 1000000000;
// How long a file emptied in place may be one that an editor's save is
// passing through (its two calls, the cut and the write, come moments
// apart; the file's time may be a coarse disc's step behind).
constexpr std::int64_t kSavePassing = std::int64_t{10} * 1000000000;

std::mutex g_lookMutex;
// What this process has told the user, by record, kind and file, beside
// the records' own lines, which a full disc may keep from being written.
std::set<std::string> g_told;
// A record whose holder is gone, locked by this look.
struct DeadStep {
    std::string path, id;
    int fd = -1;
    StepRecord record;
    // The bytes of the block of a large append it was writing.
    std::string tail;
    // What the user is told of in this look, of which file.
    std::vector<std::pair<Told, std::string>> toldNow;
    bool workLeft = false; // work that could not be done stays
    // The files whose take-back this look finished.
    std::vector<std::string> takenBack;
    // Bytes told doubtful that stand where the user was told of them: the
    // record stays for them.
    std::vector<RecordedTold> toldStanding;
    // Whether this look cut bytes out of a file the record names.
    bool cutNow = false;
};

// The record's tail file, beside it.
std::string TailPathOf(const DeadStep& step)
{
    return StepFolder() + TailName(step.id);
}

// Adds lines to the end of the record of a step whose holder is gone.
// Throws FileError.
void WriteToDeadRecord(const DeadStep& step, const std::string& lines)
{
    if (::lseek(step.fd, 0, SEEK_END) < 0)
        throw FileError(step.path, errno);
    WriteOthersRecordLines(step.fd, lines, step.path);
}

// WriteToDeadRecord, and the lines read into the step's record in memory,
// which stays what a later look would read. Throws FileError.
void WriteToDeadRecordNoted(DeadStep& step, const std::string& lines)
{
    WriteToDeadRecord(step, lines);
    ReadMoreLines(lines, step.id, step.record);
}

// Reads the record open as fd into record; false when it is no record of
// the program's (anymore).
bool ReadDeadRecord(int fd, const std::string& id, StepRecord& record)
{
    std::int64_t length = 0;
    if (!IsUsersRecord(fd, length))
        return false;
    record = {};
    return ReadRecord(RecordText(fd, 0, length), id, record);
}

// Takes the record at path when its holder is gone: locked, read and
// parsed into step. othersAlive is set when another holder still has it.
// One that a kill cut before its first line was whole is removed.
bool TakeDeadRecord(const std::string& path, const std::string& id, DeadStep& step, bool& othersAlive,
                    std::vector<std::string>& messages)
{
    const int fd = io::Open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    auto drop = [fd] {
        ::close(fd);
        return false;
    };
    if (io::Flock(fd, LOCK_EX | LOCK_NB) != 0) {
        othersAlive = true;
        return drop();
    }
    // Taken back and removed by another instance while this one opened it.
    std::int64_t length = 0;
    if (!DescriptorIsAtPath(fd, path, false))
        return drop();
    if (!IsUsersRecord(fd, length)) {
        struct stat st {};
        // Larger than any record the program writes, even with every
        // other holder's lines: told once, never taken for none.
        if (io::Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            st.st_size > kMaxReadRecordBytes && g_told.insert(path + "\nlarge").second)
            messages.push_back("Запись прерванной обработки " + path +
                               " слишком велика, и программа её не читает: записи этой обработки, возможно, "
                               "остались в файлах результатов. Проверьте, не стоят ли они дважды, и удалите "
                               "этот файл.");
        return drop();
    }
    const std::string text = RecordText(fd, 0, length);
    const std::string_view header(kRecordHeader);
    if (text.size() <= header.size() && header.compare(0, text.size(), text) == 0) {
        // Its holder locks a new record before it writes it, so none that
        // lives is here: a kill cut it before its first line.
        io::Unlink(path.c_str());
        return drop();
    }
    if (!ReadRecord(text, id, step.record))
        return drop();
    step.path = path;
    step.id = id;
    step.fd = fd;
    step.tail = TailOf(path);
    return true;
}

// Hands each record in folder whose holder is gone, taken as TakeDeadRecord
// takes it, to use; the folder is closed however use ends.
template <typename Use>
void ForEachDeadRecord(const std::string& folder, bool& othersAlive, std::vector<std::string>& messages, Use&& use)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    struct Close {
        DIR* dir;
        ~Close() { ::closedir(dir); }
    } close{dir};
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        std::string id;
        if (!RecordIdOf(name, id) || IsOwnRecord(name))
            continue;
        DeadStep step;
        if (TakeDeadRecord(folder + name, id, step, othersAlive, messages))
            use(step);
    }
}

// Whether the file held at the path, set aside by the step, still holds
// the step's own appends to it whole at their places: when an editor saved
// it in place meanwhile (a line typed before them), its bytes are no longer
// those the aside copied, and what it grew by is no append of others.
bool OwnAppendsStand(const RecordedKeep& keep, const StepRecord& record)
{
    File file;
    FileIdentity now;
    if (!OpenReaderOf(keep.path, keep.before, file) || !IdentifyOpenFile(file, now))
        return false;
    return std::all_of(record.appends.begin(), record.appends.end(), [&](const RecordedAppend& append) {
        return !SameFile(append.file, keep.before) || HeldWholeAtPlace(file, now, append) > 0;
    });
}

// Whether another program put a file of its own at the path of a file
// whose bytes the step set aside, before the kept bytes took the path (an
// editor's save by rename, which holds what it read of them), or changed
// the file there in place (its save moved the step's own bytes): that
// set-aside is undone, its aside going first, so that the look takes the
// step back from the file at the path (a log move's copy from the night's
// result too) and nothing stands twice or is lost. An empty file at the
// path is one an appender made after the user removed the file: the kept
// bytes take its place. An empty file under the kept file's name is one
// that the kept file's exchange took out of the path.
bool UndoneOvertaken(const StepRecord& record)
{
    for (const RecordedKeep& keep : record.keeps) {
        const auto commit = std::find_if(record.commits.begin(), record.commits.end(),
                                         [&](const auto& commit) { return commit.first + kKeptSuffix == keep.kept; });
        FileIdentity kept, now;
        if (commit == record.commits.end() || !AsideExists(keep.kept) ||
            (IdentifyFile(keep.kept, kept) && (SameFile(kept, keep.before) || kept.length == 0)) ||
            !IdentifyFile(keep.path, now))
            continue;
        if (SameFile(now, keep.before) ? OwnAppendsStand(keep, record) : now.length == 0)
            continue;
        RemoveFileIfPresent(commit->first);
        RemoveFileIfPresent(keep.kept);
        return true;
    }
    return false;
}

// The aside, missing at its path, of a set-aside whose folder the user
// renamed or moved beside itself (a new folder made in its place, say):
// a regular file of the user's under the aside's name, which holds its
// step's id and so names no other file, in a folder beside the aside's
// own. Empty when none stands so, or more than one (copies of the folder:
// which one is the user's results is the user's to say).
std::string AsideBesideItsFolder(const std::string& aside)
{
    const std::string folder = UpToLastSeparator(aside);
    const std::string parent = folder.size() < 2 ? std::string() : UpToLastSeparator(folder.substr(0, folder.size() - 1));
    DIR* dir = parent.empty() ? nullptr : ::opendir(parent.c_str());
    if (!dir)
        return {};
    std::vector<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name, beside = parent + name + "/";
        struct stat st {};
        if (name == "." || name == ".." || beside == folder || io::Lstat((parent + name).c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || io::Lstat((beside + FileNameOf(aside)).c_str(), &st) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
            continue;
        found.push_back(beside + FileNameOf(aside));
    }
    ::closedir(dir);
    return found.size() == 1 ? found.front() : std::string();
}

// A step whose aside is missing at its path and stands in a folder beside
// its own (AsideBesideItsFolder) had its folder moved there by the user:
// what the record names in that folder (its asides, kept files, the paths
// they take, targets) is read as standing where the folder went, so that
// the step is finished there. Taken for cut instead, its aside, which holds
// the file's lines, the user's too, would stay under a working name.
// Throws FileError when the look at an aside is refused.
void FollowMovedFolders(StepRecord& record)
{
    for (std::size_t i = 0; i < record.commits.size(); ++i) {
        const std::string aside = record.commits[i].first;
        if (AsideExists(aside))
            continue;
        const std::string moved = AsideBesideItsFolder(aside);
        if (moved.empty())
            continue;
        const std::string from = UpToLastSeparator(aside), to = UpToLastSeparator(moved);
        auto follow = [&](std::string& path) {
            if (path.starts_with(from))
                path = to + path.substr(from.size());
        };
        for (auto& [commitAside, target] : record.commits) {
            follow(commitAside);
            follow(target);
        }
        for (RecordedKeep& keep : record.keeps) {
            follow(keep.kept);
            follow(keep.path);
        }
    }
}

// Whether the work of a step that named set-asides stands: one of its
// asides is there.
bool AnAsideStands(const StepRecord& record)
{
    return std::any_of(record.commits.begin(), record.commits.end(),
                       [](const auto& commit) { return AsideExists(commit.first); });
}

// The files that the step's work left beside its record: the temporaries
// of its asides' saves and of the rewrites of the files it appended to (a
// cut, whose replaced file a kill may leave under the temporary's name)
// that a kill cut, and its tail file.
void RemoveLitter(const DeadStep& step)
{
    std::vector<std::string> saved;
    for (const auto& commit : step.record.commits)
        saved.push_back(commit.first);
    for (const RecordedAppend& append : step.record.appends)
        saved.push_back(append.path);
    saved.insert(saved.end(), step.record.appendedTo.begin(), step.record.appendedTo.end());
    std::sort(saved.begin(), saved.end());
    saved.erase(std::unique(saved.begin(), saved.end()), saved.end());
    for (const std::string& path : saved)
        RemoveStaleTemporaries(path);
    io::Unlink(TailPathOf(step).c_str());
}

// The ranges to cut of a proof: the line end that started an append stays
// where text now follows it, so that the lines around it stay apart; not
// where a line end stands before it, which the line before ends already
// (an editor ended it meanwhile): it would stay as a blank line.
Ranges CutRanges(File& file, const FileIdentity& now, const Proof& proof)
{
    Ranges cut;
    for (const OwnRange& range : proof.proven) {
        std::int64_t from = range.from;
        char first = 0, second = 0, next = 0, before = 0;
        if (range.to < now.length && file.ReadAt(range.to, &next, 1) == 1 && next != '\r' && next != '\n' &&
            from > 0 && file.ReadAt(from - 1, &before, 1) == 1 && before != '\n' &&
            file.ReadAt(from, &first, 1) == 1) {
            if (first == '\n')
                from += 1;
            else if (first == '\r' && range.to - from >= 2 && file.ReadAt(from + 1, &second, 1) == 1 && second == '\n')
                from += 2;
        }
        if (from >= range.to)
            continue;
        if (!cut.empty() && from <= cut.back().second)
            cut.back().second = std::max(cut.back().second, range.to);
        else
            cut.emplace_back(from, range.to);
    }
    return cut;
}

// What a cut step's record says of the look's cut of its appends (CutLine):
// the cut about to be made, and not made after all.
struct CutNote {
    DeadStep* step = nullptr;
    std::string made, undone;
};

// Writes the notes' lines (made or undone) to the cut steps' records. A
// record with no room for them (a full disc) is cut all the same, as it
// was cut before records noted it: only a kill just after that cut would
// leave a later look to prove its appends again.
void NoteCut(const std::vector<CutNote>& notes, std::string CutNote::*lines)
{
    for (const CutNote& note : notes) {
        try {
            WriteToDeadRecordNoted(*note.step, note.*lines);
        } catch (const FileError&) {
        }
    }
}

// Cuts the ranges out of the file at path (open and locked, identity
// before) by a rewrite of the rest of its bytes, the other steps' bytes in
// it, and this thread's, told where they went. Changed when another program
// changed or replaced the file meanwhile (an editor's save): nothing is
// cut, and what it saved stays. A tail too is cut by the rewrite, never by
// shortening the file: an editor that saves in place between the look at
// the file and the shortening would lose what it wrote after the step's
// bytes, and one that saved by rename would keep them at the path. The cut
// steps' records note the cut (notes) before the rewrite takes the path,
// and that it did not where it does not. Where the file's time cannot prove
// it unchanged, read is the checksum of its bytes as the look first read
// them.
Placed CutOut(File& file, const std::string& path, const FileIdentity& before, const Ranges& ranges,
              const std::vector<CutNote>& notes, const std::uint64_t* read)
{
    std::vector<StepRange> gone;
    for (const auto& [from, to] : ranges)
        gone.push_back({{}, {}, from, to});
    AtomicFileWriter writer(path);
    HeldRewrite rewrite(file, before, writer);
    if (read)
        rewrite.ReadAs(*read);
    rewrite.Copy(PiecesWithout(before.length, gone));
    if (rewrite.Changed())
        return Placed::Changed;
    // The other steps whose bytes stay find them in the new file.
    std::vector<StepRange> others = StepRangesOf(file);
    std::erase_if(others, [&](const StepRange& range) {
        return std::any_of(ranges.begin(), ranges.end(),
                           [&](const auto& cut) { return cut.first < range.to && range.from < cut.second; });
    });
    rewrite.Tell(others);
    NoteCut(notes, &CutNote::made);
    const Placed placed = rewrite.Place();
    if (placed == Placed::AtPath) {
        NoteRewritten(rewrite.Account());
        return placed;
    }
    // Said before the rewrite goes, whose place the look reads again.
    NoteCut(notes, &CutNote::undone);
    return placed;
}

// Whether a name in a results folder is one the program's own work gives a
// file for a while (a save's temporary, a set-aside, a kept file), never a
// name the user gave a results file.
bool IsWorkingName(const std::string& name)
{
    for (const char* suffix : {".moved", ".moving", ".sample", kKeptSuffix, ".back", kRecordSuffix, kTailSuffix})
        if (name.ends_with(suffix))
            return true;
    return IsTemporaryPath(name);
}

// Why a file is not rewritten now that a cut step set aside under a second
// name: what it holds is moved by that step's finish first.
constexpr const char* kSetAsideUnfinished = "его перенос другой обработкой не закончен";
// Why a file is not rewritten that the user gave a second name (a backup
// made with ln): the rewrite would leave the step's bytes under that name.
constexpr const char* kUsersSecondName =
    "у файла есть второе имя (жёсткая ссылка, например копия, сделанная командой ln), и убрать записи, не разорвав "
    "эту связь, нельзя. Удалите второе имя или замените его обычной копией файла";

} // namespace

bool SecondNameIsUsers(const File& file, const std::string& path)
{
    FileIdentity held;
    const std::string folder = UpToLastSeparator(path), prefix = FileNameOf(path) + ".";
    DIR* dir = folder.empty() || !IdentifyOpenFile(file, held) ? nullptr : ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool users = true;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        FileIdentity named;
        if (name.starts_with(prefix) && IsWorkingName(name) && IdentifyFile(folder + name, named) &&
            SameFile(named, held))
            users = false;
    }
    ::closedir(dir);
    return users;
}

namespace {
constexpr const char* kChangedWhileCut = "другая программа изменяла файл, пока из него убирались записи";
constexpr const char* kChangedWhileRead = "другая программа изменяла файл, пока он читался";

void FinishKeep(const RecordedKeep& keep);

// Puts in place of the file at path (open as file, locked by the caller,
// identity now), which a set-aside left under a second name, the file of
// the other steps' bytes that its step keeps: the finish's first part, made
// for a step whose holder is gone, the user's or another member's (whose
// own look comes who knows when, and whose file of other steps' bytes holds
// this user's). Its aside and record stay for its own user's look, which
// finds the kept file in place. True when the file at the path changed.
bool FinishedSetAsideOf(const File& file, const std::string& path, const FileIdentity& now)
{
    const std::string folder = StepFolderInPlace();
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool finished = false;
    while (!finished) {
        const dirent* entry = ::readdir(dir);
        if (!entry)
            break;
        const std::string name = entry->d_name;
        std::string id;
        if (!RecordIdOf(name, id) || IsOwnRecord(name))
            continue;
        const int fd = io::Open((folder + name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        std::int64_t length = 0;
        bool ofUser = false;
        StepRecord record;
        // Held while its keep is finished, so that its own look does not
        // finish it meanwhile; a record held by its step is no cut one. One
        // done is finished whole by its own look.
        if (IsReadableRecord(fd, length, ofUser) && io::Flock(fd, LOCK_SH | LOCK_NB) == 0 &&
            ReadRecord(RecordText(fd, 0, length), id, record) && record.state != RecordState::Done) {
            // Its keep of this file, whose commit's aside is the second name.
            auto setAsideHere = [&](const RecordedKeep& keep) {
                return keep.path == path && SameFile(keep.before, now) &&
                       std::any_of(record.commits.begin(), record.commits.end(), [&](const auto& commit) {
                           return commit.first + kKeptSuffix == keep.kept && AsideExists(commit.first) &&
                                  DescriptorIsAtPath(file.Descriptor(), commit.first);
                       });
            };
            try {
                for (const RecordedKeep& keep : record.keeps) {
                    if (!setAsideHere(keep))
                        continue;
                    if (AsideExists(keep.kept)) {
                        FinishKeep(keep);
                        finished = true;
                    }
                    break;
                }
            } catch (const FileError&) {
                // Left as it is: the file stays told as waiting for it.
            }
        }
        ::close(fd);
    }
    ::closedir(dir);
    return finished;
}

// What the look finds it cannot do, or cannot prove, in a file.
struct Outcome {
    std::string path;
    std::string cause;    // why its proven bytes cannot be cut now; empty when they were
    Ranges doubtfulLines; // lines (first, last) that may be the steps' own
    std::vector<RecordedTold> toldBytes; // their bytes, where the user is told of them
    bool looked = false; // a file stood at the path and was looked into
    bool cut = false;    // bytes were cut out of it
    bool passing = false; // an editor's save may be passing through it
};

// Whether the file at path (identity now) is one that an editor saving in
// place may be passing through, cut to nothing and not yet written: it is
// empty, it is the file the steps appended to, each append after bytes that
// stood in it (a take-back cuts a file back to an append's start, never
// past it: one that started the file may have emptied it), and it was
// emptied moments ago. What that save writes may hold the steps' bytes
// again: nothing is concluded from the empty file.
bool SavePassing(const std::string& path, const FileIdentity& now, const std::vector<DeadStep*>& steps)
{
    if (now.length != 0)
        return false;
    timespec clock {};
    ::clock_gettime(CLOCK_REALTIME, &clock);
    const std::int64_t emptied = now.modifiedSeconds * 1000000000 + now.modifiedNanoseconds;
    if (Nanoseconds(clock) - emptied >= kSavePassing)
        return false;
    bool any = false;
    for (const DeadStep* step : steps)
        for (const RecordedAppend& append : step->record.appends) {
            if (append.path != path || !SameFile(append.file, now))
                continue;
            if (append.from <= 0)
                return false;
            any = any || append.to > append.from;
        }
    return any;
}

// The doubtful ranges with the bytes of the live ranges (in order and
// apart) taken out of them.
Ranges WithoutLive(const Ranges& doubtful, const std::vector<StepRange>& live)
{
    Ranges left;
    for (auto [from, to] : doubtful) {
        for (const StepRange& range : live) {
            if (range.to <= from || range.from >= to)
                continue;
            if (range.from > from)
                left.emplace_back(from, range.from);
            from = std::max(from, range.to);
        }
        if (from < to)
            left.emplace_back(from, to);
    }
    return left;
}

// Opens the file at path to take back from: to write where it may be, to
// read only where it may not (unwritable then says why). A file that may
// not be written is still looked into: when nothing of the steps is in it,
// there is nothing to keep. False when there is nothing to look into: no
// file stands there, or it cannot even be read (outcome's cause says why).
bool OpenToTakeBack(const std::string& path, File& file, std::string& unwritable, Outcome& outcome)
{
    if (file.TryOpen(path, File::Mode::ReadWrite))
        return true;
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR || error == EISDIR || error == ENXIO || error == ELOOP)
        return false;
    unwritable = SystemErrorText(error);
    if (!file.TryOpen(path, File::Mode::Read)) {
        outcome.cause = unwritable;
        return false;
    }
    return true;
}

// The record as it names the file at path (identity now): the appends it
// names at named are to the file renamed to path, and none is an append
// to a new file written whole that never took the path (one of unplaced:
// a rewrite whose rename failed, killed before its record could say so),
// of which nothing is at the path.
StepRecord RecordAtPath(const StepRecord& record, const std::string& path, const std::string& named,
                        const FileIdentity& now, const std::vector<FileIdentity>& unplaced)
{
    StepRecord atPath = record;
    if (!named.empty())
        for (RecordedAppend& append : atPath.appends)
            if (append.path == named)
                append.path = path;
    const auto& whole = atPath.writtenWhole;
    std::erase_if(atPath.appends, [&](const RecordedAppend& append) {
        return append.path == path && !SameFile(append.file, now) &&
               std::any_of(whole.begin(), whole.end(),
                           [&](const auto& written) {
                               return SameFile(written.first, append.file) && written.second == append.from;
                           }) &&
               std::any_of(unplaced.begin(), unplaced.end(),
                           [&](const FileIdentity& file) { return SameFile(append.file, file); });
    });
    return atPath;
}

// The lines that note in step's record (CutLine) what a cut of the file
// at path (identity now) settles of its appends (atPath, proven in it as
// own): those it cuts, and where nothing of them is doubtful those found
// nowhere. A torn start whose lines before its last the user may have
// typed (doubtful) is proven again in the rewrite, whatever of it the cut
// leaves there.
CutNote NoteOfCut(DeadStep* step, const StepRecord& atPath, const Proof& own, const std::string& path,
                  const FileIdentity& now)
{
    std::vector<bool> settled(atPath.appends.size(), false);
    if (own.doubtful.empty())
        for (std::size_t i = 0; i < atPath.appends.size(); ++i)
            settled[i] = atPath.appends[i].path == path || SameFile(atPath.appends[i].file, now);
    for (const OwnRange& range : own.proven)
        settled[range.append] = std::none_of(own.doubtful.begin(), own.doubtful.end(), [&](const auto& doubt) {
            return doubt.first < range.from && doubt.second >= range.from;
        });
    CutNote note{step, {}, {}};
    for (std::size_t i = 0; i < settled.size(); ++i) {
        if (!settled[i])
            continue;
        const RecordedAppend& append = atPath.appends[i];
        note.made += CutLine(append.file, append.from, append.to, now);
        note.undone += CutLine(append.file, append.from, append.to, now, false);
    }
    return note;
}

// Proves the dead steps' appends in the file at path (open, locked by the
// caller, identity now; named as for RecordAtPath), their proven ranges in
// order; the notes of the cut go to notes. Each record is read again under
// the lock: another holder may have moved their bytes while this look
// waited for it, and said so in their records. A file the step appended to
// at the path that stands under a temporary's name beside it is one a
// look's cut swapped out, killed before it removed it: the cut's rewrite
// at the path holds what is left of those appends, to be proven there.
Proof ProveDeadSteps(File& file, const FileIdentity& now, const std::string& path, std::vector<DeadStep*>& steps,
                     const std::string& named, std::vector<CutNote>& notes)
{
    const std::vector<FileIdentity> unplaced = TemporariesOf(path);
    Proof proof;
    for (DeadStep* step : steps) {
        if (!ReadDeadRecord(step->fd, step->id, step->record))
            continue;
        const StepRecord atPath = RecordAtPath(step->record, path, named, now, unplaced);
        const Proof own = ProveStep(file, now, path, {&atPath, false, step->tail});
        CutNote note = NoteOfCut(step, atPath, own, path, now);
        if (!note.made.empty())
            notes.push_back(std::move(note));
        proof.proven.insert(proof.proven.end(), own.proven.begin(), own.proven.end());
        proof.doubtful.insert(proof.doubtful.end(), own.doubtful.begin(), own.doubtful.end());
    }
    std::sort(proof.proven.begin(), proof.proven.end(),
              [](const OwnRange& a, const OwnRange& b) { return a.from < b.from; });
    if (!proof.doubtful.empty()) {
        // Bytes that a live step's record proves its own (another window's,
        // or this one's that asked for the look) are no cut step's: they
        // are never told as maybe its.
        std::vector<std::string> dead;
        for (const DeadStep* step : steps)
            dead.push_back(step->path);
        proof.doubtful = WithoutLive(proof.doubtful, LiveStepRangesOf(file, dead));
    }
    return proof;
}

// Whether the file (identity now when first looked at) changed while it
// was read: the lock keeps the program's writers out, not an editor's
// save in place. Where the file's time cannot prove it unchanged (coarse),
// its bytes do: their checksum whole, read first (readWhole: it could be)
// before the proof read any, and again now.
bool ChangedWhileRead(File& file, const FileIdentity& now, bool coarse, bool readWhole, std::uint64_t whole)
{
    FileIdentity read;
    std::uint64_t wholeNow = 0;
    return !IdentifyOpenFile(file, read) || !(read == now) ||
           (coarse && (!readWhole || !ChecksumOf(file, 0, now.length, wholeNow) || wholeNow != whole));
}

// The outcome of a take-back that another program's change of the file
// stopped: the file is looked at afresh when the caller asked to hear of
// it (changedWhileCut set), else told for cause.
Outcome StoppedByChange(Outcome& outcome, bool* changedWhileCut, const char* cause)
{
    if (changedWhileCut)
        *changedWhileCut = true;
    else
        outcome.cause = cause;
    return outcome;
}

// The ranges of lines, in order, each line named once: doubts of two
// appends may share a line.
Ranges EachLineOnce(Ranges lines)
{
    std::sort(lines.begin(), lines.end());
    Ranges merged;
    for (const auto& [first, last] : lines) {
        if (!merged.empty() && first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, last);
        else
            merged.emplace_back(first, last);
    }
    return merged;
}

// Counts the lines of the doubtful bytes in the file at path as the cut
// (its ranges) leaves it, for the user to be told of, into outcome; where
// they stand whole, they stay until the user acts on them: noted by their
// whole lines. Lines that cannot be counted cannot be told: the record
// stays (outcome's cause) for a look that can.
void CountDoubtfulLines(const std::string& path, const Ranges& doubtful, const Ranges& cut, Outcome& outcome)
{
    File after;
    if (!after.TryOpen(path, File::Mode::Read)) {
        outcome.cause = SystemErrorText(errno);
        return;
    }
    FileIdentity told;
    const bool identified = IdentifyOpenFile(after, told);
    for (auto [from, to] : doubtful) {
        std::int64_t before = 0;
        for (const auto& [cutFrom, cutTo] : cut)
            if (cutTo <= from)
                before += cutTo - cutFrom;
        const auto lines = LinesOf(after, from - before, to - before);
        if (lines.first <= 0)
            continue;
        outcome.doubtfulLines.emplace_back(lines.first, lines.second);
        std::int64_t lineFrom = from - before, lineTo = to - before;
        std::uint64_t checksum = 0;
        if (identified && WholeLinesOf(after, lineFrom, lineTo) && ChecksumOf(after, lineFrom, lineTo, checksum)) {
            NoteToldDoubtful(path, told, lineFrom, lineTo, checksum);
            outcome.toldBytes.push_back({path, told, lineFrom, lineTo, checksum});
        }
    }
    outcome.doubtfulLines = EachLineOnce(std::move(outcome.doubtfulLines));
}

// Takes the dead steps' appends to the file at path back, under its lock,
// from their records as they stand then. When setAsideFinished is given, a
// file left under a second name by a set-aside whose step is gone has that
// set-aside finished first (it is set, and nothing else is done); when
// changedWhileCut is given, a cut that another program's save kept from
// taking the path sets it, and so does a save in place while the file was
// read; nothing else is done then.
Outcome TakeBackFileOnce(const std::string& path, std::vector<DeadStep*>& steps, bool* setAsideFinished,
                         bool* changedWhileCut, const std::string& named)
{
    Outcome outcome{path, {}, {}, {}, false, false};
    File file;
    std::string unwritable;
    if (!OpenToTakeBack(path, file, unwritable, outcome))
        return outcome;
    outcome.looked = true;
    try {
        AppendLock lock(file);
        FileIdentity now;
        if (!IdentifyOpenFile(file, now))
            throw FileError(path, errno);
        if (SavePassing(path, now, steps)) {
            outcome.passing = true;
            return outcome;
        }
        // Read whole before the proof reads any (ChangedWhileRead).
        std::uint64_t whole = 0;
        const bool coarse = CoarseTime(now.modifiedNanoseconds);
        const bool readWhole = coarse && ChecksumOf(file, 0, now.length, whole);
        std::vector<CutNote> notes;
        const Proof proof = ProveDeadSteps(file, now, path, steps, named, notes);
        Ranges cut = CutRanges(file, now, proof);
        // The bytes read may be neither the file as it was when its state
        // was taken nor as it is, and nothing is concluded from them.
        if (ChangedWhileRead(file, now, coarse, readWhole, whole))
            return StoppedByChange(outcome, changedWhileCut, kChangedWhileRead);
        if (!cut.empty() && unwritable.empty() && HasSecondName(file)) {
            if (setAsideFinished && FinishedSetAsideOf(file, path, now)) {
                *setAsideFinished = true;
                return outcome;
            }
            unwritable = SecondNameIsUsers(file, path) ? kUsersSecondName : kSetAsideUnfinished;
        }
        if (!cut.empty() && !unwritable.empty()) {
            outcome.cause = unwritable;
            cut.clear();
        } else if (!cut.empty() && CutOut(file, path, now, cut, notes, coarse ? &whole : nullptr) != Placed::AtPath) {
            // Another program saved the file while its rest was copied: what
            // it saved stays, and the take-back is made again on the file as
            // it stands now (once: after that, at a later write).
            return StoppedByChange(outcome, changedWhileCut, kChangedWhileCut);
        }
        outcome.cut = !cut.empty();
        if (!proof.doubtful.empty())
            CountDoubtfulLines(path, proof.doubtful, cut, outcome);
    } catch (const FileError& error) {
        // Nothing was cut halfway: the whole take-back is left for later.
        outcome.cause = error.Cause();
    } catch (const std::bad_alloc&) {
        outcome.cause = SystemErrorText(ENOMEM);
    }
    return outcome;
}

// How many times a file that another program keeps changing is looked at
// before its take-back is left for later.
constexpr int kLooksAtAChangingFile = 3;

// named: the path the records name, when the file stands renamed at path.
Outcome TakeBackFile(const std::string& path, std::vector<DeadStep*>& steps, const std::string& named = {})
{
    bool setAsideFinished = false;
    // The file that took the path, or that another program saved, looked at
    // afresh.
    for (int look = 1;; ++look) {
        const bool last = look == kLooksAtAChangingFile;
        bool changed = false;
        Outcome outcome =
            TakeBackFileOnce(path, steps, look == 1 && !last ? &setAsideFinished : nullptr, last ? nullptr : &changed,
                             named);
        if (!setAsideFinished && !changed)
            return outcome;
        setAsideFinished = false;
    }
}

// A file whose cut steps' bytes a look had to leave in it, and why.
struct BlockedFile {
    std::string path;
    // Its change time as the look found it.
    std::int64_t changed = 0;
    std::string cause;
};

struct LookState {
    bool valid = false;
    std::string folder;
    // The folder's times as the last look found them.
    std::int64_t modified = 0, changed = 0;
    // Set when the look may not be trusted to stand: others' records alive,
    // a folder changed within the coarsest time step.
    bool again = false;
    // When records keep work that could not be done, the time of the next
    // try (a look into a large file that may not be written is not made at
    // every append); 0 when none. A file of theirs that changed (its mode
    // mended, say) is tried at once.
    std::int64_t retryAt = 0;
    std::vector<BlockedFile> blockedFiles;
} g_look;
std::atomic<bool> g_lookAgain{false};

// The change time of the file at path; 0 when there is none.
std::int64_t ChangeTimeOf(const std::string& path)
{
    struct stat st {};
    return io::Stat(path.c_str(), &st) == 0 ? Nanoseconds(st.st_ctim) : 0;
}

// Whether a look may be left out while records keep work: their pause has
// not run out and none of their files changed.
bool KeptWaits(std::int64_t now)
{
    return g_look.retryAt == 0 ||
           (now < g_look.retryAt && std::all_of(g_look.blockedFiles.begin(), g_look.blockedFiles.end(), [](const auto& file) {
                return ChangeTimeOf(file.path) == file.changed;
            }));
}

// Finishes the steps whose work stands; true when one leaves work for later.
bool FinishDead(std::vector<DeadStep>& standing)
{
    bool workLeft = false;
    for (DeadStep& step : standing) {
        try {
            // Marked done before an aside goes: a record whose asides are
            // gone and that says no done looks cut, and a later look would
            // take back appends whose source went with them. Unmarked, the
            // asides stay for a later look. The kept files take their paths
            // first, while a look may still find a set-aside overtaken.
            for (const RecordedKeep& keep : step.record.keeps)
                FinishKeep(keep);
            if (step.record.state == RecordState::SetAside)
                WriteToDeadRecordNoted(step, DoneLine());
            FinishStanding(step.record.commits, {}, step.record.goes);
            RemoveLitter(step);
            io::Unlink(step.path.c_str());
        } catch (const FileError&) {
            // The aside stays named in the record for the next look.
            workLeft = true;
        }
    }
    return workLeft;
}

// Whether what of path is told now is new: neither in the record nor
// told by this process; noted in both places when it is.
bool TellsNew(DeadStep& step, Told what, const std::string& path)
{
    if (step.record.TellsOf(what, path))
        return false;
    if (!g_told.insert(step.path + '\n' + (what == Told::Blocked ? "b" : "d") + path).second)
        return false;
    step.toldNow.emplace_back(what, path);
    return true;
}

// The key in g_told of bytes told doubtful that this process noted for
// its moves.
std::string ToldBytesKey(const DeadStep& step, const RecordedTold& told)
{
    return step.path + "\ns" + ToldBytesLine(told);
}

// The bytes that the record keeps as told and that still stand where the
// user was told of them (neither deleted nor changed, nor another file
// saved at the path): noted for this process's moves, once.
void NoteStillTold(DeadStep& step)
{
    for (const RecordedTold& told : step.record.toldBytes) {
        File file;
        FileIdentity now;
        try {
            if (!OpenReaderOf(told.path, told.file, file) || !IdentifyOpenFile(file, now) ||
                !SameFile(now, told.file) || !WholeLinesStand(file, told.from, told.to, told.checksum))
                continue;
        } catch (const FileError&) {
            continue;
        }
        step.toldStanding.push_back(told);
        if (g_told.insert(ToldBytesKey(step, told)).second)
            NoteToldDoubtful(told.path, told.file, told.from, told.to, told.checksum);
    }
}

} // namespace

void EndToldRecords(const std::string& path, const FileIdentity& file, const Ranges& told)
{
    bool alive = false;
    std::vector<std::string> unread;
    ForEachDeadRecord(StepFolder(), alive, unread, [&](DeadStep& step) {
        if (step.record.state == RecordState::ToldOnly &&
            std::all_of(step.record.toldBytes.begin(), step.record.toldBytes.end(), [&](const RecordedTold& bytes) {
                return bytes.path == path && SameFile(bytes.file, file) &&
                       std::find(told.begin(), told.end(), std::make_pair(bytes.from, bytes.to)) != told.end();
            }))
            io::Unlink(step.path.c_str());
        ::close(step.fd);
    });
}

namespace {

// The file that the steps' appends to path went to, when nothing stands at
// path: the same file (device and inode) renamed within its folder by the
// user, found under its new name; empty when the folder holds no such file.
std::string RenamedWithinFolder(const std::string& path, const std::vector<DeadStep*>& steps)
{
    const std::string folder = UpToLastSeparator(path);
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir)
        return {};
    std::string found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        struct stat st {};
        if (name == "." || name == ".." || IsWorkingName(name) ||
            io::Lstat((folder + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        const FileIdentity file{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), 0};
        for (const DeadStep* step : steps)
            for (const RecordedAppend& append : step->record.appends)
                if (append.path == path && SameFile(append.file, file))
                    found = folder + name;
        if (!found.empty())
            break;
    }
    ::closedir(dir);
    return found;
}

// Whether nothing stands at path, not even its folder: the file was
// renamed, moved or removed (or its folder was).
bool NothingAt(const std::string& path)
{
    struct stat st {};
    return io::Lstat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR);
}

// Whether a set-aside of the program's own may still put a file at path:
// a file of a working name of path's stands beside it (a save's temporary
// puts none there once the path is empty: the file it replaced, left by a
// kill, is no set-aside).
bool SetAsideBeside(const std::string& path)
{
    const std::string folder = UpToLastSeparator(path), name = FileNameOf(path) + ".";
    DIR* dir = folder.empty() ? nullptr : ::opendir(folder.c_str());
    if (!dir)
        return false;
    bool found = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string other = entry->d_name;
        found = found || (other.starts_with(name) && IsWorkingName(other) && !IsTemporaryPath(other));
    }
    ::closedir(dir);
    return found;
}

// What a step appended to the file at path, as the user reads it: the
// lines of its appends there, their line starts left out; an append whose
// bytes the record does not keep (a large one) by its length.
std::string AppendedLines(const DeadStep& step, const std::string& path)
{
    std::string lines;
    for (const RecordedAppend& append : step.record.appends) {
        if (append.path != path)
            continue;
        if (!append.hasBytes) {
            lines += "(" + std::to_string(append.to - append.from) + " байт, которые программа показать не может)\r\n";
            continue;
        }
        const std::size_t start = append.startLength > 0 ? static_cast<std::size_t>(append.startLength) : 0;
        lines += append.bytes.substr(std::min(start, append.bytes.size()));
        if (!lines.empty() && lines.back() != '\n')
            lines += "\r\n";
    }
    return lines;
}
// What the user is to do with the set-asides that the step may have made
// of the file at path, which the look found neither at path nor as its
// aside (its folder was moved where AsideBesideItsFolder does not look):
// each may wait with the file's lines, the user's among them, under its
// working name wherever the folder went, and the step would have moved it
// to its target. Empty when the step made none in path's folder.
std::string SetAsideOfLost(const DeadStep& step, const std::string& path)
{
    std::string text;
    const std::string folder = UpToLastSeparator(path);
    for (const auto& [aside, target] : step.record.commits)
        if (!target.empty() && UpToLastSeparator(aside) == folder && NothingAt(aside))
            text += "\r\nОбработка могла успеть отложить этот файл: тогда он стоит там, куда перенесена папка " +
                    folder + ", под именем " + FileNameOf(aside) +
                    ", со всеми его строками, вашими тоже. Не удаляйте его: перенесите его в " + target +
                    " (а если такой файл там уже есть, сохраните его рядом под другим именем).";
    return text;
}

// A message of the look for the user, and for one of records left in a
// file that cannot be taken back now, the cause (else empty); what it
// names goes with it.
struct LookMessage {
    std::string text;
    std::string recordsLeftFor;
    MessageFacts facts;
};

// Ends the set-asides the dead step undid, as the step would have: a file
// still set aside goes back to its path where none stands there, else it is
// left under a name of its own, which the user is told. One already left so
// is told too, unless the record says it was: the kill may have come
// before the step's message. Throws FileError.
void EndUndone(DeadStep& step, std::vector<LookMessage>& messages)
{
    for (const RecordedUndone& undone : step.record.undone) {
        std::string left = LeftAsideName(undone.path, step.id);
        if (AsideExists(undone.aside)) {
            if (PutWhereNoneIs(undone.aside, undone.path))
                continue;
            if (!PutWhereNoneIs(undone.aside, left))
                left = undone.aside;
        } else if (!AsideExists(left)) {
            continue;
        }
        if (TellsNew(step, Told::Doubtful, left))
            messages.push_back({"Перенос файла " + undone.path + " не закончен: " + LeftAsideCause(left) +
                                    ".\r\nСравните эти два файла: записи, что стоят в обоих, стоят дважды.",
                                {}, {}});
    }
}

// Takes back what the cut steps left, file by file; returns the messages
// for the user.
std::vector<LookMessage> TakeBackDead(std::vector<DeadStep>& cut,
                                      std::vector<BlockedFile>& blockedFiles)
{
    std::vector<std::string> paths;
    for (const DeadStep& step : cut)
        for (const RecordedAppend& append : step.record.appends)
            if (std::find(paths.begin(), paths.end(), append.path) == paths.end())
                paths.push_back(append.path);
    std::vector<LookMessage> messages;
    for (DeadStep& step : cut) {
        // A record that could not be read whole may name bytes that nobody
        // proves now: the user checks them.
        if (step.record.badLines > 0 && TellsNew(step, Told::Doubtful, step.path)) {
            // The files of its own appends, not those of other steps cut.
            std::string files;
            for (const std::string& path : paths)
                if (std::any_of(step.record.appends.begin(), step.record.appends.end(),
                                [&](const RecordedAppend& append) { return append.path == path; }))
                    files += "\r\n" + path;
            messages.push_back({"Запись прерванной обработки " + step.path +
                               " повреждена и прочитана не вся: программа убрала только то, что доказывают её "
                               "целые строки." +
                               (files.empty() ? std::string() : "\r\nПроверьте, не стоят ли записи дважды в файлах:" + files),
                                {}, {}});
        }
    }
    for (const std::string& path : paths) {
        std::vector<DeadStep*> naming;
        for (DeadStep& step : cut)
            if (std::any_of(step.record.appends.begin(), step.record.appends.end(),
                            [&](const RecordedAppend& append) { return append.path == path; }))
                naming.push_back(&step);
        Outcome outcome = TakeBackFile(path, naming);
        // Its steps' records wait, untold, for the next look, which comes
        // however soon: the save's write may follow at once.
        if (outcome.passing) {
            for (DeadStep* step : naming)
                step->workLeft = true;
            LookAgain();
            continue;
        }
        if (!outcome.looked && outcome.cause.empty() && NothingAt(path) && !SetAsideBeside(path)) {
            // The user renamed the file, or moved it or its folder, since the
            // steps wrote to it: renamed within its folder, it is found by
            // its identity and its bytes are taken back there; else the
            // user is told which lines may stand in it wherever it is now,
            // since the work's rerun writes them again.
            const std::string renamed = RenamedWithinFolder(path, naming);
            if (!renamed.empty()) {
                outcome = TakeBackFile(renamed, naming, path);
            } else {
                for (DeadStep* step : naming) {
                    const std::string lines = AppendedLines(*step, path);
                    if (!lines.empty() && TellsNew(*step, Told::Doubtful, path))
                        messages.push_back({"Файл " + path + ", в который писала прерванная обработка, не найден: он "
                                           "переименован, перенесён или удалён. Если он сохранён под другим именем или "
                                           "в другой папке, в нём могут стоять её строки:\r\n" +
                                           lines + "Удалите их там: повторный запуск обработки запишет их снова." +
                                           SetAsideOfLost(*step, path),
                                           {},
                                           {MessageFacts::Kind::ResultsFileNotFound, path, {}}});
                }
                continue;
            }
        }
        // A file missing now may come back with the steps' bytes (the file
        // of others' bytes that a set-aside keeps): only one looked into is.
        if (outcome.cause.empty() && outcome.looked)
            for (DeadStep* step : naming)
                step->takenBack.push_back(path);
        for (DeadStep* step : naming)
            step->cutNow = step->cutNow || outcome.cut;
        if (outcome.cause.empty() && outcome.doubtfulLines.empty())
            continue;
        // Told of the file where it stands now (renamed, found by its identity).
        bool tellBlocked = false, tellDoubtful = false;
        for (DeadStep* step : naming) {
            step->workLeft = step->workLeft || !outcome.cause.empty();
            if (!outcome.cause.empty() && TellsNew(*step, Told::Blocked, outcome.path))
                tellBlocked = true;
            if (!outcome.doubtfulLines.empty() && TellsNew(*step, Told::Doubtful, outcome.path))
                tellDoubtful = true;
            for (const RecordedTold& told : outcome.toldBytes) {
                g_told.insert(ToldBytesKey(*step, told));
                step->toldStanding.push_back(told);
            }
        }
        if (!outcome.cause.empty())
            blockedFiles.push_back({outcome.path, ChangeTimeOf(outcome.path), outcome.cause});
        if (tellBlocked)
            messages.push_back({"В файле " + outcome.path +
                               " остались записи прерванной обработки, и их не удаётся убрать: " + outcome.cause +
                               ".\r\nОни будут убраны при следующей записи в этот файл, когда причина будет "
                               "устранена; до тех пор не повторяйте эту обработку, чтобы записи не стояли дважды.",
                                outcome.cause, {}});
        if (tellDoubtful)
            messages.push_back({"В файле " + outcome.path + " строки " + LinesText(outcome.doubtfulLines) +
                               " могут быть записями прерванной обработки, но доказать это нельзя: файл менялся "
                               "после неё. Программа их оставила.\r\nПроверьте эти строки и удалите те, что стоят "
                               "дважды.",
                                {},
                                {MessageFacts::Kind::LinesMayBeRecords, outcome.path, outcome.doubtfulLines}});
    }
    return messages;
}

// Lets the cut steps' records go: those with work left or with bytes told
// doubtful that still stand stay (told of what the user was told now), the
// others go with their kept files.
void EndDead(std::vector<DeadStep>& cut)
{
    for (DeadStep& step : cut) {
        if (!step.workLeft && !step.toldStanding.empty()) {
            // Its work is done with: only the record stays. Its kept files
            // go before the told lines are noted: a record that notes them
            // beside its kept files, left by a kill, would have a later
            // look put those files in place again.
            for (const RecordedKeep& keep : step.record.keeps)
                io::Unlink(keep.kept.c_str());
            RemoveLitter(step);
        }
        if (step.workLeft || !step.toldStanding.empty()) {
            std::string told;
            for (const auto& [what, path] : step.toldNow)
                told += ToldLine(what, path);
            for (const RecordedTold& bytes : step.toldStanding)
                if (!step.workLeft && std::find(step.record.toldBytes.begin(), step.record.toldBytes.end(), bytes) ==
                    step.record.toldBytes.end())
                    told += ToldBytesLine(bytes);
            // A record kept for work left no longer claims the appends of
            // the files taken back now: the file a cut rewrote may prove
            // them otherwise at a later look (lines told as left among
            // them), and the same bytes written later are another step's.
            // After the told lines, so that a look killed before it told
            // the user leaves them to be told again.
            if (step.workLeft)
                for (const RecordedAppend& append : step.record.appends)
                    if (std::find(step.takenBack.begin(), step.takenBack.end(), append.path) != step.takenBack.end())
                        told += TakenBackLine(append.file, append.from, append.to);
            bool noted = told.empty();
            if (!noted) {
                try {
                    WriteToDeadRecordNoted(step, told);
                    noted = true;
                } catch (const FileError&) {
                    // One kept for work left is told again by the next
                    // instance: no harm.
                }
            }
            if (noted || step.workLeft)
                continue;
            // A record whose work is done and that cannot keep the lines
            // told as left goes when this look cut any of its files: kept,
            // it would still name the appends they were taken back from,
            // for a later look to prove again in the file the cut rewrote
            // and cut what the user was told stays. This process's moves
            // still stop on them. One whose files this look left as they
            // were stays as it is: gone, a move of another process would
            // carry the lines told off untold; kept, that move stops on
            // the appends it cannot prove, and a later look tells them again.
            if (!step.cutNow)
                continue;
        }
        for (const RecordedKeep& keep : step.record.keeps)
            io::Unlink(keep.kept.c_str());
        RemoveLitter(step);
        // One that cannot be removed is emptied: what it named is done, and
        // bytes written later where they stood are no longer its to doubt.
        if (io::Unlink(step.path.c_str()) != 0 && errno != ENOENT) {
            io::Truncate(step.fd, 0);
            LookAgain();
        }
    }
}

} // namespace

std::string LeftAsideCause(const std::string& left)
{
    return std::string(kChangedWhileMoved) + "; на его место другая программа сохранила свой файл, а прежний оставлен как " +
           left;
}

std::string LinesText(const Ranges& lines)
{
    std::string text;
    for (const auto& [first, last] : lines)
        text += (text.empty() ? "" : ", ") + std::to_string(first) +
                (last > first ? "–" + std::to_string(last) : std::string());
    return text;
}

void LookAgain()
{
    g_lookAgain = true;
}

std::string LeftForASecondName(const std::string& path)
{
    std::lock_guard<std::mutex> guard(g_lookMutex);
    const auto file = std::find_if(g_look.blockedFiles.begin(), g_look.blockedFiles.end(), [&](const BlockedFile& blocked) {
        return blocked.path == path && blocked.cause == kUsersSecondName;
    });
    return g_look.valid && file != g_look.blockedFiles.end() ? file->cause : std::string();
}

bool AsideExists(const std::string& aside)
{
    struct stat st {};
    if (io::Lstat(aside.c_str(), &st) == 0)
        return S_ISREG(st.st_mode);
    // Only a name that is not there is no aside: a look that was refused
    // tells nothing, and the step's work may stand.
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR)
        return false;
    throw FileError(aside, error);
}

namespace {

constexpr const char* kChangedWhileFinished = "другая программа изменила файл, пока в него возвращались записи";

// Puts a kept file at its path (see FinishStanding), under the path's lock.
void FinishKeep(const RecordedKeep& keep)
{
    if (!AsideExists(keep.kept))
        return;
    // The file the bytes were read from, which changed places with the kept
    // file (its bytes stand in the aside and at the path), or an empty one
    // that an appender made at the path and the kept file took the place of.
    FileIdentity kept;
    if (IdentifyFile(keep.kept, kept) && (SameFile(kept, keep.before) || kept.length == 0)) {
        RemoveFileIfPresent(keep.kept);
        return;
    }
    FileIdentity named;
    if (!IdentifyFile(keep.path, named) && PutWhereNoneIs(keep.kept, keep.path))
        return;
    File own;
    File* file = HeldAppendLockOn(named);
    if (!file) {
        own.Open(keep.path, File::Mode::Append);
        file = &own;
    }
    AppendLock lock(*file);
    FileIdentity now;
    if (!IdentifyOpenFile(*file, now))
        throw FileError(keep.path, errno);
    if (SameFile(now, keep.before) || now.length == 0) {
        File kept(keep.kept, File::Mode::Write);
        const std::int64_t keptLength = kept.Length();
        // Bytes that others appended since the step read the file stay,
        // after the kept ones.
        if (SameFile(now, keep.before) && keep.before.length >= 0 && now.length > keep.before.length) {
            File reader;
            if (!OpenReaderOf(keep.path, now, reader))
                throw FileError(keep.path, kChangedWhileFinished);
            kept.SeekToEnd();
            std::string block(65536, '\0');
            for (std::int64_t at = keep.before.length; at < now.length;) {
                const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(now.length - at, 65536));
                if (reader.ReadAt(at, block.data(), count) != count)
                    throw FileError(keep.path, "файл изменился, пока его читали");
                kept.Write(block.data(), count);
                at += static_cast<std::int64_t>(count);
            }
        }
        // Only in place of the file as it was read: what another program
        // saved meanwhile stays, and the finish is tried again later, the
        // kept file as it was.
        if (PutInPlaceOfHeld(keep.kept, *file, now, {}, true) != Placed::AtPath) {
            kept.SetLength(keptLength);
            throw FileError(keep.path, kChangedWhileFinished);
        }
        return;
    }
    // Another file with bytes of its own took the path: the kept bytes are
    // added to its end, so that they stand once.
    File source(keep.kept, File::Mode::Read);
    std::string bytes(static_cast<std::size_t>(source.Length()), '\0');
    bytes.resize(source.ReadAt(0, bytes.data(), bytes.size()));
    source.Close();
    AppendWhole(*file, bytes);
    RemoveFileIfPresent(keep.kept);
}

// Makes the folders missing between the results or data folder (which
// must stand) and the target of a set-aside: the earlier results' folder
// that the step made went with the results folder the user moved, and a
// new one stands in its place.
void MakeFoldersOf(const std::string& target)
{
    for (const std::string& top : {ResultsFolder(), DataFolder()}) {
        struct stat st {};
        if (top.empty() || !target.starts_with(top) || io::Stat(top.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        for (std::size_t slash = target.find('/', top.size()); slash != std::string::npos;
             slash = target.find('/', slash + 1))
            if (io::MakeFolder(target.substr(0, slash).c_str(), 0777) != 0 && errno != EEXIST)
                throw FileError(target.substr(0, slash + 1), errno);
        return;
    }
}

} // namespace

void FinishStanding(const std::vector<std::pair<std::string, std::string>>& commits,
                    const std::vector<RecordedKeep>& keeps, const std::vector<std::string>& goes)
{
    for (const RecordedKeep& keep : keeps)
        FinishKeep(keep);
    for (const auto& [aside, target] : commits) {
        if (!AsideExists(aside))
            continue;
        if (target.empty()) {
            RemoveFileIfPresent(aside);
        } else if (IsResultsFile(target)) {
            if (NothingAt(UpToLastSeparator(target)))
                MakeFoldersOf(target);
            MoveAcross(aside, target);
        } else {
            MoveToNewFile(aside, target);
        }
    }
    for (const std::string& path : goes)
        RemoveFileIfPresent(path);
}

namespace {

// Whether the files at a and b hold the same bytes.
bool SameBytes(const std::string& a, const std::string& b)
{
    File first(a, File::Mode::Read), second(b, File::Mode::Read);
    if (first.Length() != second.Length())
        return false;
    std::string one(65536, '\0'), two(65536, '\0');
    for (std::int64_t at = 0; at < first.Length();) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(first.Length() - at, 65536));
        if (first.ReadAt(at, one.data(), count) != count || second.ReadAt(at, two.data(), count) != count ||
            std::memcmp(one.data(), two.data(), count) != 0)
            return false;
        at += static_cast<std::int64_t>(count);
    }
    return true;
}

} // namespace

void MoveToNewFile(const std::string& from, const std::string& to)
{
    if (io::RenameNoReplace(from.c_str(), to.c_str()) == 0)
        return;
    int error = errno;
    struct stat st {};
    if (error == EXDEV) {
        // Looked at just before the copy: a file put there meanwhile is the
        // user's.
        if (io::Lstat(to.c_str(), &st) != 0 && errno == ENOENT) {
            MoveAcross(from, to);
            return;
        }
        error = EEXIST;
    }
    if (error != EEXIST)
        throw FileError(from, error);
    // A copy across file systems that a kill cut before the original went.
    if (io::Lstat(to.c_str(), &st) == 0 && S_ISREG(st.st_mode) && SameBytes(from, to)) {
        RemoveFileIfPresent(from);
        return;
    }
    throw FileError(to, "на его месте уже есть другой файл; перенесённое сохранено как " + from);
}

void MoveAcross(const std::string& from, const std::string& to)
{
    if (io::Rename(from.c_str(), to.c_str()) == 0)
        return;
    const int error = errno;
    if (error != EXDEV)
        throw FileError(from, error);
    // Across file systems, a whole copy put in place, one block in memory
    // at a time, before the original goes.
    File source(from, File::Mode::Read);
    ReplaceFileAtomically(to, [&](File& copy) {
        std::string block(std::size_t{1} << 20, '\0');
        for (;;) {
            const std::size_t got = source.Read(block.data(), block.size());
            if (got == 0)
                break;
            copy.Write(block.data(), got);
        }
    });
    source.Close();
    RemoveFileIfPresent(from);
}

} // namespace steps

std::vector<std::pair<std::int64_t, std::int64_t>> TakeToldDoubtfulLines(File& held)
{
    steps::Ranges lines;
    const steps::Ranges told = steps::TakeToldDoubtfulBytes(held);
    File reader;
    FileIdentity now;
    if (told.empty() || !IdentifyOpenFile(held, now) || !OpenReaderOf(held.Path(), now, reader))
        return lines;
    steps::EndToldRecords(held.Path(), now, told);
    for (const auto& [from, to] : told) {
        const auto [first, last] = steps::LinesOf(reader, from, to);
        if (!lines.empty() && first <= lines.back().second)
            lines.back().second = std::max(lines.back().second, last);
        else
            lines.emplace_back(first, last);
    }
    return lines;
}

void RecoverCutSteps(LookFor look)
{
    using namespace steps;
    if (t_looking || HoldsAppendLock())
        return;
    // One look at the folder itself: a symbolic link in its place is none
    // of the program's.
    const std::string folder = StepFolder();
    struct stat st {};
    if (folder.empty() || io::Lstat(folder.substr(0, folder.size() - 1).c_str(), &st) != 0)
        return;
    if (S_ISLNK(st.st_mode)) {
        // Records of cut steps may wait there: said once, at the start.
        static std::atomic<bool> toldOfLink{false};
        if (look == LookFor::Start && !toldOfLink.exchange(true))
            ShowMessage(FileError(folder, "это символическая ссылка, а не папка: прерванные шаги не проверены, и "
                                          "новые не начнутся, пока на её месте не будет папки")
                            .what(),
                        MessageButtons::Ok, MessageIcon::Exclamation);
        return;
    }
    if (!S_ISDIR(st.st_mode))
        return;
    std::vector<LookMessage> messages;
    {
        std::lock_guard<std::mutex> guard(g_lookMutex);
        // A record that appears changes the folder; one whose holder dies
        // does not, so a folder with records of others is looked into every
        // time. The change time catches a time set back.
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        // Both flags are taken, whichever is set.
        const bool lookAgain = g_lookAgain.exchange(false), cutSeen = TakeCutStepSeen();
        const bool asked = lookAgain || cutSeen;
        if (!asked && g_look.valid && !g_look.again && g_look.folder == folder &&
            g_look.modified == Nanoseconds(st.st_mtim) && g_look.changed == Nanoseconds(st.st_ctim) &&
            KeptWaits(Nanoseconds(now)))
            return;
        t_looking = true;
        struct Reset {
            ~Reset() { t_looking = false; }
        } reset;
        bool again = false, workLeft = false;
        std::vector<BlockedFile> blockedFiles;
        std::vector<DeadStep> standing, cut, toldOnly;
        std::vector<std::string> tooLarge;
        std::vector<LookMessage> undoneTold;
        try {
            ForEachDeadRecord(folder, again, tooLarge, [&](DeadStep& step) {
                if (step.record.state == RecordState::ToldOnly) {
                    NoteStillTold(step);
                    toldOnly.push_back(std::move(step));
                    return;
                }
                bool stands = false;
                try {
                    // Before the step is finished or taken back: the file it
                    // undid the set-aside of is back at its path, where a
                    // take-back finds it.
                    EndUndone(step, undoneTold);
                    FollowMovedFolders(step.record);
                    switch (step.record.state) {
                    case RecordState::Done:
                        stands = true;
                        break;
                    case RecordState::SetAside:
                        stands = !UndoneOvertaken(step.record) && AnAsideStands(step.record);
                        break;
                    case RecordState::Begun:
                    case RecordState::Appending:
                    case RecordState::WrittenWhole:
                    case RecordState::CutNoted:
                    case RecordState::ToldOnly:
                        break;
                    }
                } catch (const FileError&) {
                    // Neither finished nor taken back: the record waits for
                    // a look that can tell whether its work stands.
                    ::close(step.fd);
                    workLeft = true;
                    return;
                }
                (stands ? standing : cut).push_back(std::move(step));
            });
            workLeft = FinishDead(standing) || workLeft;
            messages = TakeBackDead(cut, blockedFiles);
            messages.insert(messages.begin(), undoneTold.begin(), undoneTold.end());
            for (auto large = tooLarge.rbegin(); large != tooLarge.rend(); ++large)
                messages.insert(messages.begin(), LookMessage{*large, {}, {}});
            EndDead(cut);
            EndDead(toldOnly);
            workLeft = workLeft || std::any_of(cut.begin(), cut.end(), [](const DeadStep& step) { return step.workLeft; });
        } catch (...) {
            workLeft = true;
        }
        for (std::vector<DeadStep>* steps : {&standing, &cut, &toldOnly})
            for (DeadStep& step : *steps)
                if (step.fd >= 0)
                    ::close(step.fd);
        // On a file system that keeps times coarsely (to the millisecond or
        // worse: FAT, exFAT, ext3), a look within the coarsest time step of
        // the folder's last change may miss a record made in the same step:
        // the next one looks again.
        const bool coarse = CoarseTime(st.st_mtim.tv_nsec) || CoarseTime(st.st_ctim.tv_nsec);
        again = again || (coarse && Nanoseconds(now) - std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)) <
                                        kCoarsestTimeStep);
        g_look = {true, folder, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim), again,
                  workLeft ? Nanoseconds(now) + kRetryPause : 0, std::move(blockedFiles)};
    }
    // Records left are told with the failure of the work in hand that left
    // them, where its cause is theirs.
    for (const LookMessage& message : messages) {
        if (message.recordsLeftFor.empty())
            ShowMessage(message.text, message.facts, MessageButtons::Ok, MessageIcon::Exclamation);
        else
            TellRecordsLeft(message.text, message.recordsLeftFor);
    }
}

} // namespace platform

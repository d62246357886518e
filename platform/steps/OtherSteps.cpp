#include "platform/steps/OtherSteps.h"

#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/IoSeam.h"
#include "platform/SystemErrors.h"
#include "platform/steps/StepProof.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using steps::SameFile;

namespace steps {

namespace {

thread_local std::vector<std::vector<NotedAppend>*> t_journals;
// The bytes that this process's looks told of (NoteToldDoubtful).
struct ToldBytes {
    std::string path;
    FileIdentity file;
    std::int64_t from = 0, to = 0;
    std::uint64_t checksum = 0;
    // The file, held open: while it is, no file made later at the path has
    // its device and inode.
    std::shared_ptr<File> held;
};
std::mutex g_toldMutex;
std::vector<ToldBytes> g_toldDoubtful;
thread_local ThreadRecord t_record;
// The names of this process's open records, which a look passes over.
std::mutex g_ownMutex;
std::set<std::string> g_ownRecords;
std::atomic<bool> g_cutStepSeen{false};

} // namespace

std::vector<std::vector<NotedAppend>*>& ThreadJournals()
{
    return t_journals;
}

ThreadRecord& ThisThreadsRecord()
{
    return t_record;
}

void WriteThisThreadsRecord(const std::string& lines)
{
    if (t_record.fd < 0)
        return;
    if (t_record.length + static_cast<std::int64_t>(lines.size()) > kMaxRecordBytes)
        throw FileError(StepFolder(), "запись шага выросла бы сверх своего предела");
    WriteRecordLines(t_record.fd, lines, StepFolder());
    t_record.length += static_cast<std::int64_t>(lines.size());
}

mode_t RecordMode()
{
    // Unseen, the folder may be a group's: a record the user's alone there
    // would keep another member's move from reading it, so none is started.
    struct stat folder {};
    if (io::Stat(StepFolder().c_str(), &folder) != 0)
        throw FileError(StepFolder(), errno);
    return (folder.st_mode & S_IRWXG) == S_IRWXG ? 0660 : 0600;
}

bool IsOwnRecord(const std::string& name)
{
    std::lock_guard<std::mutex> guard(g_ownMutex);
    return g_ownRecords.count(name) != 0;
}

void NoteOwnRecord(const std::string& name, bool open)
{
    std::lock_guard<std::mutex> guard(g_ownMutex);
    if (open)
        g_ownRecords.insert(name);
    else
        g_ownRecords.erase(name);
}

bool TakeCutStepSeen()
{
    return g_cutStepSeen.exchange(false);
}

void NoteCutStepSeen()
{
    g_cutStepSeen = true;
}

void NoteToldDoubtful(const std::string& path, const FileIdentity& file, std::int64_t from, std::int64_t to,
                      std::uint64_t checksum)
{
    auto held = std::make_shared<File>();
    if (!OpenReaderOf(path, file, *held))
        return; // another file at the path already: nothing of it was told
    std::lock_guard<std::mutex> guard(g_toldMutex);
    g_toldDoubtful.push_back({path, file, from, to, checksum, std::move(held)});
}

Ranges TakeToldDoubtfulBytes(File& held)
{
    std::lock_guard<std::mutex> guard(g_toldMutex);
    const std::string& path = held.Path();
    Ranges standing;
    FileIdentity now;
    if (std::none_of(g_toldDoubtful.begin(), g_toldDoubtful.end(),
                     [&](const ToldBytes& told) { return told.path == path; }) ||
        !IdentifyOpenFile(held, now))
        return standing;
    std::erase_if(g_toldDoubtful, [&](const ToldBytes& told) {
        if (told.path != path)
            return false;
        try {
            if (SameFile(told.file, now) && WholeLinesStand(*told.held, told.from, told.to, told.checksum))
                standing.emplace_back(told.from, told.to);
        } catch (const FileError&) {
            // What cannot be read may hold them.
            standing.emplace_back(told.from, told.to);
        }
        return true;
    });
    std::sort(standing.begin(), standing.end());
    return standing;
}

bool Rewrite::Place(std::int64_t from, std::int64_t to, std::int64_t& at) const
{
    for (const KeptPiece& piece : pieces) {
        if (piece.from <= from && to <= piece.to) {
            at = piece.at + from - piece.from;
            return true;
        }
    }
    return false;
}

void TellRewrite(const Rewrite& rewrite, const std::vector<StepRange>& others)
{
    std::vector<std::string> records;
    for (const StepRange& range : others)
        if (std::find(records.begin(), records.end(), range.record) == records.end())
            records.push_back(range.record);
    for (const std::string& record : records) {
        std::vector<RecordedMove> moves;
        for (const StepRange& range : others) {
            std::int64_t at = 0;
            // The append as its record names it, at the place its proven
            // bytes now take (a torn one's start, or all of it); one whose
            // line start stayed behind is named without it.
            if (range.record == record && rewrite.Place(range.from, range.to, at))
                moves.push_back({range.named.before, rewrite.after, range.named.from + range.startLeft,
                                 range.named.to, at - (range.from - range.startLeft - range.named.from)});
        }
        WriteMoves(record, moves);
    }
    // Beside the old places, which stay true until the new file is in
    // place: whichever file a kill leaves, the record names its bytes.
    std::vector<RecordedMove> own;
    for (const std::vector<NotedAppend>* journal : t_journals)
        for (const NotedAppend& append : *journal) {
            std::int64_t at = 0;
            if (append.path == rewrite.path && SameFile(append.file, rewrite.before) &&
                rewrite.Place(append.from, append.to, at))
                own.push_back({rewrite.before, rewrite.after, append.from, append.to, at});
        }
    WriteMoves({}, own);
}

void WriteMoves(const std::string& record, const std::vector<RecordedMove>& moves)
{
    std::string lines;
    for (const RecordedMove& move : moves)
        lines += MoveLine(move);
    if (lines.empty())
        return;
    if (record.empty()) {
        WriteThisThreadsRecord(lines);
        return;
    }
    // Read too: its holder's last line, which a kill may have cut, is
    // looked at first.
    const int fd = io::Open(record.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // Ended (nobody will look for the bytes), or another member's that
        // the group may read only: its look finds them by their own bytes,
        // or tells.
        if (errno == ENOENT || errno == EACCES)
            return;
        throw FileError(record, errno);
    }
    try {
        WriteOthersRecordLines(fd, lines, record);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

std::vector<StepRange> LeavingTheirLineStarts(const File& file, const std::vector<StepRange>& ranges)
{
    std::vector<StepRange> left = ranges;
    File reader;
    FileIdentity now;
    if (!IdentifyOpenFile(file, now) || !OpenReaderOf(file.Path(), now, reader))
        return left;
    for (StepRange& range : left) {
        char head[3] = {};
        const std::int64_t from = std::max<std::int64_t>(range.from - 1, 0);
        const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(range.to - from, 3));
        try {
            if (range.from == 0 || reader.ReadAt(from, head, count) != count || head[0] == '\n')
                continue;
        } catch (const FileError&) {
            continue;
        }
        // head: the byte before the range, then its first bytes.
        if (head[1] == '\n')
            range.startLeft = 1;
        else if (head[1] == '\r' && count == 3 && head[2] == '\n')
            range.startLeft = 2;
        range.from += range.startLeft;
    }
    return left;
}

void NoteRewritten(const Rewrite& rewrite)
{
    {
        // Bytes told of go with the rewrite, to their place in the new file.
        std::lock_guard<std::mutex> guard(g_toldMutex);
        for (ToldBytes& told : g_toldDoubtful) {
            std::int64_t at = 0;
            if (told.path != rewrite.path || !SameFile(told.file, rewrite.before) ||
                !rewrite.Place(told.from, told.to, at))
                continue;
            auto after = std::make_shared<File>();
            if (!OpenReaderOf(rewrite.path, rewrite.after, *after))
                continue;
            told.file = rewrite.after;
            told.to = at + told.to - told.from;
            told.from = at;
            told.held = std::move(after);
        }
    }
    for (std::vector<NotedAppend>* journal : t_journals) {
        std::vector<NotedAppend> kept;
        for (NotedAppend& append : *journal) {
            if (append.path == rewrite.path && SameFile(append.file, rewrite.before)) {
                std::int64_t at = 0;
                if (!rewrite.Place(append.from, append.to, at))
                    continue;
                append.file = rewrite.after;
                append.to = at + append.to - append.from;
                append.from = at;
            }
            kept.push_back(std::move(append));
        }
        *journal = std::move(kept);
    }
}

} // namespace steps

namespace {

// The other steps' proven ranges of the file held (see StepRangesOf), and
// whether a step cut short may hold bytes of it that no place proves. With
// liveOnly, those of live steps alone (this thread's too), the records at
// the paths passedOver left out.
std::vector<StepRange> ProvenOfOthers(File& held, bool& doubts, bool liveOnly = false,
                                      const std::vector<std::string>& passedOver = {})
{
    doubts = false;
    std::vector<StepRange> ranges;
    const std::string folder = StepFolderInPlace();
    FileIdentity now;
    File source;
    // Read through a descriptor of its own: held may be open to append only.
    if (folder.empty() || !IdentifyOpenFile(held, now) || !OpenReaderOf(held.Path(), now, source))
        return ranges;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return ranges;
    bool cutShort = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        std::string id;
        if (!steps::RecordIdOf(name, id) || (!liveOnly && name == steps::ThisThreadsRecord().name))
            continue;
        const std::string path = folder + name;
        if (std::find(passedOver.begin(), passedOver.end(), path) != passedOver.end())
            continue;
        const int fd = io::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        std::int64_t length = 0;
        bool ofUser = false;
        std::string text;
        bool live = false;
        if (steps::IsReadableRecord(fd, length, ofUser)) {
            // A step cut short is read under a lock of its record, so that
            // no look takes it meanwhile; the look waits for the file's lock,
            // which the caller holds, before it acts.
            live = io::Flock(fd, LOCK_SH | LOCK_NB) != 0;
            text = steps::RecordText(fd, 0, length);
        }
        ::close(fd);
        steps::StepRecord record;
        if (text.empty() || (liveOnly && !live) || !steps::ReadRecord(text, id, record) ||
            record.state == steps::RecordState::Done)
            continue;
        // The tail of a live one too: its holder may have died in a large
        // append's block, its record not yet let go.
        const steps::StepAsked asked{&record, live, steps::TailOf(path)};
        const steps::Proof proof = steps::ProveStep(source, now, held.Path(), asked);
        doubts = doubts || !proof.doubtful.empty();
        for (const steps::OwnRange& own : proof.proven) {
            const steps::RecordedAppend& append = record.appends[own.append];
            ranges.push_back({path, {append.file, {}, append.from, append.to, 0}, own.from, own.to});
        }
        // One kept only for lines told doubtful has nothing left to take back.
        cutShort = cutShort || (!live && ofUser && record.state != steps::RecordState::ToldOnly);
    }
    ::closedir(dir);
    // What a step cut short left is the next look's to take back.
    if (cutShort)
        steps::NoteCutStepSeen();
    std::sort(ranges.begin(), ranges.end(), [](const StepRange& a, const StepRange& b) { return a.from < b.from; });
    std::vector<StepRange> apart;
    for (StepRange& range : ranges)
        if (apart.empty() || range.from >= apart.back().to)
            apart.push_back(std::move(range));
    return apart;
}

} // namespace

std::vector<StepRange> StepRangesOf(File& held)
{
    bool doubts = false;
    return ProvenOfOthers(held, doubts);
}

std::vector<StepRange> LiveStepRangesOf(File& held, const std::vector<std::string>& passedOver)
{
    bool doubts = false;
    return ProvenOfOthers(held, doubts, true, passedOver);
}

bool OthersDoubtfulIn(File& held)
{
    bool doubts = false;
    ProvenOfOthers(held, doubts);
    return doubts;
}

void ForgetUnwrittenAppends(File& held)
{
    const std::string folder = StepFolderInPlace();
    FileIdentity now;
    File source;
    if (folder.empty() || !IdentifyOpenFile(held, now) || !OpenReaderOf(held.Path(), now, source))
        return;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        std::string id;
        if (!steps::RecordIdOf(name, id) || name == steps::ThisThreadsRecord().name)
            continue;
        const std::string path = folder + name;
        const int fd = io::Open(path.c_str(), O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        std::int64_t length = 0;
        bool ofUser = false;
        steps::StepRecord record;
        // Its holder may be alive, or a look may hold it, waiting for the
        // file's lock: either way no step writes to the file while the
        // caller holds that lock, so that an append of which nothing stands
        // in it now never comes to stand there. A look reads the record
        // again under that lock.
        if (steps::IsReadableRecord(fd, length, ofUser) &&
            steps::ReadRecord(steps::RecordText(fd, 0, length), id, record) &&
            record.state != steps::RecordState::Done) {
            const bool live = io::Flock(fd, LOCK_SH | LOCK_NB) != 0;
            const steps::Proof proof = steps::ProveStep(source, now, held.Path(), {&record, live, steps::TailOf(path)});
            std::string lines;
            for (std::size_t i = 0; proof.doubtful.empty() && i < record.appends.size(); ++i) {
                const steps::RecordedAppend& append = record.appends[i];
                // Only those made in this very file: a copy another holder
                // moved elsewhere (a kept file still to take the path) may
                // yet come back with its bytes.
                if (SameFile(append.file, now) &&
                    std::none_of(proof.proven.begin(), proof.proven.end(), [&](const steps::OwnRange& range) {
                        return range.append == i && range.to > range.from;
                    }))
                    lines += steps::TakenBackLine(append.file, append.from, append.to);
            }
            try {
                if (!lines.empty())
                    steps::WriteOthersRecordLines(fd, lines, path);
            } catch (const FileError&) {
                // Left as it was: the look tells of the file as before.
            }
        }
        ::close(fd);
    }
    ::closedir(dir);
}

std::vector<KeptPiece> PiecesWithout(std::int64_t length, const std::vector<StepRange>& ranges)
{
    std::vector<KeptPiece> pieces;
    std::int64_t at = 0, kept = 0;
    for (const StepRange& range : ranges) {
        if (range.from > at)
            pieces.push_back({at, range.from, kept});
        kept += std::max<std::int64_t>(range.from - at, 0);
        at = std::max(at, range.to);
    }
    if (length > at)
        pieces.push_back({at, length, kept});
    return pieces;
}

std::vector<KeptPiece> PiecesOf(const std::vector<StepRange>& ranges)
{
    std::vector<KeptPiece> pieces;
    std::int64_t at = 0;
    for (const StepRange& range : ranges) {
        pieces.push_back({range.from, range.to, at});
        at += range.to - range.from;
    }
    return pieces;
}

} // namespace platform

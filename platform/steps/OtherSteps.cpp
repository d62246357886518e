#include "platform/steps/OtherSteps.h"
#include "platform/IoSeam.h"

#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "platform/SystemErrors.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/steps/StepProof.h"
#include "platform/steps/StepRecord.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

using steps::SameFile;

std::vector<StepRange> StepRangesOf(File& held)
{
    std::vector<StepRange> ranges;
    const std::string folder = StepFolder();
    FileIdentity now, read;
    File source;
    // Read through a descriptor of its own: held may be open to append only.
    if (folder.empty() || !IdentifyOpenFile(held, now) || !source.TryOpen(held.Path(), File::Mode::Read) ||
        !IdentifyOpenFile(source, read) || !SameFile(read, now))
        return ranges;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return ranges;
    bool cutShort = false;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        std::string id;
        if (!steps::RecordIdOf(name, id) || name == steps::ThisThreadsRecordName())
            continue;
        const std::string path = folder + name;
        const int fd = io::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        std::int64_t length = 0;
        std::string text;
        bool live = false;
        if (steps::IsUsersRecord(fd, length)) {
            // A step cut short is read under a lock of its record, so that
            // no look takes it meanwhile; the look waits for the file's lock,
            // which the caller holds, before it acts.
            live = io::Flock(fd, LOCK_SH | LOCK_NB) != 0;
            text = steps::RecordText(fd, 0, length);
        }
        ::close(fd);
        steps::StepRecord record;
        if (text.empty() || !steps::ReadRecord(text, id, record) || record.done)
            continue;
        std::vector<steps::ProofAsked> asked;
        for (const steps::RecordedAppend& append : record.appends)
            if (append.path == held.Path() || SameFile(append.file, now))
                asked.push_back({&append, !live && append.last, !live && record.told.empty()});
        if (asked.empty())
            continue;
        for (const auto& [from, to] : steps::ProveAppends(source, now, asked).proven)
            ranges.push_back({path, from, to});
        cutShort = cutShort || !live;
    }
    ::closedir(dir);
    // What a step cut short left is the next look's to take back.
    if (cutShort)
        steps::LookAgain();
    std::sort(ranges.begin(), ranges.end(), [](const StepRange& a, const StepRange& b) { return a.from < b.from; });
    std::vector<StepRange> apart;
    for (StepRange& range : ranges)
        if (apart.empty() || range.from >= apart.back().to)
            apart.push_back(std::move(range));
    return apart;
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

void RecordRewrite(const std::string& path, const FileIdentity& before, const FileIdentity& after,
                   const std::vector<KeptPiece>& pieces, const std::vector<StepRange>& others)
{
    std::vector<std::string> records;
    for (const StepRange& range : others)
        if (std::find(records.begin(), records.end(), range.record) == records.end())
            records.push_back(range.record);
    for (const std::string& record : records) {
        std::string lines;
        for (const StepRange& range : others) {
            if (range.record != record)
                continue;
            for (const KeptPiece& piece : pieces)
                if (piece.from <= range.from && range.to <= piece.to)
                    lines += steps::MoveLine({before, after, range.from, range.to, piece.at + range.from - piece.from});
        }
        if (lines.empty())
            continue;
        const int fd = io::Open(record.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno == ENOENT)
                continue; // the step has ended: nobody will look for the bytes
            throw FileError(record, SystemErrorText(errno));
        }
        try {
            steps::WriteRecordLines(fd, lines, record);
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
    }
    ResultsStep::RecordMoves(path, before, after, pieces);
}

std::string WithoutRanges(const std::string& text, const std::vector<StepRange>& ranges)
{
    std::string rest;
    std::size_t at = 0;
    for (const StepRange& range : ranges) {
        const auto from = static_cast<std::size_t>(std::min<std::int64_t>(range.from, text.size()));
        if (from > at)
            rest.append(text, at, from - at);
        at = std::max(at, static_cast<std::size_t>(std::min<std::int64_t>(range.to, text.size())));
    }
    rest.append(text, std::min(at, text.size()));
    return rest;
}

namespace steps {

void (*g_keptComingHook)() = nullptr;

void MoveAcross(const std::string& from, const std::string& to)
{
    if (io::Rename(from.c_str(), to.c_str()) == 0)
        return;
    const int error = errno;
    if (error != EXDEV)
        throw FileError(from, SystemErrorText(error));
    std::string bytes;
    File source(from, File::Mode::Read);
    bytes.resize(static_cast<std::size_t>(source.Length()));
    bytes.resize(source.ReadAt(0, bytes.data(), bytes.size()));
    ReplaceFileAtomically(to, bytes);
    RemoveFileIfPresent(from);
}

bool HeldAtPath(const File& held, const std::string& path)
{
    FileIdentity opened, named;
    return IdentifyOpenFile(held, opened) && IdentifyFile(path, named) && SameFile(opened, named);
}

} // namespace steps

void SetAsideHeld(File& held, ResultsStep& step, const std::string& aside, const std::string& target,
                  const std::vector<StepRange>& others)
{
    const std::string path = held.Path();
    if (!steps::HeldAtPath(held, path))
        throw FileError(path, "another file has taken its place");
    if (others.empty()) {
        step.CommitsWith(aside, target);
        RenameFile(path, aside);
        return;
    }
    FileIdentity before;
    if (!IdentifyOpenFile(held, before))
        throw FileError(path, SystemErrorText(errno));
    std::string bytes;
    {
        File source(path, File::Mode::Read);
        bytes.resize(static_cast<std::size_t>(before.length));
        if (source.ReadAt(0, bytes.data(), bytes.size()) != bytes.size())
            throw FileError(path, "the file changed while it was read");
    }
    // The other steps' bytes take the path in a file of their own, which
    // the record names first (with the length the file has now), so that a
    // kill at any point leaves it to be put in place or removed, and bytes
    // appended to the path after the kill stay.
    const std::string keptPath = aside + ".kept";
    step.Keeps({keptPath, path, before});
    File kept(keptPath, File::Mode::CreateReadWrite);
    // Held until the steps are told: one that looks for its bytes at the
    // path waits for that.
    AppendLock holdKept(kept);
    std::string keptBytes;
    std::vector<KeptPiece> pieces;
    for (const StepRange& range : others) {
        pieces.push_back({range.from, range.to, static_cast<std::int64_t>(keptBytes.size())});
        keptBytes.append(bytes, static_cast<std::size_t>(range.from), static_cast<std::size_t>(range.to - range.from));
    }
    kept.Write(keptBytes);
    kept.Flush();
    FileIdentity keptFile;
    if (!IdentifyOpenFile(kept, keptFile))
        throw FileError(keptPath, SystemErrorText(errno));
    RecordRewrite(path, before, keptFile, pieces, others);
    {
        AtomicFileWriter writer(aside);
        const std::string moved = WithoutRanges(bytes, others);
        writer.Write(moved.data(), moved.size());
        step.CommitsWith(aside, target);
        writer.Commit();
    }
    if (steps::g_keptComingHook)
        steps::g_keptComingHook();
    RenameFile(keptPath, path);
}

void MoveHeldFile(const std::string& from, const std::string& to)
{
    File held;
    // A file the user may not write is still locked through a reading
    // descriptor where the file system allows it.
    if (!held.TryOpen(from, File::Mode::ReadWrite) && !held.TryOpen(from, File::Mode::Read))
        throw FileError(from, SystemErrorText(errno));
    AppendLock lock(held);
    if (!steps::HeldAtPath(held, from))
        throw FileError(from, "another file has taken its place");
    steps::MoveAcross(from, to);
}

} // namespace platform

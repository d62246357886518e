#include "platform/steps/ResultsStep.h"
#include "platform/IoSeam.h"

#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/SystemErrors.h"
#include "platform/steps/StepLook.h"
#include "platform/steps/StepProof.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using steps::SameFile;

namespace {

// Record lines longer than this (an append's bytes) are not read again for
// moves.
constexpr std::size_t kLargeLines = 65536;

// The journal that notes this thread's appends, and the innermost step;
// null when none is open.
thread_local AppendJournal* t_journal = nullptr;
thread_local ResultsStep* t_step = nullptr;
thread_local std::string t_recordName;

// The names of this process's open records, which a look passes over.
std::mutex g_ownMutex;
std::set<std::string> g_ownRecords;

std::string NewStepId()
{
    static std::mutex mutex;
    static std::uint64_t counter = 0;
    static std::uint64_t salt = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    std::lock_guard<std::mutex> guard(mutex);
    return std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" + steps::Hex(salt).substr(8);
}

// The kAnchorBytes bytes (fewer at the start) of the file, open and locked,
// that stand before the place of an append, read now: an editor may have
// changed them in place since this thread's last append. Empty when they
// cannot be read.
std::string BytesBefore(File& file, const AppendPlace& place)
{
    const std::int64_t from = std::max<std::int64_t>(place.from - steps::kAnchorBytes, 0);
    std::string bytes(static_cast<std::size_t>(place.from - from), '\0');
    if (bytes.empty())
        return bytes;
    try {
        if (file.ReadAt(from, bytes.data(), bytes.size()) == bytes.size())
            return bytes;
    } catch (const FileError&) {
        // Open to append only: read through the path.
    }
    File source;
    FileIdentity read;
    if (source.TryOpen(file.Path(), File::Mode::Read) && IdentifyOpenFile(source, read) &&
        SameFile(read, place.file) && source.ReadAt(from, bytes.data(), bytes.size()) == bytes.size())
        return bytes;
    return {};
}

// Where a piece of a rewrite puts [from, to) of the file before; false when
// no piece keeps it whole.
bool PlaceAfter(const std::vector<KeptPiece>& pieces, std::int64_t from, std::int64_t to, std::int64_t& at)
{
    for (const KeptPiece& piece : pieces) {
        if (piece.from <= from && to <= piece.to) {
            at = piece.at + from - piece.from;
            return true;
        }
    }
    return false;
}

// The folder of the records, made when missing: the user's alone, or, in a
// data folder that a group shares for writing, shared alike with that group
// (every member's steps keep their records there); never open to others.
// The records in it are each their user's alone.
void MakeStepFolder(const std::string& folder)
{
    auto shared = [] {
        struct stat data {};
        return io::Stat(DataFolder().c_str(), &data) == 0 && (data.st_mode & S_IWGRP) != 0
                   ? static_cast<mode_t>((data.st_mode & 02770) | 0700)
                   : static_cast<mode_t>(0700);
    };
    if (io::MakeFolder(folder.c_str(), 0700) == 0) {
        io::ChangeModeOf(folder.c_str(), shared());
        return;
    }
    const int error = errno;
    struct stat st {};
    if (error != EEXIST)
        throw FileError(folder, SystemErrorText(error));
    if (io::Lstat(folder.c_str(), &st) != 0)
        throw FileError(folder, SystemErrorText(errno));
    if (!S_ISDIR(st.st_mode))
        throw FileError(folder, SystemErrorText(ENOTDIR));
    // Others than the data folder's group never write it.
    if (st.st_uid == ::geteuid() && (st.st_mode & 07077) != 0) {
        const mode_t allowed = shared();
        if ((st.st_mode & 07777 & ~allowed) != 0)
            io::ChangeModeOf(folder.c_str(), st.st_mode & allowed);
    }
}

} // namespace

namespace steps {

const std::string& ThisThreadsRecordName()
{
    return t_recordName;
}

bool IsOwnRecord(const std::string& name)
{
    std::lock_guard<std::mutex> guard(g_ownMutex);
    return g_ownRecords.count(name) != 0;
}

} // namespace steps

// ---- Appends noted -------------------------------------------------------

void AppendWholeNoted(File& file, const std::string& bytes)
{
    // Held across the append and the look at where it went, so that the
    // bytes before the position are this append's.
    AppendLock lock(file);
    const std::string& path = file.Path();
    const AppendPlace place = AppendWholeAt(file, bytes, [&](const AppendPlace& coming) {
        if (ResultsStep::Open())
            ResultsStep::RecordComing(path, coming, bytes, BytesBefore(file, coming));
    });
    AppendJournal::Note(path, place.file, place.from, place.to, place.checksum);
}

bool TakeBackAppend(const std::string& path, const FileIdentity& appendedTo, std::int64_t from, std::int64_t to,
                    std::uint64_t checksum)
{
    steps::RecordedAppend append;
    append.file = appendedTo;
    append.from = from;
    append.to = to;
    append.checksum = checksum;
    // The bytes are read through a descriptor of their own, which needs no
    // lock and reads where the appender's may not; only an append that ends
    // the file is cut.
    auto holdsTheAppend = [&](const File& locked) {
        FileIdentity now, read;
        File source;
        return IdentifyOpenFile(locked, now) && now.length == to && source.TryOpen(path, File::Mode::Read) &&
               IdentifyOpenFile(source, read) && SameFile(read, now) &&
               steps::HeldAtPlace(source, now, append, false) == to - from;
    };
    try {
        // A file this thread holds locked is cut through the descriptor
        // that holds it.
        if (File* held = HeldAppendLockOn(appendedTo)) {
            if (!holdsTheAppend(*held))
                return false;
            held->SetLength(from);
            return true;
        }
        File file;
        if (!file.TryOpen(path, File::Mode::ReadWrite))
            return false;
        AppendLock lock(file);
        if (!holdsTheAppend(file))
            return false;
        file.SetLength(from);
        file.Close();
    } catch (const FileError&) {
        return false;
    }
    return true;
}

AppendJournal::AppendJournal() : m_outer(t_journal)
{
    t_journal = this;
}

AppendJournal::~AppendJournal()
{
    t_journal = m_outer;
    if (!m_outer)
        return;
    try {
        m_outer->m_appends.insert(m_outer->m_appends.end(), m_appends.begin(), m_appends.end());
    } catch (const std::bad_alloc&) {
        // Out of memory the outer work cannot take these back either.
    }
}

void AppendJournal::Note(const std::string& path, const FileIdentity& appendedTo, std::int64_t from, std::int64_t to,
                         std::uint64_t checksum)
{
    if (t_journal)
        t_journal->m_appends.push_back({path, appendedTo, from, to, checksum, {}});
}

void AppendJournal::NoteRewritten(const std::string& path, const FileIdentity& before, const FileIdentity& after,
                                  const std::vector<KeptPiece>& pieces)
{
    for (AppendJournal* journal = t_journal; journal; journal = journal->m_outer) {
        std::vector<Append> kept;
        for (Append& append : journal->m_appends) {
            if (append.path == path && SameFile(append.file, before)) {
                std::int64_t at = 0;
                if (!PlaceAfter(pieces, append.from, append.to, at))
                    continue;
                append.file = after;
                append.to = at + append.to - append.from;
                append.from = at;
            }
            kept.push_back(std::move(append));
        }
        journal->m_appends = std::move(kept);
    }
}

std::vector<std::string> AppendJournal::TakeBack()
{
    std::vector<std::string> holding;
    std::vector<Append> left; // latest first
    std::string takenBack;
    // Another holder may have moved bytes of this work, and said where.
    ResultsStep::TakeMoves();
    auto takeBack = [&](const Append& append) {
        if (TakeBackAppend(append.path, append.file, append.from, append.to, append.checksum)) {
            takenBack += steps::TakenBackLine(append.file, append.from, append.to);
            return true;
        }
        for (auto place = append.earlier.rbegin(); place != append.earlier.rend(); ++place) {
            if (TakeBackAppend(append.path, place->file, place->from, place->to, append.checksum)) {
                takenBack += steps::TakenBackLine(place->file, place->from, place->to) +
                             steps::TakenBackLine(append.file, append.from, append.to);
                return true;
            }
        }
        return false;
    };
    for (auto append = m_appends.rbegin(); append != m_appends.rend(); ++append) {
        // A file is blocked from its latest append that stays down to its
        // first: the bytes after an earlier one are not all this work's.
        const bool blocked = std::any_of(left.begin(), left.end(), [&](const Append& stays) {
            return stays.path == append->path || SameFile(stays.file, append->file);
        });
        // A move that ended while this one waited for the file is told by
        // then.
        if (!blocked && (takeBack(*append) || (ResultsStep::TakeMoves() && takeBack(*append))))
            continue;
        if (std::find(holding.begin(), holding.end(), append->path) == holding.end())
            holding.push_back(append->path);
        left.push_back(*append);
    }
    m_appends.assign(left.rbegin(), left.rend());
    if (!takenBack.empty() && t_step) {
        // What was taken back must not be taken back again should the same
        // bytes come back to the same place.
        try {
            t_step->WriteRecord(takenBack);
        } catch (const FileError&) {
        }
    }
    return holding;
}

// ---- Steps -----------------------------------------------------------------

ResultsStep::ResultsStep() : m_outer(t_step)
{
    t_step = this;
    if (m_outer) {
        m_id = m_outer->m_id;
        return;
    }
    m_id = NewStepId();
    RecoverCutSteps();
    try {
        OpenRecord();
    } catch (const FileError& error) {
        // The step runs until it would append: a step that a kill could not
        // be taken back from writes nothing.
        CloseRecord(true);
        m_recordError = error.Cause();
    } catch (const std::bad_alloc&) {
        CloseRecord(true);
        m_recordError = SystemErrorText(ENOMEM);
    }
}

ResultsStep::~ResultsStep()
{
    if (!m_ended) {
        try {
            Abandon();
        } catch (...) {
        }
    }
    CloseRecord(true);
    t_step = m_outer;
}

ResultsStep* ResultsStep::Root()
{
    ResultsStep* root = this;
    while (root->m_outer)
        root = root->m_outer;
    return root;
}

void ResultsStep::OpenRecord()
{
    const std::string folder = StepFolder();
    if (folder.empty())
        return;
    MakeStepFolder(folder);
    for (int tries = 0;; ++tries) {
        const std::string name = steps::RecordName(m_id);
        const std::string path = folder + name;
        const int fd = io::Open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw FileError(folder, SystemErrorText(errno));
        // Locked before any other instance can take it for a dead one. A
        // look that took it, empty, for one a kill cut has removed it: the
        // step starts a record of another name.
        while (io::Flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat opened {}, named {};
        if (io::Fstat(fd, &opened) != 0 || io::Lstat(path.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
            opened.st_dev != named.st_dev) {
            ::close(fd);
            if (tries >= 8)
                throw FileError(folder, "the record of the step was removed while it was made");
            m_id = NewStepId();
            continue;
        }
        {
            std::lock_guard<std::mutex> guard(g_ownMutex);
            g_ownRecords.insert(name);
        }
        m_fd = fd;
        t_recordName = name;
        break;
    }
    WriteRecord(steps::HeaderLine());
}

void ResultsStep::WriteRecord(const std::string& lines)
{
    ResultsStep* root = Root();
    if (!root->m_recordError.empty())
        throw FileError(StepFolder(), root->m_recordError);
    if (root->m_fd < 0)
        return;
    if (root->m_recordLength + static_cast<std::int64_t>(lines.size()) > steps::kMaxRecordBytes)
        throw FileError(StepFolder(), "the step's record would grow past its limit");
    steps::WriteRecordLines(root->m_fd, lines, StepFolder());
    root->m_recordLength += static_cast<std::int64_t>(lines.size());
    // The bytes of a large append need not be read again for moves when no
    // other holder's line waits to be read before them; small lines are read
    // again at little cost, and asking costs every append.
    struct stat st {};
    if (lines.size() > kLargeLines && io::Fstat(root->m_fd, &st) == 0) {
        if (st.st_size != root->m_recordLength)
            root->m_othersUnread = true;
        else if (!root->m_othersUnread)
            root->m_movesReadTo = root->m_recordLength;
        root->m_recordLength = st.st_size;
    }
}

bool ResultsStep::TakeMoves()
{
    ResultsStep* root = t_step ? t_step->Root() : nullptr;
    struct stat st {};
    if (!root || root->m_fd < 0 || io::Fstat(root->m_fd, &st) != 0 || st.st_size <= root->m_movesReadTo ||
        st.st_size > steps::kMaxRecordBytes)
        return false;
    const std::string text = steps::RecordText(root->m_fd, root->m_movesReadTo, st.st_size);
    const std::size_t whole = text.rfind('\n');
    if (whole == std::string::npos)
        return false;
    root->m_movesReadTo += static_cast<std::int64_t>(whole + 1);
    root->m_recordLength = std::max<std::int64_t>(root->m_recordLength, st.st_size);
    root->m_othersUnread = root->m_movesReadTo < st.st_size;
    bool any = false;
    for (const steps::RecordedMove& move : steps::MovesIn(std::string_view(text).substr(0, whole + 1))) {
        auto names = [&](const FileIdentity& file, std::int64_t from, std::int64_t to) {
            return SameFile(file, move.before) && from == move.from && to == move.to;
        };
        for (AppendJournal* journal = t_journal; journal; journal = journal->m_outer)
            for (AppendJournal::Append& append : journal->m_appends) {
                if (!names(append.file, append.from, append.to) &&
                    std::none_of(append.earlier.begin(), append.earlier.end(), [&](const AppendJournal::Place& p) {
                        return names(p.file, p.from, p.to);
                    }))
                    continue;
                append.earlier.push_back({append.file, append.from, append.to});
                append.file = move.after;
                append.from = move.at;
                append.to = move.at + (move.to - move.from);
                any = true;
            }
    }
    return any;
}

void ResultsStep::CloseRecord(bool remove)
{
    if (m_fd < 0)
        return;
    const std::string name = steps::RecordName(m_id);
    // Removed while still locked: nobody takes a finished step for a cut one.
    if (remove)
        io::Unlink((StepFolder() + name).c_str());
    ::close(m_fd);
    m_fd = -1;
    if (t_recordName == name)
        t_recordName.clear();
    std::lock_guard<std::mutex> guard(g_ownMutex);
    g_ownRecords.erase(name);
}

bool ResultsStep::Open()
{
    return t_step != nullptr;
}

void ResultsStep::RecordComing(const std::string& path, const AppendPlace& place, const std::string& bytes,
                               const std::string& anchor)
{
    if (!t_step)
        return;
    const std::int64_t start = place.to - place.from - static_cast<std::int64_t>(bytes.size());
    if (start < 0 || start > 2)
        throw FileError(path, "the append does not match its bytes");
    std::string withStart(steps::LineStartOf(static_cast<int>(start)));
    const std::string lines =
        steps::AppendLines(path, place, static_cast<int>(start), anchor, withStart.empty() ? bytes : withStart + bytes);
    t_step->WriteRecord(lines);
}

void ResultsStep::RecordMoves(const std::string& path, const FileIdentity& before, const FileIdentity& after,
                              const std::vector<KeptPiece>& pieces)
{
    if (!t_step)
        return;
    // Beside the old places, which stay true until the new file is in place:
    // whichever file a kill leaves, the record names its bytes.
    std::string lines;
    for (AppendJournal* journal = t_journal; journal; journal = journal->m_outer)
        for (const AppendJournal::Append& append : journal->m_appends) {
            std::int64_t at = 0;
            if (append.path == path && SameFile(append.file, before) &&
                PlaceAfter(pieces, append.from, append.to, at))
                lines += steps::MoveLine({before, after, append.from, append.to, at});
        }
    if (!lines.empty())
        t_step->WriteRecord(lines);
}

void ResultsStep::CommitsWith(const std::string& aside, const std::string& target)
{
    WriteRecord(steps::CommitLine(aside, target));
    m_commits.push_back({aside, target});
}

void ResultsStep::Keeps(const steps::RecordedKeep& keep)
{
    WriteRecord(steps::KeepLine(keep));
    m_keeps.push_back(keep);
}

void ResultsStep::Finish()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_outer) {
        m_outer->m_commits.insert(m_outer->m_commits.end(), m_commits.begin(), m_commits.end());
        m_outer->m_keeps.insert(m_outer->m_keeps.end(), m_keeps.begin(), m_keeps.end());
        return;
    }
    if (m_commits.empty() && m_keeps.empty()) {
        CloseRecord(true);
        return;
    }
    try {
        WriteRecord(steps::DoneLine());
        std::vector<std::pair<std::string, std::string>> commits;
        for (const Commit& commit : m_commits)
            commits.emplace_back(commit.aside, commit.target);
        steps::FinishStanding(commits, m_keeps);
    } catch (const FileError&) {
        // The record stays, done, for the look to finish.
        CloseRecord(false);
        throw;
    }
    CloseRecord(true);
}

std::vector<std::string> ResultsStep::Abandon()
{
    if (m_ended)
        return {};
    // A step whose work stands already is finished, not taken back: its
    // records have left their source.
    for (const Commit& commit : m_commits) {
        if (steps::AsideExists(commit.aside)) {
            Finish();
            return {};
        }
    }
    m_ended = true;
    std::vector<std::string> holding = m_journal.TakeBack();
    if (m_outer)
        return holding;
    // The other steps' bytes are still in the file they were made from.
    for (const steps::RecordedKeep& keep : m_keeps)
        io::Unlink(keep.kept.c_str());
    if (holding.empty() || m_fd < 0) {
        CloseRecord(true);
        return holding;
    }
    // What stays is the look's, as for a step cut short: it cuts bytes that
    // others wrote after, retries a file that cannot be written now, and
    // tells the user what it cannot do.
    CloseRecord(false);
    steps::LookAgain();
    RecoverCutSteps();
    return {};
}

} // namespace platform

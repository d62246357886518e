#include "platform/steps/ResultsStep.h"

#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/IoSeam.h"
#include "platform/SystemErrors.h"
#include "platform/steps/HeldRewrite.h"
#include "platform/steps/StepLook.h"
#include "platform/steps/StepProof.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

using steps::SameFile;

namespace {

// The innermost step of this thread; null when none is open.
thread_local ResultsStep* t_step = nullptr;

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

// The kBeforeBytes bytes (fewer at the start) of the file, open and locked,
// that stand before the place of an append, read now: an editor may have
// changed them in place since this thread's last append. Empty when they
// cannot be read.
std::string BytesBefore(File& file, const AppendPlace& place)
{
    const std::int64_t from = std::max<std::int64_t>(place.from - steps::kBeforeBytes, 0);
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
    if (OpenReaderOf(file.Path(), place.file, source) && source.ReadAt(from, bytes.data(), bytes.size()) == bytes.size())
        return bytes;
    return {};
}

// The folder of the records, made when missing: the user's alone, or, in a
// data folder that a group shares for writing, shared alike with that group
// (every member's steps keep their records there); never open to others.
// A symbolic link or anything but a folder in its place is refused: the
// records would go where the user never looks for them.
void MakeStepFolder(const std::string& folder)
{
    auto shared = [] {
        struct stat data {};
        return io::Stat(DataFolder().c_str(), &data) == 0 && (data.st_mode & S_IWGRP) != 0
                   ? static_cast<mode_t>((data.st_mode & 02770) | 0700)
                   : static_cast<mode_t>(0700);
    };
    const std::string named = folder.ends_with('/') ? folder.substr(0, folder.size() - 1) : folder;
    struct stat st {};
    // Each try may meet another member's folder to remove, or lose its own
    // to another member's removal before it opened it to the group.
    for (int tries = 0;; ++tries) {
        // Looked at before it is made: nothing is made through a link.
        if (io::Lstat(named.c_str(), &st) != 0) {
            if (errno != ENOENT)
                throw FileError(folder, errno);
            if (io::MakeFolder(named.c_str(), 0700) == 0) {
                if (io::ChangeModeOf(named.c_str(), shared()) != 0 && errno == ENOENT && tries < 3)
                    continue;
                return;
            }
            if (errno != EEXIST)
                throw FileError(folder, errno);
            if (io::Lstat(named.c_str(), &st) != 0)
                throw FileError(folder, errno);
        }
        if (S_ISLNK(st.st_mode))
            throw FileError(folder, "это символическая ссылка, а не папка; записи шагов в неё не пишутся");
        if (!S_ISDIR(st.st_mode))
            throw FileError(folder, ENOTDIR);
        // Another member killed between making the folder and opening it
        // to the group left it that member's alone, and empty (records go
        // in only once it is open): removed, it is made again. One that
        // holds anything stays, and only its owner can open it.
        if (st.st_uid == ::geteuid() || ::geteuid() == 0 || (st.st_mode & S_IRWXG) == S_IRWXG ||
            (shared() & S_IRWXG) == 0)
            break;
        if (tries < 3 && (io::RemoveFolder(named.c_str()) == 0 || errno == ENOENT))
            continue;
        throw FileError(folder, "это папка пользователя " + UserName(st.st_uid) +
                                    ", закрытая для группы, с которой открыта папка данных; попросите его разрешить "
                                    "группе запись в неё (права доступа)");
    }
    // Others than the data folder's group never write it.
    if (st.st_uid == ::geteuid() && (st.st_mode & 07077) != 0) {
        const mode_t allowed = shared();
        if ((st.st_mode & 07777 & ~allowed) != 0)
            io::ChangeModeOf(named.c_str(), st.st_mode & allowed);
    }
}

// Records where an append landed when another program moved the file's end
// between its place and its write (an editor saving in place): the
// step's own line places it there.
void RecordLanding(const AppendPlace& planned, const AppendPlace& landed)
{
    if (landed.from != planned.from && ResultsStep::Open())
        steps::WriteMoves({}, {{planned.file, planned.file, planned.from, planned.to, landed.from}});
}

// Runs an append whose place the record names first: a failure once its
// write began may leave bytes of it in the file (a write torn that tells
// nothing of them, a cut back refused), so it leaves the step's record to
// the look, which proves them. The file ending at the place again proves
// nothing: an editor that deleted a line in place as the torn bytes landed
// leaves it as long as before.
template <typename Append>
AppendPlace Guarded(AppendPlace& planned, const Append& append)
{
    try {
        return append();
    } catch (const FileError&) {
        if (ResultsStep::Open() && planned.from != INT64_MAX)
            ResultsStep::LeaveToLook();
        throw;
    }
}

// Whether an append that landed elsewhere than its place begins with
// another line start than the bytes before it now need: an editor that
// saved in place meanwhile ended the line the start was to end (the start
// makes a blank line), emptied the file, or left a line unfinished where
// the file ended with a whole one (the append's first line would go on it).
bool LineStartNoLongerFits(File& file, const AppendPlace& planned, const AppendPlace& place, const std::string& bytes)
{
    const std::int64_t start = place.to - place.from - static_cast<std::int64_t>(bytes.size());
    if (place.from == planned.from || start < 0 || start > 2 || bytes.empty())
        return false;
    const std::string before = BytesBefore(file, place);
    if (place.from > 0 && before.empty())
        return false;
    const std::size_t needed = place.from == 0 || before == kByteOrderMark ? 0 : LineStartAfter(before.back()).size();
    return static_cast<std::int64_t>(needed) != start;
}

AppendPlace AppendSmall(File& file, const std::string& bytes)
{
    const std::string& path = file.Path();
    for (int tries = 0;; ++tries) {
        AppendPlace planned;
        planned.from = INT64_MAX;
        const AppendPlace place = Guarded(planned, [&] {
            return AppendWholeAt(file, bytes, [&](const AppendPlace& coming) {
                if (ResultsStep::Open())
                    ResultsStep::RecordComing(path, coming, bytes, BytesBefore(file, coming));
                planned = coming;
            });
        });
        RecordLanding(planned, place);
        // No append can be made on the condition that the file still ends
        // as read: one whose line start no longer fits what an editor
        // saved meanwhile is taken back while it ends the file, and made
        // again with the start the file needs now. Once: an editor that
        // races it again leaves it as it lands.
        if (tries == 0 && LineStartNoLongerFits(file, planned, place, bytes) &&
            TakeBackAppend(path, place.file, place.from, place.to, place.checksum) == TakeBackOutcome::Taken) {
            if (ResultsStep::Open())
                steps::WriteThisThreadsRecord(steps::TakenBackLine(place.file, place.from, place.to));
            continue;
        }
        AppendJournal::Note(path, place.file, place.from, place.to, place.checksum);
        return place;
    }
}

// What an append wrote, to be looked for in a file that took its path: a
// small one's bytes (after its line start), or a large one's blocks.
struct Written {
    const std::string* bytes = nullptr;
    std::vector<steps::RecordedBlock> blocks;
};

AppendPlace AppendLarge(File& file, std::int64_t length, const AppendFill& fill, Written& written)
{
    written.blocks.clear();
    const std::string& path = file.Path();
    AppendPlace planned;
    planned.from = INT64_MAX;
    const AppendPlace place = Guarded(planned, [&] {
        return AppendStreamAt(
            file, length, fill, steps::kLargeBlockBytes,
            [&](const AppendPlace& coming) {
                if (ResultsStep::Open())
                    ResultsStep::RecordLargeComing(path, coming, length, BytesBefore(file, coming));
                planned = coming;
            },
            [&](std::string_view block) {
                // Each block's checksum, reckoned once for the record and
                // for the look at a file that may take the path meanwhile.
                const steps::RecordedBlock recorded{static_cast<std::int64_t>(block.size()), AppendChecksum(block)};
                written.blocks.push_back(recorded);
                if (ResultsStep::Open())
                    ResultsStep::RecordBlock(block, recorded.checksum);
            });
    });
    RecordLanding(planned, place);
    AppendJournal::Note(path, place.file, place.from, place.to, place.checksum);
    return place;
}

constexpr const char* kReplacedWhileAppended = "другая программа заменила файл, пока в него дописывались записи";

// Where the bytes of an append stand in the file that took its path (an
// editor's save by rename) after they were written, by the rule of proof:
// at one place (into, at), where they may stand but no place proves, or
// nowhere. A large append, which has no bytes to be found by, is proven by
// its blocks at its place in that file (all that stood before it kept as
// it was); that file holding bytes from its place on may hold it.
enum class Landing { Absent, At, Doubtful };
Landing LandedAtPath(const std::string& path, const AppendPlace& place, const Written& written, FileIdentity& into,
                     std::int64_t& at)
{
    File reader;
    if (!reader.TryOpen(path, File::Mode::Read))
        return errno == ENOENT || errno == ENOTDIR ? Landing::Absent : Landing::Doubtful;
    if (!IdentifyOpenFile(reader, into))
        return Landing::Doubtful;
    const std::int64_t length = place.to - place.from;
    steps::StepRecord record;
    steps::RecordedAppend& append = record.appends.emplace_back();
    append.path = path;
    append.file = place.file;
    append.from = place.from;
    append.to = place.to;
    append.hasChecksum = true;
    append.checksum = place.checksum;
    if (written.bytes) {
        const std::int64_t start = length - static_cast<std::int64_t>(written.bytes->size());
        if (start < 0 || start > 2)
            return Landing::Doubtful;
        append.hasBytes = true;
        append.bytes = std::string(steps::LineStartOf(static_cast<int>(start))) + *written.bytes;
        append.startLength = static_cast<int>(start);
    } else {
        append.large = true;
        append.blocks = written.blocks;
        // The same bytes at the same place of the file that took the path.
        steps::RecordedAppend& there = record.appends.emplace_back(append);
        there.file = into;
    }
    // Written whole: not the torn last append of a step cut short.
    const steps::Proof proof = steps::ProveStep(reader, into, path, {&record, false, {}});
    if (proof.proven.size() == 1) {
        // Its line start with it, as it was written.
        at = proof.proven.front().to - length;
        std::uint64_t checksum = 0;
        try {
            if (at >= 0 && steps::ChecksumOf(reader, at, at + length, checksum) && checksum == place.checksum)
                return Landing::At;
        } catch (const FileError&) {
        }
        return Landing::Doubtful;
    }
    return proof.doubtful.empty() ? Landing::Absent : Landing::Doubtful;
}

// Runs an append under the file's ResultsLock, and again into the file that
// took the path when another program (an editor's save by rename) replaced
// the file while the bytes went in and the file that took the path does not
// hold them: they went to a file that nobody sees any more, and the record
// and the journal forget them. Saved after they went in, the new file may
// hold them: found at one place they stand there, the record and the
// journal told; where they may stand they are left to the look, which
// proves or tells, rather than made again. written: what the append
// wrote, as each try leaves it.
template <typename Append>
AppendPlace AppendToTheFileAtPath(File& file, const Append& append, const Written& written)
{
    // A caller that holds the file's lock keeps the file it holds: it is
    // told, and its step goes back.
    const bool held = file.AppendLocked();
    for (int tries = 0;; ++tries) {
        // The next lock takes the file that is at the path by then.
        ResultsLock lock(file);
        const AppendPlace place = append();
        // place.file: the descriptor as the append looked at it under the lock.
        if (IsAtItsPath(file, place.file))
            return place;
        if (errno != 0 && errno != ENOENT && errno != ENOTDIR) {
            // Whether the file at the path is still the one written cannot
            // be told: the append is taken back and fails, rather than
            // being written again where it may stand already. What cannot
            // be taken back now stays noted for the step's end or the look.
            const int cause = errno;
            if (TakeBackAppend(file.Path(), place.file, place.from, place.to, place.checksum) ==
                TakeBackOutcome::Taken) {
                AppendJournal::Forget(place.file, place.from, place.to);
                if (ResultsStep::Open()) {
                    try {
                        steps::WriteThisThreadsRecord(steps::TakenBackLine(place.file, place.from, place.to));
                    } catch (const FileError&) {
                    }
                }
            } else {
                ResultsStep::LeaveToLook();
            }
            throw FileError(file.Path(), cause);
        }
        FileIdentity into;
        std::int64_t at = 0;
        switch (LandedAtPath(file.Path(), place, written, into, at)) {
        case Landing::At: {
            const AppendPlace moved{into, at, at + (place.to - place.from), place.checksum};
            if (ResultsStep::Open())
                steps::WriteMoves({}, {{place.file, into, place.from, place.to, at}});
            AppendJournal::Forget(place.file, place.from, place.to);
            AppendJournal::Note(file.Path(), into, moved.from, moved.to, moved.checksum);
            if (held)
                throw FileError(file.Path(), kReplacedWhileAppended);
            return moved;
        }
        case Landing::Doubtful:
            ResultsStep::LeaveToLook();
            throw FileError(file.Path(), kReplacedWhileAppended);
        case Landing::Absent: break;
        }
        AppendJournal::Forget(place.file, place.from, place.to);
        if (ResultsStep::Open())
            steps::WriteThisThreadsRecord(steps::TakenBackLine(place.file, place.from, place.to));
        if (held || tries == 2)
            throw FileError(file.Path(), kReplacedWhileAppended);
    }
}

// The record lines of an append of bytes at its place, with the line start
// the place holds before them.
std::string RecordLinesOf(const std::string& path, const AppendPlace& place, const std::string& bytes,
                          const std::string& before)
{
    const std::int64_t start = place.to - place.from - static_cast<std::int64_t>(bytes.size());
    if (start < 0 || start > 2)
        throw FileError(path, "дописываемое не совпадает со своими байтами");
    const std::string withStart(steps::LineStartOf(static_cast<int>(start)));
    return steps::AppendLines(path, place, static_cast<int>(start), before, withStart.empty() ? bytes : withStart + bytes);
}

} // namespace

// ---- The results lock --------------------------------------------------------

ResultsLock::Look::Look(const File& file)
{
    // Bytes an earlier look left for a second name are looked at afresh: the
    // user may have removed it.
    if (!steps::LeftForASecondName(file.Path()).empty())
        steps::LookAgain();
    const bool looks = !HoldsAppendLock();
    RecoverCutSteps(LookFor::Step);
    // The file can be appended to but the cut step's bytes not cut from it:
    // an append after a torn start of them would leave the look, once the
    // second name is gone, the same bytes twice and no telling whose.
    if (const std::string cause = looks ? steps::LeftForASecondName(file.Path()) : std::string(); !cause.empty())
        throw FileError(file.Path(), cause);
}

ResultsLock::ResultsLock(File& file) : m_look(file), m_lock(file) {}

// ---- Appends noted -------------------------------------------------------

void AppendWholeNoted(File& file, const std::string& bytes)
{
    // Held across the append and the look at where it went, so that the
    // bytes before the position are this append's.
    const bool small = static_cast<std::int64_t>(bytes.size()) <= steps::kLargeAppendBytes;
    Written written{small ? &bytes : nullptr, {}};
    AppendToTheFileAtPath(
        file,
        [&] {
            if (small)
                return AppendSmall(file, bytes);
            std::size_t at = 0;
            return AppendLarge(
                file, static_cast<std::int64_t>(bytes.size()),
                [&](char* buffer, std::size_t size) {
                    const std::size_t count = std::min(size, bytes.size() - at);
                    std::copy_n(bytes.data() + at, count, buffer);
                    at += count;
                    return count;
                },
                written);
        },
        written);
}

void AppendWholeNoted(const std::string& path, const std::string& bytes)
{
    File file(path, File::Mode::Append);
    AppendWholeNoted(file, bytes);
    file.Close();
}

AppendPlace AppendCopyNoted(File& file, File& source, const std::vector<std::pair<std::int64_t, std::int64_t>>& pieces)
{
    std::int64_t length = 0;
    for (const auto& [from, to] : pieces)
        length += std::max<std::int64_t>(to - from, 0);
    const bool small = length <= steps::kLargeAppendBytes;
    std::string bytes;
    Written written{small ? &bytes : nullptr, {}};
    return AppendToTheFileAtPath(
        file,
        [&] {
            std::size_t piece = 0;
            std::int64_t at = pieces.empty() ? 0 : pieces.front().first;
            auto fill = [&](char* buffer, std::size_t size) -> std::size_t {
                while (piece < pieces.size() && at >= pieces[piece].second) {
                    ++piece;
                    at = piece < pieces.size() ? pieces[piece].first : 0;
                }
                if (piece == pieces.size())
                    return 0;
                const std::size_t count = static_cast<std::size_t>(
                    std::min<std::int64_t>(static_cast<std::int64_t>(size), pieces[piece].second - at));
                const std::size_t got = source.ReadAt(at, buffer, count);
                at += static_cast<std::int64_t>(got);
                return got;
            };
            if (!small)
                return AppendLarge(file, length, fill, written);
            bytes.assign(static_cast<std::size_t>(length), '\0');
            std::size_t got = 0;
            while (got < bytes.size()) {
                const std::size_t n = fill(bytes.data() + got, bytes.size() - got);
                if (n == 0)
                    throw FileError(source.Path(), "файл изменился, пока его читали");
                got += n;
            }
            return AppendSmall(file, bytes);
        },
        written);
}

TakeBackOutcome TakeBackAppend(const std::string& path, const FileIdentity& appendedTo, std::int64_t from, std::int64_t to,
                        std::uint64_t checksum)
{
    steps::RecordedAppend append;
    append.file = appendedTo;
    append.from = from;
    append.to = to;
    append.checksum = checksum;
    append.hasChecksum = true;
    // The bytes are read through a descriptor of their own, which needs no
    // lock and reads where the appender's may not; only an append that ends
    // the file is cut.
    auto holds = [&](const File& locked) {
        FileIdentity now;
        File source;
        if (!IdentifyOpenFile(locked, now) || !SameFile(now, appendedTo))
            return TakeBackOutcome::Stays;
        if (now.length <= from)
            return TakeBackOutcome::Absent;
        return now.length == to && OpenReaderOf(path, now, source) &&
                       steps::HeldWholeAtPlace(source, now, append) == to - from
                   ? TakeBackOutcome::Taken
                   : TakeBackOutcome::Stays;
    };
    try {
        // A file this thread holds locked is cut through the descriptor
        // that holds it.
        if (File* held = HeldAppendLockOn(appendedTo)) {
            const TakeBackOutcome found = holds(*held);
            if (found == TakeBackOutcome::Taken)
                held->SetLength(from);
            return found;
        }
        File file;
        if (!file.TryOpen(path, File::Mode::ReadWrite))
            return errno == ENOENT ? TakeBackOutcome::Absent : TakeBackOutcome::Stays;
        AppendLock lock(file);
        const TakeBackOutcome found = holds(file);
        if (found == TakeBackOutcome::Taken) {
            file.SetLength(from);
            file.Close();
        }
        return found;
    } catch (const FileError&) {
        return TakeBackOutcome::Stays;
    }
}

AppendJournal::AppendJournal()
{
    steps::ThreadJournals().push_back(&m_appends);
}

AppendJournal::~AppendJournal()
{
    auto& journals = steps::ThreadJournals();
    journals.erase(std::remove(journals.begin(), journals.end(), &m_appends), journals.end());
    if (journals.empty())
        return;
    try {
        journals.back()->insert(journals.back()->end(), m_appends.begin(), m_appends.end());
    } catch (const std::bad_alloc&) {
        // Out of memory the outer work cannot take these back either.
    }
}

void AppendJournal::Note(const std::string& path, const FileIdentity& appendedTo, std::int64_t from, std::int64_t to,
                         std::uint64_t checksum)
{
    auto& journals = steps::ThreadJournals();
    if (!journals.empty())
        journals.back()->push_back({path, appendedTo, from, to, checksum, {}});
}

void AppendJournal::Forget(const FileIdentity& file, std::int64_t from, std::int64_t to)
{
    auto& journals = steps::ThreadJournals();
    if (journals.empty())
        return;
    std::erase_if(*journals.back(), [&](const steps::NotedAppend& append) {
        return SameFile(append.file, file) && append.from == from && append.to == to;
    });
}

std::vector<std::string> AppendJournal::TakeBack()
{
    std::vector<std::string> holding;
    std::vector<steps::NotedAppend> left; // latest first
    std::string takenBack;
    // Another holder may have moved bytes of this work, and said where.
    ResultsStep::TakeMoves();
    auto takeBack = [&](const steps::NotedAppend& append) {
        const TakeBackOutcome now = TakeBackAppend(append.path, append.file, append.from, append.to, append.checksum);
        if (now == TakeBackOutcome::Taken) {
            takenBack += steps::TakenBackLine(append.file, append.from, append.to);
            return true;
        }
        for (auto place = append.earlier.rbegin(); place != append.earlier.rend(); ++place) {
            if (TakeBackAppend(append.path, place->file, place->from, place->to, append.checksum) ==
                TakeBackOutcome::Taken) {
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
        const bool blocked = std::any_of(left.begin(), left.end(), [&](const steps::NotedAppend& stays) {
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
    if (!takenBack.empty()) {
        // What was taken back must not be taken back again should the same
        // bytes come back to the same place.
        try {
            steps::WriteThisThreadsRecord(takenBack);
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
    Start();
}

ResultsStep::ResultsStep(Separate) : m_outer(nullptr), m_enclosing(t_step)
{
    // A step of its own beside the one open on the thread: its record is
    // another, whose work stands or goes alone, and the open step's bytes
    // are another step's to it.
    m_enclosingRecord = steps::ThisThreadsRecord();
    steps::ThisThreadsRecord() = {};
    t_step = this;
    Start();
}

void ResultsStep::Start()
{
    m_id = NewStepId();
    RecoverCutSteps(LookFor::Step);
    try {
        OpenRecord();
    } catch (const FileError& error) {
        // The step runs until it would append: a step that a kill could not
        // be taken back from writes nothing.
        CloseRecord(true);
        m_recordError = error.Cause();
        m_recordErrorNumber = error.Error();
    } catch (const std::bad_alloc&) {
        CloseRecord(true);
        m_recordError = SystemErrorText(ENOMEM);
        m_recordErrorNumber = ENOMEM;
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
    CloseRecord(!m_leftToLook);
    if (m_enclosing || !m_enclosingRecord.name.empty()) {
        steps::ThisThreadsRecord() = m_enclosingRecord;
        t_step = m_enclosing;
        return;
    }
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
    const mode_t mode = steps::RecordMode();
    for (int tries = 0;; ++tries) {
        const std::string name = steps::RecordName(m_id);
        const std::string path = folder + name;
        const int fd = io::Open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0)
            throw FileError(folder, errno);
        // Locked before any other instance can take it for a dead one. A
        // look that took it, empty, for one a kill cut has removed it: the
        // step starts a record of another name.
        while (io::Flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        if (!DescriptorIsAtPath(fd, path, false)) {
            ::close(fd);
            if (tries >= 8)
                throw FileError(folder, "запись шага удалена, пока её создавали");
            m_id = NewStepId();
            continue;
        }
        // The umask may have narrowed the group's part of a shared record.
        if ((mode & S_IRWXG) != 0)
            io::ChangeMode(fd, mode);
        steps::NoteOwnRecord(name, true);
        m_fd = fd;
        steps::ThisThreadsRecord() = {fd, name, 0};
        break;
    }
    WriteRecord(steps::HeaderLine());
}

void ResultsStep::WriteRecord(const std::string& lines)
{
    ResultsStep* root = Root();
    if (!root->m_recordError.empty())
        throw FileError(StepFolder(), root->m_recordError, root->m_recordErrorNumber);
    if (root->m_fd < 0)
        return;
    try {
        steps::WriteThisThreadsRecord(lines);
    } catch (const FileError& error) {
        // A line that did not land (or landed torn, ending what the record
        // proves) is missing from it: nothing more is written, and the
        // step's next append fails, as with no record at all.
        root->m_recordError = error.Cause();
        root->m_recordErrorNumber = error.Error();
        throw;
    }
}

void ResultsStep::WriteTail(std::string_view block)
{
    ResultsStep* root = t_step->Root();
    if (root->m_fd < 0)
        return;
    if (root->m_tail < 0) {
        const std::string path = StepFolder() + steps::TailName(root->m_id);
        root->m_tail = io::Open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (root->m_tail < 0)
            throw FileError(StepFolder(), errno);
    }
    // The block's bytes stand whole, and only they, before its line names
    // it: a block whose line is there has its bytes here.
    std::size_t done = 0;
    while (done < block.size()) {
        const ssize_t n = io::PWrite(root->m_tail, block.data() + done, block.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw n < 0 ? FileError(StepFolder(), errno) : FileError(StepFolder(), "блок данных шага записан не целиком");
        done += static_cast<std::size_t>(n);
    }
    if (io::Truncate(root->m_tail, static_cast<off_t>(block.size())) != 0)
        throw FileError(StepFolder(), errno);
}

bool ResultsStep::TakeMoves()
{
    ResultsStep* root = t_step ? t_step->Root() : nullptr;
    struct stat st {};
    if (!root || root->m_fd < 0 || io::Fstat(root->m_fd, &st) != 0 || st.st_size <= root->m_movesReadTo ||
        st.st_size > steps::kMaxReadRecordBytes)
        return false;
    const std::string text = steps::RecordText(root->m_fd, root->m_movesReadTo, st.st_size);
    const std::size_t whole = text.rfind('\n');
    if (whole == std::string::npos)
        return false;
    root->m_movesReadTo += static_cast<std::int64_t>(whole + 1);
    bool any = false;
    for (const steps::RecordedMove& move : steps::MovesIn(std::string_view(text).substr(0, whole + 1))) {
        auto names = [&](const FileIdentity& file, std::int64_t from, std::int64_t to) {
            return SameFile(file, move.before) && from == move.from && to == move.to;
        };
        for (std::vector<steps::NotedAppend>* journal : steps::ThreadJournals())
            for (steps::NotedAppend& append : *journal) {
                if (!names(append.file, append.from, append.to) &&
                    std::none_of(append.earlier.begin(), append.earlier.end(), [&](const steps::NotedPlace& p) {
                        return names(p.file, p.from, p.to);
                    }))
                    continue;
                // The step's own line of where an append landed was noted
                // there already.
                if (SameFile(move.before, move.after) && append.from == move.at)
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
    if (m_tail >= 0) {
        ::close(m_tail);
        m_tail = -1;
        if (remove)
            io::Unlink((StepFolder() + steps::TailName(m_id)).c_str());
    }
    if (m_fd < 0)
        return;
    const std::string name = steps::RecordName(m_id);
    // Removed while still locked: nobody takes a finished step for a cut one.
    // One that cannot be removed is emptied: a record without lines asks
    // the next look for nothing but its removal.
    if (remove && io::Unlink((StepFolder() + name).c_str()) != 0 && errno != ENOENT) {
        io::Truncate(m_fd, 0);
        steps::LookAgain();
    }
    ::close(m_fd);
    m_fd = -1;
    if (steps::ThisThreadsRecord().name == name)
        steps::ThisThreadsRecord() = {};
    steps::NoteOwnRecord(name, false);
}

bool ResultsStep::Open()
{
    return t_step != nullptr;
}

void ResultsStep::LeaveToLook()
{
    if (t_step)
        t_step->Root()->m_leftToLook = true;
}

void ResultsStep::RecordComing(const std::string& path, const AppendPlace& place, const std::string& bytes,
                               const std::string& before)
{
    if (!t_step)
        return;
    const std::string lines = RecordLinesOf(path, place, bytes, before);
    t_step->WriteRecord(lines);
}

void ResultsStep::RecordComingWhole(const std::string& path, const AppendPlace& place, const std::string& bytes,
                                    const std::string& before, const FileIdentity& replaced)
{
    if (!t_step)
        return;
    // One write, the append's lines last: a kill that cuts it leaves no
    // append named that a kill could have torn.
    t_step->WriteRecord(steps::WrittenWholeLine(replaced, place) + RecordLinesOf(path, place, bytes, before));
}

void ResultsStep::RecordNotLanded(const AppendPlace& place)
{
    if (!t_step)
        return;
    try {
        t_step->WriteRecord(steps::TakenBackLine(place.file, place.from, place.to));
    } catch (const FileError&) {
    }
}

void ResultsStep::RecordLargeComing(const std::string& path, const AppendPlace& place, std::int64_t length,
                                    const std::string& before)
{
    if (!t_step)
        return;
    const std::int64_t start = place.to - place.from - length;
    if (start < 0 || start > 2)
        throw FileError(path, "дописываемое не совпадает со своими байтами");
    t_step->WriteRecord(steps::LargeAppendLines(path, place, static_cast<int>(start), before));
}

void ResultsStep::RecordBlock(std::string_view block, std::uint64_t checksum)
{
    if (!t_step)
        return;
    WriteTail(block);
    t_step->WriteRecord(steps::BlockLine(static_cast<std::int64_t>(block.size()), checksum));
}

void ResultsStep::CommitsWith(const std::string& aside, const std::string& target)
{
    WriteRecord(steps::CommitLine(aside, target));
    m_commits.push_back({aside, target});
}

void ResultsStep::Undoes(const std::string& aside, const std::string& path)
{
    // No longer the step's work, even when the record cannot say so: its
    // end takes the step back rather than finish it with the aside.
    std::erase_if(m_commits, [&](const Commit& commit) { return commit.aside == aside; });
    WriteRecord(steps::UndoneLine(aside, path));
}

void ResultsStep::Keeps(const steps::RecordedKeep& keep)
{
    WriteRecord(steps::KeepLine(keep));
    m_keeps.push_back(keep);
}

void ResultsStep::GoesWhenDone(const std::string& path)
{
    if (path.empty())
        return;
    m_goes.push_back(path);
    // Named at once: a kill after the step's work stood (its aside in
    // place) leaves the note to the look.
    try {
        WriteRecord(steps::GoesLine(path));
    } catch (const FileError&) {
        // The step's first append says why the record cannot be kept.
    }
}

void ResultsStep::LeavesBehind(const std::string& path)
{
    const std::size_t goes = m_goes.size();
    GoesWhenDone(path);
    m_leftBehind += m_goes.size() - goes;
}

void ResultsStep::Finish()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_outer) {
        m_outer->m_commits.insert(m_outer->m_commits.end(), m_commits.begin(), m_commits.end());
        m_outer->m_keeps.insert(m_outer->m_keeps.end(), m_keeps.begin(), m_keeps.end());
        m_outer->m_goes.insert(m_outer->m_goes.end(), m_goes.begin(), m_goes.end());
        m_outer->m_leftBehind += m_leftBehind;
        return;
    }
    if (m_commits.empty() && m_keeps.empty() && m_leftBehind == m_goes.size()) {
        // Its work is in the files already; what goes (a log a cut
        // replaced) needs no done line: a kill before the record goes
        // takes the step back, which the user, who saw no end, makes
        // again. A done line would keep it, and the rerun write it twice.
        // The note of an attempt is another matter: its step's work stands
        // for the job that counts it done.
        try {
            steps::FinishStanding({}, {}, m_goes);
            CloseRecord(true);
            return;
        } catch (const FileError&) {
            // Still there: the record stays, done, for the look to remove it.
        }
    }
    std::vector<std::pair<std::string, std::string>> commits;
    for (const Commit& commit : m_commits)
        commits.emplace_back(commit.aside, commit.target);
    try {
        WriteRecord(steps::DoneLine());
    } catch (const FileError&) {
        if (!commits.empty()) {
            // A record whose asides are gone and that says no done looks
            // cut: the look would take back appends whose source went with
            // the aside. The asides stay, which prove the work stands, for
            // the look, which marks the record done before they go. The
            // step's notes go now: its work stands.
            try {
                steps::FinishStanding({}, {}, m_goes);
            } catch (const FileError&) {
                // One that its record names goes at the look.
            }
            CloseRecord(false);
            steps::LookAgain();
            return;
        }
        // Without its done line a kill would take the step back: its work
        // is put in place now, and its record goes at once.
        steps::FinishStanding(commits, m_keeps, m_goes);
        CloseRecord(true);
        return;
    }
    try {
        steps::FinishStanding(commits, m_keeps, m_goes);
    } catch (const FileError& error) {
        // The record stays, done, for the look to finish: the work stands,
        // and the user is told so, of the file it goes to (not of the
        // aside's name, which is the program's own).
        CloseRecord(false);
        std::string path = error.Path();
        for (const auto& [aside, target] : commits)
            if (aside == path && !target.empty())
                path = target;
        throw FileError(path,
                        error.Reason() + "; работа сделана не до конца, и программа закончит её при следующем "
                                         "запуске: устраните причину до него",
                        error.Error());
    }
    CloseRecord(true);
}

std::vector<std::string> ResultsStep::Abandon()
{
    if (m_ended)
        return {};
    // A step whose work stands already is finished, not taken back: its
    // records have left their source.
    bool untold = false;
    for (const Commit& commit : m_commits) {
        try {
            if (steps::AsideExists(commit.aside)) {
                Finish();
                return {};
            }
        } catch (const FileError&) {
            untold = true;
        }
    }
    m_ended = true;
    // Whether its work stands cannot be told now: its record is left to
    // the look, which finishes or takes back the step once it can tell.
    if (untold && !m_outer && m_fd >= 0) {
        m_leftToLook = true;
        CloseRecord(false);
        steps::LookAgain();
        return {};
    }
    std::vector<std::string> holding = m_journal.TakeBack();
    // The other steps' bytes are still in the file they were made from: the
    // files that were to keep them go, a step inside another's as well
    // (its keeps are not the outer step's to finish).
    for (const steps::RecordedKeep& keep : m_keeps)
        io::Unlink(keep.kept.c_str());
    if (m_outer) {
        if (!holding.empty())
            LeaveToLook();
        return holding;
    }
    if ((holding.empty() && !m_leftToLook) || m_fd < 0) {
        CloseRecord(true);
        return holding;
    }
    // What stays is the look's, as for a step cut short: it cuts bytes that
    // others wrote after, retries a file that cannot be written now, and
    // tells the user what it cannot do.
    m_leftToLook = true;
    CloseRecord(false);
    steps::LookAgain();
    RecoverCutSteps(LookFor::Step);
    return {};
}

// ---- Set-asides -------------------------------------------------------------

namespace steps {
void (*g_keptComingHook)() = nullptr;
} // namespace steps

namespace {

using steps::kChangedWhileMoved;
constexpr const char* kDoubtfulStay =
    "в нём могут быть записи прерванной обработки, которые ещё не проверены; файл не перенесён";

// Why a file is not moved whose lines (first, last) the user was told may
// be a cut step's: they stay where the message named them.
std::string ToldStay(const std::vector<std::pair<std::int64_t, std::int64_t>>& lines)
{
    std::vector<std::pair<std::int64_t, std::int64_t>> known;
    for (const auto& range : lines)
        if (range.first > 0)
            known.push_back(range);
    return (known.empty() ? std::string("в нём остались строки") : "в нём строки " + steps::LinesText(known)) +
           ", о которых программа сообщила, что они могут быть записями прерванной обработки; файл не перенесён, "
           "чтобы они остались там, где названы. Проверьте их и удалите записи прерванной обработки: её повторный "
           "запуск запишет их снова. Следующий запуск перенесёт файл со всем, что в нём останется";
}

// Puts the file at aside, which a rename took from path (the file held, or
// one another program put at the path just before), back at path, so that
// what another program wrote to it while it was set aside is not lost; true
// when it stands at path again. Only where no file stands there: one that
// another program saved at the path meanwhile is never replaced.
bool PutBack(const File& held, const FileIdentity& read, const std::string& aside)
{
    try {
        return steps::PutInPlaceOfHeld(aside, held, read, {}, true) == steps::Placed::AtPath;
    } catch (const FileError&) {
        return false;
    }
}

// A set-aside of the file held, as its steps share it: the file, where it
// stands and as what it was read, and what shows a change by another
// program that writes without the lock.
struct HeldSetAside {
    HeldSetAside(File& held, ResultsStep& step, const std::string& aside,
                 const std::function<bool()>& othersUnchanged)
        : held(held), step(step), aside(aside), path(held.Path()), othersUnchanged(othersUnchanged)
    {
    }
    File& held;
    ResultsStep& step;
    const std::string& aside;
    const std::string path;
    FileIdentity before, asRead;
    const std::function<bool()>& othersUnchanged;
    // Where the file's time cannot tell a change: its bytes as read,
    // through a descriptor of their own, and their checksum.
    bool byBytes = false;
    File whole;
    std::uint64_t wholeChecksum = 0;
};

// Throws FileError when the file held holds bytes that must stay where
// they stand. Bytes that a cut step may have written and no place proves
// are told of where they stand, by its own user's look: moved, nobody
// would. Those a look has told of stay where it named them until the
// user, told once more, runs the work again.
void RefuseWhereBytesMustStay(File& held, const std::string& path)
{
    const std::vector<std::pair<std::int64_t, std::int64_t>> told = TakeToldDoubtfulLines(held);
    if (!told.empty())
        throw FileError(path, ToldStay(told));
    if (OthersDoubtfulIn(held))
        throw FileError(path, kDoubtfulStay);
}

// Opens the file's bytes as read where its time cannot prove it unchanged:
// on a coarse disc a save in place within one time step keeps the time
// (and the length, a digit corrected); the bytes as read, through a
// descriptor that stays on the file through the rename, tell it. Their
// checksum is readChecksum when given. Throws FileError when they cannot
// be read as read.
void WatchBytes(HeldSetAside& s, const std::uint64_t* readChecksum)
{
    s.byBytes = steps::CoarseTime(s.asRead.modifiedNanoseconds);
    if (!s.byBytes)
        return;
    bool readable = false;
    try {
        readable = OpenReaderOf(s.path, s.asRead, s.whole) &&
                   (readChecksum || steps::ChecksumOf(s.whole, 0, s.asRead.length, s.wholeChecksum));
    } catch (const FileError&) {
    }
    if (!readable)
        throw FileError(s.path, kChangedWhileMoved);
    if (readChecksum)
        s.wholeChecksum = *readChecksum;
}

// Whether the bytes watched (WatchBytes) are still those read.
bool BytesAsRead(HeldSetAside& s)
{
    std::uint64_t now = 0;
    FileIdentity seen;
    try {
        return IdentifyOpenFile(s.whole, seen) && seen.length == s.asRead.length &&
               steps::ChecksumOf(s.whole, 0, s.asRead.length, now) && now == s.wholeChecksum;
    } catch (const FileError&) {
        return false;
    }
}

// Whether another program changed the file held since it was read, or the
// caller's other files.
bool ChangedMeanwhile(HeldSetAside& s)
{
    return steps::ChangedSince(s.held, s.asRead) || (s.byBytes && !BytesAsRead(s)) ||
           (s.othersUnchanged && !s.othersUnchanged());
}

// Whether a file that another program put at the path between the look at
// it and the rename went aside in place of the one held.
bool MovedOther(const HeldSetAside& s)
{
    return !DescriptorIsAtPath(s.held.Descriptor(), s.aside, false);
}

// Undoes the rename of the file held to the aside and throws FileError: it
// goes back to the path. Where another program saved a file at the path
// meanwhile, that file stays, and the one set aside leaves the name the
// step's commit gives it (under which the step's end, or a look, would
// finish with it) for one of its own.
[[noreturn]] void UndoRename(HeldSetAside& s)
{
    // Said before the put-back is tried, whose exchange of the two files a
    // kill may cut: the look then ends the undo, and never finishes the
    // step with what another program saved at the path.
    try {
        s.step.Undoes(s.aside, s.path);
    } catch (const FileError&) {
        // Without the record the file goes back all the same.
    }
    if (PutBack(s.held, s.asRead, s.aside))
        throw FileError(s.path, kChangedWhileMoved);
    std::string left = steps::LeftAsideName(s.path, s.step.Id());
    try {
        if (!steps::PutWhereNoneIs(s.aside, left))
            left = s.aside;
    } catch (const FileError&) {
        left = s.aside;
    }
    throw FileError(s.path, steps::LeftAsideCause(left));
}

// Sets the file held aside whole, by a rename: no other step's bytes are
// in it to stay at the path.
void RenameAsideWhole(HeldSetAside& s, const std::string& target)
{
    s.step.CommitsWith(s.aside, target);
    RenameFile(s.path, s.aside);
    if (ChangedMeanwhile(s) || MovedOther(s))
        UndoRename(s);
}

// Copies the other steps' bytes (others; gone: the same without the line
// ends that started them) from the file held into kept, at keptPath, and
// tells those steps where they went. Throws FileError, naming the file
// held, when they cannot be copied as read.
void CopyOthersToKept(HeldSetAside& s, steps::HeldRewrite& rewrite, File& kept, const std::string& keptPath,
                      const std::vector<StepRange>& others, const std::vector<StepRange>& gone)
{
    // The line end that started an append after a line without its own
    // ends that line in the rest; in the kept file an append that comes
    // where a line starts (its first, or after a whole line) goes without
    // it, so that no blank line opens the file or stands between records.
    // Decided from the kept file as it stands when the bytes go in. A large
    // append keeps it: its blocks prove it only whole.
    std::vector<StepRange> keeps;
    try {
        for (std::size_t i = 0; i < others.size(); ++i) {
            const StepRange& without = gone[i];
            const bool lineStarts = rewrite.Length() == 0 || rewrite.LastByte() == '\n';
            const bool small = without.named.to - without.named.from - without.startLeft <= steps::kLargeAppendBytes;
            keeps.push_back(lineStarts && small && without.from < without.to ? without : others[i]);
            rewrite.Copy(PiecesOf({keeps.back()}));
        }
        kept.Flush();
    } catch (const FileError& error) {
        // The kept file is the program's own and goes with the step: the
        // user is told of the file it was made from.
        if (error.Path() != keptPath)
            throw;
        throw FileError(s.path, error.Reason(), error.Error());
    }
    if (rewrite.Changed()) {
        RemoveFileIfPresent(keptPath);
        throw FileError(s.path, kChangedWhileMoved);
    }
    rewrite.Tell(keeps);
}

// Sets aside the file held for the step's end, which removes the aside:
// it may keep the others' bytes. It is a second name of the file held, so
// that the path holds a file until theirs replaces it in one rename: a
// step that takes its bytes back meanwhile finds them there, or waits for
// them, never a path with nothing. A file system without such names moves
// the file aside.
void LinkAside(HeldSetAside& s, const std::string& keptPath)
{
    s.step.CommitsWith(s.aside, {});
    const std::string byDescriptor = "/proc/self/fd/" + std::to_string(s.held.Descriptor());
    if (io::LinkAt(AT_FDCWD, byDescriptor.c_str(), AT_FDCWD, s.aside.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        if (ChangedMeanwhile(s)) {
            RemoveFileIfPresent(s.aside);
            RemoveFileIfPresent(keptPath);
            throw FileError(s.path, kChangedWhileMoved);
        }
    } else {
        RenameFile(s.path, s.aside);
        if (ChangedMeanwhile(s) || MovedOther(s)) {
            RemoveFileIfPresent(keptPath);
            UndoRename(s);
        }
    }
}

// Writes the aside that moves to target: the file held without the other
// steps' bytes (gone). The rest keeps the line ends that started their
// appends, so that the lines around them stay apart.
void WriteRestAside(HeldSetAside& s, const std::string& target, const std::string& keptPath,
                    const std::vector<StepRange>& gone)
{
    AtomicFileWriter writer(s.aside);
    steps::HeldRewrite rest(s.held, s.before, writer);
    if (s.byBytes)
        rest.ReadAs(s.wholeChecksum);
    rest.Copy(PiecesWithout(s.before.length, gone));
    if (rest.Changed()) {
        RemoveFileIfPresent(keptPath);
        throw FileError(s.path, kChangedWhileMoved);
    }
    s.step.CommitsWith(s.aside, target);
    writer.Commit();
    if (ChangedMeanwhile(s)) {
        RemoveFileIfPresent(s.aside);
        RemoveFileIfPresent(keptPath);
        throw FileError(s.path, kChangedWhileMoved);
    }
}

// Puts the kept file at the path (or the path the user emptied), only in
// place of the file held as it was read: a file another program put there
// (an editor's save by rename, which holds what it read) or saved in place
// goes back whole, and nothing is set aside (FileError).
void PutKeptInPlace(HeldSetAside& s, steps::HeldRewrite& rewrite, const std::string& keptPath)
{
    if (rewrite.Place(keptPath, s.othersUnchanged, true) == steps::Placed::AtPath)
        return;
    RemoveFileIfPresent(s.aside);
    RemoveFileIfPresent(keptPath);
    throw FileError(s.path, kChangedWhileMoved);
}

} // namespace

void SetAsideHeld(File& held, ResultsStep& step, const std::string& aside, const std::string& target,
                  const std::vector<StepRange>& others, const FileIdentity* read,
                  const std::function<bool()>& othersUnchanged, const std::uint64_t* readChecksum)
{
    HeldSetAside s(held, step, aside, othersUnchanged);
    if (!IsAtItsPath(held, &s.before))
        throw FileError(s.path, "на его место встал другой файл");
    RefuseWhereBytesMustStay(held, s.path);
    // Another program that writes without the lock (an editor's save in
    // place or by a rename) may change the file up to the rename that puts
    // the set-aside in place: checked before and at it, what that program
    // saved stays at the path, and the set-aside then fails.
    s.asRead = read ? *read : s.before;
    WatchBytes(s, readChecksum);
    if (ChangedMeanwhile(s))
        throw FileError(s.path, kChangedWhileMoved);
    ForgetUnwrittenAppends(held);
    if (others.empty()) {
        RenameAsideWhole(s, target);
        return;
    }
    // The other steps' bytes take the path in a file of their own, which
    // the record names first (with the length the file has now), so that a
    // kill at any point leaves it to be put in place or removed, and bytes
    // appended to the path after the kill stay.
    const std::string keptPath = aside + steps::kKeptSuffix;
    step.Keeps({keptPath, s.path, s.before});
    File kept(keptPath, File::Mode::CreateReadWrite);
    // Held until the steps are told: one that looks for its bytes at the
    // path waits for that.
    AppendLock holdKept(kept);
    steps::HeldRewrite rewrite(held, s.before, kept);
    if (s.byBytes)
        rewrite.ReadAs(s.wholeChecksum);
    const std::vector<StepRange> gone = steps::LeavingTheirLineStarts(held, others);
    CopyOthersToKept(s, rewrite, kept, keptPath, others, gone);
    if (target.empty())
        LinkAside(s, keptPath);
    else
        WriteRestAside(s, target, keptPath, gone);
    if (steps::g_keptComingHook)
        steps::g_keptComingHook();
    PutKeptInPlace(s, rewrite, keptPath);
}

bool ReplaceHeld(steps::HeldRewrite& rewrite, const AtomicFileWriter& writer)
{
    if (rewrite.Place() != steps::Placed::AtPath)
        return false;
    // The file it replaced, which could not be removed, goes with the step:
    // its record names it, so that a later look removes it if the step's
    // end cannot.
    if (!writer.LeftBehind().empty() && t_step)
        t_step->LeavesBehind(writer.LeftBehind());
    return true;
}

void MoveHeldFile(const std::string& link, const std::string& to)
{
    // A file behind a symbolic link moves as the file the link names.
    const std::string from = steps::NamedByLink(link);
    // Its own step: a step open on the thread (a sample's) is not finished
    // by this move's set-aside, and its bytes in the file stay at the path.
    ResultsStep step(ResultsStep::kSeparate);
    File held;
    // A file the user may not write is still locked through a reading
    // descriptor where the file system allows it.
    // Reading is what the move needs of the file itself: the error is the
    // read's.
    if (!held.TryOpen(from, File::Mode::ReadWrite) && !held.TryOpen(from, File::Mode::Read))
        throw FileError(from, errno, FileError::Act::Read);
    {
        AppendLock lock(held);
        if (!IsAtItsPath(held)) {
            // Taken from its path while the lock was awaited (another
            // instance's move): no other file stands in its place.
            if (!FileExists(from))
                throw FileError(from, ENOENT);
            throw FileError(from, "на его место встал другой файл");
        }
        // Records of other steps (another window's, another member's, one
        // a kill cut) stay at the path for their steps.
        SetAsideHeld(held, step, from + "." + step.Id() + ".moving", to, StepRangesOf(held));
    }
    step.Finish();
}

} // namespace platform

#include "platform/AppendSteps.h"

#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/SystemErrors.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

using Ranges = std::vector<std::pair<std::int64_t, std::int64_t>>;
void NoteCutOut(const std::string& path, const FileIdentity& before, const FileIdentity& after, const Ranges& ranges);

namespace {

// The journal that notes this thread's appends, and the innermost step;
// null when none is open.
thread_local AppendJournal* t_journal = nullptr;
thread_local ResultsStep* t_step = nullptr;
// Set while this thread takes cut steps back.
thread_local bool t_recovering = false;

constexpr const char* kRecordHeader = "orvela step 1";
constexpr const char* kRecordSuffix = ".step";
constexpr const char* kCutNoteSuffix = ".cut";
// A record larger than this is no record of the program's.
constexpr std::int64_t kMaxRecordBytes = std::int64_t{64} << 20;

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode;
}

// A field of a record line: no blank, control character or '%' stands as
// it is.
std::string Escaped(const std::string& text)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f || c == '%') {
            out += '%';
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

bool Unescaped(std::string_view field, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            out += field[i];
            continue;
        }
        unsigned value = 0;
        if (i + 2 >= field.size())
            return false;
        const auto [end, error] = std::from_chars(field.data() + i + 1, field.data() + i + 3, value, 16);
        if (error != std::errc() || end != field.data() + i + 3)
            return false;
        out += static_cast<char>(value);
        i += 2;
    }
    return true;
}

std::string Hex(std::uint64_t value)
{
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

std::string AppendLine(const std::string& path, const FileIdentity& file, std::int64_t from, std::int64_t to,
                       std::uint64_t checksum)
{
    return "a " + std::to_string(file.device) + " " + std::to_string(file.inode) + " " + std::to_string(from) + " " +
           std::to_string(to) + " " + Hex(checksum) + " " + Escaped(path) + "\n";
}

std::string CutNotePath(const std::string& what)
{
    return StepFolder() + Hex(AppendChecksum(what)) + kCutNoteSuffix;
}

std::string CutNoteText(const std::string& what, int attempt)
{
    return "what " + Escaped(what) + "\nattempt " + std::to_string(attempt) + "\n";
}

// The attempts of what that kills cut in a row, from its note; 0 without one.
int ReadCutNote(const std::string& what)
{
    if (what.empty() || StepFolder().empty())
        return 0;
    std::string text;
    File note;
    if (!note.TryOpen(CutNotePath(what), File::Mode::Read))
        return 0;
    try {
        text.resize(static_cast<std::size_t>(std::min<std::int64_t>(note.Length(), 1 << 16)));
        text.resize(note.ReadAt(0, text.data(), text.size()));
    } catch (const FileError&) {
        return 0;
    }
    const std::string head = "what " + Escaped(what) + "\nattempt ";
    if (text.compare(0, head.size(), head) != 0)
        return 0;
    int attempt = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data() + head.size(), end, attempt);
    return error == std::errc() && next != end && *next == '\n' && attempt > 0 ? attempt : 0;
}

// The names of this process's open records, which a scan passes over.
std::mutex g_ownMutex;
std::set<std::string> g_ownRecords;

bool IsOwnRecord(const std::string& name)
{
    std::lock_guard<std::mutex> guard(g_ownMutex);
    return g_ownRecords.count(name) != 0;
}

std::string NewStepId()
{
    static std::mutex mutex;
    static std::uint64_t counter = 0;
    static std::uint64_t salt = [] {
        std::random_device device;
        return (static_cast<std::uint64_t>(device()) << 32) ^ device();
    }();
    std::lock_guard<std::mutex> guard(mutex);
    return std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" + Hex(salt).substr(8);
}

// Moves from to to, replacing what is there: a rename, or across file
// systems a whole copy put in place before the original goes.
void MoveAcross(const std::string& from, const std::string& to)
{
    if (::rename(from.c_str(), to.c_str()) == 0)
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

// Whether a step's rename has put its file at aside (a unique name).
bool AsideExists(const std::string& aside)
{
    struct stat st {};
    return ::lstat(aside.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What a step's commit leaves to do once its work stands.
void FinishCommit(const std::string& aside, const std::string& target)
{
    if (!AsideExists(aside))
        return;
    if (target.empty())
        RemoveFileIfPresent(aside);
    else
        MoveAcross(aside, target);
}

// ---- Recovery ----------------------------------------------------------

struct DeadAppend {
    std::string path;
    FileIdentity file;
    std::int64_t from = 0, to = 0;
    std::uint64_t checksum = 0;
};

struct DeadStep {
    std::string recordPath;
    int fd = -1; // locked
    std::string what;
    int attempt = 1;
    bool done = false;
    std::vector<DeadAppend> appends;
    std::vector<std::pair<std::string, std::string>> commits;
};

bool ParseNumber(std::string_view field, auto& value)
{
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
}

std::vector<std::string_view> Fields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        fields.push_back(line.substr(start, space == std::string_view::npos ? space : space - start));
        if (space == std::string_view::npos)
            return fields;
        start = space + 1;
    }
}

// Whether aside may be the commit of the step id: a full path whose name
// holds the id between dots, as every step names its own. A record never
// makes the look remove or move any other file.
bool IsOwnAside(const std::string& aside, const std::string& id)
{
    const std::size_t slash = aside.rfind('/');
    return !aside.empty() && aside[0] == '/' && !id.empty() &&
           aside.find("." + id + ".", slash == std::string::npos ? 0 : slash) != std::string::npos;
}

// Reads the record of the step id; false when it is not a record of this
// program. A last line without its line end was cut while it was written
// and counts for nothing; an append that names no full path is left alone.
bool ParseRecord(const std::string& text, const std::string& id, DeadStep& step)
{
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break;
        const std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (first) {
            if (line != kRecordHeader)
                return false;
            first = false;
            continue;
        }
        const std::vector<std::string_view> f = Fields(line);
        if (f[0] == "what" && f.size() == 2) {
            if (!Unescaped(f[1], step.what))
                return false;
        } else if (f[0] == "attempt" && f.size() == 2) {
            if (!ParseNumber(f[1], step.attempt))
                return false;
        } else if (f[0] == "a" && f.size() == 7) {
            DeadAppend append;
            if (!ParseNumber(f[1], append.file.device) || !ParseNumber(f[2], append.file.inode) ||
                !ParseNumber(f[3], append.from) || !ParseNumber(f[4], append.to) || append.from < 0 ||
                append.to < append.from)
                return false;
            const auto [next, error] = std::from_chars(f[5].data(), f[5].data() + f[5].size(), append.checksum, 16);
            if (error != std::errc() || next != f[5].data() + f[5].size() || !Unescaped(f[6], append.path))
                return false;
            if (!append.path.empty() && append.path[0] == '/')
                step.appends.push_back(std::move(append));
        } else if (f[0] == "c" && f.size() == 3) {
            std::string aside, target;
            if (!Unescaped(f[1], aside) || !Unescaped(f[2], target))
                return false;
            if (target == "-")
                target.clear();
            if (!IsOwnAside(aside, id))
                return false;
            step.commits.emplace_back(std::move(aside), std::move(target));
        } else if (f[0] == "r" && f.size() == 1) {
            step.appends.clear();
        } else if (f[0] == "d" && f.size() == 1) {
            step.done = true;
        } else {
            return false;
        }
    }
    return !first;
}

// The checksum of bytes [from, to) of file; false when they cannot all be read.
bool ChecksumOf(File& file, std::int64_t from, std::int64_t to, std::uint64_t& checksum)
{
    checksum = AppendChecksum({});
    std::vector<char> block(65536);
    for (std::int64_t at = from; at < to;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(to - at, 65536));
        if (file.ReadAt(at, block.data(), count) != count)
            return false;
        checksum = AppendChecksumOn(checksum, std::string_view(block.data(), count));
        at += static_cast<std::int64_t>(count);
    }
    return true;
}

// The ranges of the file (open, locked, identity now) that the dead appends
// prove to be theirs, in order and apart.
Ranges ProvenRanges(File& file, const FileIdentity& now, const std::vector<const DeadAppend*>& appends)
{
    const DeadAppend* last = nullptr;
    for (const DeadAppend* append : appends)
        if (SameFile(append->file, now) && (!last || append->from > last->from))
            last = append;
    Ranges proven;
    for (const DeadAppend* append : appends) {
        if (!SameFile(append->file, now) || append->to == append->from)
            continue;
        std::uint64_t checksum = 0;
        if (append->to <= now.length) {
            if (!ChecksumOf(file, append->from, append->to, checksum) || checksum != append->checksum)
                continue;
            proven.emplace_back(append->from, append->to);
        } else if (append == last && append->from < now.length) {
            // Torn by the kill: what there is of the step's last append ends
            // the file, and nothing followed it.
            proven.emplace_back(append->from, now.length);
        }
    }
    std::sort(proven.begin(), proven.end());
    Ranges apart;
    for (const auto& range : proven)
        if (apart.empty() || range.first >= apart.back().second)
            apart.push_back(range);
    return apart;
}

// Cuts the ranges out of the file at path (open and locked): the tail by
// shortening it, others by replacing it whole with the rest of its bytes.
void CutOut(File& file, const std::string& path, const FileIdentity& before, const Ranges& ranges)
{
    bool suffix = ranges.back().second == before.length;
    for (std::size_t i = 1; suffix && i < ranges.size(); ++i)
        suffix = ranges[i].first == ranges[i - 1].second;
    if (suffix) {
        file.SetLength(ranges.front().first);
        return;
    }
    AtomicFileWriter writer(path);
    std::vector<char> block(65536);
    std::int64_t at = 0;
    auto copy = [&](std::int64_t to) {
        while (at < to) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(to - at, 65536));
            if (file.ReadAt(at, block.data(), count) != count)
                throw FileError(path, "the file changed while it was read");
            writer.Write(block.data(), count);
            at += static_cast<std::int64_t>(count);
        }
    };
    for (const auto& range : ranges) {
        copy(range.first);
        at = range.second;
    }
    copy(before.length);
    writer.Commit();
    FileIdentity after;
    if (IdentifyFile(path, after))
        NoteCutOut(path, before, after, ranges);
}

void TakeBackDeadAppends(const std::vector<DeadStep>& steps)
{
    std::vector<std::string> paths;
    for (const DeadStep& step : steps)
        for (const DeadAppend& append : step.appends)
            if (std::find(paths.begin(), paths.end(), append.path) == paths.end())
                paths.push_back(append.path);
    for (const std::string& path : paths) {
        std::vector<const DeadAppend*> appends;
        for (const DeadStep& step : steps)
            for (const DeadAppend& append : step.appends)
                if (append.path == path)
                    appends.push_back(&append);
        File file;
        if (!file.TryOpen(path, File::Mode::ReadWrite))
            continue;
        try {
            AppendLock lock(file);
            FileIdentity now;
            if (!IdentifyOpenFile(file, now))
                continue;
            const Ranges ranges = ProvenRanges(file, now, appends);
            if (!ranges.empty())
                CutOut(file, path, now, ranges);
        } catch (const FileError&) {
            // Left for the next writer's look; nothing was cut halfway.
        } catch (const std::bad_alloc&) {
        }
    }
}

// Takes the record at path when its holder is gone: locked, read and
// parsed into step. foreignAlive is set when another holder still has it.
bool TakeDeadRecord(const std::string& path, const std::string& id, DeadStep& step, bool& foreignAlive)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    auto drop = [fd] {
        ::close(fd);
        return false;
    };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        foreignAlive = true;
        return drop();
    }
    // Taken back and removed by another instance while this one opened it.
    struct stat opened {}, named {};
    if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
        opened.st_dev != named.st_dev || !S_ISREG(opened.st_mode) || opened.st_size > kMaxRecordBytes)
        return drop();
    std::string text(static_cast<std::size_t>(opened.st_size), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    if (!ParseRecord(text, id, step))
        return drop();
    step.recordPath = path;
    step.fd = fd;
    return true;
}

std::mutex g_scanMutex;
struct ScanState {
    bool valid = false;
    std::string folder;
    std::int64_t seconds = 0, nanoseconds = 0;
    bool foreignAlive = false;
} g_scan;

} // namespace

// Moves the noted appends of this thread in the file at path, which was
// `before` and now is `after` with ranges cut out of it, to their places.
void NoteCutOut(const std::string& path, const FileIdentity& before, const FileIdentity& after, const Ranges& ranges)
{
    bool moved = false;
    for (AppendJournal* journal = t_journal; journal; journal = journal->m_outer)
        for (AppendJournal::Append& append : journal->m_appends) {
            if (append.path != path || !SameFile(append.file, before))
                continue;
            std::int64_t shift = 0;
            for (const auto& range : ranges)
                if (range.second <= append.from)
                    shift += range.second - range.first;
            append.file = after;
            append.from -= shift;
            append.to -= shift;
            moved = true;
        }
    if (moved && t_step) {
        try {
            t_step->RecordAnew();
        } catch (const FileError&) {
        }
    }
}

namespace {

// Whether the open file is the one at path now.
bool HeldAtPath(const File& held, const std::string& path)
{
    FileIdentity opened, named;
    return IdentifyOpenFile(held, opened) && IdentifyFile(path, named) && SameFile(opened, named);
}

} // namespace

void SetAsideHeld(File& held, ResultsStep& step, const std::string& aside, const std::string& target)
{
    const std::string path = held.Path();
    if (!HeldAtPath(held, path))
        throw FileError(path, "another file has taken its place");
    step.CommitsWith(aside, target);
    RenameFile(path, aside);
}

void MoveHeldFile(const std::string& from, const std::string& to)
{
    File held;
    // A file the user may not write is still locked through a reading
    // descriptor where the file system allows it.
    if (!held.TryOpen(from, File::Mode::ReadWrite) && !held.TryOpen(from, File::Mode::Read))
        throw FileError(from, SystemErrorText(errno));
    AppendLock lock(held);
    if (!HeldAtPath(held, from))
        throw FileError(from, "another file has taken its place");
    MoveAcross(from, to);
}

std::string StepFolder()
{
    return DataFolder().empty() ? std::string() : DataFolder() + "steps/";
}

void RecoverCutSteps()
{
    if (t_recovering || HoldsAppendLock())
        return;
    const std::string folder = StepFolder();
    struct stat st {};
    if (folder.empty() || ::stat(folder.c_str(), &st) != 0)
        return;
    std::lock_guard<std::mutex> guard(g_scanMutex);
    // A record that appears changes the folder; one whose holder dies does
    // not, so a folder with records of others is looked into every time.
    if (g_scan.valid && !g_scan.foreignAlive && g_scan.folder == folder && g_scan.seconds == st.st_mtim.tv_sec &&
        g_scan.nanoseconds == st.st_mtim.tv_nsec)
        return;
    t_recovering = true;
    struct Reset {
        ~Reset() { t_recovering = false; }
    } reset;
    bool foreignAlive = false;
    std::vector<DeadStep> dead;
    try {
        if (DIR* dir = ::opendir(folder.c_str())) {
            while (const dirent* entry = ::readdir(dir)) {
                const std::string name = entry->d_name;
                if (name.size() <= std::char_traits<char>::length(kRecordSuffix) ||
                    name.compare(name.size() - 5, 5, kRecordSuffix) != 0 || IsOwnRecord(name))
                    continue;
                DeadStep step;
                const std::string id = name.substr(0, name.size() - std::char_traits<char>::length(kRecordSuffix));
                if (TakeDeadRecord(folder + name, id, step, foreignAlive))
                    dead.push_back(std::move(step));
            }
            ::closedir(dir);
        }
        std::vector<DeadStep> cut;
        for (DeadStep& step : dead) {
            bool stands = step.done;
            for (const auto& commit : step.commits)
                stands = stands || AsideExists(commit.first);
            if (!stands) {
                cut.push_back(std::move(step));
                continue;
            }
            try {
                for (const auto& [aside, target] : step.commits)
                    FinishCommit(aside, target);
                ::unlink(step.recordPath.c_str());
            } catch (const FileError&) {
                // The aside stays named in the record for the next look.
            }
            ::close(step.fd);
            step.fd = -1;
        }
        TakeBackDeadAppends(cut);
        for (DeadStep& step : cut) {
            if (!step.what.empty()) {
                try {
                    ReplaceFileAtomically(CutNotePath(step.what), CutNoteText(step.what, step.attempt));
                } catch (const FileError&) {
                }
            }
            ::unlink(step.recordPath.c_str());
            ::close(step.fd);
            step.fd = -1;
        }
    } catch (...) {
        for (DeadStep& step : dead)
            if (step.fd >= 0)
                ::close(step.fd);
        return;
    }
    g_scan = {true, folder, static_cast<std::int64_t>(st.st_mtim.tv_sec),
              static_cast<std::int64_t>(st.st_mtim.tv_nsec), foreignAlive};
}

// ---- Appends noted -------------------------------------------------------

void AppendWholeNoted(File& file, const std::string& bytes)
{
    // Held across the append and the look at where it went, so that the
    // bytes before the position are this append's.
    AppendLock lock(file);
    const std::string& path = file.Path();
    const AppendPlace place =
        AppendWholeAt(file, bytes, [&path](const AppendPlace& coming) { ResultsStep::RecordComing(path, coming); });
    AppendJournal::Note(path, place.file, place.from, place.to, place.checksum);
}

bool TakeBackAppend(const std::string& path, const FileIdentity& appendedTo, std::int64_t from, std::int64_t to,
                    std::uint64_t checksum)
{
    // The bytes are read through a descriptor of their own, which needs no
    // lock and reads where the appender's may not.
    auto holdsTheAppend = [&](const File& locked) {
        FileIdentity now, read;
        File source;
        std::uint64_t found = 0;
        return IdentifyOpenFile(locked, now) && SameFile(now, appendedTo) && now.length == to &&
               source.TryOpen(path, File::Mode::Read) && IdentifyOpenFile(source, read) && SameFile(read, now) &&
               ChecksumOf(source, from, to, found) && found == checksum;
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
        t_journal->m_appends.push_back({path, appendedTo, from, to, checksum});
}

void AppendJournal::NoteReplaced(const std::string& path, const FileIdentity& before, const FileIdentity& after,
                                 std::int64_t dropped)
{
    for (AppendJournal* journal = t_journal; journal; journal = journal->m_outer) {
        std::vector<Append> moved;
        for (Append& append : journal->m_appends) {
            if (append.path == path && SameFile(append.file, before)) {
                if (append.to <= dropped)
                    continue;
                append.file = after;
                append.from = std::max<std::int64_t>(append.from - dropped, 0);
                append.to -= dropped;
            }
            moved.push_back(std::move(append));
        }
        journal->m_appends = std::move(moved);
    }
}

void AppendJournal::RecordReplacement(const std::string& path, const FileIdentity& before, const FileIdentity& after,
                                      std::int64_t dropped, std::int64_t from, std::int64_t to,
                                      std::uint64_t checksum)
{
    if (!t_step)
        return;
    // Added beside the old file's lines, which stay true until the new file
    // is in place: whichever file a kill leaves, the record names its bytes.
    // An append cut in two by the drop keeps no checksum of its part and is
    // left to the journal in memory.
    std::string lines;
    for (AppendJournal* journal = t_journal; journal; journal = journal->m_outer)
        for (const Append& append : journal->m_appends)
            if (append.path == path && SameFile(append.file, before) && append.from >= dropped)
                lines += AppendLine(path, after, append.from - dropped, append.to - dropped, append.checksum);
    lines += AppendLine(path, after, from, to, checksum);
    ResultsStep* root = t_step;
    while (root->m_outer)
        root = root->m_outer;
    root->WriteRecord(lines);
}

std::vector<std::string> AppendJournal::TakeBack()
{
    std::vector<std::string> kept;
    std::vector<Append> left; // latest first
    const std::size_t noted = m_appends.size();
    for (auto append = m_appends.rbegin(); append != m_appends.rend(); ++append) {
        // A file is blocked from its latest append that stays down to its
        // first: the bytes after an earlier one are not all this work's.
        const bool blocked = std::any_of(left.begin(), left.end(), [&](const Append& stays) {
            return stays.path == append->path || SameFile(stays.file, append->file);
        });
        if (!blocked && TakeBackAppend(append->path, append->file, append->from, append->to, append->checksum))
            continue;
        if (std::find(kept.begin(), kept.end(), append->path) == kept.end())
            kept.push_back(append->path);
        left.push_back(*append);
    }
    m_appends.assign(left.rbegin(), left.rend());
    if (m_appends.size() != noted && t_step) {
        // What was taken back must not be taken back again should the same
        // bytes come back to the same place.
        try {
            t_step->RecordAnew();
        } catch (const FileError&) {
        }
    }
    return kept;
}

// ---- Steps -----------------------------------------------------------------

ResultsStep::ResultsStep(std::string what) : m_what(std::move(what)), m_outer(t_step)
{
    t_step = this;
    if (m_outer) {
        m_id = m_outer->m_id;
        return;
    }
    m_id = NewStepId();
    try {
        RecoverCutSteps();
        m_earlierCuts = ReadCutNote(m_what);
        OpenRecord();
    } catch (...) {
        // Kept in memory only.
        CloseRecord(true);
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

void ResultsStep::OpenRecord()
{
    const std::string folder = StepFolder();
    if (folder.empty())
        return;
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
        return;
    const std::string name = m_id + kRecordSuffix;
    const std::string path = folder + name;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    // Locked before any other instance can take it for a dead one: a new
    // record holds no appends yet, so taking it back would do nothing.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    {
        std::lock_guard<std::mutex> guard(g_ownMutex);
        g_ownRecords.insert(name);
    }
    m_fd = fd;
    WriteRecord(std::string(kRecordHeader) + "\nwhat " + Escaped(m_what) + "\nattempt " +
                std::to_string(m_earlierCuts + 1) + "\n");
}

void ResultsStep::WriteRecord(const std::string& lines)
{
    if (m_outer) {
        m_outer->WriteRecord(lines);
        return;
    }
    if (m_fd < 0)
        return;
    std::size_t done = 0;
    while (done < lines.size()) {
        const ssize_t n = ::write(m_fd, lines.data() + done, lines.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw FileError(StepFolder() + m_id + kRecordSuffix, n < 0 ? SystemErrorText(errno) : "nothing written");
        done += static_cast<std::size_t>(n);
    }
}

void ResultsStep::RecordAnew()
{
    ResultsStep* root = this;
    while (root->m_outer)
        root = root->m_outer;
    if (root->m_fd < 0)
        return;
    std::string lines = "r\n";
    for (AppendJournal* journal = t_journal; journal; journal = journal->m_outer) {
        for (const AppendJournal::Append& append : journal->m_appends)
            lines += AppendLine(append.path, append.file, append.from, append.to, append.checksum);
        if (journal == &root->m_journal)
            break;
    }
    root->WriteRecord(lines);
}

void ResultsStep::CloseRecord(bool remove)
{
    if (m_fd < 0)
        return;
    const std::string name = m_id + kRecordSuffix;
    // Removed while still locked: nobody takes a finished step for a cut one.
    if (remove)
        ::unlink((StepFolder() + name).c_str());
    ::close(m_fd);
    m_fd = -1;
    std::lock_guard<std::mutex> guard(g_ownMutex);
    g_ownRecords.erase(name);
}

void ResultsStep::RemoveCutNote()
{
    if (!m_what.empty() && !m_outer && !StepFolder().empty())
        RemoveFile(CutNotePath(m_what));
}

void ResultsStep::RecordComing(const std::string& path, const AppendPlace& place)
{
    if (t_step)
        t_step->WriteRecord(AppendLine(path, place.file, place.from, place.to, place.checksum));
}

void ResultsStep::CommitsWith(const std::string& aside, const std::string& target)
{
    WriteRecord("c " + Escaped(aside) + " " + (target.empty() ? std::string("-") : Escaped(target)) + "\n");
    m_commits.push_back({aside, target});
}

void ResultsStep::Finish()
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_outer) {
        m_outer->m_commits.insert(m_outer->m_commits.end(), m_commits.begin(), m_commits.end());
        return;
    }
    RemoveCutNote();
    if (m_commits.empty()) {
        CloseRecord(true);
        return;
    }
    try {
        WriteRecord("d\n");
        for (const Commit& commit : m_commits)
            FinishCommit(commit.aside, commit.target);
    } catch (const FileError&) {
        // The record stays, done, for RecoverCutSteps to finish.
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
        if (AsideExists(commit.aside)) {
            Finish();
            return {};
        }
    }
    m_ended = true;
    std::vector<std::string> kept = m_journal.TakeBack();
    if (!m_outer) {
        RemoveCutNote();
        CloseRecord(true);
    }
    return kept;
}

} // namespace platform

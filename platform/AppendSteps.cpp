#include "platform/AppendSteps.h"

#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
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
#include <time.h>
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
// The name of the record of this thread's outermost step, empty when none
// is kept: the bytes it names are this thread's own to move.
thread_local std::string t_recordName;

constexpr const char* kRecordHeader = "orvela step 1";
constexpr const char* kRecordSuffix = ".step";
constexpr const char* kCutNoteSuffix = ".cut";
// A record larger than this is no record of the program's.
constexpr std::int64_t kMaxRecordBytes = std::int64_t{64} << 20;
// An append up to this long is written to the record with its bytes.
constexpr std::int64_t kMaxRecordedBytes = std::int64_t{64} << 10;
// How many bytes before an append its record keeps: an append that an
// editor moved is found only behind them, never in a copy of the same bytes
// that stood in the file before the step.
constexpr std::int64_t kAnchorBytes = 32;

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

// What tells the file or folder at what from another put later at the same
// path: "-" when nothing is there. A folder is told by itself alone, since
// the work done in it changes its time.
std::string WhatIdentity(const std::string& what)
{
    struct stat st {};
    if (::stat(what.c_str(), &st) != 0)
        return "-";
    std::string text = std::to_string(st.st_dev) + " " + std::to_string(st.st_ino);
    if (!S_ISDIR(st.st_mode))
        text += " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + " " +
                std::to_string(st.st_mtim.tv_nsec);
    return text;
}

// The note that the step of what was cut for the attempt's time, written
// for the file whose identity (WhatIdentity) its record gives; a record that
// gives none makes a note that counts by the path alone.
std::string CutNoteText(const std::string& what, int attempt, const std::string& identity)
{
    return "what " + Escaped(what) + "\nattempt " + std::to_string(attempt) + "\n" +
           (identity.empty() ? std::string() : "file " + Escaped(identity) + "\n");
}

// The attempts of what that kills cut in a row, from its note; 0 without
// one. A note counts only while the file it was written for is at what: a
// note of a file that is gone or has been replaced goes.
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
    note.Close();
    const std::string head = "what " + Escaped(what) + "\nattempt ";
    if (text.compare(0, head.size(), head) != 0)
        return 0;
    int attempt = 0;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data() + head.size(), end, attempt);
    if (error != std::errc() || next == end || *next != '\n' || attempt <= 0)
        return 0;
    // Notes written before they named their file count by the path alone.
    const std::string_view rest(next + 1, static_cast<std::size_t>(end - next - 1));
    if (rest.empty())
        return attempt;
    if (rest != "file " + Escaped(WhatIdentity(what)) + "\n") {
        ::unlink(CutNotePath(what).c_str());
        return 0;
    }
    return attempt;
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

// Puts the file of live ranges kept at path once its step stands: in place
// of the file it was made from, or of none. A file that took the path
// meanwhile is not replaced: the kept bytes are added to its end, so that
// they stand once.
void FinishKeep(const std::string& kept, const std::string& path, const FileIdentity& before)
{
    if (!AsideExists(kept))
        return;
    FileIdentity now;
    if (!IdentifyFile(path, now) || SameFile(now, before)) {
        RenameFile(kept, path);
        return;
    }
    File source(kept, File::Mode::Read);
    std::string bytes(static_cast<std::size_t>(source.Length()), '\0');
    bytes.resize(source.ReadAt(0, bytes.data(), bytes.size()));
    source.Close();
    AppendWhole(path, bytes);
    RemoveFileIfPresent(kept);
}

// ---- Recovery ----------------------------------------------------------

// An append that a dead step's record names.
struct DeadAppend {
    std::string path;
    FileIdentity file;
    std::int64_t from = 0, to = 0;
    std::uint64_t checksum = 0;
    // The length of the line start that begins it; -1 when the record does
    // not say (records of earlier versions).
    int startLength = -1;
    // What the step was writing, for a torn append to be told by: the bytes
    // themselves, or the source a large append copies.
    bool hasBytes = false;
    std::string bytes;
    bool hasSource = false;
    AppendSource source;
    // The bytes that stood before it when it was made (kAnchorBytes, fewer
    // at the file's start); hasAnchor false when the record does not say.
    bool hasAnchor = false;
    std::string anchor;
    // The record's last append: the one a kill may have torn.
    bool last = false;
};

struct DeadStep {
    std::string recordPath;
    std::string id;
    int fd = -1; // locked
    std::string what;
    std::string whatIdentity; // empty when the record gives none
    int attempt = 1;
    bool done = false;
    std::vector<DeadAppend> appends;
    std::vector<std::pair<std::string, std::string>> commits;
    // Files of live ranges that take their paths once the step stands.
    struct Keep {
        std::string kept, path;
        FileIdentity before;
    };
    std::vector<Keep> keeps;
    // The files the user has been told keep the step's bytes.
    std::vector<std::string> told;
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

// Another holder's move of a step's bytes, as its "m" line in the step's
// record says: bytes [from, to) of before now stand at `at` of after.
struct Move {
    FileIdentity before, after;
    std::int64_t from = 0, to = 0, at = 0;
};

std::string MoveLine(const Move& move)
{
    return "m " + std::to_string(move.before.device) + " " + std::to_string(move.before.inode) + " " +
           std::to_string(move.from) + " " + std::to_string(move.to) + " " + std::to_string(move.after.device) + " " +
           std::to_string(move.after.inode) + " " + std::to_string(move.at) + "\n";
}

// Reads the fields of an "m" line; false when they are not one.
bool ParseMove(const std::vector<std::string_view>& f, Move& move)
{
    return f[0] == "m" && f.size() == 8 && ParseNumber(f[1], move.before.device) &&
           ParseNumber(f[2], move.before.inode) && ParseNumber(f[3], move.from) && ParseNumber(f[4], move.to) &&
           ParseNumber(f[5], move.after.device) && ParseNumber(f[6], move.after.inode) && ParseNumber(f[7], move.at) &&
           move.at >= 0 && move.to >= move.from;
}

// The step id of a record's file name in the StepFolder; false for a file
// that is no record.
bool RecordIdOf(const std::string& name, std::string& id)
{
    const std::size_t suffix = std::char_traits<char>::length(kRecordSuffix);
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kRecordSuffix) != 0)
        return false;
    id = name.substr(0, name.size() - suffix);
    return true;
}

// Whether path names a file in folder, and not through "..".
bool IsInFolder(const std::string& path, const std::string& folder)
{
    const std::string_view name(path);
    return !folder.empty() && name.size() > folder.size() && name.starts_with(folder) &&
           name.find("/../") == std::string_view::npos && name.find("/./") == std::string_view::npos &&
           !name.ends_with("/..") && !name.ends_with("/.");
}

// Whether path names a file the program keeps results in: a full path in
// the data or the results folder. A record names no other file.
bool IsResultsFile(const std::string& path)
{
    return !path.empty() && path[0] == '/' && (IsInFolder(path, DataFolder()) || IsInFolder(path, ResultsFolder()));
}

// Whether aside may be the commit of the step id: a results file whose name
// holds the id between dots, as every step names its own. A record never
// makes the look remove or move any other file.
bool IsOwnAside(const std::string& aside, const std::string& id)
{
    const std::size_t slash = aside.rfind('/');
    return IsResultsFile(aside) && !id.empty() &&
           aside.find("." + id + ".", slash == std::string::npos ? 0 : slash) != std::string::npos;
}

// The line start of the given length that begins an append.
std::string_view LineStartOf(int length)
{
    return length == 2 ? std::string_view("\r\n") : length == 1 ? std::string_view("\n") : std::string_view();
}

// Reads the record of the step id; false when it is not a record of this
// program. A last line without its line end was cut while it was written
// and counts for nothing; an append that names no results file is left
// alone.
bool ParseRecord(const std::string& text, const std::string& id, DeadStep& step)
{
    std::size_t start = 0;
    bool first = true;
    // The append the next line may describe.
    DeadAppend* described = nullptr;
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
        } else if (f[0] == "file" && f.size() == 2) {
            if (!Unescaped(f[1], step.whatIdentity) || step.whatIdentity.empty())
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
            described = nullptr;
            for (DeadAppend& earlier : step.appends)
                earlier.last = false;
            if (IsResultsFile(append.path)) {
                append.last = true;
                step.appends.push_back(std::move(append));
                described = &step.appends.back();
            }
        } else if ((f[0] == "b" && f.size() == 4) || (f[0] == "s" && f.size() == 7)) {
            // What the append of the line before is made of, and what stood
            // before it.
            int length = 0;
            if (!ParseNumber(f[1], length) || length < 0 || length > 2)
                return false;
            DeadAppend scratch;
            DeadAppend& append = described ? *described : scratch;
            append.startLength = length;
            if (!Unescaped(f[2], append.anchor) || static_cast<std::int64_t>(append.anchor.size()) > kAnchorBytes ||
                static_cast<std::int64_t>(append.anchor.size()) > append.from)
                return false;
            append.hasAnchor = true;
            if (f[0] == "b") {
                if (!Unescaped(f[3], append.bytes) ||
                    static_cast<std::int64_t>(append.bytes.size()) != append.to - append.from ||
                    append.bytes.compare(0, static_cast<std::size_t>(length), LineStartOf(length)) != 0 ||
                    AppendChecksum(append.bytes) != append.checksum)
                    return false;
                append.hasBytes = true;
            } else {
                if (!ParseNumber(f[3], append.source.file.device) || !ParseNumber(f[4], append.source.file.inode) ||
                    !ParseNumber(f[5], append.source.from) || append.source.from < 0 ||
                    !Unescaped(f[6], append.source.path))
                    return false;
                append.hasSource = IsResultsFile(append.source.path);
            }
            described = nullptr;
        } else if (f[0] == "c" && f.size() == 3) {
            std::string aside, target;
            if (!Unescaped(f[1], aside) || !Unescaped(f[2], target))
                return false;
            if (target == "-")
                target.clear();
            if (!IsOwnAside(aside, id) || (!target.empty() && !IsResultsFile(target)))
                return false;
            step.commits.emplace_back(std::move(aside), std::move(target));
        } else if (f[0] == "k" && f.size() == 5) {
            DeadStep::Keep keep;
            if (!Unescaped(f[1], keep.kept) || !Unescaped(f[2], keep.path) ||
                !ParseNumber(f[3], keep.before.device) || !ParseNumber(f[4], keep.before.inode))
                return false;
            if (!IsOwnAside(keep.kept, id) || !IsResultsFile(keep.path))
                return false;
            step.keeps.push_back(std::move(keep));
        } else if (f[0] == "m") {
            // Another holder moved bytes of the step: they may stand at the
            // new place too, and whichever file is at the path tells which.
            Move move;
            if (!ParseMove(f, move))
                return false;
            described = nullptr;
            const std::size_t count = step.appends.size();
            for (std::size_t i = 0; i < count; ++i) {
                if (!SameFile(step.appends[i].file, move.before) || step.appends[i].from != move.from ||
                    step.appends[i].to != move.to)
                    continue;
                DeadAppend moved = step.appends[i];
                moved.file = move.after;
                moved.from = move.at;
                moved.to = move.at + (move.to - move.from);
                step.appends.push_back(std::move(moved));
            }
        } else if (f[0] == "r" && f.size() == 1) {
            step.appends.clear();
            described = nullptr;
        } else if (f[0] == "d" && f.size() == 1) {
            step.done = true;
        } else if (f[0] == "t" && f.size() == 2) {
            std::string path;
            if (!Unescaped(f[1], path))
                return false;
            step.told.push_back(std::move(path));
        } else {
            return false;
        }
    }
    return !first;
}

// Bytes [from, to) of the record open as fd, fewer where it ends sooner.
std::string RecordText(int fd, std::int64_t from, std::int64_t to)
{
    std::string text(static_cast<std::size_t>(std::max<std::int64_t>(to - from, 0)), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(from) +
                                                                               static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

// Whether text is what a kill can leave of a record cut before its first
// line was whole: nothing, or the start of the header.
bool IsCutBeforeFirstLine(const std::string& text)
{
    const std::string_view header(kRecordHeader);
    return text.size() <= header.size() && header.compare(0, text.size(), text) == 0;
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

// A torn append longer than this is not compared: its bytes stay.
constexpr std::int64_t kMaxComparedBytes = std::int64_t{64} << 20;

// The first count bytes of what the append was writing, its line start
// first; false when they cannot be had (the record holds neither the bytes
// nor a source, or the source is gone or changed).
bool ExpectedBytes(const DeadAppend& append, std::size_t count, std::string& out)
{
    if (append.hasBytes) {
        out = append.bytes.substr(0, count);
        return out.size() == count;
    }
    if (!append.hasSource || append.startLength < 0)
        return false;
    out = std::string(LineStartOf(append.startLength)).substr(0, count);
    const std::size_t had = out.size();
    if (had == count)
        return true;
    File source;
    FileIdentity read;
    if (!source.TryOpen(append.source.path, File::Mode::Read) || !IdentifyOpenFile(source, read) ||
        !SameFile(read, append.source.file))
        return false;
    out.resize(count);
    return source.ReadAt(append.source.from, out.data() + had, count - had) == count - had;
}

// The length of the longest start of body that text begins with; the whole
// of body only, when a torn start does not count. 0 when none.
std::int64_t HeldLength(std::string_view text, std::string_view body, bool torn)
{
    std::size_t same = 0;
    while (same < body.size() && same < text.size() && text[same] == body[same])
        ++same;
    return same == body.size() || torn ? static_cast<std::int64_t>(same) : 0;
}

// How many bytes of the start of what the append was writing the file
// (open, locked, identity now) holds at the append's place: a kill tore it
// there, and what follows, if anything, another writer put after it. 0 when
// none.
std::int64_t TornLength(File& file, const FileIdentity& now, const DeadAppend& append)
{
    if (!SameFile(append.file, now) || append.from >= now.length)
        return 0;
    const std::int64_t length = std::min(append.to - append.from, now.length - append.from);
    if (length > kMaxComparedBytes)
        return 0;
    std::string expected, held(static_cast<std::size_t>(length), '\0');
    if (!ExpectedBytes(append, static_cast<std::size_t>(length), expected) ||
        file.ReadAt(append.from, held.data(), held.size()) != held.size())
        return 0;
    return HeldLength(held, expected, true);
}

// The line start's length of an append whose record does not say: the line
// end its bytes begin with, since a record of the program never does.
int InferredStartLength(File& file, const DeadAppend& append)
{
    char head[2] = {};
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(append.to - append.from, 2));
    if (file.ReadAt(append.from, head, count) != count || count == 0)
        return 0;
    if (head[0] == '\n')
        return 1;
    return count == 2 && head[0] == '\r' && head[1] == '\n' ? 2 : 0;
}

// A range of the file proven to be a dead step's, and the length of the
// line start it begins with.
struct Proven {
    std::int64_t first = 0, second = 0;
    int startLength = 0;
};

// Where a dead append's bytes stand after an editor moved them (a line
// deleted or typed before them, the file saved in place or by a rename):
// found by its bytes, behind the bytes that stood before it when it was
// made (so never in a copy of the same bytes that the file held before the
// step), in one place only, a torn one at least a line or kShortestFound
// bytes long. None when it is not found, or found in more places than one.
constexpr std::size_t kShortestFound = 16;
bool FoundRange(const std::string& text, const DeadAppend& append, Proven& found)
{
    std::string expected;
    const std::int64_t length = append.to - append.from;
    if (length > kMaxComparedBytes || append.startLength < 0 || !append.hasAnchor ||
        !ExpectedBytes(append, static_cast<std::size_t>(length), expected))
        return false;
    const std::string_view body = std::string_view(expected).substr(static_cast<std::size_t>(append.startLength));
    if (body.empty())
        return false;
    // The earlier bytes and the line start: all of the file before the
    // append when it was shorter than an anchor.
    const std::string lead = append.anchor + std::string(LineStartOf(append.startLength));
    const bool wholeStart = static_cast<std::int64_t>(append.anchor.size()) < kAnchorBytes;
    auto behindLead = [&](std::size_t p) {
        return p >= lead.size() && (!wholeStart || p == lead.size()) &&
               text.compare(p - lead.size(), lead.size(), lead) == 0;
    };
    std::int64_t best = 0;
    std::size_t at = 0, places = 0;
    for (std::size_t p = 0; p < text.size(); p = text.find('\n', p) == std::string::npos ? text.size()
                                                                                         : text.find('\n', p) + 1) {
        if (text[p] != body[0] || !behindLead(p))
            continue;
        const std::int64_t held = HeldLength(std::string_view(text).substr(p), body, append.last);
        if (held == 0 || held < best)
            continue;
        places = held == best ? places + 1 : 1;
        best = held;
        at = p;
    }
    const bool wholeLine = body[static_cast<std::size_t>(best) - (best > 0 ? 1 : 0)] == '\n';
    if (places != 1 || (best < static_cast<std::int64_t>(body.size()) && !wholeLine &&
                        best < static_cast<std::int64_t>(kShortestFound)))
        return false;
    found = {static_cast<std::int64_t>(at), static_cast<std::int64_t>(at) + best, 0};
    // At the file's end the line start that came before the bytes goes with
    // them, as it would at their place.
    const std::string_view start = LineStartOf(append.startLength);
    if (found.second == static_cast<std::int64_t>(text.size()) && at >= start.size() &&
        text.compare(at - start.size(), start.size(), start) == 0)
        found.first -= static_cast<std::int64_t>(start.size());
    return true;
}

// Reads the whole of the file (open, locked, length bytes) into text; false
// when it is too large to look through or cannot be read.
bool ReadWhole(File& file, std::int64_t length, std::string& text)
{
    if (length > kMaxComparedBytes)
        return false;
    text.resize(static_cast<std::size_t>(length));
    return file.ReadAt(0, text.data(), text.size()) == text.size();
}

// The ranges of the file (open, locked, identity now) that the dead appends
// prove, by their bytes, to be theirs, in order and apart: at their places,
// or, for appends that name the file at its path and carry their bytes,
// wherever an editor moved them (not for a step the user was told keeps
// bytes: a rerun may have written the same since). The line end that
// started an append stays where text now follows the range, so that the
// lines around it stay apart.
Ranges ProvenRanges(File& file, const FileIdentity& now, const std::vector<const DeadAppend*>& appends,
                    const std::vector<bool>& searchable)
{
    std::vector<Proven> proven;
    std::vector<const DeadAppend*> moved;
    for (std::size_t i = 0; i < appends.size(); ++i) {
        const DeadAppend* append = appends[i];
        if (append->to == append->from)
            continue;
        std::uint64_t checksum = 0;
        if (SameFile(append->file, now) && append->to <= now.length &&
            ChecksumOf(file, append->from, append->to, checksum) && checksum == append->checksum) {
            const int start = append->startLength >= 0 ? append->startLength : InferredStartLength(file, *append);
            proven.push_back({append->from, append->to, start});
            continue;
        }
        const std::int64_t torn = append->last ? TornLength(file, now, *append) : 0;
        if (torn > 0)
            proven.push_back({append->from, append->from + torn, append->startLength});
        else if (searchable[i])
            moved.push_back(append);
    }
    std::string text;
    if (!moved.empty() && ReadWhole(file, now.length, text)) {
        for (const DeadAppend* append : moved) {
            Proven found;
            if (FoundRange(text, *append, found) &&
                std::none_of(proven.begin(), proven.end(), [&](const Proven& range) {
                    return found.first < range.second && range.first < found.second;
                }))
                proven.push_back(found);
        }
    }
    std::sort(proven.begin(), proven.end(), [](const Proven& a, const Proven& b) { return a.first < b.first; });
    std::vector<Proven> apart;
    for (const Proven& range : proven) {
        if (!apart.empty() && range.first < apart.back().second)
            continue;
        if (!apart.empty() && range.first == apart.back().second)
            apart.back().second = range.second;
        else
            apart.push_back(range);
    }
    Ranges ranges;
    for (Proven& range : apart) {
        char next = 0;
        if (range.startLength > 0 && range.second < now.length && file.ReadAt(range.second, &next, 1) == 1 &&
            next != '\r' && next != '\n')
            range.first = std::min(range.first + range.startLength, range.second);
        if (range.first < range.second)
            ranges.emplace_back(range.first, range.second);
    }
    return ranges;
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
    // Live steps of other holders find their bytes in the new file.
    std::vector<LiveRange> live;
    std::vector<std::int64_t> places;
    for (LiveRange& range : LiveRangesOf(file)) {
        std::int64_t shift = 0;
        bool cut = false;
        for (const auto& gone : ranges) {
            cut = cut || (gone.first < range.to && range.from < gone.second);
            if (gone.second <= range.from)
                shift += gone.second - gone.first;
        }
        if (cut)
            continue;
        places.push_back(range.from - shift);
        live.push_back(std::move(range));
    }
    FileIdentity replacement;
    if (!live.empty()) {
        if (!IdentifyOpenFile(writer.Stream(), replacement))
            throw FileError(path, SystemErrorText(errno));
        NoteLiveMoved(live, before, replacement, places);
    }
    writer.Commit();
    FileIdentity after;
    if (IdentifyFile(path, after))
        NoteCutOut(path, before, after, ranges);
}

// A file whose take-back could not be done now, and why.
struct KeptFile {
    std::string path, cause;
};

// Takes the dead steps' appends back, file by file; returns the files that
// keep bytes proven to be theirs, which a later call takes back.
std::vector<KeptFile> TakeBackDeadAppends(const std::vector<DeadStep>& steps)
{
    std::vector<std::string> paths;
    for (const DeadStep& step : steps)
        for (const DeadAppend& append : step.appends)
            if (std::find(paths.begin(), paths.end(), append.path) == paths.end())
                paths.push_back(append.path);
    std::vector<KeptFile> kept;
    for (const std::string& path : paths) {
        std::vector<const DeadAppend*> appends;
        std::vector<bool> searchable;
        for (const DeadStep& step : steps)
            for (const DeadAppend& append : step.appends)
                if (append.path == path) {
                    appends.push_back(&append);
                    searchable.push_back(step.told.empty());
                }
        // A file that may not be written is still looked into: when nothing
        // of the steps is in it, there is nothing to keep.
        File file;
        std::string unwritable;
        if (!file.TryOpen(path, File::Mode::ReadWrite)) {
            const int error = errno;
            if (error == ENOENT || error == ENOTDIR || error == EISDIR || error == ENXIO || error == ELOOP)
                continue;
            unwritable = SystemErrorText(error);
            if (!file.TryOpen(path, File::Mode::Read)) {
                kept.push_back({path, unwritable});
                continue;
            }
        }
        try {
            AppendLock lock(file);
            FileIdentity now;
            if (!IdentifyOpenFile(file, now))
                throw FileError(path, SystemErrorText(errno));
            const Ranges ranges = ProvenRanges(file, now, appends, searchable);
            if (ranges.empty())
                continue;
            if (!unwritable.empty())
                throw FileError(path, unwritable);
            CutOut(file, path, now, ranges);
        } catch (const FileError& error) {
            // Nothing was cut halfway: the whole take-back is left for later.
            kept.push_back({path, error.Cause()});
        } catch (const std::bad_alloc&) {
            kept.push_back({path, SystemErrorText(ENOMEM)});
        }
    }
    return kept;
}

// A time of the file system in nanoseconds.
std::int64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The coarsest time step of the file systems a data folder may be on (FAT
// keeps times to two seconds): a folder changed within it of a look may
// change again with the same time.
constexpr std::int64_t kCoarsestTimeStep = std::int64_t{2} * 1000000000;

// Takes the record at path when its holder is gone: locked, read and
// parsed into step. foreignAlive is set when another holder still has it.
// Only a regular file of the user running the program is a record; one that
// a kill cut before its first line was whole is removed.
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
        opened.st_dev != named.st_dev || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid() ||
        opened.st_size > kMaxRecordBytes)
        return drop();
    const std::string text = RecordText(fd, 0, opened.st_size);
    if (IsCutBeforeFirstLine(text)) {
        // Its holder locks a new record before it looks whether it still
        // stands, so none that lives is removed here; one an earlier version
        // of the program is making, which does not look, is young.
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (Nanoseconds(now) - Nanoseconds(opened.st_mtim) >= kCoarsestTimeStep)
            ::unlink(path.c_str());
        return drop();
    }
    if (!ParseRecord(text, id, step))
        return drop();
    step.recordPath = path;
    step.id = id;
    step.fd = fd;
    return true;
}

std::mutex g_scanMutex;
// The records and files this process has told the user of, beside the
// records' own lines, which a full disc may keep from being written.
std::set<std::string> g_told;
struct ScanState {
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
    std::vector<std::pair<std::string, std::int64_t>> keptFiles; // path, change time
} g_scan;

// The pause between tries of a take-back that could not be done.
constexpr std::int64_t kRetryPause = std::int64_t{2} * 1000000000;

// The change time of the file at path; 0 when there is none.
std::int64_t ChangeTimeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? Nanoseconds(st.st_ctim) : 0;
}

// Whether a look may be left out while records keep work: their pause has
// not run out and none of their files changed.
bool KeptWaits(std::int64_t now)
{
    return g_scan.retryAt == 0 ||
           (now < g_scan.retryAt && std::all_of(g_scan.keptFiles.begin(), g_scan.keptFiles.end(), [](const auto& file) {
                return ChangeTimeOf(file.first) == file.second;
            }));
}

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

std::vector<LiveRange> LiveRangesOf(File& held)
{
    std::vector<LiveRange> live;
    const std::string folder = StepFolder();
    FileIdentity now, read;
    File source;
    // Read through a descriptor of its own: held may be open to append only.
    if (folder.empty() || !IdentifyOpenFile(held, now) || !source.TryOpen(held.Path(), File::Mode::Read) ||
        !IdentifyOpenFile(source, read) || !SameFile(read, now))
        return live;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return live;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        std::string id;
        if (!RecordIdOf(name, id) || name == t_recordName)
            continue;
        const std::string path = folder + name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        struct stat st {};
        std::string text;
        // A record nobody holds is no live step's: its bytes are the
        // recovery's, or stand.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
            st.st_size <= kMaxRecordBytes && ::flock(fd, LOCK_SH | LOCK_NB) != 0) {
            text = RecordText(fd, 0, st.st_size);
        }
        ::close(fd);
        DeadStep step;
        if (text.empty() || !ParseRecord(text, id, step))
            continue;
        for (const DeadAppend& append : step.appends) {
            std::uint64_t checksum = 0;
            if (SameFile(append.file, now) && append.to > append.from && append.to <= now.length &&
                ChecksumOf(source, append.from, append.to, checksum) && checksum == append.checksum)
                live.push_back({path, append.from, append.to});
        }
    }
    ::closedir(dir);
    std::sort(live.begin(), live.end(), [](const LiveRange& a, const LiveRange& b) { return a.from < b.from; });
    std::vector<LiveRange> apart;
    for (LiveRange& range : live)
        if (apart.empty() || range.from >= apart.back().to)
            apart.push_back(std::move(range));
    return apart;
}

void NoteLiveMoved(const std::vector<LiveRange>& live, const FileIdentity& before, const FileIdentity& after,
                   const std::vector<std::int64_t>& places)
{
    std::vector<std::string> records;
    for (const LiveRange& range : live)
        if (std::find(records.begin(), records.end(), range.record) == records.end())
            records.push_back(range.record);
    for (const std::string& record : records) {
        std::string lines;
        for (std::size_t i = 0; i < live.size(); ++i)
            if (live[i].record == record)
                lines += MoveLine({before, after, live[i].from, live[i].to, places[i]});
        const int fd = ::open(record.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) {
            if (errno == ENOENT)
                continue; // the step has ended: nobody will look for the bytes
            throw FileError(record, SystemErrorText(errno));
        }
        // One write, which the holder's own appends to its record never
        // cut in two.
        const ssize_t n = ::write(fd, lines.data(), lines.size());
        const int error = errno;
        ::close(fd);
        if (n != static_cast<ssize_t>(lines.size()))
            throw FileError(record, n < 0 ? SystemErrorText(error) : "the record was not written whole");
    }
}

std::string WithoutRanges(const std::string& text, const std::vector<LiveRange>& ranges)
{
    std::string rest;
    std::size_t at = 0;
    for (const LiveRange& range : ranges) {
        const auto from = static_cast<std::size_t>(std::min<std::int64_t>(range.from, text.size()));
        if (from > at)
            rest.append(text, at, from - at);
        at = std::max(at, static_cast<std::size_t>(std::min<std::int64_t>(range.to, text.size())));
    }
    rest.append(text, std::min(at, text.size()));
    return rest;
}

void SetAsideHeld(File& held, ResultsStep& step, const std::string& aside, const std::string& target,
                  const std::vector<LiveRange>& live)
{
    const std::string path = held.Path();
    if (!HeldAtPath(held, path))
        throw FileError(path, "another file has taken its place");
    if (live.empty()) {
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
    // The live steps' bytes take the path in a file of their own, which
    // the record names first, so that a kill at any point leaves it to be
    // put in place or removed.
    const std::string keptPath = aside + ".kept";
    step.WriteRecord("k " + Escaped(keptPath) + " " + Escaped(path) + " " + std::to_string(before.device) + " " +
                     std::to_string(before.inode) + "\n");
    step.m_keeps.push_back({keptPath, path, before});
    File kept(keptPath, File::Mode::CreateReadWrite);
    // Held until the steps are told: one that looks for its bytes at the
    // path waits for that.
    AppendLock holdKept(kept);
    std::string keptBytes;
    std::vector<std::int64_t> places;
    for (const LiveRange& range : live) {
        places.push_back(static_cast<std::int64_t>(keptBytes.size()));
        keptBytes.append(bytes, static_cast<std::size_t>(range.from), static_cast<std::size_t>(range.to - range.from));
    }
    kept.Write(keptBytes);
    kept.Flush();
    FileIdentity keptFile;
    if (!IdentifyOpenFile(kept, keptFile))
        throw FileError(keptPath, SystemErrorText(errno));
    NoteLiveMoved(live, before, keptFile, places);
    {
        AtomicFileWriter writer(aside);
        const std::string moved = WithoutRanges(bytes, live);
        writer.Write(moved.data(), moved.size());
        step.CommitsWith(aside, target);
        writer.Commit();
    }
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
    std::vector<std::string> messages;
    {
        std::lock_guard<std::mutex> guard(g_scanMutex);
        // A record that appears changes the folder; one whose holder dies
        // does not, so a folder with records of others is looked into every
        // time. The change time catches a time set back.
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (g_scan.valid && !g_scan.again && g_scan.folder == folder && g_scan.modified == Nanoseconds(st.st_mtim) &&
            g_scan.changed == Nanoseconds(st.st_ctim) && KeptWaits(Nanoseconds(now)))
            return;
        t_recovering = true;
        struct Reset {
            ~Reset() { t_recovering = false; }
        } reset;
        bool again = false, keeps = false;
        std::vector<std::pair<std::string, std::int64_t>> keptFiles;
        std::vector<DeadStep> dead;
        try {
            if (DIR* dir = ::opendir(folder.c_str())) {
                while (const dirent* entry = ::readdir(dir)) {
                    const std::string name = entry->d_name;
                    std::string id;
                    if (!RecordIdOf(name, id) || IsOwnRecord(name))
                        continue;
                    DeadStep step;
                    if (TakeDeadRecord(folder + name, id, step, again))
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
                    for (const DeadStep::Keep& keep : step.keeps)
                        FinishKeep(keep.kept, keep.path, keep.before);
                    for (const auto& [aside, target] : step.commits)
                        FinishCommit(aside, target);
                    ::unlink(step.recordPath.c_str());
                } catch (const FileError&) {
                    // The aside stays named in the record for the next look.
                    keeps = true;
                }
                ::close(step.fd);
                step.fd = -1;
            }
            const std::vector<KeptFile> kept = TakeBackDeadAppends(cut);
            for (const KeptFile& file : kept)
                keptFiles.emplace_back(file.path, ChangeTimeOf(file.path));
            for (DeadStep& step : cut) {
                if (!step.what.empty()) {
                    try {
                        ReplaceFileAtomically(CutNotePath(step.what),
                                              CutNoteText(step.what, step.attempt, step.whatIdentity));
                    } catch (const FileError&) {
                    }
                }
                std::string told;
                bool stays = false;
                for (const KeptFile& file : kept) {
                    if (std::none_of(step.appends.begin(), step.appends.end(),
                                     [&](const DeadAppend& append) { return append.path == file.path; }))
                        continue;
                    stays = true;
                    if (std::find(step.told.begin(), step.told.end(), file.path) != step.told.end() ||
                        !g_told.insert(step.recordPath + '\n' + file.path).second)
                        continue;
                    told += "t " + Escaped(file.path) + "\n";
                    messages.push_back("В файле " + file.path + " остались записи прерванной обработки" +
                                       (step.what.empty() ? std::string() : " " + step.what) +
                                       ", и их не удаётся убрать: " + file.cause +
                                       ".\r\nОни будут убраны при следующей записи в этот файл, когда причина будет "
                                       "устранена; до тех пор не повторяйте эту обработку, чтобы записи не стояли "
                                       "дважды.");
                }
                if (stays) {
                    // The record stays for the next look; the user is told
                    // of each file once.
                    keeps = true;
                    if (!told.empty() && ::lseek(step.fd, 0, SEEK_END) >= 0 &&
                        ::write(step.fd, told.data(), told.size()) < 0) {
                        // Told again by the next instance: no harm.
                    }
                } else {
                    for (const DeadStep::Keep& keep : step.keeps)
                        ::unlink(keep.kept.c_str());
                    ::unlink(step.recordPath.c_str());
                }
                ::close(step.fd);
                step.fd = -1;
            }
        } catch (...) {
            for (DeadStep& step : dead)
                if (step.fd >= 0)
                    ::close(step.fd);
            return;
        }
        // On a file system that keeps times coarsely (to the millisecond or
        // worse: FAT, exFAT, ext3), a look within the coarsest time step of
        // the folder's last change may miss a record made in the same step:
        // the next one looks again.
        const bool coarse = st.st_mtim.tv_nsec % 1000000 == 0 || st.st_ctim.tv_nsec % 1000000 == 0;
        again = again || (coarse && Nanoseconds(now) - std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)) <
                                        kCoarsestTimeStep);
        g_scan = {true, folder, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim), again,
                  keeps ? Nanoseconds(now) + kRetryPause : 0, std::move(keptFiles)};
    }
    for (const std::string& message : messages)
        ShowMessage(message, MessageButtons::Ok, MessageIcon::Exclamation);
}

// ---- Appends noted -------------------------------------------------------

namespace {

// The last bytes this thread appended through AppendWholeNoted, and where
// they ended: the bytes before the next append to the same place, known
// without reading them.
thread_local struct {
    FileIdentity file;
    std::int64_t to = -1;
    std::string tail;
} t_lastAppend;

// The kAnchorBytes bytes (fewer at the start) of the file, open and locked,
// that stand before the place of an append; empty when they cannot be read.
std::string BytesBefore(File& file, const AppendPlace& place)
{
    const std::int64_t from = std::max<std::int64_t>(place.from - kAnchorBytes, 0);
    if (t_lastAppend.to == place.from && SameFile(t_lastAppend.file, place.file) &&
        static_cast<std::int64_t>(t_lastAppend.tail.size()) == place.from - from)
        return t_lastAppend.tail;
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

// Keeps the end of an append that went to place, before being bytes (its
// line start first), for the anchor of the next.
void KeepLastAppend(const AppendPlace& place, const std::string& before, std::string_view start,
                    const std::string& bytes)
{
    std::string tail = before;
    tail.append(start);
    tail.append(bytes, bytes.size() - std::min<std::size_t>(bytes.size(), kAnchorBytes), std::string::npos);
    if (static_cast<std::int64_t>(tail.size()) > kAnchorBytes)
        tail.erase(0, tail.size() - static_cast<std::size_t>(kAnchorBytes));
    t_lastAppend.file = place.file;
    t_lastAppend.to = place.to;
    t_lastAppend.tail = std::move(tail);
}

} // namespace

void AppendWholeNoted(File& file, const std::string& bytes, const AppendSource* source)
{
    // Held across the append and the look at where it went, so that the
    // bytes before the position are this append's.
    AppendLock lock(file);
    const std::string& path = file.Path();
    std::string before;
    const AppendPlace place = AppendWholeAt(file, bytes, [&](const AppendPlace& coming) {
        if (ResultsStep::Open())
            before = BytesBefore(file, coming);
        ResultsStep::RecordComing(path, coming, bytes, before, source);
    });
    if (ResultsStep::Open()) {
        const std::size_t start = static_cast<std::size_t>(place.to - place.from) - bytes.size();
        KeepLastAppend(place, before, LineStartOf(static_cast<int>(start)), bytes);
    }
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
        t_journal->m_appends.push_back({path, appendedTo, from, to, checksum, {}});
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
    // Another holder may have moved bytes of this work, and said where.
    ResultsStep::TakeMoves();
    auto takeBack = [](const Append& append) {
        if (TakeBackAppend(append.path, append.file, append.from, append.to, append.checksum))
            return true;
        for (auto place = append.earlier.rbegin(); place != append.earlier.rend(); ++place)
            if (TakeBackAppend(append.path, place->file, place->from, place->to, append.checksum))
                return true;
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
    RecoverCutSteps();
    m_earlierCuts = ReadCutNote(m_what);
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

void ResultsStep::OpenRecord()
{
    const std::string folder = StepFolder();
    if (folder.empty())
        return;
    // The user's alone: another user's record is never honoured, and a
    // folder that others may write is made the user's own.
    if (::mkdir(folder.c_str(), 0700) != 0) {
        const int error = errno;
        struct stat st {};
        if (error != EEXIST)
            throw FileError(folder, SystemErrorText(error));
        if (::lstat(folder.c_str(), &st) != 0)
            throw FileError(folder, SystemErrorText(errno));
        if (!S_ISDIR(st.st_mode))
            throw FileError(folder, SystemErrorText(ENOTDIR));
        if (st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
            ::chmod(folder.c_str(), 0700);
    }
    for (int tries = 0;; ++tries) {
        const std::string name = m_id + kRecordSuffix;
        const std::string path = folder + name;
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw FileError(folder, SystemErrorText(errno));
        // Locked before any other instance can take it for a dead one. A
        // look that took it, empty, for one a kill cut has removed it: the
        // step starts a record of another name.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat opened {}, named {};
        if (::fstat(fd, &opened) != 0 || ::lstat(path.c_str(), &named) != 0 || opened.st_ino != named.st_ino ||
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
    // The file of the work as it is now: a note that the step was cut
    // counts only for this file.
    WriteRecord(std::string(kRecordHeader) + "\nwhat " + Escaped(m_what) + "\nattempt " +
                std::to_string(m_earlierCuts + 1) + "\n" +
                (m_what.empty() ? std::string() : "file " + Escaped(WhatIdentity(m_what)) + "\n"));
}

void ResultsStep::WriteRecord(const std::string& lines)
{
    if (m_outer) {
        m_outer->WriteRecord(lines);
        return;
    }
    if (!m_recordError.empty())
        throw FileError(StepFolder(), m_recordError);
    if (m_fd < 0)
        return;
    std::size_t done = 0;
    while (done < lines.size()) {
        const ssize_t n = ::write(m_fd, lines.data() + done, lines.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw FileError(StepFolder(), n < 0 ? SystemErrorText(errno) : "nothing written");
        done += static_cast<std::size_t>(n);
    }
}

bool ResultsStep::TakeMoves()
{
    ResultsStep* root = t_step;
    while (root && root->m_outer)
        root = root->m_outer;
    struct stat st {};
    if (!root || root->m_fd < 0 || ::fstat(root->m_fd, &st) != 0 || st.st_size <= root->m_movesReadTo ||
        st.st_size > kMaxRecordBytes)
        return false;
    const std::string text = RecordText(root->m_fd, root->m_movesReadTo, st.st_size);
    const std::size_t whole = text.rfind('\n');
    if (whole == std::string::npos)
        return false;
    root->m_movesReadTo += static_cast<std::int64_t>(whole + 1);
    bool any = false;
    for (std::size_t start = 0; start <= whole;) {
        const std::size_t end = text.find('\n', start);
        const std::vector<std::string_view> f = Fields(std::string_view(text.data() + start, end - start));
        start = end + 1;
        Move move;
        if (!ParseMove(f, move))
            continue;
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

void ResultsStep::RecordAnew()
{
    ResultsStep* root = this;
    while (root->m_outer)
        root = root->m_outer;
    if (root->m_fd < 0)
        return;
    std::string lines = "r\n";
    for (AppendJournal* journal = t_journal; journal; journal = journal->m_outer) {
        for (const AppendJournal::Append& append : journal->m_appends) {
            for (const AppendJournal::Place& place : append.earlier)
                lines += AppendLine(append.path, place.file, place.from, place.to, append.checksum);
            lines += AppendLine(append.path, append.file, append.from, append.to, append.checksum);
        }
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
    if (t_recordName == name)
        t_recordName.clear();
    std::lock_guard<std::mutex> guard(g_ownMutex);
    g_ownRecords.erase(name);
}

void ResultsStep::RemoveCutNote()
{
    if (!m_what.empty() && !m_outer && !StepFolder().empty())
        RemoveFile(CutNotePath(m_what));
}

bool ResultsStep::Open()
{
    return t_step != nullptr;
}

void ResultsStep::RecordComing(const std::string& path, const AppendPlace& place, const std::string& bytes,
                               const std::string& before, const AppendSource* source)
{
    if (!t_step)
        return;
    std::string lines = AppendLine(path, place.file, place.from, place.to, place.checksum);
    const std::int64_t length = place.to - place.from;
    const std::int64_t start = length - static_cast<std::int64_t>(bytes.size());
    // What a torn append is told by: the bytes of a small one, the source of
    // a large one.
    if (start >= 0 && start <= 2) {
        if (length <= kMaxRecordedBytes)
            lines += "b " + std::to_string(start) + " " + Escaped(before) + " " +
                     Escaped(std::string(LineStartOf(static_cast<int>(start))) + bytes) + "\n";
        else if (source)
            lines += "s " + std::to_string(start) + " " + Escaped(before) + " " + std::to_string(source->file.device) + " " +
                     std::to_string(source->file.inode) + " " + std::to_string(source->from) + " " +
                     Escaped(source->path) + "\n";
    }
    t_step->WriteRecord(lines);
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
        m_outer->m_keeps.insert(m_outer->m_keeps.end(), m_keeps.begin(), m_keeps.end());
        return;
    }
    RemoveCutNote();
    if (m_commits.empty() && m_keeps.empty()) {
        CloseRecord(true);
        return;
    }
    try {
        WriteRecord("d\n");
        for (const Keep& keep : m_keeps)
            FinishKeep(keep.kept, keep.path, keep.before);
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
    // The live steps' bytes are still in the file they were made from.
    for (const Keep& keep : m_keeps)
        ::unlink(keep.kept.c_str());
    std::vector<std::string> kept = m_journal.TakeBack();
    if (!m_outer) {
        RemoveCutNote();
        CloseRecord(true);
    }
    return kept;
}

} // namespace platform

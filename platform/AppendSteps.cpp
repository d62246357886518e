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

constexpr const char* kRecordHeader = "orvela step 1";
constexpr const char* kRecordSuffix = ".step";
constexpr const char* kCutNoteSuffix = ".cut";
// A record larger than this is no record of the program's.
constexpr std::int64_t kMaxRecordBytes = std::int64_t{64} << 20;
// An append up to this long is written to the record with its bytes.
constexpr std::int64_t kMaxRecordedBytes = std::int64_t{64} << 10;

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

// Whether path names a file in folder, and not through "..".
bool IsInFolder(const std::string& path, const std::string& folder)
{
    return !folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path.find("/../") == std::string::npos && path.find("/./") == std::string::npos &&
           path.compare(path.size() - 3, 3, "/..") != 0;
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
    // The append the next line may describe, and whether the record's last
    // append is one of those kept.
    DeadAppend* described = nullptr;
    bool lastKept = false;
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
            lastKept = IsResultsFile(append.path);
            if (lastKept) {
                step.appends.push_back(std::move(append));
                described = &step.appends.back();
            }
        } else if ((f[0] == "b" && f.size() == 3) || (f[0] == "s" && f.size() == 6)) {
            // What the append of the line before is made of.
            int length = 0;
            if (!ParseNumber(f[1], length) || length < 0 || length > 2)
                return false;
            DeadAppend scratch;
            DeadAppend& append = described ? *described : scratch;
            append.startLength = length;
            if (f[0] == "b") {
                if (!Unescaped(f[2], append.bytes) ||
                    static_cast<std::int64_t>(append.bytes.size()) != append.to - append.from ||
                    append.bytes.compare(0, static_cast<std::size_t>(length), LineStartOf(length)) != 0 ||
                    AppendChecksum(append.bytes) != append.checksum)
                    return false;
                append.hasBytes = true;
            } else {
                if (!ParseNumber(f[2], append.source.file.device) || !ParseNumber(f[3], append.source.file.inode) ||
                    !ParseNumber(f[4], append.source.from) || append.source.from < 0 ||
                    !Unescaped(f[5], append.source.path))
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
        } else if (f[0] == "r" && f.size() == 1) {
            step.appends.clear();
            described = nullptr;
            lastKept = false;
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
    if (lastKept)
        step.appends.back().last = true;
    return !first;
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
// found by its bytes alone, at the start of a line, in one place only, a
// torn one at least a line or kShortestFound bytes long. None when it is
// not found, or found in more places than one.
constexpr std::size_t kShortestFound = 16;
bool FoundRange(const std::string& text, const DeadAppend& append, Proven& found)
{
    std::string expected;
    const std::int64_t length = append.to - append.from;
    if (length > kMaxComparedBytes || append.startLength < 0 ||
        !ExpectedBytes(append, static_cast<std::size_t>(length), expected))
        return false;
    const std::string_view body = std::string_view(expected).substr(static_cast<std::size_t>(append.startLength));
    if (body.empty())
        return false;
    std::int64_t best = 0;
    std::size_t at = 0, places = 0;
    for (std::size_t p = 0; p < text.size(); p = text.find('\n', p) == std::string::npos ? text.size()
                                                                                         : text.find('\n', p) + 1) {
        if (text[p] != body[0])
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
    if (IsCutBeforeFirstLine(text)) {
        // Its holder locks a new record before it looks whether it still
        // stands, so none that lives is removed here.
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
    // records that keep work to do.
    bool again = false;
} g_scan;

// A time of the file system in nanoseconds.
std::int64_t Nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

// The coarsest time step of the file systems a data folder may be on (FAT
// keeps times to two seconds): a folder changed within it of a look may
// change again with the same time.
constexpr std::int64_t kCoarsestTimeStep = std::int64_t{2} * 1000000000;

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
    std::vector<std::string> messages;
    {
        std::lock_guard<std::mutex> guard(g_scanMutex);
        // A record that appears changes the folder; one whose holder dies
        // does not, so a folder with records of others is looked into every
        // time. The change time catches a time set back.
        if (g_scan.valid && !g_scan.again && g_scan.folder == folder && g_scan.modified == Nanoseconds(st.st_mtim) &&
            g_scan.changed == Nanoseconds(st.st_ctim))
            return;
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        t_recovering = true;
        struct Reset {
            ~Reset() { t_recovering = false; }
        } reset;
        bool again = false;
        std::vector<DeadStep> dead;
        try {
            if (DIR* dir = ::opendir(folder.c_str())) {
                while (const dirent* entry = ::readdir(dir)) {
                    const std::string name = entry->d_name;
                    if (name.size() <= std::char_traits<char>::length(kRecordSuffix) ||
                        name.compare(name.size() - 5, 5, kRecordSuffix) != 0 || IsOwnRecord(name))
                        continue;
                    DeadStep step;
                    const std::string id =
                        name.substr(0, name.size() - std::char_traits<char>::length(kRecordSuffix));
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
                    for (const auto& [aside, target] : step.commits)
                        FinishCommit(aside, target);
                    ::unlink(step.recordPath.c_str());
                } catch (const FileError&) {
                    // The aside stays named in the record for the next look.
                    again = true;
                }
                ::close(step.fd);
                step.fd = -1;
            }
            const std::vector<KeptFile> kept = TakeBackDeadAppends(cut);
            for (DeadStep& step : cut) {
                if (!step.what.empty()) {
                    try {
                        ReplaceFileAtomically(CutNotePath(step.what),
                                              CutNoteText(step.what, step.attempt, step.whatIdentity));
                    } catch (const FileError&) {
                    }
                }
                std::string told;
                bool keeps = false;
                for (const KeptFile& file : kept) {
                    if (std::none_of(step.appends.begin(), step.appends.end(),
                                     [&](const DeadAppend& append) { return append.path == file.path; }))
                        continue;
                    keeps = true;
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
                if (keeps) {
                    // The record stays for the next look; the user is told
                    // of each file once.
                    again = true;
                    if (!told.empty() && ::lseek(step.fd, 0, SEEK_END) >= 0 &&
                        ::write(step.fd, told.data(), told.size()) < 0) {
                        // Told again by the next instance: no harm.
                    }
                } else {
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
        // A look within the coarsest time step of the folder's last change
        // may miss a record made in the same step: the next one looks again.
        again = again || Nanoseconds(now) - std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)) <
                             kCoarsestTimeStep;
        g_scan = {true, folder, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim), again};
    }
    for (const std::string& message : messages)
        ShowMessage(message, MessageButtons::Ok, MessageIcon::Exclamation);
}

// ---- Appends noted -------------------------------------------------------

void AppendWholeNoted(File& file, const std::string& bytes, const AppendSource* source)
{
    // Held across the append and the look at where it went, so that the
    // bytes before the position are this append's.
    AppendLock lock(file);
    const std::string& path = file.Path();
    const AppendPlace place = AppendWholeAt(file, bytes, [&](const AppendPlace& coming) {
        ResultsStep::RecordComing(path, coming, bytes, source);
    });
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

void ResultsStep::RecordComing(const std::string& path, const AppendPlace& place, const std::string& bytes,
                               const AppendSource* source)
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
            lines += "b " + std::to_string(start) + " " + Escaped(std::string(LineStartOf(static_cast<int>(start))) +
                                                                  bytes) + "\n";
        else if (source)
            lines += "s " + std::to_string(start) + " " + std::to_string(source->file.device) + " " +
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

#include "platform/steps/StepRecord.h"
#include "platform/IoSeam.h"

#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/SystemErrors.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace platform {

std::string StepFolder()
{
    return DataFolder().empty() ? std::string() : DataFolder() + "steps/";
}

std::string StepFolderInPlace()
{
    const std::string folder = StepFolder();
    struct stat st {};
    if (folder.empty() || io::Lstat(folder.substr(0, folder.size() - 1).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    return folder;
}

namespace steps {

bool SameFile(const FileIdentity& a, const FileIdentity& b)
{
    return a.device == b.device && a.inode == b.inode;
}

std::string Escaped(std::string_view text)
{
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() + text.size() / 16);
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

namespace {

// The bytes of an append, the last field of its line, put at the end of
// out: only what would end or break the line, and '%', is escaped, so that
// a record of text is little larger than the text.
void AppendEscapedBytes(std::string& out, std::string_view bytes)
{
    static const char* const kHex = "0123456789ABCDEF";
    auto plain = [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u >= 0x20 && u != 0x7f && c != '%';
    };
    out.reserve(out.size() + bytes.size() + bytes.size() / 16 + 1);
    for (auto at = bytes.begin(); at != bytes.end();) {
        // Runs of plain bytes go in whole: a record of text is mostly them.
        const auto end = std::find_if_not(at, bytes.end(), plain);
        out.append(at, end);
        if (end == bytes.end())
            break;
        const auto u = static_cast<unsigned char>(*end);
        out += '%';
        out += kHex[u >> 4];
        out += kHex[u & 15];
        at = end + 1;
    }
}

} // namespace

bool Unescaped(std::string_view field, std::string& out)
{
    out.clear();
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '%') {
            const std::size_t end = std::min(field.find('%', i), field.size());
            out.append(field, i, end - i);
            i = end - 1;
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
    // Written with every append's lines: by hand, not through a format.
    static const char* const kDigits = "0123456789abcdef";
    std::string text(16, '0');
    for (std::size_t at = 16; at-- > 0; value >>= 4)
        text[at] = kDigits[value & 15];
    return text;
}

namespace {

constexpr std::uint64_t kWordMultiplier = 0xf07c0cec1381ff4bull;
constexpr std::uint64_t kLaneMultiplier = 0xc037c489346fc183ull;
constexpr std::uint64_t kSpreadMultiplier = 0x870b24988d27d1fdull;
constexpr std::uint64_t kNoteSeed = 0xcb2a3fbea0e180e7ull;

// A word taken into a lane. For a given word each step maps lanes one to
// one, so lanes that took different words stay different whatever follows.
std::uint64_t TakeWord(std::uint64_t lane, std::uint64_t word)
{
    lane = (lane ^ word) * kWordMultiplier;
    return lane ^ (lane >> 29);
}

// The word of the bytes at p, read little-endian on every machine: where
// that is the machine's own order, one load.
std::uint64_t WordAt(const char* p)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    } else {
        return ReadLE<std::uint64_t>(p);
    }
}

// Every bit of x carried into every bit of the result, one to one.
std::uint64_t Spread(std::uint64_t x)
{
    x ^= x >> 32;
    x *= kSpreadMultiplier;
    x ^= x >> 29;
    x *= kLaneMultiplier;
    return x ^ (x >> 32);
}

} // namespace

std::uint64_t NoteChecksum(std::string_view bytes)
{
    // Four lanes, word i into lane i % 4, so that the multiplications of
    // one lane wait on the others' no longer than on their own.
    std::uint64_t lanes[4] = {kNoteSeed, kNoteSeed ^ kWordMultiplier, kNoteSeed ^ kLaneMultiplier,
                              kNoteSeed ^ kSpreadMultiplier};
    const std::size_t words = bytes.size() / 8;
    std::size_t i = 0;
    for (; i + 4 <= words; i += 4)
        for (std::size_t lane = 0; lane < 4; ++lane)
            lanes[lane] = TakeWord(lanes[lane], WordAt(bytes.data() + 8 * (i + lane)));
    for (; i < words; ++i)
        lanes[i % 4] = TakeWord(lanes[i % 4], WordAt(bytes.data() + 8 * i));
    // The bytes after the last whole word, as a word padded with zeros: the
    // length, summed too, tells them from bytes that end in zeros.
    std::uint64_t last = 0;
    for (std::size_t at = 8 * words; at < bytes.size(); ++at)
        last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at])) << (8 * (at - 8 * words));
    lanes[words % 4] = TakeWord(lanes[words % 4], last);
    std::uint64_t sum = Spread(kNoteSeed ^ static_cast<std::uint64_t>(bytes.size()));
    for (const std::uint64_t lane : lanes)
        sum = Spread(sum ^ Spread(lane)) * kWordMultiplier;
    return Spread(sum);
}

std::uint64_t BeforeChecksum(BeforeSum sum, std::string_view before)
{
    return sum == BeforeSum::Words ? NoteChecksum(before) : AppendChecksum(before);
}

std::string_view LineStartOf(int length)
{
    return length == 2 ? std::string_view("\r\n") : length == 1 ? std::string_view("\n") : std::string_view();
}

namespace {

std::string Number(std::int64_t value)
{
    return std::to_string(value);
}

std::string Number(std::uint64_t value)
{
    return std::to_string(value);
}

std::string FileFields(const FileIdentity& file)
{
    return Number(file.device) + " " + Number(file.inode);
}

bool ParseNumber(std::string_view field, auto& value)
{
    const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
    return error == std::errc() && end == field.data() + field.size();
}

bool ParseFile(std::string_view device, std::string_view inode, FileIdentity& file)
{
    return ParseNumber(device, file.device) && ParseNumber(inode, file.inode);
}

// The fields of a line; the last of at most `most` takes the rest of it.
std::vector<std::string_view> Fields(std::string_view line, std::size_t most = SIZE_MAX)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = fields.size() + 1 >= most ? std::string_view::npos : line.find(' ', start);
        fields.push_back(line.substr(start, space == std::string_view::npos ? space : space - start));
        if (space == std::string_view::npos)
            return fields;
        start = space + 1;
    }
}

bool ParseMove(const std::vector<std::string_view>& f, RecordedMove& move)
{
    return f[0] == "m" && f.size() == 8 && ParseFile(f[1], f[2], move.before) && ParseNumber(f[3], move.from) &&
           ParseNumber(f[4], move.to) && ParseFile(f[5], f[6], move.after) && ParseNumber(f[7], move.at) &&
           move.from >= 0 && move.at >= 0 && move.to >= move.from;
}

bool Names(const RecordedAppend& append, const FileIdentity& file, std::int64_t from, std::int64_t to)
{
    return SameFile(append.file, file) && append.from == from && append.to == to;
}

// The length of the line start of a small append that bytes [from, to) of
// file name without it (a holder that put the append at a line start of
// another file left its line start behind); 0 when they do not.
int NamesWithoutItsLineStart(const RecordedAppend& append, const FileIdentity& file, std::int64_t from,
                             std::int64_t to)
{
    if (!append.hasBytes || !SameFile(append.file, file) || append.to != to || from >= to)
        return 0;
    const std::string_view bytes(append.bytes);
    const int start = append.startLength >= 0 ? append.startLength
                      : bytes.starts_with("\r\n")   ? 2
                      : bytes.starts_with('\n')     ? 1
                                                    : 0;
    return start > 0 && append.from + start == from ? start : 0;
}

// Whether path names a file in folder, and not through "..".
bool IsInFolder(const std::string& path, const std::string& folder)
{
    const std::string_view name(path);
    return !folder.empty() && name.size() > folder.size() && name.starts_with(folder) &&
           name.find("/../") == std::string_view::npos && name.find("/./") == std::string_view::npos &&
           !name.ends_with("/..") && !name.ends_with("/.");
}

// Reads the "b" line that tells what the small append of the line before
// it is made of: its line start's length, the bytes before it and the
// bytes.
bool ParseBytes(const std::vector<std::string_view>& f, RecordedAppend& append)
{
    int length = 0;
    if (!ParseNumber(f[1], length) || length < 0 || length > 2)
        return false;
    if (!Unescaped(f[2], append.anchor) || static_cast<std::int64_t>(append.anchor.size()) > kAnchorBytes ||
        static_cast<std::int64_t>(append.anchor.size()) > append.from)
        return false;
    if (!Unescaped(f[3], append.bytes) || static_cast<std::int64_t>(append.bytes.size()) != append.to - append.from ||
        append.bytes.compare(0, static_cast<std::size_t>(length), LineStartOf(length)) != 0 ||
        !append.hasChecksum || AppendChecksum(append.bytes) != append.checksum)
        return false;
    append.startLength = length;
    append.hasAnchor = true;
    append.hasBytes = true;
    return true;
}

// Reads the "h" line of a large append: its line start's length and the
// bytes before it.
bool ParseHead(const std::vector<std::string_view>& f, RecordedAppend& append)
{
    int length = 0;
    if (f.size() != 3 || !ParseNumber(f[1], length) || length < 0 || length > 2)
        return false;
    if (!Unescaped(f[2], append.anchor) || static_cast<std::int64_t>(append.anchor.size()) > kAnchorBytes ||
        static_cast<std::int64_t>(append.anchor.size()) > append.from)
        return false;
    append.startLength = length;
    append.hasAnchor = true;
    append.large = true;
    return true;
}

// Reads the "p" or "q" line that follows the "a" line of an append, before
// its "b" or "h" line: the length of the bytes that stood before it (no
// more than its place; none when they could not be read) and their
// checksum by sum.
bool ParseBefore(const std::vector<std::string_view>& f, BeforeSum sum, RecordedAppend& append)
{
    std::int64_t length = 0;
    if (f.size() != 3 || !ParseNumber(f[1], length) || length < 0 || length > kBeforeBytes || length > append.from)
        return false;
    const auto [next, error] = std::from_chars(f[2].data(), f[2].data() + f[2].size(), append.beforeChecksum, 16);
    if (error != std::errc() || next != f[2].data() + f[2].size())
        return false;
    append.beforeLength = length;
    append.beforeSum = sum;
    append.hasBefore = true;
    return true;
}

// Reads an "l" line: the next block of the large append before it.
bool ParseBlock(const std::vector<std::string_view>& f, RecordedAppend& append)
{
    RecordedBlock block;
    if (f.size() != 3 || !ParseNumber(f[1], block.length) || block.length <= 0)
        return false;
    const auto [next, error] = std::from_chars(f[2].data(), f[2].data() + f[2].size(), block.checksum, 16);
    if (error != std::errc() || next != f[2].data() + f[2].size())
        return false;
    std::int64_t covered = 0;
    for (const RecordedBlock& before : append.blocks)
        covered += before.length;
    if (covered + block.length > append.to - append.from)
        return false;
    append.blocks.push_back(block);
    return true;
}

bool ParseAppend(const std::vector<std::string_view>& f, RecordedAppend& append)
{
    if (f.size() != 7 || !ParseFile(f[1], f[2], append.file) || !ParseNumber(f[3], append.from) ||
        !ParseNumber(f[4], append.to) || append.from < 0 || append.to < append.from)
        return false;
    if (f[5] != "-") {
        const auto [next, error] = std::from_chars(f[5].data(), f[5].data() + f[5].size(), append.checksum, 16);
        if (error != std::errc() || next != f[5].data() + f[5].size())
            return false;
        append.hasChecksum = true;
    }
    return Unescaped(f[6], append.path);
}

// The first line: 3, 2 or 1 for a header of that version, 0 for none.
int VersionOf(std::string_view line)
{
    if (line == kRecordHeader)
        return 3;
    if (line == kEarlierRecordHeader2)
        return 2;
    return line == kEarlierRecordHeader1 ? 1 : 0;
}

} // namespace

bool StepRecord::TellsOf(Told what, const std::string& path) const
{
    return std::find(told.begin(), told.end(), std::make_pair(what, path)) != told.end();
}

std::string HeaderLine()
{
    return std::string(kRecordHeader) + "\n";
}

namespace {

// The last kAnchorBytes of the bytes before an append, which its "b" or
// "h" line keeps.
std::string AnchorOf(std::string_view before)
{
    return Escaped(before.substr(before.size() - std::min<std::size_t>(before.size(), kAnchorBytes)));
}

// The "q" line of an append: how many bytes before it stood there as it
// was made, and their NoteChecksum.
std::string BeforeLine(std::string_view before)
{
    return "q " + std::to_string(before.size()) + " " + Hex(NoteChecksum(before)) + "\n";
}

} // namespace

std::string AppendLines(const std::string& path, const AppendPlace& place, int start, std::string_view before,
                        std::string_view bytes)
{
    // The "q" line before the "b" line: a kill that tears the lines leaves
    // no append with its bytes that does not say what stood before it.
    std::string lines = "a " + FileFields(place.file) + " " + Number(place.from) + " " + Number(place.to) + " " +
                        Hex(place.checksum) + " " + Escaped(path) + "\n" + BeforeLine(before) + "b " +
                        std::to_string(start) + " " + AnchorOf(before) + " ";
    AppendEscapedBytes(lines, bytes);
    lines += '\n';
    return lines;
}

std::string LargeAppendLines(const std::string& path, const AppendPlace& place, int start, std::string_view before)
{
    return "a " + FileFields(place.file) + " " + Number(place.from) + " " + Number(place.to) + " - " + Escaped(path) +
           "\n" + BeforeLine(before) + "h " + std::to_string(start) + " " + AnchorOf(before) + "\n";
}

std::string BlockLine(std::int64_t length, std::uint64_t checksum)
{
    return "l " + std::to_string(length) + " " + Hex(checksum) + "\n";
}

std::string MoveLine(const RecordedMove& move)
{
    return "m " + FileFields(move.before) + " " + Number(move.from) + " " + Number(move.to) + " " +
           FileFields(move.after) + " " + Number(move.at) + "\n";
}

std::string WrittenWholeLine(const FileIdentity& replaced, const AppendPlace& place)
{
    return "w " + FileFields(place.file) + " " + Number(place.from) + " " + FileFields(replaced) + "\n";
}

std::string TakenBackLine(const FileIdentity& file, std::int64_t from, std::int64_t to)
{
    return "x " + FileFields(file) + " " + Number(from) + " " + Number(to) + "\n";
}

std::string CutLine(const FileIdentity& file, std::int64_t from, std::int64_t to, const FileIdentity& of, bool made)
{
    return "u " + FileFields(file) + " " + Number(from) + " " + Number(to) + " " + FileFields(of) +
           (made ? " 1\n" : " 0\n");
}

std::string CommitLine(const std::string& aside, const std::string& target)
{
    return "c " + Escaped(aside) + " " + (target.empty() ? std::string("-") : Escaped(target)) + "\n";
}

std::string UndoneLine(const std::string& aside, const std::string& path)
{
    return "n " + Escaped(aside) + " " + Escaped(path) + "\n";
}

std::string LeftAsideName(const std::string& path, const std::string& id)
{
    return path + "." + id + ".changed";
}

std::string KeepLine(const RecordedKeep& keep)
{
    return "k " + Escaped(keep.kept) + " " + Escaped(keep.path) + " " + FileFields(keep.before) + " " +
           Number(keep.before.length) + "\n";
}

std::string GoesLine(const std::string& path)
{
    return "g " + Escaped(path) + "\n";
}

std::string DoneLine()
{
    return "d\n";
}

std::string ToldLine(Told what, const std::string& path)
{
    return std::string(what == Told::Blocked ? "t b " : "t d ") + Escaped(path) + "\n";
}

std::string ToldBytesLine(const RecordedTold& told)
{
    return "t s " + FileFields(told.file) + " " + Number(told.from) + " " + Number(told.to) + " " +
           Hex(told.checksum) + " " + Escaped(told.path) + "\n";
}

namespace {

// The step names a set-aside (its kept file, its commit) once the appends
// before it are written: a kill tore none of them.
void WrittenWhole(StepRecord& record)
{
    for (RecordedAppend& append : record.appends)
        append.last = false;
}

// What reading a record holds from one line to the next.
struct LineReader {
    LineReader(int version, const std::string& id, StepRecord& record) : version(version), id(id), record(record) {}
    int version = 0;
    const std::string& id;
    StepRecord& record;
    // The append that a "b", "h" or "l" line may describe: the index of one
    // in record, kOtherFile for the one in notResults, kNone for none.
    static constexpr std::size_t kNone = SIZE_MAX, kOtherFile = SIZE_MAX - 1;
    std::size_t described = kNone;
    // The one the line before left described, for the line being read.
    std::size_t previous = kNone;
    // Appends of other files than results, read for their "b" lines alone.
    std::vector<RecordedAppend> notResults;
    std::size_t order = 0;
    // The places written whole into a new file ("w" lines), with the file
    // each new file was to replace, for the append lines that name them.
    struct Replacing {
        FileIdentity file;
        std::int64_t from = 0;
        FileIdentity replaced;
    };
    std::vector<Replacing> replacing;

    bool Earlier() const { return version < 3; }
    RecordedAppend* Previous()
    {
        if (previous == kNone)
            return nullptr;
        return previous == kOtherFile ? &notResults.front() : &record.appends[previous];
    }
};

using LineFields = std::vector<std::string_view>;

bool ReadAppendLine(LineReader& r, const LineFields& f)
{
    RecordedAppend append;
    if (!ParseAppend(f, append) || (r.Earlier() && !append.hasChecksum))
        return false;
    StepRecord& record = r.record;
    append.order = r.order++;
    for (RecordedAppend& before : record.appends)
        before.last = false;
    append.last = std::none_of(record.writtenWhole.begin(), record.writtenWhole.end(), [&](const auto& whole) {
        return SameFile(whole.first, append.file) && whole.second == append.from;
    });
    for (const LineReader::Replacing& whole : r.replacing)
        if (SameFile(whole.file, append.file) && whole.from == append.from) {
            append.writtenWhole = true;
            append.replaces = whole.replaced;
        }
    if (IsResultsFile(append.path)) {
        if (std::find(record.appendedTo.begin(), record.appendedTo.end(), append.path) == record.appendedTo.end())
            record.appendedTo.push_back(append.path);
        record.appends.push_back(std::move(append));
        r.described = record.appends.size() - 1;
    } else {
        r.notResults.assign(1, std::move(append));
        r.described = LineReader::kOtherFile;
    }
    return true;
}

// A "p" or "q" line leaves its append described for the "b" or "h" line
// after it, also when it does not read: that costs only itself.
bool ReadBeforeLineBy(LineReader& r, const LineFields& f, BeforeSum sum)
{
    RecordedAppend* append = r.Previous();
    if (!append || append->hasBytes || append->large)
        return false;
    r.described = r.previous;
    return !append->hasBefore && ParseBefore(f, sum, *append);
}

bool ReadBeforeLine(LineReader& r, const LineFields& f)
{
    return ReadBeforeLineBy(r, f, BeforeSum::Bytes);
}

bool ReadNoteLine(LineReader& r, const LineFields& f)
{
    return ReadBeforeLineBy(r, f, BeforeSum::Words);
}

bool ReadBytesLine(LineReader& r, const LineFields& f)
{
    RecordedAppend* append = r.Previous();
    return f.size() == 4 && append && !append->hasBytes && !append->large && ParseBytes(f, *append);
}

// Only an "l" line may follow an "h" or "l" line and still describe.
bool ReadHeadLine(LineReader& r, const LineFields& f)
{
    RecordedAppend* append = r.Previous();
    if (!append || append->hasBytes || append->large || append->hasChecksum || !ParseHead(f, *append))
        return false;
    r.described = r.previous;
    return true;
}

bool ReadBlockLine(LineReader& r, const LineFields& f)
{
    RecordedAppend* append = r.Previous();
    if (!append || !append->large || !ParseBlock(f, *append))
        return false;
    r.described = r.previous;
    return true;
}

bool ReadMoveLine(LineReader& r, const LineFields& f)
{
    // Moved bytes may stand at the new place or still at the old: whichever
    // file is at the path tells which.
    RecordedMove move;
    if (!ParseMove(f, move))
        return false;
    StepRecord& record = r.record;
    // A move of no bytes: the versions before said so that the append its
    // lines name next at that place was written whole (WrittenWholeLine).
    if (move.from == move.to) {
        record.writtenWhole.emplace_back(move.after, move.at);
        r.replacing.push_back({move.after, move.at, move.before});
        return true;
    }
    const std::size_t count = record.appends.size();
    for (std::size_t i = 0; i < count; ++i) {
        const bool whole = Names(record.appends[i], move.before, move.from, move.to);
        const int startLeft = whole ? 0 : NamesWithoutItsLineStart(record.appends[i], move.before, move.from, move.to);
        if (!whole && startLeft == 0)
            continue;
        RecordedAppend moved = record.appends[i];
        if (startLeft > 0) {
            // Its bytes after the line start, which stayed behind.
            moved.bytes.erase(0, static_cast<std::size_t>(startLeft));
            moved.startLength = 0;
            moved.hasChecksum = true;
            moved.checksum = AppendChecksum(moved.bytes);
        }
        // Moved, its bytes stood: no cut took them. What stood before its
        // place is not what stands before the place it moved to.
        moved.cut = false;
        moved.hasBefore = false;
        moved.file = move.after;
        moved.from = move.at;
        moved.to = move.at + (move.to - move.from);
        // A copy in the same file is where the append landed: the place
        // written first was never its.
        if (SameFile(move.before, move.after)) {
            record.appends[i] = std::move(moved);
        } else {
            // What stands before it in the file after is other pieces that
            // the holder kept, not the bytes it was made behind: its place
            // there, which the holder gave under the file's lock, is proof
            // enough of a torn start.
            moved.hasAnchor = false;
            moved.anchor.clear();
            moved.writtenWhole = false;
            record.appends.push_back(std::move(moved));
        }
    }
    return true;
}

// "w": the append its lines name next at that place was written whole into
// a new file (WrittenWholeLine), the file it replaced after it.
bool ReadWrittenWholeLine(LineReader& r, const LineFields& f)
{
    FileIdentity file, replaced;
    std::int64_t from = 0;
    if (f.size() != 6 || !ParseFile(f[1], f[2], file) || !ParseNumber(f[3], from) || from < 0 ||
        !ParseFile(f[4], f[5], replaced))
        return false;
    r.record.writtenWhole.emplace_back(file, from);
    r.replacing.push_back({file, from, replaced});
    return true;
}

bool ReadTakenBackLine(LineReader& r, const LineFields& f)
{
    FileIdentity file;
    std::int64_t from = 0, to = 0;
    if (f.size() != 5 || !ParseFile(f[1], f[2], file) || !ParseNumber(f[3], from) || !ParseNumber(f[4], to))
        return false;
    auto& appends = r.record.appends;
    const auto taken = std::stable_partition(appends.begin(), appends.end(),
                                             [&](const RecordedAppend& append) { return !Names(append, file, from, to); });
    // What stood before them still stood before the step's later appends.
    for (auto append = taken; append != appends.end(); ++append)
        if (append->hasBefore) {
            append->bytes.clear();
            append->blocks.clear();
            r.record.takenBack.push_back(std::move(*append));
        }
    appends.erase(taken, appends.end());
    return true;
}

bool ReadCutLine(LineReader& r, const LineFields& f)
{
    FileIdentity file, of;
    std::int64_t from = 0, to = 0;
    if (f.size() != 8 || !ParseFile(f[1], f[2], file) || !ParseNumber(f[3], from) || !ParseNumber(f[4], to) ||
        !ParseFile(f[5], f[6], of) || (f[7] != "1" && f[7] != "0"))
        return false;
    for (RecordedAppend& append : r.record.appends)
        if (Names(append, file, from, to)) {
            append.cut = f[7] == "1";
            append.cutOf = of;
        }
    return true;
}

bool ReadCommitLine(LineReader& r, const LineFields& f)
{
    std::string aside, target;
    if (f.size() != 3 || !Unescaped(f[1], aside) || !Unescaped(f[2], target))
        return false;
    if (target == "-")
        target.clear();
    if (!IsOwnCommit(aside, target, r.id))
        return false;
    r.record.commits.emplace_back(std::move(aside), std::move(target));
    WrittenWhole(r.record);
    return true;
}

// Only an aside of the record's own commits, set aside from a results file
// in the same folder whose name it begins with: the look moves it back
// there, or beside it, and nowhere else.
bool ReadUndoneLine(LineReader& r, const LineFields& f)
{
    RecordedUndone undone;
    if (f.size() != 3 || !Unescaped(f[1], undone.aside) || !Unescaped(f[2], undone.path) ||
        !IsResultsFile(undone.path) || !undone.aside.starts_with(undone.path + ".") ||
        undone.aside.find('/', undone.path.size()) != std::string::npos)
        return false;
    auto& commits = r.record.commits;
    const auto of = [&](const auto& commit) { return commit.first == undone.aside; };
    if (std::none_of(commits.begin(), commits.end(), of))
        return false;
    std::erase_if(commits, of);
    r.record.undone.push_back(std::move(undone));
    return true;
}

bool ReadKeepLine(LineReader& r, const LineFields& f)
{
    // The first version did not say the length the file had.
    if (f.size() != 6 && (r.version != 1 || f.size() != 5))
        return false;
    RecordedKeep keep;
    keep.before.length = -1;
    if (!Unescaped(f[1], keep.kept) || !Unescaped(f[2], keep.path) || !ParseFile(f[3], f[4], keep.before) ||
        (f.size() == 6 && !ParseNumber(f[5], keep.before.length)))
        return false;
    if (!IsOwnAside(keep.kept, r.id) || !IsResultsFile(keep.path))
        return false;
    r.record.keeps.push_back(std::move(keep));
    WrittenWhole(r.record);
    return true;
}

bool ReadGoesLine(LineReader& r, const LineFields& f)
{
    std::string path;
    const std::string folder = StepFolder();
    if (f.size() != 2 || !Unescaped(f[1], path) || folder.empty() || path.find("..") != std::string::npos)
        return false;
    // A step's own note in the step folder, or the file a save of a results
    // file replaced, left under the save's temporary name when its removal
    // failed.
    const bool note = path.starts_with(folder) && path.find('/', folder.size()) == std::string::npos;
    if (!note && !(IsResultsFile(path) && IsTemporaryPath(path)))
        return false;
    r.record.goes.push_back(std::move(path));
    return true;
}

bool ReadDoneLine(LineReader& r, const LineFields& f)
{
    if (f.size() != 1)
        return false;
    r.record.done = true;
    return true;
}

// "t s": bytes told doubtful where they stand.
bool ReadToldBytes(LineReader& r, const LineFields& f)
{
    RecordedTold told;
    const std::string_view sum = f[6];
    const auto [end, error] = std::from_chars(sum.data(), sum.data() + sum.size(), told.checksum, 16);
    if (!ParseFile(f[2], f[3], told.file) || !ParseNumber(f[4], told.from) || !ParseNumber(f[5], told.to) ||
        error != std::errc() || end != sum.data() + sum.size() || !Unescaped(f[7], told.path) || told.from < 0 ||
        told.to <= told.from || !IsResultsFile(told.path))
        return false;
    r.record.toldBytes.push_back(std::move(told));
    // Written by the look that took back what the step left, work left
    // none: the appends named before are no longer the step's to prove (the
    // same bytes written by a rerun are the rerun's).
    r.record.appends.clear();
    return true;
}

// "t b", "t d": what the user was told of a file; "t s": ReadToldBytes.
bool ReadToldLine(LineReader& r, const LineFields& f)
{
    if (!r.Earlier() && f.size() == 8 && f[1] == "s")
        return ReadToldBytes(r, f);
    if (f.size() != 2 && (r.Earlier() || f.size() != 3))
        return false;
    std::string path;
    if (!Unescaped(f.back(), path))
        return false;
    // The versions before told only what could not be cut.
    Told what = Told::Blocked;
    if (f.size() == 3) {
        if (f[1] != "b" && f[1] != "d")
            return false;
        what = f[1] == "d" ? Told::Doubtful : Told::Blocked;
    }
    r.record.told.emplace_back(what, std::move(path));
    return true;
}

// The first version wrote its appends anew after a take-back.
bool ReadRewrittenLine(LineReader& r, const LineFields& f)
{
    if (f.size() != 1)
        return false;
    r.record.appends.clear();
    return true;
}

// A large append of the first version named the file it copied instead of
// its bytes: it is proven whole at its place alone.
bool ReadCopiedLine(LineReader&, const LineFields& f)
{
    return f.size() == 7;
}

// The versions before counted cut steps in their records.
bool ReadCountLine(LineReader&, const LineFields& f)
{
    return f.size() == 2;
}

constexpr unsigned kVersion1 = 1u << 1, kVersion2 = 1u << 2, kVersion3 = 1u << 3;
constexpr unsigned kEveryVersion = kVersion1 | kVersion2 | kVersion3;

// A kind of line: its first field, the versions whose records hold it, how
// many fields it is split into at most (the last takes the rest of the
// line: the bytes of a "b" line hold blanks), and its reader. A line of no
// kind here, or of a kind its record's version does not hold, does not
// read.
struct LineKind {
    std::string_view kind;
    unsigned versions;
    std::size_t most;
    bool (*read)(LineReader&, const LineFields&);
};

constexpr LineKind kLineKinds[] = {
    {"a", kEveryVersion, SIZE_MAX, ReadAppendLine},
    {"p", kVersion3, SIZE_MAX, ReadBeforeLine},
    {"q", kVersion3, SIZE_MAX, ReadNoteLine},
    {"b", kEveryVersion, 4, ReadBytesLine},
    {"h", kVersion3, SIZE_MAX, ReadHeadLine},
    {"l", kVersion3, SIZE_MAX, ReadBlockLine},
    {"w", kVersion3, SIZE_MAX, ReadWrittenWholeLine},
    {"m", kEveryVersion, SIZE_MAX, ReadMoveLine},
    {"x", kEveryVersion, SIZE_MAX, ReadTakenBackLine},
    {"u", kVersion3, SIZE_MAX, ReadCutLine},
    {"c", kEveryVersion, SIZE_MAX, ReadCommitLine},
    {"n", kVersion3, SIZE_MAX, ReadUndoneLine},
    {"k", kEveryVersion, SIZE_MAX, ReadKeepLine},
    {"g", kVersion3, SIZE_MAX, ReadGoesLine},
    {"d", kEveryVersion, SIZE_MAX, ReadDoneLine},
    {"t", kEveryVersion, SIZE_MAX, ReadToldLine},
    {"r", kVersion1, SIZE_MAX, ReadRewrittenLine},
    {"s", kVersion1, SIZE_MAX, ReadCopiedLine},
    {"what", kVersion1 | kVersion2, SIZE_MAX, ReadCountLine},
    {"file", kVersion1 | kVersion2, SIZE_MAX, ReadCountLine},
    {"attempt", kVersion1 | kVersion2, SIZE_MAX, ReadCountLine},
};

// Reads one whole line of a record into r.record by its kind; false when
// it does not read.
bool ReadLine(std::string_view line, LineReader& r)
{
    // Only the line read next may be described by this one.
    r.previous = std::exchange(r.described, LineReader::kNone);
    const std::string_view kind = line.substr(0, line.find(' '));
    const auto entry = std::find_if(std::begin(kLineKinds), std::end(kLineKinds),
                                    [&](const LineKind& known) { return known.kind == kind; });
    if (entry == std::end(kLineKinds) || (entry->versions & (1u << r.version)) == 0)
        return false;
    return entry->read(r, Fields(line, entry->most));
}

// Where the run of told lines at start ends when it ends in a cut line (a
// look killed while it wrote them, before the user was told): the look
// writes them together, so none of them counts, and the next look tells
// again. npos when the run is whole.
std::size_t CutToldRunEnd(std::string_view text, std::size_t start)
{
    const std::string_view cut = kCutLine;
    for (std::size_t at = start; at < text.size() && text[at] == 't';) {
        const std::size_t end = text.find('\n', at);
        if (end == std::string_view::npos)
            return text.size();
        const std::size_t next = text.find('\n', end + 1);
        if (next != std::string_view::npos && text.substr(end + 1, next - end - 1) == cut)
            return next + 1;
        at = end + 1;
    }
    return std::string_view::npos;
}

} // namespace

namespace {

// Reads the whole lines of text from start into r.record: a last line
// without its line end was cut while it was written, and so was a line
// that kCutLine follows, or a run of told lines that one ends.
void ReadLines(std::string_view text, std::size_t start, LineReader& reader)
{
    const std::string_view cut = kCutLine;
    while (start < text.size()) {
        if (const std::size_t runEnd = text[start] == 't' ? CutToldRunEnd(text, start) : std::string_view::npos;
            runEnd != std::string_view::npos) {
            start = runEnd;
            continue;
        }
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            break; // cut while it was written
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line == cut)
            continue;
        const std::size_t next = text.find('\n', start);
        if (next != std::string_view::npos && text.substr(start, next - start) == cut)
            continue; // cut while it was written, and other holders' lines came after
        if (!ReadLine(line, reader))
            ++reader.record.badLines;
    }
}

// Names the state of a record whose lines are read, and checks it.
void Settle(StepRecord& record)
{
    // A small append whose bytes did not follow proves only by its place,
    // and only once its checksum is known: the versions before wrote some so.
    std::erase_if(record.appends, [&](const RecordedAppend& append) {
        return record.version == 3 && !append.hasBytes && !append.large;
    });
    record.state = StateOf(record);
#ifndef NDEBUG
    const std::string broken = BrokenInvariant(record);
    if (!broken.empty())
        std::fprintf(stderr, "%s\n", broken.c_str());
    assert(broken.empty());
#endif
}

const char* NameOf(RecordState state)
{
    switch (state) {
    case RecordState::Begun: return "begun";
    case RecordState::Appending: return "appending";
    case RecordState::WrittenWhole: return "written whole";
    case RecordState::CutNoted: return "cut noted";
    case RecordState::SetAside: return "set aside";
    case RecordState::Done: return "done";
    case RecordState::ToldOnly: return "kept for told lines";
    }
    return "of no state";
}

} // namespace

bool ReadRecord(std::string_view text, const std::string& id, StepRecord& record)
{
    const std::size_t first = text.find('\n');
    if (first == std::string_view::npos)
        return false;
    const int version = VersionOf(text.substr(0, first));
    if (version == 0)
        return false;
    record.version = version;
    LineReader reader(version, id, record);
    ReadLines(text, first + 1, reader);
    Settle(record);
    return true;
}

void ReadMoreLines(std::string_view lines, const std::string& id, StepRecord& record)
{
    LineReader reader(record.version, id, record);
    for (const RecordedAppend& append : record.appends)
        reader.order = std::max(reader.order, append.order + 1);
    ReadLines(lines, 0, reader);
    Settle(record);
}

RecordState StateOf(const StepRecord& record)
{
    if (!record.toldBytes.empty() && record.appends.empty())
        return RecordState::ToldOnly;
    if (record.done)
        return RecordState::Done;
    if (!record.commits.empty() || !record.keeps.empty())
        return RecordState::SetAside;
    const auto& appends = record.appends;
    if (std::any_of(appends.begin(), appends.end(), [](const RecordedAppend& append) { return append.cut; }))
        return RecordState::CutNoted;
    if (appends.empty())
        return RecordState::Begun;
    return std::any_of(appends.begin(), appends.end(), [](const RecordedAppend& append) { return append.last; })
               ? RecordState::Appending
               : RecordState::WrittenWhole;
}

std::string BrokenInvariant(const StepRecord& record)
{
    const auto& appends = record.appends;
    const bool toldOnly = !record.toldBytes.empty() && appends.empty();
    const bool setAside = !record.commits.empty() || !record.keeps.empty();
    const bool cut = std::any_of(appends.begin(), appends.end(), [](const RecordedAppend& a) { return a.cut; });
    const bool torn = std::any_of(appends.begin(), appends.end(), [](const RecordedAppend& a) { return a.last; });
    const std::string is = std::string("a step record ") + NameOf(record.state);
    // What each state requires of the lines, those of the states after it
    // in RecordState failing.
    bool fits = false;
    switch (record.state) {
    case RecordState::ToldOnly: fits = toldOnly; break;
    case RecordState::Done: fits = !toldOnly && record.done; break;
    case RecordState::SetAside: fits = !toldOnly && !record.done && setAside; break;
    case RecordState::CutNoted: fits = !toldOnly && !record.done && !setAside && cut; break;
    case RecordState::Appending: fits = !record.done && !setAside && !cut && torn; break;
    case RecordState::WrittenWhole: fits = !record.done && !setAside && !cut && !torn && !appends.empty(); break;
    case RecordState::Begun: fits = !toldOnly && !record.done && !setAside && appends.empty(); break;
    }
    if (!fits)
        return is + " whose lines say " + NameOf(StateOf(record));
    if (record.version < 1 || record.version > 3)
        return is + " of version " + std::to_string(record.version);
    std::size_t lastOrder = 0;
    for (const RecordedAppend& append : appends)
        lastOrder = std::max(lastOrder, append.order);
    for (const RecordedAppend& append : appends) {
        const std::string which = is + ": the append [" + Number(append.from) + ", " + Number(append.to) + ") ";
        if (std::find(record.appendedTo.begin(), record.appendedTo.end(), append.path) == record.appendedTo.end())
            return which + "names a file that no append line did";
        if (append.from < 0 || append.to < append.from)
            return which + "is no range";
        if (append.hasBytes && (append.large || static_cast<std::int64_t>(append.bytes.size()) != append.to - append.from))
            return which + "keeps bytes not of its length";
        std::int64_t blocks = 0;
        for (const RecordedBlock& block : append.blocks)
            blocks += block.length;
        if (blocks > append.to - append.from || (!append.large && !append.blocks.empty()))
            return which + "has blocks beyond it";
        // Only the last append named may be torn; a moved copy keeps its
        // place among them.
        if (append.last && append.order != lastOrder)
            return which + "is torn but not the last named";
    }
    for (const RecordedTold& told : record.toldBytes)
        if (told.from < 0 || told.to <= told.from)
            return is + ": bytes told of no range";
    return {};
}

std::vector<RecordedMove> MovesIn(std::string_view text)
{
    std::vector<RecordedMove> moves;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        // Only the short lines can be moves: an append's bytes are not split.
        RecordedMove move;
        if (line.starts_with("m ") && line.size() < 256 && ParseMove(Fields(line), move))
            moves.push_back(move);
    }
    return moves;
}

std::string RecordName(const std::string& id)
{
    return id + kRecordSuffix;
}

std::string TailName(const std::string& id)
{
    return id + kTailSuffix;
}

bool RecordIdOf(const std::string& name, std::string& id)
{
    const std::size_t suffix = std::char_traits<char>::length(kRecordSuffix);
    if (name.size() <= suffix || name.compare(name.size() - suffix, suffix, kRecordSuffix) != 0)
        return false;
    id = name.substr(0, name.size() - suffix);
    return true;
}

namespace {

// The folder (resolved, ending with '/') of the file that the symbolic link
// at path names, whether that file stands or not; empty for no link.
std::string FolderOfLinkedFile(const std::string& path)
{
    try {
        const std::string named = FollowLinks(path);
        return named == path ? std::string() : named.substr(0, named.rfind('/') + 1);
    } catch (const FileError&) {
        return {};
    }
}

// Whether path stands in the folder of a file that a symbolic link among
// the results names (a log the user keeps on another disc): the program
// works on that file as on the one at the link's path.
bool BesideALinkedResultsFile(const std::string& path)
{
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (folder.empty() || path.find("/../") != std::string::npos)
        return false;
    for (const std::string& results : {ResultsFolder(), DataFolder(), DataFolder().empty() ? std::string() : DataFolder() + "data/"}) {
        DIR* dir = results.empty() ? nullptr : ::opendir(results.c_str());
        if (!dir)
            continue;
        bool found = false;
        while (const dirent* entry = ::readdir(dir))
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN)
                found = found || FolderOfLinkedFile(results + entry->d_name) == folder;
        ::closedir(dir);
        if (found)
            return true;
    }
    return false;
}

} // namespace

std::string NamedByLink(const std::string& path)
{
    try {
        return FollowLinks(path);
    } catch (const FileError&) {
        // A link whose folder cannot be reached: the work on it fails there.
        return path;
    }
}

bool IsResultsFile(const std::string& path)
{
    return !path.empty() && path[0] == '/' &&
           (IsInFolder(path, DataFolder()) || IsInFolder(path, ResultsFolder()) || BesideALinkedResultsFile(path));
}

bool IsOwnAside(const std::string& aside, const std::string& id)
{
    const std::size_t slash = aside.rfind('/');
    return IsResultsFile(aside) && !id.empty() &&
           aside.find("." + id + ".", slash == std::string::npos ? 0 : slash) != std::string::npos;
}

bool IsOwnCommit(const std::string& aside, const std::string& target, const std::string& id)
{
    if (IsOwnAside(aside, id))
        return target.empty() || IsResultsFile(target) || (target[0] == '/' && target.ends_with(".log"));
    if (target.empty() || !IsResultsFile(target) || aside.empty() || aside[0] != '/' || id.empty())
        return false;
    const std::string_view asideName = std::string_view(aside).substr(aside.rfind('/') + 1);
    const std::string_view targetName = std::string_view(target).substr(target.rfind('/') + 1);
    return asideName.size() > targetName.size() + id.size() + 2 && asideName.starts_with(targetName) &&
           asideName.substr(targetName.size()).starts_with("." + id + ".");
}

std::string RecordText(int fd, std::int64_t from, std::int64_t to)
{
    std::string text(static_cast<std::size_t>(std::max<std::int64_t>(to - from, 0)), '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        const ssize_t n =
            io::PRead(fd, text.data() + got, text.size() - got, static_cast<off_t>(from) + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    text.resize(got);
    return text;
}

std::string TailOf(const std::string& recordPath)
{
    const std::size_t suffix = std::char_traits<char>::length(kRecordSuffix);
    if (recordPath.size() < suffix)
        return {};
    const std::string path = recordPath.substr(0, recordPath.size() - suffix) + kTailSuffix;
    const int fd = io::Open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return {};
    struct stat st {};
    std::string tail;
    if (io::Fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(kLargeBlockBytes))
        tail = RecordText(fd, 0, st.st_size);
    ::close(fd);
    return tail;
}

bool IsReadableRecord(int fd, std::int64_t& length, bool& ofUser)
{
    struct stat st {};
    if (io::Fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxReadRecordBytes)
        return false;
    ofUser = st.st_uid == ::geteuid();
    // Another member's record in a folder a group shares is open to the
    // group: it tells the movers which bytes are that member's.
    if (!ofUser && (st.st_mode & S_IRGRP) == 0)
        return false;
    length = st.st_size;
    return true;
}

bool IsUsersRecord(int fd, std::int64_t& length)
{
    bool ofUser = false;
    return IsReadableRecord(fd, length, ofUser) && ofUser;
}

void WriteOthersRecordLines(int fd, const std::string& lines, const std::string& what)
{
    struct stat st {};
    char last = '\n';
    if (io::Fstat(fd, &st) != 0)
        throw FileError(what, errno);
    if (st.st_size > 0 && io::PRead(fd, &last, 1, st.st_size - 1) != 1)
        throw FileError(what, errno);
    WriteRecordLines(fd, last == '\n' ? lines : "\n" + std::string(kCutLine) + "\n" + lines, what);
}

void WriteRecordLines(int fd, const std::string& lines, const std::string& what)
{
    std::size_t done = 0;
    while (done < lines.size()) {
        const ssize_t n = io::Write(fd, lines.data() + done, lines.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            throw n < 0 ? FileError(what, errno) : FileError(what, "запись шага записана не целиком");
        done += static_cast<std::size_t>(n);
    }
}

} // namespace steps
} // namespace platform

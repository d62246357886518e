#include "platform/steps/StepProof.h"

#include "platform/FileError.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>

namespace platform::steps {

namespace {

constexpr std::size_t kBlock = 65536;

// How many bytes at the file's place `from` equal the start of expected,
// read block by block.
std::int64_t SameBytesAt(File& file, std::int64_t from, std::string_view expected)
{
    std::string block(std::min(kBlock, std::max<std::size_t>(expected.size(), 1)), '\0');
    std::int64_t same = 0;
    while (same < static_cast<std::int64_t>(expected.size())) {
        const std::size_t count = std::min(block.size(), expected.size() - static_cast<std::size_t>(same));
        const std::size_t got = file.ReadAt(from + same, block.data(), count);
        const char* want = expected.data() + same;
        if (std::memcmp(block.data(), want, got) != 0)
            return same + (std::mismatch(block.data(), block.data() + got, want).first - block.data());
        same += static_cast<std::int64_t>(got);
        if (got < count)
            break;
    }
    return same;
}

// The line start's length of an append whose record does not say: the line
// end its bytes begin with, since a record of the program never does.
int StartLengthOf(File& file, const RecordedAppend& append)
{
    if (append.startLength >= 0)
        return append.startLength;
    char head[2] = {};
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(append.to - append.from, 2));
    if (count == 0 || file.ReadAt(append.from, head, count) != count)
        return 0;
    if (head[0] == '\n')
        return 1;
    return count == 2 && head[0] == '\r' && head[1] == '\n' ? 2 : 0;
}

// How far a large append's blocks stand whole at `at` of the file, block by
// block from its start.
std::int64_t BlocksHeldAt(File& file, std::int64_t at, const RecordedAppend& append, std::size_t& whole)
{
    std::int64_t held = 0;
    whole = 0;
    for (const RecordedBlock& block : append.blocks) {
        std::uint64_t checksum = 0;
        if (!ChecksumOf(file, at + held, at + held + block.length, checksum) || checksum != block.checksum)
            break;
        held += block.length;
        ++whole;
    }
    return held;
}

// The length of the start of the append that stands torn at `at` of the
// file and reaches its end (the file ends within the append); -1 when what
// stands there is not a start of the append's bytes all the way to the
// end. tail is the bytes of the large append's block being written.
std::int64_t TornAt(File& file, std::int64_t length, std::int64_t at, const RecordedAppend& append,
                    const std::string& tail)
{
    const std::int64_t there = length - at;
    if (there < 0 || there > append.to - append.from)
        return -1;
    if (append.hasBytes) {
        const std::int64_t same =
            SameBytesAt(file, at, std::string_view(append.bytes).substr(0, static_cast<std::size_t>(there)));
        return same == there ? there : -1;
    }
    if (!append.large)
        return -1;
    std::size_t whole = 0;
    const std::int64_t held = BlocksHeldAt(file, at, append, whole);
    if (held >= there)
        return held == there ? there : -1;
    // The block after the whole ones was being written: its bytes are the
    // tail file's, when that holds them.
    if (whole >= append.blocks.size())
        return -1;
    const RecordedBlock& block = append.blocks[whole];
    if (static_cast<std::int64_t>(tail.size()) != block.length || AppendChecksum(tail) != block.checksum)
        return -1;
    const std::int64_t rest = there - held;
    if (rest > block.length)
        return -1;
    return SameBytesAt(file, at + held, std::string_view(tail).substr(0, static_cast<std::size_t>(rest))) == rest
               ? there
               : -1;
}

// The file's bytes read in blocks, for the search of moved appends: the
// places at line starts from `from` on where needle stands whole, at most
// `most` of them.
std::vector<std::int64_t> PlacesOf(File& file, std::int64_t length, std::int64_t from, std::string_view needle,
                                   std::size_t most)
{
    std::vector<std::int64_t> places;
    if (needle.empty())
        return places;
    const std::boyer_moore_horspool_searcher search(needle.begin(), needle.end());
    std::string window;
    // The byte before the window, to tell line starts.
    char before = '\n';
    if (from > 0 && file.ReadAt(from - 1, &before, 1) != 1)
        return places;
    for (std::int64_t at = from; at < length && places.size() < most;) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::int64_t>(length - at, static_cast<std::int64_t>(kBlock + needle.size())));
        window.resize(count);
        if (file.ReadAt(at, window.data(), count) != count)
            return {};
        for (auto it = window.begin();;) {
            it = std::search(it, window.end(), search);
            if (it == window.end())
                break;
            const std::size_t offset = static_cast<std::size_t>(it - window.begin());
            const char previous = offset == 0 ? before : window[offset - 1];
            if (previous == '\n' && places.size() < most &&
                (places.empty() || places.back() != at + static_cast<std::int64_t>(offset)))
                places.push_back(at + static_cast<std::int64_t>(offset));
            ++it;
        }
        if (at + static_cast<std::int64_t>(count) >= length)
            break;
        // The next window starts where a needle could still begin.
        const std::size_t step = count - std::min(count - 1, needle.size() - 1);
        before = window[step - 1];
        at += static_cast<std::int64_t>(step);
    }
    return places;
}

// Whether needle stands anywhere in bytes [from, length) of the file.
bool StandsAnywhere(File& file, std::int64_t from, std::int64_t length, std::string_view needle)
{
    if (needle.empty())
        return true;
    const std::boyer_moore_horspool_searcher search(needle.begin(), needle.end());
    std::string window;
    for (std::int64_t at = from; at < length;) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::int64_t>(length - at, static_cast<std::int64_t>(kBlock + needle.size())));
        window.resize(count);
        if (file.ReadAt(at, window.data(), count) != count)
            return false;
        if (std::search(window.begin(), window.end(), search) != window.end())
            return true;
        if (at + static_cast<std::int64_t>(count) >= length)
            break;
        at += static_cast<std::int64_t>(count - std::min(count - 1, needle.size() - 1));
    }
    return false;
}

// The places at line starts from `from` on where a start of body (an
// append's bytes after its line start) stands to the file's end.
std::vector<std::int64_t> TornPlacesOf(File& file, std::int64_t length, std::int64_t from, std::string_view body)
{
    std::vector<std::int64_t> places;
    const std::int64_t first = std::max(from, length - static_cast<std::int64_t>(body.size()));
    if (first >= length)
        return places;
    std::string text(static_cast<std::size_t>(length - first), '\0');
    char before = '\n';
    if (file.ReadAt(first, text.data(), text.size()) != text.size() ||
        (first > 0 && file.ReadAt(first - 1, &before, 1) != 1))
        return places;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((i == 0 ? before : text[i - 1]) == '\n' && body.starts_with(std::string_view(text).substr(i)))
            places.push_back(first + static_cast<std::int64_t>(i));
    return places;
}

bool Overlaps(std::int64_t from, std::int64_t to, const std::vector<OwnRange>& ranges)
{
    return std::any_of(ranges.begin(), ranges.end(), [&](const OwnRange& r) { return from < r.to && r.from < to; });
}

// Whether an append of the file at path (or of the file now there) is one
// the proof asks of. Not one a look cut out of a file that no longer stands
// at the path: the look's rewrite took the path, and the same bytes found
// now are another run's. Nor one written whole into a new file while the
// file that new file was to replace still stands there: it never took the
// path, and the same bytes found there stood before the step.
bool OfTheFile(const RecordedAppend& append, const std::string& path, const FileIdentity& now)
{
    return (append.path == path || SameFile(append.file, now)) && !(append.cut && !SameFile(append.cutOf, now)) &&
           !(append.writtenWhole && SameFile(append.replaces, now) && !SameFile(append.file, now));
}

// The appends of the record that concern the file, by their order: the
// copies of each (moved or not), the latest first.
std::vector<std::vector<std::size_t>> CopiesByOrder(const StepRecord& record, const std::string& path,
                                                    const FileIdentity& now)
{
    std::vector<std::vector<std::size_t>> byOrder;
    for (std::size_t i = record.appends.size(); i-- > 0;) {
        const RecordedAppend& append = record.appends[i];
        if (!OfTheFile(append, path, now))
            continue;
        if (append.order >= byOrder.size())
            byOrder.resize(append.order + 1);
        byOrder[append.order].push_back(i);
    }
    return byOrder;
}

// The bytes of a small append after its line start.
std::string_view BodyOf(File& file, const RecordedAppend& append)
{
    const auto start = static_cast<std::size_t>(StartLengthOf(file, append));
    return std::string_view(append.bytes).substr(std::min(start, append.bytes.size()));
}

// Where the file's last line starts (a line end that ends the file ends
// that line).
std::int64_t LastLineStart(File& file, std::int64_t length)
{
    std::int64_t end = length;
    char c = 0;
    if (end > 0 && file.ReadAt(end - 1, &c, 1) == 1 && c == '\n')
        --end;
    std::string block(4096, '\0');
    while (end > 0) {
        const std::int64_t from = std::max<std::int64_t>(end - 4096, 0);
        const std::size_t count = static_cast<std::size_t>(end - from);
        if (file.ReadAt(from, block.data(), count) != count)
            return length;
        const std::size_t newline = std::string_view(block.data(), count).rfind('\n');
        if (newline != std::string_view::npos)
            return from + static_cast<std::int64_t>(newline) + 1;
        end = from;
    }
    return 0;
}

// The first line start of the file at or after `at` (the file's length
// when none).
std::int64_t NextLineStart(File& file, std::int64_t length, std::int64_t at)
{
    char c = 0;
    if (at <= 0 || at >= length || (file.ReadAt(at - 1, &c, 1) == 1 && c == '\n'))
        return std::max<std::int64_t>(std::min(at, length), 0);
    std::string block(4096, '\0');
    while (at < length) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(length - at, 4096));
        if (file.ReadAt(at, block.data(), count) != count)
            return length;
        const std::size_t newline = std::string_view(block.data(), count).find('\n');
        if (newline != std::string_view::npos)
            return at + static_cast<std::int64_t>(newline) + 1;
        at += static_cast<std::int64_t>(count);
    }
    return length;
}

// Whether the bytes before `at` of the file are those that stood before
// the append when it was made (all of the file's start when they were
// fewer than an anchor), its line start after them unless at is where the
// append itself starts: a copy of its bytes elsewhere, one that stood
// before it, is not behind them.
bool BehindItsAnchor(File& file, std::int64_t at, const RecordedAppend& append, bool atItsStart = false)
{
    if (!append.hasAnchor)
        return false;
    const std::string_view lineStart = atItsStart ? std::string_view() : LineStartOf(append.startLength);
    const auto length = static_cast<std::int64_t>(append.anchor.size() + lineStart.size());
    if (at < length || (length < kAnchorBytes && at != length))
        return false;
    const std::string lead = append.anchor + std::string(lineStart);
    return SameBytesAt(file, at - length, lead) == length;
}

// Whether bytes [from, to) of the file stood there before the append was
// made: they lie in the stretch before its place that its record notes, and
// that stretch stands as it stood then. An earlier record of the same bytes
// there (a work done once before) is never the append, whose bytes came
// after that stretch; nor can a kill or an editor have left the append's
// bytes there without changing it. So too a stretch that stood before an
// earlier append of the step to the same file (stoodFrom, stoodTo), which
// the proof found standing: the append's own note may no longer stand (the
// file ends before its place, its take-back half done).
// Whether the stretch before the append's place that its record notes
// stands as it stood then.
bool ItsNoteStands(File& file, const FileIdentity& now, const RecordedAppend& append)
{
    const std::int64_t start = append.from - append.beforeLength;
    if (!append.hasBefore || append.beforeLength <= 0 || start < 0 || append.from > now.length)
        return false;
    std::string before(static_cast<std::size_t>(append.beforeLength), '\0');
    return file.ReadAt(start, before.data(), before.size()) == before.size() &&
           BeforeChecksum(append.beforeSum, before) == append.beforeChecksum;
}

bool StoodBeforeIt(File& file, const FileIdentity& now, const RecordedAppend& append, std::int64_t from,
                   std::int64_t to)
{
    if (from < to && append.stoodFrom <= from && to <= append.stoodTo)
        return true;
    return from < to && from >= append.from - append.beforeLength && to <= append.from &&
           ItsNoteStands(file, now, append);
}

std::int64_t StartEveryLineShares(std::string_view text);

// What a line of the file (with its line end) says of a torn append's
// bytes: that it may be the last the write left (one of their lines whole,
// or a start of one past the columns every line shares that an editor's
// line end ends, the write having stopped there); nothing (it begins as
// their lines do no further than those columns, and other text follows);
// or more (a start of theirs no longer than those columns, a blank line,
// or more of their bytes with other text), which only a wider doubt tells.
enum class TornLine { Nothing, WriteEnd, More };
TornLine WhatALineSaysOfTornBytes(std::string_view line, std::string_view bytes)
{
    std::string_view shown = line;
    for (std::string_view end : {"\r\n", "\n"})
        if (line.ends_with(end)) {
            shown = line.substr(0, line.size() - end.size());
            break;
        }
    bool more = false;
    for (std::size_t start = 0; start < bytes.size();) {
        const std::size_t newline = bytes.find('\n', start);
        const std::size_t end = newline == std::string_view::npos ? bytes.size() : newline + 1;
        const std::string_view theirs = bytes.substr(start, end - start);
        start = end;
        const auto shared = static_cast<std::size_t>(StartEveryLineShares(theirs));
        if (theirs.starts_with(shown) && shown.size() > shared)
            return TornLine::WriteEnd;
        const auto same =
            static_cast<std::size_t>(std::mismatch(line.begin(), line.end(), theirs.begin(), theirs.end()).first -
                                     line.begin());
        more = more || same > shared || theirs.starts_with(shown);
    }
    return more ? TornLine::More : TornLine::Nothing;
}

// The end of a doubt over [from, limit), where a start of a small append's
// bytes stands at from with the user's bytes inside or after it: the end of
// the last line there that ends as the append's bytes end (their last line,
// or the rest of it that the user's bytes parted). Past it stand lines the
// user typed after the step's bytes, which are not doubtful. limit when no
// line there ends so, or when the range does not end at a line end (a torn
// start says nothing of where the step's bytes end). Of the last append
// (torn), the write may have stopped at any of its line ends, or inside a
// line an editor then ended: where only lines that say nothing of its bytes
// follow such a line, those are the user's.
std::int64_t EndOfItsLastLine(File& file, std::int64_t from, std::int64_t limit, std::string_view bytes,
                              bool torn = false)
{
    if (limit <= from || limit - from > static_cast<std::int64_t>(kBlock))
        return limit;
    std::string text(static_cast<std::size_t>(limit - from), '\0');
    if (file.ReadAt(from, text.data(), text.size()) != text.size() || text.back() != '\n')
        return limit;
    for (std::size_t end = text.size(); end > 0;) {
        const std::size_t newline = end >= 2 ? text.rfind('\n', end - 2) : std::string::npos;
        const std::size_t start = newline == std::string::npos ? 0 : newline + 1;
        const std::string_view line(text.data() + start, end - start);
        if (line.find_first_not_of("\r\n") != std::string_view::npos && bytes.ends_with(line))
            return from + static_cast<std::int64_t>(end);
        if (torn) {
            const TornLine says = WhatALineSaysOfTornBytes(line, bytes);
            if (says == TornLine::WriteEnd)
                return from + static_cast<std::int64_t>(end);
            torn = says == TornLine::Nothing;
        }
        end = start;
    }
    return limit;
}

// The line that the bytes are, again and again; empty when they are not so.
std::string_view OneLineAgain(std::string_view bytes)
{
    const std::size_t first = bytes.find('\n');
    if (first == std::string_view::npos || !bytes.ends_with('\n'))
        return {};
    const std::string_view line = bytes.substr(0, first + 1);
    for (std::size_t at = 0; at < bytes.size(); at += line.size())
        if (bytes.compare(at, line.size(), line) != 0)
            return {};
    return line;
}

// The length of the start of text (an append's bytes, or those after its
// line start) that the lines of a results file share whoever wrote them:
// its line start and the columns of numbers that begin its line ("  1  0 "),
// up to the blank after the last of them.
std::int64_t StartEveryLineShares(std::string_view text)
{
    std::size_t at = text.starts_with("\r\n") ? 2 : text.starts_with('\n') ? 1 : 0;
    std::size_t shared = at;
    for (; at < text.size() && (text[at] == ' ' || (text[at] >= '0' && text[at] <= '9')); ++at)
        if (text[at] == ' ')
            shared = at + 1;
    return static_cast<std::int64_t>(shared);
}

} // namespace

bool ChecksumOf(File& file, std::int64_t from, std::int64_t to, std::uint64_t& checksum)
{
    checksum = AppendChecksum({});
    std::string block(kBlock, '\0');
    for (std::int64_t at = from; at < to;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(to - at, kBlock));
        if (file.ReadAt(at, block.data(), count) != count)
            return false;
        checksum = AppendChecksumOn(checksum, std::string_view(block.data(), count));
        at += static_cast<std::int64_t>(count);
    }
    return true;
}

namespace {

// Whether the append's bytes stand whole at its place in the file, proven
// by its checksum (a large append's, by its blocks).
bool WholeAtPlace(File& file, const FileIdentity& now, const RecordedAppend& append)
{
    if (append.to <= append.from || append.to > now.length)
        return false;
    try {
        if (append.large) {
            std::size_t whole = 0;
            return BlocksHeldAt(file, append.from, append, whole) == append.to - append.from;
        }
        std::uint64_t checksum = 0;
        return append.hasChecksum && ChecksumOf(file, append.from, append.to, checksum) &&
               checksum == append.checksum;
    } catch (const FileError&) {
        return false;
    }
}

// Whether bytes [from, from + length) of the file equal those at `at`.
bool SameBytesTwice(File& file, std::int64_t from, std::int64_t at, std::int64_t length)
{
    std::string mine(kBlock, '\0'), theirs(kBlock, '\0');
    for (std::int64_t done = 0; done < length;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(length - done, kBlock));
        if (file.ReadAt(from + done, mine.data(), count) != count || file.ReadAt(at + done, theirs.data(), count) != count ||
            std::memcmp(mine.data(), theirs.data(), count) != 0)
            return false;
        done += static_cast<std::int64_t>(count);
    }
    return true;
}

// Of a torn start [at, at + length) of an append, proven its by its bytes:
// the end of the longest run of whole lines at its start after which the
// rest is a start of the same append again. The user's lines typed above a
// shorter torn start (the same records, say) would leave these very bytes,
// so that only the rest is the step's whichever it was. 0 when there is no
// such line end.
std::int64_t UsersLinesMayLead(File& file, std::int64_t at, std::int64_t length)
{
    // The line ends inside it from the last: the shortest rest first.
    std::string block(4096, '\0');
    for (std::int64_t end = at + length - 1; end > at;) {
        const std::int64_t from = std::max(at, end - static_cast<std::int64_t>(block.size()));
        const std::size_t count = static_cast<std::size_t>(end - from);
        if (file.ReadAt(from, block.data(), count) != count)
            return 0;
        for (std::size_t i = count; i-- > 0;) {
            if (block[i] != '\n')
                continue;
            const std::int64_t lead = from + static_cast<std::int64_t>(i) + 1 - at;
            if (SameBytesTwice(file, at + lead, at, length - lead))
                return lead;
        }
        end = from;
    }
    return 0;
}

// A torn start [at, at + length) proven the append's: the bytes past the
// lines the user may have typed above it are proven, those lines doubtful.
// A large append (a log moved, whose lines may all be alike) is proven by
// its blocks alone: lines a user typed would be a few, not the start of a
// copy of megabytes.
Finding TornStartProven(File& file, std::int64_t at, std::int64_t length, const RecordedAppend& append)
{
    const std::int64_t lead = length > 0 && append.hasBytes ? UsersLinesMayLead(file, at, length) : 0;
    return {Finding::Kind::Proven, at + lead, at + length, lead};
}

} // namespace

std::int64_t HeldWholeAtPlace(File& file, const FileIdentity& now, const RecordedAppend& append)
{
    return SameFile(append.file, now) && WholeAtPlace(file, now, append) ? append.to - append.from : 0;
}

namespace rules {

std::int64_t StartAtPlace(File& file, const FileIdentity& now, const RecordedAppend& append)
{
    if (!append.hasBytes || append.from >= now.length)
        return 0;
    const std::size_t there = static_cast<std::size_t>(std::min(append.to, now.length) - append.from);
    const std::int64_t same = SameBytesAt(file, append.from, std::string_view(append.bytes).substr(0, there));
    return same > StartLengthOf(file, append) ? same : 0;
}

bool StartOfTheUsersLine(File& file, const FileIdentity& now, const RecordedAppend& append,
                         std::int64_t startAtPlace, std::int64_t grown)
{
    if (!append.hasBytes || startAtPlace <= 0 || startAtPlace >= static_cast<std::int64_t>(append.bytes.size()) ||
        append.bytes[static_cast<std::size_t>(startAtPlace - 1)] == '\n')
        return false;
    char next = 0;
    if (file.ReadAt(append.from + startAtPlace, &next, 1) != 1 || next == '\r' || next == '\n')
        return false;
    return EndOfItsRest(file, now, append, startAtPlace, grown) < 0;
}

bool OnlyTheStartEveryLineShares(File& file, const FileIdentity& now, std::int64_t at, std::string_view text,
                                 std::int64_t same)
{
    if (same <= 0 || same > StartEveryLineShares(text) || at + same >= now.length)
        return false;
    char next = 0;
    if (file.ReadAt(at + same, &next, 1) != 1 || next == '\r' || next == '\n')
        return false;
    const std::int64_t lineEnd = NextLineStart(file, now.length, at + same);
    char last = 0;
    return lineEnd > at + same && file.ReadAt(lineEnd - 1, &last, 1) == 1 && last == '\n';
}

bool TornLineStartEnded(File& file, const FileIdentity& now, const RecordedAppend& append)
{
    const bool crlf = append.startLength == 2 ||
                      (append.startLength < 0 && append.hasBytes && std::string_view(append.bytes).starts_with("\r\n"));
    if (!append.last || !crlf || append.from + 3 > now.length)
        return false;
    return SameBytesAt(file, append.from, "\r\r\n") == 3 && BehindItsAnchor(file, append.from, append, true);
}

Finding TornAtItsPlace(File& file, const FileIdentity& now, const RecordedAppend& append, const std::string& tail)
{
    // Only where the bytes before it stand as they stood: an editor that
    // changed them may have moved it.
    const std::int64_t torn = TornAt(file, now.length, append.from, append, tail);
    if (torn < 0 || (append.hasAnchor && !BehindItsAnchor(file, append.from, append)))
        return {};
    const std::string_view body = append.hasBytes ? BodyOf(file, append) : std::string_view();
    std::vector<std::int64_t> before =
        torn == 0 && !body.empty() ? TornPlacesOf(file, now.length, 0, body) : std::vector<std::int64_t>();
    // A copy that ended the file before the step began is an earlier
    // record of the same bytes: the append was never written.
    std::erase_if(before, [&](std::int64_t at) { return StoodBeforeIt(file, now, append, at, append.from); });
    if (!before.empty())
        return {Finding::Kind::Doubtful, before.front(), append.from};
    return TornStartProven(file, append.from, torn, append);
}

Finding WholeThenItsStartAgain(File& file, const FileIdentity& now, const RecordedAppend& append)
{
    if (!append.hasBytes || !append.last || append.to >= now.length)
        return {};
    const auto start = static_cast<std::size_t>(StartLengthOf(file, append));
    const std::string_view own = std::string_view(append.bytes).substr(std::min(start, append.bytes.size()));
    // After it and any whole copies of it (lines alike typed above shift
    // as many of the user's into its place): a start of its bytes cut inside
    // one of their lines, ending the file or ended by a line end not theirs
    // (an editor's).
    const auto whole = static_cast<std::int64_t>(own.size());
    std::int64_t at = append.to, same = 0;
    while ((same = SameBytesAt(file, at, own)) == whole)
        at += whole;
    if (same <= 0 || own[static_cast<std::size_t>(same - 1)] == '\n')
        return {};
    std::int64_t end = at + same;
    char next = 0;
    if (end < now.length) {
        if (file.ReadAt(end, &next, 1) != 1 || (next != '\r' && next != '\n'))
            return {};
        end += next == '\r' && file.ReadAt(end + 1, &next, 1) == 1 && next == '\n' ? 2 : 1;
    }
    return {Finding::Kind::Doubtful, append.from, end};
}

Finding LiveTornAtItsPlace(File& file, const FileIdentity& now, const RecordedAppend& append, const std::string& tail)
{
    // A holder writes its appends under the file's lock, which the caller
    // holds: a start of its last one that ends the file is a write it died
    // in, its record not yet let go by the system, or one it failed and
    // left to the look. Its anchor stands before its bytes, after the line
    // start that begins them.
    const std::int64_t torn = TornAt(file, now.length, append.from, append, tail);
    const int start = StartLengthOf(file, append);
    auto behind = [&] { return !append.hasAnchor || BehindItsAnchor(file, append.from + start, append); };
    if (torn > start && behind())
        return {Finding::Kind::Proven, append.from, append.from + torn};
    // A start of it there that another writer's line follows: that append
    // came after the write it died in. As for a holder that is gone, that
    // start may be its, and stays for its look to tell of.
    const std::int64_t begun = torn < 0 ? StartAtPlace(file, now, append) : 0;
    char next = 0;
    if (begun > 0 && file.ReadAt(append.from + begun, &next, 1) == 1 && (next == '\r' || next == '\n') &&
        behind())
        return {Finding::Kind::Doubtful, append.from, append.from + begun};
    return {};
}

Finding AtTheEndOfTheOneBefore(File& file, const FileIdentity& now, const RecordedAppend& previous,
                               std::int64_t previousEnd, const RecordedAppend& append, bool torn,
                               const std::string& tail)
{
    if (!append.hasBytes || !SameFile(previous.file, append.file) || previous.to != append.from)
        return {};
    const std::string_view bytes(append.bytes);
    const std::int64_t same = SameBytesAt(file, previousEnd, bytes);
    if (same == static_cast<std::int64_t>(bytes.size()))
        return {Finding::Kind::Proven, previousEnd, previousEnd + same};
    if (torn && TornAt(file, now.length, previousEnd, append, tail) >= 0)
        return TornStartProven(file, previousEnd, now.length - previousEnd, append);
    // A torn start that text follows (a line typed after the kill): it may
    // be the step's.
    if (torn && same > StartLengthOf(file, append) && !OnlyTheStartEveryLineShares(file, now, previousEnd, bytes, same))
        return {Finding::Kind::Doubtful, previousEnd, previousEnd + same};
    return {};
}

Copies CopiesOf(File& file, const FileIdentity& now, std::int64_t after, const RecordedAppend& append, bool torn,
                const std::vector<OwnRange>& proven)
{
    Copies copies;
    if (!append.hasBytes)
        return copies;
    const int start = StartLengthOf(file, append);
    const std::string_view body = std::string_view(append.bytes).substr(static_cast<std::size_t>(start));
    if (body.empty())
        return copies;
    Ranges& found = copies.found;
    for (const std::int64_t at : PlacesOf(file, now.length, after, body, 3))
        found.emplace_back(at, at + static_cast<std::int64_t>(body.size()));
    if (torn)
        for (const std::int64_t at : TornPlacesOf(file, now.length, after, body))
            if (at + static_cast<std::int64_t>(body.size()) != now.length)
                found.emplace_back(at, now.length);
    std::sort(found.begin(), found.end());
    std::erase_if(found, [&](const auto& range) { return Overlaps(range.first, range.second, proven); });
    // An earlier record of the same bytes that stood before the append's
    // place as it was made is no copy of it, and is not told; yet it still
    // counts against a lone copy's proof: where lines are all alike, the
    // bytes cannot say which of the others is the append.
    const std::size_t copiesAtAll = found.size();
    std::erase_if(found, [&](const auto& range) { return StoodBeforeIt(file, now, append, range.first, range.second); });
    const bool stoodBefore = found.size() != copiesAtAll;
    Ranges provable = found;
    if (torn) {
        // Where the bytes before its place stand as they stood, all past
        // its place came after the step began: a whole copy there, on a
        // line of its own below lines the user typed at its place, is its
        // write. One at its place in a file that took the path stays told.
        // So too a torn start there that ends the file: the step died
        // writing it after the user's lines came (an editor's save in
        // place while the append was on its way).
        const bool placeStands = append.hasAnchor && append.from < now.length &&
                                 BehindItsAnchor(file, append.from, append, true);
        auto wholePastItsPlace = [&](const auto& range) {
            char next = '\n';
            return placeStands && range.first > append.from + start &&
                   (range.second - range.first == static_cast<std::int64_t>(body.size()) ||
                    range.second == now.length) &&
                   (range.second == now.length || (file.ReadAt(range.second, &next, 1) == 1 &&
                                                   (body.ends_with('\n') || next == '\r' || next == '\n')));
        };
        // A whole copy on a line of its own where the bytes that stood
        // before its place stand nowhere after it (the user deleted the
        // lines there): nothing tells it from its write, nor from the
        // user's line made before, so that it may be it, and proves
        // nothing. Where they stand after it, it came before the step.
        auto mayBeItsWrite = [&](const auto& range) {
            char next = '\n';
            return append.hasAnchor && range.second - range.first == static_cast<std::int64_t>(body.size()) &&
                   (range.second == now.length ||
                    (file.ReadAt(range.second, &next, 1) == 1 &&
                     (body.ends_with('\n') || next == '\r' || next == '\n'))) &&
                   !StandsAnywhere(file, range.second, now.length, append.anchor);
        };
        std::erase_if(provable, [&](const auto& range) {
            return (range.second != now.length || !BehindItsAnchor(file, range.first, append)) &&
                   !wholePastItsPlace(range);
        });
        std::erase_if(found, [&](const auto& range) {
            return range.second != now.length && !BehindItsAnchor(file, range.first, append) &&
                   !wholePastItsPlace(range) && !mayBeItsWrite(range);
        });
    }
    if (provable.size() != 1 || found.size() != 1 || (stoodBefore && copiesAtAll > 1))
        return copies;
    auto [from, to] = provable.front();
    // Where its line ends (the file's end, or a line end after it), the
    // line start that came before the bytes goes with them, as it would at
    // their place: the lines around them stay as they were.
    const std::string_view lineStart = LineStartOf(start);
    const auto startSize = static_cast<std::int64_t>(lineStart.size());
    char next = 0;
    const bool lineEnds = to == now.length ||
                          (file.ReadAt(to, &next, 1) == 1 && (next == '\r' || next == '\n') && !body.ends_with('\n'));
    if (lineEnds && startSize > 0 && from >= startSize &&
        SameBytesAt(file, from - startSize, lineStart) == startSize && !Overlaps(from - startSize, from, proven))
        from -= startSize;
    copies.proven = {Finding::Kind::Proven, from, to};
    return copies;
}

namespace {

// Where the line of a torn start of bytes (same of them, standing at from)
// that a line end ends, ends: the write ended there, and the lines after
// it up to `to` are another writer's, unless one of them ends as the bytes
// end (their rest, with the user's bytes inside). So too where the write
// stopped at a line end of the bytes (a full disc, a tear there) and the
// line after it begins as theirs no further than every line does. -1 when
// not so. Where torn is given, one line there that begins a line of theirs
// past where the write stopped and that a line end ends, every other line
// saying nothing of their bytes, is set in it: the write went on as far as
// that start, and the user's lines stand around it.
std::int64_t EndOfATornLine(File& file, const FileIdentity& now, std::string_view bytes, std::int64_t from,
                            std::int64_t same, std::int64_t to, std::pair<std::int64_t, std::int64_t>* torn = nullptr)
{
    if (same <= 0 || same >= static_cast<std::int64_t>(bytes.size()))
        return -1;
    const std::int64_t at = from + same;
    const std::size_t lineEnd = bytes.rfind('\n', static_cast<std::size_t>(same - 1));
    const std::int64_t lineStart = lineEnd == std::string_view::npos ? 0 : static_cast<std::int64_t>(lineEnd) + 1;
    char next = 0;
    std::int64_t line = -1;
    if (lineStart < same && file.ReadAt(at, &next, 1) == 1 && (next == '\r' || next == '\n')) {
        line = NextLineStart(file, now.length, at + 1);
    } else if (lineStart > 0) {
        const std::string_view its = bytes.substr(static_cast<std::size_t>(lineStart));
        const std::int64_t shared = SameBytesAt(file, from + lineStart, its);
        if (shared > 0 && !rules::OnlyTheStartEveryLineShares(file, now, from + lineStart, its, shared))
            return -1;
        line = from + lineStart;
    } else {
        return -1;
    }
    if (line >= to || to - line > static_cast<std::int64_t>(kBlock))
        return -1;
    std::string text(static_cast<std::size_t>(to - line), '\0');
    if (file.ReadAt(line, text.data(), text.size()) != text.size())
        return -1;
    // A line after it that ends as the append's bytes end may be their rest
    // with the user's bytes inside it; one that a line of theirs past where
    // the write stopped begins with, a start of it torn there. Where it
    // stopped inside a line, that line's start stands torn at from: another
    // start of it later, or the whole of it (another run's record), is no
    // more of the write.
    const bool stoppedAtALineEnd = line == from + lineStart;
    const std::size_t past =
        stoppedAtALineEnd ? static_cast<std::size_t>(lineStart)
                          : std::min(bytes.find('\n', static_cast<std::size_t>(same)), bytes.size() - 1) + 1;
    const std::string_view unwritten = bytes.substr(past);
    std::pair<std::int64_t, std::int64_t> found{0, 0};
    bool onlyTheUsers = true;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t newline = text.find('\n', start);
        const std::size_t end = newline == std::string::npos ? text.size() : newline + 1;
        const std::string_view after(text.data() + start, end - start);
        const std::string_view shown = after.substr(0, after.find_first_of("\r\n"));
        const bool written = after.find_first_not_of("\r\n") != std::string_view::npos;
        if (written && bytes.ends_with(after) &&
            (stoppedAtALineEnd || after.size() < bytes.size() - static_cast<std::size_t>(lineStart)))
            return -1;
        if (written && (unwritten.starts_with(shown) ||
                        unwritten.find("\n" + std::string(shown)) != std::string_view::npos)) {
            if (torn == nullptr || !stoppedAtALineEnd || found.second > found.first || newline == std::string::npos)
                return -1;
            found = {line + static_cast<std::int64_t>(start), line + static_cast<std::int64_t>(end)};
        } else {
            onlyTheUsers = onlyTheUsers && WhatALineSaysOfTornBytes(after, bytes) == TornLine::Nothing;
        }
        start = end;
    }
    if (found.second > found.first) {
        if (!onlyTheUsers)
            return -1;
        *torn = found;
    }
    return line;
}

} // namespace

Finding LineStartOfATornStart(File& file, const FileIdentity& now, const RecordedAppend& append, std::int64_t at)
{
    if (!append.hasBytes || at >= now.length)
        return {};
    const std::string_view body = BodyOf(file, append);
    const std::string_view lineStart = LineStartOf(StartLengthOf(file, append));
    const auto size = static_cast<std::int64_t>(lineStart.size());
    if (size == 0 || at < size || now.length - at >= static_cast<std::int64_t>(body.size()) ||
        SameBytesAt(file, at, body.substr(0, static_cast<std::size_t>(now.length - at))) != now.length - at ||
        SameBytesAt(file, at - size, lineStart) != size)
        return {};
    char before = '\n';
    if (at > size && (file.ReadAt(at - size - 1, &before, 1) != 1 || before != '\n'))
        return {};
    return {Finding::Kind::Proven, at - size, at};
}

namespace {

// Whether the line at `line` goes on as the line before it does past its
// first `same` bytes (a start of the step's bytes), that line not the
// step's: records of one file begin alike past the columns (a night's
// series names), so that such a line is a record like the one before it,
// and a start of the step's that the user's text followed would part from
// that record where it parts from the step's bytes.
bool GoesOnAsTheLineBefore(File& file, std::int64_t after, std::int64_t line, std::int64_t same)
{
    if (line <= 0)
        return false;
    const std::int64_t before = LastLineStart(file, line);
    if (before < after || line - before <= same + 1)
        return false;
    std::string start(static_cast<std::size_t>(same + 1), '\0');
    if (file.ReadAt(line, start.data(), start.size()) != start.size() || start.back() == '\r' ||
        start.back() == '\n')
        return false;
    return SameBytesAt(file, before, start) == same + 1;
}

} // namespace

Finding TornStartOnTheLastLine(File& file, const FileIdentity& now, std::int64_t after,
                               const RecordedAppend& append, std::int64_t startAtPlace)
{
    if (!append.hasBytes)
        return {};
    const std::string_view body = BodyOf(file, append);
    const std::int64_t line = LastLineStart(file, now.length);
    if (startAtPlace > 0 && append.from < line && line < append.from + startAtPlace)
        return {};
    // A file that ends as it ended before the step's place (a line deleted
    // before it moved that end back) ends with the line that stood there:
    // a torn start would stand after those bytes, not inside that line.
    if (now.length <= append.from && BehindItsAnchor(file, now.length, append, true))
        return {};
    const std::int64_t same = line >= after ? SameBytesAt(file, line, body) : 0;
    if (same > 0 && line + same < now.length && BehindItsAnchor(file, line, append) &&
        !OnlyTheStartEveryLineShares(file, now, line, body, same) && !GoesOnAsTheLineBefore(file, after, line, same) &&
        !StoodBeforeIt(file, now, append, line, line + same))
        return {Finding::Kind::Doubtful, line, line + same};
    return {};
}

Finding StartBehindItsAnchor(File& file, const FileIdentity& now, std::int64_t after, const RecordedAppend& append,
                             std::int64_t grown)
{
    if (!append.hasBytes)
        return {};
    const std::string_view body = BodyOf(file, append);
    const std::string_view lead = body.substr(0, std::min<std::size_t>(body.size(), 16));
    for (const std::int64_t at : PlacesOf(file, now.length, after, lead, 3))
        if (BehindItsAnchor(file, at, append) &&
            !StoodBeforeIt(file, now, append, at, at + static_cast<std::int64_t>(lead.size()))) {
            std::int64_t end = EndOfItsLastLine(
                file, at, std::min(now.length, at + static_cast<std::int64_t>(body.size()) + grown), body);
            // The step's last write, torn there and ended by a line end: the
            // lines after it are another writer's, where no rest follows.
            if (append.last)
                if (const std::int64_t line = EndOfATornLine(file, now, body, at, SameBytesAt(file, at, body), end);
                    line > at)
                    end = line;
            return {Finding::Kind::Doubtful, at, end};
        }
    return {};
}

namespace {

// The first line from `from` on that a start of body (the append's bytes
// after their line start) stands on as a line of its own: whole (when
// wholeToo), or torn and ended by a line end; not one that stood before
// the append was made.
Finding StartOnALineOfItsOwn(File& file, const FileIdentity& now, std::int64_t from, const RecordedAppend& append,
                             std::string_view body, bool wholeToo)
{
    // A line no longer than a lead that parts from it is read no further.
    const std::string_view lead = body.substr(0, std::min<std::size_t>(body.size(), 64));
    for (std::int64_t line = NextLineStart(file, now.length, from); line < now.length;
         line = NextLineStart(file, now.length, line + 1)) {
        std::int64_t same = SameBytesAt(file, line, lead);
        if (same == static_cast<std::int64_t>(lead.size()))
            same = SameBytesAt(file, line, body);
        if (same == 0)
            continue;
        char next = 0;
        if ((same == static_cast<std::int64_t>(body.size()) ? wholeToo
                                                            : file.ReadAt(line + same, &next, 1) == 1 &&
                                                                  (next == '\r' || next == '\n')) &&
            !StoodBeforeIt(file, now, append, line, line + same))
            return {Finding::Kind::Doubtful, line, line + same};
    }
    return {};
}

} // namespace

Finding StartPastItsPlace(File& file, const FileIdentity& now, std::int64_t after, const RecordedAppend& append)
{
    if (!append.hasBytes || !append.hasAnchor || append.from >= now.length ||
        !BehindItsAnchor(file, append.from, append, true))
        return {};
    const std::string_view body = BodyOf(file, append);
    if (body.empty())
        return {};
    return StartOnALineOfItsOwn(file, now, std::max(after, append.from), append, body, true);
}

Finding TornStartEndedElsewhere(File& file, const FileIdentity& now, std::int64_t after, const RecordedAppend& append)
{
    if (!append.hasBytes)
        return {};
    const std::string_view body = BodyOf(file, append);
    if (body.empty())
        return {};
    return StartOnALineOfItsOwn(file, now, after, append, body, false);
}

Finding LargeWhereItStood(const FileIdentity& now, const RecordedAppend& append)
{
    if (!append.large || append.from >= now.length)
        return {};
    return {Finding::Kind::Doubtful, append.from, append.last ? now.length : std::min(append.to, now.length)};
}

Finding StartWithTheUsersBytesInside(File& file, const FileIdentity& now, const RecordedAppend& append,
                                     std::int64_t grown)
{
    const std::int64_t limit = std::min(now.length, append.to + grown);
    return {Finding::Kind::Doubtful, append.from,
            append.hasBytes ? EndOfItsLastLine(file, append.from, limit, append.bytes, append.last) : limit};
}

std::int64_t EndOfItsRest(File& file, const FileIdentity& now, const RecordedAppend& append,
                          std::int64_t startAtPlace, std::int64_t grown)
{
    // A rest of a few bytes may stand inside what the user typed.
    constexpr std::size_t kLeastRest = 8;
    // The user's bytes inside one record are a few lines, not megabytes.
    constexpr std::int64_t kMostRead = std::int64_t{1} << 20;
    if (!append.hasBytes || startAtPlace <= 0 || startAtPlace >= static_cast<std::int64_t>(append.bytes.size()))
        return -1;
    const std::string_view rest = std::string_view(append.bytes).substr(static_cast<std::size_t>(startAtPlace));
    const std::int64_t from = append.from + startAtPlace + 1, to = std::min(now.length, append.to + grown);
    if (rest.size() < kLeastRest || to - from < static_cast<std::int64_t>(kLeastRest) || to - from > kMostRead)
        return -1;
    std::string text(static_cast<std::size_t>(to - from), '\0');
    if (file.ReadAt(from, text.data(), text.size()) != text.size())
        return -1;
    // The rest stands where the user's bytes end: on the torn start's line,
    // or on a line of the user's whose text before it is the end of that
    // start's last line (the user's line, begun as the step's line did,
    // parted it). Another line that only ends as the append does (an
    // earlier record of equal trailing columns) holds no rest of it.
    char first = 0;
    if (file.ReadAt(from - 1, &first, 1) != 1)
        return -1;
    auto follows = [&](std::size_t at) {
        const std::size_t newline = at == 0 ? std::string::npos : text.rfind('\n', at - 1);
        if (newline == std::string::npos && first != '\n')
            return true;
        const std::size_t lineStart = newline == std::string::npos ? 0 : newline + 1;
        return std::string_view(append.bytes)
            .substr(0, static_cast<std::size_t>(startAtPlace))
            .ends_with(std::string_view(text).substr(lineStart, at - lineStart));
    };
    for (std::size_t at = text.find(rest); at != std::string::npos; at = text.find(rest, at + 1))
        if (follows(at))
            return from + static_cast<std::int64_t>(at + rest.size());
    // The last append may be torn inside its rest: a start of that rest
    // then ends the file. The longest end of the text that begins the rest,
    // by the rest's borders (each the longest start of it that also ends
    // its start of that length).
    if (!append.last)
        return -1;
    // Or a start of that rest begins a line and a line end that the user's
    // editor put there ends it, the user's lines after it. The user's text
    // after the torn start may have begun as the rest does, so the rest may
    // begin a few bytes before where the start seemed to stop.
    constexpr std::int64_t kMostShared = 8;
    for (std::size_t line = text.find('\n'); line != std::string::npos; line = text.find('\n', line + 1)) {
        const std::string_view piece = std::string_view(text).substr(line + 1);
        // Never into the columns every line shares: a whole torn line there
        // is the step's start, not a rest of it.
        const std::int64_t least = std::max<std::int64_t>(StartEveryLineShares(append.bytes), 1);
        for (std::int64_t back = 0; back <= std::min(kMostShared, startAtPlace - least); ++back) {
            const std::string_view torn =
                std::string_view(append.bytes).substr(static_cast<std::size_t>(startAtPlace - back));
            std::size_t same = 0;
            while (same < piece.size() && same < torn.size() && piece[same] == torn[same])
                ++same;
            if (same < kLeastRest || same == piece.size() || same == torn.size() ||
                (piece[same] != '\r' && piece[same] != '\n'))
                continue;
            const std::size_t end = piece.find('\n', same);
            if (end == std::string_view::npos || piece.find_first_not_of('\r', same) != end)
                continue;
            return from + static_cast<std::int64_t>(line + 1 + end + 1);
        }
    }
    if (to != now.length)
        return -1;
    std::vector<std::size_t> border(rest.size(), 0);
    for (std::size_t i = 1, k = 0; i < rest.size(); ++i) {
        while (k > 0 && rest[i] != rest[k])
            k = border[k - 1];
        if (rest[i] == rest[k])
            ++k;
        border[i] = k;
    }
    std::size_t ends = 0;
    for (const char c : text) {
        while (ends > 0 && (ends == rest.size() || c != rest[ends]))
            ends = border[ends - 1];
        if (c == rest[ends])
            ++ends;
    }
    for (; ends >= kLeastRest; ends = border[ends - 1])
        if (follows(text.size() - ends))
            return to;
    return -1;
}

std::int64_t EndOfATornStartsLine(File& file, const FileIdentity& now, const RecordedAppend& append,
                                  std::int64_t startAtPlace, std::int64_t to,
                                  std::pair<std::int64_t, std::int64_t>* torn)
{
    if (!append.last || !append.hasBytes)
        return -1;
    return EndOfATornLine(file, now, append.bytes, append.from, startAtPlace, to, torn);
}

bool LinesAlike(File& file, const StepRecord& record, const RecordedAppend& append)
{
    if (!append.hasBytes || !append.hasAnchor)
        return false;
    const std::string_view body = BodyOf(file, append);
    const std::string_view line = OneLineAgain(body);
    if (line.empty())
        return false;
    if (body.size() > line.size())
        return true;
    // The step writes that line again into the file.
    for (const RecordedAppend& other : record.appends)
        if (&other != &append && other.hasBytes && other.order != append.order && other.path == append.path &&
            OneLineAgain(BodyOf(file, other)) == line)
            return true;
    // The line that stood right before its place, where the anchor holds
    // it whole (the line start completes it).
    const std::string before = append.anchor + std::string(LineStartOf(StartLengthOf(file, append)));
    if (!std::string_view(before).ends_with(line))
        return false;
    return before.size() == line.size() ? append.anchor.size() < static_cast<std::size_t>(kAnchorBytes)
                                        : before[before.size() - line.size() - 1] == '\n';
}

void Settle(Proof& proof)
{
    std::sort(proof.proven.begin(), proof.proven.end(),
              [](const OwnRange& a, const OwnRange& b) { return a.from < b.from; });
    std::vector<OwnRange> apart;
    for (const OwnRange& range : proof.proven)
        if (apart.empty() || range.from >= apart.back().to)
            apart.push_back(range);
    proof.proven = std::move(apart);
    // What stands before proven bytes may still be the step's: an append
    // with a line typed inside it, the file's growth past it counted up to
    // the end, where a later append of the step stands torn.
    for (auto& [from, to] : proof.doubtful)
        for (const OwnRange& range : proof.proven)
            if (from < range.from && range.from < to)
                to = range.from;
    std::erase_if(proof.doubtful, [&](const auto& range) {
        return range.first >= range.second || Overlaps(range.first, range.second, proof.proven);
    });
    std::sort(proof.doubtful.begin(), proof.doubtful.end());
    proof.doubtful.erase(std::unique(proof.doubtful.begin(), proof.doubtful.end()), proof.doubtful.end());
}

} // namespace rules

namespace {

// What the proof knows of the appends of one order (an append and its
// moved copies) as it goes.
struct Placed {
    bool placed = false;
    std::int64_t from = 0, to = 0;
    std::size_t index = 0;
    // A start of its bytes at its place that text not its own follows, and
    // the copy (of byOrder's) whose place that is: another copy's place (a
    // move's, in a file that the path no longer holds) says nothing of
    // where that start stands.
    std::int64_t startAtPlace = 0;
    std::size_t startOf = 0;
    // That start stands in a file that took the path in place of the one it
    // was made in; told only when no other place of it is.
    bool inReplaced = false, toldElsewhere = false;
    // How far that start reached before a line of the user's that begins
    // as records do cut it back to its whole lines.
    std::int64_t reached = 0;

    // Keeps the longer start: this one, of the copy at index, or the one
    // found before.
    void StartAt(std::int64_t start, std::size_t index)
    {
        if (start <= startAtPlace)
            return;
        startAtPlace = start;
        startOf = index;
    }
};

// The state of one ProveStep.
struct Proving {
    File& file;
    const FileIdentity& now;
    const std::string& path;
    const StepAsked& step;
    const StepRecord& record;
    std::vector<std::vector<std::size_t>> byOrder;
    std::vector<Placed> placed;
    Proof proof;

    void Prove(std::size_t order, std::size_t index, std::int64_t from, std::int64_t to)
    {
        placed[order] = {true, from, to, index, 0, false, false};
        if (to > from)
            proof.proven.push_back({from, to, index});
    }
    void Prove(std::size_t order, std::size_t index, const Finding& finding)
    {
        Prove(order, index, finding.from, finding.to);
        if (finding.doubtfulBefore > 0)
            proof.doubtful.emplace_back(finding.from - finding.doubtfulBefore, finding.from);
    }
    void Doubt(const Finding& finding) { proof.doubtful.emplace_back(finding.from, finding.to); }
};

std::int64_t GrownPastMade(const Proving& p, const FileIdentity* madeIn = nullptr);

// The appends of one order at their places, the latest copy first: the first
// that a rule places ends the search.
void AtItsPlace(Proving& p, std::size_t order)
{
    Placed& placed = p.placed[order];
    const bool live = p.step.live;
    // A line the user typed at the place that begins as records do is no
    // start of the step's: its whole lines before that line are.
    auto startAtPlace = [&](const RecordedAppend& append) -> std::int64_t {
        const std::int64_t same = rules::StartAtPlace(p.file, p.now, append);
        placed.reached = std::max(placed.reached, same);
        if (same <= 0 || !rules::StartOfTheUsersLine(p.file, p.now, append, same, GrownPastMade(p, &append.file)))
            return same;
        const std::size_t lineEnd = append.bytes.rfind('\n', static_cast<std::size_t>(same - 1));
        const std::int64_t whole = lineEnd == std::string::npos ? 0 : static_cast<std::int64_t>(lineEnd) + 1;
        return whole > StartLengthOf(p.file, append) ? whole : 0;
    };
    for (const std::size_t index : p.byOrder[order]) {
        const RecordedAppend& append = p.record.appends[index];
        if (HeldWholeAtPlace(p.file, p.now, append) > 0) {
            if (const Finding again = live ? Finding{} : rules::WholeThenItsStartAgain(p.file, p.now, append);
                again.kind == Finding::Kind::Doubtful) {
                p.Doubt(again);
                placed.placed = true;
                return;
            }
            p.Prove(order, index, append.from, append.to);
            return;
        }
        if (live && !append.last)
            continue;
        if (!live && (append.path == p.path || SameFile(append.file, p.now)) &&
            rules::TornLineStartEnded(p.file, p.now, append)) {
            p.Prove(order, index, append.from, append.from + 1);
            return;
        }
        if (!SameFile(append.file, p.now)) {
            // Another file took the path (an editor's save by rename): a
            // start of it at its place may be it with the user's change
            // inside, as in the file it was made in.
            if (!live && append.path == p.path && placed.startAtPlace == 0) {
                placed.startAtPlace = startAtPlace(append);
                placed.startOf = index;
                placed.inReplaced = placed.startAtPlace > 0;
            }
            continue;
        }
        if (!append.last) {
            // Written whole, yet not whole at its place: a start of it there
            // may be it with the user's bytes inside.
            placed.StartAt(startAtPlace(append), index);
            continue;
        }
        const Finding found = live ? rules::LiveTornAtItsPlace(p.file, p.now, append, p.step.tail)
                                   : rules::TornAtItsPlace(p.file, p.now, append, p.step.tail);
        if (found.kind == Finding::Kind::Proven) {
            p.Prove(order, index, found);
            return;
        }
        if (found.kind == Finding::Kind::Doubtful) {
            p.Doubt(found);
            placed.placed = true;
            return;
        }
        if (!live)
            placed.StartAt(startAtPlace(append), index);
    }
}

// The end of the step's appends in the file they were made in (or,
// recorded in another, at the same path), as the record names them: a
// file that has grown past it holds more than the step's bytes.
std::int64_t GrownPastRecorded(const Proving& p, const RecordedAppend& append)
{
    std::int64_t end = 0;
    for (const RecordedAppend& other : p.record.appends)
        if (other.path == append.path && SameFile(other.file, append.file))
            end = std::max(end, other.to);
    return std::max<std::int64_t>(p.now.length - end, 0);
}

// An append of one order that no place held, where the file changed: found
// by its own bytes after the step's bytes found before it (after), or told.
void WhereTheFileChanged(Proving& p, std::size_t order, std::int64_t& after)
{
    Placed& placed = p.placed[order];
    const std::size_t index = p.byOrder[order].front();
    const RecordedAppend& append = p.record.appends[index];
    const bool live = p.step.live;
    if (!append.hasBytes) {
        if (!live)
            if (const Finding found = rules::LargeWhereItStood(p.now, append); found.kind == Finding::Kind::Doubtful)
                p.Doubt(found);
        return;
    }
    const bool torn = !live && append.last;
    Finding tornStart;
    if (order > 0 && p.placed[order - 1].placed) {
        const Placed& previous = p.placed[order - 1];
        const Finding found = rules::AtTheEndOfTheOneBefore(p.file, p.now, p.record.appends[previous.index],
                                                            previous.to, append, torn, p.step.tail);
        if (found.kind == Finding::Kind::Proven) {
            p.Prove(order, index, found);
            after = std::max(after, placed.to);
            return;
        }
        tornStart = found;
    }
    if (StartLengthOf(p.file, append) >= static_cast<std::int64_t>(append.bytes.size()))
        return;
    const rules::Copies copies = rules::CopiesOf(p.file, p.now, after, append, torn, p.proof.proven);
    // The one copy of lines alike found may be the user's lines: told with
    // the rest, where a torn end of a line does not end it.
    char last = 0;
    const bool alike = !live && copies.proven.kind == Finding::Kind::Proven &&
                       rules::LinesAlike(p.file, p.record, append) &&
                       p.file.ReadAt(copies.proven.to - 1, &last, 1) == 1 && last == '\n';
    if (copies.proven.kind == Finding::Kind::Proven && !alike) {
        p.Prove(order, index, copies.proven.from, copies.proven.to);
        after = std::max(after, copies.proven.to);
        return;
    }
    if (!live)
        for (const auto& range : copies.found) {
            p.proof.doubtful.push_back(range);
            if (const Finding start = rules::LineStartOfATornStart(p.file, p.now, append, range.first);
                torn && range.second == p.now.length && start.kind == Finding::Kind::Proven)
                p.proof.proven.push_back({start.from, start.to, index});
        }
    placed.toldElsewhere = !copies.found.empty();
    if (!copies.found.empty()) {
        // Whole copies of lines alike may all be the user's: they say
        // nothing of its torn start that an editor ended elsewhere.
        if (torn && rules::LinesAlike(p.file, p.record, append))
            if (const Finding found = rules::TornStartEndedElsewhere(p.file, p.now, after, append);
                found.kind == Finding::Kind::Doubtful)
                p.Doubt(found);
        return;
    }
    const std::size_t toldBefore = p.proof.doubtful.size();
    if (torn && tornStart.kind == Finding::Kind::Doubtful) {
        p.Doubt(tornStart);
        placed.toldElsewhere = true;
    }
    // The step wrote its last append once: where its torn start stands at
    // the end of the one before, the user's last line is not another.
    if (torn && tornStart.kind != Finding::Kind::Doubtful)
        if (const Finding found = rules::TornStartOnTheLastLine(p.file, p.now, after, append, placed.reached);
            found.kind == Finding::Kind::Doubtful) {
            p.Doubt(found);
            placed.toldElsewhere = true;
        }
    if (!live && p.proof.doubtful.size() == toldBefore && placed.startAtPlace <= 0)
        if (const Finding found =
                rules::StartBehindItsAnchor(p.file, p.now, after, append, GrownPastRecorded(p, append));
            found.kind == Finding::Kind::Doubtful)
            p.Doubt(found);
    if (torn && p.proof.doubtful.size() == toldBefore && placed.startAtPlace <= 0)
        if (const Finding found = rules::StartPastItsPlace(p.file, p.now, after, append);
            found.kind == Finding::Kind::Doubtful)
            p.Doubt(found);
    if (torn && p.proof.doubtful.size() == toldBefore && placed.startAtPlace <= 0)
        if (const Finding found = rules::TornStartEndedElsewhere(p.file, p.now, after, append);
            found.kind == Finding::Kind::Doubtful)
            p.Doubt(found);
}

// How far the file has grown past the end of the step's bytes as they were
// made: in a file that took the path, the end they had in the one they were
// made in, where they stood in that one (madeIn, when given: the file of
// the copy whose start is asked of, since the copies a move left in other
// files had other ends). The last append, which a kill may have cut before
// any of its bytes, counts from its start.
std::int64_t GrownPastMade(const Proving& p, const FileIdentity* madeIn)
{
    if (madeIn && SameFile(*madeIn, p.now))
        madeIn = nullptr;
    std::int64_t end = 0, endAtPath = 0;
    for (const std::vector<std::size_t>& copies : p.byOrder)
        for (const std::size_t index : copies) {
            const RecordedAppend& append = p.record.appends[index];
            const std::int64_t made = append.last ? append.from : append.to;
            if (SameFile(append.file, p.now))
                end = std::max(end, made);
            else if (append.path == p.path && (!madeIn || SameFile(append.file, *madeIn)))
                endAtPath = std::max(endAtPath, made);
        }
    if (end == 0)
        end = endAtPath;
    return std::max<std::int64_t>(p.now.length - end, 0);
}

// The starts at their places of appends placed nowhere: told as far as the
// user's bytes inside them may reach, where another rule did not tell them
// already in a file that took the path.
void StartsWithTheUsersBytes(Proving& p)
{
    for (std::size_t order = 0; order < p.byOrder.size(); ++order) {
        const Placed& placed = p.placed[order];
        if (placed.placed || placed.startAtPlace <= 0 || (placed.inReplaced && placed.toldElsewhere))
            continue;
        const RecordedAppend& append = p.record.appends[placed.startOf];
        const std::int64_t grown = GrownPastMade(p, &append.file);
        Finding doubt = rules::StartWithTheUsersBytesInside(p.file, p.now, append, grown);
        // The user's lines typed after the step's bytes are no doubt of it.
        const std::int64_t rest = rules::EndOfItsRest(p.file, p.now, append, placed.startAtPlace, grown);
        if (rest > doubt.from && rest < doubt.to)
            doubt.to = rest;
        // A torn start that a line end ends: the lines after it are
        // another writer's, where no rest of the step's bytes follows. A
        // later start of the write among the user's lines is told alone.
        std::pair<std::int64_t, std::int64_t> torn{0, 0};
        if (const std::int64_t line =
                rules::EndOfATornStartsLine(p.file, p.now, append, placed.startAtPlace, doubt.to, &torn);
            rest < 0 && line > doubt.from) {
            doubt.to = line;
            if (torn.second > torn.first)
                p.Doubt({Finding::Kind::Doubtful, torn.first, torn.second});
        }
        p.Doubt(doubt);
    }
}

// The whole lines of the proven bytes of appends of lines alike: the
// user's copies of those lines, shifted into their place by a line typed or
// deleted above, or typed where a torn start was deleted, would stand there
// just the same, so that they are told, not cut. A torn end of a line,
// which no editor leaves, stays proven.
void WholeLinesAlikeDoubtful(Proving& p)
{
    std::vector<OwnRange> proven;
    for (const OwnRange& range : p.proof.proven) {
        if (!rules::LinesAlike(p.file, p.record, p.record.appends[range.append])) {
            proven.push_back(range);
            continue;
        }
        std::string bytes(static_cast<std::size_t>(range.to - range.from), '\0');
        if (p.file.ReadAt(range.from, bytes.data(), bytes.size()) != bytes.size()) {
            p.proof.doubtful.emplace_back(range.from, range.to);
            continue;
        }
        // A line start alone (a blank line no one typed) is no line alike.
        const std::size_t lineEnd = bytes.rfind('\n');
        const std::int64_t torn =
            lineEnd == std::string::npos || bytes.find_first_not_of("\r\n") > lineEnd
                ? range.from
                : range.from + static_cast<std::int64_t>(lineEnd) + 1;
        if (torn > range.from)
            p.proof.doubtful.emplace_back(range.from, torn);
        if (torn < range.to)
            proven.push_back({torn, range.to, range.append});
    }
    p.proof.proven = std::move(proven);
}

// The doubts over lines alike of the step's, widened over every line just
// like them that stands together with them: any of those may be its own.
void DoubtOverLinesAlike(Proving& p)
{
    std::vector<std::string> alike;
    for (const RecordedAppend& append : p.record.appends)
        if (rules::LinesAlike(p.file, p.record, append))
            alike.emplace_back(OneLineAgain(BodyOf(p.file, append)));
    std::sort(alike.begin(), alike.end());
    alike.erase(std::unique(alike.begin(), alike.end()), alike.end());
    for (const std::string& line : alike) {
        const auto size = static_cast<std::int64_t>(line.size());
        auto isTheLine = [&](std::int64_t at) {
            char before = '\n';
            return at >= 0 && at + size <= p.now.length &&
                   (at == 0 || (p.file.ReadAt(at - 1, &before, 1) == 1 && before == '\n')) &&
                   SameBytesAt(p.file, at, line) == size;
        };
        for (auto& [from, to] : p.proof.doubtful) {
            const std::int64_t first = LastLineStart(p.file, from + 1), end = NextLineStart(p.file, p.now.length, to);
            if (!isTheLine(first) && !isTheLine(end - size))
                continue;
            std::int64_t start = first;
            while (isTheLine(start - size))
                start -= size;
            std::int64_t stop = end;
            while (isTheLine(stop))
                stop += size;
            from = std::min(from, start);
            to = std::max(to, stop);
        }
    }
}

} // namespace

namespace {

// The appends of the record as the file now holds them where an editor put
// a byte-order mark at its start since they were made, or took one from
// it: an append made at the file's start (the bytes before it its whole
// anchor) tells, by whether its anchor begins with the mark, whether the
// file had one then. Each append of that file gets a copy shifted by the
// mark, in the file now, tried before the rest, as a move would name it:
// the same file with the step's bytes shifted, should nothing else before
// them have changed. origin names the append each copy was made from;
// false, and the record not copied, when no mark changed.
bool ShiftedByAMark(File& file, const FileIdentity& now, const std::string& path, const StepRecord& record,
                    StepRecord& shifted, std::vector<std::size_t>& origin)
{
    const auto markSize = static_cast<std::int64_t>(kByteOrderMark.size());
    bool markedNow = false;
    try {
        markedNow = now.length >= markSize && SameBytesAt(file, 0, kByteOrderMark) == markSize;
    } catch (const FileError&) {
        return false; // unread, the file proves its appends where they were made
    }
    std::vector<FileIdentity> changed;
    for (const RecordedAppend& append : record.appends)
        if (OfTheFile(append, path, now) && append.hasAnchor &&
            static_cast<std::int64_t>(append.anchor.size()) == append.from &&
            std::string_view(append.anchor).starts_with(kByteOrderMark) != markedNow &&
            std::none_of(changed.begin(), changed.end(), [&](const FileIdentity& f) { return SameFile(f, append.file); }))
            changed.push_back(append.file);
    if (changed.empty())
        return false;
    const std::int64_t by = markedNow ? markSize : -markSize;
    shifted = record;
    for (std::size_t i = 0; i < record.appends.size(); ++i) {
        const RecordedAppend& append = record.appends[i];
        if (!OfTheFile(append, path, now) || append.from + by < 0 ||
            std::none_of(changed.begin(), changed.end(), [&](const FileIdentity& f) { return SameFile(f, append.file); }))
            continue;
        RecordedAppend copy = append;
        copy.file = now;
        copy.cut = false;
        copy.from += by;
        copy.to += by;
        // The bytes before it as they stand now: with the mark, or without
        // what of it they held.
        const auto anchorFrom = append.from - static_cast<std::int64_t>(append.anchor.size());
        if (markedNow && anchorFrom == 0)
            copy.anchor.insert(0, kByteOrderMark);
        else if (!markedNow && anchorFrom < markSize)
            copy.anchor.erase(0, static_cast<std::size_t>(std::min<std::int64_t>(
                                     markSize - anchorFrom, static_cast<std::int64_t>(copy.anchor.size()))));
        shifted.appends.push_back(std::move(copy));
        origin.push_back(i);
    }
    return true;
}

// The proof over the record as the file holds its appends.
Proof ProveShifted(File& file, const FileIdentity& now, const std::string& path, const StepAsked& step,
                   const StepRecord& record);

// How an editor converted a file's line ends: none, every "\r\n" to "\n",
// or every "\n" to "\r\n".
enum class Conversion { None, ToLf, ToCrLf };

// Bytes converted as the editor converted the file.
std::string Converted(std::string_view bytes, Conversion conversion)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 16);
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (conversion == Conversion::ToLf && bytes.substr(at, 2) == "\r\n") {
            out += '\n';
            ++at;
        } else if (conversion == Conversion::ToCrLf && bytes[at] == '\n') {
            out += "\r\n";
        } else {
            out += bytes[at];
        }
    }
    return out;
}

// Whether an append of the file is unproven by the proof: a small one none
// of whose copies (moved or not) a proven range is of.
bool AnyUnproven(const Proof& proof, const StepRecord& record, const std::string& path, const FileIdentity& now)
{
    std::vector<bool> proven;
    for (const OwnRange& own : proof.proven) {
        const std::size_t order = record.appends[own.append].order;
        proven.resize(std::max(proven.size(), order + 1));
        proven[order] = true;
    }
    return std::any_of(record.appends.begin(), record.appends.end(), [&](const RecordedAppend& append) {
        return OfTheFile(append, path, now) && append.hasBytes && (append.order >= proven.size() || !proven[append.order]);
    });
}

// The file's bytes block by block from its start, each block with the byte
// after it ('\0' at the file's end); visit returns false to stop. False
// when a block cannot be read whole.
template <typename Visit>
bool EachBlock(File& file, std::int64_t length, Visit visit)
{
    std::string block(kBlock + 1, '\0');
    for (std::int64_t at = 0; at < length;) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(length - at, kBlock));
        const std::size_t more = at + static_cast<std::int64_t>(count) < length ? 1 : 0;
        if (file.ReadAt(at, block.data(), count + more) != count + more)
            return false;
        block[count] = more ? block[count] : '\0';
        if (!visit(at, std::string_view(block.data(), count), block[count]))
            return true;
        at += static_cast<std::int64_t>(count);
    }
    return true;
}

// Where offsets of the file as it stood before the conversion stand in the
// file now (open, length bytes), as the editor's conversion moves them:
// each of the sorted offsets wanted gets its place now, or -1 where none is
// (inside a "\r\n" that became one "\n", or past the file's end).
std::vector<std::int64_t> PlacesNow(File& file, std::int64_t length, Conversion conversion,
                                    const std::vector<std::int64_t>& wanted)
{
    std::vector<std::int64_t> places(wanted.size(), -1);
    std::size_t next = 0;
    std::int64_t was = 0;
    auto place = [&](std::int64_t at) {
        while (next < wanted.size() && wanted[next] < was)
            ++next;
        while (next < wanted.size() && wanted[next] == was)
            places[next++] = at;
    };
    const bool read = EachBlock(file, length, [&](std::int64_t from, std::string_view block, char after) {
        for (std::size_t i = 0; i < block.size() && next < wanted.size(); ++i) {
            place(from + static_cast<std::int64_t>(i));
            const char following = i + 1 < block.size() ? block[i + 1] : after;
            if (conversion == Conversion::ToLf)
                was += block[i] == '\n' ? 2 : 1;
            else
                was += block[i] == '\r' && following == '\n' ? 0 : 1;
        }
        return next < wanted.size();
    });
    if (read)
        place(length);
    return places;
}

// Which line ends the file (open, length bytes) holds: a "\r\n" (crlf) and
// a lone "\n" (lf), read only until stop says both are known enough. False
// when it cannot be read.
template <typename Stop>
bool LineEndsOf(File& file, std::int64_t length, bool& crlf, bool& lf, Stop stop)
{
    char last = '\0';
    return EachBlock(file, length, [&](std::int64_t, std::string_view block, char) {
        for (std::size_t at = block.find('\n'); at != std::string_view::npos; at = block.find('\n', at + 1))
            ((at > 0 ? block[at - 1] : last) == '\r' ? crlf : lf) = true;
        last = block.back();
        return !stop();
    });
}

// The appends of the record as the file now holds them where an editor
// converted its line ends since they were made (the file has lone "\n"
// line ends and no "\r\n" where a step's bytes hold one, or "\r\n" line
// ends and no lone "\n" where a step's bytes hold one): each small append
// of the file is replaced by its bytes, and those that stood before it,
// converted the same way, at its place mapped through the conversion
// (should nothing else before it have changed); its indices stay those of
// the record. False, and the record not copied, when the file shows no
// conversion.
bool ConvertedLineEnds(File& file, const FileIdentity& now, const std::string& path, const StepRecord& record,
                       StepRecord& converted)
{
    auto holds = [&](auto&& test) {
        return std::any_of(record.appends.begin(), record.appends.end(), [&](const RecordedAppend& append) {
            return OfTheFile(append, path, now) && append.hasBytes && test(std::string_view(append.bytes));
        });
    };
    const bool stepCrlf = holds([](std::string_view b) { return b.find("\r\n") != std::string_view::npos; });
    const bool stepLf = holds([](std::string_view b) {
        for (std::size_t at = b.find('\n'); at != std::string_view::npos; at = b.find('\n', at + 1))
            if (at == 0 || b[at - 1] != '\r')
                return true;
        return false;
    });
    if ((!stepCrlf && !stepLf) || now.length <= 0)
        return false;
    bool crlf = false, lf = false;
    // Read only as far as the first line end that rules the conversion out:
    // an unconverted file shows one at its first lines.
    if (!LineEndsOf(file, now.length, crlf, lf, [&] { return (!stepCrlf || crlf) && (!stepLf || lf); }))
        return false;
    Conversion conversion = Conversion::None;
    if (stepCrlf && !crlf && lf)
        conversion = Conversion::ToLf;
    else if (stepLf && crlf && !lf)
        conversion = Conversion::ToCrLf;
    if (conversion == Conversion::None)
        return false;
    // The offsets wanted: each append's place (before the "\r" its "\n"
    // started with where a "\r" ends the bytes before it) and the start of
    // the bytes noted before it.
    std::vector<std::int64_t> wanted;
    auto splits = [&](const RecordedAppend& append) {
        return conversion == Conversion::ToLf && append.hasAnchor && append.anchor.ends_with('\r') &&
               append.bytes.starts_with('\n');
    };
    for (const RecordedAppend& append : record.appends)
        if (OfTheFile(append, path, now) && append.hasBytes) {
            wanted.push_back(append.from - (splits(append) ? 1 : 0));
            if (append.hasBefore)
                wanted.push_back(append.from - append.beforeLength);
        }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const std::vector<std::int64_t> places = PlacesNow(file, now.length, conversion, wanted);
    auto placeOf = [&](std::int64_t was) {
        const auto it = std::lower_bound(wanted.begin(), wanted.end(), was);
        return it != wanted.end() && *it == was ? places[static_cast<std::size_t>(it - wanted.begin())] : -1;
    };
    const Conversion back = conversion == Conversion::ToLf ? Conversion::ToCrLf : Conversion::ToLf;
    converted = record;
    for (RecordedAppend& copy : converted.appends) {
        if (!OfTheFile(copy, path, now) || !copy.hasBytes)
            continue;
        const bool split = splits(copy);
        const std::int64_t from = placeOf(copy.from - (split ? 1 : 0));
        if (from < 0)
            continue; // no place now: as it was, it is proven nowhere
        if (copy.hasBefore) {
            // The bytes before it as they stand now, and whether, converted
            // back, they are those the record notes.
            const std::int64_t start = placeOf(copy.from - copy.beforeLength);
            std::string before;
            if (start >= 0 && start <= from) {
                before.resize(static_cast<std::size_t>(from - start));
                if (file.ReadAt(start, before.data(), before.size()) != before.size())
                    before.clear();
            }
            const bool stand = start >= 0 && start <= from && before.size() == static_cast<std::size_t>(from - start) &&
                               BeforeChecksum(copy.beforeSum, Converted(before, back) + (split ? "\r" : "")) ==
                                   copy.beforeChecksum;
            copy.beforeLength = static_cast<std::int64_t>(before.size());
            copy.beforeChecksum = BeforeChecksum(copy.beforeSum, before) ^ (stand ? 0 : 1);
        }
        if (copy.hasAnchor)
            copy.anchor = Converted(split ? std::string_view(copy.anchor).substr(0, copy.anchor.size() - 1)
                                          : std::string_view(copy.anchor),
                                    conversion);
        if (copy.startLength >= 0)
            copy.startLength = static_cast<int>(
                Converted(std::string_view(copy.bytes).substr(0, static_cast<std::size_t>(copy.startLength)), conversion)
                    .size());
        copy.bytes = Converted(copy.bytes, conversion);
        copy.checksum = AppendChecksum(copy.bytes);
        copy.hasChecksum = true;
        copy.file = now;
        copy.cut = false;
        copy.from = from;
        copy.to = from + static_cast<std::int64_t>(copy.bytes.size());
    }
    return true;
}

} // namespace

Proof ProveStep(File& file, const FileIdentity& now, const std::string& path, const StepAsked& step)
{
    StepRecord shifted;
    std::vector<std::size_t> origin;
    const StepRecord& record =
        ShiftedByAMark(file, now, path, *step.record, shifted, origin) ? shifted : *step.record;
    Proof proof = ProveShifted(file, now, path, step, record);
    // Only where the plain proof leaves some append unproven is the file
    // read whole for line ends an editor converted.
    StepRecord converted;
    bool wasConverted = false;
    try {
        wasConverted = AnyUnproven(proof, record, path, now) && ConvertedLineEnds(file, now, path, record, converted);
    } catch (const FileError&) {
        // Unread, the file proves its appends as they were made.
    }
    if (wasConverted)
        proof = ProveShifted(file, now, path, step, converted);
    // A shifted copy's bytes are the append's it was made from.
    for (OwnRange& own : proof.proven)
        if (own.append >= step.record->appends.size())
            own.append = origin[own.append - step.record->appends.size()];
    return proof;
}

namespace {

// The record with each append of the file given the stretch that the
// latest append of the step before it (taken back since or not), to the
// same file and at or before its place, notes as standing before it, where
// that stretch stands so (RecordedAppend::stoodFrom); false, and noted not
// made, when no append gets one.
bool NotedByTheOnesBefore(File& file, const FileIdentity& now, const std::string& path, const StepRecord& record,
                          StepRecord& noted)
{
    // The appends, then those taken back (which give their stretch only).
    const std::size_t count = record.appends.size();
    auto appendAt = [&](std::size_t i) -> const RecordedAppend& {
        return i < count ? record.appends[i] : record.takenBack[i - count];
    };
    std::vector<std::size_t> byOrder;
    for (std::size_t i = 0; i < count + record.takenBack.size(); ++i)
        if (OfTheFile(appendAt(i), path, now))
            byOrder.push_back(i);
    std::stable_sort(byOrder.begin(), byOrder.end(),
                     [&](std::size_t a, std::size_t b) { return appendAt(a).order < appendAt(b).order; });
    // The latest stretch found standing in each file the appends went to,
    // and where the append that noted it was made.
    struct Stood {
        FileIdentity file;
        std::int64_t from = 0, to = 0;
    };
    std::vector<Stood> latest;
    std::vector<Stood> given(count);
    bool any = false;
    for (std::size_t first = 0; first < byOrder.size();) {
        std::size_t end = first;
        while (end < byOrder.size() && appendAt(byOrder[end]).order == appendAt(byOrder[first]).order)
            ++end;
        for (std::size_t k = first; k < end; ++k) {
            const RecordedAppend& append = appendAt(byOrder[k]);
            for (const Stood& stood : latest)
                if (byOrder[k] < count && SameFile(stood.file, append.file) && stood.to <= append.from) {
                    given[byOrder[k]] = stood;
                    any = true;
                }
        }
        for (std::size_t k = first; k < end; ++k) {
            const RecordedAppend& append = appendAt(byOrder[k]);
            if (!ItsNoteStands(file, now, append))
                continue;
            const std::int64_t start = append.from - append.beforeLength;
            const auto same = std::find_if(latest.begin(), latest.end(),
                                           [&](const Stood& stood) { return SameFile(stood.file, append.file); });
            if (same == latest.end())
                latest.push_back({append.file, start, append.from});
            else
                *same = {append.file, start, append.from};
        }
        first = end;
    }
    if (!any)
        return false;
    noted = record;
    for (std::size_t i = 0; i < noted.appends.size(); ++i) {
        noted.appends[i].stoodFrom = given[i].from;
        noted.appends[i].stoodTo = given[i].to;
    }
    return true;
}

Proof ProveShifted(File& file, const FileIdentity& now, const std::string& path, const StepAsked& step,
                   const StepRecord& given)
{
    StepRecord noted;
    bool wasNoted = false;
    try {
        wasNoted = NotedByTheOnesBefore(file, now, path, given, noted);
    } catch (const FileError&) {
        // Unread, the stretches prove nothing.
    }
    const StepRecord& record = wasNoted ? noted : given;
    Proving p{file, now, path, step, record, CopiesByOrder(record, path, now), {}, {}};
    p.placed.resize(p.byOrder.size());
    try {
        for (std::size_t order = 0; order < p.byOrder.size(); ++order)
            AtItsPlace(p, order);
        std::int64_t after = 0;
        for (std::size_t order = 0; order < p.byOrder.size(); ++order) {
            if (p.byOrder[order].empty())
                continue;
            if (p.placed[order].placed)
                after = std::max(after, p.placed[order].to);
            else
                WhereTheFileChanged(p, order, after);
        }
        if (!step.live) {
            StartsWithTheUsersBytes(p);
            WholeLinesAlikeDoubtful(p);
            DoubtOverLinesAlike(p);
        }
    } catch (const FileError&) {
        // What could not be read proves nothing.
    }
    rules::Settle(p.proof);
    return std::move(p.proof);
}

} // namespace

std::pair<std::int64_t, std::int64_t> LinesOf(File& file, std::int64_t from, std::int64_t to)
{
    std::int64_t line = 1, first = 0;
    std::string block(kBlock, '\0');
    try {
        // A line end that starts the range ends the line before it.
        for (char c = 0; from < to && file.ReadAt(from, &c, 1) == 1 && (c == '\r' || c == '\n');)
            ++from;
        if (from >= to)
            return {0, 0};
        for (std::int64_t at = 0; at < to;) {
            const std::size_t got = file.ReadAt(at, block.data(), kBlock);
            if (got == 0)
                return {0, 0};
            for (std::size_t i = 0; i < got && at < to; ++i, ++at) {
                if (at == from)
                    first = line;
                if (block[i] == '\n' && at + 1 < to)
                    ++line;
            }
        }
    } catch (const FileError&) {
        return {0, 0};
    }
    return {first, line};
}

bool WholeLinesOf(File& file, std::int64_t& from, std::int64_t& to)
{
    std::string block(kBlock, '\0');
    try {
        // A line end that starts the range ends the line before it.
        for (char c = 0; from < to && file.ReadAt(from, &c, 1) == 1 && (c == '\r' || c == '\n');)
            ++from;
        if (from >= to)
            return false;
        std::int64_t start = from;
        while (start > 0) {
            const std::int64_t at = std::max<std::int64_t>(start - static_cast<std::int64_t>(kBlock), 0);
            const auto count = static_cast<std::size_t>(start - at);
            if (file.ReadAt(at, block.data(), count) != count)
                return false;
            const std::size_t end = std::string_view(block.data(), count).rfind('\n');
            if (end != std::string_view::npos) {
                start = at + static_cast<std::int64_t>(end) + 1;
                break;
            }
            start = at;
        }
        std::int64_t end = to - 1;
        for (;;) {
            const std::size_t got = file.ReadAt(end, block.data(), kBlock);
            const std::size_t lineEnd = std::string_view(block.data(), got).find('\n');
            if (lineEnd != std::string_view::npos) {
                end += static_cast<std::int64_t>(lineEnd) + 1;
                break;
            }
            end += static_cast<std::int64_t>(got);
            if (got < kBlock)
                break; // the file's end
        }
        if (end < to)
            return false;
        from = start;
        to = end;
    } catch (const FileError&) {
        return false;
    }
    return true;
}

bool WholeLinesStand(File& file, std::int64_t from, std::int64_t to, std::uint64_t checksum)
{
    std::uint64_t now = 0;
    char before = '\n', last = '\n', after = '\n';
    if (from >= to || to > file.Length() || !ChecksumOf(file, from, to, now) || now != checksum ||
        (from > 0 && file.ReadAt(from - 1, &before, 1) != 1) || file.ReadAt(to - 1, &last, 1) != 1)
        return false;
    // Text typed on at the end of a last line without its line end changed
    // it; a line end written after it (a record's own line) did not.
    if (last != '\n' && file.ReadAt(to, &after, 1) == 1 && after != '\r' && after != '\n')
        return false;
    return before == '\n';
}

} // namespace platform::steps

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

// The appends of the record that concern the file, by their order: the
// copies of each (moved or not), the latest first.
std::vector<std::vector<std::size_t>> CopiesByOrder(const StepRecord& record, const std::string& path,
                                                    const FileIdentity& now)
{
    std::vector<std::vector<std::size_t>> byOrder;
    for (std::size_t i = record.appends.size(); i-- > 0;) {
        const RecordedAppend& append = record.appends[i];
        if (append.path != path && !SameFile(append.file, now))
            continue;
        if (append.order >= byOrder.size())
            byOrder.resize(append.order + 1);
        byOrder[append.order].push_back(i);
    }
    return byOrder;
}

// How much of the start of a small append's bytes (more than its line
// start) stands at its place; 0 when no more.
std::int64_t StartAtPlace(File& file, const FileIdentity& now, const RecordedAppend& append)
{
    if (!append.hasBytes || append.from >= now.length)
        return 0;
    const std::size_t there = static_cast<std::size_t>(std::min(append.to, now.length) - append.from);
    const std::int64_t same = SameBytesAt(file, append.from, std::string_view(append.bytes).substr(0, there));
    return same > StartLengthOf(file, append) ? same : 0;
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

// Whether the last append, torn after the first byte of its "\r\n" line
// start, stands so at its place behind the bytes that stood before it, with
// a line end that an editor gave the line after it: that lone "\r" is the
// step's, and the line end the user's.
bool TornLineStartEnded(File& file, const FileIdentity& now, const RecordedAppend& append)
{
    const bool crlf = append.startLength == 2 ||
                      (append.startLength < 0 && append.hasBytes && std::string_view(append.bytes).starts_with("\r\n"));
    if (!append.last || !crlf || append.from + 3 > now.length)
        return false;
    return SameBytesAt(file, append.from, "\r\r\n") == 3 && BehindItsAnchor(file, append.from, append, true);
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

std::int64_t HeldWholeAtPlace(File& file, const FileIdentity& now, const RecordedAppend& append)
{
    if (!SameFile(append.file, now) || append.to <= append.from || append.to > now.length)
        return 0;
    try {
        if (append.large) {
            std::size_t whole = 0;
            return BlocksHeldAt(file, append.from, append, whole) == append.to - append.from ? append.to - append.from
                                                                                             : 0;
        }
        std::uint64_t checksum = 0;
        return append.hasChecksum && ChecksumOf(file, append.from, append.to, checksum) &&
                       checksum == append.checksum
                   ? append.to - append.from
                   : 0;
    } catch (const FileError&) {
        return 0;
    }
}

Proof ProveStep(File& file, const FileIdentity& now, const std::string& path, const StepAsked& step)
{
    Proof proof;
    const StepRecord& record = *step.record;
    const std::vector<std::vector<std::size_t>> byOrder = CopiesByOrder(record, path, now);
    struct Placed {
        bool placed = false;
        std::int64_t from = 0, to = 0;
        std::size_t index = 0;
        // A start of its bytes at its place that text not its own follows.
        std::int64_t startAtPlace = 0;
        // That start stands in a file that took the path in place of the
        // one it was made in; told only when no other place of it is.
        bool inReplaced = false, toldElsewhere = false;
    };
    std::vector<Placed> placed(byOrder.size());
    auto prove = [&](std::size_t order, std::size_t index, std::int64_t from, std::int64_t to) {
        placed[order] = {true, from, to, index, 0, false, false};
        if (to > from)
            proof.proven.push_back({from, to, index});
    };
    try {
        // At their places.
        for (std::size_t order = 0; order < byOrder.size(); ++order) {
            for (const std::size_t index : byOrder[order]) {
                const RecordedAppend& append = record.appends[index];
                if (HeldWholeAtPlace(file, now, append) > 0) {
                    prove(order, index, append.from, append.to);
                    break;
                }
                if (step.live && !append.last)
                    continue;
                if (!step.live && (append.path == path || SameFile(append.file, now)) &&
                    TornLineStartEnded(file, now, append)) {
                    prove(order, index, append.from, append.from + 1);
                    break;
                }
                if (!SameFile(append.file, now)) {
                    // Another file took the path (an editor's save by
                    // rename): a start of it at its place may be it with the
                    // user's change inside, as in the file it was made in.
                    if (!step.live && append.path == path && placed[order].startAtPlace == 0) {
                        placed[order].startAtPlace = StartAtPlace(file, now, append);
                        placed[order].inReplaced = placed[order].startAtPlace > 0;
                    }
                    continue;
                }
                if (!append.last) {
                    // Written whole, yet not whole at its place: a start of
                    // it there may be it with the user's bytes inside.
                    placed[order].startAtPlace = std::max(placed[order].startAtPlace, StartAtPlace(file, now, append));
                    continue;
                }
                // Torn: a start of it to the file's end; nothing of it
                // written when the file ends at its place. Only where the
                // bytes before it stand as they stood: an editor that changed
                // them may have moved it.
                const std::int64_t torn = TornAt(file, now.length, append.from, append, step.tail);
                const bool behind = !append.hasAnchor || BehindItsAnchor(file, append.from, append);
                if (step.live) {
                    // A holder writes its appends under the file's lock,
                    // which the caller holds: a start of its last one that
                    // ends the file is a write it died in, its record not
                    // yet let go by the system, or one it failed and left
                    // to the look. Its anchor stands before its bytes, after
                    // the line start that begins them.
                    const int start = StartLengthOf(file, append);
                    if (torn > start &&
                        (!append.hasAnchor || BehindItsAnchor(file, append.from + start, append))) {
                        prove(order, index, append.from, append.from + torn);
                        break;
                    }
                    // A start of it there that another writer's line
                    // follows: that append came after the write it died in.
                    // As for a holder that is gone, that start may be its,
                    // and stays for its look to tell of.
                    const std::int64_t begun = torn < 0 ? StartAtPlace(file, now, append) : 0;
                    char next = 0;
                    if (begun > 0 && file.ReadAt(append.from + begun, &next, 1) == 1 &&
                        (next == '\r' || next == '\n') &&
                        (!append.hasAnchor || BehindItsAnchor(file, append.from + start, append))) {
                        proof.doubtful.emplace_back(append.from, append.from + begun);
                        placed[order].placed = true;
                        break;
                    }
                    continue;
                }
                if (torn >= 0 && behind) {
                    // Nothing at its place, and a copy of it or of its start
                    // ending the file just before: never written, or written
                    // (torn) where an edit in place had moved the end back.
                    const std::string_view body =
                        append.hasBytes ? std::string_view(append.bytes).substr(static_cast<std::size_t>(
                                              StartLengthOf(file, append)))
                                        : std::string_view();
                    const std::vector<std::int64_t> before =
                        torn == 0 && !body.empty() ? TornPlacesOf(file, now.length, 0, body)
                                                   : std::vector<std::int64_t>();
                    if (!before.empty()) {
                        proof.doubtful.emplace_back(before.front(), append.from);
                        placed[order].placed = true;
                        break;
                    }
                    prove(order, index, append.from, append.from + torn);
                    break;
                }
                placed[order].startAtPlace = std::max(placed[order].startAtPlace, StartAtPlace(file, now, append));
            }
        }
        // Where the file changed: found by their own bytes, in order, each
        // after the one before.
        std::int64_t after = 0;
        for (std::size_t order = 0; order < byOrder.size(); ++order) {
            if (byOrder[order].empty())
                continue;
            if (placed[order].placed) {
                after = std::max(after, placed[order].to);
                continue;
            }
            const std::size_t index = byOrder[order].front();
            const RecordedAppend& append = record.appends[index];
            if (!append.hasBytes) {
                // A large append that no longer stands whole at its place (a
                // line typed or deleted inside it) has no bytes to be found
                // by: where it stood may be it. The last may reach the end.
                if (append.large && !step.live && append.from < now.length)
                    proof.doubtful.emplace_back(append.from, append.last ? now.length : std::min(append.to, now.length));
                continue;
            }
            const int start = StartLengthOf(file, append);
            const std::string_view bytes(append.bytes);
            const std::string_view body = bytes.substr(static_cast<std::size_t>(start));
            const bool torn = !step.live && append.last;
            // A torn start at the end of the one before that text follows
            // (a line typed after the kill): it may be the step's.
            std::int64_t tornStart = -1, tornStartLength = 0;
            // Made right after the one before, in the same file: it stands
            // at that one's end, or the file changed between them.
            if (order > 0 && placed[order - 1].placed) {
                const RecordedAppend& previous = record.appends[placed[order - 1].index];
                const std::int64_t at = placed[order - 1].to;
                if (SameFile(previous.file, append.file) && previous.to == append.from) {
                    const std::int64_t same = SameBytesAt(file, at, bytes);
                    if (same == static_cast<std::int64_t>(bytes.size()) ||
                        (torn && TornAt(file, now.length, at, append, step.tail) >= 0)) {
                        prove(order, index, at, std::min(now.length, at + static_cast<std::int64_t>(bytes.size())));
                        after = std::max(after, placed[order].to);
                        continue;
                    }
                    if (torn && same > start) {
                        tornStart = at;
                        tornStartLength = same;
                    }
                }
            }
            if (body.empty())
                continue;
            Ranges found;
            for (const std::int64_t at : PlacesOf(file, now.length, after, body, 3))
                found.emplace_back(at, at + static_cast<std::int64_t>(body.size()));
            if (torn)
                for (const std::int64_t at : TornPlacesOf(file, now.length, after, body))
                    if (at + static_cast<std::int64_t>(body.size()) != now.length)
                        found.emplace_back(at, now.length);
            std::sort(found.begin(), found.end());
            std::erase_if(found, [&](const auto& range) { return Overlaps(range.first, range.second, proof.proven); });
            Ranges provable = found;
            if (torn) {
                // The last append may never have been written: only bytes
                // that end the file, behind the bytes that stood before it,
                // may be it; a copy elsewhere may be one made before it.
                std::erase_if(provable, [&](const auto& range) {
                    return range.second != now.length || !BehindItsAnchor(file, range.first, append);
                });
                std::erase_if(found, [&](const auto& range) {
                    return range.second != now.length && !BehindItsAnchor(file, range.first, append);
                });
            }
            if (provable.size() == 1 && found.size() == 1) {
                auto [from, to] = provable.front();
                // At the file's end the line start that came before the
                // bytes goes with them, as it would at their place.
                const std::string_view lineStart = LineStartOf(start);
                const auto startSize = static_cast<std::int64_t>(lineStart.size());
                if (to == now.length && startSize > 0 && from >= startSize &&
                    SameBytesAt(file, from - startSize, lineStart) == startSize &&
                    !Overlaps(from - startSize, from, proof.proven))
                    from -= startSize;
                prove(order, index, from, to);
                after = std::max(after, to);
                continue;
            }
            if (!step.live)
                for (const auto& range : found)
                    proof.doubtful.push_back(range);
            placed[order].toldElsewhere = !found.empty();
            // A torn start that the user's bytes follow on the file's last
            // line, behind the bytes that stood before it: it may be the
            // step's, and the user is told.
            const std::size_t toldBefore = proof.doubtful.size();
            if (torn && found.empty() && tornStart >= 0) {
                proof.doubtful.emplace_back(tornStart, tornStart + tornStartLength);
                placed[order].toldElsewhere = true;
            }
            // On the last line, only where no start of it at its place
            // reaches into that line: that start, told below, covers it.
            if (torn && found.empty()) {
                const std::int64_t line = LastLineStart(file, now.length);
                const bool inStartAtPlace = placed[order].startAtPlace > 0 && append.from < line &&
                                            line < append.from + placed[order].startAtPlace;
                const std::int64_t same = line >= after ? SameBytesAt(file, line, body) : 0;
                if (!inStartAtPlace && same > 0 && line + same < now.length && BehindItsAnchor(file, line, append)) {
                    proof.doubtful.emplace_back(line, line + same);
                    placed[order].toldElsewhere = true;
                }
            }
            // Whole nowhere, as in a file saved by rename with a line typed
            // or deleted inside it: a start of it behind the bytes that stood
            // before it may be it with the user's bytes inside, as far as
            // the file has grown past the step's bytes. It stays, and the
            // user is told.
            if (!step.live && found.empty() && proof.doubtful.size() == toldBefore && placed[order].startAtPlace <= 0) {
                std::int64_t end = 0;
                for (const RecordedAppend& other : record.appends)
                    if (other.path == append.path && SameFile(other.file, append.file))
                        end = std::max(end, other.to);
                const std::int64_t grown = std::max<std::int64_t>(now.length - end, 0);
                const std::string_view lead = body.substr(0, std::min<std::size_t>(body.size(), 16));
                for (const std::int64_t at : PlacesOf(file, now.length, after, lead, 3)) {
                    if (!BehindItsAnchor(file, at, append))
                        continue;
                    proof.doubtful.emplace_back(
                        at, std::min(now.length, at + static_cast<std::int64_t>(body.size()) + grown));
                    break;
                }
            }
        }
        if (!step.live) {
            // The end of the step's bytes in the file as they were made:
            // a file that has grown past it since holds more (a line typed
            // inside them, say), and the rest of an append whose start
            // stands at its place may stand that much further on.
            // In a file that took the path, the end they had in the one
            // they were made in, where they stood in that one. The last
            // append, which a kill may have cut before any of its bytes,
            // counts from its start.
            std::int64_t end = 0, endAtPath = 0;
            for (const std::vector<std::size_t>& copies : byOrder)
                for (const std::size_t index : copies) {
                    const RecordedAppend& append = record.appends[index];
                    const std::int64_t made = append.last ? append.from : append.to;
                    if (SameFile(append.file, now))
                        end = std::max(end, made);
                    else if (append.path == path)
                        endAtPath = std::max(endAtPath, made);
                }
            if (end == 0)
                end = endAtPath;
            const std::int64_t grown = std::max<std::int64_t>(now.length - end, 0);
            for (std::size_t order = 0; order < byOrder.size(); ++order)
                if (!placed[order].placed && placed[order].startAtPlace > 0 &&
                    !(placed[order].inReplaced && placed[order].toldElsewhere)) {
                    const RecordedAppend& append = record.appends[byOrder[order].front()];
                    proof.doubtful.emplace_back(append.from, std::min(now.length, append.to + grown));
                }
        }
    } catch (const FileError&) {
        // What could not be read proves nothing.
    }
    std::sort(proof.proven.begin(), proof.proven.end(),
              [](const OwnRange& a, const OwnRange& b) { return a.from < b.from; });
    std::vector<OwnRange> apart;
    for (const OwnRange& range : proof.proven)
        if (apart.empty() || range.from >= apart.back().to)
            apart.push_back(range);
    proof.proven = std::move(apart);
    // A doubt that runs into bytes proven the step's ends where they begin:
    // they go, and what stands before them may still be the step's (an
    // append with a line typed inside it, the file's growth past it counted
    // up to the end, where a later append of the step stands torn). One that
    // starts inside them is theirs.
    for (auto& [from, to] : proof.doubtful)
        for (const OwnRange& range : proof.proven)
            if (from < range.from && range.from < to)
                to = range.from;
    std::erase_if(proof.doubtful, [&](const auto& range) {
        return range.first >= range.second || Overlaps(range.first, range.second, proof.proven);
    });
    std::sort(proof.doubtful.begin(), proof.doubtful.end());
    proof.doubtful.erase(std::unique(proof.doubtful.begin(), proof.doubtful.end()), proof.doubtful.end());
    return proof;
}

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

} // namespace platform::steps

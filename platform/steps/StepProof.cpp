#include "platform/steps/StepProof.h"
#include "platform/IoSeam.h"

#include "platform/FileError.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace platform::steps {

namespace {

constexpr std::size_t kBlock = 65536;
// A file larger than this is not searched for moved appends: they stay.
constexpr std::int64_t kMaxSearchedBytes = std::int64_t{64} << 20;
// A torn start found away from its place counts only when it is a whole
// line or at least this long.
constexpr std::int64_t kShortestFound = 16;

// How many bytes at the file's place `from` equal the start of expected,
// read block by block; false when they cannot be read.
bool SameBytesAt(File& file, std::int64_t from, std::string_view expected, std::int64_t& same)
{
    std::string block(kBlock, '\0');
    same = 0;
    while (same < static_cast<std::int64_t>(expected.size())) {
        const std::size_t count = std::min(kBlock, expected.size() - static_cast<std::size_t>(same));
        const std::size_t got = file.ReadAt(from + same, block.data(), count);
        const char* want = expected.data() + same;
        if (std::memcmp(block.data(), want, got) != 0) {
            same += std::mismatch(block.data(), block.data() + got, want).first - block.data();
            return true;
        }
        same += static_cast<std::int64_t>(got);
        if (got < count)
            return true;
    }
    return true;
}

// The length of the longest start of body that text begins with; the whole
// of body only, when a torn start does not count. 0 when none.
std::int64_t HeldLength(std::string_view text, std::string_view body, bool torn)
{
    std::size_t same = 0;
    const std::size_t most = std::min(body.size(), text.size());
    while (same < most && text[same] == body[same])
        ++same;
    return same == body.size() || torn ? static_cast<std::int64_t>(same) : 0;
}

// The line start's length of an append whose record does not say: the line
// end its bytes begin with, since a record of the program never does.
int InferredStartLength(File& file, const RecordedAppend& append)
{
    char head[2] = {};
    const std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(append.to - append.from, 2));
    if (count == 0 || file.ReadAt(append.from, head, count) != count)
        return 0;
    if (head[0] == '\n')
        return 1;
    return count == 2 && head[0] == '\r' && head[1] == '\n' ? 2 : 0;
}

struct Found {
    std::int64_t first = 0, second = 0;
    int startLength = 0;
};

bool Overlaps(const Found& a, const Found& b)
{
    return a.first < b.second && b.first < a.second;
}

// The places of text (at line starts) that hold the append's bytes, whole
// or, with torn, a start of them at least a line or kShortestFound bytes
// long; with anchored, only those behind the bytes that stood before the
// append when it was made (so never a copy of the same bytes that the file
// held before the step).
std::vector<Found> PlacesOf(std::string_view text, const RecordedAppend& append, bool torn, bool anchored)
{
    std::vector<Found> places;
    const std::string_view body = std::string_view(append.bytes).substr(static_cast<std::size_t>(append.startLength));
    if (body.empty())
        return places;
    const std::string lead = append.anchor + std::string(LineStartOf(append.startLength));
    // All of the file before the append when it was shorter than an anchor.
    const bool wholeStart = static_cast<std::int64_t>(append.anchor.size()) < kAnchorBytes;
    auto behindLead = [&](std::size_t p) {
        return p >= lead.size() && (!wholeStart || p == lead.size()) &&
               text.compare(p - lead.size(), lead.size(), lead) == 0;
    };
    for (std::size_t p = 0; p < text.size();) {
        const std::size_t next = text.find('\n', p);
        if (text[p] == body[0] && (!anchored || behindLead(p))) {
            const std::int64_t held = HeldLength(text.substr(p), body, torn);
            const bool whole = held == static_cast<std::int64_t>(body.size());
            const bool line = held > 0 && body[static_cast<std::size_t>(held) - 1] == '\n';
            if (held > 0 && (whole || line || held >= kShortestFound)) {
                Found found{static_cast<std::int64_t>(p), static_cast<std::int64_t>(p) + held, 0};
                // At the file's end the line start that came before the
                // bytes goes with them, as it would at their place.
                const std::string_view start = LineStartOf(append.startLength);
                if (found.second == static_cast<std::int64_t>(text.size()) && p >= start.size() &&
                    text.compare(p - start.size(), start.size(), start) == 0)
                    found.first -= static_cast<std::int64_t>(start.size());
                places.push_back(found);
            }
        }
        p = next == std::string_view::npos ? text.size() : next + 1;
    }
    return places;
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

std::int64_t HeldAtPlace(File& file, const FileIdentity& now, const RecordedAppend& append, bool torn)
{
    if (!SameFile(append.file, now) || append.to <= append.from || append.from >= now.length)
        return 0;
    try {
        std::uint64_t checksum = 0;
        if (append.to <= now.length && ChecksumOf(file, append.from, append.to, checksum) &&
            checksum == append.checksum)
            return append.to - append.from;
        if (!torn || !append.hasBytes)
            return 0;
        const std::int64_t length = std::min(append.to - append.from, now.length - append.from);
        std::int64_t same = 0;
        SameBytesAt(file, append.from, std::string_view(append.bytes).substr(0, static_cast<std::size_t>(length)),
                    same);
        return same;
    } catch (const FileError&) {
        return 0;
    }
}

Proof ProveAppends(File& file, const FileIdentity& now, const std::vector<ProofAsked>& asked)
{
    std::vector<Found> proven;
    std::vector<const ProofAsked*> moved;
    for (const ProofAsked& ask : asked) {
        const RecordedAppend& append = *ask.append;
        const std::int64_t held = HeldAtPlace(file, now, append, ask.torn);
        if (held > 0) {
            const int start = append.startLength >= 0 ? append.startLength : InferredStartLength(file, append);
            proven.push_back({append.from, append.from + held, start});
        } else if (ask.search && append.hasBytes && append.hasAnchor &&
                   append.to - append.from > append.startLength) {
            moved.push_back(&ask);
        }
    }
    Proof proof;
    std::string text;
    if (!moved.empty() && now.length <= kMaxSearchedBytes) {
        text.resize(static_cast<std::size_t>(now.length));
        try {
            if (file.ReadAt(0, text.data(), text.size()) != text.size())
                moved.clear();
        } catch (const FileError&) {
            moved.clear();
        }
    } else {
        moved.clear();
    }
    for (const ProofAsked* ask : moved) {
        const RecordedAppend& append = *ask->append;
        std::vector<Found> places = PlacesOf(text, append, ask->torn, true);
        std::erase_if(places, [&](const Found& place) {
            return std::any_of(proven.begin(), proven.end(), [&](const Found& p) { return Overlaps(place, p); });
        });
        if (places.size() == 1) {
            places.front().startLength = 0;
            proven.push_back(places.front());
            continue;
        }
        // Not proven: told where they may stand.
        if (places.empty())
            places = PlacesOf(text, append, ask->torn, false);
        for (const Found& place : places)
            proof.doubtful.emplace_back(place.first, place.second);
    }
    std::sort(proven.begin(), proven.end(), [](const Found& a, const Found& b) { return a.first < b.first; });
    std::vector<Found> apart;
    for (const Found& range : proven) {
        if (!apart.empty() && range.first < apart.back().second)
            continue;
        if (!apart.empty() && range.first == apart.back().second)
            apart.back().second = range.second;
        else
            apart.push_back(range);
    }
    for (Found& range : apart) {
        char next = 0;
        if (range.startLength > 0 && range.second < now.length && file.ReadAt(range.second, &next, 1) == 1 &&
            next != '\r' && next != '\n')
            range.first = std::min(range.first + range.startLength, range.second);
        if (range.first < range.second)
            proof.proven.emplace_back(range.first, range.second);
    }
    std::erase_if(proof.doubtful, [&](const auto& range) {
        return std::any_of(proof.proven.begin(), proof.proven.end(),
                           [&](const auto& p) { return range.first < p.second && p.first < range.second; });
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

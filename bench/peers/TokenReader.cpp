// The reading of the HTML page's table before it was read by columns, as it
// stood: number tokens of each line, the tags taken out, at fixed token
// places; USNO-B1.0 magnitudes placed by a table of gaps. The peer of
// bench_DownloaderTableBench only.
#include "bench/peers/PeerReaders.h"

#include "astro/NumberTokens.h"
#include "bench/peers/PeerText.h"
#include "catalog/CatalogStarRecord.h"
#include "downloader/TableLines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <string>

namespace peer::tokens {

using catalog::CatalogStarRecord;

namespace {

bool SeparatorBefore(std::string_view text, std::size_t end)
{
    if (end == 0 || end > text.size())
        return false;
    if (text[end - 1] != '\0' && std::strchr(kColumnRules, text[end - 1]))
        return true;
    for (std::string_view space : {kNoBreakSpace, kNoBreakSpaceEntity})
        if (end >= space.size() && text.substr(end - space.size(), space.size()) == space)
            return true;
    return false;
}

std::string StripHtmlTags(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '<') {
            out += text[i++];
            continue;
        }
        const std::size_t close = text.find('>', i + 1);
        if (close == std::string_view::npos)
            break;
        i = close + 1;
    }
    return out;
}

// How a table line went: a star, a line with every column a star takes
// whose columns do not all read, or a line of another kind.
enum class TableLine { Star, Unread, Other };


// Whether the number tokens that a star reads from a table line (starts:
// where each token starts, -1 for one the line lacks; read: the indices of
// those it reads) are columns of their own: each is a whole number with a
// column separator (SeparatorAt) or the line's start before it, and after
// it, past any flag characters (kNumberFlags), a separator or the line's
// end. A column run into other bytes, such as bytes that are not text,
// reads as nothing; the columns a star does not read are not looked at.
bool WholeColumns(const std::string& line, const int* starts, const int* read, std::size_t count)
{
    for (const int* i = read; i != read + count; ++i) {
        const std::size_t from = static_cast<std::size_t>(starts[*i]);
        std::size_t to = from;
        while (to < line.size() && astro::IsNumberChar(line[to]))
            ++to;
        if (!IsWholeNumber(line.substr(from, to - from).c_str()))
            return false;
        while (to < line.size() && kNumberFlags.find(line[to]) != std::string_view::npos)
            ++to;
        if ((from > 0 && !SeparatorBefore(line, from)) || (to < line.size() && SeparatorAt(line, to) == 0))
            return false;
    }
    return true;
}

// Where a fixed-column table puts its fields among the tokens after _r and the
// position (tokens 7 on).
struct AsciiColumns {
    int count;
    int ra, dec, pmRa, pmDec, errRa, errDec, errPmRa, errPmDec, mag2, mag1;
    std::array<int, 10> Read() const { return {ra, dec, pmRa, pmDec, errRa, errDec, errPmRa, errPmDec, mag2, mag1}; }
};
// RAmdeg DEmdeg pmRA pmDE e_RAmdeg e_DEmdeg e_pmRA e_pmDE BTmag VTmag.
constexpr AsciiColumns kTycho2Columns = {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// UCAC2's one magnitude serves as both.
constexpr AsciiColumns kUcac2Columns = {20, 5, 7, 16, 18, 6, 8, 17, 19, 10, 10};


// A star line of Tycho-2 or UCAC2: all its columns there, those it reads
// whole, a positive RA and magnitudes between 0 and 40, both excluded.
TableLine ConvertColumnLine(const std::string& line, const AsciiColumns& c, CatalogStarRecord& r)
{
    double t[20];
    int starts[20];
    std::fill(starts, starts + c.count, -1);
    astro::ParseNumberTokens(line.data(), static_cast<int>(line.size()), 0, 7, c.count, t, starts);
    if (starts[c.count - 1] < 0)
        return TableLine::Other;
    const std::array<int, 10> read = c.Read();
    if (!WholeColumns(line, starts, read.data(), read.size()))
        return TableLine::Unread;
    if (!(t[c.ra] > 0 && t[c.mag1] > 0 && t[c.mag1] < 40 && t[c.mag2] > 0 && t[c.mag2] < 40))
        return TableLine::Other;
    FixedRecord(t, c, r);
    return TableLine::Star;
}


// A star line of USNO-B1.0: the position, errors and motions whole, each
// magnitude there whole, and positive seconds of both coordinates and a first
// magnitude.
TableLine ConvertUsnoB1Line(const std::string& line, CatalogStarRecord& r)
{
    double v[14];
    int positive[14];
    int gaps[14];
    int starts[14];
    std::fill(std::begin(starts), std::end(starts), -1);
    astro::ParseNumberTokensWithGaps(line.data(), static_cast<int>(line.size()), 1, 14, v, positive, gaps, starts);
    // The position, errors and motions; the magnitudes that are there.
    if (starts[9] < 0)
        return TableLine::Other;
    const auto magnitudes = std::count_if(starts + 10, starts + 14, [](int at) { return at >= 0; });
    static constexpr int kColumns[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    if (!WholeColumns(line, starts, kColumns, 10 + static_cast<std::size_t>(magnitudes)))
        return TableLine::Unread;
    if (!(v[2] > 0 && v[5] > 0 && v[10] > 0))
        return TableLine::Other;
    downloader::UsnoRecord(v, !positive[3], r);
    int present = 0;
    for (int i = 10; i < 14; ++i)
        if (v[i] > 0)
            ++present;
    double mags[4];
    PlaceUsnoMagnitudes(present, v + 10, gaps + 10, mags);
    r.Mag2 = downloader::PairMagnitude(mags[0], mags[2]);
    r.Mag1 = downloader::PairMagnitude(mags[1], mags[3]);
    return TableLine::Star;
}

// Only lines longer than this (tags included) can be USNO-B1.0 star lines.
constexpr std::size_t kShortestUsnoLine = 195;

} // namespace

PeerTally ConvertAsciiAnswer(std::string_view answer, char code)
{
    PeerTally tally;
    if (answer.size() <= 3)
        return tally;
    const std::size_t limit = answer.size() - 3;
    std::size_t position = 0;
    while (position < limit) {
        const std::size_t lf = answer.find('\n', position);
        const std::size_t end = lf < limit ? lf : limit;
        const std::string_view raw = answer.substr(position, end - position);
        position = end + 1;
        if (code == '3' && raw.size() <= kShortestUsnoLine)
            continue;
        const std::string line = StripHtmlTags(raw);
        CatalogStarRecord r;
        const TableLine read = code == '2' ? ConvertColumnLine(line, kTycho2Columns, r)
                             : code == '4' ? ConvertColumnLine(line, kUcac2Columns, r)
                                           : ConvertUsnoB1Line(line, r);
        if (read == TableLine::Star)
            ++tally.stars;
        else if (read == TableLine::Unread)
            ++tally.unread;
    }
    return tally;
}

} // namespace peer::tokens

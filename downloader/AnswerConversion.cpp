#include "downloader/AnswerConversion.h"

#include "astro/NumberTokens.h"
#include "downloader/AnswerReaders.h"
#include "downloader/StarFieldRequest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace downloader {

using catalog::CatalogStarRecord;

namespace {

bool InRange(const ConversionRange& range, double mag)
{
    return range.MagMin <= mag && mag <= range.MagMax;
}

void Keep(const ConversionRange& range, const CatalogStarRecord& r, const RecordSink& sink, ConversionTally& tally)
{
    ++tally.StarLines;
    if (!InRange(range, r.Mag1))
        return;
    ++tally.Written;
    sink(r);
}

// The record of a star line of a '|'-separated answer, field F0 (the distance
// from the centre) unread.
CatalogStarRecord BarRecord(char code, const double* f)
{
    CatalogStarRecord r;
    const bool gaia = code == '8' || code == '9';
    const double dec = gaia ? f[5] : f[3];
    const double sec = std::fabs(catalog::DeclinationSecantOfDegrees(dec));
    r.RaMinutes = (gaia ? f[3] : f[1]) * 60.0 / 15.0;
    r.DecArcmin = dec * 60.0;
    r.ErrRa = catalog::RaErrorToSeconds(gaia ? f[4] : f[2], sec);
    r.ErrDec = (gaia ? f[6] : f[4]) / 1000.0;
    r.ErrPmRa = 1.0;
    r.ErrPmDec = 1.0;
    switch (code) {
    case '5':
        r.PmRa = catalog::PmRaToMsPerYear(f[7], sec);
        r.PmDec = f[9];
        r.ErrPmRa = catalog::PmRaToMsPerYear(f[8], sec);
        r.ErrPmDec = f[10];
        break;
    case '8':
        r.PmRa = catalog::PmRaToMsPerYear(f[10], sec);
        r.PmDec = f[11];
        break;
    case '9':
        r.PmRa = catalog::PmRaToMsPerYear(f[14], sec);
        r.PmDec = f[15];
        break;
    default: // '6' and '7'
        r.PmRa = catalog::PmRaToMsPerYear(f[7], sec);
        r.PmDec = f[8];
        break;
    }
    r.Mag2 = gaia ? f[8] : f[6];
    r.Mag1 = gaia ? f[8] : f[5];
    if (r.Mag1 == 0)
        r.Mag1 = r.Mag2;
    if (r.Mag1 == 0)
        r.Mag1 = 90.0;
    std::memcpy(r.StarLabel.data(), catalog::kEpochMarker.data(), catalog::kEpochMarker.size());
    r.StarLabel[4] = static_cast<unsigned char>(code);
    return r;
}

// The last field that BarRecord reads of a star line of code.
int LastBarField(char code)
{
    switch (code) {
    case '5': return 10;
    case '8': return 11;
    case '9': return 15;
    default: return 8; // '6' and '7'
    }
}

// Whether the number tokens that a star takes from a table line (starts: where
// each of count tokens starts, -1 for one the line lacks) are columns of
// their own: the first required of them are there, and each one there is a
// whole number with blanks or the line's ends on both sides. A column run
// into other bytes, such as bytes that are not text, makes no star.
bool WholeColumns(const std::string& line, const int* starts, int count, int required)
{
    const auto blank = [&line](std::size_t at) {
        return at >= line.size() || line[at] == ' ' || line[at] == '\t' || line[at] == '\r';
    };
    for (int i = 0; i < count; ++i) {
        if (starts[i] < 0) {
            if (i < required)
                return false;
            continue;
        }
        const std::size_t from = static_cast<std::size_t>(starts[i]);
        std::size_t to = from;
        while (to < line.size() && astro::IsNumberChar(line[to]))
            ++to;
        if ((from > 0 && !blank(from - 1)) || !blank(to) || !IsWholeNumber(line.substr(from, to - from).c_str()))
            return false;
    }
    return true;
}

// Where a fixed-column table puts its fields among the tokens after _r and the
// position (tokens 7 on).
struct AsciiColumns {
    int count;
    int ra, dec, pmRa, pmDec, errRa, errDec, errPmRa, errPmDec, mag2, mag1;
};
// RAmdeg DEmdeg pmRA pmDE e_RAmdeg e_DEmdeg e_pmRA e_pmDE BTmag VTmag.
constexpr AsciiColumns kTycho2Columns = {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// UCAC2's one magnitude serves as both.
constexpr AsciiColumns kUcac2Columns = {20, 5, 7, 16, 18, 6, 8, 17, 19, 10, 10};

// A star line of Tycho-2 or UCAC2: all its columns whole, a positive RA and
// magnitudes between 0 and 40, both excluded.
bool ConvertColumnLine(const std::string& line, const AsciiColumns& c, CatalogStarRecord& r)
{
    double t[20];
    int starts[20];
    std::fill(starts, starts + c.count, -1);
    astro::ParseNumberTokens(line.data(), static_cast<int>(line.size()), 0, 7, c.count, t, starts);
    if (!WholeColumns(line, starts, c.count, c.count))
        return false;
    if (!(t[c.ra] > 0 && t[c.mag1] > 0 && t[c.mag1] < 40 && t[c.mag2] > 0 && t[c.mag2] < 40))
        return false;
    const double sec = catalog::DeclinationSecantOfDegrees(t[c.dec]);
    r.RaMinutes = t[c.ra] * 60.0 / 15.0;
    r.DecArcmin = t[c.dec] * 60.0;
    r.PmRa = catalog::PmRaToMsPerYear(t[c.pmRa], sec);
    r.PmDec = t[c.pmDec];
    r.ErrRa = catalog::RaErrorToSeconds(t[c.errRa], sec);
    r.ErrDec = t[c.errDec] / 1000.0;
    r.ErrPmRa = catalog::PmRaToMsPerYear(t[c.errPmRa], sec);
    r.ErrPmDec = t[c.errPmDec];
    r.Mag2 = t[c.mag2];
    r.Mag1 = t[c.mag1];
    return true;
}

// The mean of the present (positive) magnitudes of a pair, 0 when neither is.
double PairMagnitude(double first, double second)
{
    if (first > 0 && second > 0)
        return (first + second) / 2.0;
    if (first > 0)
        return first;
    if (second > 0)
        return second;
    return 0.0;
}

// Places the present magnitudes v[0..n-1] into B1, R1, B2, R2 by the widths
// of the gaps before them: an empty magnitude column gives no token, so a
// wide gap shows which columns were empty.
void PlaceUsnoMagnitudes(int n, const double* v, const int* g, double (&m)[4])
{
    enum { B1, R1, B2, R2 };
    m[B1] = m[R1] = m[B2] = m[R2] = 0;
    auto put = [&](std::initializer_list<int> slots) {
        int i = 0;
        for (int slot : slots)
            m[slot] = v[i++];
    };
    switch (n) {
    case 4: put({B1, R1, B2, R2}); break;
    case 3:
        if (g[0] > 3)
            put({R1, B2, R2});
        else if (g[1] > 3)
            put({B1, B2, R2});
        else if (g[2] > 3)
            put({B1, R1, R2});
        else
            put({B1, R1, B2});
        break;
    case 2:
        if (g[0] > 15)
            put({B2, R2});
        else if (g[1] > 15)
            put({B1, R2});
        else if (g[0] > 8 && g[1] > 8)
            put({R1, R2});
        else if (g[1] > 8)
            put({B1, B2});
        else
            put({B1, R1});
        break;
    case 1:
        if (g[0] > 22)
            put({R2});
        else if (g[0] > 15)
            put({B2});
        else if (g[0] > 8)
            put({R1});
        else
            put({B1});
        break;
    default: break;
    }
}

// A star line of USNO-B1.0: the position, errors and motions whole, each
// magnitude there whole, and positive seconds of both coordinates and a first
// magnitude.
bool ConvertUsnoB1Line(const std::string& line, CatalogStarRecord& r)
{
    double v[14];
    int positive[14];
    int gaps[14];
    int starts[14];
    std::fill(std::begin(starts), std::end(starts), -1);
    astro::ParseNumberTokensWithGaps(line.data(), static_cast<int>(line.size()), 1, 14, v, positive, gaps, starts);
    if (!WholeColumns(line, starts, 14, 10))
        return false;
    if (!(v[2] > 0 && v[5] > 0 && v[10] > 0))
        return false;
    r.RaMinutes = std::trunc(v[0]) * 60.0 + std::trunc(v[1]) + v[2] / 60.0;
    double d = std::trunc(v[3]);
    double m = std::trunc(v[4]);
    double s = v[5];
    if (!positive[3]) { // "-00" degrees too
        d = -std::fabs(d);
        m = -std::fabs(m);
        s = -std::fabs(s);
    }
    r.DecArcmin = d * 60.0 + m + s / 60.0;
    const double sec = catalog::DeclinationSecant(r.DecArcmin);
    r.ErrRa = catalog::RaErrorToSeconds(v[6], sec);
    r.ErrDec = v[7] / 1000.0;
    r.PmRa = catalog::PmRaToMsPerYear(v[8], sec);
    r.PmDec = v[9];
    r.ErrPmRa = 1.0;
    r.ErrPmDec = 1.0;
    int present = 0;
    for (int i = 10; i < 14; ++i)
        if (v[i] > 0)
            ++present;
    double mags[4];
    PlaceUsnoMagnitudes(present, v + 10, gaps + 10, mags);
    r.Mag2 = PairMagnitude(mags[0], mags[2]);
    r.Mag1 = PairMagnitude(mags[1], mags[3]);
    return true;
}

// Only lines longer than this (tags included) can be USNO-B1.0 star lines.
constexpr std::size_t kShortestUsnoLine = 195;

} // namespace

BarAnswerConverter::BarAnswerConverter(const ConversionRange& range, RecordSink sink)
    : m_range(range), m_sink(std::move(sink))
{
}

void BarAnswerConverter::Feed(const char* data, std::size_t size)
{
    std::size_t i = 0;
    while (i < size) {
        std::size_t end = i;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        const std::size_t room = kAnswerLineLimit - m_pending.size();
        if (end == size) { // the line goes on in the next piece
            m_pending.append(data + i, std::min(size - i, room));
            return;
        }
        if (m_pending.empty()) {
            ConvertLine(data + i, std::min(end - i, kAnswerLineLimit));
        } else {
            m_pending.append(data + i, std::min(end - i, room));
            ConvertLine(m_pending.data(), m_pending.size());
            m_pending.clear();
        }
        i = end + 1;
    }
}

void BarAnswerConverter::Finish()
{
    if (!m_pending.empty())
        ConvertLine(m_pending.data(), m_pending.size());
    m_pending.clear();
}

void BarAnswerConverter::ConvertLine(const char* line, std::size_t length)
{
    double f[kMaxBarFields];
    bool numbers[kMaxBarFields];
    int count = 0;
    SplitBarFields(line, length, f, count, numbers);
    if (count >= 9)
        m_tally.Marked = true;
    // A star line has every field up to the last one read, each of them
    // blank or a whole number.
    const int last = LastBarField(m_range.CatalogCode);
    if (count <= last || !(f[1] > 0) || !std::all_of(numbers + 1, numbers + last + 1, [](bool whole) { return whole; }))
        return;
    Keep(m_range, BarRecord(m_range.CatalogCode, f), m_sink, m_tally);
}

ConversionTally ConvertBarAnswer(std::string_view answer, const ConversionRange& range, const RecordSink& sink)
{
    BarAnswerConverter converter(range, sink);
    converter.Feed(answer.data(), answer.size());
    converter.Finish();
    return converter.Tally();
}

ConversionTally ConvertAsciiAnswer(std::string_view answer, const ConversionRange& range, const RecordSink& sink)
{
    ConversionTally tally;
    // An error page of the service may hold its words in the same markers
    // ("<EM>Query failed</EM>"): only a number there is the star count.
    tally.Marked = AsciiStarCount(answer).Stated;
    if (answer.size() <= 3)
        return tally;
    const std::size_t limit = answer.size() - 3;
    std::size_t position = 0;
    while (position < limit) {
        const std::size_t lf = answer.find('\n', position);
        const std::size_t end = lf < limit ? lf : limit;
        const std::string_view raw = answer.substr(position, end - position);
        position = end + 1;
        const char code = range.CatalogCode;
        if (code != '2' && code != '3' && code != '4')
            continue;
        if (code == '3' && raw.size() <= kShortestUsnoLine)
            continue;
        const std::string line = StripHtmlTags(raw);
        CatalogStarRecord r;
        const bool star = code == '2' ? ConvertColumnLine(line, kTycho2Columns, r)
                        : code == '4' ? ConvertColumnLine(line, kUcac2Columns, r)
                                      : ConvertUsnoB1Line(line, r);
        if (star)
            Keep(range, r, sink, tally);
    }
    return tally;
}

} // namespace downloader

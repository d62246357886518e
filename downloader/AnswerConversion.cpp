#include "downloader/AnswerConversion.h"

#include "downloader/AnswerReaders.h"
#include "downloader/StarFieldRequest.h"
#include "downloader/TableLines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace downloader {

using catalog::CatalogStarRecord;

namespace {

bool InRange(const ConversionRange& range, double mag)
{
    return range.MagMin <= mag && mag <= range.MagMax;
}

// Counts a line that looks like a star but does not read as one.
void CountUnread(std::size_t lineNumber, ConversionTally& tally)
{
    if (tally.Unread++ == 0)
        tally.FirstUnreadLine = lineNumber;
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

// The fields that a star line of code is taken by: F1, which tells a star,
// and those that BarRecord reads.
std::span<const int> BarFieldsRead(char code)
{
    static constexpr int kUcac3[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    static constexpr int kGaia1[] = {1, 3, 4, 5, 6, 8, 10, 11};
    static constexpr int kGaia2[] = {1, 3, 4, 5, 6, 8, 14, 15};
    static constexpr int kUcac4[] = {1, 2, 3, 4, 5, 6, 7, 8}; // and UCAC5
    switch (code) {
    case '5': return kUcac3;
    case '8': return kGaia1;
    case '9': return kGaia2;
    default: return kUcac4;
    }
}

// Whether the bytes hold anything but blanks and no-break spaces.
bool HasContent(const char* bytes, std::size_t size)
{
    const std::string_view text(bytes, size);
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = text[at] == '|' ? 0 : SeparatorAt(text, at);
        if (n == 0)
            return true;
        at += n;
    }
    return false;
}

// The length of the line without the blanks and no-break spaces after it.
std::size_t ContentEnd(const char* line, std::size_t length)
{
    const std::string_view text(line, length);
    while (length > 0) {
        const char last = text[length - 1];
        if (last == ' ' || last == '\t')
            --length;
        else if (last == '\xA0' && text.substr(0, length).ends_with("\xC2\xA0"))
            length -= 2;
        else if (last == ';' && text.substr(0, length).ends_with("&nbsp;"))
            length -= 6;
        else
            break;
    }
    return length;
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
        const std::size_t kept = std::min(end - i, room);
        // What a line holds past the characters kept of it is not read, but
        // it tells whether the line goes on past the limit.
        if (!m_pendingCut && kept < end - i && HasContent(data + i + kept, end - i - kept))
            m_pendingCut = true;
        if (end == size) { // the line goes on in the next piece
            m_pending.append(data + i, kept);
            return;
        }
        if (m_pending.empty()) {
            ConvertLine(data + i, kept, m_pendingCut);
        } else {
            m_pending.append(data + i, kept);
            ConvertLine(m_pending.data(), m_pending.size(), m_pendingCut);
            m_pending.clear();
        }
        m_pendingCut = false;
        if (data[end] == '\n')
            ++m_lineEnds;
        i = end + 1;
    }
}

void BarAnswerConverter::Finish()
{
    if (!m_pending.empty())
        ConvertLine(m_pending.data(), m_pending.size(), m_pendingCut);
    m_pending.clear();
    m_pendingCut = false;
}

void BarAnswerConverter::ConvertLine(const char* line, std::size_t length, bool goesOn)
{
    // Blanks after the last field are no part of the line, however many.
    length = ContentEnd(line, length);
    double f[kMaxBarFields];
    bool numbers[kMaxBarFields];
    int count = 0;
    SplitBarFields(line, length, f, count, numbers);
    if (count >= 9)
        m_tally.Marked = true;
    const bool overLimit = goesOn || length > kBarLineLimit;
    if (count < 2) {
        // Fields that start only past the limit are fields all the same:
        // such a line, unless a comment, is counted.
        if (overLimit && length > 0 && line[0] != '#' && std::memchr(line, '|', length))
            CountUnread(m_lineEnds + 1, m_tally);
        return;
    }
    const char code = m_range.CatalogCode;
    const int declination = code == '8' || code == '9' ? 5 : 3;
    if (!(f[1] > 0)) {
        // F1 tells a star; one that does not read, on a line whose
        // declination does, hides a star rather than marking another line.
        if (!numbers[1] && count > declination && numbers[declination] && f[declination] != 0)
            CountUnread(m_lineEnds + 1, m_tally);
        return;
    }
    // A star line is read whole or not at all: one that goes on past the
    // characters split into fields, or that lacks its position, is counted.
    if (overLimit || count <= declination) {
        CountUnread(m_lineEnds + 1, m_tally);
        return;
    }
    // Every field that the record reads is a number or a missing value; the
    // fields a line is short of read as missing.
    const std::span<const int> read = BarFieldsRead(code);
    if (!std::all_of(read.begin(), read.end(), [&](int i) { return i >= count || numbers[i]; })) {
        CountUnread(m_lineEnds + 1, m_tally);
        return;
    }
    Keep(m_range, BarRecord(code, f), m_sink, m_tally);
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
    const char code = range.CatalogCode;
    if (answer.size() <= 3 || (code != '2' && code != '3' && code != '4'))
        return tally;
    const std::string_view text = answer.substr(0, answer.size() - 3);
    // The page's lines, each without its tags; those too short to be
    // USNO-B1.0 star lines are no lines of its table.
    auto eachLine = [&](auto&& take) {
        std::size_t lineNumber = 0;
        for (std::size_t position = 0; position < text.size();) {
            ++lineNumber;
            const std::size_t end = std::min(text.find('\n', position), text.size());
            const std::string_view raw = text.substr(position, end - position);
            position = end + 1;
            if (code == '3' && raw.size() <= kShortestUsnoLine)
                continue;
            take(StripHtmlTags(raw), lineNumber);
        }
    };
    TableLineReader reader(code);
    eachLine([&](const std::string& line, std::size_t) { reader.Learn(line); });
    eachLine([&](const std::string& line, std::size_t lineNumber) {
        CatalogStarRecord r;
        const TableLine read = reader.Read(line, r);
        if (read == TableLine::Star)
            Keep(range, r, sink, tally);
        else if (read == TableLine::Unread)
            CountUnread(lineNumber, tally);
    });
    return tally;
}

} // namespace downloader

// The reading of the HTML page's table by its columns, before it was read by
// its header, as it stood: words between separators, a blank column placed
// by the layout learnt from the page's full lines, USNO-B1.0 magnitudes
// placed by gaps counted in characters. The peer of bench_DownloaderTableBench
// only.
#include "bench/peers/PeerReaders.h"

#include "astro/NumberTokens.h"
#include "bench/peers/PeerText.h"
#include "catalog/CatalogStarRecord.h"
#include "downloader/TableLines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace peer::columns {

using catalog::CatalogStarRecord;

namespace {

// The text without the white space (kBlanks) around it.
std::string_view Trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(kBlanks);
    return first == std::string_view::npos ? std::string_view()
                                           : text.substr(first, text.find_last_not_of(kBlanks) + 1 - first);
}

char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether text holds name (in lower case) at position at, in any case.
bool NameAt(std::string_view text, std::size_t at, std::string_view name)
{
    if (at > text.size() || text.size() - at < name.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (Lower(text[at + i]) != name[i])
            return false;
    return true;
}

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Where the opening tag that starts at position at of text ends (the
// position after its '>'): a value in quotes is passed over whole, '>'
// included. npos when the text stops inside the tag.
std::size_t OpeningTagEnd(std::string_view text, std::size_t at)
{
    constexpr std::size_t npos = std::string_view::npos;
    for (std::size_t i = at + 1; i < text.size(); ++i) {
        if (text[i] == '>')
            return i + 1;
        if (text[i] != '=')
            continue;
        const std::size_t value = text.find_first_not_of(kBlanks, i + 1);
        if (value == npos)
            return npos;
        if (text[value] == '"' || text[value] == '\'') {
            i = text.find(text[value], value + 1);
            if (i == npos)
                return npos;
        } else {
            i = value - 1;
        }
    }
    return npos;
}

bool IsMissingValue(const char* text)
{
    const std::string_view word = Trimmed(text);
    return word.find_first_not_of('-') == std::string_view::npos ||
           (word.size() == 3 && NameAt(word, 0, "nan")) || (word.size() == 4 && NameAt(word, 0, "null"));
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
        // An opening tag ends at its own '>', not at one in a quoted value.
        std::size_t end = std::string_view::npos; // the position after the tag
        if (i + 1 < text.size() && IsLetter(text[i + 1]))
            end = OpeningTagEnd(text, i);
        else if (const std::size_t close = text.find('>', i + 1); close != std::string_view::npos)
            end = close + 1;
        if (end == std::string_view::npos)
            break;
        i = end;
    }
    return out;
}

} // namespace

// A column of a table line: its text, bytes From to To of the line (a flag
// written after it included), and where it lies counted in characters (a
// no-break space, UTF-8 or "&nbsp;", and any UTF-8 character are one):
// StartChar, and EndChar, the character after it and its flags.
struct TableWord {
    std::size_t From = 0, To = 0;
    std::size_t StartChar = 0, EndChar = 0;
};

// Splits a table line, its tags removed, into its columns at the column
// separators (SeparatorAt). A word of flag characters (kNumberFlags) alone
// belongs to the column before it. A coordinate of the position after the
// first column may be one word of three parts joined by ':' ("06:45:09.25"),
// split into them; any other ':' stays inside its column.
std::vector<TableWord> SplitTableLine(std::string_view line);

// How a column reads: a number of number characters alone (IsWholeNumber;
// flags after it allowed), a missing value (IsMissingValue), or neither.
enum class TableCell { Number, Missing, Other };
TableCell ReadTableCell(std::string_view line, const TableWord& word, double& value);

// How a table line went: a star, a line that looks like a star (its first
// column and a part of its position read as numbers) whose columns do not
// all read or cannot be placed, or a line of another kind.
enum class TableLine { Star, Unread, Other };

// Reads the star lines of one page. A column written blank leaves no word, so
// the columns of a line that lacks some are placed by where they lie: Learn
// first takes every line of the page, and the lines that have all their
// columns give each column's span of characters. The page's layout is known
// when no two spans touch; otherwise a line short of a column is counted.
class TableLineReader {
public:
    // code: '2', '3' or '4'.
    explicit TableLineReader(char code);

    // Learns the columns' spans from a line (tags removed) that has them all,
    // each column the record takes readable: a line of junk does not move
    // them.
    void Learn(std::string_view line);

    // Reads a line (tags removed). A star needs every column its record
    // takes to read as a number, or as blank where the record allows one:
    // Tycho-2 and UCAC2 take a number for RA and the magnitudes, USNO-B1.0
    // for the six parts of the position; the errors and motions may be
    // blank (0), as may the USNO-B1.0 magnitudes. A line that reads is still
    // no star when its RA is not positive or its magnitudes lie outside
    // (0, 40) (Tycho-2, UCAC2), or when the seconds of its coordinates are
    // not positive or it has no magnitude (USNO-B1.0).
    TableLine Read(std::string_view line, catalog::CatalogStarRecord& r) const;

    // Whether Learn found a layout, for the tests.
    bool LayoutKnown() const;

private:
    // The words of a line placed into the columns of the layout: columns[i]
    // is the index of the word in column i, -1 for a blank one. Words past
    // the placed columns (USNO-B1.0's magnitudes) start at firstExtra.
    bool TakenColumnsRead(std::string_view line, const std::vector<TableWord>& words) const;
    bool Place(const std::vector<TableWord>& words, std::vector<int>& columns, std::size_t& firstExtra) const;
    TableLine ReadFixed(std::string_view line, const std::vector<TableWord>& words,
                        catalog::CatalogStarRecord& r) const;
    TableLine ReadUsnoB1(std::string_view line, const std::vector<TableWord>& words,
                         catalog::CatalogStarRecord& r) const;

    char m_code;
    // The columns placed by the layout: all of Tycho-2's and UCAC2's, and
    // USNO-B1.0's up to its proper motions.
    std::size_t m_columns;
    std::vector<std::pair<std::size_t, std::size_t>> m_spans;
    bool m_learnt = false;
    bool m_layoutBroken = false;
};


namespace {

// The distance and the six parts of the position come before a catalogue's
// own columns.
constexpr std::size_t kPositionParts = 6;
constexpr std::size_t kFirstCatalogColumn = 1 + kPositionParts;

// Where Tycho-2 and UCAC2 put their fields among the columns after the
// position.
struct FixedColumns {
    std::size_t count;
    std::size_t ra, dec, pmRa, pmDec, errRa, errDec, errPmRa, errPmDec, mag2, mag1;
    // The columns the record takes; the others may hold anything.
    std::array<std::size_t, 10> Taken() const
    {
        return {ra, dec, pmRa, pmDec, errRa, errDec, errPmRa, errPmDec, mag2, mag1};
    }
};
// RAmdeg DEmdeg pmRA pmDE e_RAmdeg e_DEmdeg e_pmRA e_pmDE BTmag VTmag.
constexpr FixedColumns kTycho2Columns = {10, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
// UCAC2's one magnitude serves as both.
constexpr FixedColumns kUcac2Columns = {20, 5, 7, 16, 18, 6, 8, 17, 19, 10, 10};

// USNO-B1.0: e_RA e_DE pmRA pmDE after the position, then up to four
// magnitudes (B1 R1 B2 R2), a blank one left out.
constexpr std::size_t kUsnoPlacedColumns = kFirstCatalogColumn + 4;
constexpr std::size_t kUsnoMagnitudes = 4;

const FixedColumns& Columns(char code)
{
    return code == '4' ? kUcac2Columns : kTycho2Columns;
}

// Whether a UTF-8 byte continues a character rather than starting one.
bool Continues(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool IsFlag(char c)
{
    return kNumberFlags.find(c) != std::string_view::npos;
}

// The words of the line split at its separators, each with its characters.
std::vector<TableWord> SplitAtSeparators(std::string_view line)
{
    std::vector<TableWord> words;
    std::size_t at = 0, chars = 0;
    bool inside = false;
    while (at < line.size()) {
        if (const std::size_t n = SeparatorAt(line, at)) {
            inside = false;
            at += n;
            ++chars;
            continue;
        }
        if (!inside) {
            words.push_back({at, at, chars, chars});
            inside = true;
        }
        if (!Continues(line[at]))
            ++chars;
        ++at;
        words.back().To = at;
        words.back().EndChar = chars;
    }
    return words;
}

// The word split at ':' into its parts, empty ones left out.
void SplitAtColons(std::string_view line, const TableWord& word, std::vector<TableWord>& out)
{
    std::size_t chars = word.StartChar;
    bool inside = false;
    for (std::size_t at = word.From; at < word.To; ++at) {
        if (line[at] == ':') {
            inside = false;
            ++chars;
            continue;
        }
        if (!inside) {
            out.push_back({at, at, chars, chars});
            inside = true;
        }
        if (!Continues(line[at]))
            ++chars;
        out.back().To = at + 1;
        out.back().EndChar = chars;
    }
}

} // namespace

std::vector<TableWord> SplitTableLine(std::string_view line)
{
    std::vector<TableWord> words;
    for (const TableWord& w : SplitAtSeparators(line)) {
        const std::string_view text = line.substr(w.From, w.To - w.From);
        if (!words.empty() && std::all_of(text.begin(), text.end(), IsFlag)) {
            // A flag set apart from its number still belongs to it.
            words.back().EndChar = w.EndChar;
            continue;
        }
        words.push_back(w);
    }
    // The position's parts may be joined by ':', a coordinate's three in one
    // word ("06:45:09.25"); a column after it keeps any ':' it holds, and so
    // does a word of the position that is no whole coordinate, so that each
    // stays one column.
    std::vector<TableWord> out;
    out.reserve(words.size() + kPositionParts);
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view text = line.substr(words[i].From, words[i].To - words[i].From);
        const std::size_t parts = out.size() - std::min<std::size_t>(out.size(), 1);
        const bool coordinate = std::count(text.begin(), text.end(), ':') == 2 && text.front() != ':' &&
                                text.back() != ':' && text.find("::") == std::string_view::npos;
        if (i > 0 && parts < kPositionParts && parts % 3 == 0 && coordinate)
            SplitAtColons(line, words[i], out);
        else
            out.push_back(words[i]);
    }
    return out;
}

TableCell ReadTableCell(std::string_view line, const TableWord& word, double& value)
{
    value = 0;
    std::string text(line.substr(word.From, word.To - word.From));
    if (IsMissingValue(text.c_str()))
        return TableCell::Missing;
    std::size_t digits = 0;
    while (digits < text.size() && astro::IsNumberChar(text[digits]))
        ++digits;
    std::size_t end = digits;
    while (end < text.size() && IsFlag(text[end]))
        ++end;
    if (digits == 0 || end != text.size())
        return TableCell::Other;
    text.resize(digits);
    if (!IsWholeNumber(text.c_str()))
        return TableCell::Other;
    value = platform::CrtAtof(text);
    return TableCell::Number;
}

namespace {

// Whether the words look like a star line: the distance and a part of the
// position read as numbers. Page text and the table's names, units and rule
// lines do not.
bool LooksLikeStar(std::string_view line, const std::vector<TableWord>& words)
{
    double value = 0;
    if (words.size() < 2 || ReadTableCell(line, words[0], value) != TableCell::Number)
        return false;
    for (std::size_t i = 1; i < std::min(words.size(), kFirstCatalogColumn); ++i)
        if (ReadTableCell(line, words[i], value) == TableCell::Number)
            return true;
    return false;
}



} // namespace

TableLineReader::TableLineReader(char code)
    : m_code(code), m_columns(code == '3' ? kUsnoPlacedColumns : kFirstCatalogColumn + Columns(code).count)
{
}

void TableLineReader::Learn(std::string_view line)
{
    const std::vector<TableWord> words = SplitTableLine(line);
    // A line has every column when it has them all in order: for USNO-B1.0,
    // when it also has its four magnitudes.
    const std::size_t all = m_code == '3' ? kUsnoPlacedColumns + kUsnoMagnitudes : m_columns;
    if (words.size() != all || !LooksLikeStar(line, words) || !TakenColumnsRead(line, words))
        return;
    if (!m_learnt)
        for (std::size_t i = 0; i < m_columns; ++i)
            m_spans.emplace_back(words[i].StartChar, words[i].EndChar);
    m_learnt = true;
    for (std::size_t i = 0; i < m_columns; ++i) {
        m_spans[i].first = std::min(m_spans[i].first, words[i].StartChar);
        m_spans[i].second = std::max(m_spans[i].second, words[i].EndChar);
    }
    for (std::size_t i = 1; i < m_columns; ++i)
        if (m_spans[i - 1].second >= m_spans[i].first)
            m_layoutBroken = true;
}

bool TableLineReader::TakenColumnsRead(std::string_view line, const std::vector<TableWord>& words) const
{
    double value = 0;
    auto reads = [&](std::size_t i) { return ReadTableCell(line, words[i], value) != TableCell::Other; };
    if (m_code == '3') {
        for (std::size_t i = 1; i < words.size(); ++i)
            if (!reads(i))
                return false;
        return true;
    }
    const FixedColumns& c = Columns(m_code);
    for (const std::size_t i : c.Taken())
        if (!reads(kFirstCatalogColumn + i))
            return false;
    return true;
}

bool TableLineReader::LayoutKnown() const
{
    return m_learnt && !m_layoutBroken;
}

bool TableLineReader::Place(const std::vector<TableWord>& words, std::vector<int>& columns,
                            std::size_t& firstExtra) const
{
    columns.assign(m_columns, -1);
    firstExtra = words.size();
    // A line with every placed column (and, for USNO-B1.0, no more
    // magnitudes than it has columns) needs no layout.
    const bool usno = m_code == '3';
    const bool whole = usno ? words.size() >= m_columns && words.size() <= m_columns + kUsnoMagnitudes
                            : words.size() == m_columns;
    if (!LayoutKnown()) {
        if (!whole)
            return false;
        for (std::size_t i = 0; i < m_columns; ++i)
            columns[i] = static_cast<int>(i);
        firstExtra = m_columns;
        return true;
    }
    std::size_t next = 0; // the first column a word may still take
    for (std::size_t w = 0; w < words.size(); ++w) {
        if (usno && words[w].StartChar >= m_spans.back().second) {
            firstExtra = w;
            return true;
        }
        std::size_t column = next;
        while (column < m_columns && m_spans[column].second <= words[w].StartChar)
            ++column;
        // The word lies in no column, or across two.
        if (column == m_columns || m_spans[column].first >= words[w].EndChar ||
            (column + 1 < m_columns && m_spans[column + 1].first < words[w].EndChar))
            return false;
        columns[column] = static_cast<int>(w);
        next = column + 1;
    }
    return true;
}

TableLine TableLineReader::Read(std::string_view line, CatalogStarRecord& r) const
{
    const std::vector<TableWord> words = SplitTableLine(line);
    if (!LooksLikeStar(line, words))
        return TableLine::Other;
    return m_code == '3' ? ReadUsnoB1(line, words, r) : ReadFixed(line, words, r);
}

TableLine TableLineReader::ReadFixed(std::string_view line, const std::vector<TableWord>& words,
                                     CatalogStarRecord& r) const
{
    std::vector<int> columns;
    std::size_t firstExtra = 0;
    if (!Place(words, columns, firstExtra) || firstExtra != words.size())
        return TableLine::Unread;
    const FixedColumns& c = Columns(m_code);
    double t[20] = {};
    for (const std::size_t i : c.Taken()) {
        const int w = columns[kFirstCatalogColumn + i];
        const TableCell cell = w < 0 ? TableCell::Missing : ReadTableCell(line, words[w], t[i]);
        if (cell == TableCell::Other)
            return TableLine::Unread;
        // RA and the magnitudes cannot be blank.
        if (cell == TableCell::Missing && (i == c.ra || i == c.mag1 || i == c.mag2))
            return TableLine::Unread;
    }
    if (!(t[c.ra] > 0 && t[c.mag1] > 0 && t[c.mag1] < 40 && t[c.mag2] > 0 && t[c.mag2] < 40))
        return TableLine::Other;
    FixedRecord(t, c, r);
    return TableLine::Star;
}

TableLine TableLineReader::ReadUsnoB1(std::string_view line, const std::vector<TableWord>& words,
                                      CatalogStarRecord& r) const
{
    std::vector<int> columns;
    std::size_t firstMagnitude = 0;
    if (!Place(words, columns, firstMagnitude) || words.size() - firstMagnitude > kUsnoMagnitudes)
        return TableLine::Unread;
    // The position, errors and motions: v[0..9].
    double v[10] = {};
    for (std::size_t i = 0; i < 10; ++i) {
        const int w = columns[1 + i];
        const TableCell cell = w < 0 ? TableCell::Missing : ReadTableCell(line, words[w], v[i]);
        // The position is read whole; the errors and motions may be blank.
        if (cell == TableCell::Other || (cell == TableCell::Missing && i < kPositionParts))
            return TableLine::Unread;
    }
    // Four magnitude columns written, missing values among them, stand in
    // their order. Fewer are placed by their gaps, in which a missing value
    // counts as the blank it stands for.
    double mags[kUsnoMagnitudes] = {};
    std::size_t gaps[kUsnoMagnitudes] = {};
    const bool all = words.size() - firstMagnitude == kUsnoMagnitudes;
    std::size_t n = 0;
    // The first gap starts where pmDE ends, written or blank.
    const int pmDec = columns[kUsnoPlacedColumns - 1];
    std::size_t previousEnd = pmDec >= 0 ? words[pmDec].EndChar : m_spans.back().second;
    for (std::size_t i = firstMagnitude; i < words.size(); ++i) {
        double value = 0;
        const TableCell cell = ReadTableCell(line, words[i], value);
        if (cell == TableCell::Other)
            return TableLine::Unread;
        if (cell == TableCell::Missing && !all)
            continue;
        mags[n] = value;
        gaps[n++] = words[i].StartChar - previousEnd;
        previousEnd = words[i].EndChar;
    }
    if (!(v[2] > 0 && v[5] > 0 && std::any_of(mags, mags + n, [](double m) { return m > 0; })))
        return TableLine::Other;
    downloader::UsnoRecord(v, line[words[columns[4]].From] == '-', r);
    double placed[4];
    PlaceUsnoMagnitudes(n, mags, gaps, placed);
    r.Mag2 = downloader::PairMagnitude(placed[0], placed[2]);
    r.Mag1 = downloader::PairMagnitude(placed[1], placed[3]);
    return TableLine::Star;
}


namespace {

// Only lines longer than this (tags included) can be USNO-B1.0 star lines.
constexpr std::size_t kShortestUsnoLine = 195;

} // namespace

PeerTally ConvertAsciiAnswer(std::string_view answer, char code)
{
    PeerTally tally;
    if (answer.size() <= 3)
        return tally;
    const std::string_view text = answer.substr(0, answer.size() - 3);
    // The page's lines, each without its tags; those too short to be
    // USNO-B1.0 star lines are no lines of its table.
    auto eachLine = [&](auto&& take) {
        for (std::size_t position = 0; position < text.size();) {
            const std::size_t end = std::min(text.find('\n', position), text.size());
            const std::string_view raw = text.substr(position, end - position);
            position = end + 1;
            if (code == '3' && raw.size() <= kShortestUsnoLine)
                continue;
            take(StripHtmlTags(raw));
        }
    };
    TableLineReader reader(code);
    eachLine([&](const std::string& line) { reader.Learn(line); });
    eachLine([&](const std::string& line) {
        CatalogStarRecord r;
        const TableLine read = reader.Read(line, r);
        if (read == TableLine::Star)
            ++tally.stars;
        else if (read == TableLine::Unread)
            ++tally.unread;
    });
    return tally;
}

} // namespace peer::columns

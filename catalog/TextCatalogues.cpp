/*
 * Reads star catalogues kept as text lines of fixed length and builds, stores and loads the
 * indexes that lead from a right ascension or a sky region to a catalogue line. A builder first
 * settles the line length from the start of the file, then LineChunks delivers blocks of lines and
 * ForEachLine passes them on to the column readers, which work on views without copying. The
 * Tycho-2 index is taken from its own text file when that parses, and otherwise gathered from the
 * catalogue lines. The encoders, decoders and index file readers share one little-endian byte
 * layout and have to change together.
 */
#include "catalog/TextCatalogues.h"

#include "catalog/CatalogExtractor.h"

#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace catalog {

namespace {

// A fixed set of blanks, independent of the locale; unlike std::isspace it is also defined for
// negative char values.
bool IsCrtSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigitChar(char c)
{
    return c >= '0' && c <= '9';
}

// Character at column pos of a line read as Substring reads it.
char ColumnChar(std::string_view line, int pos)
{
    // Columns beyond the end read as blanks, so a last line that was cut short behaves as if
    // padded to full length.
    if (pos < 0 || static_cast<std::size_t>(pos) >= line.size())
        return ' ';
    return line[static_cast<std::size_t>(pos)];
}

// Powers of ten that a double holds exactly.
constexpr double kExactPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                        1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

std::int16_t ClampToInt16(double value)
{
    // Written as a negation so that a NaN, which fails every comparison, lands here and never
    // reaches the cast, where it would be undefined.
    if (!(value > -32768.0))
        return -32768;
    if (value > 32767.0)
        return 32767;
    return static_cast<std::int16_t>(value);
}

// Saturates instead of wrapping, so a line number too large for the index stays large and
// positive.
std::int32_t ClampToInt32(std::int64_t value)
{
    if (value < std::numeric_limits<std::int32_t>::min())
        return std::numeric_limits<std::int32_t>::min();
    if (value > std::numeric_limits<std::int32_t>::max())
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

// A decimal text "[-+]digits[.digits]" between blanks as the exact fraction
// mantissa / 10^scale; false for anything else.
bool ParseExactDecimal(std::string_view text, std::int64_t& mantissa, int& scale)
{
    std::size_t i = 0;
    while (i < text.size() && IsCrtSpace(text[i]))
        ++i;
    bool negative = false;
    // The sign is compared before i moves on; a plus is skipped and leaves the number positive.
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    std::int64_t m = 0;
    int digits = 0, fraction = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (IsDigitChar(c)) {
            // Seventeen digits keep the mantissa below 1e17, so the caller's factor of 60 gives at
            // most 6e18, still within 64 bits. Leading zeros count as digits too.
            if (++digits > 17)
                return false;
            m = m * 10 + (c - '0');
            if (point)
                ++fraction;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    while (i < text.size() && IsCrtSpace(text[i]))
        ++i;
    // Refuses a text without digits, such as a lone point, and one with anything left over, such
    // as "12x". " -12.50 " passes as mantissa -1250 with scale 2.
    if (digits == 0 || i != text.size())
        return false;
    mantissa = negative ? -m : m;
    scale = fraction;
    return true;
}

// Valid for n up to 18, the last power of ten that fits; the scales passed in come from
// ParseExactDecimal and stay at 17 or below.
std::int64_t Pow10(int n)
{
    std::int64_t p = 1;
    while (n-- > 0)
        p *= 10;
    return p;
}

// floor(a / b) and ceil(a / b) for b > 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    // C++ division truncates toward zero, which is already the floor for positive values. For -7 /
    // 2 it gives -3 with a remainder, and the step down makes -4.
    std::int64_t q = a / b;
    if (a % b != 0 && a < 0)
        --q;
    return q;
}

std::int64_t CeilDiv(std::int64_t a, std::int64_t b)
{
    // The mirror case: 7 / 2 truncates to 3 and is raised to 4, while -7 / 2 truncates to -3,
    // already the ceiling.
    std::int64_t q = a / b;
    if (a % b != 0 && a > 0)
        ++q;
    return q;
}

} // namespace

// The gate before a catalogue is read: every later offset is a multiple of this length, so a wrong
// one would shift all columns. A file without a line feed near its start is detected as length 0
// and raises the error as well.
int CatalogueLineLength(platform::File& file, int nominal, const char* what)
{
    const int length = DetectLineLength(file);
    if (!AcceptsLineLength(length, nominal))
        throw platform::FileError(file.Path(), std::string("not a ") + what + " catalogue file (lines of " +
                                                   std::to_string(nominal) + " or " +
                                                   std::to_string(nominal - 1) + " bytes expected)");
    return length;
}

std::string EncodeHipparcosIndex(const HipparcosIndex& index)
{
    std::string bytes;
    bytes.reserve(kHipparcosIndexSize);
    for (std::int32_t v : index)
        platform::AppendLE<std::int32_t>(bytes, v);
    return bytes;
}

bool DecodeHipparcosIndex(const std::string& bytes, HipparcosIndex& index)
{
    // Checked before anything is stored, so a block of the wrong size leaves the index as it was.
    if (static_cast<std::int64_t>(bytes.size()) != kHipparcosIndexSize)
        return false;
    for (int b = 0; b < kHipparcosIndexEntries; ++b)
        index[static_cast<std::size_t>(b)] = platform::ReadLE<std::int32_t>(bytes.data() + 4 * b);
    return true;
}

std::string EncodeTycho2Index(const Tycho2Index& index)
{
    std::string bytes;
    bytes.reserve(kTycho2IndexSize);
    for (std::int32_t v : index.FirstLine)
        platform::AppendLE<std::int32_t>(bytes, v);
    // The order of the four columns is part of the stored format; DecodeTycho2Index and
    // ReadTycho2IndexFile walk them in the same order.
    for (const auto* column : {&index.RaMin, &index.RaMax, &index.DecMin, &index.DecMax})
        for (std::int16_t v : *column)
            platform::AppendLE<std::int16_t>(bytes, v);
    return bytes;
}

bool DecodeTycho2Index(const std::string& bytes, Tycho2Index& index)
{
    if (static_cast<std::int64_t>(bytes.size()) != kTycho2IndexSize)
        return false;
    const char* p = bytes.data();
    // The pointer moves by the size of each stored value, 4 bytes for line numbers and 2 for box
    // limits; the size test above guarantees that it stays within the bytes.
    for (auto& v : index.FirstLine) {
        v = platform::ReadLE<std::int32_t>(p);
        p += 4;
    }
    for (auto* column : {&index.RaMin, &index.RaMax, &index.DecMin, &index.DecMax})
        for (auto& v : *column) {
            v = platform::ReadLE<std::int16_t>(p);
            p += 2;
        }
    return true;
}

bool ReadHipparcosIndexFile(const std::string& path, HipparcosIndex& index)
{
    platform::File file;
    if (!file.TryOpen(path, platform::File::Mode::Read) || file.Length() != kHipparcosIndexSize)
        return false;
    unsigned char bytes[kHipparcosIndexSize];
    // The whole table is read before the first entry is decoded, so a short read leaves the index
    // untouched.
    if (file.ReadAt(0, bytes, sizeof bytes) != sizeof bytes)
        return false;
    for (std::size_t b = 0; b < index.size(); ++b)
        index[b] = platform::ReadLE<std::int32_t>(bytes + 4 * b);
    return true;
}

// On a read that fails part-way the arrays decoded so far are already replaced, so the caller must
// not use the index after false.
bool ReadTycho2IndexFile(const std::string& path, Tycho2Index& index)
{
    platform::File file;
    if (!file.TryOpen(path, platform::File::Mode::Read) || file.Length() != kTycho2IndexSize)
        return false;
    // Array by array through one buffer of the largest: an index read per
    // extraction costs no heap.
    unsigned char bytes[4 * kTycho2IndexEntries];
    std::int64_t at = 0;
    if (file.ReadAt(at, bytes, sizeof bytes) != sizeof bytes)
        return false;
    at += static_cast<std::int64_t>(sizeof bytes);
    for (std::size_t e = 0; e < index.FirstLine.size(); ++e)
        index.FirstLine[e] = platform::ReadLE<std::int32_t>(bytes + 4 * e);
    // The buffer sized for the 4-byte line numbers holds each 2-byte column with room to spare; at
    // carries the file offset from one array to the next.
    for (auto* column : {&index.RaMin, &index.RaMax, &index.DecMin, &index.DecMax}) {
        if (file.ReadAt(at, bytes, 2 * kTycho2IndexEntries) != 2 * kTycho2IndexEntries)
            return false;
        at += 2 * kTycho2IndexEntries;
        for (std::size_t e = 0; e < column->size(); ++e)
            (*column)[e] = platform::ReadLE<std::int16_t>(bytes + 2 * e);
    }
    return true;
}

// The length includes the line feed: a file starting with "ab\r\n" gives 4. Without a line feed in
// the first 4096 bytes the result is 0, which AcceptsLineLength turns down for the catalogues.
int DetectLineLength(platform::File& file)
{
    char head[4096];
    const std::size_t got = file.ReadAt(0, head, sizeof head);
    const void* lf = std::memchr(head, '\n', got);
    if (!lf)
        return 0;
    return static_cast<int>(static_cast<const char*>(lf) - head) + 1;
}

// Reads nothing yet. The file, and the caller's buffer if one is given, are held by reference and
// must outlive this object. firstLine counts from 0, and a chunk size below 1 is raised to 1 so
// that Next can advance.
LineChunks::LineChunks(platform::File& file, int lineLength, std::int64_t firstLine, std::int64_t lines,
                       std::string* buffer, std::int64_t chunkLines)
    : m_file(file), m_lineLength(lineLength), m_chunkLines(std::max<std::int64_t>(chunkLines, 1)),
      m_offset(firstLine * lineLength), m_left(lines), m_buffer(buffer ? *buffer : m_own)
{
    // A reused buffer keeps its size: growing it once is all it costs.
    const auto size = static_cast<std::size_t>(lineLength * std::clamp<std::int64_t>(lines, 0, m_chunkLines));
    if (m_buffer.size() < size)
        m_buffer.resize(size);
}

// The returned view points into the shared buffer and is overwritten by the next call; an empty
// view marks the end.
std::string_view LineChunks::Next()
{
    if (m_left <= 0)
        return {};
    const std::int64_t lines = std::min(m_left, m_chunkLines);
    const auto want = static_cast<std::size_t>(lines * m_lineLength);
    const std::size_t got = m_file.ReadAt(m_offset, m_buffer.data(), want);
    m_offset += static_cast<std::int64_t>(got);
    // A short read means that the file has ended, so nothing remains afterwards. The bytes that
    // did arrive are still delivered, including a last line that was cut off.
    m_left = got < want ? 0 : m_left - lines;
    return std::string_view(m_buffer.data(), got);
}

bool AcceptsLineLength(int detected, int nominal)
{
    return detected == nominal || detected == nominal - 1;
}

// Rounds up, so an incomplete last line counts as a line: 1001 bytes in lines of 100 make 11.
std::int64_t LineCount(std::int64_t fileLength, int lineLength)
{
    if (fileLength <= 0 || lineLength <= 0)
        return 0;
    return (fileLength + lineLength - 1) / lineLength;
}

// Ends the line at its first NUL byte, as a C string would end; the result is a view into the same
// memory.
std::string_view LineText(std::string_view line)
{
    const void* nul = std::memchr(line.data(), '\0', line.size());
    if (nul)
        return line.substr(0, static_cast<std::size_t>(static_cast<const char*>(nul) - line.data()));
    return line;
}

// Columns first to last are both included and count from 0. A short pass handles the plain
// fixed-point field, and whatever it declines is read again from the start by the general pass
// below, so nothing carries over between them.
double ColumnReal(std::string_view line, int first, int last)
{
    if (last < first)
        return 0.0;
    if (first >= 0 && static_cast<std::size_t>(last) < line.size()) {
        // The field lies within the line: the fixed-point form read in one pass.
        const char* p = line.data() + first;
        const char* const end = line.data() + last + 1;
        while (p < end && *p == ' ')
            ++p;
        bool negative = false;
        if (p < end && (*p == '-' || *p == '+'))
            negative = *p++ == '-';
        // Unsigned, so that a field with very many digits wraps without undefined behaviour; the
        // digit count below then discards the wrapped value.
        std::uint64_t mantissa = 0;
        const char* const digitsStart = p;
        // The cast turns characters below '0' into large values, so one comparison rejects both
        // sides of the digit range.
        while (p < end && static_cast<unsigned char>(*p - '0') < 10)
            mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        const auto whole = p - digitsStart;
        std::ptrdiff_t fraction = 0;
        if (p < end && *p == '.') {
            const char* const fractionStart = ++p;
            while (p < end && static_cast<unsigned char>(*p - '0') < 10)
                mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
            fraction = p - fractionStart;
        }
        // Up to 15 digits the mantissa is below 2^53 and therefore exact, and the fraction stays
        // inside the table of powers. "-12.345" becomes 12345 / 1000 with the sign put back. A
        // following e or E leaves the field to the full conversion.
        if (whole + fraction > 0 && whole + fraction <= 15 &&
            (p == end || (*p != 'e' && *p != 'E'))) {
            const double value = static_cast<double>(mantissa) / kExactPowersOfTen[fraction];
            return negative ? -value : value;
        }
    }
    // Reached by fields that run past the line, start with a blank other than a space, hold no
    // digits, carry an exponent or have more than 15 digits.
    int pos = first;
    while (pos <= last && IsCrtSpace(ColumnChar(line, pos)))
        ++pos;
    bool negative = false;
    if (pos <= last && (ColumnChar(line, pos) == '-' || ColumnChar(line, pos) == '+'))
        negative = ColumnChar(line, pos++) == '-';
    std::int64_t mantissa = 0;
    int digits = 0, fraction = 0;
    bool point = false;
    for (; pos <= last; ++pos) {
        const char c = ColumnChar(line, pos);
        if (IsDigitChar(c)) {
            mantissa = mantissa * 10 + (c - '0');
            ++digits;
            fraction += point;
            // Stopping at the sixteenth digit keeps the mantissa far from overflow; its value is
            // then ignored, because the test after the loop hands such fields to CrtAtof.
            if (digits > 15)
                break;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    // A character after the last column is not looked at, so an E that opens the neighbouring
    // field is not mistaken for an exponent.
    const char next = pos <= last ? ColumnChar(line, pos) : ' ';
    if (digits > 15 || next == 'e' || next == 'E' || fraction > 22)
        return platform::CrtAtof(Substring(line, first, last));
    // A blank field reads as 0, the same as a real zero; callers that must tell them apart ask
    // ColumnHasDigit first.
    if (digits == 0)
        return 0.0;
    // Both operands are exact, so the one rounding of the division gives the
    // correctly rounded value, which is what the full conversion gives.
    const double value = static_cast<double>(mantissa) / kExactPowersOfTen[fraction];
    return negative ? -value : value;
}

// Columns past the line's end count as blanks, so allowed must contain a space if short lines or
// padded fields are to pass. An empty range passes.
bool ColumnCharsIn(std::string_view line, int first, int last, std::string_view allowed)
{
    for (int pos = first; pos <= last; ++pos) {
        const char c = ColumnChar(line, pos);
        if (c == '\0' || allowed.find(c) == std::string_view::npos)
            return false;
    }
    return true;
}

bool ColumnHasDigit(std::string_view line, int first, int last)
{
    for (int pos = first; pos <= last; ++pos)
        if (IsDigitChar(ColumnChar(line, pos)))
            return true;
    return false;
}

bool HipparcosPositionValid(std::string_view line)
{
    using C = HipparcosColumns;
    // The sets differ in the plus sign, which is accepted for the declination but not for the
    // right ascension. The digit tests are needed because a blank field passes the character
    // tests.
    return ColumnCharsIn(line, C::RaFirst, C::RaLast, " 0123456789.-") &&
           ColumnCharsIn(line, C::DecFirst, C::DecLast, " 0123456789.-+") &&
           ColumnHasDigit(line, C::RaFirst, C::RaLast) && ColumnHasDigit(line, C::DecFirst, C::DecLast);
}

// Entry m receives the number, counted from 0, of the first line whose right ascension reaches m
// minutes of time. One forward pass is enough because the index relies on lines ordered by right
// ascension.
bool BuildHipparcosIndex(const std::string& path, HipparcosIndex& index, const BuildProgress& progress)
{
    platform::File file(path, platform::File::Mode::Read);
    const int lineLength = CatalogueLineLength(file, kHipparcosLineLength, "Hipparcos");
    const std::int64_t lines = LineCount(file.Length(), lineLength);
    LineChunks chunks(file, lineLength, 0, lines);
    int next = 0; // the first minute without its line yet
    std::int64_t n = 0;
    for (std::string_view chunk = chunks.Next(); !chunk.empty(); chunk = chunks.Next()) {
        ForEachLine(chunk, lineLength, [&](std::string_view line) {
            if (next < kHipparcosIndexEntries && HipparcosPositionValid(line)) {
                // Degrees times 60 / 15 are minutes of time: 45 degrees give 180.
                const double ra =
                    ColumnReal(line, HipparcosColumns::RaFirst, HipparcosColumns::RaLast) * 60.0 / 15.0;
                // A loop, since one line can pass several minutes: when 2.5 is followed by 5.1,
                // entries 3, 4 and 5 all get the line of 5.1.
                while (next < kHipparcosIndexEntries && ra >= next)
                    index[static_cast<std::size_t>(next++)] = ClampToInt32(n);
            }
            // Counts lines without a valid position as well, because the index stores places in
            // the file and not a tally of stars.
            ++n;
        });
        // When progress returns false the build stops with the entries filled so far already in
        // index, so the caller must discard it.
        if (progress && !progress(lines > 0 ? static_cast<double>(n) / static_cast<double>(lines) : 1.0))
            return false;
    }
    // Minutes after the last star point one past the last line, so a range that starts there is
    // empty.
    while (next < kHipparcosIndexEntries)
        index[static_cast<std::size_t>(next++)] = ClampToInt32(lines);
    return true;
}

// Works on a local index and copies it out only after the last entry, so a malformed text leaves
// the caller's index alone. Lines beyond the expected number are ignored.
bool ParseTycho2IndexDat(const std::string& text, Tycho2Index& index)
{
    Tycho2Index parsed;
    std::size_t start = 0;
    for (int i = 0; i < kTycho2IndexEntries; ++i) {
        if (start >= text.size())
            return false;
        // The last line may lack its line feed; start then lands past the end of the text, and the
        // test at the top of the loop fails if more entries are still due.
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string_view line(text.data() + start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        std::string_view fields[6];
        int count = 0;
        // Cuts the line at its bars into at most six fields. Field 0 is the first line of the
        // region, field 1 is not read, and 2 to 5 are the limits of its box.
        for (std::size_t from = 0; count < 6;) {
            const std::size_t bar = line.find('|', from);
            fields[count++] = line.substr(from, bar == std::string_view::npos ? std::string_view::npos : bar - from);
            if (bar == std::string_view::npos)
                break;
            from = bar + 1;
        }
        std::int64_t m = 0;
        int scale = 0;
        // The line number has to be whole: a text with decimals, even "12.0", is refused.
        if (!ParseExactDecimal(fields[0], m, scale) || scale != 0)
            return false;
        const auto e = static_cast<std::size_t>(i);
        parsed.FirstLine[e] = ClampToInt32(m);
        // The closing entry needs its line number only.
        if (i == kTycho2Regions && count < 6)
            continue;
        std::int64_t raMin, raMax, decMin, decMax;
        int sRaMin, sRaMax, sDecMin, sDecMax;
        if (count < 6 || !ParseExactDecimal(fields[2], raMin, sRaMin) || !ParseExactDecimal(fields[3], raMax, sRaMax) ||
            !ParseExactDecimal(fields[4], decMin, sDecMin) || !ParseExactDecimal(fields[5], decMax, sDecMax)) {
            // For the closing entry unreadable limits are tolerated, and its box keeps the values
            // of a fresh Tycho2Index.
            if (i == kTycho2Regions)
                continue;
            return false;
        }
        // Degrees to minutes of time (x 4) and arcminutes (x 60), exactly.
        parsed.RaMin[e] = ClampToInt16(static_cast<double>(FloorDiv(raMin * 4, Pow10(sRaMin))));
        // Lower limits round down and upper limits up, so the box can only grow. A limit of 2.51
        // degrees is 251 * 4 / 100 = 10.04 minutes, stored as 10 for a minimum and 11 for a
        // maximum.
        parsed.RaMax[e] = ClampToInt16(static_cast<double>(CeilDiv(raMax * 4, Pow10(sRaMax))));
        parsed.DecMin[e] = ClampToInt16(static_cast<double>(FloorDiv(decMin * 60, Pow10(sDecMin))));
        parsed.DecMax[e] = ClampToInt16(static_cast<double>(CeilDiv(decMax * 60, Pow10(sDecMax))));
    }
    index = parsed;
    return true;
}

// The index text is preferred; if it cannot be opened or parsed, the catalogue is read without a
// report. In that pass the lines must come in ascending order of region, because the region being
// filled only moves forward.
bool BuildTycho2Index(const std::vector<std::string>& catalogueFiles, const std::string& indexDatPath,
                      Tycho2Index& index, const BuildProgress& progress)
{
    if (!indexDatPath.empty()) {
        platform::File dat;
        if (dat.TryOpen(indexDatPath, platform::File::Mode::Read)) {
            std::string text(static_cast<std::size_t>(std::max<std::int64_t>(dat.Length(), 0)), '\0');
            // Cut to the bytes actually read, so that the zero filling does not reach the parser.
            text.resize(dat.Read(text.data(), text.size()));
            if (ParseTycho2IndexDat(text, index))
                return true;
        }
    }

    // The TYC1 blocks of the catalogue.
    Tycho2Index built;
    built.RaMin.fill(kEmptyBoxMin);
    built.DecMin.fill(kEmptyBoxMin);
    built.RaMax.fill(kEmptyBoxMax);
    built.DecMax.fill(kEmptyBoxMax);
    built.FirstLine[0] = 1;
    int nextRegion = 1; // the first region not started yet
    std::int64_t n = 0; // the number of the line read last
    std::int64_t read = 0;
    // RA min, RA max, Dec min, Dec max of each region's mean positions.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    // Limits start inverted, so the first star sets both ends, and a region without stars is
    // recognised later by its minimum lying above its maximum.
    std::vector<std::array<double, 4>> bounds(kTycho2IndexEntries, {kInf, -kInf, kInf, -kInf});
    std::int64_t totalBytes = 0;
    // All files are opened before any is read, since the progress fraction needs the total number
    // of bytes.
    std::vector<platform::File> files(catalogueFiles.size());
    for (std::size_t f = 0; f < catalogueFiles.size(); ++f) {
        files[f].Open(catalogueFiles[f], platform::File::Mode::Read);
        totalBytes += files[f].Length();
    }
    std::int64_t doneBytes = 0;
    for (std::size_t f = 0; f < files.size(); ++f) {
        platform::File& file = files[f];
        const int lineLength = CatalogueLineLength(file, kTycho2LineLength, "Tycho-2");
        std::int64_t lines = LineCount(file.Length(), lineLength);
        // Split files number their lines as the reader does, 127,000 to a
        // file whatever a damaged copy holds: a file cut short does not shift
        // the regions after it, and a non-last file's lines past that count
        // are never read.
        if (files.size() > 1) {
            // Sets the number before the file's first line: the third file starts from 254,000, so
            // its first line is 254,001.
            n = static_cast<std::int64_t>(f) * kTycho2SplitLines;
            if (f + 1 < files.size())
                lines = std::min<std::int64_t>(lines, kTycho2SplitLines);
        }
        LineChunks chunks(file, lineLength, 0, lines);
        for (std::string_view chunk = chunks.Next(); !chunk.empty(); chunk = chunks.Next()) {
            ForEachLine(chunk, lineLength, [&](std::string_view line) {
                ++n;
                ++read;
                if (ColumnHasDigit(line, Tycho2Columns::Tyc1First, Tycho2Columns::Tyc1Last) &&
                    ColumnCharsIn(line, Tycho2Columns::Tyc1First, Tycho2Columns::Tyc1Last, " 0123456789")) {
                    const auto tyc1 =
                        static_cast<int>(ColumnReal(line, Tycho2Columns::Tyc1First, Tycho2Columns::Tyc1Last));
                    // While region 4 is being filled, nextRegion is 4. A line of region 7 then
                    // stores its number in entries 4, 5 and 6, so the skipped regions 5 and 6
                    // begin where 7 begins and hold no lines.
                    while (nextRegion < kTycho2Regions && tyc1 >= nextRegion + 1)
                        built.FirstLine[static_cast<std::size_t>(nextRegion++)] = ClampToInt32(n);
                }
                // A line without a mean position has been counted and may have opened a region; it
                // only stays out of the box.
                if (!Tycho2HasMeanPosition(line))
                    return;
                const double ra = ColumnReal(line, Tycho2Columns::RaFirst, Tycho2Columns::RaLast) * 60.0 / 15.0;
                const double dec = ColumnReal(line, Tycho2Columns::DecFirst, Tycho2Columns::DecLast) * 60.0;
                // nextRegion is one ahead of the region being filled and never below 1, so this
                // index is valid from the first line on.
                auto& b = bounds[static_cast<std::size_t>(nextRegion - 1)];
                b[0] = std::min(b[0], ra);
                b[1] = std::max(b[1], ra);
                b[2] = std::min(b[2], dec);
                b[3] = std::max(b[3], dec);
            });
            doneBytes += static_cast<std::int64_t>(chunk.size());
            // Stopping here drops the local result, and the caller's index stays as it was. The
            // fraction is measured in bytes and can end below 1 when lines past a split file's
            // count are skipped.
            if (progress &&
                !progress(totalBytes > 0 ? static_cast<double>(doneBytes) / static_cast<double>(totalBytes) : 1.0))
                return false;
        }
    }
    // Tests read and not n, because n is preset for split files and can be above 0 without a line
    // having been read.
    if (read == 0)
        throw platform::FileError(catalogueFiles.empty() ? std::string() : catalogueFiles.front(),
                                  "the Tycho-2 catalogue holds no lines");
    // Regions not reached, and the closing entry, point one past the last line, so the difference
    // of two neighbouring entries is the number of lines in a region.
    while (nextRegion < kTycho2IndexEntries)
        built.FirstLine[static_cast<std::size_t>(nextRegion++)] = ClampToInt32(n + 1);
    for (int r = 0; r < kTycho2Regions; ++r) {
        const auto& b = bounds[static_cast<std::size_t>(r)];
        if (b[0] > b[1])
            continue; // no star with a mean position: the empty box
        const auto e = static_cast<std::size_t>(r);
        // Rounded outward, as in ParseTycho2IndexDat, so that each mean position lies inside the
        // stored box.
        built.RaMin[e] = ClampToInt16(std::floor(b[0]));
        built.RaMax[e] = ClampToInt16(std::ceil(b[1]));
        built.DecMin[e] = ClampToInt16(std::floor(b[2]));
        built.DecMax[e] = ClampToInt16(std::ceil(b[3]));
    }
    index = built;
    return true;
}

} // namespace catalog

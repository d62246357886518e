#pragma once
// The two catalogues distributed as fixed-width text lines, Hipparcos
// (`hip_main.dat`) and Tycho-2 (`catalog.dat` or the split files
// "tyc2.dat.00" to "tyc2.dat.19"), and the system's own index files that let
// their readers start near a field: `tabhip.fdb` and `tabtyco2.fdb` in the
// DataFolder. Users receive only the catalogue files, so the readers build a
// missing index from the catalogue itself (BuildHipparcosIndex,
// BuildTycho2Index) and store it through the atomic replace.
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform {
class File;
}

namespace catalog {

// Index file names, in the DataFolder.
inline constexpr const char* kHipparcosIndexName = "tabhip.fdb";
inline constexpr const char* kTycho2IndexName = "tabtyco2.fdb";

// Line lengths as distributed, line end included. Copies from the data
// centres often end lines with LF alone, one byte less; both are read.
inline constexpr int kHipparcosLineLength = 452;
inline constexpr int kTycho2LineLength = 208;       // catalog.dat
inline constexpr int kTycho2SplitLineLength = 207;  // tyc2.dat.NN
// Lines per split file (the last file is shorter) and number of split files.
inline constexpr int kTycho2SplitLines = 127000;
inline constexpr int kTycho2SplitFiles = 20;

// `tabhip.fdb`: 1440 little-endian int32, one per minute of RA. Entry b is the
// 0-based number of the first catalogue line whose RAdeg (a valid position)
// is at least b minutes of time; the number of lines when there is none.
inline constexpr int kHipparcosIndexEntries = 1440;
inline constexpr std::int64_t kHipparcosIndexSize = 4 * kHipparcosIndexEntries;
using HipparcosIndex = std::array<std::int32_t, kHipparcosIndexEntries>;

// `tabtyco2.fdb`: the catalogue's sky regions. Region i holds the catalogue
// lines FirstLine[i] to FirstLine[i+1] - 1 (1-based); its stars' mean
// positions lie within RA RaMin..RaMax (minutes of time) and Dec
// DecMin..DecMax (arcminutes). Regions 0 to 9536 are used; entry 9537 only
// closes the last region. On disc: int32 FirstLine[9538], then int16 RaMin,
// RaMax, DecMin, DecMax [9538] each, little-endian, 114,456 bytes.
inline constexpr int kTycho2IndexEntries = 9538;
inline constexpr int kTycho2Regions = kTycho2IndexEntries - 1;
inline constexpr std::int64_t kTycho2IndexSize = kTycho2IndexEntries * (4 + 4 * 2);
// The bounds of a region without any star with a mean position: an empty
// box, which overlaps no field.
inline constexpr std::int16_t kEmptyBoxMin = 32767;
inline constexpr std::int16_t kEmptyBoxMax = -32768;

struct Tycho2Index {
    std::array<std::int32_t, kTycho2IndexEntries> FirstLine{};
    std::array<std::int16_t, kTycho2IndexEntries> RaMin{}, RaMax{}, DecMin{}, DecMax{};
};

std::string EncodeHipparcosIndex(const HipparcosIndex& index);
// The index held in bytes; false when bytes is not exactly 5,760 long.
bool DecodeHipparcosIndex(const std::string& bytes, HipparcosIndex& index);
std::string EncodeTycho2Index(const Tycho2Index& index);
// The index held in bytes; false when bytes is not exactly 114,456 long.
bool DecodeTycho2Index(const std::string& bytes, Tycho2Index& index);

// Reads an index file of the DataFolder; false when it cannot be opened or is
// not exactly of its size (the reader then builds it anew).
bool ReadHipparcosIndexFile(const std::string& path, HipparcosIndex& index);
bool ReadTycho2IndexFile(const std::string& path, Tycho2Index& index);

// The length of the catalogue's lines, line end included: the bytes up to and
// including the first LF of the file. 0 when the file has no LF within its
// first 4096 bytes. Leaves the file's position alone.
int DetectLineLength(platform::File& file);
// Whether a detected line length is that of the catalogue (nominal, with CR
// LF) or of a copy that ends lines with LF alone (nominal - 1).
bool AcceptsLineLength(int detected, int nominal);

// The detected line length of a catalogue file whose nominal length is
// nominal; throws platform::FileError naming the file when its lines are of
// neither accepted length (what names the catalogue in the message).
int CatalogueLineLength(platform::File& file, int nominal, const char* what);

// Number of lines of a file of the given length: whole lines and a last line
// cut short (one without its line end) count.
std::int64_t LineCount(std::int64_t fileLength, int lineLength);

// The lines firstLine (0-based) to firstLine + lines - 1 of a file in chunks
// of whole lines, each read in one go straight into the buffer; the last
// chunk may end with a line cut short by the end of the file.
class LineChunks {
public:
    static constexpr std::int64_t kChunkLines = 256;
    // buffer, when given, is the caller's to reuse across readers; chunkLines
    // is the number of lines of a chunk (the last may have fewer).
    LineChunks(platform::File& file, int lineLength, std::int64_t firstLine, std::int64_t lines,
               std::string* buffer = nullptr, std::int64_t chunkLines = kChunkLines);
    // The next chunk; empty after the last line or at the end of the file.
    std::string_view Next();
    int LineLength() const { return m_lineLength; }

private:
    platform::File& m_file;
    int m_lineLength;
    std::int64_t m_chunkLines;
    std::int64_t m_offset; // of the next chunk in the file
    std::int64_t m_left;
    std::string m_own;
    std::string& m_buffer;
};

// The lines of a chunk, each as LineText gives it. A take that returns bool
// stops the lines at its first false; false then.
template <class Take>
bool ForEachLine(std::string_view chunk, int lineLength, Take&& take);

// The column readers below take a line as LineText gives it (no NUL) and read
// positions beyond its end as blanks, as Substring does.
//
// The line's columns first to last (0-based, both included) converted by the
// run-time's text-to-double conversion: exactly CrtAtof(Substring(line, first,
// last)), without building the texts for the common fixed-point fields.
double ColumnReal(std::string_view line, int first, int last);
namespace detail {
// What each byte of a field's digits adds to a sum over the field, by its
// place r counted from the right (0: the last character; the point of a
// fixed-point field takes no place): a digit adds its value times 10^r
// (bits 0 to 16); any other byte marks place r as no digit (bit 21 + r), a
// sign also as a sign (bit 26 + r); '-' adds 1 and a byte that is no blank,
// sign or digit adds 2 to a count (bits 17 to 20). No two places set the
// same mark and the count stays below 16, so that no part of the sum
// carries into the next.
inline constexpr int kDigitPlaces = 5;
struct DigitTable {
    std::uint32_t Add[kDigitPlaces][256];
};
constexpr DigitTable MakeDigitTable()
{
    DigitTable table{};
    std::uint32_t power = 1;
    for (int r = 0; r < kDigitPlaces; ++r, power *= 10) {
        for (int byte = 0; byte < 256; ++byte) {
            const std::uint32_t nonDigit = 1u << (21 + r), sign = 1u << (26 + r);
            std::uint32_t add;
            if (byte >= '0' && byte <= '9')
                add = static_cast<std::uint32_t>(byte - '0') * power;
            else if (byte == ' ')
                add = nonDigit;
            else if (byte == '+')
                add = nonDigit | sign;
            else if (byte == '-')
                add = nonDigit | sign | 1u << 17;
            else
                add = nonDigit | 2u << 17;
            table.Add[r][byte] = add;
        }
    }
    return table;
}
inline constexpr DigitTable kDigitTable = MakeDigitTable();

// The sum of the table's entries for Chars characters from f, the last at
// place Low.
template <int Chars, int Low>
inline std::uint32_t PlaceSum(const char* f)
{
    static_assert(Low >= 0 && Low + Chars <= kDigitPlaces);
    std::uint32_t sum = 0;
    for (int i = 0; i < Chars; ++i)
        sum += kDigitTable.Add[Low + Chars - 1 - i][static_cast<unsigned char>(f[i])];
    return sum;
}

// Whether a sum over the places 0 to Places - 1 is that of blanks, an
// optional sign and digits, right-aligned, with digits in at least the places
// 0 to MinDigits - 1; then value and negative are the number's.
template <int Places, int MinDigits>
inline bool SumIsOfFixedForm(std::uint32_t sum, std::uint64_t& value, bool& negative)
{
    const std::uint32_t count = sum >> 17 & 0xF, nonDigits = sum >> 21 & 0x1F, signs = sum >> 26;
    // The digits fill the places 0 to m - 1; the places above are blanks,
    // but for a sign at place m; one '-' at most.
    const std::uint32_t digits = ~nonDigits & ((1u << Places) - 1), placeM = digits + 1;
    value = sum & 0x1FFFF;
    negative = count != 0;
    return ((digits & placeM) | (signs & ~placeM) | (count >> 1) | (~digits & ((1u << MinDigits) - 1))) == 0;
}

// The part of a fixed-point field before its point: blanks, an optional sign
// and at least one digit, right-aligned. False for any other text; value
// and negative are then of no meaning.
template <int Chars>
inline bool FixedIntegerPart(const char* f, std::uint64_t& value, bool& negative)
{
    if constexpr (Chars <= kDigitPlaces) {
        // The number of leading blanks and the sign change from line to
        // line, and a loop over them then mispredicts its branches: the
        // form is told from the sum of the table's entries instead.
        return SumIsOfFixedForm<Chars, 1>(PlaceSum<Chars, 0>(f), value, negative);
    } else {
        int i = 0;
        while (i < Chars && f[i] == ' ')
            ++i;
        bool minus = false;
        if (i < Chars && (f[i] == '-' || f[i] == '+'))
            minus = f[i++] == '-';
        if (i == Chars)
            return false;
        std::uint64_t v = 0;
        for (; i < Chars; ++i) {
            const unsigned digit = static_cast<unsigned char>(f[i]) - unsigned('0');
            if (digit > 9)
                return false;
            v = v * 10 + digit;
        }
        value = v;
        negative = minus;
        return true;
    }
}

// Eight decimal digits as a number, in a few word operations (the first
// digit in the lowest byte of the word); false when one of the characters is
// not a digit.
inline bool EightDigits(const char* p, std::uint64_t& value)
{
    std::uint64_t v = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&v, p, 8);
    } else {
        for (int i = 0; i < 8; ++i)
            v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
    }
    const bool digits = ((v & 0xF0F0F0F0F0F0F0F0u) | (((v + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) ==
                        0x3333333333333333u;
    v = (v & 0x0F0F0F0F0F0F0F0Fu) * 2561 >> 8;     // pairs of digits
    v = (v & 0x00FF00FF00FF00FFu) * 6553601 >> 16; // groups of four
    value = (v & 0x0000FFFF0000FFFFu) * 42949672960001u >> 32;
    return digits;
}
} // namespace detail

// The digits of a fixed-point field of IntChars characters before its point
// (blanks, an optional sign, at least one digit, right-aligned) and
// FracDigits digits after it, starting at column first: the form in which the
// catalogues write their positions and magnitudes. The field's value is
// (negative ? -1 : 1) * mantissa / 10^FracDigits. False when the field is not
// of exactly that form or runs past the line.
template <int IntChars, int FracDigits>
inline bool ColumnFixedMantissa(std::string_view line, int first, std::uint64_t& mantissa, bool& negative)
{
    static_assert(IntChars >= 1 && FracDigits >= 1 && IntChars + FracDigits <= 15);
    if (first < 0 || static_cast<std::size_t>(first) + IntChars + 1 + FracDigits > line.size())
        return false;
    const char* f = line.data() + first;
    if constexpr (IntChars + FracDigits <= detail::kDigitPlaces) {
        // The whole field in one sum, the fraction's digits at the lowest
        // places; at least one digit before the point.
        const std::uint32_t sum =
            detail::PlaceSum<IntChars, FracDigits>(f) + detail::PlaceSum<FracDigits, 0>(f + IntChars + 1);
        return detail::SumIsOfFixedForm<IntChars + FracDigits, FracDigits + 1>(sum, mantissa, negative) &
               (f[IntChars] == '.');
    }
    if (!detail::FixedIntegerPart<IntChars>(f, mantissa, negative) || f[IntChars] != '.')
        return false;
    if constexpr (FracDigits == 8) {
        // The positions' eight decimals at once.
        std::uint64_t eight;
        if (!detail::EightDigits(f + IntChars + 1, eight))
            return false;
        mantissa = mantissa * 100000000 + eight;
    } else {
        for (int j = IntChars + 1; j <= IntChars + FracDigits; ++j) {
            const unsigned digit = static_cast<unsigned char>(f[j]) - unsigned('0');
            if (digit > 9)
                return false;
            mantissa = mantissa * 10 + digit;
        }
    }
    return true;
}

// The value of a fixed-point field's digits. Both operands of the one
// division are exact, so it is correctly rounded, as the run-time conversion
// is.
template <int FracDigits>
inline double FixedValue(std::uint64_t mantissa, bool negative)
{
    constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
    const double v = static_cast<double>(mantissa) / kScale[FracDigits];
    return negative ? -v : v;
}

// ColumnReal for a fixed-point field (as ColumnFixedMantissa takes it); false
// when the field is not of that form, and the caller then takes ColumnReal.
template <int IntChars, int FracDigits>
inline bool ColumnFixed(std::string_view line, int first, double& value)
{
    std::uint64_t mantissa;
    bool negative;
    if (!ColumnFixedMantissa<IntChars, FracDigits>(line, first, mantissa, negative))
        return false;
    value = FixedValue<FracDigits>(mantissa, negative);
    return true;
}

// ColumnReal for an integer field of Chars characters (blanks, an optional
// sign, at least one digit, right-aligned) starting at column first; false
// when the field is not of that form or runs past the line.
template <int Chars>
inline bool ColumnInteger(std::string_view line, int first, double& value)
{
    static_assert(Chars >= 1 && Chars <= 15);
    if (first < 0 || static_cast<std::size_t>(first) + Chars > line.size())
        return false;
    std::uint64_t mantissa;
    bool negative;
    if (!detail::FixedIntegerPart<Chars>(line.data() + first, mantissa, negative))
        return false;
    const auto v = static_cast<double>(mantissa);
    value = negative ? -v : v;
    return true;
}

// A fixed-width field of a catalogue line: its columns (0-based, both
// included) and the column of its decimal point, -1 for an integer field.
struct TextField {
    int First, Last, Point;
};

// ColumnReal of the field, through the fixed-point or integer reader when the
// text has the field's own form.
template <TextField F>
inline double FieldValue(std::string_view line)
{
    double value;
    if constexpr (F.Point < 0) {
        if (ColumnInteger<F.Last - F.First + 1>(line, F.First, value))
            return value;
    } else {
        if (ColumnFixed<F.Point - F.First, F.Last - F.Point>(line, F.First, value))
            return value;
    }
    return ColumnReal(line, F.First, F.Last);
}

// The test "low <= Convert(value of field F) <= high" of a reader's hot loop,
// made on the field's digits where the field has its fixed-point form:
// Convert does not decrease, so the mantissas that pass form one interval,
// found once. The outcome is that of the test on the value, and a line that
// passes gets the same converted value.
template <TextField F, double (*Convert)(double)>
class FieldRangeTest {
    static_assert(F.Point > F.First && F.Last > F.Point);
    static constexpr int kInt = F.Point - F.First, kFrac = F.Last - F.Point;

public:
    FieldRangeTest(double low, double high) : m_low(low), m_high(high)
    {
        std::int64_t limit = 1;
        for (int i = 0; i < kInt + kFrac; ++i)
            limit *= 10;
        const auto value = [](std::int64_t s) {
            return Convert(FixedValue<kFrac>(static_cast<std::uint64_t>(s < 0 ? -s : s), s < 0));
        };
        // The first mantissa not below low, the first above high.
        std::int64_t a = -limit, b = limit;
        while (a < b) {
            const std::int64_t mid = a + (b - a) / 2;
            if (value(mid) < low)
                a = mid + 1;
            else
                b = mid;
        }
        m_first = a;
        a = -limit, b = limit;
        while (a < b) {
            const std::int64_t mid = a + (b - a) / 2;
            if (value(mid) > high)
                b = mid;
            else
                a = mid + 1;
        }
        // The mantissas first to a - 1 pass: as an unsigned offset from the
        // first, one comparison tells (none passes when a <= first).
        m_count = static_cast<std::uint64_t>(a > m_first ? a - m_first : 0);
    }
    // What Passes read of a line, for Value.
    struct Reading {
        std::uint64_t Mantissa = 0;
        bool Negative = false, Fixed = false;
        double Converted = 0; // when not Fixed
    };
    // False when the line's converted value lies outside. The value itself is
    // left to Value, for the lines that pass every test.
    bool Passes(std::string_view line, Reading& r) const
    {
        r.Fixed = ColumnFixedMantissa<kInt, kFrac>(line, F.First, r.Mantissa, r.Negative);
        if (r.Fixed) {
            // Both the mantissa and the first lie within +-10^15: the
            // difference does not overflow.
            const auto s = static_cast<std::int64_t>(r.Mantissa);
            const std::int64_t signedMantissa = r.Negative ? -s : s;
            return static_cast<std::uint64_t>(signedMantissa - m_first) < m_count;
        }
        r.Converted = Convert(ColumnReal(line, F.First, F.Last));
        return !(r.Converted < m_low || r.Converted > m_high);
    }
    // The converted value of a line that passed.
    static double Value(const Reading& r)
    {
        return r.Fixed ? Convert(FixedValue<kFrac>(r.Mantissa, r.Negative)) : r.Converted;
    }

private:
    double m_low, m_high;
    std::int64_t m_first = 0;
    std::uint64_t m_count = 0;
};

// The flag of the validating parsers on the same columns: true when every
// character of Substring(line, first, last) lies in allowed.
bool ColumnCharsIn(std::string_view line, int first, int last, std::string_view allowed);
// Whether the columns hold at least one digit (a blank or sign-only field
// holds no number).
bool ColumnHasDigit(std::string_view line, int first, int last);

// Hipparcos columns (0-based, both included).
struct HipparcosColumns {
    static constexpr TextField Ra{51, 62, 54};  // RAdeg
    static constexpr TextField Dec{64, 75, 67}; // DEdeg
    static constexpr int RaFirst = Ra.First, RaLast = Ra.Last;
    static constexpr int DecFirst = Dec.First, DecLast = Dec.Last;
    static constexpr TextField PmRa{87, 94, 92};  // pmRA, mas/yr, x cos Dec
    static constexpr TextField PmDec{96, 103, 101};
    static constexpr TextField ErrRa{105, 110, 108}; // mas, x cos Dec
    static constexpr TextField ErrDec{112, 117, 115};
    static constexpr TextField ErrPmRa{126, 131, 129};
    static constexpr TextField ErrPmDec{133, 138, 136};
    static constexpr TextField Bt{217, 222, 219};
    static constexpr TextField Vt{230, 235, 232};
    static constexpr int VtFirst = Vt.First, VtLast = Vt.Last;
};

// Tycho-2 columns (0-based, both included).
struct Tycho2Columns {
    static constexpr int Tyc1First = 0, Tyc1Last = 3;
    static constexpr TextField Ra{15, 26, 18};  // mRAdeg
    static constexpr TextField Dec{28, 39, 31}; // mDEdeg
    static constexpr int RaFirst = Ra.First, RaLast = Ra.Last, RaPoint = Ra.Point;
    static constexpr int DecFirst = Dec.First, DecLast = Dec.Last, DecPoint = Dec.Point;
    static constexpr TextField PmRa{41, 47, 46};  // mas/yr, x cos Dec
    static constexpr TextField PmDec{49, 55, 54};
    static constexpr TextField ErrRa{57, 59, -1}; // mas, x cos Dec
    static constexpr TextField ErrDec{61, 63, -1};
    static constexpr TextField ErrPmRa{65, 68, 67};
    static constexpr TextField ErrPmDec{70, 73, 72};
    static constexpr TextField Bt{110, 115, 112};
    static constexpr TextField Vt{123, 128, 125};
    static constexpr int VtFirst = Vt.First, VtLast = Vt.Last;
    // The last column that the extraction reads: a NUL further on cuts
    // nothing that it looks at.
    static constexpr int LastRead = Vt.Last;
    static_assert(Ra.Last <= LastRead && Dec.Last <= LastRead && PmRa.Last <= LastRead && PmDec.Last <= LastRead &&
                  ErrRa.Last <= LastRead && ErrDec.Last <= LastRead && ErrPmRa.Last <= LastRead &&
                  ErrPmDec.Last <= LastRead && Bt.Last <= LastRead);
};

// Whether a Hipparcos line holds a position: RAdeg passes the validating
// parser without '+', DEdeg the one with it, and both hold a number (a blank
// field is a star without astrometry, not the position 0, 0).
bool HipparcosPositionValid(std::string_view line);
// Whether a Tycho-2 line has a mean position (the points of mRAdeg and mDEdeg
// in their columns).
inline bool Tycho2HasMeanPosition(std::string_view line)
{
    return line.size() > static_cast<std::size_t>(Tycho2Columns::DecPoint) &&
           line[Tycho2Columns::RaPoint] == '.' && line[Tycho2Columns::DecPoint] == '.';
}

// The line from its first NUL on counts as blank, as Substring reads it.
std::string_view LineText(std::string_view line);

// The field rectangle against which the regions of the Tycho-2 index are
// tested: trunc(ra1), trunc(dec1) to trunc(ra2), trunc(dec2). A region is
// read when the two rectangles overlap, edges included. This reads every
// region whose corner lies in the field or that holds a corner of the field,
// and also those that cross the field without a corner inside it.
struct FieldRectangle {
    FieldRectangle(double ra1, double dec1, double ra2, double dec2)
        : Left(std::trunc(ra1)), Top(std::trunc(dec1)), Right(std::trunc(ra2)), Bottom(std::trunc(dec2))
    {
    }
    bool Overlaps(const Tycho2Index& index, int region) const
    {
        const auto i = static_cast<std::size_t>(region);
        return index.RaMin[i] <= Right && Left <= index.RaMax[i] && index.DecMin[i] <= Bottom &&
               Top <= index.DecMax[i];
    }
    double Left, Top, Right, Bottom;
};

// Whether a region of the Tycho-2 index has to be read for a field (see
// FieldRectangle).
inline bool RegionOverlapsField(const Tycho2Index& index, int region, double ra1, double dec1, double ra2,
                                double dec2)
{
    return FieldRectangle(ra1, dec1, ra2, dec2).Overlaps(index, region);
}

// Progress of an index build: called with the fraction done (0 to 1); returns
// false when the user stopped the build. An empty function never stops.
using BuildProgress = std::function<bool(double fraction)>;

// Builds `tabhip.fdb`'s entries from the Hipparcos catalogue at path. Returns
// false when stopped through progress. Throws platform::FileError when the
// catalogue cannot be read, or when its lines are not Hipparcos lines.
bool BuildHipparcosIndex(const std::string& path, HipparcosIndex& index, const BuildProgress& progress);

// Builds `tabtyco2.fdb`'s regions for the Tycho-2 catalogue whose files are
// given in order (catalog.dat alone, or the split files present). From the
// distribution's index file at indexDatPath when it is given and readable
// (9538 lines "rec_t2|rec_s1|RAmin|RAmax|DEmin|DEmax", degrees to minutes of
// time and arcminutes, minima floored and maxima ceiled); otherwise the
// regions are the TYC1 blocks of the catalogue (sorted by TYC1): region i
// starts at the first line whose TYC1 is i + 1 or more and its bounds are the
// box of its stars' mean positions (kEmptyBoxMin/Max when it has none).
// Returns false when stopped through progress. Throws platform::FileError
// when a catalogue file cannot be read or holds no Tycho-2 lines.
bool BuildTycho2Index(const std::vector<std::string>& catalogueFiles, const std::string& indexDatPath,
                      Tycho2Index& index, const BuildProgress& progress);

// What an index is built from: per catalogue file, in order, its absolute
// path, length and modification time ("<path>\t<length>\t<s>.<ns>\n";
// "<path>\tmissing\n" for a file that is not there). The index file's
// note (IndexSourceNotePath) holds it; an index whose note differs from
// the files read now is built anew, so a changed catalogue folder never
// reads through another catalogue's index.
std::string IndexSourceKey(const std::vector<std::string>& catalogueFiles);
// The note of an index file: its path with ".src" for its extension
// ("tabtyco2.fdb" → "tabtyco2.src").
std::string IndexSourceNotePath(const std::string& indexPath);

// Tasks that a Tycho-2 extraction reads its lines in at once, on the shared
// worker pool: 0 (the default) lets the number of lines and the pool's
// threads decide, 1 reads on the calling thread alone. The extract is the
// same for every number.
void SetTycho2ReaderTasks(int tasks);
int Tycho2ReaderTasks();

// Parses the distribution's index file text; false when it does not hold
// 9538 such lines.
bool ParseTycho2IndexDat(const std::string& text, Tycho2Index& index);

template <class Take>
bool ForEachLine(std::string_view chunk, int lineLength, Take&& take)
{
    const auto step = static_cast<std::size_t>(lineLength);
    // Lines without a NUL (all of them, in a sound catalogue) need no cut.
    const bool clean = chunk.find('\0') == std::string_view::npos;
    for (std::size_t at = 0; at < chunk.size(); at += step) {
        const std::string_view line = chunk.substr(at, step);
        if constexpr (std::is_same_v<std::invoke_result_t<Take&, std::string_view>, bool>) {
            if (!take(clean ? line : LineText(line)))
                return false;
        } else {
            take(clean ? line : LineText(line));
        }
    }
    return true;
}

} // namespace catalog

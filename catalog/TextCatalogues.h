#pragma once
// The two catalogues distributed as fixed-width text lines, Hipparcos
// (`hip_main.dat`) and Tycho-2 (`catalog.dat` or the split files
// "tyc2.dat.00" to "tyc2.dat.19"), and the system's own index files that let
// their readers start near a field: `tabhip.fdb` and `tabtyco2.fdb` in the
// DataFolder. Users receive only the catalogue files, so the readers build a
// missing index from the catalogue itself (BuildHipparcosIndex,
// BuildTycho2Index) and store it through the atomic replace.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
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
// first 4096 bytes. Leaves the file positioned at 0.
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
// of whole lines; the last chunk may end with a line cut short by the end of
// the file.
class LineChunks {
public:
    // buffer, when given, is the caller's to reuse across readers.
    LineChunks(platform::File& file, int lineLength, std::int64_t firstLine, std::int64_t lines,
               std::string* buffer = nullptr);
    // The next chunk; empty after the last line or at the end of the file.
    std::string_view Next();
    int LineLength() const { return m_lineLength; }

private:
    static constexpr std::int64_t kChunkLines = 256;
    platform::File& m_file;
    int m_lineLength;
    std::int64_t m_left;
    std::string m_own;
    std::string& m_buffer;
};

// The lines of a chunk, each as LineText gives it.
template <class Take>
void ForEachLine(std::string_view chunk, int lineLength, Take&& take);

// The column readers below take a line as LineText gives it (no NUL) and read
// positions beyond its end as blanks, as Substring does.
//
// The line's columns first to last (0-based, both included) converted by the
// run-time's text-to-double conversion: exactly CrtAtof(Substring(line, first,
// last)), without building the texts for the common fixed-point fields.
double ColumnReal(std::string_view line, int first, int last);
// ColumnReal for a field of IntChars characters before its point (blanks,
// an optional sign, at least one digit, right-aligned) and FracDigits digits
// after it, starting at column first: the fixed-point form in which the
// catalogues write their positions and magnitudes. False when the field is
// not of exactly that form or runs past the line; the caller then takes
// ColumnReal. The value is the same: both operands of the one division are
// exact, so it is correctly rounded, as the run-time conversion is.
template <int IntChars, int FracDigits>
inline bool ColumnFixed(std::string_view line, int first, double& value)
{
    static_assert(IntChars >= 1 && IntChars + FracDigits <= 15);
    constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14};
    if (first < 0 || static_cast<std::size_t>(first) + IntChars + 1 + FracDigits > line.size())
        return false;
    const char* f = line.data() + first;
    int i = 0;
    while (i < IntChars && f[i] == ' ')
        ++i;
    bool negative = false;
    if (i < IntChars && (f[i] == '-' || f[i] == '+'))
        negative = f[i++] == '-';
    if (i == IntChars || f[IntChars] != '.')
        return false;
    std::uint64_t mantissa = 0;
    for (; i < IntChars; ++i) {
        const unsigned digit = static_cast<unsigned char>(f[i]) - unsigned('0');
        if (digit > 9)
            return false;
        mantissa = mantissa * 10 + digit;
    }
    for (int j = IntChars + 1; j <= IntChars + FracDigits; ++j) {
        const unsigned digit = static_cast<unsigned char>(f[j]) - unsigned('0');
        if (digit > 9)
            return false;
        mantissa = mantissa * 10 + digit;
    }
    const double v = static_cast<double>(mantissa) / kScale[FracDigits];
    value = negative ? -v : v;
    return true;
}

// The flag of the validating parsers on the same columns: true when every
// character of Substring(line, first, last) lies in allowed.
bool ColumnCharsIn(std::string_view line, int first, int last, std::string_view allowed);
// Whether the columns hold at least one digit (a blank or sign-only field
// holds no number).
bool ColumnHasDigit(std::string_view line, int first, int last);

// Hipparcos columns (0-based, both included).
struct HipparcosColumns {
    static constexpr int RaFirst = 51, RaLast = 62;        // RAdeg
    static constexpr int DecFirst = 64, DecLast = 75;      // DEdeg
    static constexpr int PmRaFirst = 87, PmRaLast = 94;    // pmRA, mas/yr, x cos Dec
    static constexpr int PmDecFirst = 96, PmDecLast = 103;
    static constexpr int ErrRaFirst = 105, ErrRaLast = 110;  // mas, x cos Dec
    static constexpr int ErrDecFirst = 112, ErrDecLast = 117;
    static constexpr int ErrPmRaFirst = 126, ErrPmRaLast = 131;
    static constexpr int ErrPmDecFirst = 133, ErrPmDecLast = 138;
    static constexpr int BtFirst = 217, BtLast = 222;
    static constexpr int VtFirst = 230, VtLast = 235;
};

// Tycho-2 columns (0-based, both included).
struct Tycho2Columns {
    static constexpr int Tyc1First = 0, Tyc1Last = 3;
    static constexpr int RaFirst = 15, RaLast = 26, RaPoint = 18;    // mRAdeg
    static constexpr int DecFirst = 28, DecLast = 39, DecPoint = 31; // mDEdeg
    static constexpr int PmRaFirst = 41, PmRaLast = 47;
    static constexpr int PmDecFirst = 49, PmDecLast = 55;
    static constexpr int ErrRaFirst = 57, ErrRaLast = 59;
    static constexpr int ErrDecFirst = 61, ErrDecLast = 63;
    static constexpr int ErrPmRaFirst = 65, ErrPmRaLast = 68;
    static constexpr int ErrPmDecFirst = 70, ErrPmDecLast = 73;
    static constexpr int BtFirst = 110, BtLast = 115;
    static constexpr int VtFirst = 123, VtLast = 128;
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

// Whether a region of the Tycho-2 index has to be read for a field. The field
// rectangle is trunc(ra1), trunc(dec1) to trunc(ra2), trunc(dec2); the region
// is read when the two rectangles overlap, edges included. This reads every
// region whose corner lies in the field or that holds a corner of the field,
// and also those that cross the field without a corner inside it.
bool RegionOverlapsField(const Tycho2Index& index, int region, double ra1, double dec1, double ra2,
                         double dec2);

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

// Parses the distribution's index file text; false when it does not hold
// 9538 such lines.
bool ParseTycho2IndexDat(const std::string& text, Tycho2Index& index);

template <class Take>
void ForEachLine(std::string_view chunk, int lineLength, Take&& take)
{
    const auto step = static_cast<std::size_t>(lineLength);
    // Lines without a NUL (all of them, in a sound catalogue) need no cut.
    const bool clean = chunk.find('\0') == std::string_view::npos;
    for (std::size_t at = 0; at < chunk.size(); at += step) {
        const std::string_view line = chunk.substr(at, step);
        take(clean ? line : LineText(line));
    }
}

} // namespace catalog

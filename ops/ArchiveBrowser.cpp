// Frame-archive browser: night and sub-folder steps, source images, the
// Sun's altitude from the table and the companion pattern placement.
#include "ops/ArchiveBrowser.h"

#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "astro/TextNumbers.h"
#include "astro/Transforms.h"
#include "frame/ImageFrame.h"
#include "measure/MeasurementProfile.h"
#include "ops/NightSeries.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/FileFinder.h"
#include "platform/Folders.h"
#include "platform/Paths.h"
#include "platform/Prompter.h"
#include "platform/Years.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace ops {

namespace {

// The first header block of a source image: all its DATE and CTYPE1 cards.
constexpr std::size_t kHeaderBlock = 2880;
// Partial frames listed per sub-folder: only the first is handed out.
constexpr std::size_t kMaxFiles = 200;
// A marked object at least this large is the search disc of the pattern.
constexpr double kPatternDiscRadius = 150.0;
// The Sun above this altitude [deg] makes a frame a daylight one.
constexpr double kDaylightAltitude = -8.0;

// count characters from first, clipped to the text; a start before the
// text counts from its beginning.
std::string Mid(const std::string& text, long first, long count)
{
    // Only the start moves, count is not shortened: Mid("5-03", -1, 2) gives "5-", which ToInt
    // still reads as 5.
    if (first < 0)
        first = 0;
    // substr throws for a start beyond the end, so that case is answered here; a count running
    // past the end is cut by substr itself.
    if (count <= 0 || first >= static_cast<long>(text.size()))
        return std::string();
    return text.substr(static_cast<std::size_t>(first), static_cast<std::size_t>(count));
}

int ToInt(const std::string& text) { return platform::CrtAtoi(text); }

// Truncated toward zero; 0 for what no int holds.
int TruncatedInt(double v)
{
    // Tested before the cast, because converting a double outside the range of int is undefined.
    // The comparisons also turn away INT_MIN and INT_MAX themselves.
    if (!std::isfinite(v) || v <= static_cast<double>(INT_MIN) || v >= static_cast<double>(INT_MAX))
        return 0;
    return static_cast<int>(v);
}

// The entries of pattern: folders (dots left out) or files.
std::vector<std::string> Entries(const std::string& pattern, bool folders, std::size_t limit = SIZE_MAX)
{
    std::vector<std::string> out;
    for (const platform::FoundFile& found : platform::ListFiles(pattern)) {
        const bool isFolder = found.attributes & platform::kAttributeDirectory;
        if (isFolder != folders || found.name == "." || found.name == "..")
            continue;
        // The limit counts accepted entries only, since folders or files of the wrong kind were
        // skipped above.
        if (out.size() >= limit)
            break;
        out.push_back(found.path);
    }
    return out;
}

// Position of "mfk" + separator, or npos.
std::size_t FindMfkFolder(const std::string& path)
{
    for (std::size_t k = path.find("mfk"); k != std::string::npos; k = path.find("mfk", k + 1))
        if (k + 3 < path.size() && platform::IsPathSeparator(path[k + 3]))
            return k;
    return std::string::npos;
}

// Position of a separator + "dat20", or npos.
std::size_t FindDatFolder(const std::string& path)
{
    // The result is the index of the separator, one before "dat20"; a path that starts with
    // "dat20" has no separator there and does not match.
    for (std::size_t k = path.find("dat20"); k != std::string::npos; k = path.find("dat20", k + 1))
        if (k > 0 && platform::IsPathSeparator(path[k - 1]))
            return k - 1;
    return std::string::npos;
}

// The smallest of the eight neighbours of (row, col), a negative value
// counting as 0. Neighbours off the frame are left out of the minimum; a
// point whose neighbours all lie off the frame has no light under it (0),
// so that placing the pattern off the frame never scores highest.
double LocalFloor(const CImageFrame& frame, double row, double col)
{
    double floor = 1e308;
    bool any = false;
    for (int dr = -1; dr <= 1; ++dr)
        for (int dk = -1; dk <= 1; ++dk) {
            if (dr == 0 && dk == 0)
                continue;
            // Companion offsets are fractional, so the neighbour is truncated to a whole pixel:
            // row 10.7 with dr -1 reads row 9. The negated range test also rejects NaN, which
            // would otherwise reach the integer cast.
            const double r = std::trunc(row + dr), c = std::trunc(col + dk);
            if (!(r >= 0 && r < frame.m_nRows && c >= 0 && c < frame.m_nCols))
                continue;
            any = true;
            floor = std::min(floor, std::max(0.0, frame.GetPixelChecked(static_cast<int>(r), static_cast<int>(c))));
        }
    return any ? floor : 0.0;
}

// trunc(v) for the pixel loops, kept well inside long.
long TruncPixel(double v)
{
    // Written as a negation so that NaN ends here too. The limit of 1e9 fits a 32-bit long and
    // leaves room for the additions and subtractions of the callers.
    if (!(v > -1e9))
        return -1000000000L;
    if (v > 1e9)
        return 1000000000L;
    return static_cast<long>(std::trunc(v));
}

} // namespace

bool ReadSunTable(const std::string& path, SunTable& table)
{
    table = SunTable();
    platform::File file;
    if (!file.TryOpen(path, platform::File::Mode::Read))
        return false;
    // A line holds year, month, day, two unused numbers, right ascension in h m s, a sign byte and
    // declination in d m s. The year is read only to get past it: entries are kept by day and
    // month, so a later line for the same date replaces an earlier one.
    while (astro::HasMoreText(file)) {
        double year = 0, month = 0, day = 0, skip1 = 0, skip2 = 0, h = 0, m = 0, s = 0;
        astro::ReadReal(file, year);
        astro::ReadReal(file, month);
        astro::ReadReal(file, day);
        astro::ReadReal(file, skip1);
        astro::ReadReal(file, skip2);
        astro::ReadReal(file, h);
        astro::ReadReal(file, m);
        astro::ReadReal(file, s);
        unsigned char sign = 0;
        // The sign is taken as a character of its own, because a declination such as -0 30 0 would
        // lose it if the degrees were read as a signed number.
        file.ReadByte(sign);
        double dd = 0, dm = 0, ds = 0;
        astro::ReadReal(file, dd);
        astro::ReadReal(file, dm);
        astro::ReadRealEndLine(file, ds);
        // A line for a day or month the table has no entry for is passed over.
        if (!(day > -1.0 && day < 32.0 && month > -1.0 && month < 13.0))
            continue;
        // Truncation after the range test gives indexes 0 to 31 and 0 to 12, which fit the 32 by
        // 13 table; a day of 31.9 becomes 31.
        const int d = static_cast<int>(day), mo = static_cast<int>(month);
        table.ra[d][mo] = h + m / 60.0 + s / 3600.0;
        const double dec = dd + dm / 60.0 + ds / 3600.0;
        table.dec[d][mo] = sign == '-' ? -dec : dec;
    }
    return true;
}

int ReadNightIndex(const std::string& path)
{
    platform::File file;
    if (!file.TryOpen(path, platform::File::Mode::Read))
        return 0;
    unsigned char bytes[4];
    if (file.Read(bytes, 4) != 4)
        return 0;
    // The range is not checked here, as the number of nights is not known; NextNight brings the
    // index back into its list.
    return platform::ReadLE<std::int32_t>(bytes);
}

std::string SourceBase(const std::string& path)
{
    // Both branches yield the same form. "mfk/q1234/20240317/..." has the night at k + 5, the year
    // at k + 10 and month and day at k + 14, and becomes "dat2024/d0317/1234".
    if (const std::size_t k = FindMfkFolder(path); k != std::string::npos) {
        // The last character used is at k + 17, hence at least 18 from k on; a shorter path would
        // make substr throw or return a cut field.
        if (path.size() < k + 18)
            return std::string();
        return path.substr(0, k) + "dat" + path.substr(k + 10, 4) + "/d" + path.substr(k + 14, 4) + "/" +
               path.substr(k + 5, 4);
    }
    if (const std::size_t k = FindDatFolder(path); k != std::string::npos) {
        // Separator, "dat2024", separator, "d0317", separator and four characters of the name make
        // 19, so the cut ends right after the night.
        if (path.size() < k + 19)
            return std::string();
        return path.substr(0, k + 19);
    }
    return std::string();
}

std::string FirstFileMatching(const std::string& pattern)
{
    const std::vector<std::string> files = Entries(pattern, false, 1);
    return files.empty() ? std::string() : files.front();
}

std::string SourceImageOfBase(const std::string& base)
{
    // The '?' stands for one character: base ".../1234" finds "1234a.cmp" first, and
    // "1234a001.cmp" only when no such file exists.
    std::string path = FirstFileMatching(base + "?.cmp");
    if (path.empty())
        path = FirstFileMatching(base + "?001.cmp");
    return path;
}

void ZenithDistance(double H, double dec, double phi, double& z, double& A)
{
    double h = 0, az = 0;
    // The routine works in radians and returns an altitude, so the inputs are scaled by Rad, the
    // results by Deg, and the altitude is taken from 90 to get z.
    astro::EquatorialToHorizontal(dec * astro::Rad, H * astro::Rad, phi * astro::Rad, h, az);
    z = 90.0 - h * astro::Deg;
    A = az * astro::Deg;
}

CArchiveBrowser::CArchiveBrowser() = default;
CArchiveBrowser::~CArchiveBrowser() = default;

void CArchiveBrowser::SetSite(double latitudeDegrees, double eastLongitudeHours)
{
    m_dLatitude = latitudeDegrees;
    m_dLongitude = eastLongitudeHours;
}

void CArchiveBrowser::LoadNights()
{
    // The root is joined without a separator of its own, so m_strRoot must end with one.
    m_nightFolders = Entries(m_strRoot + "mfk\\q*.*", true);
    m_nNightCount = static_cast<int>(m_nightFolders.size());
    // The saved index is kept as it stands. NextNight steps before it opens anything, so the first
    // forward call after a start shows the night after the saved one.
    m_nNight = ReadNightIndex(kNightIndexFile);
    LoadSunTable();
    m_bLoaded = true;
}

void CArchiveBrowser::LoadSunTable()
{
    SunTable table;
    m_bSunTableRead = ReadSunTable(kSunTableFile, table);
    // After a failed read this copies a table of zeros over the old one; m_bSunTableRead then
    // keeps DaylightWithoutSolution from judging by it.
    UseSunTable(table);
    if (!m_bSunTableRead && !m_bSunTableMissingSaid) {
        m_bSunTableMissingSaid = true;
        platform::ShowMessage(kNoSunTableMessage, platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
    }
}

void CArchiveBrowser::UseSunTable(const SunTable& table)
{
    // Each table is one contiguous block of 32 * 13 doubles, so both copy as flat ranges; the
    // sizes here must change together with those in the header. The flag m_bSunTableRead is left
    // as it was.
    std::copy(&table.ra[0][0], &table.ra[0][0] + 32 * 13, &m_sunRa[0][0]);
    std::copy(&table.dec[0][0], &table.dec[0][0] + 32 * 13, &m_sunDec[0][0]);
}

std::string CArchiveBrowser::NextNight(bool backwards)
{
    if (!m_bLoaded)
        LoadNights();
    // Without a night there is nothing to step to (the index stays).
    if (m_nNightCount <= 0)
        return std::string();
    if (backwards) {
        if (--m_nNight < 0)
            m_nNight = m_nNightCount - 1;
    } else if (++m_nNight >= m_nNightCount) {
        m_nNight = 0;
    }
    // Matters when the saved index comes from a longer list: with 10 nights and a saved 40, a step
    // back gives 39, which is brought to 9.
    m_nNight = std::clamp(m_nNight, 0, m_nNightCount - 1);

    m_files.clear();
    m_nFileCount = 0;
    m_subFolders = Entries(m_nightFolders[static_cast<std::size_t>(m_nNight)] + "/20*.*", true);
    m_nSubFolderCount = static_cast<int>(m_subFolders.size());
    m_nSubFolder = 0;
    ChooseSubFolder();

    // Saved only once the night has been chosen. A failed write is shown to the user, but the step
    // stands and its first frame is still returned.
    unsigned char bytes[4];
    platform::WriteLE<std::int32_t>(bytes, m_nNight);
    try {
        platform::ReplaceFileAtomically(kNightIndexFile, std::string(reinterpret_cast<char*>(bytes), 4));
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
    }
    return FirstFile();
}

std::string CArchiveBrowser::NextSubFolder()
{
    // With no sub-folders the index becomes 0, ChooseSubFolder empties the file list and the
    // result is an empty string.
    if (++m_nSubFolder >= m_nSubFolderCount)
        m_nSubFolder = 0;
    ChooseSubFolder();
    return FirstFile();
}

void CArchiveBrowser::ListFiles(const std::string& subFolder)
{
    m_files = Entries(subFolder + "/*.mfk", false, kMaxFiles);
    m_nFileCount = static_cast<int>(m_files.size());
    m_nFile = 0;
}

void CArchiveBrowser::ChooseSubFolder()
{
    if (m_nSubFolderCount <= 0) {
        m_files.clear();
        m_nFileCount = 0;
        return;
    }
    // Needed before the index is used below, since the members are public and may have been set
    // from outside.
    m_nSubFolder = std::clamp(m_nSubFolder, 0, m_nSubFolderCount - 1);
    for (;;) {
        // The files are listed anew on each pass because the daylight test looks at the first of
        // them. The loop goes forward without wrapping, so it ends after at most one pass over the
        // list: with five sub-folders, a start at index 3 and daylight in both 3 and 4, index 4
        // stands with its files.
        ListFiles(m_subFolders[static_cast<std::size_t>(m_nSubFolder)]);
        if (!DaylightWithoutSolution())
            return;
        if (m_nSubFolder + 1 >= m_nSubFolderCount)
            return; // past the last: the last one tried stands
        ++m_nSubFolder;
    }
}

bool CArchiveBrowser::DaylightWithoutSolution()
{
    // The early exits return false, which keeps the sub-folder: it is passed over only on
    // evidence, not because the table, the source image or its file is missing.
    if (!m_bSunTableRead)
        return false;
    const std::string source = SourceImagePath(FirstFile());
    if (source.empty())
        return false;
    platform::File file;
    if (!file.TryOpen(source, platform::File::Mode::Read))
        return false;
    std::string header(kHeaderBlock, ' ');
    // Cut to the bytes actually read, so that a short file is not searched as if it were a full
    // block.
    header.resize(file.Read(header.data(), header.size()));
    // Has to come before SunAltitude, which takes no argument and works from the date members set
    // here.
    ParseDateCard(header);
    // SunAltitude returns 0 for a date it cannot judge, which lies above -8, so the CTYPE1 card
    // alone then decides.
    if (SunAltitude() <= kDaylightAltitude)
        return false;
    std::string ctype;
    CImageFrame::ReadStringCard(header, "CTYPE1  ", ctype);
    return ctype.empty();
}

std::string CArchiveBrowser::SourceImagePath(const std::string& framePath) const
{
    if (framePath.empty())
        return std::string();
    return SourceImageOfBase(SourceBase(framePath));
}

// Works by offsets from the two dashes and colons. For 2024-03-17T21:05:30.5 the dashes are at 4
// and 7: the year comes from "24", the month from "03", the day from "17T2", where the number ends
// at the 'T'. The remaining time has colons at 2 and 5, giving 21, 5 and 30, the fraction of the
// second dropped.
void CArchiveBrowser::ParseDateCard(const std::string& header)
{
    std::string value;
    CImageFrame::ReadStringCard(header, "DATE  ", value);
    const std::size_t first = value.find('-');
    if (first == std::string::npos)
        return;
    // Held as signed numbers, because p1 - 2 can fall below 0 for a short year and Mid expects to
    // clip it.
    const long p1 = static_cast<long>(first);
    // Two-digit years: below 50 this century, from 50 on the last.
    m_nYear = platform::CompleteYear(ToInt(Mid(value, p1 - 2, 2)), 50, 1899);
    const std::size_t second = value.find('-', first + 1);
    const long p2 = second == std::string::npos ? static_cast<long>(value.size()) - 1 : static_cast<long>(second);
    m_nMonth = ToInt(Mid(value, p2 - 2, 2));
    m_nDay = ToInt(Mid(value, p2 + 1, 4));
    // The 'T' is looked for three places after the second dash, so a time is taken only behind a
    // day of two characters.
    if (p2 + 3 >= static_cast<long>(value.size()) || value[static_cast<std::size_t>(p2 + 3)] != 'T')
        return;
    const std::string time = value.substr(static_cast<std::size_t>(p2 + 4));
    const std::size_t c1 = time.find(':');
    const long q1 = c1 == std::string::npos ? -1 : static_cast<long>(c1);
    m_nHour = ToInt(Mid(time, q1 - 2, 2));
    const std::size_t c2 = c1 == std::string::npos ? std::string::npos : time.find(':', c1 + 1);
    const long q2 = c2 == std::string::npos ? static_cast<long>(time.size()) - 1 : static_cast<long>(c2);
    m_nMinute = ToInt(Mid(time, q2 - 2, 2));
    m_nSecond = TruncatedInt(platform::CrtAtof(Mid(time, q2 + 1, 6)));
}

double CArchiveBrowser::SunAltitude() const
{
    if (m_nYear <= 0)
        return 0;
    // A date the table has no entry for is not judged.
    if (m_nDay < 0 || m_nDay > 31 || m_nMonth < 0 || m_nMonth > 12)
        return 0;
    const double ut = m_nHour + m_nMinute / 60.0 + m_nSecond / 3600.0;
    // The entry of the day is used as it is, without interpolation to ut; the time of day enters
    // through the sidereal time.
    const double ra = m_sunRa[m_nDay][m_nMonth], dec = m_sunDec[m_nDay][m_nMonth];
    const double lst = astro::LocalSiderealTime(m_nDay, m_nMonth, m_nYear, ut, m_dLongitude);
    double z = 0, A = 0;
    // The hour angle is sidereal time minus right ascension, and 15 turns hours into degrees: 20 h
    // less 18 h gives 30 degrees.
    ZenithDistance(15.0 * (lst - ra), dec, m_dLatitude, z, A);
    return 90.0 - z;
}

void CArchiveBrowser::PlacePattern(CImageFrame& frame) const
{
    const std::size_t dot = frame.m_strPath.rfind('.');
    if (dot == std::string::npos || dot < 8)
        return;
    // The night is the first four of the eight characters before the dot: "12340317.mfk" gives
    // "1234" and opens "1234.prf". The test above keeps dot - 8 from wrapping below zero.
    const std::string night = frame.m_strPath.substr(dot - 8, 4);
    platform::File file;
    if (!file.TryOpen(platform::DataFolder() + "prf/" + night + ".prf", platform::File::Mode::Read))
        return;
    CompanionPattern pattern;
    if (!ReadCompanionPattern(file, kMaxNightPoints, pattern))
        return;

    // The count may exceed what the arrays hold, so it is limited to their capacity before it
    // serves as an index.
    const int marks = std::min<int>(frame.m_nMarkedObjects, static_cast<int>(frame.m_MarkedObjects.Capacity()));
    if (marks <= 0)
        return;
    std::size_t mark = static_cast<std::size_t>(marks - 1);
    if (!(frame.m_MarkedObjects.radius[mark] >= kPatternDiscRadius)) {
        if (mark == 0)
            return;
        // The mark before the last is taken whatever its radius; only the last one is tested
        // against kPatternDiscRadius.
        --mark;
    }
    const double xc = frame.m_MarkedObjects.x[mark], yc = frame.m_MarkedObjects.y[mark];
    const double rd = frame.m_MarkedObjects.radius[mark];
    if (!std::isfinite(xc) || !std::isfinite(yc) || !std::isfinite(rd))
        return;

    // Point 0 is the primary and keeps the offset 0, 0; hence the loops over companions start at
    // 1.
    const int n = pattern.points;
    std::vector<double> ox(static_cast<std::size_t>(n), 0.0), oy(static_cast<std::size_t>(n), 0.0);
    for (int i = 1; i < n; ++i)
        SeriesOffsetMatrix::Offset(pattern.rho[i], pattern.theta[i], 1.0, ox[i], oy[i]);

    // The disc is searched where it lies on the frame: the star is there.
    const long colFirst = std::max(TruncPixel(xc - rd), 0L);
    // If the disc lies wholly left or right of the frame, colLast ends up below colFirst, the loop
    // does not run and nothing is placed.
    const long colLast = std::min(TruncPixel(xc + rd), static_cast<long>(frame.m_nCols) - 1);
    double best = -1e39;
    long bestCol = -1, bestRow = -1;
    for (long col = colFirst; col <= colLast; ++col) {
        // Half the chord of the disc in this column: with radius 150 and a column 90 from the
        // centre, sqrt(22500 - 8100) = 120 rows up and down. Truncating the first column can put
        // it just outside the disc, where the root would be of a negative number; the maximum
        // makes that 0.
        const double h = std::sqrt(std::max(0.0, rd * rd - (xc - col) * (xc - col)));
        const long rowFirst = std::max(TruncPixel(yc - h), 0L);
        const long rowLast = std::min(TruncPixel(yc + h) - 1, static_cast<long>(frame.m_nRows) - 1);
        for (long row = rowFirst; row <= rowLast; ++row) {
            // The floor is high only where the neighbours in the frame are lit together, so a
            // single bright pixel earns nothing. Adding the companions' floors favours the place
            // where the whole pattern meets light.
            double score = LocalFloor(frame, static_cast<double>(row), static_cast<double>(col));
            for (int i = 1; i < n; ++i)
                score += LocalFloor(frame, row + oy[i], col + ox[i]);
            // The strict comparison keeps the first of equal scores, that is the lowest column and
            // in it the lowest row.
            if (score > best) {
                best = score;
                bestCol = col;
                bestRow = row;
            }
        }
    }
    if (bestCol <= 0 || bestRow <= 0)
        return;
    auto add = [&frame](double x, double y) { frame.AddMeasuredObject(x, y, 1.0, 1.0, 1.0, 1.0, 1.0, 1.0, -1, 0.0, 0.0); };
    // The primary is added first and the companions follow in pattern order, each cut to a whole
    // pixel.
    add(static_cast<double>(bestCol), static_cast<double>(bestRow));
    for (int i = 1; i < n; ++i)
        add(static_cast<double>(TruncPixel(bestCol + ox[i])), static_cast<double>(TruncPixel(bestRow + oy[i])));
}

} // namespace ops

// The site dark-library correction of one observing setup: frames of its
// camera, filed as ...\YYYY\dMMDD\NNNNx....ext, get the exposure of the
// night's journal, the nearest dark of the library scaled to it, and plate
// constants from a solved sibling file. The fixed Windows folders of that
// setup come through the drive map; an unmapped drive finds nothing.
#include "frame/ImageFrame.h"
#include "frame/io/FitsWcs.h"
#include "frame/io/SiteDarkSteps.h"

#include "astro/Dates.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileFinder.h"
#include "platform/Paths.h"
#include "platform/Registry.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kDarkSize = 3056;
// A half frame covers rows and columns 764 to 2292 of the dark (764 + 1529 = 2293), so its window
// lies wholly inside the 3056 × 3056 array.
constexpr int kHalfSize = 1529;
constexpr int kDarkOffset = 764;
constexpr std::size_t kCreationCommentAt = 1074;

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

// Accepts decimal digits only, without sign or blank. When a later character fails, value already
// holds the digits before it, so callers use it only after true.
bool Digits(const std::string& s, std::size_t at, std::size_t count, int& value)
{
    if (at + count > s.size())
        return false;
    value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(s[i])))
            return false;
        value = value * 10 + (s[i] - '0');
    }
    return true;
}

} // namespace

// Takes the plate from a file in the same folder that shares the first four name characters.
// Without such a file the plate fields stay as they were; with one that yields no plate, fixed
// constants are set instead.
void CImageFrame::ReadFitsWcs()
{
    const std::size_t b = platform::LastSeparator(m_strPath);
    if (b == std::string::npos || b == 0 || m_strPath.size() < b + 5)
        return;
    const std::string folder = m_strPath.substr(0, b + 1);
    const std::string prefix = m_strPath.substr(b + 1, 4);
    std::string chosen;
    int best = -1;
    for (const platform::FoundFile& found : platform::ListFiles(folder + prefix + "*.*")) {
        if (found.name == "." || found.name == ".." || found.name.size() < 5)
            continue;
        // The unsigned byte orders the candidates and the highest wins: of K (75), j (106) and m
        // (109), m is chosen. The letters a to d that ApplySiteDark admits do not qualify, so the
        // frame cannot pick itself there.
        const int fifth = static_cast<unsigned char>(found.name[4]);
        const bool solvedMark = fifth > 'h' || (fifth >= 'I' && fifth <= 'Z');
        if (solvedMark && fifth > best) {
            best = fifth;
            chosen = found.path;
        }
    }
    if (chosen.empty())
        return;

    std::string header(2880, ' ');
    {
        platform::File file(chosen, platform::File::Mode::Read);
        header.resize(file.Read(header.data(), header.size()));
    }
    frame::TangentPlaneWcs wcs;
    if (frame::ReadTangentPlanePlate(header, wcs)) {
        m_dCentreRa = wcs.centreRa;
        m_dCentreDec = wcs.centreDec;
        // The solved sibling is binned 5 × 5 against this frame.
        wcs.plate.xi_x /= 5;
        wcs.plate.eta_x /= 5;
        wcs.plate.xi_y /= 5;
        wcs.plate.eta_y /= 5;
        m_plate = wcs.plate;
        // Inverted after the division by 5, so that both directions count in this frame's pixels.
        m_inversePlate = frame::InvertPlate(m_plate, m_nCols, m_nRows);
        m_bPlateSolved = 1;
        return;
    }
    // These two sets of constants invert each other and must be changed together. The sky centre
    // is not set on this path, and m_bDefaultPlate tells it from a plate that was read.
    m_plate = FramePlateConstants{0.2373584837554, -0.016999822781602, 0.016958269177306,
                                  0.2372053925654, -397.44817520798, -344.55262733732};
    m_inversePlate = InversePlateConstants{4.1915745088837, 0.30039799287977, -0.29966371350006,
                                           4.1942797303907, 1562.68372, 1564.542735};
    m_bPlateSolved = 1;
    m_bDefaultPlate = 1;
}

// Subtracts the dark from the pixels in place, so a second call on the same image would subtract
// it again. Every early return comes before the first pixel is changed.
void CImageFrame::ApplySiteDark()
{
    const std::string& p = m_strPath;
    const std::size_t b = platform::LastSeparator(p);
    // With b at least 10, the unsigned positions b - 10 to b - 2 below cannot wrap.
    if (b == std::string::npos || b <= 9 || m_pixels.Empty())
        return;
    int year = 0, month = 0, day = 0;
    if (!Digits(p, b - 10, 4, year) || !IsSeparator(p[b - 6]) || (p[b - 5] != 'd' && p[b - 5] != 'D') ||
        !Digits(p, b - 4, 2, month) || !Digits(p, b - 2, 2, day))
        return;
    if (month < 1 || month > 12 || day < 1 || day > 31 || year < 2007 || year > 2029)
        return;
    const std::size_t dot = p.rfind('.');
    // The base name has exactly eight characters, which also guarantees that p[b + 5] exists.
    if (dot == std::string::npos || dot != b + 9)
        return;
    const char fifth = p[b + 5];
    if (std::string("abcdABCD").find(fifth) == std::string::npos)
        return;
    if (m_nBitpix != 16 && m_nBitpix != 8)
        return;
    const bool full = m_nRows == kDarkSize && m_nCols == kDarkSize;
    const bool half = m_nRows == kHalfSize && m_nCols == kHalfSize;
    if (!full && !half)
        return;
    const std::string comment = "file creation date (YYYY-MM-DDThh:mm:ss UT)";
    // The size test comes first because compare throws when its start lies past the end of the
    // string.
    if (m_strHeader.size() < kCreationCommentAt + comment.size() ||
        m_strHeader.compare(kCreationCommentAt, comment.size(), comment) != 0)
        return;

    ReadFitsWcs();
    // This text remains through every return below; only a finished subtraction replaces it.
    m_strSiteDarkStatus = " Error drk26";

    char text[64];
    std::snprintf(text, sizeof text, "D:\\journal\\ser\\s%04d%02d%02d.txt", year, month, day);
    double exposure = -1;
    platform::File journal;
    const std::string journalPath = platform::MapDrivePath(text);
    if (!journalPath.empty() && journal.TryOpen(journalPath, platform::File::Mode::Read)) {
        std::string name4 = p.substr(b + 1, 4);
        for (char& c : name4)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::int64_t records = journal.Length() / 66;
        std::string record(66, ' ');
        for (std::int64_t i = 0; i < records; ++i) {
            if (journal.Read(record.data(), 66) != 66)
                break;
            for (char& c : record)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The record for letter a serves the frames b, c and d of the same number too. The
            // search runs on, so the last match counts; a field of 3000 gives an exposure of 30.
            if (record[63] == 'a' && record.compare(59, 4, name4) == 0)
                exposure = std::atof(record.substr(19, 7).c_str()) / 100;
        }
    } else {
        if (p.find("\\lr0") != std::string::npos || p.find("\\LR0") != std::string::npos ||
            p.find("/lr0") != std::string::npos || p.find("/LR0") != std::string::npos)
            exposure = 15;
        // A path with \lr02 also matches the \lr0 test above, so this test must come second to
        // turn 15 into 6.
        if (p.find("\\lr02") != std::string::npos || p.find("\\LR02") != std::string::npos ||
            p.find("/lr02") != std::string::npos || p.find("/LR02") != std::string::npos)
            exposure = 6;
    }
    m_nExposure = static_cast<std::int32_t>(std::trunc(exposure * 100));
    // Written as a negation so that a NaN is refused along with zero and the -1 of a journal
    // without a matching record.
    if (!(exposure > 0))
        return;

    const double night = astro::ModifiedJulianDate(day, month, year, 0.0);
    std::string chosen;
    double bestDifference = 0;
    int darkYear = 0, darkMonth = 0, darkDay = 0;
    for (const platform::FoundFile& found : platform::ListFiles("E:\\drk\\Drk*.fts")) {
        int y = 0, m = 0, d = 0;
        if (!Digits(found.name, 3, 4, y) || !Digits(found.name, 9, 2, m) || !Digits(found.name, 11, 2, d))
            continue;
        const double difference = astro::ModifiedJulianDate(d, m, y, 0.0) - night;
        // The difference is signed, negative for a dark older than the frame. At equal distance
        // the first file listed stays.
        if (chosen.empty() || std::fabs(difference) < std::fabs(bestDifference)) {
            chosen = found.path;
            bestDifference = difference;
            darkYear = y;
            darkMonth = m;
            darkDay = d;
        }
    }
    if (chosen.empty())
        return;

    if (chosen != m_strSiteDarkName || !m_ppSiteDark) {
        platform::File dark(chosen, platform::File::Mode::Read);
        const std::int64_t need = 2880 + std::int64_t{kDarkSize} * kDarkSize * 8;
        // A short dark is never used: the rows would hold what it lacks.
        if (dark.Length() < need)
            return;
        if (!m_ppSiteDark) {
            m_ppSiteDark = m_siteDarkBlock.Allocate<double>(kDarkSize, kDarkSize);
            if (!m_ppSiteDark)
                return;
        }
        // The name is cleared before the rows are overwritten and set again only after the last
        // one, so a read that breaks off forces a reload next time. The steps belong to the old
        // dark and go with it; scale 0 makes them be rebuilt.
        m_strSiteDarkName.clear();
        m_siteDarkSteps.clear();
        m_dSiteDarkStepsScale = 0;
        dark.Seek(2880);
        std::vector<unsigned char> row(kDarkSize * 8);
        for (int r = 0; r < kDarkSize; ++r) {
            if (dark.Read(row.data(), row.size()) != row.size())
                return;
            for (int c = 0; c < kDarkSize; ++c)
                m_ppSiteDark[r][c] = platform::ReadBE<double>(row.data() + 8 * c);
        }
        m_strSiteDarkName = chosen;
    }

    const double k = exposure / 30;
    const int offset = full ? 0 : kDarkOffset;
    // The further images of a night share the exposure: the scaled dark is
    // made into whole steps once, and each image then subtracts integers.
    if (k != m_dSiteDarkStepsScale || m_nCols != m_nSiteDarkStepsSide) {
        // The result shows in whether the steps are empty. Scale and side are stored even after a
        // refusal, so the next image with the same values goes straight to the double subtraction.
        // The side also stands for the offset, since each accepted size has one offset.
        frame::MakeSiteDarkSteps(m_ppSiteDark, offset, m_nCols, k, m_siteDarkSteps);
        m_dSiteDarkStepsScale = k;
        m_nSiteDarkStepsSide = m_nCols;
    }
    // Whole rows with integer extremes, so that the loop runs on vectors: a
    // clamped value converts toward zero as std::trunc would.
    int low = 32767, high = -32768;
    for (int r = 0; r < m_nRows; ++r) {
        std::int16_t* pixels = m_ppShortRows[r];
        if (!m_siteDarkSteps.empty()) {
            frame::SubtractSiteDarkSteps(pixels, m_siteDarkSteps.data() + std::size_t(r) * m_nCols, m_nCols, low,
                                         high);
            continue;
        }
        const double* dark = m_ppSiteDark[r + offset] + offset;
        for (int c = 0; c < m_nCols; ++c) {
            // Limited before the conversion, which then drops the fraction: with exposure 15, k is
            // 0.5 and a dark value of 41 takes 20.5 off, so 100 becomes 79 and 10 becomes -10.
            // SubtractSiteDarkSteps must give the same results.
            const int stored = static_cast<int>(std::clamp(pixels[c] - k * dark[c], -32768.0, 32767.0));
            pixels[c] = static_cast<std::int16_t>(stored);
            low = std::min(low, stored);
            high = std::max(high, stored);
        }
    }
    m_dMinValue = low;
    m_dMaxValue = high;
    m_dDisplayBackground = low;
    m_dDisplayRange = high - low;
    // The last number is the dark's distance in days: for the night of 2015-04-12 a dark of
    // 2015-04-10 shows -2.
    std::snprintf(text, sizeof text, " Drk%02d-%02d-%02d %3.0f", darkYear, darkMonth, darkDay, bestDifference);
    m_strSiteDarkStatus = text;
}

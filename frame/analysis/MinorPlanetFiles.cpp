// The frame's side of the field search for known minor planets: the request
// "zap.gtn", the answer "otv.gtn" and the kept positions "mpfmpc.bin".
#include "frame/analysis/MinorPlanetFiles.h"

#include "astro/AstroConstants.h"
#include "settings/Properties.h"
#include "astro/Angles.h"
#include "astro/Dates.h"
#include "astro/TextFields.h"
#include "frame/analysis/SkyProjection.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/TextLines.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

namespace frame {

namespace {

// The text of columns [first, first + count) of line; columns past its end
// are not there (callers check the length they need).
std::string Columns(std::string_view line, std::size_t first, std::size_t count)
{
    if (first >= line.size())
        return std::string();
    return std::string(line.substr(first, count));
}

// The lines of a text split at line feeds (a carriage return stays at the
// end of its line); no empty line after a final line feed.
std::vector<std::string_view> LinesAtLineFeeds(std::string_view text)
{
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool SameCode(std::string_view a, std::string_view b)
{
    for (std::size_t i = 0; i < 3; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Degrees of a site given as degrees, minutes and seconds whose signs are
// ignored; positive marks north or east.
double SiteAngle(int degrees, int minutes, int seconds, std::uint8_t positive)
{
    const double a = std::abs(static_cast<double>(degrees)) + std::abs(static_cast<double>(minutes)) / 60.0 +
                     std::abs(static_cast<double>(seconds)) / 3600.0;
    return positive ? a : -a;
}

} // namespace

std::string FormatFieldSearchRequest(const FieldSearchRequest& r)
{
    // A centre just west of 0 h would otherwise lose its sign in the split
    // and name the opposite side of the sky.
    const double ra = astro::WrapHours(r.ra);
    const astro::RoundedSexagesimal raParts = astro::RoundSexagesimal(ra, 2, 24);
    const astro::RoundedSexagesimal decParts = astro::RoundSexagesimal(r.dec, 2);
    const std::string degrees = astro::SignedDegreesText(r.dec, decParts.SignedWhole(), 3);
    std::string radius = r.radius > 999 ? std::string("999") : platform::Format("%3.0f", r.radius);
    std::string line = platform::Format("0001 %4d %2d %5.2f %2d %2d %5.2f %s %2d %5.2f %s %4.1f ", r.year,
                                        r.month, r.day, raParts.SignedWhole(), raParts.minutes, raParts.seconds,
                                        degrees.c_str(), decParts.minutes, decParts.seconds, radius.c_str(),
                                        r.limitingMagnitude);
    line += r.observatoryCode;
    // Readers take the extension whenever the field reads 999, also for a
    // radius just below 999 that rounds up to it.
    if (radius == "999")
        line += platform::Format(" %6.0f", r.radius);
    return line + "\r\n";
}

std::string ChooseObservatoryCode(std::string_view list, std::string_view code, double latitude,
                                  double longitude)
{
    const double phi = latitude * astro::Rad, lambda = longitude * astro::Rad;
    const double sx = std::cos(lambda) * std::cos(phi), sy = std::sin(lambda) * std::cos(phi),
                 sz = std::sin(phi);
    std::string result = "000";
    double smallest = std::numeric_limits<double>::infinity();
    for (const std::string_view line : LinesAtLineFeeds(list)) {
        if (code.size() >= 3 && line.size() >= 3 && SameCode(line, code))
            return std::string(code.substr(0, 3));
        if (line.size() > 23 && line[7] == '.' && line[14] == '.' && line[23] == '.') {
            const double l = platform::CrtAtof(Columns(line, 4, 9)) * astro::Rad;
            const double rhoCos = platform::CrtAtof(Columns(line, 13, 8));
            const double rhoSin = platform::CrtAtof(Columns(line, 21, 9));
            const double dx = std::cos(l) * rhoCos - sx, dy = std::sin(l) * rhoCos - sy, dz = rhoSin - sz;
            const double d2 = dx * dx + dy * dy + dz * dz;
            if (d2 < smallest) {
                smallest = d2;
                result = std::string(line.substr(0, 3));
            }
        }
    }
    return result;
}

bool ParseFieldSearchAnswerLine(std::string_view line, FieldSearchAnswerLine& out)
{
    if (line.size() < 83 || line[38] != '.')
        return false;
    const double raH = platform::CrtAtoi(Columns(line, 30, 2));
    const double raM = platform::CrtAtoi(Columns(line, 33, 2));
    const double raS = platform::CrtAtof(Columns(line, 36, 4));
    const double decD = platform::CrtAtoi(Columns(line, 42, 2));
    const double decM = platform::CrtAtoi(Columns(line, 45, 2));
    const double decS = platform::CrtAtoi(Columns(line, 48, 2));
    out.ra = raH + raM / 60.0 + raS / 3600.0;
    out.dec = (line[41] == '-' ? -1.0 : 1.0) * (decD + decM / 60.0 + decS / 3600.0);
    out.motion = platform::CrtAtof(Columns(line, 70, 7));
    out.positionAngle = platform::CrtAtof(Columns(line, 78, 5));
    out.label = MinorPlanetLabel("MP - " + Columns(line, 5, 24) + " " + Columns(line, 52, 4));
    return true;
}

void PlaceOnBrightestPixel(const CImageFrame& frame, double ra, double dec, int radius, bool wholeValues,
                           double& x, double& y)
{
    if (PlateSkyToPixel(frame, ra, dec, x, y))
        MoveToBrightestPixel(frame, radius, wholeValues, x, y);
}

void MoveToBrightestPixel(const CImageFrame& frame, int radius, bool wholeValues, double& x, double& y)
{
    const double r = radius;
    const double colEnd = std::min(x + r + 1, static_cast<double>(frame.m_nCols));
    const double rowEnd = std::min(y + r + 1, static_cast<double>(frame.m_nRows));
    // Only the part of the box inside the frame is walked: the same pixels
    // in the same order, and no walk over a projection far off the frame.
    if (!(colEnd > 0 && rowEnd > 0 && x - r < frame.m_nCols && y - r < frame.m_nRows) || !frame.m_pixels.Data())
        return;
    const int col0 = std::max(0, platform::TruncToInt(x - r));
    const int row0 = std::max(0, platform::TruncToInt(y - r));
    double best = -std::numeric_limits<double>::infinity();
    int bestCol = -1, bestRow = -1;
    for (int c = col0; c < colEnd; ++c)
        for (int k = row0; k < rowEnd; ++k) {
            double v = frame.GetPixel(k, c);
            if (wholeValues)
                v = std::trunc(v);
            if (v > best) {
                best = v;
                bestCol = c;
                bestRow = k;
            }
        }
    if (bestCol > 0 && bestRow > 0) {
        x = bestCol;
        y = bestRow;
    }
}

std::string AppendMinorPlanetRecords(std::string file, const std::vector<MinorPlanetPositionRecord>& records)
{
    constexpr std::size_t kTrimAbove = 1010 * kMinorPlanetRecordSize;
    constexpr std::size_t kKeep = 1000 * kMinorPlanetRecordSize;
    // A record cut short by an interrupted write would shift every later one.
    file.resize(file.size() - file.size() % kMinorPlanetRecordSize);
    for (const MinorPlanetPositionRecord& record : records) {
        if (file.size() > kTrimAbove)
            file.erase(0, file.size() - kKeep);
        file += PackMinorPlanetRecord(record);
    }
    return file;
}

} // namespace frame

int CImageFrame::WriteFieldSearchRequest(const std::string& code, int latDeg, int latMin, int latSec, int lonDeg,
                                         int lonMin, int lonSec, double correction, std::uint8_t latNorth,
                                         std::uint8_t lonEast, double limitingMagnitude)
{
    if (m_nYear < 1) {
        platform::ShowMessage("Error in Date!", platform::MessageButtons::Ok, platform::MessageIcon::Information);
        return 0;
    }
    try {
        const std::string list = astro::ReadWholeFile(platform::DataFolder() + "obscode.txt");
        frame::FieldSearchRequest request;
        request.observatoryCode = frame::ChooseObservatoryCode(
            list, code, frame::SiteAngle(latDeg, latMin, latSec, latNorth),
            frame::SiteAngle(lonDeg, lonMin, lonSec, lonEast));
        request.ra = (m_dRaMin + m_dRaMax) / 2;
        request.dec = (m_dDecMin + m_dDecMax) / 2;
        const double a = std::fabs(m_dRaMax - m_dRaMin) / 2 * 15 * std::cos(request.dec * astro::Rad) * 60;
        const double b = std::fabs(m_dDecMax - m_dDecMin) / 2 * 60;
        request.radius = std::sqrt(a * a + b * b) + 2;
        request.year = m_nYear;
        request.month = m_nMonth;
        request.day = m_nDay + astro::MidExposureHours(m_nHour, m_nMinute, m_dSecond, m_nExposure, correction) / 24;
        request.limitingMagnitude = limitingMagnitude;
        platform::ReplaceFileAtomically(platform::DataFolder() + "zap.gtn",
                                        frame::FormatFieldSearchRequest(request));
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
        return 0;
    }
    return 1;
}

void CImageFrame::MarkMinorPlanets(int radius, std::uint8_t quiet)
{
    // An answer that cannot be read lists no object.
    std::string answer;
    platform::ReadWholeFile(platform::DataFolder() + "otv.gtn", answer);
    // The records hold the instant the request was made for, as the later
    // predictions take them: mid-exposure plus the clock correction.
    const double correction = m_pSettings ? m_pSettings->m_dTimeCorrection : 0.0;
    const double mjd = astro::ModifiedJulianDate(m_nDay, m_nMonth, m_nYear,
                                                 astro::MidExposureHours(m_nHour, m_nMinute, m_dSecond,
                                                                         m_nExposure, correction));
    std::vector<frame::MinorPlanetPositionRecord> records;
    for (const std::string_view text : frame::LinesAtLineFeeds(answer)) {
        frame::FieldSearchAnswerLine line;
        if (!frame::ParseFieldSearchAnswerLine(text, line))
            continue;
        double x = -1, y = -1;
        frame::PlaceOnBrightestPixel(*this, line.ra, line.dec, radius, true, x, y);
        AddMarkedObject(x, y, radius);
        const std::string label(line.label.data(), line.label.size());
        AddObjectLabel(platform::TruncToInt(x), platform::TruncToInt(y), label.c_str());
        frame::MinorPlanetPositionRecord record;
        record.mjd = mjd;
        record.ra = line.ra;
        record.dec = line.dec;
        record.motion = line.motion;
        record.positionAngle = line.positionAngle;
        record.label = line.label;
        records.push_back(record);
    }
    if (records.empty()) {
        if (!quiet)
            platform::ShowMessage("No known minor planets were found.");
        return;
    }
    const std::string path = platform::DataFolder() + "mpfmpc.bin";
    try {
        // A file that exists but cannot be read is left as it is rather
        // than replaced by the new records alone.
        std::string kept;
        if (platform::FileExists(path))
            kept = astro::ReadWholeFile(path);
        platform::ReplaceFileAtomically(path, frame::AppendMinorPlanetRecords(std::move(kept), records));
    } catch (const platform::FileError& error) {
        platform::ShowFileError(error);
    }
}

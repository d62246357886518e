// The field search for known minor planets and comets: the request of
// "zap.gtn" answered in "otv.gtn" for the frame's marking.
#include "ephem/EphemerisEngine.h"

#include "astro/AstroConstants.h"
#include "astro/Angles.h"
#include "astro/Dates.h"
#include "ephem/FieldSearchLines.h"
#include "ephem/Motion.h"
#include "ephem/TextFields.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"

#include <cerrno>
#include <cmath>
#include <new>
#include <optional>
#include <string>

namespace {

// The long radius, when there is one, takes the 7 characters directly after these 58, at positions
// 58 to 64.
constexpr std::size_t kRequestBytes = 58;
constexpr std::size_t kLongRadiusBytes = 7;

// The smaller distance of two right ascensions [deg] across 0/360.
double RaOffset(double a, double b)
{
    // For angles within 0 to 360: 359.5 and 0.5 differ by 359, which is 1 from a full turn, so the
    // result is 1.
    const double d = std::fabs(a - b);
    return std::min(d, std::fabs(d - 360.0));
}

// A whole-number field; 0 for one beyond the range of the program's dates
// and angles (the request is text anyone can write).
int FieldInt(const char* text, int length, int from, int to)
{
    const double v = ephem::FieldNumber(text, length, from, to);
    return std::fabs(v) < 1e6 ? static_cast<int>(v) : 0;
}

} // namespace

// Treats the minute's path as flat: the RA difference is shrunk by cosDec to true arc, and the
// angle runs from north (0) through east (90).
void ephem::MinuteMotion(double ra1, double dec1, double ra2, double dec2, double cosDec, double& motion,
                         double& angle)
{
    // The remainder takes the short way round: from 359.999 to 0.001 is +0.002 degrees, 7.2 arc
    // seconds at the equator, not almost a full turn back.
    const double dRa = std::remainder(ra2 - ra1, 360.0) * cosDec * 3600.0;
    const double dDec = (dec2 - dec1) * 3600.0;
    motion = std::sqrt(dRa * dRa + dDec * dDec);
    angle = 0;
    // An object at rest keeps angle 0; without this test 0 / 0 would give NaN.
    if (dRa != 0.0 || dDec != 0.0) {
        // The arctangent covers only -90 to 90, so the signs settle the quadrant. East 1 and south
        // 1 give -45, then 135; west 1 and north 1 give -45, then 315. Pure west divides by zero
        // to minus infinity, giving -90, then 270.
        angle = std::atan(dRa / dDec) * astro::Deg;
        if (dDec < 0)
            angle += 180.0;
        if (angle < 0)
            angle += 360.0;
    }
}

std::string ephem::FieldSearchAnswerText(const std::string& designation, const char* name, double ra, double dec,
                                         double magnitude, double motion, double positionAngle)
{
    // Rounded at the printed tenth of a second (RA) and whole second (Dec),
    // the carry taken up: a cut second would print 60.
    const astro::RoundedSexagesimal r = astro::RoundSexagesimal(ra / 15.0, 1, 24);
    const astro::RoundedSexagesimal d = astro::RoundSexagesimal(dec, 0);
    std::string out = "0001 " + designation + ' ';
    // Takes 16 characters whatever they are, without stopping at a terminator, so name must have
    // that many readable.
    out.append(name, 16);
    std::string numbers =
        platform::Format("%.2d %.2d %4.1f  %.2d %.2d %2.0f %5.1f              %7.1f %5.1f", r.SignedWhole(),
                         r.minutes, r.seconds, static_cast<int>(d.whole), d.minutes, d.seconds, magnitude, motion,
                         positionAngle);
    // Index 11 is the second of the two blanks before the Dec degrees: 2 + 1 + 2 + 1 + 4
    // characters of RA come first. Setting the sign here preserves it for -0.5, whose whole
    // degrees are 0.
    numbers[11] = dec < 0 ? '-' : '+';
    return out + numbers + "\r\n";
}

std::string ephem::FieldSearchDesignation(const char* code, const char* cometDesignation)
{
    std::string field;
    const bool comet = ephem::IsCometLetter(code[4]);
    // The type letter and 7 characters fill the 8-character field exactly. A numbered comet, or
    // one without a designation text, goes on to the bracketed form.
    if (comet && code[3] == ' ' && cometDesignation) {
        field.assign(1, code[4]);
        field.append(cometDesignation, 7);
        return field;
    }
    std::string c(code, 5);
    if (c != "     ") {
        // "   12" turns its last blank into the bracket and ends as "    (12)"; "12345" has no
        // blank to give up, so it grows to "(12345)" and is padded by one.
        const std::size_t blank = c.rfind(' ');
        if (blank == std::string::npos)
            c.insert(0, "(");
        else
            c[blank] = '(';
        c += ')';
    }
    if (c.size() < 8)
        c.insert(0, 8 - c.size(), ' ');
    return c;
}

// False has several causes: no usable request, an abort, or an answer that could not be written.
// Only the last sets unwritten, which is cleared on entry so that an old error cannot be mistaken
// for a new one.
bool EphemerisEngine::SearchField(std::optional<platform::FileError>* unwritten)
{
    if (unwritten)
        unwritten->reset();
    platform::File request;
    const std::string folder = platform::DataFolder();
    if (!request.TryOpen(folder + "zap.gtn", platform::File::Mode::Read))
        return false;
    // Filled with blanks so that a request without the long radius leaves blanks, not stray bytes,
    // in its place.
    std::string line(kRequestBytes + kLongRadiusBytes, ' ');
    const std::size_t got = request.Read(line.data(), line.size());
    request.Close();
    // A request cut short names no field: nothing to answer.
    if (got < kRequestBytes)
        return false;
    const char* text = line.data();
    const int n = static_cast<int>(kRequestBytes);
    const int year = FieldInt(text, n, 5, 8);
    const int month = FieldInt(text, n, 10, 11);
    const double day = ephem::FieldNumber(text, n, 13, 17);
    // Bounds the day before it is cut to an int below; a NaN fails the test as well.
    if (!(day >= 0.0 && day < 1e6))
        return false;
    const double A = 15.0 * (FieldInt(text, n, 19, 20) +
                             FieldInt(text, n, 22, 23) / 60.0 +
                             ephem::FieldNumber(text, n, 25, 29) / 3600.0);
    double D = std::abs(FieldInt(text, n, 31, 33)) +
               std::abs(FieldInt(text, n, 35, 36)) / 60.0 +
               std::fabs(ephem::FieldNumber(text, n, 38, 42)) / 3600.0;
    // The sign is read from the characters because "-00" as a number is 0 and loses it: -00 30 00
    // sums to 0.5 and becomes -0.5 here.
    if (text[31] == '-' || text[32] == '-' || text[33] == '-')
        D = -D;
    double radius = ephem::FieldNumber(text, n, 44, 46);
    // A radius of 999 is a marker that the real one stands in the longer field, so a request
    // without all 65 bytes is refused.
    if (std::fabs(radius - 999.0) < 0.01) {
        if (got < kRequestBytes + kLongRadiusBytes)
            return false;
        radius = ephem::FieldNumber(text, static_cast<int>(line.size()), 58, 64);
    }
    const double limit = ephem::FieldNumber(text, n, 48, 51);
    const double r = radius / 60.0;

    const double cosD = std::cos(D * astro::Rad);
    // A coarse window for the quick position, wide enough for its error to be sorted out by the
    // exact test later. RA widens towards the poles: at Dec 60 it is 12 / 0.5 = 24 degrees plus
    // the radius.
    const double raWindow = cosD == 0.0 ? 12.0 + r : 12.0 / cosD + r;
    const double decWindow = 4.0 + r;

    const int d0 = static_cast<int>(std::trunc(day));
    const double t = (day - d0) * 24.0;
    const double jdUtc = astro::JulianDate(d0, month, year, t);
    const double jdTt = UtcToTt(jdUtc);
    // TT minus UTC in hours; adding it to t below gives ApparentPlace its time in TT.
    const double dT = (jdTt - jdUtc) * 24.0;

    std::string answer;
    platform::CProgressTracker tracker;
    const int objects = m_nObjects;
    for (int i = 1; i <= objects; ++i) {
        // An abort leaves before anything is written, so the earlier answer file stays.
        if (!tracker.Step(static_cast<double>(i) / objects))
            return false;
        const std::size_t row = static_cast<std::size_t>(i - 1);
        const char* code = m_ppCode[row];
        const bool comet = ephem::IsCometLetter(code[4]);
        // Minor planets must pass the cheap test before the costly place is computed. Comets skip
        // it and are held back only by a limit of 0 or less.
        if (!comet) {
            double a1 = 0, d1 = 0, m1 = 0;
            if (!QuickPosition(jdTt, i, a1, d1, m1))
                continue;
            a1 *= astro::Deg;
            d1 *= astro::Deg;
            if (!(RaOffset(A, a1) <= raWindow && std::fabs(D - d1) < decWindow && m1 < limit))
                continue;
        } else if (!(0.0 < limit)) {
            continue;
        }
        double a = 0, d = 0, m = 0;
        if (!ApparentPlace(year, month, d0, t + dT, i, a, d, m))
            continue;  // a propagation that cannot be carried out: no place to list
        a *= astro::Deg;
        d *= astro::Deg;
        // RA and Dec are each held against r, so the field is a square of half-side r, not a
        // circle.
        if (!(RaOffset(A, a) * cosD <= r && std::fabs(D - d) < r))
            continue;
        double a2 = 0, d2 = 0, m2 = 0;
        if (!ApparentPlace(year, month, d0, t + dT + 1.0 / 60.0, i, a2, d2, m2))
            continue;
        a2 *= astro::Deg;
        d2 *= astro::Deg;
        double motion = 0, P = 0;
        ephem::MinuteMotion(a, d, a2, d2, cosD, motion, P);
        // A row beyond the designation list passes null, which selects the bracketed form. The
        // name is taken from its second character on, so 17 must be readable.
        answer += ephem::FieldSearchAnswerText(
            ephem::FieldSearchDesignation(code, row < m_ppCometDesignation.size() ? m_ppCometDesignation[row] : nullptr),
            m_ppName[row] + 1, a, d, m2, motion, P);
    }
    // An empty answer is written too: a search that finds nothing replaces the earlier list and
    // still returns true.
    try {
        platform::ReplaceFileAtomically(folder + "otv.gtn", answer);
    } catch (const platform::FileError& error) {
        if (unwritten)
            *unwritten = error;
        return false;
    } catch (const std::bad_alloc&) {
        // Lack of memory is passed on as a file error, so the caller has one kind of failure to
        // handle.
        if (unwritten)
            *unwritten = platform::FileError(folder + "otv.gtn", ENOMEM);
        return false;
    }
    return true;
}

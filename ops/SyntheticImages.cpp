/*
 * Makes a short series of artificial star frames with one moving object, in two separate commands
 * joined by a track file. PrepareTestImages turns two dated positions into a start and a daily
 * motion, extracts catalogue stars for the field and stores both together. GenerateTestImages
 * reads that file back, brings the stars to the date with TestImageObjects, and renders and saves
 * three frames 20 minutes apart, each turned a further 3.05° about the pivot. The noise comes from
 * one shared random stream, so the order of the draws is part of the result.
 */
#include "ops/SyntheticImages.h"

#include "astro/Angles.h"
#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "astro/TextNumbers.h"
#include "catalog/CatalogExtractor.h"
#include "catalog/CatalogPrompts.h"
#include "catalog/CatalogQuery.h"
#include "catalog/IdentifyRequest.h"
#include "frame/ImageFrame.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/Random.h"
#include "platform/TextLines.h"
#include "settings/Properties.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace ops {
namespace {

constexpr int kFrameSide = 1024;
constexpr int kFrameCount = 3;
// Time from one frame's start to the next; it sets both the header times and how far the mover
// travels.
constexpr double kMinutesPerFrame = 20.0;
constexpr double kRotationStep = 3.05;        // degrees per frame
constexpr double kPivot = 512.0;              // rotation centre, pixels
constexpr double kMagZeroPoint = 19.809085135884;
constexpr double kMagScale = 0.85280773212643;
constexpr double kProfileExponent = 1.4;
// Light is drawn only within this many pixels of an object's centre.
constexpr double kProfileRadius = 25.0;
constexpr double kFieldSide = 972.8 * 2;      // arc seconds
// Indexed by frame number, so there must be kFrameCount names.
constexpr const char* kFrameNames[kFrameCount] = {"1146_3.fit", "1146_4.fit", "1146_5.fit"};
// Standard coordinates [arcsec] to pixels before the frame's turn:
// x = [0][0] xi + [0][1] eta + [0][2], y likewise from row 1.
constexpr double kPlate[2][3] = {{0.028790038394466, -1.0509153094184, 451.54882276151},
                                 {1.0519526550608, 0.027905966426773, 688.3848381988}};

int Whole(double v)
{
    // Cuts towards zero, so it is a floor only for values that are not negative: -14.7 becomes
    // -14. The value must fit an int; for dates PlausibleTrack sees to that.
    return static_cast<int>(v);
}

// printf text with every blank turned into '0'.
std::string ZeroFilled(const char* format, int a, int b, double c, bool realLast)
{
    char text[64];
    // c must reach snprintf in the type the format's last conversion expects, double for %5.2f and
    // int for %2d. Seconds of 7.5 print as " 7.50" and end up as "07.50".
    if (realLast)
        std::snprintf(text, sizeof text, format, a, b, c);
    else
        std::snprintf(text, sizeof text, format, a, b, static_cast<int>(c));
    std::string s = text;
    std::replace(s.begin(), s.end(), ' ', '0');
    return s;
}

bool IsLeapYear(int y)
{
    // Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

void AdvanceOneDay(int& day, int& month, int& year)
{
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The clamp keeps the table index valid whatever month comes in. 28 February goes to the 29th
    // in 2024 but to 1 March in 2023, and 31 December also moves the year on.
    const int m = std::clamp(month, 1, 12);
    const int last = kDays[m - 1] + (m == 2 && IsLeapYear(year) ? 1 : 0);
    if (++day <= last)
        return;
    day = 1;
    if (++month <= 12)
        return;
    month = 1;
    ++year;
}

double StartHours(const TestImageTrack& track)
{
    // The day carries the time as its fraction: day 12.25 starts at 6.0 h.
    return (track.day - Whole(track.day)) * 24.0;
}

// A profile sample added to a pixel: truncated, kept in the 16-bit range.
std::int16_t AddToPixel(std::int16_t old, double v)
{
    const double sum = std::trunc(old + v);
    // Written as a negated comparison so that NaN also ends up as 0. The upper limit is applied
    // before the cast, since a larger value would not fit: 100 + 40000 is stored as 32767.
    if (!(sum >= 0))
        return 0;
    return static_cast<std::int16_t>(std::min(sum, 32767.0));
}

// Standard coordinates [arcsec] of (ra h, dec deg) about (ra0, dec0).
void Project(double ra, double dec, double ra0, double dec0, double& xi, double& eta)
{
    // Gnomonic projection onto the plane touching the sky at (ra0, dec0), which itself lands on
    // (0, 0). Only the sine and cosine of the RA difference are used, so crossing 0 h does no
    // harm: 0.01 h against 23.99 h gives -359.7°, the same as 0.3°.
    const double d = (ra - ra0) * 15.0 * astro::Rad;
    const double s = dec * astro::Rad, s0 = dec0 * astro::Rad;
    const double cosc = std::sin(s0) * std::sin(s) + std::cos(s0) * std::cos(s) * std::cos(d);
    xi = std::cos(s) * std::sin(d) / cosc * astro::Arcs206265;
    eta = (std::cos(s0) * std::sin(s) - std::sin(s0) * std::cos(s) * std::cos(d)) / cosc * astro::Arcs206265;
}

void DrawObject(CImageFrame& frame, const TestImageTrack& track, const TestImageObject& object, double angle)
{
    // An object at the zero point has flux 1 before noise, and each 2.5 · 0.8528 = 2.132
    // magnitudes brighter multiplies it by ten. This is the height of the profile's peak, not its
    // total light.
    const double flux =
        std::pow(10.0, -((object.mag - kMagZeroPoint) + 0.06 * SyntheticNoise()) / kMagScale / 2.5);
    double xi = 0, eta = 0;
    // The track's start is the tangent point for every frame, so the field stays fixed while the
    // mover drifts through it.
    Project(object.ra, object.dec, track.ra, track.dec, xi, eta);
    // A star 100″ off in xi alone lands at x = 2.88 + 451.55 = 454.43 and y = 105.20 + 688.38 =
    // 793.58, before jitter and turn.
    double x = kPlate[0][0] * xi + kPlate[0][1] * eta + kPlate[0][2];
    double y = kPlate[1][0] * xi + kPlate[1][1] * eta + kPlate[1][2];
    x += 0.1 * SyntheticNoise();
    y += 0.1 * SyntheticNoise();
    const double ca = std::cos(angle), sa = std::sin(angle);
    // Turns the point about the pivot. At 3.05° a point at (612, 512) goes to about (611.86,
    // 506.68). SetTestFramePlate builds the same turn into its constants, so the two must change
    // together.
    const double xr = kPivot + ca * (x - kPivot) + sa * (y - kPivot);
    const double yr = kPivot - sa * (x - kPivot) + ca * (y - kPivot);
    // b sets the width of the profile, e its stretch along rows and k its tilt. The noise spans -3
    // to 3, which keeps 1 + e above 0.83 and k within 0.09, so d2 below cannot become negative.
    const double b = 0.2392715808762542 + 0.002653150157146057 * SyntheticNoise();
    const double e = -0.07679305579595141 + 0.02852607477211532 * SyntheticNoise();
    const double k = 0.02988624752668358 * SyntheticNoise();
    // Objects off the frame still took their draws above, so the stream of
    // the following ones does not depend on which lie inside.
    if (!(xr >= 0 && xr < frame.m_nCols && yr >= 0 && yr < frame.m_nRows))
        return;
    const double r2 = kProfileRadius * kProfileRadius;
    // The profile's height at the cut radius, roughly flux / 1119 for the mean b. Taking it off
    // lets the light fade to about zero there instead of ending in a step.
    const double floor = flux / std::pow(1.0 + r2 * b, kProfileExponent);
    for (int c = Whole(xr - kProfileRadius); c < xr + 26.0; ++c) {
        // The column range reaches slightly past the radius: for xr = 500.4 it ends at 526, 25.6
        // pixels away. The max keeps the square root real there, and h = 0 then gives no rows.
        const double h = std::sqrt(std::max(0.0, r2 - (xr - c) * (xr - c)));
        for (int r = Whole(yr - h); r < Whole(yr + h); ++r) {
            const double dx = c - xr, dy = r - yr;
            const double d2 = dx * dx + (1.0 + e) * dy * dy + k * dx * dy;
            const double v = flux / std::pow(1.0 + b * d2, kProfileExponent) - floor;
            // Tested for each pixel, because an object whose centre is inside may still spill over
            // the edge.
            if (c >= 0 && c < frame.m_nCols && r >= 0 && r < frame.m_nRows)
                frame.m_ppShortRows[r][c] = AddToPixel(frame.m_ppShortRows[r][c], v);
        }
    }
}

void SetUpFrame(CImageFrame& frame, const TestImageTrack& track)
{
    // Sixteen-bit pixels are what the drawing code writes through m_ppShortRows; with BZERO 0 and
    // BSCALE 1 the stored numbers are the pixel values themselves.
    frame.AllocatePixels(16, kFrameSide, kFrameSide);
    frame.m_dBZero = 0;
    frame.m_dBScale = 1;
    frame.m_nExposure = 1500;
    frame.m_dMaxValue = 65535;
    frame.m_dPixelWidth = frame.m_dPixelHeight = 0.016;
    frame.m_dTemperature = -50;
    frame.m_strInstrument = "CCD";
    frame.m_strTelescope = "Synthetic 0.5-m reflector";
    frame.m_strObservatory = "Orvela test field";
    frame.m_strHistory = "This not real image. This image was generated by Orvela.";
    frame.m_dCentreRa = track.ra;
    frame.m_dCentreDec = track.dec;
    // Splits into whole units, minutes and seconds; the right ascension goes in as hours and comes
    // out as hours, minutes and seconds.
    astro::SplitDegrees(track.ra, frame.m_nRaHours, frame.m_nRaMinutes, frame.m_dRaSeconds);
    astro::SplitDegrees(track.dec, frame.m_nDecDegrees, frame.m_nDecMinutes, frame.m_dDecSeconds);
    frame.m_bDecNegative = track.dec < 0 ? 1 : 0;
    frame.m_bPlateSolved = 1;
    frame.m_dNoise = -1;
    frame.m_bLoaded = 1;
}

// Whether a track can be drawn: every field a finite number and the date
// parts within the calendar (the day with its fraction).
bool PlausibleTrack(const TestImageTrack& t)
{
    // Finiteness comes first, and it also catches rates spoiled by a division by zero. The limits
    // below then keep the later casts of year, month and day within int.
    for (double v : {t.year, t.month, t.day, t.ra, t.dec, t.mag, t.dRa, t.dDec})
        if (!std::isfinite(v))
            return false;
    return std::fabs(t.year) < 1e6 && t.month >= 1 && t.month < 13 && t.day >= 1 && t.day < 32;
}

} // namespace

double SyntheticNoise()
{
    int sum = 0;
    for (int i = 0; i < 6; ++i)
        sum += platform::Rand();
    // Six uniform draws, each scaled to 0..1, sum to 3 on average, so the result is centred on 0,
    // stays within -3..3 and is roughly bell-shaped.
    return static_cast<double>(sum) / platform::kRandMax - 3.0;
}

bool ReadTestPositions(const std::string& path, TestImageTrack& t, std::string& error)
{
    platform::File file(path, platform::File::Mode::Read);
    double y[2], mo[2], d[2], ra[2], dec[2], mag = 0;
    for (int i = 0; i < 2; ++i) {
        double rh, rm, rs, dg, dm, ds;
        astro::ReadRealsLine10(file, y[i], mo[i], d[i], rh, rm, rs, dg, dm, ds, mag);
        // Carries only this line's date into PlausibleTrack, so that a bad date is reported by
        // line number before any of it is cast to int.
        TestImageTrack line;
        line.year = y[i];
        line.month = mo[i];
        line.day = d[i];
        if (!PlausibleTrack(line)) {
            error = path + ": line " + std::to_string(i + 1) + " holds no valid date.";
            return false;
        }
        ra[i] = rh + rm / 60.0 + rs / 3600.0;
        dec[i] = dg + dm / 60.0 + ds / 3600.0;
    }
    double mjd[2];
    for (int i = 0; i < 2; ++i)
        mjd[i] = astro::ModifiedJulianDate(Whole(d[i]), Whole(mo[i]), Whole(y[i]), (d[i] - Whole(d[i])) * 24.0);
    // A track across 0 h must not count a whole turn of RA as motion.
    double dRa = ra[1] - ra[0];
    // From 23.95 h to 0.05 h the plain difference is -23.9; adding 24 gives the real step of 0.1
    // h.
    if (dRa > 12.0)
        dRa -= 24.0;
    else if (dRa <= -12.0)
        dRa += 24.0;
    t.year = y[0];
    t.month = mo[0];
    t.day = d[0];
    t.ra = ra[0];
    t.dec = dec[0];
    t.mag = mag;
    // Rates are per day: 0.1 h in half a day is 0.2 h per day. Two equal times divide by zero, and
    // the infinite or NaN rate is then refused by PlausibleTrack.
    t.dRa = dRa / (mjd[1] - mjd[0]);
    t.dDec = (dec[1] - dec[0]) / (mjd[1] - mjd[0]);
    if (!PlausibleTrack(t)) {
        error = path + ": the two positions give no track (same time, or numbers missing).";
        return false;
    }
    return true;
}

std::string EncodeTestTrack(const TestImageTrack& t)
{
    std::string out;
    // Eight little-endian doubles, 64 bytes. ReadTestTrackFile takes them back by position, so the
    // order here and in its fields array must stay the same.
    for (double v : {t.year, t.month, t.day, t.ra, t.dec, t.mag, t.dRa, t.dDec})
        platform::AppendLE(out, v);
    return out;
}

bool ReadTestTrackFile(const std::string& path, TestImageTrack& track,
                       std::vector<catalog::CatalogStarRecord>& records, std::string& error)
{
    platform::File file(path, platform::File::Mode::Read);
    const std::int64_t length = file.Length();
    const auto recordSize = static_cast<std::int64_t>(catalog::kCatalogStarRecordSize);
    // After the head the file must hold a whole number of records; none at all is accepted and
    // leaves the mover alone in the field.
    if (length < kTestTrackHeadSize || (length - kTestTrackHeadSize) % recordSize != 0) {
        error = path + ": not a track file (wrong length).";
        return false;
    }
    unsigned char head[kTestTrackHeadSize];
    if (file.Read(head, sizeof head) != sizeof head)
        throw platform::FileError(path, "read error");
    double* fields[] = {&track.year, &track.month, &track.day, &track.ra,
                        &track.dec,  &track.mag,   &track.dRa, &track.dDec};
    for (int i = 0; i < 8; ++i)
        *fields[i] = platform::ReadLE<double>(head + 8 * i);
    // By now track is already overwritten, so a caller must not use it after false; records is
    // still untouched.
    if (!PlausibleTrack(track)) {
        error = path + ": the track holds no valid date or position.";
        return false;
    }
    const auto count = static_cast<std::size_t>((length - kTestTrackHeadSize) / recordSize);
    records.clear();
    records.reserve(count);
    unsigned char bytes[catalog::kCatalogStarRecordSize];
    for (std::size_t i = 0; i < count; ++i) {
        if (file.Read(bytes, sizeof bytes) != sizeof bytes)
            throw platform::FileError(path, "read error");
        records.push_back(catalog::DecodeCatalogStarRecord(bytes));
    }
    return true;
}

std::vector<TestImageObject> TestImageObjects(const TestImageTrack& track,
                                              const std::vector<catalog::CatalogStarRecord>& records)
{
    const double jd =
        astro::JulianDate(Whole(track.day), Whole(track.month), Whole(track.year), StartHours(track));
    // Julian years of 365.25 days since J2000.0, negative for earlier dates.
    const double years = (jd - 2451545.0) / 36525.0 * 100.0;
    std::vector<TestImageObject> objects;
    objects.reserve(records.size() + 1);
    for (const catalog::CatalogStarRecord& r : records) {
        TestImageObject o;
        o.ra = r.RaMinutes / 60.0 + r.PmRa * years / 3600000.0;
        // Proper motion is added from J2000.0 to the track's date: a PmDec of 100 over 25 years
        // gives 2500 / 3600000 = 0.00069°, or 2.5″.
        o.dec = r.DecArcmin / 60.0 + r.PmDec * years / 3600000.0;
        o.mag = r.Mag1;
        objects.push_back(o);
    }
    // The moving object must stay last: RenderTestFrame finds it with back().
    objects.push_back({track.ra, track.dec, track.mag});
    return objects;
}

void SetTestFrameTime(CImageFrame& frame, const TestImageTrack& track, int j)
{
    int day = Whole(track.day), month = Whole(track.month), year = Whole(track.year);
    // Frame j starts 20·j minutes after the track: a start at 23.75 h puts frame 1 at 24.083 h,
    // which becomes 00:05:00 on the next day.
    double hours = StartHours(track) + kMinutesPerFrame * j / 60.0;
    // A frame after midnight belongs to the next day, not to hour 24.
    while (hours >= 24.0) {
        hours -= 24.0;
        AdvanceOneDay(day, month, year);
    }
    // Split on whole hundredths of a second, the text's precision, so that a
    // time a hair below a whole minute does not read as second 60.
    auto hundredths = static_cast<std::int64_t>(std::llround(hours * 360000.0));
    // Rounding can itself reach midnight, as 23.9999999 h does, so the day may have to move on
    // once more.
    if (hundredths >= 24 * 360000) {
        hundredths -= 24 * 360000;
        AdvanceOneDay(day, month, year);
    }
    frame.m_nYear = year;
    frame.m_nMonth = month;
    frame.m_nDay = day;
    // 12.51 h is 4503600 hundredths: 12 whole hours, 750 whole minutes that leave 30 after the
    // hours, and 3600 hundredths or 36.00 s.
    frame.m_nHour = static_cast<int>(hundredths / 360000);
    frame.m_nMinute = static_cast<int>(hundredths / 6000 % 60);
    frame.m_dSecond = static_cast<double>(hundredths % 6000) / 100.0;
    frame.m_strDate = ZeroFilled("%4d-%2d-%2d", year, month, day, false);
    frame.m_strTime = ZeroFilled("%2d:%2d:%5.2f", frame.m_nHour, frame.m_nMinute, frame.m_dSecond, true);
}

void SetTestFramePlate(CImageFrame& frame, const TestImageTrack& track, int j)
{
    const double angle = kRotationStep * j * astro::Rad, ca = std::cos(angle), sa = std::sin(angle);
    InversePlateConstants& inv = frame.m_inversePlate;
    // The turn of DrawObject multiplied into kPlate, which gives standard coordinates to pixels in
    // one step for frame j.
    inv.x_xi = ca * kPlate[0][0] + sa * kPlate[1][0];
    inv.x_eta = ca * kPlate[0][1] + sa * kPlate[1][1];
    inv.x_0 = kPivot + ca * (kPlate[0][2] - kPivot) + sa * (kPlate[1][2] - kPivot);
    inv.y_xi = -sa * kPlate[0][0] + ca * kPlate[1][0];
    inv.y_eta = -sa * kPlate[0][1] + ca * kPlate[1][1];
    inv.y_0 = kPivot - sa * (kPlate[0][2] - kPivot) + ca * (kPlate[1][2] - kPivot);
    // A turn does not change the determinant, so it stays near 1.106 for each j and the divisions
    // below are sound.
    const double det = inv.x_xi * inv.y_eta - inv.x_eta * inv.y_xi;
    FramePlateConstants& p = frame.m_plate;
    p.xi_x = inv.y_eta / det;
    p.xi_y = -inv.x_eta / det;
    p.eta_x = -inv.y_xi / det;
    p.eta_y = inv.x_xi / det;
    // Chosen so that the pixel (x_0, y_0) maps back to xi = eta = 0, the field centre.
    p.xi_0 = -(p.xi_x * inv.x_0 + p.xi_y * inv.y_0);
    p.eta_0 = -(p.eta_x * inv.x_0 + p.eta_y * inv.y_0);
    frame.m_dCentreRa = track.ra;
    frame.m_dCentreDec = track.dec;
    frame.m_bPlateSolved = 1;
}

void RenderTestFrame(CImageFrame& frame, const TestImageTrack& track, std::vector<TestImageObject> objects, int j,
                     const std::string& folder)
{
    const double angle = kRotationStep * j * astro::Rad;
    SetTestFrameTime(frame, track, j);
    // objects is the caller's list copied by value, so moving its last entry here does not carry
    // over into the next frame. The list must not be empty.
    TestImageObject& mover = objects.back();
    // The daily rate times the elapsed fraction of a day: frame 2 is 40 / 1440 = 0.0278 day after
    // the start. It is measured from the track's start each time, so no error builds up.
    mover.ra = track.ra + j * track.dRa * kMinutesPerFrame / 1440.0;
    mover.dec = track.dec + j * track.dDec * kMinutesPerFrame / 1440.0;
    mover.mag = track.mag;
    frame.m_strPath = folder + kFrameNames[j];
    // Writes a sky of 85 to 115 into every pixel. This also wipes the previous frame's stars,
    // since one frame object serves the whole series, and it must come before DrawObject adds
    // light.
    for (int r = 0; r < frame.m_nRows; ++r)
        for (int c = 0; c < frame.m_nCols; ++c)
            frame.m_ppShortRows[r][c] = static_cast<std::int16_t>(Whole(100.0 + 5.0 * SyntheticNoise()));
    for (const TestImageObject& o : objects)
        DrawObject(frame, track, o, angle);
}

int GenerateTestImages(TestImagesHost& host)
{
    const std::string path = platform::DataFolder() + kTestTrackName;
    TestImageTrack track;
    std::vector<catalog::CatalogStarRecord> records;
    try {
        std::string error;
        if (!ReadTestTrackFile(path, track, records, error)) {
            host.Tell(error, platform::MessageIcon::Stop);
            return -1;
        }
        const std::vector<TestImageObject> objects = TestImageObjects(track, records);
        CImageFrame frame;
        SetUpFrame(frame, track);
        for (int j = 0; j < kFrameCount; ++j) {
            RenderTestFrame(frame, track, objects, j, platform::ResultsFolder());
            // A failed save ends the run without a message from here; images saved before it stay
            // in the results folder.
            if (frame.SaveFits() != 0)
                return -1;
        }
    } catch (const platform::FileError& e) {
        host.TellFileError(e);
        return -1;
    }
    return 0;
}

int PrepareTestImages(CProperties& settings, TestImagesHost& host)
{
    host.Tell("Для генерации изображений используется\r\nвремя и координаты малой планеты из файла "
              "gen.txt\r\nВ нем должно быть две строчки формата\r\nYear month day rah ram ras dcg dcm "
              "dcs m\r\n",
              platform::MessageIcon::None);
    try {
        TestImageTrack track;
        std::string error;
        // Checked before the dialog, so that unusable positions stop the command before anything
        // is extracted or written.
        if (!ReadTestPositions(kTestPositionsName, track, error)) {
            host.Tell(error, platform::MessageIcon::Stop);
            return -1;
        }

        catalog::CatalogQueryPrompt prompt;
        prompt.fieldWidth = prompt.fieldHeight = kFieldSide;
        prompt.hasImageCentre = 1;
        double raSeconds = 0, decSeconds = 0;
        astro::SplitDegrees(track.ra, prompt.raHours, prompt.raMinutes, raSeconds);
        prompt.raSeconds = raSeconds;
        // The dialog takes the Dec as magnitudes and a south flag; a clear
        // flag would put a southern field in the north.
        astro::SplitDegrees(std::fabs(track.dec), prompt.decDegrees, prompt.decMinutes, decSeconds);
        // Fractions of an arc second are dropped here, so the suggested centre can differ slightly
        // from the track's position, which is stored in full.
        prompt.decSeconds = Whole(decSeconds);
        prompt.decNegative = track.dec < 0 ? 1 : 0;
        prompt.settings = &settings;
        catalog::ExtractionRequest request;
        if (host.AskCatalogQuery(prompt)) {
            request = prompt.request;
        } else {
            // Cancel still extracts: the request the dialog last saved.
            catalog::CatalogQuerySettings remembered;
            catalog::LoadCatalogQuerySettings(remembered);
            request = identify::RememberedRequest(remembered);
        }

        catalog::CCatalogExtractor extractor(&settings);
        // Must run before the extract is read below, since that file is where the stars for the
        // track file are taken from.
        extractor.Extract(request);
        settings.m_dExtractCenterRa = request.RaCenter / 60.0;
        settings.m_dExtractCenterDec = request.DecCenter / 60.0;
        char notice[64];
        std::snprintf(notice, sizeof notice, "%d stars found.", extractor.GetStarCount());
        host.Tell(notice, platform::MessageIcon::Information);

        const std::string extractPath = catalog::CatalogExtractPath();
        std::string extract;
        if (!platform::ReadWholeFile(extractPath, extract))
            throw platform::FileError(extractPath, "cannot be read");
        // The extract's bytes follow the head unchanged and are decoded only by ReadTestTrackFile.
        // Replacing the file in one step keeps the earlier track file whole if writing fails.
        platform::ReplaceFileAtomically(platform::DataFolder() + kTestTrackName, EncodeTestTrack(track) + extract);
    } catch (const platform::FileError& e) {
        host.TellFileError(e);
        return -1;
    }
    return 0;
}

} // namespace ops

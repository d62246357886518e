// The ephemeris dialog's proposals and checks, and the table it writes.
#include "ephem/EphemerisTable.h"

#include "astro/Angles.h"
#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "astro/NumberTokens.h"
#include "catalog/CatalogQuery.h"
#include "ephem/EphemerisEngine.h"
#include "ephem/Motion.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/Cp1251.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"

#include <cmath>
#include <exception>
#include <memory>

namespace {

// A span of exactly 1000 records passes without a question, 1001 to 10000 need the user's consent,
// and 10001 or more are refused.
constexpr int kRecordLimit = 10000;
constexpr int kRecordQuestion = 1000;

} // namespace

// Start and end share one clock time and lie one calendar day apart, so the end needs only a date
// carry and no time arithmetic.
ephem::EphemerisRequest ephem::ProposeEphemeris(const std::string& imagePath, int year, int month, int day,
                                                double hours)
{
    EphemerisRequest r;
    // The catalogue query proposes its object from the image name alike.
    r.object = catalog::ObjectTextFromImagePath(imagePath);

    // Both parts are cut, not rounded, which keeps the minute below 60: 5.75 hours give 05 45, and
    // 5.999 hours give 05 59.
    const int h = platform::TruncToInt(hours);
    const int m = platform::TruncToInt((hours - std::trunc(hours)) * 60.0);
    r.start = platform::Format("%4d %02d %02d %02d %02d", year, month, day, h, m);
    int ny = year, nm = month, nd = day + 1;
    // A month outside 1..12 is given 31 days; the check refuses its start.
    const int monthDays = month >= 1 && month <= 12 ? astro::DaysInMonth(month, year) : 31;
    // The day overflows into the month and the month into the year: 31 December 2024 becomes day
    // 32, then 1 of month 13, then 1 January 2025.
    if (nd > monthDays) {
        nd = 1;
        if (++nm > 12) {
            nm = 1;
            ++ny;
        }
    }
    r.end = platform::Format("%4d %02d %02d %02d %02d", ny, nm, nd, h, m);
    r.step = "60";
    return r;
}

// The step is judged first, then the two moments, then the record count, and the first failure
// supplies the message. A refused step leaves span untouched, but later refusals leave it partly
// or wholly filled, so span may be used only after Ok or an accepted Ask.
ephem::SpanCheck ephem::CheckEphemerisSpan(const EphemerisRequest& request, EphemerisSpan& span,
                                           std::string& message)
{
    const double step = platform::CrtAtof(request.step);
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too. The
    // lower bound also keeps the division by stepDays below away from zero.
    if (!(step >= 0.0001 && step <= 5256000.0)) {
        message = "Invalid interval.";
        return SpanCheck::Invalid;
    }
    double s[5] = {}, e[5] = {};
    astro::ParseNumberTokens(request.start.data(), static_cast<int>(request.start.size()), 0, 0, 5, s);
    astro::ParseNumberTokens(request.end.data(), static_cast<int>(request.end.size()), 0, 0, 5, e);
    auto mjd = [](const double* v) {
        return astro::ModifiedJulianDate(platform::TruncToInt(v[2]), platform::TruncToInt(v[1]),
                                         platform::TruncToInt(v[0]), v[3] + v[4] / 60.0);
    };
    // A date the calendar lacks (month 0, 31 April) would be converted as if
    // it were one, into some other day.
    auto badDate = [](const double* v) {
        // The year is tested before IsCalendarDate is called, so that function sees only years
        // from 1950 to 2050 here.
        const int year = platform::TruncToInt(v[0]);
        return year < 1950 || year > 2050 ||
               !astro::IsCalendarDate(platform::TruncToInt(v[2]), platform::TruncToInt(v[1]), year);
    };
    span.start = mjd(s);
    span.end = mjd(e);
    // Equal moments are refused along with reversed ones. The conversions above may have run on
    // impossible dates, so their results count for nothing until badDate has passed both.
    if (!(span.start < span.end) || badDate(s) || badDate(e)) {
        message = "Invalid moment.";
        return SpanCheck::Invalid;
    }
    span.stepDays = step / 1440.0;
    // Whole steps that fit into the span: one day at 60 minutes is 1 / (60 / 1440) = 24.
    const double n = std::trunc((span.end - span.start) / span.stepDays);
    // Capped while still a double, because converting a value beyond the range of int is
    // undefined. A century at the smallest step is about 5e11 steps; it is reported as 1000000000
    // and refused by the limit below.
    span.records = n > 1e9 ? 1000000000 : static_cast<int>(n);
    if (span.records > kRecordLimit) {
        message = platform::Format("Error!\r\nNumber of records=%d", span.records);
        return SpanCheck::Invalid;
    }
    if (span.records > kRecordQuestion) {
        message = platform::Format("Number of records=%d\r\nContinue?", span.records);
        return SpanCheck::Ask;
    }
    return SpanCheck::Ok;
}

// All date and time fields are split from one value that is already rounded. Rounding the minutes
// last could print 60.00 beside an hour and a day that had not moved on.
std::string ephem::EphemerisRecordLine(double mjd, double ra, double dec, double magnitude, double motion,
                                       double positionAngle)
{
    // The time to the printed hundredth of a minute, carried into the date.
    const double minutes = std::round(mjd * 1440.0 * 100.0) / 100.0;
    // A time of 23:59.997 has become 1440.00 minutes by now, so the floor lands on the next day
    // and the line shows 00 00.00 there.
    const double dayStart = std::floor(minutes / 1440.0);
    int day, month, year;
    double hours;
    astro::CalendarFromMjd(dayStart, year, month, day, hours);
    const double ofDay = minutes - dayStart * 1440.0;
    // The small allowance stops a quotient a hair below a whole hour from giving the previous hour
    // with 60.00 minutes. It can leave the remainder slightly negative, hence the lower bound of 0
    // for m.
    const int h = static_cast<int>(std::floor(ofDay / 60.0 + 1e-12));
    const double m = std::max(0.0, ofDay - h * 60.0);
    std::string line = platform::Format("%4d %02d %02d %02d %05.2f     ", year, month, day, h, m);

    // Adding 24 before the remainder brings small negative angles into range: -1.5 degrees are
    // -0.1 h and become 23.9 h, while 361.5 degrees become 0.1 h.
    const astro::RoundedSexagesimal r = astro::RoundSexagesimal(std::fmod(ra / 15.0 + 24.0, 24.0), 3, 24);
    const astro::RoundedSexagesimal d = astro::RoundSexagesimal(dec, 3);
    line += platform::Format("%02lld %02d %06.3f", r.whole, r.minutes, r.seconds);
    // The sign comes from dec itself, since the whole degrees of -0.5 are 0 and an integer 0
    // cannot carry a minus.
    line += dec < 0 ? " -" : " +";
    line += platform::Format("%02lld %02d %06.3f %04.1f  ", d.whole, d.minutes, d.seconds, magnitude);
    line += platform::Format("%06.3f %04.1f\r\n", motion, positionAngle);
    return line;
}

// On a stop or a failed place the text gathered so far is returned, so the caller must look at
// result before using it.
std::string ephem::EphemerisTableText(const std::string& object, const EphemerisSpan& span,
                                      const EphemerisPlace& place, const std::function<bool(double)>& progress,
                                      int& result)
{
    result = 0;
    std::string out;
    // A span shorter than one step has 0 records yet still yields the line at its start; the 1.0
    // keeps the progress fraction from dividing by zero.
    const double total = span.records < 1 ? 1.0 : span.records;
    int i = 0;
    for (double t = span.start; t <= span.end; t += span.stepDays, ++i) {
        // Asked before each record's two computations, so a stop takes effect between records. An
        // empty function means the table runs without progress.
        if (progress && !progress(i / total)) {
            result = -1;
            return out;
        }
        int year, month, day;
        double hours;
        astro::CalendarFromMjd(t, year, month, day, hours);
        double ra1, dec1, m1, ra2, dec2, m2;
        std::string name;
        result = place(year, month, day, hours, ra1, dec1, m1, name);
        if (result != 0)
            return out;
        // The second place, one minute later, serves the motion. The date is not carried, so a
        // record at 23:59.5 passes hours slightly above 24, and place has to accept that.
        result = place(year, month, day, hours + 1.0 / 60.0, ra2, dec2, m2, name);
        if (result != 0)
            return out;
        ra1 *= astro::Deg;
        dec1 *= astro::Deg;
        ra2 *= astro::Deg;
        dec2 *= astro::Deg;
        double motion = 0, angle = 0;
        // Motion works in degrees, the cosine in radians, hence the conversion back for dec1
        // alone.
        MinuteMotion(ra1, dec1, ra2, dec2, std::cos(dec1 * astro::Rad), motion, angle);
        // The title needs the name that place delivers, so it waits for the first successful
        // record; a failure before that leaves the text empty.
        if (i == 0) {
            out += object + "      " + name + "   Ephemeris\r\n\r\n";
            out += "   Date     Time(\xD2\xD2)      Right       Declination Visual Motion Position\r\n";
            out += "YYYY MM DD HH MM.MM" + std::string(32, ' ') + "magn.  \"/min angle(deg)\r\n";
        }
        out += EphemerisRecordLine(t, ra1, dec1, m2, motion, angle);
    }
    return out;
}

// Declining the question counts like a refusal: false keeps the dialog open with the typed texts.
bool ephem::AcceptEphemerisRequest(EphemerisPrompt& prompt)
{
    std::string message;
    switch (CheckEphemerisSpan(prompt.request, prompt.span, message)) {
    case SpanCheck::Ok:
        return true;
    case SpanCheck::Invalid:
        platform::ShowMessage(message);
        return false;
    case SpanCheck::Ask:
        return platform::ShowMessage(message, platform::MessageButtons::OkCancel, platform::MessageIcon::Information) ==
               platform::MessageAnswer::Ok;
    }
    // Reached only by a value outside the three enumerators; it refuses.
    return false;
}

// The order is: open the output, compute the whole text in memory, then write and commit. Every
// early return after the opening skips Commit, which is what leaves the earlier table in place.
int ephem::WriteEphemerisFile(EphemerisEngine& engine, CProperties* settings, const std::string& object,
                              const EphemerisSpan& span)
{
    const std::string unwritable = "ephemeris.txt cannot be written in " + platform::DataFolder();
    // Made before the table is computed, so that an unwritable folder is said
    // at once; it replaces the earlier table only when the new one is whole.
    std::unique_ptr<platform::AtomicFileWriter> file;
    try {
        file = std::make_unique<platform::AtomicFileWriter>(platform::DataFolder() + kEphemerisTableName);
    } catch (const platform::FileError&) {
        platform::ShowMessage(unwritable);
        return -2;
    }
    platform::CProgressTracker tracker;
    int result = 0;
    // The object goes two ways: converted to Windows-1251 for the title, and as typed in UTF-8 to
    // the engine. The callback hands over the settings before LoadAll and reads the name after the
    // computation, twice for each record.
    const std::string text = EphemerisTableText(
        platform::Utf8ToCp1251(object), span,
        [&](int year, int month, int day, double hours, double& ra, double& dec, double& magnitude,
            std::string& name) {
            engine.SetSettings(settings);
            engine.LoadAll();
            const int r = engine.ComputeEphemeris(object, year, month, day, hours, ra, dec, magnitude);
            name = engine.m_strObjectName;
            return r;
        },
        [&tracker](double fraction) { return tracker.Step(fraction) != 0; }, result);
    // Only these two results have a message; an Abort (-1) or another engine result goes back to
    // the caller in silence.
    if (result == 2)
        platform::ShowMessage("No planet were found in catalog.");
    else if (result == 3)
        platform::ShowMessage("Invalid time");
    if (result != 0)
        return result;
    // Opening the file earlier does not rule out a failure here, such as a full disk, so the same
    // message and -2 are repeated.
    try {
        file->Write(text);
        file->Commit();
    } catch (const platform::FileError&) {
        platform::ShowMessage(unwritable);
        return -2;
    }
    return result;
}

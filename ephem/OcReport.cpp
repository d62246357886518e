// The O-C report of "MpcReport.txt": observed minus computed places per
// observation, with means and errors per night and per object.
#include "ephem/OcReport.h"

#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "ephem/EphemerisEngine.h"
#include "ephem/TextFields.h"
#include "platform/AtomicFile.h"
#include "platform/CRuntime.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"
#include "platform/TextLines.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace {

constexpr std::size_t kUsedCharacters = 100;
constexpr std::size_t kLongestLine = 100000;
constexpr std::size_t kSkippedLineEnds = 100;
// The station (3), a field of 8 characters and the date "%4.0f%2.0f%9.6f" (4 + 2 + 9) make 26.
constexpr std::size_t kKeyLength = 26;
constexpr std::size_t kTableLimit = 799920;

const char kHeading[] =
    "--------------- J2000.0     Compressed Ephemeris DE200/LE200    ---------------\r\n"
    "Obj     Obs       Time             RA       (O-C)cosDec  Dec          O-C   \r\n"
    "                                  h m  s         \"       \xB0  '  \"       \"   \r\n";

bool IsBlank(char c)
{
    return c == ' ';
}

// Mean, error of one observation and error of the mean of values.
struct Statistics {
    double mean = 0, single = 0, ofMean = 0;
};
// Two passes, first the mean and then the squared deviations over n - 1. The values 1, 2, 3 give
// mean 2, single error 1 and error of the mean 1 / sqrt(3) = 0.577. With fewer than three values
// both errors stay 0; x must not be empty, since the mean divides by n.
Statistics StatisticsOf(const std::vector<double>& x)
{
    Statistics s;
    const double n = static_cast<double>(x.size());
    for (double v : x)
        s.mean += v;
    s.mean /= n;
    if (x.size() >= 3) {
        double sum = 0;
        for (double v : x)
            sum += (s.mean - v) * (s.mean - v);
        s.single = std::sqrt(sum / (n - 1));
        s.ofMean = s.single / std::sqrt(n);
    }
    return s;
}

// The block of a night ("Internal") or an object ("External").
std::string Block(const std::vector<const ephem::OcObservation*>& entries, const char* kind)
{
    // Groups of one or two observations get no statistics, and the caller then writes only its
    // blank lines.
    if (entries.size() < 3)
        return "";
    std::vector<double> ra, dec;
    for (const ephem::OcObservation* e : entries) {
        ra.push_back(e->ocRa);
        dec.push_back(e->ocDec);
    }
    const Statistics a = StatisticsOf(ra), d = StatisticsOf(dec);
    return platform::Format("Mean of last  %4d obs. %29.3f  %20.3f\r\n", static_cast<int>(entries.size()), a.mean,
                            d.mean) +
           platform::Format("                                             +/-%5.3f              +/-%5.3f\r\n",
                            a.ofMean, d.ofMean) +
           platform::Format(" %s error of single observation    %12.3f %21.3f\r\n", kind, a.single, d.single);
}

std::string ObservationLine(const ephem::OcObservation& o)
{
    if (!o.found)
        return o.field + " - not found\r\n";
    // The sign is printed from the south flag and the degrees without theirs, so a declination
    // between 0 and -1 degree still shows its minus.
    return o.field + o.station + platform::Format(" %6.0f %2.0f %9.6f", o.year, o.month, o.day) +
           platform::Format(" %2.0f %2.0f %6.3f %7.2f", o.raH, o.raM, o.raS, o.ocRa) + (o.south ? "  -" : "  +") +
           platform::Format("%02.0f %2.0f %5.2f %7.2f", std::fabs(o.decD), o.decM, o.decS, o.ocDec) + "\r\n";
}

double TimeOf(const ephem::OcObservation& o)
{
    // The day carries the time as its fraction: 5.25 becomes day 5 and 6 hours.
    const int day = static_cast<int>(std::trunc(o.day));
    return astro::ModifiedJulianDate(day, static_cast<int>(o.month), static_cast<int>(o.year), (o.day - day) * 24.0);
}

// A number field that the dates and angles of a report line can hold; 0
// otherwise.
double Field(const std::string& line, int from, int to)
{
    // The bound keeps the later conversions to int within range; a NaN also fails the comparison
    // and becomes 0.
    const double v = ephem::FieldNumber(line.data(), static_cast<int>(line.size()), from, to);
    return std::fabs(v) < 1e7 ? v : 0.0;
}

} // namespace

bool ephem::ReadOcObservation(const std::string& line, OcObservation& o)
{
    // The length is tested first, so that every fixed position used below exists. The indices
    // count from 0: 25, 40 and 53 are columns 26, 41 and 54.
    if (line.size() < 80 || line[25] != '.' || line[40] != '.' || line[53] != '.')
        return false;
    o = OcObservation{};
    o.number = line.substr(0, 5);
    o.designation = line.substr(5, 7);
    o.station = line.substr(77, 3);
    const bool numbered = !IsBlank(line[0]);
    if (numbered)
        o.object = o.number;
    // An unnumbered comet is written as its type letter in column 5 before
    // the designation: the engine knows it by both together.
    const bool unnumberedComet = line.compare(0, 4, "    ") == 0 &&
                                 ephem::IsCometLetter(line[4]) && !IsBlank(line[5]);
    if (!IsBlank(line[5]))
        o.object += o.designation;
    // The table shows a numbered object between blanks: number "00433" without a designation gives
    // " 00433 ", padded below to 8 characters. The comet letter is added to object only, so the
    // shown field does not contain it.
    o.field = numbered ? " " + o.object + " " : o.object;
    if (unnumberedComet)
        o.object = line[4] + o.object;
    if (o.field.size() < 8)
        o.field.append(8 - o.field.size(), ' ');
    o.year = Field(line, 15, 18);
    o.month = Field(line, 20, 21);
    o.day = Field(line, 23, 30);
    o.raH = Field(line, 32, 33);
    o.raM = Field(line, 35, 36);
    o.raS = Field(line, 38, 43);
    o.decD = Field(line, 44, 46);
    o.decM = Field(line, 48, 49);
    o.decS = Field(line, 51, 55);
    // Taken from the character itself, because "-00" as a number has lost its sign.
    o.south = line[44] == '-';
    return true;
}

void ephem::SortObservations(std::vector<OcObservation>& observations)
{
    std::stable_sort(observations.begin(), observations.end(), [](const OcObservation& a, const OcObservation& b) {
        return a.key.compare(0, kKeyLength, b.key, 0, kKeyLength) < 0;
    });
}

std::string ephem::OcReportText(const std::string& report, const OcEphemeris& ephemeris,
                                const std::function<bool(double)>& progress, bool& complete)
{
    complete = true;
    std::string out = kHeading;
    const std::size_t len = report.size();
    const bool table = len >= 80 && len < kTableLimit;
    std::vector<OcObservation> observations;

    std::size_t pos = 0;
    while (pos < len) {
        // After a stop a sorted table consists of its heading only, since its rows are written
        // after the sort; the unsorted form keeps the lines already done.
        if (progress && !progress(static_cast<double>(pos) / static_cast<double>(len))) {
            complete = false;
            return out;
        }
        std::size_t end = pos;
        // A line longer than 100000 characters is cut there, and its remainder is treated as the
        // next line.
        while (end < len && end - pos < kLongestLine && report[end] != '\r' && report[end] != '\n')
            ++end;
        const std::string line = report.substr(pos, std::min(end - pos, kUsedCharacters));
        pos = end;
        // Runs of line ends are passed over together, so CR LF pairs and blank lines yield no
        // observations. Each round moves pos by at least one character, which ends the loop.
        for (std::size_t skipped = 0; pos < len && skipped < kSkippedLineEnds + 1 &&
                                      (report[pos] == '\r' || report[pos] == '\n');
             ++skipped)
            ++pos;

        OcObservation o;
        if (!ReadOcObservation(line, o))
            continue;
        // Without number and designation there is nothing to ask the ephemeris for, and the
        // observation stays not found.
        if (!o.object.empty()) {
            const int day = static_cast<int>(std::trunc(o.day));
            double ra = 0, dec = 0;
            if (ephemeris(o.object, o.station, static_cast<int>(o.year), static_cast<int>(o.month), day,
                          (o.day - day) * 24.0, ra, dec) == 0) {
                const double observedRa = o.raH + o.raM / 60.0 + o.raS / 3600.0;
                double observedDec = std::fabs(o.decD) + std::fabs(o.decM) / 60.0 + std::fabs(o.decS) / 3600.0;
                if (o.south)
                    observedDec = -observedDec;
                // Near 0 h the two places may stand on either side of it.
                const double dRa = std::remainder(observedRa - ra * astro::Deg / 15.0, 24.0);
                // Hours become arc seconds of a great circle: 1 s of right ascension is 15 arc
                // seconds, and at declination 60 degrees only 7.5. The difference was reduced to
                // -12..12 h before, so 23.9999 h against 0.0001 h counts as -0.0002 h.
                o.ocRa = dRa * 15.0 * 3600.0 * std::cos(observedDec * astro::Rad);
                o.ocDec = (observedDec - dec * astro::Deg) * 3600.0;
                o.found = true;
            }
        }
        if (!table) {
            out += ObservationLine(o);
            continue;
        }
        // Station and field lead the key, which puts the observations of one object from one
        // station next to each other, in order of date. The grouping after the sort relies on
        // this.
        if (o.found)
            o.key = o.station + o.field + platform::Format("%4.0f%2.0f%9.6f", o.year, o.month, o.day);
        else {
            // The letter z sorts behind digits and capitals, so the lines not found gather at the
            // end.
            o.key.assign(kKeyLength, 'z');
            o.year = -1;
        }
        observations.push_back(std::move(o));
    }
    if (!table)
        return out;

    SortObservations(observations);
    const std::size_t n = observations.size();
    // The first indices of the night and of the object still open; each moves to k + 1 when its
    // group is closed.
    std::size_t nightStart = 0, objectStart = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const OcObservation& o = observations[k];
        std::string text = ObservationLine(o);
        if (!o.found) {
            out += text;
            nightStart = objectStart = k + 1;
            continue;
        }
        // Null at the end of the list and before an observation not found, so that both close the
        // open night and object.
        const OcObservation* next = k + 1 < n && observations[k + 1].found ? &observations[k + 1] : nullptr;
        const bool sameGroup = next && next->field + next->station == o.field + o.station;
        // A night ends at a gap of more than 6 hours between neighbours, not at a total length.
        // Days 1.9, 2.1 and 2.3 form one night although they span 0.4 day; 2.9 would start
        // another.
        if (!sameGroup || std::fabs(TimeOf(*next) - TimeOf(o)) > 0.25) {
            std::vector<const OcObservation*> night;
            for (std::size_t j = nightStart; j <= k; ++j)
                night.push_back(&observations[j]);
            text += Block(night, "Internal") + "\r\n";
            nightStart = k + 1;
        }
        if (!sameGroup) {
            // The object's own block appears only when its first and last observations lie more
            // than 6 hours apart; otherwise it would mostly repeat the night's figures.
            if (std::fabs(TimeOf(o) - TimeOf(observations[objectStart])) > 0.25) {
                std::vector<const OcObservation*> object;
                for (std::size_t j = objectStart; j <= k; ++j)
                    object.push_back(&observations[j]);
                const std::string block = Block(object, "External");
                text += block.empty() ? "\r\n\r\n" : "\r\n\r\n" + block + "\r\n\r\n";
            }
            objectStart = k + 1;
        }
        out += text;
    }
    return out;
}

bool EphemerisEngine::WriteOcReport()
{
    LoadAll();
    std::string report;
    if (!platform::ReadWholeFile(platform::ResultsFolder() + "MpcReport.txt", report))
        return false;
    platform::CProgressTracker tracker;
    bool complete = true;
    const std::string text = ephem::OcReportText(
        report,
        [this](const std::string& object, const std::string& station, int year, int month, int day, double hours,
               double& ra, double& dec) {
            // The observation's own station, for this call only.
            m_bUseReportObservatory = 1;
            // The copy writes three characters and no terminator. The flag set before it makes
            // this code count and is cleared right after the computation.
            station.copy(m_reportObservatoryCode, 3);
            double magnitude = 0;
            const int result = ComputeEphemeris(object, year, month, day, hours, ra, dec, magnitude);
            m_bUseReportObservatory = 0;
            return result;
        },
        [&tracker](double fraction) { return tracker.Step(fraction) != 0; }, complete);
    // An unwritten table ends the command with its file error, so that the
    // earlier table is not shown as this one.
    platform::ReplaceFileAtomically(platform::DataFolder() + "O-C.txt", text);
    // A stopped run has still replaced "O-C.txt" with its partial text; it returns false, as a
    // report that cannot be read does.
    return complete;
}

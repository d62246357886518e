// Places of the engine: the observer on the Earth, the planets, the Moon and
// the Sun from DE405, the catalogue objects with light time, and the lookup
// of an object by its designation.
#include "ephem/EphemerisEngine.h"

#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "astro/EquatorialVectors.h"
#include "astro/MpcDesignations.h"
#include "ephem/TextFields.h"
#include "settings/Properties.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kAu = 149597870.691;               // km
constexpr double kLightSpeed = 299792.458;          // km/s
constexpr double kGauss = 0.01720209895;
constexpr double kMoonEarthMassRatio = 0.01230003827771912;
constexpr double kFlattening = 1.0 / 298.257222101;
// Equatorial radius SiteVector gets through ObserverPosition; kPlanetRadius goes with the planet
// path instead, so the two paths place the same site a few metres apart.
constexpr double kObserverRadius = 6378.137;        // km
constexpr double kPlanetRadius = 6378.14;           // km
// Largest change of a component between two passes, as a fraction of the distance, at which
// LightTimeLoop stops.
constexpr double kLightTimeConverged = 4.62962962962963e-10;
constexpr int kLightTimePasses = 100;
constexpr double kJ2000 = 2451545.0;

// The whole number at the start of text as atoi reads it (blanks, a sign,
// digits); 0 when there is none. Saturates instead of overflowing.
long long LeadingNumber(const char* text, std::size_t length)
{
    std::size_t i = 0;
    while (i < length && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long n = 0;
    // The cap is applied after each digit, so n * 10 stays near 1e12 at most and cannot overflow.
    // Reading stops at the first other character: "2006FN" gives 2006.
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
        n = std::min(n * 10 + (text[i] - '0'), 100000000000LL);
    return negative ? -n : n;
}

// The value of one base-62 digit, -1 for any other character.
int Base62Value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 36;
    return -1;
}

// The number of a catalogue row from its 5-character code: numbers from
// 620000 on carry '~' and four base-62 digits. -1 when the code holds none.
long long CodeNumber(const char* code)
{
    // Each digit counts 62 times the one to its right: "~000z" gives 620000 + 61 = 620061. One
    // character outside the base-62 set voids the whole code.
    if (code[0] == '~') {
        long long n = 0;
        for (int k = 1; k < 5; ++k) {
            const int v = Base62Value(code[k]);
            if (v < 0)
                return -1;
            n = n * 62 + v;
        }
        return 620000 + n;
    }
    // The last four characters give the units to thousands, and the first one gives the
    // ten-thousands: digits 0 to 9, then A to Z from 100000, then a to z from 360000. "A0345"
    // gives 345 + 100000 = 100345. Any other first character adds nothing.
    long long n = LeadingNumber(code + 1, 4);
    const char c = code[0];
    if (c >= '0' && c <= '9')
        n += 10000LL * (c - '0');
    else if (c >= 'A' && c <= 'Z')
        n += 100000LL + 10000LL * (c - 'A');
    else if (c >= 'a' && c <= 'z')
        n += 360000LL + 10000LL * (c - 'a');
    return n;
}

// Up to eight characters as one key (equal texts, equal keys).
std::uint64_t PackedKey(const char* text, int length)
{
    std::uint64_t key = 0;
    // The cast to unsigned char matters where char is signed: a byte above 127 would otherwise
    // extend to set bits over all the characters before it.
    for (int k = 0; k < length; ++k)
        key = key << 8 | static_cast<unsigned char>(text[k]);
    return key;
}

// The first row of a (key, row) table sorted by key and row; -1 when the
// key is not there.
template <class Key>
long long FirstRowOf(const std::vector<std::pair<Key, int>>& table, Key key)
{
    // Row -1 sorts before each real row, so the search lands on the lowest row with this key.
    // Where several rows share a key, the earliest one in the catalogue wins.
    const auto it = std::lower_bound(table.begin(), table.end(), std::make_pair(key, -1));
    return it != table.end() && it->first == key ? it->second : -1;
}

// Indexed by the DE405 body number, which is also minus the designation less one: "-4" gives index
// 3, Mars. The empty entry belongs to "-3", which ComputeEphemeris refuses.
const char* const kBodyNames[kDeBodies] = {" Mercury", " Venus", "", " Mars", " Jupiter", " Saturn",
                                           " Uranus", " Neptune", " Pluto", " Moon", " Sun"};

// Vectors here keep x, y, z in elements 1 to 3; element 0 is not used.
double Length3(const double v[4])
{
    return VectorLength(v[1], v[2], v[3]);
}

// The minor-planet magnitude law: observer-to-object d (length delta),
// observer-to-Sun s, Sun-to-object distance r; g = 1 for comets.
double MagnitudeLaw(const double d[4], double delta, const double s[4], double r, double H, bool comet,
                    double lnStep)
{
    const double R = Length3(s);
    // Cosine of the angle at the observer between the object and the Sun. The next step turns it
    // into the phase angle at the object: with R = 1, delta = 1, r = 2 and cosEps = -1
    // (opposition) it gives (1 + 1) / 2 = 1, a phase angle of zero and so g = 1.
    const double cosEps = (d[1] * s[1] + d[2] * s[2] + d[3] * s[3]) / (delta * R);
    // Rounding can carry the cosine of the phase angle past +-1.
    const double cosPhase = std::clamp((delta - R * cosEps) / r, -1.0, 1.0);
    const double g = comet ? 1.0 : std::cos(std::acos(cosPhase) / 2.0);
    return H + 1.0 - std::log(g * g / (delta * delta * r * r)) / lnStep;
}

// The light-time iteration: target(tau, position) gives the target's
// position [AU] tau seconds before the instant; d receives target minus
// observer. At most 100 passes. False when the target cannot be placed.
template <class Target>
bool LightTimeLoop(const Target& target, const double observer[4], double d[4])
{
    // The first pass has tau = 0, the geometric place. As p starts at zero, that pass sees a
    // change of at least 1 / sqrt(3), so it cannot count as converged and the target is placed at
    // least twice.
    double tau = 0, p[4] = {}, position[4] = {};
    for (int pass = 0; pass < kLightTimePasses; ++pass) {
        if (!target(tau, position))
            return false;
        for (int k = 1; k <= 3; ++k)
            d[k] = position[k] - observer[k];
        const double delta = Length3(d);
        double change = 0;
        for (int k = 1; k <= 3; ++k) {
            change = std::max(change, std::fabs(d[k] - p[k]) / delta);
            p[k] = d[k];
        }
        // AU to km to seconds: a distance of 1 AU gives about 499 s. The next pass asks for the
        // target that much earlier.
        tau = delta * kAu / kLightSpeed;
        if (change <= kLightTimeConverged)
            break;
    }
    // Running out of passes is not a failure: d then holds the last approximation.
    return true;
}

} // namespace

// Direction of (x, y) in radians, counted from the x axis through a full circle. The arctangent
// covers only half a circle, so the signs of x and y choose what to add: (-1, -1) gives 45 + 180 =
// 225 degrees, (1, -1) gives -45 + 360 = 315 degrees.
double FullCircleAngle(double x, double y)
{
    // On the y axis y / x cannot be formed, so the sign of y decides alone; the zero vector gives
    // 0.
    if (x == 0.0) {
        if (y > 0.0)
            return astro::pi / 2.0;
        if (y < 0.0)
            return 3.0 * astro::pi / 2.0;
        return 0.0;
    }
    double a = std::atan(y / x);
    if (x < 0.0)
        a += astro::pi;
    else if (y < 0.0)
        a += 2.0 * astro::pi;
    return a;
}

double VectorLength(double x, double y, double z)
{
    return std::sqrt(x * x + y * y + z * z);
}

// Right ascension and declination come out in radians, the length in the unit of the input. The
// vector must not be zero, as the declination divides by the length.
void VectorToRaDec(double x, double y, double z, double& ra, double& dec, double& length)
{
    ra = FullCircleAngle(x, y);
    length = VectorLength(x, y, z);
    dec = std::asin(z / length);
}

void EphemerisEngine::LoadAll()
{
    // Once per run, also when there is no "obscode.txt" to build the
    // observatory table from.
    if (m_bAllLoaded)
        return;
    // The flag goes up before the loaders run, so a later call does not repeat them, whatever came
    // of the first attempt.
    m_bAllLoaded = true;
    LoadObservatoryCodes();
    LoadDe405();
    InstallOrbitCatalog();
    InstallCometCatalog();
    LoadTaiUtc();
}

// Gives the Earth's centre in AU. DE405 holds the Earth-Moon barycentre and the geocentric Moon,
// so the Earth is found by stepping back from the barycentre, away from the Moon, by m / (1 + m)
// of the Moon's vector. With m = 0.0123 that is about 0.01215, or some 4670 km for a Moon at
// 384400 km. On failure earth is left as it was.
bool EphemerisEngine::EarthPosition(double jd, double earth[4])
{
    double emb[4] = {}, moon[4] = {}, v[4] = {};
    if (!BodyStateJd(jd, kDeEarthMoonBarycentre, emb, v) || !BodyStateJd(jd, kDeMoon, moon, v))
        return false;
    for (int k = 1; k <= 3; ++k)
        earth[k] = (emb[k] - moon[k] * kMoonEarthMassRatio / (kMoonEarthMassRatio + 1.0)) / kAu;
    return true;
}

// Site in km (the unit of a) in axes that turn with the Earth: x towards longitude 0 on the
// equator, z towards the pole. An observatory code found in the table takes precedence over the
// latitude, longitude and height of the settings. SiteToJ2000 must follow before the vector can be
// added to an Earth position.
void EphemerisEngine::SiteVector(double a, bool precise, double site[4]) const
{
    const CProperties* s = m_pSettings;
    // The code is compared as three characters, so a shorter one from the settings keeps blanks at
    // its end.
    char code[3] = {' ', ' ', ' '};
    if (m_bUseReportObservatory)
        std::memcpy(code, m_reportObservatoryCode, 3);
    else if (s)
        std::memcpy(code, s->m_strMpcCode.data(), std::min<std::size_t>(3, s->m_strMpcCode.size()));
    const int row = FindObservatory(code);
    if (row >= 0) {
        const std::size_t r = static_cast<std::size_t>(row);
        // The table holds longitudes in degrees and the site's distances from the axis and from
        // the equator plane in units of a. These are used as they stand, so precise has no effect
        // on this branch.
        const double L = m_pObsLongitude[r] * astro::Rad;
        site[1] = a * m_pObsRhoCos[r] * std::cos(L);
        site[2] = a * m_pObsRhoCos[r] * std::sin(L);
        site[3] = a * m_pObsRhoSin[r];
        return;
    }
    // Without settings the site stays at latitude 0, longitude 0 and height 0.
    double phi = 0, lambda = 0, h = 0;
    if (s) {
        // The fields count as magnitudes and the flag alone carries the sign. That lets a site
        // half a degree south be entered as 0 degrees 30 minutes, where a sign on the degrees
        // would be lost.
        phi = (std::abs(s->m_nLatDeg) + std::abs(s->m_nLatMin) / 60.0 + std::abs(s->m_nLatSec) / 3600.0) * astro::Rad;
        if (!s->m_bLatPositive)
            phi = -phi;
        lambda = (std::abs(s->m_nLonDeg) + std::abs(s->m_nLonMin) / 60.0 + std::abs(s->m_nLonSec) / 3600.0) *
                 astro::Rad;
        if (!s->m_bLonPositive)
            lambda = -lambda;
        // The height is set in metres; the radii are in km.
        h = s->m_dHeight / 1000.0;
    }
    const double e2 = 2.0 * kFlattening - kFlattening * kFlattening;
    const double sinPhi = std::sin(phi), cosPhi = std::cos(phi);
    double rxy, rz;
    if (precise) {
        const double n = (a + h) / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
        rxy = (n + (1.5678 + 0.0136 * cosPhi * cosPhi) * h * 1e-7) * cosPhi;
        rz = ((1.0 - e2) * n + (1.5678 - 0.0136 * cosPhi * cosPhi) * h * 1e-7) * sinPhi;
    } else {
        // n runs along the vertical from the ellipsoid to the Earth's axis, and the factor 1 - e2
        // shortens it to the part above the equator plane. At the equator this gives rxy = a + h,
        // at the pole rz = a * (1 - f) + h, about 6356.755 km + h.
        const double n = a / std::sqrt(1.0 - e2 * sinPhi * sinPhi);
        rxy = (n + h) * cosPhi;
        rz = ((1.0 - e2) * n + h) * sinPhi;
    }
    site[1] = rxy * std::cos(lambda);
    site[2] = rxy * std::sin(lambda);
    site[3] = rz;
}

void EphemerisEngine::SiteToJ2000(double jdTt, double site[4]) const
{
    // The Earth turns by the sidereal time of UT (not of TT), into the
    // equator of the date; precession then carries the site to J2000.
    const double jdUtc = jdTt - (UtcToTt(jdTt) - jdTt);
    // Longitude 0 is passed because the site vector already contains the longitude; a second one
    // here would turn the site twice. The factor 15 takes hours to degrees.
    const double theta = astro::LocalSiderealTimeJd(jdUtc, 0.0) * 15.0 * astro::Rad;
    const double x = site[1] * std::cos(theta) - site[2] * std::sin(theta);
    const double y = site[1] * std::sin(theta) + site[2] * std::cos(theta);
    site[1] = x;
    site[2] = y;
    astro::PrecessVectorInPlace((jdTt - kJ2000) / 36525.0, 0.0, site[1], site[2], site[3]);
}

// Observer in AU on the axes of J2000, as Earth's centre plus site. Only mode 1 works out jd from
// the calendar arguments; otherwise jd is taken as given and they are ignored, which is why
// QuickPosition can pass zeros. jd is in TT, as SiteToJ2000 expects.
bool EphemerisEngine::ObserverPosition(int year, int month, int day, double hours, double jd,
                                       double position[4], int mode)
{
    if (mode == 1)
        jd = astro::JulianDate(day, month, year, hours);
    double earth[4] = {};
    if (!EarthPosition(jd, earth))
        return false;
    double site[4] = {};
    SiteVector(kObserverRadius, true, site);
    SiteToJ2000(jd, site);
    for (int k = 1; k <= 3; ++k)
        position[k] = earth[k] + site[k] / kAu;
    return true;
}

// Place of a catalogue object with light time; object counts from 1 and hours are in TT. The three
// results are written only on success.
bool EphemerisEngine::ApparentPlace(int year, int month, int day, double hours, int object, double& ra,
                                    double& dec, double& magnitude)
{
    if (object < 1 || object > m_nObjects)
        return false;
    const double jd = astro::JulianDate(day, month, year, hours);
    double O[4] = {};
    if (!ObserverPosition(year, month, day, hours, jd, O, 0))
        return false;
    double P[4] = {}, S[4] = {}, d[4] = {};
    // P and S are captured by reference, so after the loop they hold the object and the Sun of the
    // last pass. The magnitude below then uses the same instant as d.
    const auto target = [&](double tau, double position[4]) {
        if (!BarycentricPosition(year, month, day, hours - tau / 3600.0, object, P, S))
            return false;
        std::copy(P, P + 4, position);
        return true;
    };
    if (!LightTimeLoop(target, O, d))
        return false;
    double a = 0, dc = 0, delta = 0;
    VectorToRaDec(d[1], d[2], d[3], a, dc, delta);

    const std::size_t row = static_cast<std::size_t>(object - 1);
    const bool comet = ephem::IsCometLetter(m_ppCode[row][4]);
    double s[4] = {}, ps[4] = {};
    for (int k = 1; k <= 3; ++k) {
        s[k] = S[k] - O[k];
        ps[k] = P[k] - S[k];
    }
    const double r = Length3(ps);
    double m = MagnitudeLaw(d, delta, s, r, m_pAbsMagnitude[row], comet, m_dLnMagnitudeStep);
    // The slope table can be shorter than the catalogue; comets beyond its end get no slope term.
    // At r = 1 AU the term is zero.
    if (comet && row < m_pCometSlope.size())
        m += m_pCometSlope[row] * std::log10(r);
    ra = a;
    dec = dc;
    magnitude = m;
    return true;
}

// Fast place from the row's own elements by two-body motion, without light time or perturbations.
// It serves elliptic orbits only. The results are written only on success.
bool EphemerisEngine::QuickPosition(double jd, int object, double& ra, double& dec, double& magnitude)
{
    if (object < 1 || object > m_nObjects)
        return false;
    const std::size_t row = static_cast<std::size_t>(object - 1);
    const RowElements el = ElementsOfRow(row);
    // Written as negated comparisons so that NaN elements are refused as well.
    if (!(el.e < 1.0) || !(el.a > 0.0))
        return false;
    const double t0 = astro::JulianDate(el.day, el.month, el.year, 0.0);
    // Kepler's third law in days: a = 1 gives 2 pi / k, about 365.257 days, and a = 4 gives eight
    // times that.
    const double period = std::sqrt(4.0 * astro::pi * astro::pi * el.a * el.a * el.a / (kGauss * kGauss));
    // Steps back from the epoch of the elements to a perihelion passage. M below is then the mean
    // anomaly of the epoch plus the motion since, not reduced to one turn.
    const double tp = t0 - el.M * period / (2.0 * astro::pi);
    const double M = (jd - tp) * 2.0 * astro::pi / period;
    const double E = SolveKepler(M, el.e, 1e-13);
    // The half-angle formula gives -pi to pi; negative values are moved up one turn.
    double nu = 2.0 * std::atan(std::sqrt((1.0 + el.e) / (1.0 - el.e)) * std::tan(E / 2.0));
    if (nu < 0)
        nu += 2.0 * astro::pi;
    double h[4] = {};
    ElementsToPosition(h[1], h[2], h[3], kGauss, el.a, el.e, el.w, el.node, el.i, nu);
    astro::EclipticToEquatorialInPlace(h[1], h[2], h[3], 0.0);
    double sun[4] = {}, v[4] = {};
    if (!BodyStateJd(jd, kDeSun, sun, v))
        return false;
    // The observer is the same for all objects of one instant, so he is worked out once and kept
    // until jd moves by 1e-9 day, about 0.09 ms. The cache is keyed on the instant alone, not on
    // the site.
    if (std::fabs(m_dObserverCacheJd - jd) >= 1e-9) {
        double O[4] = {};
        if (!ObserverPosition(0, 0, 0, 0.0, jd, O, 0))
            return false;
        std::copy(O, O + 4, m_observerCache);
        m_dObserverCacheJd = jd;
    }
    double d[4] = {}, s[4] = {};
    for (int k = 1; k <= 3; ++k) {
        // Observer to Sun, then Sun to object, adds up to observer to object. The Sun comes in km,
        // the rest is in AU.
        s[k] = sun[k] / kAu - m_observerCache[k];
        d[k] = h[k] + s[k];
    }
    double a = 0, dc = 0, delta = 0;
    VectorToRaDec(d[1], d[2], d[3], a, dc, delta);
    ra = a;
    dec = dc;
    // The comet flag is fixed to false, so the phase factor applies to each object and no comet
    // slope is added, unlike in ApparentPlace.
    magnitude = MagnitudeLaw(d, delta, s, Length3(h), m_pAbsMagnitude[row], false, m_dLnMagnitudeStep);
    return true;
}

// Vector in AU from the observer to a DE405 body, with light time; body counts from 0. The site
// uses the plain ellipsoid formula and kPlanetRadius. The observer stays fixed at the requested
// instant while only the body moves back by tau.
bool EphemerisEngine::PlanetApparentVector(int year, int month, int day, double hours, int body, double d[4])
{
    if (body < 0 || body >= kDeBodies)
        return false;
    const double jd = astro::JulianDate(day, month, year, hours);
    double observer[4] = {}, earth[4] = {};
    SiteVector(kPlanetRadius, false, observer);
    SiteToJ2000(jd, observer);
    if (!EarthPosition(jd, earth))
        return false;
    for (int k = 1; k <= 3; ++k)
        observer[k] = earth[k] + observer[k] / kAu;
    // DE405 gives the Moon geocentric: it is placed at t - tau on the Earth
    // of t - tau, so that the observer's own motion during the light time
    // stays out of the place (no aberration), as for the planets.
    const auto planet = [&](double tau, double position[4]) {
        const double jdEmitted = astro::JulianDate(day, month, year, hours - tau / 3600.0);
        // centre stays zero for bodies other than the Moon, whose positions already share the
        // origin of the Earth's.
        double B[4] = {}, v[4] = {}, centre[4] = {};
        if (!BodyStateJd(jdEmitted, body, B, v))
            return false;
        if (body == kDeMoon && !EarthPosition(jdEmitted, centre))
            return false;
        for (int k = 1; k <= 3; ++k)
            position[k] = centre[k] + B[k] / kAu;
        return true;
    };
    return LightTimeLoop(planet, observer, d);
}

bool EphemerisEngine::PlanetApparentPlace(int year, int month, int day, double hours, int body, double& ra,
                                          double& dec)
{
    double d[4] = {};
    if (!PlanetApparentVector(year, month, day, hours, body, d))
        return false;
    double len = 0;
    VectorToRaDec(d[1], d[2], d[3], ra, dec, len);
    return true;
}

// Builds three sorted tables over the catalogue: by number, by 5-character code and by the
// 7-character designation in the name field. The lookups below call it first, so it must stay
// cheap when nothing has changed.
void EphemerisEngine::PrepareDesignationIndex()
{
    DesignationIndex& x = m_designationIndex;
    const std::size_t rows = static_cast<std::size_t>(std::max(m_nObjects, 0));
    const char* codes = rows ? m_ppCode[0] : nullptr;
    const char* names = rows ? m_ppName[0] : nullptr;
    // A change is recognised by the row count and the addresses of the two text blocks, not by the
    // text itself.
    if (x.rows == m_nObjects && x.codes == codes && x.names == names)
        return;
    x.numbers.clear();
    x.codes5.clear();
    x.names7.clear();
    x.codes5.reserve(rows);
    x.names7.reserve(rows);
    for (std::size_t row = 0; row < rows; ++row) {
        const int r = static_cast<int>(row);
        const char* code = m_ppCode[row];
        // A blank fifth character marks a row without a number. It stays out of the number table
        // but is still found by code or designation.
        if (code[4] != ' ')
            x.numbers.emplace_back(CodeNumber(code), r);
        x.codes5.emplace_back(PackedKey(code, 5), r);
        // The designation starts at the second character of the name field.
        x.names7.emplace_back(PackedKey(m_ppName[row] + 1, 7), r);
    }
    // Pairs sort by key and then by row, the order FirstRowOf relies on for its search and for
    // picking the earliest row.
    std::sort(x.numbers.begin(), x.numbers.end());
    std::sort(x.codes5.begin(), x.codes5.end());
    std::sort(x.names7.begin(), x.names7.end());
    x.rows = m_nObjects;
    x.codes = codes;
    x.names = names;
}

// Row counted from 0, or -1; ApparentPlace wants this plus 1.
long long EphemerisEngine::RowOfNumber(long long number)
{
    PrepareDesignationIndex();
    return FirstRowOf(m_designationIndex.numbers, number);
}

long long EphemerisEngine::RowOfCode(const char* code)
{
    PrepareDesignationIndex();
    return FirstRowOf(m_designationIndex.codes5, PackedKey(code, 5));
}

// Exactly seven characters are read from seven, with no regard to a terminator, so the caller must
// make sure they are there.
long long EphemerisEngine::RowOfPackedDesignation(const char* seven)
{
    PrepareDesignationIndex();
    return FirstRowOf(m_designationIndex.names7, PackedKey(seven, 7));
}

// Takes UTC and returns 0 on success, 2 when the object is unknown or cannot be placed, 3 for a
// year outside 1950 to 2050. The form of the designation selects one lookup and there is no second
// try with another, so the order of the tests matters. On failure the results and m_strObjectName
// stay as they were.
int EphemerisEngine::ComputeEphemeris(const std::string& designation, int year, int month, int day, double hours,
                                      double& ra, double& dec, double& magnitude)
{
    if (year < 1950 || year > 2050)
        return 3;
    const double jd = astro::JulianDate(day, month, year, hours);
    // From here on hours are TT and may pass 24; an offset of 65.184 s adds about 0.0181. jd keeps
    // the UTC value.
    hours += (UtcToTt(jd) - jd) * 24.0;

    const std::string& t = designation;
    const std::size_t len = t.size();
    const long long n = LeadingNumber(t.data(), len);
    const char first = len ? t[0] : '\0';
    const char last = len ? t[len - 1] : '\0';
    // Positions outside the text give '\0', which fails the letter tests below without a length
    // check.
    auto at = [&](std::size_t k1) { return k1 >= 1 && k1 <= len ? t[k1 - 1] : '\0'; };  // 1-based
    const std::size_t rows = static_cast<std::size_t>(m_nObjects);
    auto rowName = [&](std::size_t row) { return std::string(m_ppName[row], 19); };

    long long found = -1;
    std::string name;
    if ((ephem::IsCometLetter(last) && len <= 5) || (ephem::IsCometLetter(first) && len >= 8)) {
        std::string padded = t;
        // Comet numbers are stored with leading zeros, so "73P" becomes "0073P" and its first four
        // characters are compared with the code.
        if (padded.size() < 5)
            padded.insert(0, 5 - padded.size(), '0');
        for (std::size_t row = 0; row < rows && found < 0; ++row) {
            const char* code = m_ppCode[row];
            if (!ephem::IsCometLetter(code[4]))
                continue;
            // A blank fourth character marks a comet without a number; it is matched by the seven
            // characters after the leading letter.
            if (code[3] == ' ') {
                if (len >= 8 && row < m_ppCometDesignation.size() &&
                    std::memcmp(t.data() + 1, m_ppCometDesignation[row], 7) == 0)
                    found = static_cast<long long>(row);
            } else if (std::memcmp(padded.data(), code, 4) == 0) {
                found = static_cast<long long>(row);
            }
        }
        if (found >= 0)
            name = rowName(static_cast<std::size_t>(found));
    } else if (n >= 1921 && n <= 2049 && len >= 6 && at(5) >= 'A' && at(5) <= 'z' && at(6) >= 'A' &&
               at(6) <= 'Z') {
        // Digits after the two letters count the cycles: none in "2006FN", 12 in "2006FN12". The
        // packed form has two characters for them, the first in base 62 and the second decimal, so
        // 61 * 10 + 9 = 619 is the highest it can hold.
        const long long cycle = len > 6 ? LeadingNumber(t.data() + 6, len - 6) : 0;
        const std::string packed = cycle >= 0 && cycle < 620
                                       ? astro::PackProvisionalDesignation(static_cast<int>(n), at(5), at(6),
                                                                           static_cast<int>(cycle))
                                       : std::string();
        if (packed.size() == 7)
            found = RowOfPackedDesignation(packed.data());
    } else if ((first == 'J' || first == 'K') && len >= 7) {
        found = RowOfPackedDesignation(t.data());
    } else if (n > 0) {
        found = RowOfNumber(n);
        if (found >= 0)
            name = rowName(static_cast<std::size_t>(found));
    } else if (len == 5 &&
               ((first >= 'A' && first <= 'z' &&
                 std::all_of(t.begin() + 1, t.end(), [](char c) { return c >= '0' && c <= '9'; })) ||
                (first == '~' && std::all_of(t.begin() + 1, t.end(), [](char c) { return Base62Value(c) >= 0; })))) {
        found = RowOfCode(t.data());
        if (found >= 0)
            name = rowName(static_cast<std::size_t>(found));
    } else {
        // What is left are the DE405 bodies, "-1" for Mercury to "-11" for the Sun. Empty or
        // unreadable text has n = 0 and ends here too.
        if (n < -11 || n > -1 || n == -3)
            return 2;
        const int body = static_cast<int>(-n - 1);
        double a = 0, d = 0;
        if (!PlanetApparentPlace(year, month, day, hours, body, a, d))
            return 2;
        name = kBodyNames[body];
        // Padded to 19 characters, the width of the catalogue names.
        name.resize(19, ' ');
        m_strObjectName = name;
        ra = a;
        dec = d;
        magnitude = 0.0;
        return 0;
    }
    if (found < 0)
        return 2;
    // Locals take the place first, so the caller's variables are untouched if ApparentPlace fails.
    double a = 0, d = 0, m = 0;
    if (!ApparentPlace(year, month, day, hours, static_cast<int>(found) + 1, a, d, m))
        return 2;
    m_strObjectName = name;
    ra = a;
    dec = d;
    magnitude = m;
    return 0;
}

// Runs one provisional designation through the whole chain of packing, index, light time and
// magnitude. The place and the return code are dropped; what can remain is the designation index
// and a changed m_strObjectName.
void EphemerisEngine::RunSelfTest()
{
    double ra = 0, dec = 0, magnitude = 0;
    ComputeEphemeris("2006FN", 2006, 2, 20, 12.0, ra, dec, magnitude);
}

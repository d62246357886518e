/*
 * Places the Sun and planets from three sources: trigonometric series, Chebyshev segments for
 * Pluto, and a table of mean orbits that serves as Pluto's fallback and gives the velocities. The
 * first two yield J2000 ecliptic vectors, which PrecessionMatrixEcliptic(0, T) turns to the
 * equinox of date. The Sun is the negated Earth vector, and the equatorial position is built on
 * it. The perturbation accumulator at the end stands apart: Start must fill its tables before
 * AddTerm, and the order of the terms matters.
 */
#include "astro/SunPlanets.h"

#include <algorithm>
#include <cmath>

#include "astro/AstroConstants.h"
#include "astro/Kepler.h"
#include "astro/Matrix3.h"
#include "astro/Numerics.h"
#include "astro/PlanetTheoryTables.inc"
#include "astro/Precession.h"

namespace astro {

namespace {

// Julian millennia per Julian century: the theory's time argument is T / 10.
constexpr double kMillenniaPerCentury = 0.1;

// Sum over k of tau^k sum A cos(B + C tau), Horner's scheme over k.
double EvaluateVsop(const VsopSeries (&series)[6], double tau)
{
    double total = 0.0;
    // From the highest power down, so each pass multiplies the earlier sums by tau once more: with
    // S1 and S0 alone, total becomes S1, then S1 * tau + S0. A series with count 0 adds nothing
    // but still takes its multiplication.
    for (int k = 5; k >= 0; --k) {
        double sum = 0.0;
        for (int j = 0; j < series[k].count; ++j) {
            const VsopTerm& t = series[k].terms[j];
            sum += t.a * std::cos(t.b + t.c * tau);
        }
        total = total * tau + sum;
    }
    return total;
}

// Heliocentric position of VSOP body index 0..7 (Mercury..Neptune) in the
// ecliptic and equinox of date.
Vector3 VsopPosition(int index, double T)
{
    const double tau = T * kMillenniaPerCentury;
    const double L = EvaluateVsop(kVsopSeries[index][0], tau);
    const double B = EvaluateVsop(kVsopSeries[index][1], tau);
    const double R = EvaluateVsop(kVsopSeries[index][2], tau);
    return PrecessionMatrixEcliptic(0.0, T) * Vector3(SphericalCoords(L, B, R));
}

// Pluto from its Chebyshev segments (J2000 ecliptic), or from the mean orbit
// outside their span.
Vector3 PlutoPosition(double T)
{
    const double jd = 2451545.0 + 36525.0 * T;
    const double offset = jd - kPlutoFirstJd;
    const double end = kPlutoSegments * kPlutoSegmentDays;
    // Written as a negated test so that a NaN time also goes to the mean orbit and never reaches
    // the cast to int below.
    if (!(offset >= 0.0 && offset < end))
        return UnperturbedPlanetPosition(9, T);
    // The min keeps the index inside the table should the quotient round up to kPlutoSegments just
    // before the end of the span.
    const int segment = std::min(static_cast<int>(offset / kPlutoSegmentDays), kPlutoSegments - 1);
    // Maps the segment onto [-1, 1), the range of the Chebyshev polynomials: its first instant
    // gives -1, its middle 0.
    const double x = 2.0 * (offset - segment * kPlutoSegmentDays) / kPlutoSegmentDays - 1.0;
    double xyz[3];
    for (int axis = 0; axis < 3; ++axis) {
        // Clenshaw's recurrence.
        const double* a = kPlutoChebyshev[segment][axis];
        double b1 = 0.0, b2 = 0.0;
        // Runs from the highest coefficient down to a[1]; a[0] is added afterwards with full
        // weight, not halved. With a[1] alone non-zero, b1 ends as a[1], b2 as 0, and the result
        // is x * a[1] + a[0].
        for (int n = 10; n >= 1; --n) {
            const double b0 = 2.0 * x * b1 - b2 + a[n];
            b2 = b1;
            b1 = b0;
        }
        xyz[axis] = x * b1 - b2 + a[0];
    }
    return PrecessionMatrixEcliptic(0.0, T) * Vector3(xyz[0], xyz[1], xyz[2]);
}

// Mean elements of J2000: a [AU], e, M0 [deg], n [deg / century], i, Omega,
// varpi [deg].
struct MeanElements {
    double a, e, M0, n, i, Omega, varpi;
};
// The row index is the body number, so row 0 is a filler that UnperturbedPlanetState turns away
// before the lookup.
constexpr MeanElements kMeanElements[10] = {
    {0, 0, 0, 0, 0, 0, 0},
    {0.387099, 0.205634, 174.7947, 149472.6738, 7.0048, 48.331, 77.4552},
    {0.723332, 0.006773, 50.4071, 58517.8149, 3.3946, 76.68, 131.5718},
    {1.0, 0.016709, 357.5256, 35999.372, 0.0, 174.876, 102.94},
    {1.523692, 0.093405, 19.3879, 19140.3023, 1.8496, 49.557, 336.059},
    {5.204267, 0.048775, 18.8185, 3033.6272, 1.3046, 100.4908, 15.5576},
    {9.582018, 0.055723, 320.3477, 1213.8664, 2.4852, 113.6427, 89.6567},
    {19.229412, 0.044406, 142.9559, 426.9282, 0.7726, 73.9893, 170.531},
    {30.103658, 0.011214, 267.7649, 217.9599, 1.768, 131.7942, 37.4435},
    {39.26423, 0.244672, 15.0233, 146.3183, 17.1514, 110.2867, 224.0499},
};

} // namespace

Vector3 PlanetPosition(unsigned body, double T)
{
    switch (body) {
    case 1:
    case 2:
        return VsopPosition(static_cast<int>(body) - 1, T);
    case 3:
        // SunPosition negates the Earth's series vector, and this second negation restores it, so
        // the two results are exact opposites.
        return -SunPosition(T);
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        return VsopPosition(static_cast<int>(body) - 1, T);
    case 9:
        return PlutoPosition(T);
    default:
        return Vector3();
    }
}

Vector3 SunPosition(double T)
{
    return -VsopPosition(2, T);
}

void UnperturbedPlanetState(unsigned body, double T, Vector3& position, Vector3& velocity)
{
    // The body is unsigned, so a negative number passed in wraps to a large one and also ends
    // here.
    if (body == 0 || body > 9) {
        position = Vector3();
        velocity = Vector3();
        return;
    }
    const MeanElements& el = kMeanElements[body];
    // Not reduced to one turn: for the Earth at T = 0.01 it is 359.99372 + 357.5256 = 717.51932
    // degrees.
    const double M = (el.n * T + el.M0) * Rad;
    Vector3 r, v;
    EllipticMotion(GM_Sun, M, el.a, el.e, r, v);
    // The third angle is the perihelion's distance from the node, for Jupiter 15.5576 - 100.4908 =
    // -84.9332 degrees. The precession is added to the node alone; the perihelion is counted from
    // the node and so advances with it.
    const Matrix3 orientation =
        OrbitOrientationMatrix((el.Omega + 1.397 * T) * Rad, el.i * Rad, (el.varpi - el.Omega) * Rad);
    position = orientation * r;
    velocity = orientation * v;
}

// Computes the velocity too and drops it; a caller that needs both saves a second orbit solution
// by calling UnperturbedPlanetState.
Vector3 UnperturbedPlanetPosition(unsigned body, double T)
{
    Vector3 r, v;
    UnperturbedPlanetState(body, T, r, v);
    return r;
}

Vector3 UnperturbedPlanetVelocity(unsigned body, double T)
{
    Vector3 r, v;
    UnperturbedPlanetState(body, T, r, v);
    return v;
}

Vector3 SunEquatorialPosition(double T)
{
    // Applied from right to left: ecliptic of date, mean equator, true equator. All three factors
    // must take the same T.
    return NutationMatrix(T) * EclipticToEquatorialMatrix(T) * SunPosition(T);
}

void LowPrecisionSunRaDec(double T, double& ra, double& dec)
{
    const double M = pi2 * FloorFraction(0.993133 + 99.997361 * T);
    // The sum is in turns: M / pi2 brings the anomaly back to turns, and 1296000 is the number of
    // arc seconds in a turn.
    const double L =
        pi2 * FloorFraction(0.7859453 + M / pi2 + (6893.0 * std::sin(M) + 72.0 * std::sin(2.0 * M) + 6191.2 * T) /
                                                      1296000.0);
    // The obliquity is held at its J2000 value; the minus sign turns from the ecliptic to the
    // equator. Radius 1 is enough, as only the direction is used.
    const Vector3 equatorial = RotationX(-23.43929111 * Rad) * Vector3(SphericalCoords(L, 0.0, 1.0));
    ra = equatorial.Spherical(0);
    dec = equatorial.Spherical(1);
}

// The tables grow outwards from index 0, each entry from its neighbour by one addition of angles.
// The phase phi enters through C and S only. Entries outside the requested ranges are not
// refreshed, so later terms must stay within them.
template <int Half>
void BasicPerturbationSeries<Half>::Start(double T_, double M, int iMin, int iMax, double m, int jMin, int jMax,
                                          double phi)
{
    iMin = std::max(iMin, -Half);
    jMin = std::max(jMin, -Half);
    iMax = std::min(iMax, Half);
    jMax = std::min(jMax, Half);
    dl = db = dr = 0.0;
    T = T_;
    cosM = std::cos(M);
    sinM = std::sin(M);
    double* C0 = C + Half; // C0[I] is C[I] of the index range -Half..Half
    double* S0 = S + Half;
    C0[0] = std::cos(phi);
    S0[0] = std::sin(phi);
    for (int I = 0; I < iMax; ++I)
        AddAngles(C0[I], S0[I], cosM, sinM, C0[I + 1], S0[I + 1]);
    for (int I = 0; I > iMin; --I)
        AddAngles(C0[I], S0[I], cosM, -sinM, C0[I - 1], S0[I - 1]);
    double* c0 = c + Half;
    double* s0 = s + Half;
    c0[0] = 1.0;
    s0[0] = 0.0;
    c0[1] = c0[-1] = std::cos(m);
    s0[1] = std::sin(m);
    s0[-1] = -s0[1];
    for (int i = 1; i < jMax; ++i)
        AddAngles(c0[i], s0[i], c0[1], s0[1], c0[i + 1], s0[i + 1]);
    for (int i = -1; i > jMin; --i)
        AddAngles(c0[i], s0[i], c0[-1], s0[-1], c0[i - 1], s0[i - 1]);
}

// u and v hold the cosine and sine of the last argument, already multiplied by the powers of T
// applied so far. Terms of one argument must therefore come as iT 0, 1, 2 without a gap: an iT 2
// straight after iT 0 would carry T, not T squared.
template <int Half>
void BasicPerturbationSeries<Half>::AddTerm(int I, int i, int iT, double dlc, double dls, double drc, double drs,
                                            double dbc, double dbs)
{
    if (iT == 0) {
        AddAngles(C[I + Half], S[I + Half], c[i + Half], s[i + Half], u, v);
    } else {
        u *= T;
        v *= T;
    }
    dl = (dlc * u + dls * v) + dl;
    dr = (drc * u + drs * v) + dr;
    db = (dbc * u + dbs * v) + db;
}

// The member bodies are visible in this source only, so another value of Half needs its own
// instantiation here.
template class BasicPerturbationSeries<16>;
template class BasicPerturbationSeries<10>;

} // namespace astro

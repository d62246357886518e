#pragma once
// Positions of the Sun and the major planets. T is in Julian centuries of
// TT since J2000, T = (MJD - 51544.5) / 36525; positions are ecliptic,
// referred to the mean ecliptic and equinox of date, in AU.
//
// Bodies: 0 Sun, 1 Mercury, 2 Venus, 3 Earth, 4 Mars, 5 Jupiter, 6 Saturn,
// 7 Uranus, 8 Neptune, 9 Pluto.
//
// Mercury to Neptune and the Earth come from the planetary theory VSOP87
// (version B), truncated so that the longitude and latitude stay within 0.5"
// and the radius within 2.5e-6 of the full series over 1800-2200, then turned
// from the J2000 ecliptic to that of date. Pluto comes from Chebyshev segments
// fitted to DE405 over 1959-12-10 to 2060 (within 0.05"); outside that span
// from its mean orbit (UnperturbedPlanetPosition(9)), which is about 2' off
// around 1950, 25' in 1900 and 20'-40' over 2070-2100.
#include "astro/Vector3.h"

namespace astro {

// Heliocentric ecliptic position of a body [AU]: 0 and any body above 9 give
// the zero vector, 3 is exactly -SunPosition(T).
Vector3 PlanetPosition(unsigned body, double T);

// Geocentric ecliptic position of the Sun [AU]: the negated heliocentric
// Earth.
Vector3 SunPosition(double T);

// Heliocentric ecliptic position [AU] and velocity [AU/day] of a body 1 to 9
// from mean Keplerian elements of J2000, the node advanced by the general
// precession (1.397 degrees a century) so that the result is referred to the
// equinox of date; body 0 (or above 9) gives two zero vectors. Accurate to
// about a degree: the light-time correction and rough places use it.
void UnperturbedPlanetState(unsigned body, double T, Vector3& position, Vector3& velocity);
Vector3 UnperturbedPlanetPosition(unsigned body, double T);
Vector3 UnperturbedPlanetVelocity(unsigned body, double T);

// The Sun's geocentric position in the true equator and equinox of date:
// NutationMatrix(T) x EclipticToEquatorialMatrix(T) x SunPosition(T).
Vector3 SunEquatorialPosition(double T);

// The Sun's equatorial direction of date from a short series (about 1'):
// right ascension and declination in radians.
void LowPrecisionSunRaDec(double T, double& ra, double& dec);

// Accumulator of a perturbation series in the mean anomalies of a body (M)
// and one perturbing planet (m): the cosines and sines of phi + I M and i m
// come from the addition theorem, one trigonometric call pair per anomaly.
// Sums: longitude and latitude in arc seconds, radius in the theory's units.
// Half is the largest |I| and |i| of the tables.
template <int Half>
class BasicPerturbationSeries {
public:
    // Fills the tables for I in [iMin, iMax] and i in [jMin, jMax] (clamped
    // to -Half..Half) and clears the sums.
    void Start(double T, double M, int iMin, int iMax, double m, int jMin, int jMax, double phi);
    // Adds one term of (I, i). iT 0 takes the argument phi + I M + i m; iT 1
    // and 2 repeat the argument of the term before, times T once more.
    void AddTerm(int I, int i, int iT, double dlc, double dls, double drc, double drs, double dbc, double dbs);
    double DeltaLongitude() const { return dl; }
    double DeltaRadius() const { return dr; }
    double DeltaLatitude() const { return db; }

private:
    double T = 0.0;
    double cosM = 1.0, sinM = 0.0;
    double C[2 * Half + 1] = {}, S[2 * Half + 1] = {};
    double c[2 * Half + 1] = {}, s[2 * Half + 1] = {};
    double dl = 0.0, db = 0.0, dr = 0.0;
    double u = 0.0, v = 0.0;
};

// The planetary theories' accumulator: indices -16..16.
using PerturbationSeries = BasicPerturbationSeries<16>;

// The solar theory's accumulator: no phase (its tables start from 1, cos M,
// sin M, which phi = 0 gives bit for bit), indices -10..10.
class SolarPerturbationSeries : public BasicPerturbationSeries<10> {
public:
    void Start(double T, double M, int iMin, int iMax, double m, int jMin, int jMax)
    {
        BasicPerturbationSeries<10>::Start(T, M, iMin, iMax, m, jMin, jMax, 0.0);
    }
};

extern template class BasicPerturbationSeries<16>;
extern template class BasicPerturbationSeries<10>;

} // namespace astro

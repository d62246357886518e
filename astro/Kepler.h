#pragma once
// Two-body motion: Kepler's equation for elliptic, hyperbolic and
// near-parabolic orbits, positions and velocities on them, the orientation of
// the orbital plane and the orbital elements from one state or two positions.
// Lengths in AU, times in days, angles in radians, GM in AU^3 / day^2.
//
// The iterations never fail: when one runs out of steps it writes its
// convergence message (" Convergence problems in <routine>" and a line end) to
// the standard error stream and returns its last value. Elliptic inputs need
// 0 <= e < 1, hyperbolic ones e > 1; the arguments are not checked.
#include "astro/Matrix3.h"
#include "astro/Vector3.h"

namespace astro {

// Eccentric anomaly E of the mean anomaly M (reduced to [0, 2 pi) first) and
// eccentricity e: Newton's method from E = M (e < 0.8) or E = pi, at most 15
// steps, until |E - e sin E - M| <= 100 eps.
double EccAnom(double M, double e);

// Hyperbolic anomaly H of the mean anomaly M: Newton's method on
// e sinh H - H = M, at most 15 steps.
double HypAnom(double M, double e);

// Position and velocity in the orbital plane, x towards the pericentre, of an
// ellipse of semi-major axis a at mean anomaly M.
void EllipticMotion(double GM, double M, double a, double e, Vector3& r, Vector3& v);

// The same on a hyperbola (a taken by its absolute value) at time t for the
// pericentre time t0.
void HyperbolicMotion(double GM, double t0, double t, double a, double e, Vector3& r, Vector3& v);

// The Stumpff functions by their series: c1 = sum (-x)^j / (2j + 1)!,
// c2 = sum (-x)^j / (2j + 2)!, c3 = sum (-x)^j / (2j + 3)!.
void StumpffSeries(double x, double& c1, double& c2, double& c3);

// Position and velocity in the orbital plane on a near-parabolic orbit of
// perihelion distance q (at most 15 steps).
void Parab(double GM, double t0, double t, double q, double e, Vector3& r, Vector3& v);

// Position and velocity on any conic of perihelion distance q and pericentre
// time t0, turned by the orientation matrix (OrbitOrientationMatrix) into the
// reference plane of the elements (the ecliptic).
void KeplerPosition(double GM, double t0, double t, double q, double e, const Matrix3& orientation, Vector3& r,
                    Vector3& v);

// RotationZ(-Omega) x RotationX(-i) x RotationZ(-omega): from the orbital plane
// (x towards the pericentre) to the reference plane.
Matrix3 OrbitOrientationMatrix(double Omega, double i, double omega);

// Elliptic elements from a position and velocity: semi-major axis a,
// eccentricity e, inclination i, node Omega, argument of pericentre omega and
// mean anomaly M (Omega, omega and M in [0, 2 pi)).
void ElementsFromState(double GM, const Vector3& r, const Vector3& v, double& a, double& e, double& i,
                       double& Omega, double& omega, double& M);

// Elements of the conic through two positions ra (at ta) and rb (at tb) that
// lie less than 180 degrees apart: pericentre time tp, perihelion distance q,
// eccentricity e, inclination i, node Omega and argument of pericentre omega.
void ElementsFromTwoPositions(double GM, double ta, double tb, const Vector3& ra, const Vector3& rb, double& tp,
                              double& q, double& e, double& i, double& Omega, double& omega);

// Ratio eta of the orbital sector to the triangle between ra and rb for the
// modified time tau = sqrt(GM) |tb - ta| (secant method, at most 30 steps).
double FindEta(const Vector3& ra, const Vector3& rb, double tau);

// The function of eta whose root FindEta seeks (Gauss's sector-to-triangle
// equation in the parameters m and l).
double SectorTriangleEquation(double eta, double m, double l);

} // namespace astro

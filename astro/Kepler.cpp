/*
 * Computes positions and velocities on Kepler orbits, and orbital elements from observed motion.
 * KeplerPosition picks the elliptic, hyperbolic or near-parabolic solution, each worked out in the
 * orbital plane, and turns the result with the caller's matrix, such as that of
 * OrbitOrientationMatrix. In the other direction, ElementsFromState starts from one position and
 * velocity, and ElementsFromTwoPositions from two positions, through FindEta and
 * SectorTriangleEquation. Angles are in radians, and GM sets the units of length and time.
 */
#include "astro/Kepler.h"

#include "astro/AstroConstants.h"
#include "astro/Numerics.h"

#include <cmath>
#include <iostream>

namespace astro {

namespace {
constexpr double kTolerance = 100.0 * eps_mach;

// Only writes the message: the iteration that calls it goes on with its latest value, so its
// caller cannot tell from the result that the step limit was reached.
void ReportConvergence(const char* routine)
{
    std::cerr << " Convergence problems in " << routine << std::endl;
}
} // namespace

double EccAnom(double M, double e)
{
    const int maxSteps = 15;
    M = FloorModulo(M, pi2);
    // For large e the slope 1 - e cos E is close to 0 near E = 0 and a Newton step from there
    // could overshoot; at pi the slope is 1 + e.
    double E = (e < 0.8) ? M : pi;
    int step = 0;
    double f;
    do {
        f = E - e * std::sin(E) - M;
        E = E - f / (1.0 - e * std::cos(E));
        ++step;
        if (step == maxSteps) {
            ReportConvergence("EccAnom");
            break;
        }
    } while (std::fabs(f) > kTolerance);
    // f belongs to the value before the last correction, so the E returned is one Newton step
    // beyond the one tested.
    return E;
}

double HypAnom(double M, double e)
{
    const int maxSteps = 15;
    // The start is found for |M| and then given the sign of M, since H has the sign of M. Needs e
    // > 1; the 1.8 keeps the logarithm finite at M = 0.
    double H = std::log(2.0 * std::fabs(M) / e + 1.8);
    if (M < 0.0)
        H = -H;
    int step = 0;
    double f;
    do {
        f = e * std::sinh(H) - H - M;
        H = H - f / (e * std::cosh(H) - 1.0);
        ++step;
        if (step == maxSteps) {
            ReportConvergence("HypAnom");
            break;
        }
    } while (std::fabs(f) > kTolerance * (1.0 + std::fabs(H + M)));
    return H;
}

// The x axis points to perihelion: M = 0 gives r = (a(1 - e), 0, 0) with the velocity along y.
// Needs a > 0 and e < 1.
void EllipticMotion(double GM, double M, double a, double e, Vector3& r, Vector3& v)
{
    const double k = std::sqrt(GM / a);
    const double E = EccAnom(M, e);
    const double cosE = std::cos(E), sinE = std::sin(E);
    const double fac = std::sqrt((1.0 - e) * (1.0 + e));
    const double rho = 1.0 - e * cosE;
    r = Vector3(a * (cosE - e), a * fac * sinE, 0.0);
    v = Vector3(-k * sinE / rho, k * fac * cosE / rho, 0.0);
}

void HyperbolicMotion(double GM, double t0, double t, double a, double e, Vector3& r, Vector3& v)
{
    // Accepts the semi-major axis of a hyperbola with either sign.
    a = std::fabs(a);
    const double k = std::sqrt(GM / a);
    const double Mh = k * (t - t0) / a;
    const double H = HypAnom(Mh, e);
    const double coshH = std::cosh(H), sinhH = std::sinh(H);
    const double fac = std::sqrt((e + 1.0) * (e - 1.0));
    const double rho = e * coshH - 1.0;
    r = Vector3(a * (e - coshH), a * fac * sinhH, 0.0);
    v = Vector3(-k * sinhH / rho, k * fac * coshH / rho, 0.0);
}

// Sums the three series in one pass, each term made from the one before. For x = 0 a single pass
// leaves 1, 1/2 and 1/6; a negative x serves hyperbolic orbits with the same loop.
void StumpffSeries(double x, double& c1, double& c2, double& c3)
{
    c1 = c2 = c3 = 0.0;
    double add = 1.0;
    double n = 1.0;
    do {
        c1 += add;
        add /= (2.0 * n);
        c2 += add;
        add /= (2.0 * n + 1.0);
        c3 += add;
        add *= -x;
        n += 1.0;
    } while (std::fabs(add) >= kTolerance);
}

// Solves a parabola-like cubic again and again, correcting fac and E2 for the distance of e from
// 1. With e = 1, E2 stays 0 and the first pass is final.
void Parab(double GM, double t0, double t, double q, double e, Vector3& r, Vector3& v)
{
    const int maxSteps = 15;
    double E2 = 0.0;
    double fac = 0.5 * e;
    const double k = std::sqrt(GM / (q * (1.0 + e)));
    const double tau = std::sqrt(GM) * (t - t0);
    double u = 0.0, u2 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
    int step = 0;
    while (true) {
        const double E20 = E2;
        const double A = 1.5 * std::sqrt(fac / (q * q * q)) * tau;
        const double B = std::pow(std::sqrt(A * A + 1.0) + A, 1.0 / 3.0);
        // This u is the real root of u^3 + 3u = 2A: A = 2 gives B = 1.618 and u = 1, and 1 + 3 =
        // 4. A negative A, before perihelion, gives a negative u.
        u = B - 1.0 / B;
        u2 = u * u;
        E2 = u2 * (1.0 - e) / fac;
        StumpffSeries(E2, c1, c2, c3);
        fac = 3.0 * e * c3;
        ++step;
        if (step == maxSteps) {
            ReportConvergence("Parab");
            break;
        }
        if (std::fabs(E2 - E20) < kTolerance)
            break;
    }
    const double R = q * (1.0 + u2 * c2 * e / fac);
    const double x = q * (1.0 - u2 * c2 / fac);
    const double y = q * std::sqrt((1.0 + e) / fac) * u * c1;
    r = Vector3(x, y, 0.0);
    v = Vector3(-k * y / R, k * (x / R + e), 0.0);
}

void KeplerPosition(double GM, double t0, double t, double q, double e, const Matrix3& orientation, Vector3& r,
                    Vector3& v)
{
    const double delta = std::fabs(1.0 - e);
    // The inverse of the semi-major axis, which stays finite for a parabola. With e = 1 it is 0, M
    // is 0 and Parab is chosen, so 1.0 / invax is not evaluated.
    const double invax = delta / q;
    const double tau = std::sqrt(GM) * (t - t0);
    const double M = tau * std::sqrt(invax * invax * invax);
    Vector3 rOrb, vOrb;
    // |M|: before perihelion M is negative, and the near-parabolic series does
    // not converge far from perihelion on either side.
    if (std::fabs(M) < 0.1 && delta < 0.1)
        Parab(GM, t0, t, q, e, rOrb, vOrb);
    else if (e < 1.0)
        EllipticMotion(GM, M, 1.0 / invax, e, rOrb, vOrb);
    else
        HyperbolicMotion(GM, t0, t, 1.0 / invax, e, rOrb, vOrb);
    r = orientation * rOrb;
    v = orientation * vOrb;
}

Matrix3 OrbitOrientationMatrix(double Omega, double i, double omega)
{
    // The rightmost factor acts first: the argument of perihelion within the plane, then the
    // inclination, then the node. The angles are negated because the matrix leads from the orbital
    // plane back to the reference frame.
    return RotationZ(-Omega) * RotationX(-i) * RotationZ(-omega);
}

void ElementsFromState(double GM, const Vector3& r, const Vector3& v, double& a, double& e, double& i,
                       double& Omega, double& omega, double& M)
{
    const Vector3 h = Cross(r, v);
    const double hx = h.Component(0), hy = h.Component(1), hz = h.Component(2);
    const double rx = r.Component(0), ry = r.Component(1), rz = r.Component(2);
    const double H = Norm(h);
    Omega = std::atan2(hx, -hy);
    i = std::atan2(std::sqrt(hx * hx + hy * hy), hz);
    const double u = std::atan2(rz * H, -rx * hy + ry * hx);
    const double R = Norm(r);
    // From the energy of the orbit: with R = 1 and v^2 = GM it gives a = 1. The steps below need
    // an ellipse, as a negative a makes the square root of GM * a a NaN.
    a = 1.0 / (2.0 / R - Dot(v, v) / GM);
    const double eCosE = 1.0 - R / a;
    const double eSinE = Dot(r, v) / std::sqrt(GM * a);
    const double e2 = eCosE * eCosE + eSinE * eSinE;
    e = std::sqrt(e2);
    const double E = std::atan2(eSinE, eCosE);
    M = E - eSinE;
    const double nu = std::atan2(std::sqrt(1.0 - e2) * eSinE, eCosE - e2);
    // The angle from the node to the body less the true anomaly leaves the argument of perihelion.
    omega = u - nu;
    if (Omega < 0.0)
        Omega += pi2;
    if (omega < 0.0)
        omega += pi2;
    if (M < 0.0)
        M += pi2;
}

void ElementsFromTwoPositions(double GM, double ta, double tb, const Vector3& ra, const Vector3& rb, double& tp,
                              double& q, double& e, double& i, double& Omega, double& omega)
{
    const double sa = Norm(ra), sb = Norm(rb);
    const Vector3 ea = ra / sa;
    // The part of rb at right angles to ra. The two positions must not lie on one line through the
    // centre, or s0 is 0 and the plane is undefined.
    const Vector3 r0 = rb - Dot(rb, ea) * ea;
    const double s0 = Norm(r0);
    const Vector3 e0 = r0 / s0;
    const Vector3 R = Cross(ea, e0);

    i = pi / 2.0 - R.Spherical(1);
    Omega = FloorModulo(R.Spherical(0) + pi / 2.0, pi2);
    double u;
    // With i = 0 the normal R has no x or y component and the general formula would be atan2(0,
    // 0), so the angle is counted from the x axis.
    if (i == 0.0)
        u = std::atan2(ra.Component(1), ra.Component(0));
    else
        u = std::atan2(e0.Component(0) * R.Component(1) - e0.Component(1) * R.Component(0),
                       -ea.Component(0) * R.Component(1) + ea.Component(1) * R.Component(0));

    const double tau = std::sqrt(GM) * std::fabs(tb - ta);
    const double eta = FindEta(ra, rb, tau);
    // sa * s0 is twice the area of the triangle between the positions; eta scales it to the
    // orbit's sector, whose area per time gives p.
    const double pRoot = sa * s0 * eta / tau;
    const double p = pRoot * pRoot;

    const double cosDnu = Dot(rb, ea) / sb;
    const double sinDnu = s0 / sb;
    const double ecosNu = p / sa - 1.0;
    // Comes from p / r = 1 + e cos nu written for both positions and solved for e sin nu at the
    // first.
    const double esinNu = (ecosNu * cosDnu - (p / sb - 1.0)) / sinDnu;
    e = std::sqrt(ecosNu * ecosNu + esinNu * esinNu);
    const double nu = std::atan2(esinNu, ecosNu);
    omega = FloorModulo(u - nu, pi2);

    q = p / (1.0 + e);
    const double a = q / (1.0 - e);
    // a is negative for a hyperbola, hence the absolute value.
    const double n = std::sqrt(GM / std::fabs(a * a * a));

    double M;
    if (e < 1.0) {
        const double E = std::atan2(std::sqrt((1.0 - e) * (1.0 + e)) * esinNu, ecosNu + e * e);
        M = E - e * std::sin(E);
    } else {
        const double sinhH = std::sqrt((e - 1.0) * (e + 1.0)) * esinNu / (e + e * ecosNu);
        M = e * sinhH - std::log(sinhH + std::sqrt(1.0 + sinhH * sinhH));
    }
    // For an ellipse E lies within -pi..pi, so tp is the perihelion nearest to ta; a negative M
    // puts it after ta.
    tp = ta - M / n;
}

// Finds the ratio of sector to triangle by the secant method, from an estimate and a second point
// 0.1 above it.
double FindEta(const Vector3& ra, const Vector3& rb, double tau)
{
    const int maxSteps = 30;
    const double sa = Norm(ra), sb = Norm(rb);
    const double kappa = std::sqrt(2.0 * (sa * sb + Dot(ra, rb)));
    const double m = tau * tau / (kappa * kappa * kappa);
    const double l = (sa + sb) / (2.0 * kappa) - 0.5;
    // Above this bound w stays below 1, as the arc sine in SectorTriangleEquation requires.
    const double etaMin = std::sqrt(m / (l + 1.0));

    double eta2 = (12.0 + 10.0 * std::sqrt(1.0 + (44.0 / 9.0) * m / (l + 5.0 / 6.0))) / 22.0;
    double eta1 = eta2 + 0.1;
    double F1 = SectorTriangleEquation(eta1, m, l);
    double F2 = SectorTriangleEquation(eta2, m, l);
    int step = 0;
    // The test also keeps the divisor F2 - F1 away from 0.
    while (std::fabs(F2 - F1) > kTolerance) {
        double d = -F2 * (eta2 - eta1) / (F2 - F1);
        double eta3;
        // Halve the step until it stays above eta_min, where the equation is defined.
        do {
            eta3 = eta2 + d;
            d /= 2.0;
        } while (eta3 <= etaMin);
        const double F3 = SectorTriangleEquation(eta3, m, l);
        ++step;
        if (step == maxSteps) {
            ReportConvergence("FindEta");
            return eta3;
        }
        eta1 = eta2;
        F1 = F2;
        eta2 = eta3;
        F2 = F3;
    }
    return eta2;
}

double SectorTriangleEquation(double eta, double m, double l)
{
    const double w = m / (eta * eta) - l;
    double W;
    // The closed forms below tend to 0/0 as w nears 0, so a series takes over; at w = 0 it gives
    // 4/3.
    if (std::fabs(w) < 0.1) {
        double a = 4.0 / 3.0;
        W = a;
        double n = 0.0;
        do {
            n += 1.0;
            a = a * w * (n + 2.0) / (n + 1.5);
            W += a;
        } while (std::fabs(a) >= kTolerance);
    } else if (w > 0.0) {
        const double g = 2.0 * std::asin(std::sqrt(w));
        const double sg = std::sin(g);
        W = (2.0 * g - std::sin(2.0 * g)) / (sg * sg * sg);
    } else {
        const double g = 2.0 * std::log(std::sqrt(-w) + std::sqrt(1.0 - w));
        const double sg = std::sinh(g);
        W = (std::sinh(2.0 * g) - 2.0 * g) / (sg * sg * sg);
    }
    return 1.0 - eta + (w + l) * W;
}

} // namespace astro

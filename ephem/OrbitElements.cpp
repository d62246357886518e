// Kepler's equation and the state of an orbit from its elements, as the
// orbit propagation and the screening positions use them.
#include "ephem/EphemerisEngine.h"

#include "astro/AstroConstants.h"

#include <cmath>
#include <limits>

namespace {

// Whether an update from before to after moved the value by at most 2 ulp:
// further updates only wander in the last bits.
bool MovedAtMostTwoUlp(double before, double after)
{
    // The spacing of doubles at 1.0 is about 2.2e-16, so a move of up to 4.4e-16 counts as settled
    // there; a NaN never does.
    const double magnitude = std::fabs(before);
    const double ulp = std::nextafter(magnitude, std::numeric_limits<double>::infinity()) - magnitude;
    return std::fabs(after - before) <= 2.0 * ulp;
}

} // namespace

// Newton's method on E - e sin E = M, in radians, for e below 1. E belongs to M reduced to one
// turn, so whole revolutions are dropped.
double EphemerisEngine::SolveKepler(double M, double e, double tolerance)
{
    if (!std::isfinite(M) || !std::isfinite(e))
        return std::nan("");
    // Taking off one turn at a time from M = 1e9 would need some 160 million passes. fmod keeps
    // the sign, so the loop below still lifts a negative remainder.
    if (std::fabs(M) > 1e6)
        M = std::fmod(M, astro::pi2);
    while (M < 0)
        M += astro::pi2;
    while (M > astro::pi2)
        M -= astro::pi2;
    // With a high e the slope 1 - e cos E is almost zero near E = 0, and a step from a small M
    // could overshoot widely; pi avoids that.
    double E = e < 0.8 ? M : astro::pi;
    for (int update = 0; update < 10000; ++update) {
        const double f = E - e * std::sin(E) - M;
        if (std::fabs(f) <= tolerance)
            break;
        const double next = E - f / (1.0 - e * std::cos(E));
        const bool settled = MovedAtMostTwoUlp(E, next);
        E = next;
        if (settled)
            break;
    }
    return E;
}

double EphemerisEngine::SolveKeplerHyperbolic(double M, double e, double tolerance)
{
    // For large |M|, sinh H is close to exp(H) / 2, hence the logarithm. The 1.8 keeps it finite
    // and M = 0 starts at about 0.59.
    double H = std::log(2.0 * std::fabs(M) / e + 1.8);
    if (M < 0)
        H = -H;
    for (int update = 0; update < 10000; ++update) {
        const double f = e * std::sinh(H) - H - M;
        const double next = H - f / (e * std::cosh(H) - 1.0);
        const bool settled = MovedAtMostTwoUlp(H, next);
        H = next;
        if (std::fabs(f) <= tolerance * (std::fabs(M + H) + 1.0) || settled || !std::isfinite(H))
            break;
    }
    return H;
}

void EphemerisEngine::ElementsToState(double& x, double& y, double& z, double& vx, double& vy, double& vz, double k,
                                      double a, double e, double w, double node, double i, double nu)
{
    // A hyperbola (e above 1) needs a negative a here, or p turns negative and its square root is
    // NaN.
    const double p = a * (1.0 - e * e);
    const double r = p / (1.0 + e * std::cos(nu));
    const double u = w + nu;
    const double cn = std::cos(node), sn = std::sin(node), ci = std::cos(i), si = std::sin(i);
    const double cu = std::cos(u), su = std::sin(u);
    // X, Y, Z form the unit vector towards the object; the brackets in the velocity are the unit
    // vector 90 degrees ahead of it in the orbit plane.
    const double X = cn * cu - ci * sn * su;
    const double Y = sn * cu + ci * cn * su;
    const double Z = si * su;
    x = r * X;
    y = r * Y;
    z = r * Z;
    const double vr = k * e * std::sin(nu) / std::sqrt(p);
    const double vt = k * std::sqrt(p) / r;
    vx = vr * X + vt * (-cn * su - ci * sn * cu);
    vy = vr * Y + vt * (-sn * su + ci * cn * cu);
    vz = vr * Z + vt * (si * cu);
}

void EphemerisEngine::ElementsToPosition(double& x, double& y, double& z, double k, double a, double e, double w,
                                         double node, double i, double nu)
{
    double vx, vy, vz;
    ElementsToState(x, y, z, vx, vy, vz, k, a, e, w, node, i, nu);
}

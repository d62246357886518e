/*
 * Checks the two-body routines, from the anomaly solvers through motion on each kind of conic to
 * recovering elements from a state or from two positions. Most checks need no table of expected
 * values: a result is put back into its defining equation, tested against conserved quantities,
 * compared with a second solution, or sent through a round trip. Motion is computed in the orbital
 * plane with the pericentre on the x axis, and an orientation matrix then turns it into space. The
 * iterative solvers report trouble on standard error, so several tests capture that stream and
 * require it to be empty or to hold an exact message.
 */
#include "astro/AstroConstants.h"
#include "astro/Kepler.h"
#include "astro/Numerics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace astro;

namespace {

// Runs f with the standard error stream captured and answers what it wrote.
template <class F>
std::string Stderr(F f)
{
    // Google Test allows one stderr capture at a time, and GetCapturedStderr ends it, so f must
    // not start a capture of its own.
    testing::internal::CaptureStderr();
    f();
    return testing::internal::GetCapturedStderr();
}

double AngleDiff(double a, double b) { return std::remainder(a - b, pi2); }

// Checks the two-body invariants of a state on a conic of perihelion q and
// eccentricity e: vis-viva and the angular momentum.
void ExpectOnConic(const Vector3& r, const Vector3& v, double q, double e, double tol, const std::string& what)
{
    const double R = Norm(r);
    const double v2 = Dot(v, v);
    // v^2 = GM (2 / r - 1 / a) with 1 / a = (1 - e) / q.
    EXPECT_NEAR(v2, GM_Sun * (2.0 / R - (1.0 - e) / q), tol * (v2 + GM_Sun / R)) << what << ": vis-viva";
    // The semi-latus rectum is q (1 + e) for every conic, so h = sqrt(GM q (1 + e)) needs no
    // semi-major axis and also holds for the parabola, where 1 / a is 0.
    EXPECT_NEAR(Norm(Cross(r, v)), std::sqrt(GM_Sun * q * (1.0 + e)), tol * std::sqrt(GM_Sun * q))
        << what << ": angular momentum";
}

} // namespace

TEST(Kepler, EccAnomSolvesKeplersEquation)
{
    const double eccentricities[] = {0.0, 0.1, 0.5, 0.7999, 0.8, 0.95, 0.99, 0.999};
    // Several anomalies lie outside [0, 2 pi) to exercise the reduction, and 6.28 sits just below
    // its upper end.
    const double anomalies[] = {-7.0, -1.0, 0.0, 1e-3, 1.0, 3.0, pi, 5.0, 6.28, 100.0};
    for (double e : eccentricities)
        for (double M : anomalies) {
            double E = 0;
            const std::string err = Stderr([&] { E = EccAnom(M, e); });
            // The solution is expected for the reduced anomaly: M = -7 becomes -7 + 4 pi, about
            // 5.566. Comparing with the raw M would be off by whole turns.
            const double m = FloorModulo(M, pi2);
            EXPECT_NEAR(E - e * std::sin(E), m, 1e-13) << "e " << e << " M " << M;
            EXPECT_EQ(err, "") << "e " << e << " M " << M;
        }
    // A circle: one step, the anomaly reduced to [0, 2 pi).
    EXPECT_EQ(EccAnom(-1.0, 0.0), FloorModulo(-1.0, pi2));
    // 2.5 is already in range, so with e = 0 it must return unchanged.
    EXPECT_EQ(EccAnom(2.5, 0.0), 2.5);
}

TEST(Kepler, HypAnomSolvesTheHyperbolicEquation)
{
    const double eccentricities[] = {1.0001, 1.01, 1.2, 2.0, 5.0};
    const double anomalies[] = {-1e6, -50.0, -1.0, 0.0, 1e-4, 0.5, 10.0, 1e3, 1e12};
    for (double e : eccentricities)
        for (double M : anomalies) {
            double H = 0;
            const std::string err = Stderr([&] { H = HypAnom(M, e); });
            // The tolerance grows with |M| because e sinh H reaches the size of M and carries
            // rounding in proportion: at M = 1e12 and e = 5 it is 0.5. The 1 keeps a floor for M
            // near 0.
            EXPECT_NEAR(e * std::sinh(H) - H, M, 1e-13 * (1.0 + std::fabs(M)) * e) << "e " << e << " M " << M;
            EXPECT_EQ(err, "") << "e " << e << " M " << M;
        }
}

TEST(Kepler, IterationsThatRunOutOfStepsReportOnStandardError)
{
    double E = 0;
    // The whole text is compared, including the leading space and the newline, so rewording the
    // message breaks this test.
    EXPECT_EQ(Stderr([&] { E = EccAnom(1e-6, 0.9999); }), " Convergence problems in EccAnom\n");
    EXPECT_NEAR(E - 0.9999 * std::sin(E), 1e-6, 1e-12) << "the last value comes back";

    double H = 0;
    EXPECT_EQ(Stderr([&] { H = HypAnom(1e-12, 1.000001); }), " Convergence problems in HypAnom\n");
    EXPECT_TRUE(std::isfinite(H));

    Vector3 r, v;
    // With q = 1 and e = 0.9 the semi-major axis is 10 AU and the period about 31.6 years, so
    // 30000 days is more than two revolutions, far outside the near-parabolic region.
    EXPECT_EQ(Stderr([&] { Parab(GM_Sun, 0.0, 30000.0, 1.0, 0.9, r, v); }), " Convergence problems in Parab\n");
}

TEST(Kepler, EllipticMotionKeepsTheTwoBodyInvariants)
{
    struct Case {
        double a, e, M;
    } cases[] = {{1.0, 0.0, 0.3}, {2.77, 0.0785, 1.0}, {1.5, 0.5, 3.0}, {17.8, 0.967, 0.01}, {5.2, 0.3, -2.0}};
    for (const auto& c : cases) {
        Vector3 r, v;
        EllipticMotion(GM_Sun, c.M, c.a, c.e, r, v);
        // ExpectOnConic takes the perihelion distance, which for an ellipse is a (1 - e): a = 1.5
        // and e = 0.5 give 0.75.
        ExpectOnConic(r, v, c.a * (1.0 - c.e), c.e, 1e-13, "ellipse a " + std::to_string(c.a));
        // The motion stays in the orbital plane, so z must be exactly 0.
        EXPECT_EQ(r.Component(2), 0.0);
        // Focus-to-position: x = a (cos E - e) and r = a (1 - e cos E).
        const double E = EccAnom(c.M, c.e);
        EXPECT_NEAR(Norm(r), c.a * (1.0 - c.e * std::cos(E)), 1e-14 * c.a);
    }

    // At pericentre: (a (1 - e), 0, 0) and (0, k sqrt((1 + e) / (1 - e)), 0).
    Vector3 r, v;
    // With e = 0.6 the pericentre lies at x = 2 * 0.4 = 0.8, and the speed factor sqrt(1.6 / 0.4)
    // is 2.
    const double a = 2.0, e = 0.6;
    EllipticMotion(GM_Sun, 0.0, a, e, r, v);
    EXPECT_NEAR(r.Component(0), a * (1 - e), 1e-15);
    EXPECT_EQ(r.Component(1), 0.0);
    EXPECT_NEAR(v.Component(0), 0.0, 0.0);
    EXPECT_NEAR(v.Component(1), std::sqrt(GM_Sun / a) * std::sqrt((1 + e) / (1 - e)), 1e-16);
}

TEST(Kepler, HyperbolicMotionKeepsTheTwoBodyInvariants)
{
    struct Case {
        // The semi-major axis comes with either sign; the checks below use its magnitude, so both
        // conventions must give the same kind of orbit.
        double a, e, dt;
    } cases[] = {{-1.0, 1.5, 10.0}, {2.0, 1.1, -300.0}, {-0.2, 6.0, 5000.0}, {-10.0, 1.01, 0.0}};
    for (const auto& c : cases) {
        Vector3 r, v;
        HyperbolicMotion(GM_Sun, 100.0, 100.0 + c.dt, c.a, c.e, r, v);
        // For a hyperbola q = |a| (e - 1): a = -1 and e = 1.5 give 0.5, and (1 - e) / q in
        // ExpectOnConic is then -1, the 1 / a of an unbound orbit.
        const double q = std::fabs(c.a) * (c.e - 1.0);
        ExpectOnConic(r, v, q, c.e, 1e-13, "hyperbola e " + std::to_string(c.e));
        // Kepler's equation in time: e sinh H - H = n (t - t0).
        const double A = std::fabs(c.a);
        // In the orbital plane y = |a| sqrt(e^2 - 1) sinh H. Inverting it keeps the sign of H,
        // which x, being even in H, could not supply.
        const double H = std::asinh(r.Component(1) / (A * std::sqrt(c.e * c.e - 1.0)));
        EXPECT_NEAR(c.e * std::sinh(H) - H, std::sqrt(GM_Sun / (A * A * A)) * c.dt, 1e-12);
    }
}

TEST(Kepler, StumpffSeriesMatchesTheClosedForms)
{
    for (double x : {-30.0, -2.0, -1e-3, 0.0, 1e-3, 0.5, 2.0, 30.0}) {
        double c1, c2, c3;
        StumpffSeries(x, c1, c2, c3);
        double e1, e2, e3;
        // The closed forms switch from circular to hyperbolic functions as x changes sign, with s
        // the root of |x|. At 0 they become 0 / 0, so the limits 1, 1/2 and 1/6 stand in.
        if (x > 0) {
            const double s = std::sqrt(x);
            e1 = std::sin(s) / s;
            e2 = (1 - std::cos(s)) / x;
            e3 = (s - std::sin(s)) / (x * s);
        } else if (x < 0) {
            const double s = std::sqrt(-x);
            e1 = std::sinh(s) / s;
            e2 = (std::cosh(s) - 1) / -x;
            e3 = (std::sinh(s) - s) / (-x * s);
        } else {
            e1 = 1.0, e2 = 0.5, e3 = 1.0 / 6.0;
        }
        // The closed forms lose digits near 0 themselves; the series does not.
        const double tol = std::fabs(x) < 0.01 ? 1e-9 : 1e-13;
        EXPECT_NEAR(c1, e1, tol * std::fabs(e1)) << "c1 at " << x;
        EXPECT_NEAR(c2, e2, tol * std::fabs(e2)) << "c2 at " << x;
        EXPECT_NEAR(c3, e3, tol * std::fabs(e3)) << "c3 at " << x;
    }
}

TEST(Kepler, ParabAgreesWithTheEllipticAndHyperbolicSolutionsNearPerihelion)
{
    struct Case {
        double q, e, dt;
    } cases[] = {{1.0, 1.0, 50.0},  {0.5, 0.98, 20.0},  {1.2, 0.995, -80.0},
                 {1.0, 1.02, 60.0}, {2.0, 1.0, -400.0}, {0.3, 0.93, 5.0}};
    for (const auto& c : cases) {
        Vector3 r, v;
        const std::string err = Stderr([&] { Parab(GM_Sun, 10.0, 10.0 + c.dt, c.q, c.e, r, v); });
        EXPECT_EQ(err, "");
        ExpectOnConic(r, v, c.q, c.e, 1e-12, "near-parabola e " + std::to_string(c.e));
        // A parabola has no finite semi-major axis, and q / (1 - e) below would divide by zero, so
        // only the invariants check it.
        if (c.e == 1.0)
            continue;
        Vector3 r2, v2;
        // The sign follows the conic: q = 0.5, e = 0.98 gives 25, while q = 1, e = 1.02 gives -50.
        // EllipticMotion then needs a mean anomaly, whereas HyperbolicMotion takes the two times.
        const double a = c.q / (1.0 - c.e);
        if (c.e < 1.0)
            EllipticMotion(GM_Sun, std::sqrt(GM_Sun / (a * a * a)) * c.dt, a, c.e, r2, v2);
        else
            HyperbolicMotion(GM_Sun, 10.0, 10.0 + c.dt, a, c.e, r2, v2);
        EXPECT_LT(Norm(r - r2), 1e-11 * Norm(r)) << "position, e " << c.e << " dt " << c.dt;
        EXPECT_LT(Norm(v - v2), 1e-11 * Norm(v)) << "velocity, e " << c.e << " dt " << c.dt;
    }
}

TEST(Kepler, OrbitOrientationMatrixTurnsThePlaneIntoTheEcliptic)
{
    const Matrix3 id = OrbitOrientationMatrix(0, 0, 0);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_EQ(id(i, j), i == j ? 1.0 : 0.0);

    const double Om = 1.2, inc = 0.4, om = 2.5;
    // The arguments are node, inclination and argument of pericentre, in that order. All three are
    // angles in radians, so a swap would compile unnoticed.
    const Matrix3 p = OrbitOrientationMatrix(Om, inc, om);
    // Columns: towards the pericentre, 90 degrees ahead in the plane, the orbit normal.
    const double P[3] = {std::cos(Om) * std::cos(om) - std::sin(Om) * std::sin(om) * std::cos(inc),
                         std::sin(Om) * std::cos(om) + std::cos(Om) * std::sin(om) * std::cos(inc),
                         std::sin(om) * std::sin(inc)};
    const double W[3] = {std::sin(inc) * std::sin(Om), -std::sin(inc) * std::cos(Om), std::cos(inc)};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(p(k, 0), P[k], 1e-15);
        EXPECT_NEAR(p(k, 2), W[k], 1e-15);
    }
}

TEST(Kepler, KeplerPositionChoosesItsBranch)
{
    // With the identity as orientation the result stays in the orbital plane and can be compared
    // directly with the branch routine.
    const Matrix3 id = IdentityMatrix();
    struct Case {
        double e, dt;
        char branch; // 'p' near-parabolic, 'e' elliptic, 'h' hyperbolic
    } cases[] = {
        {1.0, 1e5, 'p'},  {1.0, -1e5, 'p'},      // delta and M are 0
        {1.05, 10.0, 'p'}, {1.05, 1000.0, 'h'},  // M = 0.0192, 0.192
        {0.95, 10.0, 'p'}, {0.95, 1000.0, 'e'},
        {0.5, 1.0, 'e'},  {2.0, 1.0, 'h'},
        {1.05, -1000.0, 'h'}, {0.95, -1000.0, 'e'}, // before perihelion by |M|
    };
    const double q = 1.0, t0 = 2451545.0;
    for (const auto& c : cases) {
        Vector3 r, v, rb, vb;
        KeplerPosition(GM_Sun, t0, t0 + c.dt, q, c.e, id, r, v);
        // The same arithmetic as the branch itself, so that the results match bit for bit.
        const double invax = std::fabs(1.0 - c.e) / q;
        // M is proportional to the time from perihelion, so at equal e and q a dt of 1000 has a
        // hundred times the M of a dt of 10. This is what moves a case from 'p' to 'e' or 'h'.
        const double M = std::sqrt(GM_Sun) * (t0 + c.dt - t0) * std::sqrt(invax * invax * invax);
        switch (c.branch) {
        case 'p': Parab(GM_Sun, t0, t0 + c.dt, q, c.e, rb, vb); break;
        case 'e': EllipticMotion(GM_Sun, M, 1.0 / invax, c.e, rb, vb); break;
        case 'h': HyperbolicMotion(GM_Sun, t0, t0 + c.dt, 1.0 / invax, c.e, rb, vb); break;
        }
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(r.Component(k), rb.Component(k)) << "e " << c.e << " dt " << c.dt << " branch " << c.branch;
            EXPECT_EQ(v.Component(k), vb.Component(k)) << "e " << c.e << " dt " << c.dt << " branch " << c.branch;
        }
    }

    // The orientation matrix turns both vectors.
    const Matrix3 p = OrbitOrientationMatrix(0.3, 1.1, 4.0);
    Vector3 r, v, ro, vo;
    KeplerPosition(GM_Sun, t0, t0 + 123.0, 2.0, 0.4, p, r, v);
    KeplerPosition(GM_Sun, t0, t0 + 123.0, 2.0, 0.4, id, ro, vo);
    EXPECT_LT(Norm(r - p * ro), 1e-15);
    // Speeds in AU per day are much smaller numbers than distances in AU, hence the tighter
    // absolute bound.
    EXPECT_LT(Norm(v - p * vo), 1e-17);
}

TEST(Kepler, PositionsBeforePerihelionMirrorThoseAfter)
{
    // Before perihelion the mean anomaly is negative; taking the near-parabolic
    // series there far from perihelion gave positions off by up to tenths of an
    // AU. Mirror symmetry: r(t0 - dt) = (x, -y), v(t0 - dt) = (-vx, vy).
    struct Case {
        double e, dt;
    } cases[] = {{0.9, 10000.0}, {0.95, 30000.0}, {1.09, 30000.0}, {0.99, 30000.0}, {1.0, 5000.0}, {0.97, 50.0}};
    for (const auto& c : cases) {
        Vector3 ra, va, rb, vb;
        const std::string err = Stderr([&] {
            // Perihelion at time 0 makes the two times exact negatives of each other, so no date
            // rounding disturbs the symmetry.
            KeplerPosition(GM_Sun, 0.0, c.dt, 1.0, c.e, IdentityMatrix(), ra, va);
            KeplerPosition(GM_Sun, 0.0, -c.dt, 1.0, c.e, IdentityMatrix(), rb, vb);
        });
        EXPECT_EQ(err, "") << "e " << c.e << " dt " << c.dt;
        const double R = Norm(ra);
        EXPECT_NEAR(rb.Component(0), ra.Component(0), 1e-12 * R) << "e " << c.e << " dt " << c.dt;
        EXPECT_NEAR(rb.Component(1), -ra.Component(1), 1e-12 * R) << "e " << c.e << " dt " << c.dt;
        EXPECT_NEAR(vb.Component(0), -va.Component(0), 1e-12 * Norm(va));
        EXPECT_NEAR(vb.Component(1), va.Component(1), 1e-12 * Norm(va));
        ExpectOnConic(rb, vb, 1.0, c.e, 1e-12, "before perihelion");
    }
}

TEST(Kepler, ElementsFromStateRoundTrip)
{
    struct Case {
        // Each case keeps e and i above 0. A circle has no pericentre and an orbit in the
        // reference plane no node, so om or Om could not be recovered there.
        double a, e, i, Om, om, M;
    } cases[] = {
        {2.7675, 0.0784, 10.5834 * Rad, 80.3055 * Rad, 73.5977 * Rad, 77.372 * Rad}, // a main-belt orbit
        {1.0, 0.0167, 0.001, 3.0, 1.8, 6.0},
        {17.83, 0.967, 162.26 * Rad, 58.42 * Rad, 111.33 * Rad, 0.3},                // retrograde, very eccentric
        {5.2, 0.3, 1.3, 0.2, 5.9, 3.1},
        {0.7, 0.6, 2.9, 4.5, 0.1, 1.0},
    };
    for (const auto& c : cases) {
        Vector3 r, v;
        EllipticMotion(GM_Sun, c.M, c.a, c.e, r, v);
        const Matrix3 p = OrbitOrientationMatrix(c.Om, c.i, c.om);
        double a, e, i, Om, om, M;
        // Position and velocity must be turned by the same matrix; it brings in Om, i and om,
        // while a, e and M come from the motion in the plane.
        ElementsFromState(GM_Sun, p * r, p * v, a, e, i, Om, om, M);
        EXPECT_NEAR(a, c.a, 1e-10 * c.a) << "a of a " << c.a;
        EXPECT_NEAR(e, c.e, 1e-10) << "e of a " << c.a;
        EXPECT_NEAR(i, c.i, 1e-10) << "i of a " << c.a;
        EXPECT_NEAR(AngleDiff(Om, c.Om), 0.0, 1e-10) << "Omega of a " << c.a;
        EXPECT_NEAR(AngleDiff(om, c.om), 0.0, 1e-10) << "omega of a " << c.a;
        EXPECT_NEAR(AngleDiff(M, c.M), 0.0, 1e-10) << "M of a " << c.a;
        // AngleDiff accepts any whole turn, so the range [0, 2 pi) is checked separately.
        for (double angle : {Om, om, M}) {
            EXPECT_GE(angle, 0.0);
            EXPECT_LT(angle, pi2);
        }
    }
}

TEST(Kepler, FindEtaGivesTheSectorToTriangleRatio)
{
    // On a circle of radius s the sector over the triangle is dnu / sin dnu.
    for (double s : {0.4, 1.0, 3.0})
        for (double dnu : {0.01, 0.3, 1.0, 2.0, 3.0}) {
            const Vector3 ra(s, 0, 0), rb(s * std::cos(dnu), s * std::sin(dnu), 0);
            const double n = std::sqrt(GM_Sun / (s * s * s));
            // tau is the time interval scaled by sqrt(GM). On the circle the interval is dnu / n,
            // so tau reduces to dnu s^1.5: s = 3 and dnu = 1 give about 5.196.
            const double tau = std::sqrt(GM_Sun) * dnu / n;
            EXPECT_NEAR(FindEta(ra, rb, tau), dnu / std::sin(dnu), 1e-12 * dnu / std::sin(dnu))
                << "radius " << s << " dnu " << dnu;
        }
}

TEST(Kepler, ElementsFromTwoPositionsRoundTrip)
{
    struct Case {
        // ta and tb are days from perihelion, which is at time 0. Negative ta with positive tb
        // puts the two positions on opposite sides of it.
        double q, e, i, Om, om, ta, tb;
        double tol;
    } cases[] = {
        {2.55, 0.0784, 10.58 * Rad, 80.49 * Rad, 73.92 * Rad, 40.0, 90.0, 1e-10},
        {0.587, 0.967, 162.26 * Rad, 58.42 * Rad, 111.33 * Rad, -30.0, 20.0, 1e-10},
        {1.3, 1.4, 0.5, 5.0, 2.0, 10.0, 60.0, 1e-10},
        {0.9, 1.0 + 1e-4, 1.0, 1.0, 1.0, -20.0, 15.0, 1e-9},
        {1.0, 0.0, 0.2, 2.0, 0.0, 5.0, 100.0, 1e-10},
        {1.5, 0.2, 0.0 + 1e-7, 1.0, 3.0, 0.0, 30.0, 1e-10},
    };
    for (const auto& c : cases) {
        const Matrix3 p = OrbitOrientationMatrix(c.Om, c.i, c.om);
        Vector3 ra, rb, v;
        // Only the positions matter here; v merely receives the velocity and is overwritten by the
        // second call.
        KeplerPosition(GM_Sun, 0.0, c.ta, c.q, c.e, p, ra, v);
        KeplerPosition(GM_Sun, 0.0, c.tb, c.q, c.e, p, rb, v);
        double tp, q, e, i, Om, om;
        ElementsFromTwoPositions(GM_Sun, c.ta, c.tb, ra, rb, tp, q, e, i, Om, om);
        const std::string what = "q " + std::to_string(c.q) + " e " + std::to_string(c.e);
        EXPECT_NEAR(q, c.q, c.tol * c.q) << what;
        EXPECT_NEAR(e, c.e, c.tol) << what;
        EXPECT_NEAR(i, c.i, c.tol) << what;
        // At i = 1e-7 a rounding error of 1e-16 in the orbit normal already shifts the node by
        // about 1e-9, more than the tolerance of 1e-10, so Om is not compared.
        if (c.i > 1e-6) {
            EXPECT_NEAR(AngleDiff(Om, c.Om), 0.0, c.tol) << what;
        }
        // A circle has no perihelion, which leaves om and tp without meaning.
        if (c.e > 0.0) {
            // For a nearly flat orbit a shift of the node is made up by an opposite shift of om,
            // so the sum stays well determined where neither angle is.
            EXPECT_NEAR(AngleDiff(om + Om, c.om + c.Om), 0.0, c.tol) << what;
            EXPECT_NEAR(tp, 0.0, 1e3 * c.tol) << what; // days: the period turns angle errors into time
        }
    }
}

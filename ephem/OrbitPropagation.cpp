// The propagation of one catalogue object from the epoch of its elements
// (or the nearest state already reached) to a date, under the attraction of
// the Sun and the planets of DE405, and the ring of propagated states.
#include "ephem/EphemerisEngine.h"

#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "astro/EquatorialVectors.h"
#include "ephem/Difsys.h"
#include "ephem/TextFields.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kAu = 149597870.691;             // km
constexpr double kGauss = 0.01720209895;          // sqrt of the Sun's GM [AU^3/day^2]
constexpr double kLongestInterval = 3652.5;       // days

// Passes the integrator's callbacks on to the engine. Stopped reads the flag that
// EquationsOfMotion raises, which is how a refused date ends an integration.
class OrbitProblem final : public ephem::DifsysProblem {
public:
    explicit OrbitProblem(EphemerisEngine& engine) : m_engine(engine) {}
    void Derivative(const double* y, double* dy) override { m_engine.EquationsOfMotion(y, dy); }
    bool Stopped() const override { return m_engine.m_bOutsideDeSpan != 0; }
    void StepStart(const double* y) override { m_engine.RecordStepStart(y); }

private:
    EphemerisEngine& m_engine;
};

} // namespace

// Stores components 1 to 6 (position, then velocity) with their date and object; once 100 states
// are held, the oldest is overwritten.
void EphemerisEngine::RecordOrbitState(const double* state, double jd, int object)
{
    CachedOrbitState& slot = m_stateCache[static_cast<std::size_t>(m_nNextCacheSlot)];
    for (int i = 1; i <= 6; ++i)
        slot.state[i] = state[i];
    slot.jd = jd;
    slot.object = object;
    ++m_nNextCacheSlot;
    if (m_nCachedStates < 100)
        ++m_nCachedStates;
    // Counting from an empty ring, the hundredth write brings both counters to 100, and the next
    // one goes to slot 0.
    if (m_nNextCacheSlot == 100 && m_nCachedStates == 100)
        m_nNextCacheSlot = 0;
}

// BarycentricPosition sets the object number for the length of its integration and leaves -100
// afterwards, which switches this recording off.
void EphemerisEngine::RecordStepStart(const double* y)
{
    if (m_nCurrentObject >= 0)
        RecordOrbitState(y, y[7], m_nCurrentObject);
}

// Sums -GM d / |d|^3 over the bodies. State and body positions must share one origin and the same
// equatorial axes, and m_dBodyGm must be in AU^3/day^2 to match.
void EphemerisEngine::PerturbingAcceleration(double t, const double* y, double* dy)
{
    dy[1] = y[4];
    dy[2] = y[5];
    dy[3] = y[6];
    dy[4] = dy[5] = dy[6] = 0.0;
    for (int body = 0; body < kDeBodies; ++body) {
        double r[4];
        BodyPositionJd(t, body, r);
        const double dx = y[1] - r[1] / kAu;
        const double dyy = y[2] - r[2] / kAu;
        const double dzz = y[3] - r[3] / kAu;
        const double d = std::sqrt(dx * dx + dyy * dyy + dzz * dzz);
        const double d3 = d * d * d;
        dy[4] -= m_dBodyGm[body] * dx / d3;
        dy[5] -= m_dBodyGm[body] * dyy / d3;
        dy[6] -= m_dBodyGm[body] * dzz / d3;
    }
}

void EphemerisEngine::EquationsOfMotion(const double* y, double* dy)
{
    ++m_nDerivativeEvaluations;
    // Time is the seventh integrated variable, so its rate is 1 and the equations can read the
    // date from y[7].
    dy[7] = 1.0;
    const double t = y[7];
    // The midpoint states carry their time as an integrated variable, a few
    // ulp off the interval's ends: the slack keeps an interval of exactly
    // 3652.5 days from being refused by that rounding.
    constexpr double kSlack = 1e-6;
    // The date must lie within 3652.5 days of both ends. For an interval from day 0 to day 4000,
    // day 0 is already below 347.5, so the first evaluation refuses it.
    if (t < m_dIntervalLate - kLongestInterval - kSlack || t > m_dIntervalEarly + kLongestInterval + kSlack)
        m_bOutsideDeSpan = 1;
    if (!m_bOutsideDeSpan)
        PerturbingAcceleration(t, y, dy);
    else
        dy[1] = dy[2] = dy[3] = dy[4] = dy[5] = dy[6] = 0.0;
}

void EphemerisEngine::IntegrateOrbit(double t0, double t1, double* y, int n, double h, double eps, bool absolute)
{
    OrbitProblem problem(*this);
    ephem::Difsys(problem, t0, t1, y, n, h, eps, absolute);
}

EphemerisEngine::RowElements EphemerisEngine::ElementsOfRow(std::size_t row) const
{
    RowElements el{};
    const double v = m_pEpoch[row];
    // 20230913 gives 2023, then 913 / 100 gives month 9, and 13 is left for the day.
    el.year = static_cast<int>(std::trunc(v / 10000));
    el.month = static_cast<int>(std::trunc((v - el.year * 10000.0) / 100));
    el.day = static_cast<int>(std::trunc(v - el.year * 10000.0 - el.month * 100.0));
    el.M = m_pMeanAnomaly[row] * astro::Rad;
    el.w = m_pPerihelionArg[row] * astro::Rad;
    el.node = m_pNode[row] * astro::Rad;
    el.i = m_pInclination[row] * astro::Rad;
    el.e = m_pEccentricity[row];
    el.a = m_pSemiMajorAxis[row];
    // For a comet two columns change meaning: the semi-major axis column holds the perihelion
    // distance and the mean anomaly column the modified Julian date of perihelion.
    el.comet = ephem::IsCometLetter(m_ppCode[row][4]);
    if (el.comet) {
        // An exact parabola would divide by zero in the next step; this e keeps a finite, though
        // very large.
        if (el.e == 1.0)
            el.e = 0.999999999;
        // A distance of 1 gives a = 2 for e = 0.5 and a = -2 for e = 1.5; the negative sign is
        // what ElementsToState needs for a hyperbola.
        el.a = el.a / (1.0 - el.e);
        const double motion = kGauss / std::sqrt(std::fabs(el.a * el.a * el.a));
        // Mean motion times the days from perihelion to the epoch, so M is negative before
        // perihelion.
        el.M = motion * (astro::ModifiedJulianDate(el.day, el.month, el.year, 0.0) - m_pMeanAnomaly[row]);
    }
    return el;
}

// Turns the elements into a state at the epoch, swaps it for a nearer cached one if there is one,
// and integrates to the date. object counts from 1; the results are in AU at indices 1 to 3 and
// stay untouched when it returns false.
bool EphemerisEngine::BarycentricPosition(int year, int month, int day, double hours, int object,
                                          double position[4], double sun[4])
{
    if (object < 1 || object > m_nObjects)
        return false;
    const std::size_t row = static_cast<std::size_t>(object - 1);
    const RowElements el = ElementsOfRow(row);
    const int ey = el.year, em = el.month, ed = el.day;
    const double M = el.M, w = el.w, node = el.node, inc = el.i, e = el.e, a = el.a;
    double nu;
    if (e < 1.0) {
        const double E = SolveKepler(M, e, 1e-16);
        nu = 2.0 * std::atan(std::sqrt((1.0 + e) / (1.0 - e)) * std::tan(E / 2.0));
    } else {
        const double H = SolveKeplerHyperbolic(M, e, 1e-15);
        // s and c are the object's coordinates across and along the perihelion direction. atan
        // covers only half a turn, so a negative c adds pi.
        const double s = std::sqrt(e * e - 1.0) * std::fabs(a) * std::sinh(H);
        const double c = (e - std::cosh(H)) * std::fabs(a);
        nu = std::atan(s / c);
        if (c < 0)
            nu += astro::pi;
    }

    // The Sun at 0 h of the epoch date; without it the start is unknown.
    const double tEpoch = astro::JulianDate(ed, em, ey, 0.0);
    double sunPosition[4] = {}, sunVelocity[4] = {};
    if (!BodyStateJd(tEpoch, kDeSun, sunPosition, sunVelocity))
        return false;
    for (int i = 1; i <= 3; ++i) {
        sunPosition[i] /= kAu;
        sunVelocity[i] /= kAu;
    }

    double px, py, pz;
    // True anomaly 0 gives the perihelion, where the motion is fastest. The first step h0 is a
    // twentieth of the period of a circular orbit of that radius: about 18.3 days for 1 AU.
    ElementsToPosition(px, py, pz, kGauss, a, e, w, node, inc, 0.0);
    const double r0 = std::sqrt(px * px + py * py + pz * pz);
    const double h0 = std::sqrt(4.0 * astro::pi * astro::pi * r0 * r0 * r0 / (kGauss * kGauss)) / 20.0;

    double start[8] = {};
    ElementsToState(start[1], start[2], start[3], start[4], start[5], start[6], kGauss, a, e, w, node, inc, nu);
    // The elements refer to the ecliptic, so the state must be rotated before the Sun's equatorial
    // position and velocity are added.
    astro::EclipticToEquatorialInPlace(start[1], start[2], start[3], 0.0);
    astro::EclipticToEquatorialInPlace(start[4], start[5], start[6], 0.0);
    for (int i = 1; i <= 3; ++i) {
        start[i] += sunPosition[i];
        start[i + 3] += sunVelocity[i];
    }
    double tStart = tEpoch;
    const double t = astro::JulianDate(day, month, year, hours);
    m_nCurrentObject = object;

    // The nearest state of the object already reached, when nearer than the epoch.
    int nearest = -1;
    double nearestDistance = 0;
    // States are matched by object number alone, so those in the ring must come from the elements
    // the row holds now.
    for (int slot = 0; slot < m_nCachedStates; ++slot) {
        const CachedOrbitState& cached = m_stateCache[static_cast<std::size_t>(slot)];
        if (cached.object != object)
            continue;
        const double distance = std::fabs(cached.jd - t);
        if (nearest < 0 || distance < nearestDistance) {
            nearest = slot;
            nearestDistance = distance;
        }
    }
    if (nearest >= 0 && nearestDistance < std::fabs(tStart - t)) {
        const CachedOrbitState& cached = m_stateCache[static_cast<std::size_t>(nearest)];
        tStart = cached.jd;
        // Cached states already include the Sun's offset and the rotation, so they replace the
        // start as they are.
        for (int i = 1; i <= 6; ++i)
            start[i] = cached.state[i];
    }

    // Taken after the cache lookup, because a cached state may lie on the other side of the date
    // than the epoch does.
    const bool backward = tStart > t;
    auto trialStep = [&](double span) {
        double h = h0;
        // A span of 4 days with h0 = 18.3 starts with a step of 2 days, or -2 when going backward.
        if (std::fabs(span) < h0)
            h = std::fabs(span) / 2.0;
        return backward ? -h : h;
    };
    // EquationsOfMotion reads the flag and both ends, so they must be set before integrating. The
    // ends stay those of the whole interval even when it is split.
    m_bOutsideDeSpan = 0;
    m_dIntervalLate = std::max(tStart, t);
    m_dIntervalEarly = std::min(tStart, t);

    double work[8];
    // start is never integrated itself, so each attempt begins again from the same state.
    auto restart = [&] {
        std::copy(start, start + 8, work);
        work[0] = tStart;
        work[7] = tStart;
    };
    restart();
    IntegrateOrbit(tStart, t, work, 7, trialStep(t - tStart), 1e-9, true);

    // Pieces cannot clear a refusal of the whole interval (over 3652.5 days)
    // or a date outside DE405; other failures are retried in 10, 100, ...
    // pieces.
    const bool hopeless = m_dIntervalLate - m_dIntervalEarly > kLongestInterval || m_nDeRecords == 0 ||
                          !(m_dIntervalLate < m_pDeSubEnd[kDeSun].back());
    for (int attempt = 0, pieces = 10; m_bOutsideDeSpan && !hopeless && attempt < 10; ++attempt, pieces *= 10) {
        // A flag left raised would make the derivatives zero and stop the new attempt at once.
        m_bOutsideDeSpan = 0;
        restart();
        const double piece = (t - tStart) / pieces;
        for (int p = 0; p < pieces && !m_bOutsideDeSpan; ++p) {
            const double from = tStart + p * piece;
            // The last piece ends exactly at t, so rounding in the multiples of piece cannot shift
            // the final date.
            const double to = p + 1 == pieces ? t : tStart + (p + 1) * piece;
            IntegrateOrbit(from, to, work, 7, trialStep(to - from), 1e-9, true);
        }
    }
    m_nCurrentObject = -100;
    if (m_bOutsideDeSpan)
        return false;
    for (int i = 1; i <= 3; ++i) {
        position[i] = work[i];
        sun[i] = sunPosition[i];
    }
    // StepStart records only where steps begin, so the final state is added here for a later
    // request near this date to start from.
    RecordOrbitState(work, t, object);
    return true;
}

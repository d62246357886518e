// The propagation of one catalogue row 30 days, 200 days and 3 years from
// its epoch (a Ceres-like and a near-Earth orbit), from the elements each
// time (the ring emptied), beside the two-body position of the same row at
// the same date and beside as many bare EquationsOfMotion calls as the
// propagation made. Reports the derivative evaluations and the Kepler
// updates per call. Reads the DE405 files of the test-data step.
#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "De405BenchData.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

namespace {

struct Row {
    const char* name;
    double M, w, node, i, e, a;
};
constexpr Row kRows[] = {{"ceres", 130.3159688, 73.8089681, 80.3011902, 10.5912777, 0.0768747, 2.7692893},
                         {"neo", 40.0, 178.9, 304.3, 10.8, 0.2229, 1.458}};
constexpr double kDays[] = {30.0, 200.0, 1095.75};

EphemerisEngine& Engine(int row)
{
    static EphemerisEngine* engines[2] = {};
    if (!engines[row]) {
        EphemerisEngine* e = NewEngineWithDe405();
        const Row& r = kRows[row];
        static const char code[] = "00001";
        e->m_pEpoch = {20200531};
        e->m_pMeanAnomaly = {r.M};
        e->m_pPerihelionArg = {r.w};
        e->m_pNode = {r.node};
        e->m_pInclination = {r.i};
        e->m_pEccentricity = {r.e};
        e->m_pSemiMajorAxis = {r.a};
        e->m_pAbsMagnitude = {5};
        e->m_pCodeBlock.assign(code, code + 5);
        e->m_pNameBlock.assign(19, ' ');
        e->m_ppCode = {e->m_pCodeBlock.data()};
        e->m_ppName = {e->m_pNameBlock.data()};
        e->m_nObjects = 1;
        engines[row] = e;
    }
    return *engines[row];
}

// Newton updates that SolveKepler makes for (M, e) under its stopping rules.
int KeplerUpdates(double M, double e)
{
    const double E = EphemerisEngine::SolveKepler(M, e, 1e-16);
    double x = e < 0.8 ? std::fmod(M, astro::pi2) : astro::pi;
    int n = 0;
    while (x != E && n < 10000) {
        x = x - (x - e * std::sin(x) - M) / (1 - e * std::cos(x));
        ++n;
    }
    return n;
}

void Propagation(benchmark::State& state)
{
    const int row = static_cast<int>(state.range(0));
    const double days = kDays[state.range(1)];
    EphemerisEngine& engine = Engine(row);
    const double target = astro::JulianDate(31, 5, 2020, 0.0) + days;
    double p[4], sun[4];
    std::int64_t evaluations = 0, calls = 0;
    for (auto _ : state) {
        engine.m_nCachedStates = 0;
        engine.m_nNextCacheSlot = 0;
        const std::int64_t before = engine.m_nDerivativeEvaluations;
        if (!engine.BarycentricPosition(2020, 5, 31, days * 24.0, 1, p, sun))
            state.SkipWithError("propagation failed");
        evaluations += engine.m_nDerivativeEvaluations - before;
        ++calls;
    }
    benchmark::DoNotOptimize(p[1] + target);
    state.counters["derivatives"] = static_cast<double>(evaluations) / static_cast<double>(calls);
    state.counters["kepler_updates"] = KeplerUpdates(kRows[row].M * astro::Rad, kRows[row].e);
    state.SetLabel(std::string(kRows[row].name) + " +" + std::to_string(static_cast<int>(days)) + " d");
}
BENCHMARK(Propagation)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

// The two-body position of the same row at the same date.
void TwoBody(benchmark::State& state)
{
    const Row& r = kRows[state.range(0)];
    const double days = kDays[state.range(1)];
    const double k = 0.01720209895;
    double sum = 0;
    for (auto _ : state) {
        const double n = k / std::sqrt(r.a * r.a * r.a);
        const double M = r.M * astro::Rad + n * days;
        const double E = EphemerisEngine::SolveKepler(M, r.e, 1e-16);
        const double nu = 2 * std::atan(std::sqrt((1 + r.e) / (1 - r.e)) * std::tan(E / 2));
        double x, y, z;
        EphemerisEngine::ElementsToPosition(x, y, z, k, r.a, r.e, r.w * astro::Rad, r.node * astro::Rad,
                                            r.i * astro::Rad, nu);
        sum += x + y + z;
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel(std::string(r.name) + " +" + std::to_string(static_cast<int>(days)) + " d");
}
BENCHMARK(TwoBody)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

// As many bare derivative evaluations as the propagation made.
void BareDerivatives(benchmark::State& state)
{
    const int row = static_cast<int>(state.range(0));
    const double days = kDays[state.range(1)];
    EphemerisEngine& engine = Engine(row);
    double p[4], sun[4];
    engine.m_nCachedStates = 0;
    engine.m_nNextCacheSlot = 0;
    const std::int64_t before = engine.m_nDerivativeEvaluations;
    engine.BarycentricPosition(2020, 5, 31, days * 24.0, 1, p, sun);
    const std::int64_t count = engine.m_nDerivativeEvaluations - before;
    const double t0 = astro::JulianDate(31, 5, 2020, 0.0);
    double y[8] = {t0, p[1], p[2], p[3], 0.01, -0.002, 0.003, t0};
    double dy[8];
    for (auto _ : state) {
        engine.m_bOutsideDeSpan = 0;
        engine.m_dIntervalEarly = t0;
        engine.m_dIntervalLate = t0 + days;
        for (std::int64_t i = 0; i < count; ++i) {
            y[7] = t0 + days * static_cast<double>(i) / static_cast<double>(count);
            engine.EquationsOfMotion(y, dy);
            benchmark::DoNotOptimize(dy[4]);
        }
    }
    state.counters["derivatives"] = static_cast<double>(count);
    state.SetLabel(std::string(kRows[row].name) + " +" + std::to_string(static_cast<int>(days)) + " d");
}
BENCHMARK(BareDerivatives)->ArgsProduct({{0, 1}, {0, 1, 2}})->Unit(benchmark::kMicrosecond);

} // namespace

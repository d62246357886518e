// The field search over a catalogue the size of the MPC's (1.4 million
// seeded synthetic rows held in memory): its coarse two-body stage beside a
// bare loop of SolveKepler and ElementsToPosition over the same rows, and
// the whole search for an ecliptic and a high-latitude field, counting the
// rows that reach the exact stage.
#include "De405BenchData.h"

#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "frame/analysis/MinorPlanetFiles.h"
#include "settings/Properties.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

namespace {

constexpr int kRows = 1400000;
constexpr double kGauss = 0.01720209895;

EphemerisEngine& Engine()
{
    static std::unique_ptr<EphemerisEngine> engine = [] {
        std::unique_ptr<EphemerisEngine> e(NewEngineWithDe405());
        std::mt19937_64 rng(8106);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        e->m_pCodeBlock.assign(5 * static_cast<std::size_t>(kRows), ' ');
        e->m_pNameBlock.assign(19 * static_cast<std::size_t>(kRows), ' ');
        for (int k = 0; k < kRows; ++k) {
            e->m_pEpoch.push_back(20220809);
            e->m_pMeanAnomaly.push_back(360 * u(rng));
            e->m_pPerihelionArg.push_back(360 * u(rng));
            e->m_pNode.push_back(360 * u(rng));
            e->m_pInclination.push_back(30 * u(rng) * u(rng));
            e->m_pEccentricity.push_back(0.3 * u(rng));
            e->m_pSemiMajorAxis.push_back(1.8 + 1.8 * u(rng));
            e->m_pAbsMagnitude.push_back(10 + 9 * u(rng));
        }
        FinishBenchCatalogue(*e, kRows);
        return e;
    }();
    return *engine;
}

CProperties& Settings()
{
    static CProperties p = [] {
        CProperties s;
        s.m_strMpcCode = "500";
        return s;
    }();
    return p;
}

const double kJd = astro::JulianDate(20, 9, 2022, 6.0);

// The bare two-body loop: Kepler's equation and the position of every row.
void BM_BareKeplerLoop(benchmark::State& state)
{
    EphemerisEngine& e = Engine();
    for (auto _ : state) {
        double sum = 0;
        for (std::size_t k = 0; k < static_cast<std::size_t>(kRows); ++k) {
            const double a = e.m_pSemiMajorAxis[k], ecc = e.m_pEccentricity[k];
            const double n = kGauss / std::sqrt(a * a * a);
            const double M = e.m_pMeanAnomaly[k] * astro::Rad + n * (kJd - 2459800.5);
            const double E = EphemerisEngine::SolveKepler(M, ecc, 1e-13);
            const double nu = 2 * std::atan(std::sqrt((1 + ecc) / (1 - ecc)) * std::tan(E / 2));
            double x, y, z;
            EphemerisEngine::ElementsToPosition(x, y, z, kGauss, a, ecc, e.m_pPerihelionArg[k] * astro::Rad,
                                                e.m_pNode[k] * astro::Rad, e.m_pInclination[k] * astro::Rad, nu);
            sum += x + y + z;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_BareKeplerLoop)->Unit(benchmark::kMillisecond);

// The coarse stage: QuickPosition of every row (the observer kept per date).
void BM_CoarseStage(benchmark::State& state)
{
    EphemerisEngine& e = Engine();
    e.SetSettings(&Settings());
    for (auto _ : state) {
        double sum = 0;
        for (int i = 1; i <= kRows; ++i) {
            double ra, dec, m;
            if (e.QuickPosition(kJd, i, ra, dec, m))
                sum += ra + dec + m;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.counters["rows"] = kRows;
}
BENCHMARK(BM_CoarseStage)->Unit(benchmark::kMillisecond);

// The whole search; the rows reaching the exact stage from a count of the
// derivative evaluations is not available, so the listed objects and the
// search's time are reported.
void BM_WholeSearch(benchmark::State& state)
{
    EphemerisEngine& e = Engine();
    e.SetSettings(&Settings());
    const std::string folder = std::filesystem::temp_directory_path() / "orvela-field-search-bench/";
    std::filesystem::create_directories(folder);
    platform::SetDataFolder(folder);
    frame::FieldSearchRequest r;
    r.year = 2022;
    r.month = 9;
    r.day = 20.25;
    r.ra = state.range(0) == 0 ? 0.0 : 10.0;        // near opposition, ecliptic
    r.dec = state.range(0) == 0 ? 0.0 : 70.0;       // or high latitude
    r.radius = 30;
    r.limitingMagnitude = 30;
    r.observatoryCode = "500";
    std::ofstream(folder + "zap.gtn", std::ios::binary) << frame::FormatFieldSearchRequest(r);
    const std::int64_t before = e.m_nDerivativeEvaluations;
    int runs = 0;
    for (auto _ : state) {
        e.SearchField();
        ++runs;
    }
    // The rows that pass the coarse screen and reach the exact stage.
    const double A = r.ra * 15, D = r.dec, cosD = std::cos(D * astro::Rad), rad = r.radius / 60;
    const double wA = 12 / cosD + rad, wD = 4 + rad;
    const double jdTt = e.UtcToTt(astro::JulianDate(20, 9, 2022, 6.0));
    int exact = 0;
    for (int i = 1; i <= kRows; ++i) {
        double ra, dec, m;
        if (!e.QuickPosition(jdTt, i, ra, dec, m))
            continue;
        const double da = std::fabs(A - ra * astro::Deg);
        if (std::min(da, std::fabs(da - 360)) <= wA && std::fabs(D - dec * astro::Deg) < wD && m < 30)
            ++exact;
    }
    state.counters["exact_rows"] = exact;
    std::ifstream answer(folder + "otv.gtn", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(answer)), std::istreambuf_iterator<char>());
    state.counters["listed"] = static_cast<double>(text.size() / 85);
    state.counters["derivatives_per_run"] =
        static_cast<double>(e.m_nDerivativeEvaluations - before) / std::max(runs, 1);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_WholeSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// ComputeEphemeris by catalogue number over a catalogue of 600,000 numbered
// rows: a 100-date table of row 3 beside the same table of the last row.
// The lookup should cost the same wherever the row stands; the place itself
// (observer, light time, a propagation from the ring) is the shared floor.
// Reads the DE405 files of the test-data step.
#include "De405BenchData.h"

#include "astro/MpcDesignations.h"
#include "settings/Properties.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

constexpr int kRows = 600000;

EphemerisEngine& Engine()
{
    static std::unique_ptr<EphemerisEngine> engine = [] {
        std::unique_ptr<EphemerisEngine> e(NewEngineWithDe405());
        const std::size_t n = kRows;
        e->m_pCodeBlock.assign(5 * n, ' ');
        e->m_pNameBlock.assign(19 * n, ' ');
        for (std::size_t k = 0; k < n; ++k) {
            const std::string code = astro::PackMinorPlanetNumber(static_cast<long long>(k) + 1);
            code.copy(&e->m_pCodeBlock[5 * k], 5);
            e->m_pEpoch.push_back(20220809);
            e->m_pMeanAnomaly.push_back(130.3159688);
            e->m_pPerihelionArg.push_back(73.8089681);
            e->m_pNode.push_back(80.3011902);
            e->m_pInclination.push_back(10.5912777);
            e->m_pEccentricity.push_back(0.0768747);
            e->m_pSemiMajorAxis.push_back(2.7692893);
            e->m_pAbsMagnitude.push_back(3.4);
        }
        FinishBenchCatalogue(*e, kRows);
        static CProperties settings;
        settings.m_strMpcCode = "500";
        e->SetSettings(&settings);
        return e;
    }();
    return *engine;
}

// A table of 100 hourly places of the row named by its number.
void BM_NumberedTable(benchmark::State& state)
{
    EphemerisEngine& e = Engine();
    const std::string number = std::to_string(state.range(0));
    double sum = 0;
    for (auto _ : state) {
        for (int k = 0; k < 100; ++k) {
            double ra = 0, dec = 0, mag = 0;
            if (e.ComputeEphemeris(number, 2022, 8, 10, k * 1.0, ra, dec, mag) != 0)
                state.SkipWithError("no place");
            sum += ra;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetLabel("row " + number);
}
// Alternating, three times each: the first row's table is the floor.
BENCHMARK(BM_NumberedTable)
    ->Arg(3)->Arg(kRows)->Arg(3)->Arg(kRows)->Arg(3)->Arg(kRows)
    ->Unit(benchmark::kMillisecond);

} // namespace

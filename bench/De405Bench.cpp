// What one derivative of the orbit integration asks of the DE405 store: the
// eleven bodies at one date through BodyPositionJd, beside a bare Chebyshev
// sum over the same coefficients whose sub-intervals are known in advance.
// The instants follow each other by small steps, as an integration's do.
// Reads the DE405 files of the test-data step (ORVELA_TESTDATA/de405).
#include "De405BenchData.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int kInstants = 4096;

EphemerisEngine& Engine()
{
    static EphemerisEngine* engine = NewEngineWithDe405();
    return *engine;
}

// Dates 0.3 day apart from 1999 on, across the change of file.
std::vector<double> Instants()
{
    std::vector<double> out;
    for (int i = 0; i < kInstants; ++i)
        out.push_back(2451000.5 + 0.3 * i + 0.0123);
    return out;
}

void BodyPositionJd11(benchmark::State& state)
{
    EphemerisEngine& engine = Engine();
    const std::vector<double> instants = Instants();
    double p[4] = {};
    double sum = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const double jd = instants[i++ % kInstants];
        for (int body = 0; body < kDeBodies; ++body) {
            engine.BodyPositionJd(jd, body, p);
            sum += p[1] + p[2] + p[3];
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BodyPositionJd11);

// The peer: per instant and body the coefficient runs, the centre and the
// half length of the sub-interval are known; only tau and the sums remain.
struct Known {
    const double* x;
    int n;
    double centre, half;
};

void BareChebyshev11(benchmark::State& state)
{
    EphemerisEngine& engine = Engine();
    const std::vector<double> instants = Instants();
    std::vector<Known> known;
    for (double jd : instants) {
        for (int body = 0; body < kDeBodies; ++body) {
            const std::vector<double>& start = engine.m_pDeSubStart[body];
            std::size_t k = 0;
            while (k + 1 < start.size() && start[k + 1] <= jd)
                ++k;
            const double a = start[k], e = engine.m_pDeSubEnd[body][k];
            known.push_back({engine.m_pDeRecords.data() + engine.m_pDeSubCoeffs[body][k].x,
                             engine.m_nDeCoeffCount[body], (a + e) / 2, (e - a) / 2});
        }
    }
    double p[3];
    double sum = 0;
    std::size_t i = 0;
    for (auto _ : state) {
        const std::size_t row = i++ % kInstants;
        const double jd = instants[row];
        for (int body = 0; body < kDeBodies; ++body) {
            const Known& c = known[row * kDeBodies + body];
            const double tau = (jd - c.centre) / c.half;
            double t[16];
            t[0] = 1;
            t[1] = tau;
            for (int j = 2; j < c.n; ++j)
                t[j] = 2 * tau * t[j - 1] - t[j - 2];
            for (int k = 0; k < 3; ++k) {
                double s = 0;
                for (int j = 0; j < c.n; ++j)
                    s += c.x[k * c.n + j] * t[j];
                p[k] = s;
            }
            sum += p[0] + p[1] + p[2];
        }
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BareChebyshev11);

} // namespace

// Background levelling beside bare baselines on the same pixels, in one run:
// - LevelBackground(n) for n = 5 and 20 on a 4096 × 4096 16-bit frame, and a
//   naive mean over the same (2n - 1)² window of every levelled pixel;
// - FitBackgroundSurface on 2048² and 4096² frames, and as many plain
//   CLeastSquares fits of the same model over the same cell boxes as the
//   search made (counted in its run).
#include "astro/LeastSquares.h"
#include "frame/ImageFrame.h"
#include "frame/analysis/BackgroundSurface.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

namespace {

// Sky 1000 with a 1/d glow from outside the frame, noise sigma 10, 16-bit
// with BZERO 32768; the background estimate preset so that every run
// subtracts the same level.
void MakeFrame(CImageFrame& f, int side)
{
    f.AllocatePixels(16, side, side);
    f.m_dBZero = 32768;
    f.m_dBScale = 1;
    f.m_dMinValue = -32768;
    f.m_dMaxValue = 32767;
    std::mt19937_64 engine(20261212);
    std::normal_distribution<double> noise(0.0, 10.0);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c) {
            const double v = 1000 + 4.0e5 / std::hypot(c + 0.3 * side, r + 0.2 * side) + noise(engine);
            f.m_ppShortRows[r][c] = static_cast<std::int16_t>(std::lround(v - 32768));
        }
    f.m_dSampleSigma = 10;
    f.m_dSampleMean = 1000;
}

CImageFrame& LevelFrame()
{
    static CImageFrame* frame = [] {
        auto* f = new CImageFrame;
        MakeFrame(*f, 4096);
        return f;
    }();
    return *frame;
}

void BM_LevelBackground(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CImageFrame& source = LevelFrame();
    CImageFrame f;
    for (auto _ : state) {
        state.PauseTiming();
        MakeFrame(f, 4096);
        state.ResumeTiming();
        f.LevelBackground(n);
        benchmark::DoNotOptimize(f.m_ppShortRows[100][100]);
    }
    (void)source;
}

// The baseline: the mean of the same window for every levelled pixel, read
// through GetPixel as the levelling reads, written back through SetPixel.
void BM_NaiveWindowMean(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    CImageFrame& f = LevelFrame();
    const int reach = n - 1;
    std::vector<double> result(static_cast<std::size_t>(f.m_nRows) * f.m_nCols, 1000.0);
    for (auto _ : state) {
        for (int r = reach; r <= f.m_nRows - n - 1; ++r)
            for (int c = reach; c <= f.m_nCols - n - 1; ++c) {
                double s = 0;
                for (int i = r - reach; i <= r + reach; ++i)
                    for (int j = c - reach; j <= c + reach; ++j)
                        s += f.GetPixel(i, j);
                result[static_cast<std::size_t>(r) * f.m_nCols + c] = f.GetPixel(r, c) - s / ((2 * n - 1) * (2 * n - 1)) + 1000;
            }
        benchmark::DoNotOptimize(result.data());
    }
}

BENCHMARK(BM_LevelBackground)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_NaiveWindowMean)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->Iterations(1);

// Solves each surface fit made, per frame side, for the baseline.
std::map<int, long long>& SolvesMade()
{
    static std::map<int, long long> solves;
    return solves;
}

void BM_FitBackgroundSurface(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    CImageFrame f;
    frame::SurfaceFitCounts counts;
    for (auto _ : state) {
        state.PauseTiming();
        MakeFrame(f, side);
        state.ResumeTiming();
        counts = frame::FitSurface(f, frame::SurfaceRegion::WholeFrame);
    }
    SolvesMade()[side] = counts.solves;
    state.counters["solves"] = static_cast<double>(counts.solves);
    state.counters["valid"] = counts.validCells;
}

// The baseline: the same number of plain fits of the four-term model, each
// over the box of a cell (cycled through the 6400 cells, cell columns
// outer) with the rows written from the frame's physical values.
void BM_PlainFitsOverTheSameBoxes(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    CImageFrame f;
    MakeFrame(f, side);
    const long long fits = SolvesMade().count(side) ? SolvesMade()[side] : 6400LL * 25 * 12;
    const double W = side / 80.0;
    astro::CLeastSquares ls;
    ls.Allocate(static_cast<int>((std::ceil(2 * W) + 2) * (std::ceil(2 * W) + 2)) + 100, 6);
    const int trialsPerCell = static_cast<int>(std::max(1LL, fits / 6400));
    for (auto _ : state) {
        long long done = 0;
        for (int i = 0; i < 80 && done < fits; ++i)
            for (int j = 0; j < 80 && done < fits; ++j) {
                const int x0 = static_cast<int>((i + 0.5) * W - W), x1 = static_cast<int>((i + 0.5) * W + W);
                const int y0 = static_cast<int>((j + 0.5) * W - W), y1 = static_cast<int>((j + 0.5) * W + W);
                for (int t = 0; t < trialsPerCell && done < fits; ++t, ++done) {
                    const double X = -3.0 * side + t, Y = -3.0 * side + 2 * t;
                    int m = 0;
                    for (int r = std::max(0, y0); r < std::min(side, y1); ++r)
                        for (int c = std::max(0, x0); c < std::min(side, x1); ++c) {
                            const double d = std::sqrt((c - X) * (c - X) + (r - Y) * (r - Y));
                            double* row = ls.m_ppRows[m++];
                            row[0] = 1;
                            row[1] = 1 / d;
                            row[2] = 1 / (d * d);
                            row[3] = 1 / (d * d * d);
                            row[4] = f.GetPixel(r, c);
                        }
                    ls.Solve(m, 4);
                    benchmark::DoNotOptimize(ls.Errors(m, 4)[4]);
                }
            }
    }
    state.counters["solves"] = static_cast<double>(fits);
}

BENCHMARK(BM_FitBackgroundSurface)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainFitsOverTheSameBoxes)->Arg(2048)->Arg(4096)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

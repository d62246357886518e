// The star-group searches on a 2000 x 2000 16-bit frame (BZERO 32768) of
// noisy sky with a triple star: the whole-frame search reads 3 pixels per
// frame pixel, the search near a mark of radius 200 reads 24 per disc pixel.
// Beside each, its bare baseline in the same run: the same scan summing the
// same reads straight from the rows (the copy floor of the reads, without
// the frame's pixel access), which shows what the access and the
// eligibility and neighbour rules cost.
#include "bench/OutputHash.h"
#include "frame/ImageFrame.h"
#include "measure/ProfileFitter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kSize = 2000;
const double kIdentity[4] = {1, 0, 0, 1};
// The triple: companions at these pixel offsets (with the identity matrix
// the separation components are pixels).
const double kDx[3] = {0, 14.4, -9.7}, kDy[3] = {0, 6.2, 17.3};

struct Field {
    CImageFrame frame;
    double rho[3] = {0, 0, 0}, theta[3] = {0, 0, 0};

    Field()
    {
        frame.AllocatePixels(16, kSize, kSize);
        frame.m_dBZero = 32768, frame.m_dBScale = 1;
        std::mt19937 rng(7);
        std::normal_distribution<double> noise(0.0, 5.0);
        for (int r = 0; r < kSize; ++r)
            for (int c = 0; c < kSize; ++c)
                frame.m_ppShortRows[r][c] = static_cast<std::int16_t>(std::lround(1000 + noise(rng) - 32768));
        for (int i = 0; i < 3; ++i) {
            const int cx = 1200 + static_cast<int>(kDx[i]), cy = 900 + static_cast<int>(kDy[i]);
            for (int r = cy - 4; r <= cy + 4; ++r)
                for (int c = cx - 4; c <= cx + 4; ++c)
                    frame.m_ppShortRows[r][c] = static_cast<std::int16_t>(
                        frame.m_ppShortRows[r][c] + std::lround(3000 * std::exp(-((c - cx) * (c - cx) + (r - cy) * (r - cy)) / 3.0)));
            rho[i] = std::hypot(kDx[i], kDy[i]);
            theta[i] = std::atan2(kDx[i], kDy[i]) * 180.0 / 3.14159265358979323846;
        }
    }
};

Field& TheField()
{
    static Field field;
    return field;
}

void BM_FindGroupOnFrame(benchmark::State& state)
{
    Field& f = TheField();
    CProfileFitter fitter(kIdentity);
    fitter.Attach(&f.frame, nullptr, nullptr);
    double x[3] = {0}, y[3] = {0};
    for (auto _ : state) {
        fitter.FindGroupOnFrame(f.rho, f.theta, 3, x, y);
        benchmark::DoNotOptimize(x);
    }
    bench::OutputHash hash;
    hash.Add(x, sizeof x);
    hash.Add(y, sizeof y);
    state.counters["hash"] = hash.Value();
    state.counters["x0"] = x[0];
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kSize) * kSize, benchmark::Counter::kIsIterationInvariantRate);
}

// The same row-major scan of the eligible candidates, summing the three
// members' stored values straight from the rows.
void BM_BareGroupSum(benchmark::State& state)
{
    Field& f = TheField();
    const int ox[3] = {0, 14, -9}, oy[3] = {0, 6, 17};
    double x0 = 0;
    for (auto _ : state) {
        double best = 0;
        int bx = 0, by = 0;
        for (int Y = 0; Y < kSize - 17; ++Y)
            for (int X = 9; X < kSize - 14; ++X) {
                double sum = 0;
                for (int l = 0; l < 3; ++l)
                    sum += 32768.0 + f.frame.m_ppShortRows[Y + oy[l]][X + ox[l]];
                if (sum > best)
                    best = sum, bx = X, by = Y;
            }
        x0 = bx;
        benchmark::DoNotOptimize(by);
    }
    state.counters["x0"] = x0;
    state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(kSize) * kSize, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_FindGroupNearMark(benchmark::State& state)
{
    Field& f = TheField();
    f.frame.m_nMarkedObjects = 0;
    f.frame.AddMarkedObject(1150, 950, 200);
    CProfileFitter fitter(kIdentity);
    fitter.Attach(&f.frame, nullptr, nullptr);
    // Separations that the partial frames' matrix turns into the triple's
    // offsets.
    const double a = 4.1915745088837, b = -0.29966371350006, c = 0.30039799287977, d = 4.1942797303907;
    double rho[3] = {0, 0, 0}, theta[3] = {0, 0, 0};
    for (int i = 1; i < 3; ++i) {
        const double s = (d * kDx[i] - b * kDy[i]) / (a * d - b * c), co = (a * kDy[i] - c * kDx[i]) / (a * d - b * c);
        rho[i] = std::hypot(s, co);
        theta[i] = std::atan2(s, co) * 180.0 / 3.14159265358979323846;
    }
    double x[3] = {0}, y[3] = {0};
    for (auto _ : state) {
        fitter.FindGroupNearMark(rho, theta, 3, x, y);
        benchmark::DoNotOptimize(x);
    }
    bench::OutputHash hash;
    hash.Add(x, sizeof x);
    hash.Add(y, sizeof y);
    state.counters["hash"] = hash.Value();
    state.counters["x0"] = x[0];
}

// The disc scan with the 8-neighbour minima of the three members read
// straight from the rows (the triple's whole offsets).
void BM_BareNeighbourMinima(benchmark::State& state)
{
    Field& f = TheField();
    const int ox[3] = {0, 14, -9}, oy[3] = {0, 6, 17};
    double x0 = 0;
    for (auto _ : state) {
        double best = -1e39;
        int bx = 0;
        for (int X = 950; X <= 1350; ++X) {
            const double h = std::sqrt(std::max(0.0, 200.0 * 200.0 - (1150.0 - X) * (1150.0 - X)));
            for (int Y = static_cast<int>(950 - h); Y < static_cast<int>(950 + h); ++Y) {
                double score = 0;
                for (int l = 0; l < 3; ++l) {
                    double m = 1e300;
                    for (int dy = -1; dy <= 1; ++dy)
                        for (int dx = -1; dx <= 1; ++dx)
                            if (dx != 0 || dy != 0)
                                m = std::min(m, std::max(0.0, 32768.0 + f.frame.m_ppShortRows[Y + oy[l] + dy][X + ox[l] + dx]));
                    score += m;
                }
                if (score > best)
                    best = score, bx = X;
            }
        }
        x0 = bx;
    }
    state.counters["x0"] = x0;
}

} // namespace

BENCHMARK(BM_FindGroupOnFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareGroupSum)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindGroupNearMark)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareNeighbourMinima)->Unit(benchmark::kMillisecond);

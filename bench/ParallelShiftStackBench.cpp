// The stack along a measured motion beside a plain nearest-pixel shifted sum
// of the same 20 frames of 2048 × 2048 in one run: both accumulate a double
// sum and a count per pixel over the same offsets; the stack interpolates
// each pixel from the five-point cross of its nearest source pixel, the
// peer takes that pixel as it is. The stack reports a hash of its sums and
// counts.
#include "bench/OutputHash.h"
#include "frame/ImageFrame.h"
#include "ops/NumberedSeries.h"
#include "platform/ProgressTracker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 2048;
constexpr int kFiles = 20;

struct Series {
    std::vector<std::unique_ptr<CImageFrame>> frames;
    std::vector<double> dx, dy;
};

const Series& TheSeries()
{
    static const Series* series = [] {
        auto* s = new Series;
        std::mt19937_64 engine(81);
        std::normal_distribution<double> noise(0.0, 10.0);
        for (int k = 0; k < kFiles; ++k) {
            auto f = std::make_unique<CImageFrame>();
            f->AllocatePixels(16, kSide, kSide);
            f->m_dBZero = 32768;
            f->m_bLoaded = 1;
            for (int r = 0; r < kSide; ++r)
                for (int c = 0; c < kSide; ++c)
                    f->m_ppShortRows[r][c] = static_cast<std::int16_t>(std::lround(1000 + noise(engine) - 32768));
            s->frames.push_back(std::move(f));
            s->dx.push_back(0.37 + 3.1 * k);
            s->dy.push_back(-0.21 + 1.7 * k);
        }
        return s;
    }();
    return *series;
}

void BM_ParallelShiftStack(benchmark::State& state)
{
    const Series& s = TheSeries();
    std::optional<ops::ParallelShiftStack> stack;
    for (auto _ : state) {
        stack.emplace(kSide, kSide, kFiles);
        platform::CProgressTracker progress;
        for (int k = 0; k < kFiles; ++k)
            stack->Add(*s.frames[k], s.dx[k], s.dy[k], progress);
        benchmark::DoNotOptimize(stack->Sums().data());
    }
    bench::OutputHash hash;
    hash.AddRows(stack->Sums(), stack->Sums().size());
    hash.AddRows(stack->Counts(), stack->Counts().size());
    state.counters["hash"] = hash.Value();
    state.SetItemsProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kSide) * kSide);
}

// The peer: the nearest source pixel, trunc(value + 0.5), added as it is
// when it lies inside the frame; its column is found once per file, and the
// columns inside are one run, read straight.
void BM_NearestPixelShiftedSum(benchmark::State& state)
{
    const Series& s = TheSeries();
    for (auto _ : state) {
        std::vector<double> sum(static_cast<std::size_t>(kSide) * kSide, 0.0);
        std::vector<std::int32_t> count(sum.size(), 0);
        std::vector<int> column(kSide);
        for (int k = 0; k < kFiles; ++k) {
            const CImageFrame& f = *s.frames[k];
            int lo = kSide, hi = 0;
            for (int j = 0; j < kSide; ++j) {
                const double c = std::trunc(j + s.dx[k] + 0.5);
                column[j] = c >= 0 && c < f.m_nCols ? static_cast<int>(c) : -1;
                if (column[j] >= 0) {
                    lo = std::min(lo, j);
                    hi = j + 1;
                }
            }
            const int step = lo < hi ? column[lo] - lo : 0;
            for (int i = 0; i < kSide; ++i) {
                const double r = std::trunc(i + s.dy[k] + 0.5);
                if (!(r >= 0 && r < f.m_nRows))
                    continue;
                const std::int16_t* row = f.m_ppShortRows[static_cast<int>(r)];
                double* out = sum.data() + static_cast<std::size_t>(i) * kSide;
                std::int32_t* n = count.data() + static_cast<std::size_t>(i) * kSide;
                for (int j = lo; j < hi; ++j) {
                    out[j] += row[j + step];
                    ++n[j];
                }
            }
        }
        benchmark::DoNotOptimize(sum.data());
    }
    state.SetItemsProcessed(state.iterations() * kFiles * static_cast<std::int64_t>(kSide) * kSide);
}

BENCHMARK(BM_ParallelShiftStack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestPixelShiftedSum)->Unit(benchmark::kMillisecond);

} // namespace

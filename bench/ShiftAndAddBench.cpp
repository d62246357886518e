// Shift-and-add's aligned sum beside a bare baseline on the same frames, in
// one run:
// - ops::AddAlignedFrames of ten 4096 × 4096 16-bit frames (BZERO 32768)
//   into the first, each mapped by a small turn and shift;
// - a plain unshifted float sum of the same frames: a float accumulator that
//   starts as the first frame and gets each other frame's physical values
//   added pixel by pixel, one pass per frame, into a buffer reused from run
//   to run.
// The aligned sum reports a hash of its result's pixels and value range.
// Both start each run from the first frame's 16-bit pixels (restored
// outside the timing).
#include "bench/OutputHash.h"
#include "frame/ImageFrame.h"
#include "ops/ShiftAndAdd.h"
#include "platform/ProgressTracker.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 4096;
constexpr int kFrames = 10;

struct Series {
    std::vector<std::unique_ptr<CImageFrame>> frames;
    std::vector<std::int16_t> first; // the first frame's stored pixels
    ops::TransformTables forward, inverse;

    Series()
    {
        std::mt19937_64 engine(106);
        std::uniform_int_distribution<int> noise(-20, 20);
        for (int i = 0; i < kFrames; ++i) {
            auto f = std::make_unique<CImageFrame>();
            f->AllocatePixels(16, kSide, kSide);
            f->m_dBZero = 32768;
            f->m_dBScale = 1;
            f->m_bLoaded = 1;
            f->m_strPath = "/night/frame.fit";
            for (int r = 0; r < kSide; ++r)
                for (int c = 0; c < kSide; ++c)
                    f->m_ppShortRows[r][c] = static_cast<std::int16_t>(1000 + noise(engine) - 32768);
            frames.push_back(std::move(f));
        }
        first.resize(static_cast<std::size_t>(kSide) * kSide);
        for (int r = 0; r < kSide; ++r)
            std::memcpy(&first[static_cast<std::size_t>(r) * kSide], frames[0]->m_ppShortRows[r],
                        kSide * sizeof(std::int16_t));
        forward.assign(6, std::vector<double>(kFrames, 0.0));
        inverse.assign(6, std::vector<double>(kFrames, 0.0));
        forward[ops::kXx][0] = ops::kNoFrameTransform;
        for (int i = 1; i < kFrames; ++i) {
            const double a = 0.001 * i, ca = std::cos(a), sa = std::sin(a);
            forward[ops::kXx][i] = ca;
            forward[ops::kXy][i] = -sa;
            forward[ops::kX0][i] = 1.3 * i;
            forward[ops::kYx][i] = sa;
            forward[ops::kYy][i] = ca;
            forward[ops::kY0][i] = -0.7 * i;
        }
    }

    void RestoreFirst()
    {
        CImageFrame& f = *frames[0];
        f.AllocatePixels(16, kSide, kSide);
        f.m_dBZero = 32768;
        f.m_dBScale = 1;
        f.m_strPath = "/night/frame.fit";
        for (int r = 0; r < kSide; ++r)
            std::memcpy(f.m_ppShortRows[r], &first[static_cast<std::size_t>(r) * kSide],
                        kSide * sizeof(std::int16_t));
    }

    std::vector<CImageFrame*> Slots() const
    {
        std::vector<CImageFrame*> slots;
        for (const auto& f : frames)
            slots.push_back(f.get());
        return slots;
    }
};

Series& TheSeries()
{
    static Series* series = new Series;
    return *series;
}

void BM_AddAlignedFrames(benchmark::State& state)
{
    Series& s = TheSeries();
    const std::vector<CImageFrame*> slots = s.Slots();
    for (auto _ : state) {
        state.PauseTiming();
        s.RestoreFirst();
        state.ResumeTiming();
        platform::CProgressTracker tracker;
        benchmark::DoNotOptimize(
            ops::AddAlignedFrames(*s.frames[0], slots, s.forward, s.inverse, tracker, kFrames));
        benchmark::DoNotOptimize(s.frames[0]->m_ppFloatRows[100][100]);
    }
    // Every run starts from the same pixels, so the last result stands for
    // all of them.
    const CImageFrame& result = *s.frames[0];
    bench::OutputHash hash;
    for (int r = 0; r < kSide; ++r)
        hash.Add(result.m_ppFloatRows[r], kSide * sizeof(float));
    hash.Add(&result.m_dMinValue, sizeof result.m_dMinValue);
    hash.Add(&result.m_dMaxValue, sizeof result.m_dMaxValue);
    state.counters["hash"] = hash.Value();
    state.SetItemsProcessed(state.iterations() * (kFrames - 1) * static_cast<std::int64_t>(kSide) * kSide);
}

void BM_PlainFloatSum(benchmark::State& state)
{
    Series& s = TheSeries();
    std::vector<float> sum(static_cast<std::size_t>(kSide) * kSide);
    for (auto _ : state) {
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                sum[static_cast<std::size_t>(r) * kSide + c] =
                    static_cast<float>(s.first[static_cast<std::size_t>(r) * kSide + c] + 32768.0);
        for (int i = 1; i < kFrames; ++i) {
            const CImageFrame& f = *s.frames[static_cast<std::size_t>(i)];
            for (int r = 0; r < kSide; ++r) {
                float* out = &sum[static_cast<std::size_t>(r) * kSide];
                const std::int16_t* in = f.m_ppShortRows[r];
                for (int c = 0; c < kSide; ++c)
                    out[c] = static_cast<float>(out[c] + (in[c] + 32768.0));
            }
        }
        benchmark::DoNotOptimize(sum.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * (kFrames - 1) * static_cast<std::int64_t>(kSide) * kSide);
}

BENCHMARK(BM_AddAlignedFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainFloatSum)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

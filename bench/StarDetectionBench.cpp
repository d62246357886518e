// Star detection of the field identifier on a 4096 x 4096 BITPIX 16 frame
// (BZERO 32768, a sloping sky with noise and 3000 stars, 40 of them
// saturated flat tops), beside one plain pass over the same pixels in the
// same run: the sum of the stored values through the row pointers, and the
// largest physical value through GetPixel. Detection reads every pixel once
// for the cell maxima and should cost at most twice a plain pass. The
// counter "hash" is the detection's output (OutputHash.h).
#include "settings/Properties.h"
#include "catalog/FieldIdentifier.h"
#include "frame/ImageFrame.h"

#include "OutputHash.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

namespace {

constexpr int kSide = 4096;

CImageFrame& Frame()
{
    static std::unique_ptr<CImageFrame> frame = [] {
        auto f = std::make_unique<CImageFrame>();
        if (!f->AllocatePixels(16, kSide, kSide))
            std::abort();
        f->m_dBZero = 32768;
        f->m_dBScale = 1;
        std::uint32_t seed = 12345;
        auto next = [&seed] {
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        std::vector<double> image(static_cast<std::size_t>(kSide) * kSide);
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                image[static_cast<std::size_t>(r) * kSide + static_cast<std::size_t>(c)] =
                    2800 + 0.05 * (r + c) + static_cast<double>(next() % 17);
        for (int i = 0; i < 3000; ++i) {
            const double x = next() % kSide, y = next() % kSide, peak = 200.0 + next() % 20000;
            for (int r = static_cast<int>(y) - 6; r <= static_cast<int>(y) + 6; ++r)
                for (int c = static_cast<int>(x) - 6; c <= static_cast<int>(x) + 6; ++c)
                    if (r >= 0 && r < kSide && c >= 0 && c < kSide)
                        image[static_cast<std::size_t>(r) * kSide + static_cast<std::size_t>(c)] +=
                            (i < 40 ? 100 : 1) * peak * std::exp(-((r - y) * (r - y) + (c - x) * (c - x)) / 4.5);
        }
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                f->m_ppShortRows[r][c] = static_cast<std::int16_t>(
                    std::min(65535.0, image[static_cast<std::size_t>(r) * kSide + static_cast<std::size_t>(c)]) - 32768);
        f->m_dMinValue = -32768;
        f->m_dMaxValue = 32767;
        return f;
    }();
    return *frame;
}

CProperties& Settings()
{
    static CProperties settings;
    return settings;
}

void BM_DetectStars(benchmark::State& state)
{
    CImageFrame& f = Frame();
    CProperties& settings = Settings();
    settings.m_bUseOverexposed = 1;
    settings.m_bVeryManyStars = 0;
    settings.m_dScaleX = settings.m_dScaleY = 2.0;
    catalog::CFieldIdentifier id(&f, &settings);
    int found = 0;
    for (auto _ : state) {
        found = id.DetectStars(nullptr, 1, 1);
        benchmark::DoNotOptimize(found);
        benchmark::DoNotOptimize(id.m_pDetBrightness.data());
    }
    bench::OutputHash hash;
    hash.Add(&found, sizeof found);
    hash.AddRows(id.m_pDetCol, id.m_pDetCol.size());
    hash.AddRows(id.m_pDetRow, id.m_pDetRow.size());
    hash.AddRows(id.m_pDetBrightness, id.m_pDetBrightness.size());
    state.counters["hash"] = hash.Value();
}
BENCHMARK(BM_DetectStars)->Unit(benchmark::kMillisecond);

void BM_PlainPassStored(benchmark::State& state)
{
    CImageFrame& f = Frame();
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (int r = 0; r < f.m_nRows; ++r) {
            const std::int16_t* row = f.m_ppShortRows[r];
            for (int c = 0; c < f.m_nCols; ++c)
                sum += row[c];
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_PlainPassStored)->Unit(benchmark::kMillisecond);

void BM_PlainPassGetPixel(benchmark::State& state)
{
    CImageFrame& f = Frame();
    for (auto _ : state) {
        double best = -1e39;
        for (int r = 0; r < f.m_nRows; ++r)
            for (int c = 0; c < f.m_nCols; ++c)
                best = std::max(best, f.GetPixel(r, c));
        benchmark::DoNotOptimize(best);
    }
}
BENCHMARK(BM_PlainPassGetPixel)->Unit(benchmark::kMillisecond);

} // namespace

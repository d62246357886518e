// Pixel access of the image frame beside bare baselines on the same data:
// the sum of a 4096 × 4096 16-bit frame through GetPixel against a loop over
// the row pointers, and the allocation of such a frame as one block against
// one allocation per row.
#include "frame/ImageFrame.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

constexpr int kSide = 4096;

CImageFrame& Frame()
{
    static CImageFrame* frame = [] {
        auto* f = new CImageFrame;
        f->AllocatePixels(16, kSide, kSide);
        f->m_dBZero = 32768;
        f->m_dBScale = 1;
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                f->m_ppShortRows[r][c] = static_cast<std::int16_t>((r * 31 + c * 17) & 0x7fff);
        return f;
    }();
    return *frame;
}

void BM_SumThroughGetPixel(benchmark::State& state)
{
    const CImageFrame& f = Frame();
    for (auto _ : state) {
        double sum = 0;
        for (int r = 0; r < f.m_nRows; ++r)
            for (int c = 0; c < f.m_nCols; ++c)
                sum += f.GetPixel(r, c);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_SumThroughGetPixel)->Unit(benchmark::kMillisecond);

void BM_SumOverRowsBaseline(benchmark::State& state)
{
    const CImageFrame& f = Frame();
    for (auto _ : state) {
        double sum = 0;
        for (int r = 0; r < f.m_nRows; ++r) {
            const std::int16_t* row = f.m_ppShortRows[r];
            for (int c = 0; c < f.m_nCols; ++c)
                sum += f.m_dBZero + f.m_dBScale * row[c];
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_SumOverRowsBaseline)->Unit(benchmark::kMillisecond);

// Allocation and first write of every pixel, as a reader does.
void BM_AllocateOneBlock(benchmark::State& state)
{
    for (auto _ : state) {
        CImageFrame f;
        f.AllocatePixels(16, kSide, kSide);
        for (int r = 0; r < kSide; ++r) {
            std::int16_t* row = f.m_ppShortRows[r];
            for (int c = 0; c < kSide; ++c)
                row[c] = static_cast<std::int16_t>(c);
        }
        benchmark::DoNotOptimize(f.m_ppShortRows[kSide - 1][kSide - 1]);
    }
}
BENCHMARK(BM_AllocateOneBlock)->Unit(benchmark::kMillisecond);

void BM_AllocateRowByRowBaseline(benchmark::State& state)
{
    for (auto _ : state) {
        std::vector<std::unique_ptr<std::int16_t[]>> rows(kSide);
        for (int r = 0; r < kSide; ++r) {
            rows[r].reset(new std::int16_t[kSide]);
            std::int16_t* row = rows[r].get();
            for (int c = 0; c < kSide; ++c)
                row[c] = static_cast<std::int16_t>(c);
        }
        benchmark::DoNotOptimize(rows[kSide - 1][kSide - 1]);
    }
}
BENCHMARK(BM_AllocateRowByRowBaseline)->Unit(benchmark::kMillisecond);

} // namespace

// The star search on a 4096 x 4096 frame (sky 1000, noise sigma 10, 3000
// stars, fixed seed) beside sep's background map and extraction (1.5 sigma
// of the global RMS, minimum area 5, the 3 x 3 filter) of the same pixels,
// in one run: FindStars on one thread and on the hardware's threads, and
// sep. Also the sort of 2 million found stars by signal. The counter "hash"
// covers every column of the rows found and the list's capacity: it must not
// change when the search is made faster.
#include "frame/ImageFrame.h"
#include "frame/analysis/StarFinding.h"
#include "OutputHash.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

extern "C" {
#include <sep.h>
}

namespace {

constexpr int kSide = 4096;
// sep's pixel stack: its default, which holds this frame at 1.5 sigma (a
// larger one only costs sep the time to allocate it).
constexpr std::size_t kPixStack = 300000;

CImageFrame& Frame()
{
    static CImageFrame* frame = [] {
        auto* f = new CImageFrame;
        f->AllocatePixels(16, kSide, kSide);
        std::mt19937_64 engine(20240611);
        std::normal_distribution<double> noise(0.0, 10.0);
        std::uniform_real_distribution<double> position(0.0, kSide - 1.0), peak(50.0, 20000.0);
        std::vector<double> image(static_cast<std::size_t>(kSide) * kSide);
        for (double& v : image)
            v = 1000 + noise(engine);
        for (int i = 0; i < 3000; ++i) {
            const double sx = position(engine), sy = position(engine), a = peak(engine);
            for (int r = std::max(0, int(sy) - 8); r <= std::min(kSide - 1, int(sy) + 8); ++r)
                for (int c = std::max(0, int(sx) - 8); c <= std::min(kSide - 1, int(sx) + 8); ++c) {
                    const double d2 = (c - sx) * (c - sx) + (r - sy) * (r - sy);
                    image[static_cast<std::size_t>(r) * kSide + c] += a * std::exp(-d2 / (2 * 1.5 * 1.5));
                }
        }
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c)
                f->m_ppShortRows[r][c] =
                    static_cast<std::int16_t>(std::min(32767.0, std::round(image[static_cast<std::size_t>(r) * kSide + c])));
        return f;
    }();
    return *frame;
}

// freshList: the list's columns are freed before each search, so that it
// grows anew as on a frame searched for the first time (fresh memory costs
// a page fault per page on first touch); otherwise the columns of the last
// search are reused, as when the search runs again on the same frame.
void FindStarsWith(benchmark::State& state, int threads, bool freshList)
{
    CImageFrame& f = Frame();
    frame::SetStarSearchThreads(threads);
    for (auto _ : state) {
        if (freshList) {
            state.PauseTiming();
            f.m_FoundStars = FoundStarColumns{};
            f.m_FoundStars.Resize(static_cast<std::size_t>(f.m_nListBlock));
            state.ResumeTiming();
        }
        f.FindStars(2, 5, 1, 10, nullptr, 0, 1);
        benchmark::DoNotOptimize(f.m_nFoundStars);
    }
    state.counters["stars"] = f.m_nFoundStars;
    // Every column of the rows found and the list's capacity.
    bench::OutputHash hash;
    const auto rows = static_cast<std::size_t>(f.m_nFoundStars);
    const FoundStarColumns& l = f.m_FoundStars;
    for (const auto* c : {&l.x, &l.y, &l.size, &l.background, &l.centroidX, &l.centroidY, &l.flux, &l.value, &l.peak})
        hash.AddRows(*c, rows);
    hash.AddRows(l.selected, rows);
    hash.AddRows(l.count, rows);
    const std::size_t capacity = l.Capacity();
    hash.Add(&capacity, sizeof capacity);
    hash.Add(&l.multiplier, sizeof l.multiplier);
    state.counters["hash"] = hash.Value();
    state.counters["threads"] = frame::StarSearchThreads();
    frame::SetStarSearchThreads(0);
}

void BM_FindStarsOneThread(benchmark::State& state)
{
    FindStarsWith(state, 1, false);
}
BENCHMARK(BM_FindStarsOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

void BM_FindStarsHardwareThreads(benchmark::State& state)
{
    FindStarsWith(state, 0, false);
}
BENCHMARK(BM_FindStarsHardwareThreads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

void BM_FindStarsOneThreadFreshList(benchmark::State& state)
{
    FindStarsWith(state, 1, true);
}
BENCHMARK(BM_FindStarsOneThreadFreshList)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

void BM_FindStarsHardwareThreadsFreshList(benchmark::State& state)
{
    FindStarsWith(state, 0, true);
}
BENCHMARK(BM_FindStarsHardwareThreadsFreshList)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

void BM_SepBackgroundAndExtract(benchmark::State& state)
{
    const CImageFrame& f = Frame();
    std::vector<float> pixels(static_cast<std::size_t>(kSide) * kSide);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c)
            pixels[static_cast<std::size_t>(r) * kSide + c] = static_cast<float>(f.GetPixel(r, c));
    std::vector<float> work(pixels.size());
    const float conv[9] = {1, 2, 1, 2, 4, 2, 1, 2, 1};
    sep_set_extract_pixstack(kPixStack);
    sep_set_sub_object_limit(4096);
    int objects = 0;
    for (auto _ : state) {
        state.PauseTiming();
        work = pixels;
        state.ResumeTiming();
        sep_image image{};
        image.data = work.data();
        image.dtype = SEP_TFLOAT;
        image.w = kSide;
        image.h = kSide;
        sep_bkg* bkg = nullptr;
        if (sep_background(&image, 64, 64, 3, 3, 0.0, &bkg) != 0) {
            state.SkipWithError("sep_background failed");
            break;
        }
        sep_bkg_subarray(bkg, work.data(), SEP_TFLOAT);
        image.noiseval = sep_bkg_globalrms(bkg);
        image.noise_type = SEP_NOISE_STDDEV;
        sep_catalog* cat = nullptr;
        const int status = sep_extract(&image, 1.5f, SEP_THRESH_REL, 5, conv, 3, 3, SEP_FILTER_CONV, 32, 0.005, 1, 1.0, &cat);
        if (status != 0) {
            sep_bkg_free(bkg);
            state.SkipWithError("sep_extract failed");
            break;
        }
        objects = cat->nobj;
        sep_catalog_free(cat);
        sep_bkg_free(bkg);
    }
    state.counters["objects"] = objects;
}
BENCHMARK(BM_SepBackgroundAndExtract)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4);

// Two million rows with peaks of few distinct values (many ties), sorted
// anew each pass.
void BM_SortFoundStarsBySignal(benchmark::State& state)
{
    constexpr int kRows = 2000000;
    CImageFrame f;
    std::mt19937 engine(7);
    std::vector<double> peaks(kRows);
    for (double& p : peaks)
        p = static_cast<double>(engine() % 5000) / 4.0;
    for (int i = 0; i < kRows; ++i)
        f.AddFoundStar(i % 4096, i / 4096, 2, 1000, 0, 0, 0, 1, 1200, 1, peaks[static_cast<std::size_t>(i)]);
    f.m_nSelectedFoundStars = kRows;
    for (auto _ : state) {
        state.PauseTiming();
        for (std::size_t i = 0; i < peaks.size(); ++i)
            f.m_FoundStars.peak[i] = peaks[i];
        state.ResumeTiming();
        f.SortFoundStarsBySignal();
        benchmark::DoNotOptimize(f.m_FoundStars.peak[0]);
    }
}
BENCHMARK(BM_SortFoundStarsBySignal)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

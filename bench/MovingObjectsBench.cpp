// The moving-object search on two 4096 × 4096 frames (sky 1000, noise sigma
// 10, 3000 stars, one mover of amplitude 200 shifted 6 px, fixed seeds) with
// their FindStars lists (about two million rows each), in free mode (minimal
// signals keeping about 100000 stars) and fixed-count mode (N = 10), beside
// one FindStars run on the first frame in the same binary. The window of 8 px
// (16" at 2"/px) leaves few pairs among the noise peaks, so fixed-count mode
// steps the level down about 1200 times before its tenth pair; the mover is
// its first. Counters: the pairs, the second level, whether the mover is
// paired, and a hash of the pairs and levels to compare runs.
#include "frame/ImageFrame.h"
#include "frame/analysis/MovingObjects.h"
#include "settings/Properties.h"

#include "OutputHash.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 4096;
constexpr double kMoverX = 2000, kMoverY = 2000, kMoverShift = 6;

void MakeFrame(CImageFrame& f, std::uint64_t seed, double moverX)
{
    f.AllocatePixels(16, kSide, kSide);
    f.m_dMinValue = -32768;
    f.m_dMaxValue = 32767;
    std::mt19937_64 stars(7), engine(seed);
    std::normal_distribution<double> noise(0.0, 10.0);
    std::vector<double> image(static_cast<std::size_t>(kSide) * kSide);
    for (double& v : image)
        v = 1000 + noise(engine);
    std::uniform_real_distribution<double> position(20.0, kSide - 20.0), peak(50.0, 20000.0);
    auto add = [&](double sx, double sy, double a) {
        for (int r = int(sy) - 8; r <= int(sy) + 8; ++r)
            for (int c = int(sx) - 8; c <= int(sx) + 8; ++c) {
                const double d2 = (c - sx) * (c - sx) + (r - sy) * (r - sy);
                image[static_cast<std::size_t>(r) * kSide + c] += a * std::exp(-d2 / (2 * 1.5 * 1.5));
            }
    };
    for (int i = 0; i < 3000; ++i) {
        const double x = position(stars), y = position(stars), a = peak(stars);
        add(x, y, a);
    }
    add(moverX, kMoverY, 200);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c)
            f.m_ppShortRows[r][c] = static_cast<std::int16_t>(std::min(32767.0, std::round(image[static_cast<std::size_t>(r) * kSide + c])));
}

struct Pair {
    CImageFrame one, two;
    CProperties settings;
    std::vector<double> x1, y1, p1, x2, y2, p2;
    Pair()
    {
        MakeFrame(one, 1, kMoverX);
        MakeFrame(two, 2, kMoverX + kMoverShift);
        settings.m_dScaleX = 2;
        one.m_pSettings = &settings;
        one.FindStars(2, 5, 1, 10, nullptr, 0, 1);
        two.FindStars(2, 5, 1, 10, nullptr, 0, 1);
        const auto n1 = static_cast<std::size_t>(one.m_nFoundStars), n2 = static_cast<std::size_t>(two.m_nFoundStars);
        const auto rows = [](const frame::CompactColumn<double>& column, std::size_t n) {
            std::vector<double> v(n);
            for (std::size_t i = 0; i < n; ++i)
                v[i] = column[i];
            return v;
        };
        x1 = rows(one.m_FoundStars.x, n1);
        y1 = rows(one.m_FoundStars.y, n1);
        p1 = rows(one.m_FoundStars.peak, n1);
        x2 = rows(two.m_FoundStars.x, n2);
        y2 = rows(two.m_FoundStars.y, n2);
        p2 = rows(two.m_FoundStars.peak, n2);
    }
    // Puts the FindStars rows back (the search replaces them).
    void Restore()
    {
        one.m_nFoundStars = 0;
        for (std::size_t i = 0; i < x1.size(); ++i)
            one.AddFoundStar(x1[i], y1[i], 2, 0, 0, 0, 0, 1, 0, 1, p1[i]);
        two.m_nFoundStars = 0;
        for (std::size_t i = 0; i < x2.size(); ++i)
            two.AddFoundStar(x2[i], y2[i], 2, 0, 0, 0, 0, 1, 0, 1, p2[i]);
    }
};

Pair& Frames()
{
    static Pair* p = new Pair;
    return *p;
}

void BM_FindStarsFirstFrame(benchmark::State& state)
{
    Pair& p = Frames();
    for (auto _ : state)
        p.one.FindStars(2, 5, 1, 10, nullptr, 0, 1);
    state.counters["rows"] = p.one.m_nFoundStars;
    p.Restore();
}

void SearchWith(benchmark::State& state, bool fixed)
{
    Pair& p = Frames();
    const frame::FrameRegistration none;
    const double keep = CImageFrame::ThresholdForCount(p.p2.data(), static_cast<int>(p.p2.size()), 100000);
    double l1 = 0, l2 = 0;
    for (auto _ : state) {
        state.PauseTiming();
        p.Restore();
        state.ResumeTiming();
        p.one.SearchMovingObjects(l1, l2, p.x2.data(), p.y2.data(), p.p2.data(), static_cast<int>(p.x2.size()), &p.two,
                                  1, none, 2, 16, fixed, 10, keep, keep, nullptr, 0, 1);
    }
    state.counters["rows1"] = static_cast<double>(p.x1.size());
    state.counters["pairs"] = p.one.m_nFoundStars;
    state.counters["level2"] = l2;
    // Whether the mover is among the pairs (its two ends within 2 px).
    int mover = 0;
    for (int i = 0; i < p.one.m_nFoundStars; ++i) {
        const auto k = static_cast<std::size_t>(i);
        if (std::hypot(p.one.m_FoundStars.x[k] - kMoverX, p.one.m_FoundStars.y[k] - kMoverY) <= 2 &&
            std::hypot(p.two.m_FoundStars.x[k] - kMoverX - kMoverShift, p.two.m_FoundStars.y[k] - kMoverY) <= 2)
            mover = 1;
    }
    state.counters["mover"] = mover;
    // The pairs and levels, to compare runs before and after a change.
    bench::OutputHash hash;
    for (const CImageFrame* f : {&p.one, &p.two}) {
        const auto rows = static_cast<std::size_t>(f->m_nFoundStars);
        hash.AddRows(f->m_FoundStars.x, rows);
        hash.AddRows(f->m_FoundStars.y, rows);
        hash.AddRows(f->m_FoundStars.peak, rows);
    }
    hash.Add(&l1, sizeof l1);
    hash.Add(&l2, sizeof l2);
    state.counters["hash"] = hash.Value();
}

void BM_SearchFreeMode(benchmark::State& state) { SearchWith(state, false); }
void BM_SearchFixedCount10(benchmark::State& state) { SearchWith(state, true); }

BENCHMARK(BM_FindStarsFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SearchFreeMode)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SearchFixedCount10)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// The meteor trail search on a 4096 × 4096 frame (sky 1000, noise sigma 10,
// one faint streak, fixed seed) at bin 4 and bin 2, beside a baseline in the
// same run: a pass over the same binned image that gathers the same segment
// values of every direction for every scored pixel without ordering them.
#include "frame/ImageFrame.h"
#include "frame/analysis/MeteorTrail.h"
#include "platform/Folders.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

namespace {

constexpr int kSide = 4096;
constexpr double kLength = 10.0;

void MakeFrame(CImageFrame& f)
{
    f.AllocatePixels(16, kSide, kSide);
    f.m_dMinValue = -32768;
    f.m_dMaxValue = 32767;
    std::mt19937_64 engine(20261213);
    std::normal_distribution<double> noise(0.0, 10.0);
    for (int r = 0; r < kSide; ++r)
        for (int c = 0; c < kSide; ++c) {
            double v = 1000 + noise(engine);
            if (std::fabs((c - 2000) * 0.5 - (r - 1500) * 0.866) < 2 && std::abs(c - 2000) < 600)
                v += 30;
            f.m_ppShortRows[r][c] = static_cast<std::int16_t>(std::lround(v));
        }
    f.m_dSampleSigma = 10;
    f.m_dSampleMean = 1000;
}

void UseTempDataFolder()
{
    static const std::string folder = [] {
        const auto dir = std::filesystem::temp_directory_path() / "orvela-meteor-bench";
        std::filesystem::create_directories(dir);
        return dir.string() + "/";
    }();
    platform::SetDataFolder(folder);
}

void BM_SearchMeteorTrail(benchmark::State& state)
{
    const int bin = static_cast<int>(state.range(0));
    UseTempDataFolder();
    CImageFrame f;
    for (auto _ : state) {
        state.PauseTiming();
        MakeFrame(f);
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.SearchMeteorTrail(kLength, bin, 2, 1));
    }
}

// Bins as the search does, then gathers every segment value of every
// direction of every scored pixel and sums them, unordered.
void BM_GatherSegmentsUnordered(benchmark::State& state)
{
    const int bin = static_cast<int>(state.range(0));
    CImageFrame f;
    MakeFrame(f);
    const auto rays = frame::MeteorRayTable(kLength);
    for (auto _ : state) {
        const int rows = kSide / bin, cols = kSide / bin;
        std::vector<double> b(static_cast<std::size_t>(rows) * cols);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                double s = 0;
                for (int i = r * bin; i < (r + 1) * bin; ++i)
                    for (int j = c * bin; j < (c + 1) * bin; ++j)
                        s += f.GetRawPixel(i, j);
                b[static_cast<std::size_t>(r) * cols + c] = s / (bin * bin);
            }
        std::vector<double> segment(64);
        double total = 0;
        const int first = static_cast<int>(std::trunc(kLength + 1));
        for (int o = first; o < rows - kLength - 1; ++o)
            for (int k = first; k < cols - kLength - 1; ++k)
                for (const auto& ray : rays) {
                    std::size_t n = 0;
                    for (const frame::RayOffset& d : ray) {
                        segment[n++] = b[static_cast<std::size_t>(o + d.dy) * cols + (k + d.dx)];
                        segment[n++] = b[static_cast<std::size_t>(o - d.dy) * cols + (k - d.dx)];
                    }
                    benchmark::DoNotOptimize(segment.data());
                    total += segment[n / 2];
                }
        benchmark::DoNotOptimize(total);
    }
}

BENCHMARK(BM_SearchMeteorTrail)->Arg(4)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_GatherSegmentsUnordered)->Arg(4)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

// Opening a 4096 x 4096 BITPIX 16 FITS image: the whole open (read, display
// levels, bright points, "phw.bin"), the bare FITS read, what an open adds
// after the read (display levels, bright points, and the background and
// noise estimate that the first command after an open asks for), and
// cfitsio's read of the same file into a fresh buffer, in one run. What
// comes after the read should cost at most half of cfitsio's read.
//
// A batch of small frames: 100 frames of 256 x 256 opened one after the
// other, beside their bare reads; the fixed work of an open (the display
// histogram, "phw.bin") must not cost more than the read.
#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "platform/Folders.h"
#include "platform/Random.h"

#include "RunFolder.h"

#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr long kSide = 4096;

const std::string& Folder()
{
    static const bench::RunFolder folder("orvela-bench-open");
    return folder.Path();
}

// A star field on a sloping sky with noise, BZERO 32768, with a date so that
// the open asks nothing; written once per run with cfitsio.
std::string MakeImage(long side, const std::string& name)
{
    const std::string path = Folder() + "/" + name;
    std::remove(path.c_str());
    fitsfile* f = nullptr;
    int status = 0;
    long axes[2] = {side, side};
    fits_create_file(&f, path.c_str(), &status);
    fits_create_img(f, USHORT_IMG, 2, axes, &status);
    char date[] = "2018-04-17T03:35:22";
    fits_write_key(f, TSTRING, "DATE-OBS", date, nullptr, &status);
    std::uint32_t seed = 12345u + (side == kSide ? 0u : static_cast<std::uint32_t>(std::hash<std::string>{}(name)));
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    struct Star {
        double x, y, peak;
    };
    std::vector<Star> stars;
    for (long i = 0; i < 3000 * side * side / (kSide * kSide) + 1; ++i)
        stars.push_back({static_cast<double>(next() % side), static_cast<double>(next() % side),
                         200.0 + next() % 20000});
    std::vector<double> image(static_cast<std::size_t>(side * side));
    for (long r = 0; r < side; ++r)
        for (long c = 0; c < side; ++c)
            image[static_cast<std::size_t>(r * side + c)] =
                2800 + 0.05 * static_cast<double>(r + c) + static_cast<double>(next() % 17);
    for (const Star& s : stars)
        for (long r = std::lround(s.y) - 6; r <= std::lround(s.y) + 6; ++r)
            for (long c = std::lround(s.x) - 6; c <= std::lround(s.x) + 6; ++c)
                if (r >= 0 && r < side && c >= 0 && c < side) {
                    const double d2 = (r - s.y) * (r - s.y) + (c - s.x) * (c - s.x);
                    image[static_cast<std::size_t>(r * side + c)] += s.peak * std::exp(-d2 / 4.5);
                }
    std::vector<std::uint16_t> row(side);
    for (long r = 0; r < side; ++r) {
        for (long c = 0; c < side; ++c)
            row[static_cast<std::size_t>(c)] =
                static_cast<std::uint16_t>(std::min(65535.0, image[static_cast<std::size_t>(r * side + c)]));
        long first[2] = {1, r + 1};
        fits_write_pix(f, TUSHORT, first, side, row.data(), &status);
    }
    fits_close_file(f, &status);
    if (status)
        throw std::runtime_error("cfitsio could not write " + path);
    return path;
}

const std::string& Image()
{
    static const std::string path = MakeImage(kSide, "field.fits");
    return path;
}

constexpr int kSmallFrames = 100;

// The 100 small frames, each a field of its own.
const std::vector<std::string>& SmallFrames()
{
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> p;
        for (int i = 0; i < kSmallFrames; ++i)
            p.push_back(MakeImage(256, "small" + std::to_string(i) + ".fits"));
        return p;
    }();
    return paths;
}

void BM_OpenSmallFrames(benchmark::State& state)
{
    const auto& paths = SmallFrames();
    CProperties settings;
    settings.m_nAutoContrastStyle = 0;
    CImageFrame frame;
    for (auto _ : state)
        for (const std::string& path : paths) {
            if (frame.Open(path, &settings) != 0)
                state.SkipWithError("Open failed");
            benchmark::DoNotOptimize(frame.m_dDisplayRange);
        }
}

void BM_ReadSmallFrames(benchmark::State& state)
{
    const auto& paths = SmallFrames();
    CImageFrame frame;
    for (auto _ : state)
        for (const std::string& path : paths) {
            if (frame.ReadFits(path) != 0)
                state.SkipWithError("ReadFits failed");
            benchmark::DoNotOptimize(frame.m_dMaxValue);
        }
}

// The display levels alone, on one small frame.
void BM_DisplayLevelsSmallFrame(benchmark::State& state)
{
    CImageFrame frame;
    if (frame.ReadFits(SmallFrames().front()) != 0)
        state.SkipWithError("ReadFits failed");
    for (auto _ : state) {
        frame.ComputeDisplayLevels(0);
        benchmark::DoNotOptimize(frame.m_dDisplayRange);
    }
}

void BM_Open(benchmark::State& state)
{
    const std::string& path = Image();
    CProperties settings;
    settings.m_nAutoContrastStyle = 0;
    CImageFrame frame;
    for (auto _ : state) {
        if (frame.Open(path, &settings) != 0)
            state.SkipWithError("Open failed");
        benchmark::DoNotOptimize(frame.m_BrightPoints.x.data());
    }
}

void BM_ReadFits(benchmark::State& state)
{
    const std::string& path = Image();
    CImageFrame frame;
    for (auto _ : state) {
        if (frame.ReadFits(path) != 0)
            state.SkipWithError("ReadFits failed");
        benchmark::DoNotOptimize(frame.m_dMaxValue);
    }
}

// Display levels, bright points and a fresh background and noise estimate
// on a frame already read.
void BM_AfterRead(benchmark::State& state)
{
    const std::string& path = Image();
    CImageFrame frame;
    if (frame.ReadFits(path) != 0)
        state.SkipWithError("ReadFits failed");
    for (auto _ : state) {
        frame.ComputeDisplayLevels(0);
        frame.FindBrightPoints();
        frame.m_dSampleSigma = -1;
        platform::ResetRand();
        benchmark::DoNotOptimize(frame.EstimateBackgroundAndNoise(1, 1));
    }
}

// The parts of BM_AfterRead alone.
void BM_DisplayLevels(benchmark::State& state)
{
    CImageFrame frame;
    if (frame.ReadFits(Image()) != 0)
        state.SkipWithError("ReadFits failed");
    for (auto _ : state) {
        frame.ComputeDisplayLevels(0);
        benchmark::DoNotOptimize(frame.m_dDisplayRange);
    }
}

void BM_BrightPoints(benchmark::State& state)
{
    CImageFrame frame;
    if (frame.ReadFits(Image()) != 0)
        state.SkipWithError("ReadFits failed");
    for (auto _ : state)
        benchmark::DoNotOptimize(frame.FindBrightPoints());
}

void BM_BackgroundAndNoise(benchmark::State& state)
{
    CImageFrame frame;
    if (frame.ReadFits(Image()) != 0)
        state.SkipWithError("ReadFits failed");
    for (auto _ : state) {
        frame.m_dSampleSigma = -1;
        platform::ResetRand();
        benchmark::DoNotOptimize(frame.EstimateBackgroundAndNoise(1, 1));
    }
}

// cfitsio reading the stored 16-bit values (no scaling) into a fresh buffer.
void BM_CfitsioRead(benchmark::State& state)
{
    const std::string& path = Image();
    for (auto _ : state) {
        fitsfile* f = nullptr;
        int status = 0;
        fits_open_file(&f, path.c_str(), READONLY, &status);
        fits_set_bscale(f, 1.0, 0.0, &status);
        std::vector<std::int16_t> pixels(static_cast<std::size_t>(kSide * kSide));
        long first[2] = {1, 1};
        int anynul = 0;
        fits_read_pix(f, TSHORT, first, kSide * kSide, nullptr, pixels.data(), &anynul, &status);
        fits_close_file(f, &status);
        if (status)
            state.SkipWithError("cfitsio read failed");
        benchmark::DoNotOptimize(pixels.data());
    }
}

// cfitsio reading the physical values as unsigned 16-bit (BZERO 32768
// applied by cfitsio), its own fast path for such files.
void BM_CfitsioReadUnsigned(benchmark::State& state)
{
    const std::string& path = Image();
    for (auto _ : state) {
        fitsfile* f = nullptr;
        int status = 0;
        fits_open_file(&f, path.c_str(), READONLY, &status);
        std::vector<std::uint16_t> pixels(static_cast<std::size_t>(kSide * kSide));
        long first[2] = {1, 1};
        int anynul = 0;
        fits_read_pix(f, TUSHORT, first, kSide * kSide, nullptr, pixels.data(), &anynul, &status);
        fits_close_file(f, &status);
        if (status)
            state.SkipWithError("cfitsio read failed");
        benchmark::DoNotOptimize(pixels.data());
    }
}

} // namespace

BENCHMARK(BM_Open)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CfitsioRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CfitsioReadUnsigned)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AfterRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayLevels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BrightPoints)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackgroundAndNoise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenSmallFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadSmallFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DisplayLevelsSmallFrame)->Unit(benchmark::kMicrosecond);

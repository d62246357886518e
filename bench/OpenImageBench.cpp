// Opening a 4096 x 4096 BITPIX 16 FITS image: the whole open (read, display
// levels, bright points, "phw.bin"), the bare FITS read, what an open adds
// after the read (display levels, bright points, and the background and
// noise estimate that the first command after an open asks for), and
// cfitsio's read of the same file into a fresh buffer, in one run. What
// comes after the read should cost at most half of cfitsio's read.
#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "platform/Folders.h"
#include "platform/Random.h"

#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr long kSide = 4096;

// A star field on a sloping sky with noise, BZERO 32768, with a date so that
// the open asks nothing; written once per run with cfitsio.
std::string MakeImage()
{
    const std::string folder = "/tmp/orvela-bench-open-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    platform::SetDataFolder(folder);
    const std::string path = folder + "/field.fits";
    std::remove(path.c_str());
    fitsfile* f = nullptr;
    int status = 0;
    long axes[2] = {kSide, kSide};
    fits_create_file(&f, path.c_str(), &status);
    fits_create_img(f, USHORT_IMG, 2, axes, &status);
    char date[] = "2018-04-17T03:35:22";
    fits_write_key(f, TSTRING, "DATE-OBS", date, nullptr, &status);
    std::uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    struct Star {
        double x, y, peak;
    };
    std::vector<Star> stars;
    for (int i = 0; i < 3000; ++i)
        stars.push_back({static_cast<double>(next() % kSide), static_cast<double>(next() % kSide),
                         200.0 + next() % 20000});
    std::vector<double> image(static_cast<std::size_t>(kSide * kSide));
    for (long r = 0; r < kSide; ++r)
        for (long c = 0; c < kSide; ++c)
            image[static_cast<std::size_t>(r * kSide + c)] =
                2800 + 0.05 * static_cast<double>(r + c) + static_cast<double>(next() % 17);
    for (const Star& s : stars)
        for (long r = std::lround(s.y) - 6; r <= std::lround(s.y) + 6; ++r)
            for (long c = std::lround(s.x) - 6; c <= std::lround(s.x) + 6; ++c)
                if (r >= 0 && r < kSide && c >= 0 && c < kSide) {
                    const double d2 = (r - s.y) * (r - s.y) + (c - s.x) * (c - s.x);
                    image[static_cast<std::size_t>(r * kSide + c)] += s.peak * std::exp(-d2 / 4.5);
                }
    std::vector<std::uint16_t> row(kSide);
    for (long r = 0; r < kSide; ++r) {
        for (long c = 0; c < kSide; ++c)
            row[static_cast<std::size_t>(c)] =
                static_cast<std::uint16_t>(std::min(65535.0, image[static_cast<std::size_t>(r * kSide + c)]));
        long first[2] = {1, r + 1};
        fits_write_pix(f, TUSHORT, first, kSide, row.data(), &status);
    }
    fits_close_file(f, &status);
    if (status)
        throw std::runtime_error("cfitsio could not write " + path);
    return path;
}

const std::string& Image()
{
    static const std::string path = MakeImage();
    return path;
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

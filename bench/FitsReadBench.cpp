// Reading a 4096 x 4096 FITS image of BITPIX 16 and of BITPIX -32: the
// frame's reader beside cfitsio's fits_read_pix on the same file (into a
// fresh buffer, as a reader must), and beside a bare read-and-swap of the
// same bytes into memory that is already mapped (the floor: page cache copy
// and byte swap only). Each reader allocates its pixels anew every time, so
// the first touch of fresh pages is part of what is measured.
#include "frame/ImageFrame.h"

#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

constexpr long kSide = 4096;

// Writes the test image once per run with cfitsio (smooth sky, noise and a
// few stars), in the temporary folder; returns its path.
std::string MakeImage(int bitpix)
{
    const std::string path = "/tmp/orvela-bench-fitsread-" + std::to_string(getpid()) + "-" +
                             (bitpix == 16 ? "16" : "m32") + ".fits";
    std::remove(path.c_str());
    fitsfile* f = nullptr;
    int status = 0;
    long axes[2] = {kSide, kSide};
    fits_create_file(&f, path.c_str(), &status);
    fits_create_img(f, bitpix, 2, axes, &status);
    std::vector<float> row(kSide);
    std::uint32_t seed = 12345;
    for (long r = 0; r < kSide; ++r) {
        for (long c = 0; c < kSide; ++c) {
            seed = seed * 1664525u + 1013904223u;
            row[static_cast<std::size_t>(c)] =
                1000.0f + 0.01f * static_cast<float>(r + c) + static_cast<float>(seed >> 24) * 0.5f;
        }
        long first[2] = {1, r + 1};
        fits_write_pix(f, TFLOAT, first, kSide, row.data(), &status);
    }
    fits_close_file(f, &status);
    if (status)
        throw std::runtime_error("cfitsio could not write " + path);
    return path;
}

const std::string& Image(int bitpix)
{
    static const std::string p16 = MakeImage(16);
    static const std::string p32 = MakeImage(-32);
    return bitpix == 16 ? p16 : p32;
}

void OrvelaReadFits(benchmark::State& state, int bitpix)
{
    const std::string& path = Image(bitpix);
    CImageFrame frame;
    for (auto _ : state) {
        if (frame.ReadFits(path) != 0)
            state.SkipWithError("ReadFits failed");
        benchmark::DoNotOptimize(frame.m_dMaxValue);
    }
}

void CfitsioReadPix(benchmark::State& state, int bitpix)
{
    const std::string& path = Image(bitpix);
    const int type = bitpix == 16 ? TSHORT : TFLOAT;
    const std::size_t bytes = static_cast<std::size_t>(kSide * kSide) * (bitpix == 16 ? 2 : 4);
    for (auto _ : state) {
        fitsfile* f = nullptr;
        int status = 0;
        fits_open_file(&f, path.c_str(), READONLY, &status);
        int bp = 0, naxis = 0;
        long axes[2] = {0, 0};
        fits_get_img_param(f, 2, &bp, &naxis, axes, &status);
        std::unique_ptr<unsigned char[]> pixels(new unsigned char[bytes]);
        long first[2] = {1, 1};
        fits_read_pix(f, type, first, axes[0] * axes[1], nullptr, pixels.get(), nullptr, &status);
        fits_close_file(f, &status);
        if (status)
            state.SkipWithError("fits_read_pix failed");
        benchmark::DoNotOptimize(pixels.get());
    }
}

void BareReadAndSwap(benchmark::State& state, int bitpix)
{
    const std::string& path = Image(bitpix);
    const std::size_t n = static_cast<std::size_t>(kSide * kSide);
    const std::size_t size = bitpix == 16 ? 2 : 4;
    std::vector<unsigned char> buffer(n * size, 1); // mapped and touched once, before timing
    for (auto _ : state) {
        const int fd = open(path.c_str(), O_RDONLY);
        std::size_t done = 0;
        while (done < buffer.size()) {
            const ssize_t got = pread(fd, buffer.data() + done, buffer.size() - done, 2880 + static_cast<off_t>(done));
            if (got <= 0)
                break;
            done += static_cast<std::size_t>(got);
        }
        close(fd);
        if (size == 2) {
            auto* p = reinterpret_cast<std::uint16_t*>(buffer.data());
            for (std::size_t i = 0; i < n; ++i)
                p[i] = __builtin_bswap16(p[i]);
        } else {
            auto* p = reinterpret_cast<std::uint32_t*>(buffer.data());
            for (std::size_t i = 0; i < n; ++i)
                p[i] = __builtin_bswap32(p[i]);
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}

BENCHMARK_CAPTURE(OrvelaReadFits, bitpix16, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CfitsioReadPix, bitpix16, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareReadAndSwap, bitpix16, 16)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(OrvelaReadFits, bitpix_m32, -32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CfitsioReadPix, bitpix_m32, -32)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BareReadAndSwap, bitpix_m32, -32)->Unit(benchmark::kMillisecond);

// Removes the images at the end of the run.
struct Cleanup {
    ~Cleanup()
    {
        std::remove(("/tmp/orvela-bench-fitsread-" + std::to_string(getpid()) + "-16.fits").c_str());
        std::remove(("/tmp/orvela-bench-fitsread-" + std::to_string(getpid()) + "-m32.fits").c_str());
    }
} g_cleanup;

} // namespace

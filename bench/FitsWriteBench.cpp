// Saving a 4096 x 4096 frame of BITPIX 16: the frame's writer (header built
// anew, header and data unit written) beside cfitsio writing the same image
// with fits_write_pix, and beside a bare swap-and-write of the same pixels
// (the floor: byte swap and the copy into the page cache). None of these
// flushes to disc; the whole SaveFits (temporary, flush, rename, folder
// flush) and the flush alone are measured separately, and cfitsio followed
// by an fsync for the durable comparison.
#include "frame/ImageFrame.h"
#include "frame/io/FitsWriting.h"

#include "platform/File.h"

#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSide = 4096;

std::string PathOf(const char* what)
{
    return "/tmp/orvela-bench-fitswrite-" + std::to_string(getpid()) + "-" + what + ".fits";
}

// The frame written by every benchmark: smooth sky, noise and the full range.
CImageFrame& Frame()
{
    static CImageFrame* frame = [] {
        auto* f = new CImageFrame;
        f->AllocatePixels(16, kSide, kSide);
        std::uint32_t seed = 12345;
        for (int r = 0; r < kSide; ++r)
            for (int c = 0; c < kSide; ++c) {
                seed = seed * 1664525u + 1013904223u;
                f->m_ppShortRows[r][c] = static_cast<std::int16_t>(1000 + (r + c) / 64 + (seed >> 24) - 32768 * (c == 0));
            }
        f->m_dPixelWidth = f->m_dPixelHeight = 1;
        return f;
    }();
    return *frame;
}

void OrvelaWriteFits(benchmark::State& state)
{
    CImageFrame& f = Frame();
    const std::string path = PathOf("orvela");
    for (auto _ : state) {
        f.m_strHeader.clear();
        f.BuildFitsHeader();
        platform::File file(path, platform::File::Mode::Create);
        if (frame::WriteFitsImage(f, file) != 0)
            state.SkipWithError("WriteFitsImage failed");
        file.Close();
    }
    std::remove(path.c_str());
}

void OrvelaSaveFitsDurable(benchmark::State& state)
{
    CImageFrame& f = Frame();
    f.m_strPath = PathOf("save");
    for (auto _ : state) {
        f.m_strHeader.clear();
        if (f.SaveFits() != 0)
            state.SkipWithError("SaveFits failed");
    }
    std::remove(f.m_strPath.c_str());
}

void CfitsioWritePix(benchmark::State& state, bool sync)
{
    CImageFrame& f = Frame();
    const std::string path = PathOf("cfitsio");
    const std::string create = "!" + path;
    for (auto _ : state) {
        fitsfile* out = nullptr;
        int status = 0;
        long axes[2] = {kSide, kSide};
        fits_create_file(&out, create.c_str(), &status);
        fits_create_img(out, SHORT_IMG, 2, axes, &status);
        long first[2] = {1, 1};
        fits_write_pix(out, TSHORT, first, static_cast<LONGLONG>(kSide) * kSide, f.m_ppShortRows[0], &status);
        fits_close_file(out, &status);
        if (status)
            state.SkipWithError("cfitsio could not write");
        if (sync) {
            const int fd = open(path.c_str(), O_RDONLY);
            fsync(fd);
            close(fd);
        }
    }
    std::remove(path.c_str());
}

void BareSwapAndWrite(benchmark::State& state)
{
    CImageFrame& f = Frame();
    const std::string path = PathOf("bare");
    const std::size_t n = static_cast<std::size_t>(kSide) * kSide;
    std::vector<std::uint16_t> buffer(n + 1440, 1); // mapped and touched once, before timing
    const std::string header(2880, ' ');
    for (auto _ : state) {
        const auto* in = reinterpret_cast<const std::uint16_t*>(f.m_ppShortRows[0]);
        for (std::size_t i = 0; i < n; ++i)
            buffer[i] = __builtin_bswap16(in[i]);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (write(fd, header.data(), header.size()) != static_cast<ssize_t>(header.size()) ||
            write(fd, buffer.data(), n * 2) != static_cast<ssize_t>(n * 2))
            state.SkipWithError("write failed");
        close(fd);
        benchmark::DoNotOptimize(buffer.data());
    }
    std::remove(path.c_str());
}

// The flush that makes a replace durable, alone: a fresh 32 MB file written
// (not timed), then fdatasync.
void FlushToDisc(benchmark::State& state)
{
    CImageFrame& f = Frame();
    const std::string path = PathOf("flush");
    for (auto _ : state) {
        state.PauseTiming();
        f.m_strHeader.clear();
        f.BuildFitsHeader();
        platform::File file(path, platform::File::Mode::Create);
        frame::WriteFitsImage(f, file);
        state.ResumeTiming();
        file.Flush();
        state.PauseTiming();
        file.Close();
        state.ResumeTiming();
    }
    std::remove(path.c_str());
}

BENCHMARK(OrvelaWriteFits)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CfitsioWritePix, page_cache, false)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSwapAndWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(FlushToDisc)->Unit(benchmark::kMillisecond);
BENCHMARK(OrvelaSaveFitsDurable)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CfitsioWritePix, then_fsync, true)->Unit(benchmark::kMillisecond);

} // namespace

// Peak memory of opening a 4096 x 4096 16-bit FITS frame (sky 1000 with
// noise, 2000 stars of FWHM 3 px) and searching it for stars with a fresh
// list, beside Source Extractor's on the same file, in one run. Each side
// runs in a child process of its own; the counter "peakMB" is the child's
// peak resident size (as /usr/bin/time reports it). The open alone is the
// floor below which the search cannot go.
#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "frame/analysis/StarFinding.h"
#include "platform/Folders.h"

#include "RunFolder.h"

#include <benchmark/benchmark.h>
#include <fitsio.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr long kSide = 4096;

const std::string& Folder()
{
    static const bench::RunFolder folder("orvela-bench-openfind");
    return folder.Path();
}

// Runs work in a child process; its exit status (-1 when it did not exit)
// and peak resident size in MB.
template <class Work>
int InChild(Work&& work, double& peakMB)
{
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work());
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid)
        return -1;
    peakMB = static_cast<double>(usage.ru_maxrss) / 1024.0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The frame, written once per run with cfitsio in a child, so that the
// image built to write it leaves no trace in this process.
const std::string& Image()
{
    static const std::string path = [] {
        const std::string p = Folder() + "/field.fits";
        double unused = 0;
        const int status = InChild(
            [&p] {
                std::mt19937_64 engine(20240611);
                std::normal_distribution<double> noise(0.0, 10.0);
                std::uniform_real_distribution<double> position(0.0, kSide - 1.0), peak(50.0, 20000.0);
                std::vector<double> image(static_cast<std::size_t>(kSide * kSide));
                for (double& v : image)
                    v = 1000 + noise(engine);
                const double sigma = 3.0 / 2.3548; // FWHM 3 px
                for (int i = 0; i < 2000; ++i) {
                    const double sx = position(engine), sy = position(engine), a = peak(engine);
                    for (long r = std::max(0L, static_cast<long>(sy) - 8); r <= std::min(kSide - 1, static_cast<long>(sy) + 8); ++r)
                        for (long c = std::max(0L, static_cast<long>(sx) - 8); c <= std::min(kSide - 1, static_cast<long>(sx) + 8); ++c) {
                            const double d2 = (c - sx) * (c - sx) + (r - sy) * (r - sy);
                            image[static_cast<std::size_t>(r * kSide + c)] += a * std::exp(-d2 / (2 * sigma * sigma));
                        }
                }
                fitsfile* f = nullptr;
                int s = 0;
                long axes[2] = {kSide, kSide};
                fits_create_file(&f, p.c_str(), &s);
                fits_create_img(f, SHORT_IMG, 2, axes, &s);
                char date[] = "2018-04-17T03:35:22";
                fits_write_key(f, TSTRING, "DATE-OBS", date, nullptr, &s);
                std::vector<std::int16_t> row(static_cast<std::size_t>(kSide));
                for (long r = 0; r < kSide; ++r) {
                    for (long c = 0; c < kSide; ++c)
                        row[static_cast<std::size_t>(c)] = static_cast<std::int16_t>(
                            std::min(32767.0, std::round(image[static_cast<std::size_t>(r * kSide + c)])));
                    long first[2] = {1, r + 1};
                    fits_write_pix(f, TSHORT, first, kSide, row.data(), &s);
                }
                fits_close_file(f, &s);
                return s == 0 ? 0 : 1;
            },
            unused);
        return status == 0 ? p : std::string();
    }();
    return path;
}

// Opens the frame and, when find is set, searches it for stars on the
// given threads (0: the hardware's) as a freshly opened frame is searched;
// 0 when both succeed. The rows found and the bytes the list's columns hold
// go to rowsOut.
int OpenAndFind(const std::string& path, bool find, int threads, int rowsOut)
{
    CProperties settings;
    settings.m_nAutoContrastStyle = 0;
    CImageFrame frame;
    if (frame.Open(path, &settings) != 0)
        return 1;
    frame::SetStarSearchThreads(threads);
    if (find && frame.FindStars(2, 5, 1, 10, nullptr, 0, 1) != 1)
        return 2;
    const FoundStarColumns& l = frame.m_FoundStars;
    double found[2] = {static_cast<double>(frame.m_nFoundStars), 0};
    for (const auto* c : {&l.x, &l.y, &l.size, &l.background, &l.centroidX, &l.centroidY, &l.flux, &l.value, &l.peak})
        found[1] += static_cast<double>(c->Bytes());
    found[1] += static_cast<double>(l.selected.Bytes() + l.count.Bytes());
    return write(rowsOut, found, sizeof found) == sizeof found ? 0 : 3;
}

// The child's peak, and the rows found and the bytes of the list's columns
// (listMB) beside what they would take as doubles and 32-bit integers
// (rowsMB: 80 bytes a row).
void PeakOf(benchmark::State& state, bool find, int threads)
{
    const std::string& path = Image();
    int rows[2] = {-1, -1};
    if (path.empty() || pipe(rows) != 0) {
        state.SkipWithError("the frame could not be written");
        return;
    }
    double peak = 0;
    for (auto _ : state)
        if (InChild([&] { return OpenAndFind(path, find, threads, rows[1]); }, peak) != 0)
            state.SkipWithError("open or search failed");
    double found[2] = {0, 0};
    if (read(rows[0], found, sizeof found) != sizeof found)
        state.SkipWithError("no row count");
    close(rows[0]);
    close(rows[1]);
    state.counters["peakMB"] = peak;
    if (find) {
        const double rowBytes = 9 * sizeof(double) + 2 * sizeof(std::int32_t);
        state.counters["rows"] = found[0];
        state.counters["rowsMB"] = found[0] * rowBytes / (1024.0 * 1024.0);
        state.counters["listMB"] = found[1] / (1024.0 * 1024.0);
    }
}

void BM_OpenPeakMemory(benchmark::State& state)
{
    PeakOf(state, false, 0);
}
BENCHMARK(BM_OpenPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

// One thread, and the hardware's.
void BM_OpenAndFindStarsPeakMemory(benchmark::State& state)
{
    PeakOf(state, true, static_cast<int>(state.range(0)));
}
BENCHMARK(BM_OpenAndFindStarsPeakMemory)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kMillisecond);

// Source Extractor with its default configuration and filter, a 3 sigma
// threshold, writing an ASCII catalogue of positions and fluxes.
void BM_SourceExtractorPeakMemory(benchmark::State& state)
{
    const std::string& path = Image();
    if (path.empty()) {
        state.SkipWithError("the frame could not be written");
        return;
    }
    const std::string params = Folder() + "/se.param", catalogue = Folder() + "/se.cat";
    std::ofstream(params) << "X_IMAGE\nY_IMAGE\nFLUX_AUTO\nFLAGS\n";
    const std::string share = "/usr/share/source-extractor/";
    double peak = 0;
    for (auto _ : state) {
        const int status = InChild(
            [&] {
                // Its report goes nowhere.
                std::freopen("/dev/null", "w", stdout);
                std::freopen("/dev/null", "w", stderr);
                execlp("source-extractor", "source-extractor", path.c_str(), "-c", (share + "default.sex").c_str(),
                       "-PARAMETERS_NAME", params.c_str(), "-FILTER_NAME", (share + "default.conv").c_str(),
                       "-CATALOG_TYPE", "ASCII_HEAD", "-CATALOG_NAME", catalogue.c_str(), "-DETECT_THRESH", "3",
                       "-CHECKIMAGE_TYPE", "NONE", "-VERBOSE_TYPE", "QUIET", static_cast<char*>(nullptr));
                return 127;
            },
            peak);
        if (status != 0)
            state.SkipWithError("source-extractor failed (is it installed?)");
    }
    state.counters["peakMB"] = peak;
}
BENCHMARK(BM_SourceExtractorPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

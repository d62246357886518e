// The profile measurement of N marked stars (N = 10, 100, 1000; aperture
// radius 5, 10, 30) on a synthetic frame: the time per star should not grow
// with N (the measured-object list, the pixel marks and the logs only grow
// at their ends). Beside it, the same stars through the region and the fit
// alone, the peer that shows what the driver adds (records, pixel marks, and
// the aperture sums of 100 model points per pixel); and the measurement with
// the cumulative profile log, which is cut every hundred or so lines once it
// passes 500000 bytes. The counter "hash" is the measured-object list of
// one measurement (OutputHash.h).
#include "settings/Properties.h"
#include "frame/ImageFrame.h"
#include "measure/ProfileFitter.h"
#include "platform/Folders.h"
#include "platform/Random.h"

#include "OutputHash.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const double kIdentity[4] = {1, 0, 0, 1};

// A 16-bit frame with BZERO 32768 holding N round stars on a grid, sky 1000
// with seeded Gaussian noise of sigma 5, and the marks at the stars' centres
// moved by a fraction of a pixel.
struct StarField {
    CImageFrame frame;
    std::vector<double> x, y;
    int radius = 5;

    StarField(int n, int r) : radius(r)
    {
        const int spacing = 2 * r + 12;
        const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
        const int size = side * spacing + 20;
        frame.AllocatePixels(16, size, size);
        frame.m_dBZero = 32768, frame.m_dBScale = 1;
        frame.m_dMinValue = -32768, frame.m_dMaxValue = 32767;
        frame.m_strPath = "/obs/night1/bench.fit";
        std::mt19937 rng(12345);
        std::normal_distribution<double> noise(0.0, 5.0);
        std::uniform_real_distribution<double> offset(-0.4, 0.4);
        std::vector<double> sky(static_cast<std::size_t>(size) * size);
        for (double& v : sky)
            v = 1000.0 + noise(rng);
        // A Moffat of FWHM about a quarter of the aperture, power form, b = 2.5.
        const double a = 2.0 * std::sqrt(std::pow(2.0, 1.0 / 2.5) - 1.0) / (0.5 * r);
        for (int k = 0; k < n; ++k) {
            const double cx = 10 + (k % side) * spacing + spacing / 2.0 + offset(rng);
            const double cy = 10 + (k / side) * spacing + spacing / 2.0 + offset(rng);
            x.push_back(cx + offset(rng));
            y.push_back(cy + offset(rng));
            for (int row = static_cast<int>(cy) - spacing / 2; row <= static_cast<int>(cy) + spacing / 2; ++row)
                for (int col = static_cast<int>(cx) - spacing / 2; col <= static_cast<int>(cx) + spacing / 2; ++col) {
                    const double r2 = (col - cx) * (col - cx) + (row - cy) * (row - cy);
                    sky[static_cast<std::size_t>(row) * size + col] += 8000.0 * std::pow(a * a * r2 + 1.0, -2.5);
                }
        }
        for (int row = 0; row < size; ++row)
            for (int col = 0; col < size; ++col)
                frame.SetPixel(row, col, std::round(sky[static_cast<std::size_t>(row) * size + col]));
    }
};

// The DataFolder and ResultsFolder of the logs: a temporary folder with data/.
struct LogFolder {
    std::string path;
    LogFolder()
    {
        path = (std::filesystem::temp_directory_path() / ("orvela-measure-bench-" + std::to_string(::getpid())))
                   .string();
        std::filesystem::create_directories(path + "/data");
        platform::SetDataFolder(path);
        platform::SetResultsFolder(path);
    }
    ~LogFolder() { std::filesystem::remove_all(path); }
};

void MeasureAll(CProfileFitter& fitter, const StarField& field, int recordType)
{
    const double exponent = 2.5;
    for (std::size_t k = 0; k < field.x.size(); ++k) {
        double x[1] = {field.x[k]}, y[1] = {field.y[k]}, r[1] = {static_cast<double>(field.radius)};
        double rho[1] = {0}, theta[1] = {0};
        int catalog[1] = {-1};
        fitter.Measure(&exponent, 0, 0, 0, 0, 1, 0, x, y, r, 1, rho, theta, catalog, recordType, 0);
    }
}

void ResetFrame(CImageFrame& f)
{
    f.m_nMeasuredObjects = 0;
    f.m_nApertureSums = 0;
    f.m_nDataAboveModelPixels = 0;
    f.m_nModelAboveDataPixels = 0;
}

// Whole measurements; the counter "per_star" is the time of one star.
void BM_MeasureMarkedStars(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0)), r = static_cast<int>(state.range(1));
    const int recordType = static_cast<int>(state.range(2));
    LogFolder logs;
    StarField field(n, r);
    CProperties settings;
    settings.m_nAperture = r;
    CProfileFitter fitter(kIdentity);
    fitter.Attach(&field.frame, nullptr, &settings);
    if (recordType == 0) {
        // Just below the limit, so that the lines of this run pass it.
        std::FILE* f = std::fopen((logs.path + "/data/pxkrd.res").c_str(), "wb");
        const std::string line(99, 'x');
        for (int k = 0; k < 4995; ++k)
            std::fprintf(f, "%s\r\n", line.substr(0, 98).c_str());
        std::fclose(f);
    }
    for (auto _ : state) {
        ResetFrame(field.frame);
        MeasureAll(fitter, field, recordType);
    }
    int measured = 0;
    for (int k = 0; k < field.frame.m_nMeasuredObjects; ++k)
        measured += field.frame.m_MeasuredObjects.x[k] > 0 ? 1 : 0;
    state.counters["measured"] = measured;
    // The hash is of one measurement on a fresh field with the program's
    // generator at its start (the background estimate draws from it): a
    // frame measured again keeps what the first pass left beside the counts
    // reset here, and the draws depend on how many iterations ran.
    platform::ResetRand();
    StarField fresh(n, r);
    CProfileFitter freshFitter(kIdentity);
    freshFitter.Attach(&fresh.frame, nullptr, &settings);
    MeasureAll(freshFitter, fresh, recordType);
    const MeasuredObjectColumns& list = fresh.frame.m_MeasuredObjects;
    const auto rows = static_cast<std::size_t>(std::max(0, fresh.frame.m_nMeasuredObjects));
    bench::OutputHash hash;
    for (const std::vector<double>* column : {&list.x, &list.y, &list.fit1, &list.fit2, &list.fit3, &list.fit4,
                                              &list.fit5, &list.fit6, &list.flux, &list.background})
        hash.AddRows(*column, rows);
    hash.AddRows(list.catalogIndex, rows);
    state.counters["hash"] = hash.Value();
    state.counters["per_star"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

// The peer: region and fit only, for the same stars.
void BM_RegionAndFitOnly(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0)), r = static_cast<int>(state.range(1));
    StarField field(n, r);
    CProfileFitter fitter(kIdentity);
    fitter.m_pFrame = &field.frame;
    std::vector<double> rx, ry, values;
    for (auto _ : state) {
        for (std::size_t k = 0; k < field.x.size(); ++k) {
            double x[1] = {field.x[k]}, y[1] = {field.y[k]}, rad[1] = {static_cast<double>(r)};
            int count = 0;
            fitter.CollectCirclePixels(rad, 1.0, 1, x, y, rx, ry, count);
            values.resize(static_cast<std::size_t>(count));
            for (int m = 0; m < count; ++m)
                values[m] = field.frame.GetPixel(static_cast<int>(ry[m]), static_cast<int>(rx[m]));
            ProfileFitSetup setup;
            setup.exponent = 2.5;
            setup.x = {x[0]};
            setup.y = {y[0]};
            ProfileFitState st;
            fitter.PrepareFit(setup, count, st);
            FitSamples samples{rx.data(), ry.data(), values.data(), count};
            benchmark::DoNotOptimize(fitter.RunFitPasses(setup, samples, true, st));
        }
    }
    state.counters["per_star"] =
        benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void Sizes(benchmark::internal::Benchmark* b, bool withRecordTypes)
{
    for (int r : {5, 10, 30})
        for (int n : {10, 100, 1000}) {
            if (withRecordTypes)
                b->Args({n, r, 3});
            else
                b->Args({n, r});
        }
    if (withRecordTypes) {
        // Logs: orvela.log appended to, and the cumulative log with its cut.
        b->Args({1000, 5, 1});
        b->Args({1000, 5, 0});
        b->Args({100, 5, 0});
    }
}

} // namespace

BENCHMARK(BM_MeasureMarkedStars)
    ->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, true); })
    ->ArgNames({"stars", "radius", "type"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);
BENCHMARK(BM_RegionAndFitOnly)
    ->Apply([](benchmark::internal::Benchmark* b) { Sizes(b, false); })
    ->ArgNames({"stars", "radius"})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

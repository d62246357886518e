// 10,000 measurement records appended through the program's appenders,
// measure::AppendToLogs (one log, not trimmed) and reduction::ResultsAppender,
// 20 records to a step as the frames of a batch go, beside the same records
// through one plain write each on an O_APPEND descriptor. Each iteration
// writes all the records into a fresh file; all three report records per
// second. The appenders should stay within 3 times the plain write.
#include "measure/MeasurementRecord.h"
#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "reduction/ResultsFiles.h"

#include "RunFolder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

// A step of a batch around its appends: a frame's records, kept in the
// step's record until it finishes.
using BenchStep = platform::ResultsStep;

constexpr int kRecords = 10000;
constexpr int kRecordsPerStep = 20;

// Primary-star lines of fits that succeeded, as the measurement formats them:
// positions, sigmas and profile values vary from star to star, so that no
// two lines are alike.
const std::vector<std::string>& Records()
{
    static const std::vector<std::string> records = [] {
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> unit(0.0, 1.0);
        measure::RecordTime time;
        time.year = 2023, time.month = 10, time.day = 14;
        time.hour = 21, time.minute = 34, time.second = 12.5;
        time.exposure = 6000;
        std::vector<std::string> lines;
        lines.reserve(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            measure::MeasurementLine l;
            l.x = 20 + unit(rng) * 2000, l.y = 20 + unit(rng) * 2000;
            l.sigma1 = 0.005 + unit(rng) * 0.1, l.sigma2 = 0.005 + unit(rng) * 0.1;
            l.sigmaUnit = 20 + unit(rng) * 80;
            l.n = 1;
            l.measuredCount = i % 200 + 1;
            l.flags[0] = 1;
            l.b = 2 + unit(rng), l.a = 1 + unit(rng), l.e = unit(rng) * 0.2;
            l.A = 500 + unit(rng) * 30000, l.bg = 700 + unit(rng) * 200, l.k = 0.8 + unit(rng) * 0.4;
            l.sb = unit(rng) * 0.05, l.sa = unit(rng) * 0.05, l.se = unit(rng) * 0.01;
            l.sA = unit(rng) * 100, l.sbg = unit(rng) * 2, l.sk = unit(rng) * 0.02;
            l.apertureX = l.x, l.apertureY = l.y, l.apertureR = 8;
            l.path = "/data/obs/night1/frame" + std::to_string(i / kRecordsPerStep) + ".fit";
            time.minute = 34 + i / kRecordsPerStep % 20;
            lines.push_back(measure::FormatMeasurementLine(time, l));
        }
        return lines;
    }();
    return records;
}

std::int64_t RecordBytes()
{
    std::int64_t bytes = 0;
    for (const std::string& record : Records())
        bytes += static_cast<std::int64_t>(record.size());
    return bytes;
}

// The run's folder, data and results alike, with the data folder's "data/".
const std::string& Folder()
{
    static const bench::RunFolder folder("orvela-bench-append");
    static const std::string path = [] {
        std::filesystem::create_directories(folder.Path() + "/data");
        platform::SetResultsFolder(folder.Path() + "/");
        return folder.Path() + "/";
    }();
    return path;
}

// Outside the timing: the file the next iteration writes is a new one.
void Remove(benchmark::State& state, const std::string& path)
{
    state.PauseTiming();
    std::filesystem::remove(path);
    state.ResumeTiming();
}

// Outside the timing: every record went in once.
bool Check(benchmark::State& state, const std::string& path)
{
    state.PauseTiming();
    struct stat st {};
    const bool whole = ::stat(path.c_str(), &st) == 0 && st.st_size == RecordBytes();
    state.ResumeTiming();
    if (!whole)
        state.SkipWithError(("wrong length: " + path).c_str());
    return whole;
}

void Report(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * kRecords);
    state.SetBytesProcessed(state.iterations() * RecordBytes());
    state.counters["record_bytes"] = static_cast<double>(RecordBytes()) / kRecords;
}

void PlainAppendWrite(benchmark::State& state)
{
    const std::vector<std::string>& records = Records();
    const std::string path = Folder() + "plain.log";
    for (auto _ : state) {
        Remove(state, path);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            state.SkipWithError("cannot open the plain file");
            break;
        }
        for (const std::string& record : records)
            if (::write(fd, record.data(), record.size()) != static_cast<ssize_t>(record.size()))
                state.SkipWithError("short write");
        ::close(fd);
        if (!Check(state, path))
            break;
    }
    Report(state);
}

void AppendToLogs(benchmark::State& state)
{
    const std::vector<std::string>& records = Records();
    // The group log of the frames' folder, which is never cut.
    const std::string path = Folder() + "data/pxkobs.res";
    for (auto _ : state) {
        Remove(state, path);
        for (int first = 0; first < kRecords; first += kRecordsPerStep) {
            BenchStep step;
            for (int i = first; i < first + kRecordsPerStep; ++i)
                measure::AppendToLogs({measure::LogAppend{path, records[static_cast<std::size_t>(i)], false}});
            step.Finish();
        }
        if (!Check(state, path))
            break;
    }
    Report(state);
}

void ResultsAppender(benchmark::State& state)
{
    const std::vector<std::string>& records = Records();
    const std::string path = Folder() + reduction::kSolutionLogFile;
    for (auto _ : state) {
        Remove(state, path);
        {
            reduction::ResultsAppender appender(reduction::kSolutionLogFile);
            if (!appender.IsOpen()) {
                state.SkipWithError("cannot open the results file");
                break;
            }
            for (int first = 0; first < kRecords; first += kRecordsPerStep) {
                BenchStep step;
                for (int i = first; i < first + kRecordsPerStep; ++i)
                    if (!appender.Append(records[static_cast<std::size_t>(i)]))
                        state.SkipWithError("append failed");
                step.Finish();
            }
        }
        if (!Check(state, path))
            break;
    }
    Report(state);
}

} // namespace

// An appender's iteration takes a few hundred milliseconds: two seconds give
// each repetition several iterations.
BENCHMARK(PlainAppendWrite)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(AppendToLogs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(ResultsAppender)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

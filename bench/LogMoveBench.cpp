// The ring stage's move of a 50 MB solution log into its night's result
// (ops::MoveLogToResult, one step that copies the log, sets it aside and
// ends), beside the floor: the same bytes copied by a plain read and write
// into the result, synced, and the log removed. Each iteration moves a
// fresh log; both report bytes per second. The move keeps a record that
// proves its copy by the checksums of its blocks, never a second copy of
// the log, and holds one block in memory: its time is the copy's with two
// checksum passes and the block file beside the record.
#include "ops/NightSeries.h"
#include "platform/Folders.h"

#include "RunFolder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr std::int64_t kLogBytes = std::int64_t{50} << 20;

const std::string& Folder()
{
    static const bench::RunFolder folder("orvela-bench-move");
    static const std::string path = [] {
        std::filesystem::create_directories(folder.Path() + "/data");
        platform::SetResultsFolder(folder.Path() + "/");
        return folder.Path() + "/";
    }();
    return path;
}

// The log every iteration moves, written once.
const std::string& Source()
{
    static const std::string path = [] {
        const std::string source = Folder() + "source.log";
        std::ofstream out(source, std::ios::binary);
        std::string line;
        for (std::int64_t n = 0, written = 0; written < kLogBytes; ++n) {
            line = "  1  0 record " + std::to_string(n) + " " + std::string(90, 'm') + "\r\n";
            out << line;
            written += static_cast<std::int64_t>(line.size());
        }
        return source;
    }();
    return path;
}

std::int64_t SizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

// Outside the timing: a fresh log and no result.
void Prepare(benchmark::State& state, const std::string& log, const std::string& result)
{
    state.PauseTiming();
    std::filesystem::remove(result);
    std::filesystem::copy_file(Source(), log, std::filesystem::copy_options::overwrite_existing);
    state.ResumeTiming();
}

bool Check(benchmark::State& state, const std::string& log, const std::string& result)
{
    state.PauseTiming();
    const bool moved = SizeOf(result) == SizeOf(Source()) && SizeOf(log) < 0;
    state.ResumeTiming();
    if (!moved)
        state.SkipWithError("the log was not moved whole");
    return moved;
}

void PlainCopy(benchmark::State& state)
{
    const std::string log = Folder() + "orvela.log", result = Folder() + "data/pxkQ0007.res";
    std::string block(std::size_t{1} << 20, '\0');
    for (auto _ : state) {
        Prepare(state, log, result);
        const int in = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
        const int out = ::open(result.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        for (ssize_t got; (got = ::read(in, block.data(), block.size())) > 0;)
            if (::write(out, block.data(), static_cast<std::size_t>(got)) != got)
                state.SkipWithError("short write");
        ::fdatasync(out);
        ::close(in);
        ::close(out);
        ::unlink(log.c_str());
        if (!Check(state, log, result))
            break;
    }
    state.SetBytesProcessed(state.iterations() * SizeOf(Source()));
}

void MoveLogToResult(benchmark::State& state)
{
    const std::string log = Folder() + "orvela.log", result = Folder() + "data/pxkQ0007.res";
    for (auto _ : state) {
        Prepare(state, log, result);
        if (!ops::MoveLogToResult(result))
            state.SkipWithError("the move failed");
        if (!Check(state, log, result))
            break;
    }
    state.SetBytesProcessed(state.iterations() * SizeOf(Source()));
}

} // namespace

BENCHMARK(PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(MoveLogToResult)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

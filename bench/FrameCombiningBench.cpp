// Combining frames beside their peers, in one run:
// - the median of N loaded 16-bit frames of 2048² (N = 5, 21 and 51) beside
//   the mean of the same frames, whose work is the floor of any per-pixel
//   combination (same gathering, one add per value);
// - the flat field from a group of 16 frames of 4096² beside a sequential
//   write of the same number of bytes as the scratch file holds: its copy
//   stage (the FITS files read and their values written into the scratch
//   file, up to the first tick of the result), and the whole run; as the
//   copy stage reads the 16 files, a second peer reads them too. The files
//   (about 1.6 GB) are made in a temporary folder and deleted afterwards.
#include "frame/ImageFrame.h"
#include "ops/FlatFromGroup.h"
#include "ops/FrameCombining.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "settings/Properties.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

void Fill(CImageFrame& f, int side, unsigned seed)
{
    f.AllocatePixels(16, side, side);
    f.m_dBZero = 32768;
    f.m_dBScale = 1;
    f.m_dMinValue = -32768;
    f.m_dMaxValue = 32767;
    f.m_bLoaded = 1;
    std::mt19937 engine(seed);
    for (int r = 0; r < side; ++r)
        for (int c = 0; c < side; ++c)
            f.m_ppShortRows[r][c] = static_cast<std::int16_t>(-31768 + static_cast<int>(engine() % 2000));
}

std::vector<std::unique_ptr<CImageFrame>>& Frames(int n, int side)
{
    static std::vector<std::unique_ptr<CImageFrame>> frames;
    static int made = 0, madeSide = 0;
    if (made != n || madeSide != side) {
        frames.clear();
        for (int k = 0; k < n; ++k) {
            frames.push_back(std::make_unique<CImageFrame>());
            Fill(*frames.back(), side, static_cast<unsigned>(k + 1));
        }
        made = n;
        madeSide = side;
    }
    return frames;
}

void Combine(benchmark::State& state, ops::CombineKind kind)
{
    const int n = static_cast<int>(state.range(0));
    const int side = static_cast<int>(state.range(1));
    auto& frames = Frames(n, side);
    std::vector<CImageFrame*> list;
    for (auto& f : frames)
        list.push_back(f.get());
    for (auto _ : state)
        benchmark::DoNotOptimize(ops::CombineFrames(list, *list[0], kind));
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(side) * side * n);
}

void BM_Median(benchmark::State& state) { Combine(state, ops::CombineKind::Median); }
void BM_Mean(benchmark::State& state) { Combine(state, ops::CombineKind::Mean); }

BENCHMARK(BM_Median)->Args({5, 2048})->Args({21, 2048})->Args({51, 2048})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mean)->Args({5, 2048})->Args({21, 2048})->Args({51, 2048})->Unit(benchmark::kMillisecond);

constexpr int kGroupFrames = 16;
constexpr int kGroupSide = 4096;

struct GroupFolder {
    fs::path path = fs::temp_directory_path() / ("orvela-groupflat-bench-" + std::to_string(::getpid()));
    GroupFolder()
    {
        fs::create_directories(path / "data");
        platform::SetDataFolder((path / "data").string() + "/");
        CImageFrame f;
        for (int k = 0; k < kGroupFrames; ++k) {
            Fill(f, kGroupSide, static_cast<unsigned>(k + 1));
            f.m_nYear = 2024;
            f.m_nMonth = 3;
            f.m_nDay = 5;
            f.m_strDate = "2024-03-05";
            f.m_strTime = "20:00:00";
            f.m_strPath = (path / ("f" + std::to_string(k + 10) + ".fit")).string();
            f.SaveFits();
        }
    }
    ~GroupFolder() { fs::remove_all(path); }
};

GroupFolder& Group()
{
    static GroupFolder folder;
    return folder;
}

// wholeRun: to the end; otherwise until the result stage has begun.
void GroupFlat(benchmark::State& state, bool wholeRun)
{
    GroupFolder& group = Group();
    CProperties settings;
    for (auto _ : state) {
        CImageFrame frame;
        ops::FlatFromGroupRun run(&frame, &settings);
        run.m_nFileCount = kGroupFrames;
        run.Start(group.path.string(), "*.fit", " 70%");
        while (run.Tick() == ops::GroupRunOutcome::Running && (wholeRun || run.m_nState != 8)) {
        }
    }
    fs::remove(group.path / ops::kGroupScratchName);
}

void BM_GroupFlatCopy(benchmark::State& state) { GroupFlat(state, false); }
void BM_GroupFlat(benchmark::State& state) { GroupFlat(state, true); }

// The peer: the scratch file's bytes written in order, 16 MiB a write.
void BM_SequentialWrite(benchmark::State& state)
{
    GroupFolder& group = Group();
    const std::int64_t total = static_cast<std::int64_t>(kGroupSide) * kGroupSide * 4 * kGroupFrames;
    std::vector<unsigned char> block(16 << 20, 7);
    const std::string path = (group.path / "sequential.tmp").string();
    for (auto _ : state) {
        platform::File file(path, platform::File::Mode::Create);
        for (std::int64_t done = 0; done < total; done += static_cast<std::int64_t>(block.size()))
            file.Write(block.data(), block.size());
        file.Close();
    }
    fs::remove(path);
}

void OpenGroupFiles(const GroupFolder& group, CProperties& settings)
{
    CImageFrame frame;
    for (int k = 0; k < kGroupFrames; ++k)
        frame.Open((group.path / ("f" + std::to_string(k + 10) + ".fit")).string(), &settings);
}

// The reading alone: the 16 files opened into one frame, as the run opens them.
void BM_OpenGroupFiles(benchmark::State& state)
{
    GroupFolder& group = Group();
    CProperties settings;
    for (auto _ : state)
        OpenGroupFiles(group, settings);
}

// The copy stage's fair peer: the copy stage also reads the 16 files, so the
// peer reads them as well before writing the scratch file's bytes in order.
void BM_OpenAndSequentialWrite(benchmark::State& state)
{
    GroupFolder& group = Group();
    CProperties settings;
    const std::int64_t total = static_cast<std::int64_t>(kGroupSide) * kGroupSide * 4 * kGroupFrames;
    std::vector<unsigned char> block(16 << 20, 7);
    const std::string path = (group.path / "sequential.tmp").string();
    for (auto _ : state) {
        OpenGroupFiles(group, settings);
        platform::File file(path, platform::File::Mode::Create);
        for (std::int64_t done = 0; done < total; done += static_cast<std::int64_t>(block.size()))
            file.Write(block.data(), block.size());
        file.Close();
    }
    fs::remove(path);
}

BENCHMARK(BM_OpenGroupFiles)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_SequentialWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_OpenAndSequentialWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GroupFlatCopy)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_GroupFlat)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

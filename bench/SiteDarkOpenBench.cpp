// Opening the site camera's frames of one night: the further opens of the
// night, which take the site dark (a 3056² double frame, 75 MB) the frame
// already read, beside opens that read the dark again and opens of the same
// frame where no dark applies.
#include "frame/ImageFrame.h"
#include "platform/ByteOrder.h"

#include "OutputHash.h"
#include "RunFolder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

constexpr int kSide = 1529;    // the site frame binned 2 × 2
constexpr int kDarkSide = 3056;

std::string Card(std::string text)
{
    text.resize(80, ' ');
    return text;
}

// A 16-bit frame of the site camera: its fourteenth card carries the
// creation-date comment where the camera writes it.
std::string SiteFrame()
{
    std::string h = Card("SIMPLE  =                    T") + Card("BITPIX  =                   16") +
                    Card("NAXIS   =                    2") + Card("NAXIS1  =                 1529") +
                    Card("NAXIS2  =                 1529") + Card("DATE-OBS= '2008-03-12T20:00:00'");
    for (int i = 6; i < 13; ++i)
        h += Card("COMMENT filler");
    h += Card("DATE    = '2008-03-12T20:00:00' / file creation date (YYYY-MM-DDThh:mm:ss UT)") + Card("END");
    h.resize((h.size() + 2879) / 2880 * 2880, ' ');
    std::string data(std::size_t{kSide} * kSide * 2, '\0');
    for (std::size_t i = 0; i < std::size_t{kSide} * kSide; ++i)
        platform::WriteBE(data.data() + 2 * i, static_cast<std::int16_t>(1000 + i % 97));
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return h + data;
}

struct Night {
    bench::RunFolder folder{"orvela-bench-sitedark"};
    std::string framePath, plainPath;
    Night()
    {
        namespace fs = std::filesystem;
        const fs::path dir = folder.Path();
        fs::create_directories(dir / "d" / "journal" / "ser");
        fs::create_directories(dir / "e" / "drk");
        fs::create_directories(dir / "obs" / "2008" / "d0312");
        const std::string ini = (dir / "registry.ini").string();
        std::ofstream(ini) << "[Drives]\nD=" << (dir / "d").string() << "\nE=" << (dir / "e").string() << "\n";
        ::setenv("ORVELA_REGISTRY", ini.c_str(), 1);
        std::string record(66, ' ');
        record.replace(19, 7, "   1500");
        record.replace(59, 4, "NGTS");
        record[63] = 'A';
        std::ofstream(dir / "d" / "journal" / "ser" / "s20080312.txt", std::ios::binary) << record;
        std::string dark(2880, ' ');
        std::string row(std::size_t{kDarkSide} * 8, '\0');
        for (int c = 0; c < kDarkSide; ++c)
            platform::WriteBE(row.data() + 8 * c, 40.0 + c % 5);
        {
            std::ofstream out(dir / "e" / "drk" / "Drk2008_a0312.fts", std::ios::binary);
            out << dark;
            for (int r = 0; r < kDarkSide; ++r)
                out << row;
        }
        const std::string frame = SiteFrame();
        framePath = (dir / "obs" / "2008" / "d0312" / "ngtsa123.fts").string();
        plainPath = (dir / "plain.fts").string();
        std::ofstream(framePath, std::ios::binary) << frame;
        std::ofstream(plainPath, std::ios::binary) << frame;
    }
};

Night& TheNight()
{
    static Night night;
    return night;
}

// forget: the frame drops the dark it holds before each open, as every open
// did while the frame did not keep it across opens.
void Run(benchmark::State& state, const std::string& path, bool expectDark, bool forget = false)
{
    CImageFrame frame;
    if (frame.Open(path, nullptr) != 0 || frame.m_strSiteDarkName.empty() == expectDark)
        throw std::runtime_error("the first open did not go as planned: " + path);
    bench::OutputHash hash;
    for (auto _ : state) {
        if (forget) {
            frame.m_siteDarkBlock = frame::PixelBlock();
            frame.m_ppSiteDark = nullptr;
            frame.m_strSiteDarkName.clear();
        }
        if (frame.Open(path, nullptr) != 0)
            throw std::runtime_error("open failed: " + path);
        benchmark::DoNotOptimize(frame.GetRawPixel(5, 6));
    }
    for (int r = 0; r < kSide; r += 97)
        for (int c = 0; c < kSide; c += 89) {
            const double v = frame.GetRawPixel(r, c);
            hash.Add(&v, sizeof v);
        }
    state.counters["hash"] = hash.Value();
}

void BM_FurtherOpensOfTheNight(benchmark::State& state)
{
    Run(state, TheNight().framePath, true);
}

void BM_OpensThatReadTheDarkAgain(benchmark::State& state)
{
    Run(state, TheNight().framePath, true, true);
}

void BM_OpensWithoutTheDark(benchmark::State& state)
{
    Run(state, TheNight().plainPath, false);
}

} // namespace

BENCHMARK(BM_FurtherOpensOfTheNight)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpensThatReadTheDarkAgain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpensWithoutTheDark)->Unit(benchmark::kMillisecond)->UseRealTime();

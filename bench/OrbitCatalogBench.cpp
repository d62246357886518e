// The orbit catalogue at the size of the MPC's file: a seeded synthetic
// MPCORB.dat of 1.4 million lines in the real 202-character layout (header,
// separator, numbered then unnumbered objects), in a temporary folder that
// the run deletes at its end.
//   Install:  the installation from the text (no progress window, the cache
//             written) beside a plain parse (one read, the same ten fields
//             by std::from_chars into vectors).
//   Cache:    the load from astorb.bin beside a bare read of the same file
//             into the same columns.
// One iteration each, warm page cache; the peak resident size is reported.
// The installation's box goes to the console prompter, which answers OK.
#include "ephem/EphemerisEngine.h"
#include "platform/Folders.h"

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kLines = 1400000;

void Put(std::string& line, int column, const char* format, double value)
{
    char field[64];
    const int n = std::snprintf(field, sizeof field, format, value);
    line.replace(static_cast<std::size_t>(column), static_cast<std::size_t>(n), field);
}

// The folder with the synthetic text; removed when the program ends.
struct Folder {
    fs::path dir = fs::temp_directory_path() / ("orvela-mpcorb-bench-" + std::to_string(::getpid()));
    Folder()
    {
        fs::create_directories(dir);
        platform::SetDataFolder(dir.string());
        platform::SetProgramFolder(dir.string());
        platform::SetResultsFolder(dir.string());
        std::mt19937_64 rng(20240101);
        std::uniform_real_distribution<double> u(0.0, 1.0);
        std::string text = "MINOR PLANET CENTER ORBIT DATABASE (MPCORB)\r\n\r\n" + std::string(160, '-') + "\r\n";
        text.reserve(static_cast<std::size_t>(kLines) * 204 + 1000);
        const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        const int numbered = kLines * 3 / 4;
        for (int i = 1; i <= kLines; ++i) {
            std::string line(202, ' ');
            std::string code;
            if (i <= numbered) {
                code = i < 100000 ? std::to_string(100000 + i).substr(1)
                                  : std::string(1, digits[i / 10000]) + std::to_string(10000 + i % 10000).substr(1);
            } else {
                code = std::string("K") + std::to_string(10 + i % 14) + digits[10 + i % 24] +
                       std::to_string(10 + i % 90) + digits[10 + (i / 7) % 26];
            }
            line.replace(0, code.size(), code);
            Put(line, 8, "%5.2f", 10 + 10 * u(rng));
            Put(line, 14, "%5.2f", 0.15);
            line.replace(20, 5, "K239D");
            Put(line, 26, "%9.5f", 360 * u(rng));
            Put(line, 37, "%9.5f", 360 * u(rng));
            Put(line, 48, "%9.5f", 360 * u(rng));
            Put(line, 59, "%9.5f", 40 * u(rng));
            Put(line, 70, "%9.7f", 0.4 * u(rng));
            Put(line, 80, "%11.8f", 0.3 * u(rng));
            Put(line, 92, "%11.7f", 1.5 + 3 * u(rng));
            line.replace(105, 60, " 0 MPO492748  6751 115 1801-2019 0.60 M-v 30h Williams   0000");
            const std::string readable = "(" + std::to_string(i) + ") Synthetic" + std::to_string(i % 977);
            line.replace(166, readable.size(), readable);
            line.replace(194, 8, "20230101");
            text += line + "\r\n";
            if (i == numbered)
                text += "\r\n";
        }
        std::ofstream(dir / "MPCORB.dat", std::ios::binary) << text;
    }
    ~Folder() { fs::remove_all(dir); }
};

Folder& TheFolder()
{
    static Folder folder;
    return folder;
}

// The peak resident size is reset before each benchmark (the generator's
// text would dominate it otherwise) and reported after it.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}
void ReportPeak(benchmark::State& state)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            state.counters["peak_rss_MB"] = std::stod(line.substr(6)) / 1024.0;
}

void InstallFromText(benchmark::State& state)
{
    Folder& folder = TheFolder();
    ResetPeak();
    int rows = 0;
    for (auto _ : state) {
        fs::remove(folder.dir / "astorb.bin");
        EphemerisEngine engine;
        engine.InstallOrbitCatalog();
        rows = engine.m_nObjects;
    }
    state.counters["rows"] = rows;
    ReportPeak(state);
}
BENCHMARK(InstallFromText)->Iterations(1)->Unit(benchmark::kMillisecond);

// One read of the whole text, then the ten fields of every line by
// std::from_chars into vectors.
void PlainParse(benchmark::State& state)
{
    Folder& folder = TheFolder();
    ResetPeak();
    std::size_t rows = 0;
    for (auto _ : state) {
        std::ifstream in(folder.dir / "MPCORB.dat", std::ios::binary);
        in.seekg(0, std::ios::end);
        std::string text(static_cast<std::size_t>(in.tellg()), '\0');
        in.seekg(0);
        in.read(text.data(), static_cast<std::streamsize>(text.size()));
        std::vector<std::string> codes;
        std::vector<double> h, m, w, node, inc, e, a;
        std::vector<std::string> epochs, names;
        std::size_t pos = text.find("\n00001") + 1;
        while (pos < text.size()) {
            const std::size_t end = text.find('\n', pos);
            const std::size_t stop = end == std::string::npos ? text.size() : end;
            if (stop - pos >= 200) {
                const char* l = text.data() + pos;
                auto num = [l](int from, int to, std::vector<double>& out) {
                    while (l[from] == ' ' && from < to)
                        ++from;
                    double v = 0;
                    std::from_chars(l + from, l + to + 1, v);
                    out.push_back(v);
                };
                codes.emplace_back(l, 5);
                num(7, 14, h);
                epochs.emplace_back(l + 20, 5);
                num(26, 36, m);
                num(37, 47, w);
                num(48, 58, node);
                num(59, 68, inc);
                num(69, 79, e);
                num(92, 104, a);
                names.emplace_back(l + 174, 18);
            }
            pos = stop + 1;
        }
        rows = codes.size();
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    ReportPeak(state);
}
BENCHMARK(PlainParse)->Iterations(1)->Unit(benchmark::kMillisecond);

void LoadFromCache(benchmark::State& state)
{
    Folder& folder = TheFolder();
    ResetPeak();
    if (!fs::exists(folder.dir / "astorb.bin")) {
        EphemerisEngine engine;
        engine.InstallOrbitCatalog();
    }
    // The text only older than the cache now: a load reads the cache.
    int rows = 0;
    for (auto _ : state) {
        EphemerisEngine engine;
        engine.InstallOrbitCatalog();
        rows = engine.m_nObjects;
    }
    state.counters["rows"] = rows;
    ReportPeak(state);
}
BENCHMARK(LoadFromCache)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same file read whole into memory, then each block into its column.
void BareCacheRead(benchmark::State& state)
{
    Folder& folder = TheFolder();
    ResetPeak();
    std::size_t rows = 0;
    for (auto _ : state) {
        std::FILE* f = std::fopen((folder.dir / "astorb.bin").c_str(), "rb");
        std::fseek(f, 0, SEEK_END);
        const long size = std::ftell(f);
        std::fseek(f, 8, SEEK_SET);
        const std::size_t n = static_cast<std::size_t>(size - 8) / 88;
        std::vector<char> codes(5 * n), names(19 * n);
        std::vector<std::vector<double>> columns(8, std::vector<double>(n));
        std::size_t got = std::fread(codes.data(), 1, codes.size(), f);
        got += std::fread(names.data(), 1, names.size(), f);
        for (auto& c : columns)
            got += std::fread(c.data(), 8, n, f);
        std::fclose(f);
        rows = n;
        benchmark::DoNotOptimize(got);
    }
    state.counters["rows"] = static_cast<double>(rows);
    ReportPeak(state);
}
BENCHMARK(BareCacheRead)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

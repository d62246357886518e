// Identification of a wide-field photograph (the sky chart's Solve) on the
// synthetic 40 x 27 degree Orion photograph at 3000 x 2000 and 6000 x 4000
// pixels, beside the peer on the same files: astrometry.net's solve-field
// with the Tycho-2 index files 10-19, scale hints +-10 % and --cpulimit 60
// (a separate program, started from here and timed by the wall clock).
//
// Target: Solve at most 0.3 x solve-field's wall time on each size.
//
// The photographs, their scale and the index files come from the test-data
// folder named by ORVELA_TESTDATA (widefield/ori40.fits, widefield/big.fits,
// widefield/truth.txt and .cache/, made by the test-data step
// 88-widefield.sh); the chart's tables from ORVELA_SOURCE_DIR/res/data (the
// current folder when unset, as tools/bench.sh runs it).
#include "frame/ImageFrame.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"
#include "platform/ScriptedPrompter.h"
#include "skychart/ConstellationChart.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string TestData()
{
    const char* root = std::getenv("ORVELA_TESTDATA");
    return root ? root : "";
}

// The photograph of the given width and its scale at the centre ["/px].
struct Photograph {
    std::string path;
    double scale = 0;
    bool Load(int cols)
    {
        const std::string root = TestData();
        if (root.empty())
            return false;
        path = root + (cols == 3000 ? "/widefield/ori40.fits" : "/widefield/big.fits");
        std::ifstream in(root + "/widefield/truth.txt");
        std::string line, word, name;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            int c = 0, r = 0;
            double ra, dec;
            if (s >> word >> name >> c >> r >> ra >> dec >> scale && word == "field" && name == "ori40")
                break;
            scale = 0;
        }
        // The big photograph is the same field at twice the pixels.
        scale *= 3000.0 / cols;
        return scale > 0 && fs::exists(path);
    }
};

// A data folder with the shipped tables; the field-centre files are built
// on first use and kept for the run.
struct DataFolder {
    fs::path path;
    bool ok = false;
    DataFolder()
    {
        const char* source = std::getenv("ORVELA_SOURCE_DIR");
        const fs::path data = fs::path(source ? source : ".") / "res/data";
        path = fs::temp_directory_path() / ("skychart-bench-" + std::to_string(::getpid()));
        fs::create_directories(path);
        std::error_code error;
        for (const char* name : {"csb5.bin", "bsc5db.bin", "bsc5prim.bin", "bsc5ref.bin", "grb.txt", "soz3.bin",
                                 "ksoz.bin", "bonsoz.bin", "mes.txt", "mesref.txt"})
            fs::copy_file(data / name, path / name, fs::copy_options::overwrite_existing, error);
        ok = !error;
        platform::SetDataFolder(path.string() + "/");
    }
    ~DataFolder() { fs::remove_all(path); }
};

bool UseDataFolder()
{
    static DataFolder folder;
    return folder.ok;
}

// Answers every message (the centre or "Not found").
class Answerer final : public platform::Prompter {
public:
    platform::MessageAnswer Message(const std::string& text, const std::string&, platform::MessageButtons,
                                    platform::MessageIcon) override
    {
        last = text;
        return platform::MessageAnswer::Ok;
    }
    bool RunDialog(const std::string&, platform::PromptData&) override { return false; }
    std::string last;
};

void BM_Solve(benchmark::State& state)
{
    const int cols = static_cast<int>(state.range(0));
    Photograph photo;
    if (!photo.Load(cols) || !UseDataFolder()) {
        state.SkipWithError("ORVELA_TESTDATA must name the test-data folder (tools/testdata.sh)");
        return;
    }
    Answerer answers;
    platform::ScopedPrompter scoped(answers);
    CImageFrame frame;
    if (frame.ReadFits(photo.path) != 0) {
        state.SkipWithError("the photograph cannot be read");
        return;
    }
    int found = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto chart = std::make_unique<CConstellationChart>();
        chart->LoadData(&frame, nullptr);
        chart->m_bCameraConfirmed = 1;
        chart->m_dSensorWidth = frame.m_nCols * 0.006;
        chart->m_dSensorHeight = frame.m_nRows * 0.006;
        chart->m_dFocalLength = 0.006 * 206264.806 / photo.scale;
        state.ResumeTiming();
        chart->Solve();
        state.PauseTiming();
        found += chart->m_bModelValid;
        chart->FreeData();
        chart.reset();
        state.ResumeTiming();
    }
    state.counters["identified"] = benchmark::Counter(found, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Solve)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Runs program with args, its output thrown away; its exit code (-1: not run).
int Run(const std::vector<std::string>& args)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int started = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void BM_SolveField(benchmark::State& state)
{
    const int cols = static_cast<int>(state.range(0));
    Photograph photo;
    if (!photo.Load(cols)) {
        state.SkipWithError("ORVELA_TESTDATA must name the test-data folder (tools/testdata.sh)");
        return;
    }
    const fs::path dir = fs::temp_directory_path() / ("solve-field-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    {
        std::ofstream cfg(dir / "astrometry.cfg");
        cfg << "add_path " << TestData() << "/.cache\n";
        for (int k = 10; k <= 19; ++k)
            cfg << "index index-tycho2-" << k << ".littleendian.fits\n";
    }
    int solved = 0;
    for (auto _ : state) {
        fs::remove(dir / "ori.wcs");
        Run({"solve-field", "--config", (dir / "astrometry.cfg").string(), "--no-plots", "--cpulimit", "60",
             "--overwrite", "--no-verify", "--scale-units", "arcsecperpix", "--scale-low",
             std::to_string(photo.scale * 0.9), "--scale-high", std::to_string(photo.scale * 1.1), "--dir",
             dir.string(), "--out", "ori", photo.path});
        solved += fs::exists(dir / "ori.wcs");
    }
    fs::remove_all(dir);
    state.counters["identified"] = benchmark::Counter(solved, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SolveField)->Arg(3000)->Arg(6000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

} // namespace

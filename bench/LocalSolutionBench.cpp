// The local plate solution on fields of M = 500, 2000 and 5000 measured
// objects, a tenth of them to solve (at least 10 stars each, empty sectors
// up to 90 degrees), beside a bare baseline per object: one stable sort of M
// distances and one least-squares fit of the 10 nearest stars. Both report
// objects per second; the solution should stay within 5 times the baseline.
#include "astro/LeastSquares.h"
#include "frame/ImageFrame.h"
#include "platform/Folders.h"
#include "platform/ScriptedPrompter.h"
#include "reduction/PlateSolver.h"
#include "settings/Properties.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Used both as the solver's minimum star count and as the row count of the baseline fit, so
// changing it moves both sides together.
constexpr int kSelection = 10;

// M measured objects at random pixels of a 2048-pixel frame on a linear
// plate of 1.5"/px about RA 6 h, Dec 40 deg; every tenth is an object.
struct Field {
    CImageFrame frame;
    int objects = 0;

    // The fixed seed gives the same positions for the same m, so both benchmarks work on identical
    // fields.
    explicit Field(int m)
    {
        frame.m_nCols = frame.m_nRows = 2048;
        frame.m_bSynthetic = 1;
        std::mt19937 rng(44);
        std::uniform_real_distribution<double> pixel(1.0, 2047.0);
        CatalogStarColumns columns;
        for (int i = 0; i < m; ++i) {
            const double x = pixel(rng), y = pixel(rng);
            // Catalog index -1 marks an object to solve, and the baseline finds its objects by
            // that sign. With m = 500, i = 9, 19, ... 499 make 50 objects.
            if (i % 10 == 9) {
                frame.AddMeasuredObject(x, y, 1, 1, 1, 1, 1, 1, -1, 500.0, 100.0);
                ++objects;
                continue;
            }
            // The index is the column size before the push below, so it names the row about to be
            // added. The star at i = 10 gets index 9, because i = 9 was an object.
            frame.AddMeasuredObject(x, y, 1, 1, 1, 1, 1, 1, static_cast<int>(columns.Ra.size()), 1000.0, 100.0);
            // Pixels to arcseconds, degrees, then hours, widened by 1/cos(Dec). At x = 2024 the
            // offset is 1000 px, 1500", 0.4167 deg, and so about 0.0363 h.
            columns.Ra.push_back(6.0 + (x - 1024.0) * 1.5 / 3600.0 / 15.0 / std::cos(40.0 * 3.14159265358979 / 180));
            columns.Dec.push_back(40.0 + (y - 1024.0) * 1.5 / 3600.0);
            // Each remaining column gets a zero per star, which keeps all columns as long as Ra
            // and Dec.
            for (auto* c : {&columns.Mag1, &columns.Mag2, &columns.PmRa, &columns.PmDec, &columns.ErrRa,
                            &columns.ErrDec, &columns.ErrPmRa, &columns.ErrPmDec})
                c->push_back(0.0);
        }
        frame.StoreCatalogStarColumns(std::move(columns));
    }
};

void BM_SolveLocal(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0));
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("orvela-bench-local-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // The results folder is a process-wide setting, so it is put back after the loop, before the
    // temporary folder is deleted.
    const std::string previous = platform::ResultsFolder();
    platform::SetResultsFolder(folder.string() + "/");
    CProperties settings;
    settings.m_nSolutionOrder = 1;
    settings.m_bEightConstants = 0;
    settings.m_bRefraction = 0;
    settings.m_dExtractCenterRa = -1;
    settings.m_nResidualUnit = 1;
    settings.m_dCoordMaxResidual = 1e5;
    settings.m_nLocalMinStars = kSelection;
    settings.m_dLocalMaxEmptySector = 90.0;
    Field field(m);
    reduction::CPlateSolver solver;
    for (auto _ : state) {
        // Each pass gets a new script with one Ok answer. The script is declared before the scoped
        // prompter that refers to it, so it outlives it.
        platform::ScriptedPrompter script;
        script.AnswerMessage(platform::MessageAnswer::Ok);
        platform::ScopedPrompter use(script);
        solver.SolveLocal(field.frame, settings, 0);
        // Emptying the folder is not timed, and each solve starts without the files of the last
        // one.
        state.PauseTiming();
        for (const auto& e : std::filesystem::directory_iterator(folder))
            std::filesystem::remove(e.path());
        state.ResumeTiming();
    }
    // Counts solved objects, not measured stars: m = 2000 adds 200 items per iteration.
    state.SetItemsProcessed(state.iterations() * field.objects);
    platform::SetResultsFolder(previous);
    std::filesystem::remove_all(folder);
}

void BM_BaselinePerObject(benchmark::State& state)
{
    const int m = static_cast<int>(state.range(0));
    Field field(m);
    const auto& mo = field.frame.m_MeasuredObjects;
    std::vector<double> distance(static_cast<std::size_t>(m));
    for (auto _ : state) {
        for (int o = 0; o < m; ++o) {
            if (mo.catalogIndex[static_cast<std::size_t>(o)] >= 0)
                continue;
            // The sort below reorders the buffer, so all m entries are refilled for each object.
            // Squared distances sort in the same order as distances and need no root.
            for (int j = 0; j < m; ++j) {
                const double dx = mo.x[static_cast<std::size_t>(j)] - mo.x[static_cast<std::size_t>(o)];
                const double dy = mo.y[static_cast<std::size_t>(j)] - mo.y[static_cast<std::size_t>(o)];
                distance[static_cast<std::size_t>(j)] = dx * dx + dy * dy;
            }
            std::stable_sort(distance.begin(), distance.end());
            astro::CLeastSquares lsq;
            lsq.Allocate(kSelection, 3);
            // The values are only a load for the solver: the fourth is half the second in every
            // row, so coefficients 0, 0.5 and 0 fit exactly.
            for (int r = 0; r < kSelection; ++r) {
                lsq.m_ppRows[r][0] = 1.0;
                lsq.m_ppRows[r][1] = distance[static_cast<std::size_t>(r)];
                lsq.m_ppRows[r][2] = static_cast<double>(r);
                lsq.m_ppRows[r][3] = distance[static_cast<std::size_t>(r)] * 0.5;
            }
            benchmark::DoNotOptimize(lsq.Solve(kSelection, 3));
        }
    }
    state.SetItemsProcessed(state.iterations() * field.objects);
}

} // namespace

// Both benchmarks take the same M values, so their rates are to be compared at equal M.
BENCHMARK(BM_SolveLocal)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BaselinePerObject)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

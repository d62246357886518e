// Field identification: one trial against n = 20, 50, 100 image stars and
// m = 50, 100, 200 catalogue stars; extracts of 10^2 to 10^5 records; the
// full scale search (t = 0..99, 199 scale factors, 200 runs) on a field that
// does not identify; and star detection plus identification of a real frame,
// the EY UMa thumbnail (256 x 256, 9 "/px) against its Tycho-2 stars.
//
// Targets: one trial at n = 100, m = 200 under 20 ms; detection plus
// identification of the thumbnail at most 1/20 of the peer's time, the
// astrometry.net solver with scale and position hints on the same file.
// The peer runs outside this binary (it is a separate program):
// tools/identify-vs-solve-field.sh runs both and prints the ratio.
//
// Synthetic fields are written as `vyb3.bin` into a temporary data folder.
// The extract sizes report a "hash" of the answer file and the marks of one
// more identification, to show that a faster path gives the same output.
// The real frame and its Tycho-2 stars come from the test-data folder named
// by ORVELA_TESTDATA (idresults/eyuma.fits and the "eyuma" lines of
// idresults/stars.txt, made by the test-data step 67-idresults.sh).
#include "OutputHash.h"
#include "astro/AstroConstants.h"
#include "settings/Properties.h"
#include "catalog/CatalogStarRecord.h"
#include "catalog/FieldIdentifier.h"
#include "frame/ImageFrame.h"
#include "platform/File.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// One temporary data folder for the run, removed at exit.
struct DataFolder {
    fs::path path = fs::temp_directory_path() / ("orvela-bench-ident-" + std::to_string(::getpid()));
    DataFolder()
    {
        fs::create_directories(path);
        platform::SetDataFolder(path.string());
    }
    ~DataFolder() { fs::remove_all(path); }
};

void UseDataFolder()
{
    static DataFolder folder;
}

void WriteExtract(const std::vector<catalog::CatalogStarRecord>& records)
{
    UseDataFolder();
    platform::File file(catalog::CatalogExtractPath(), platform::File::Mode::Create);
    for (const catalog::CatalogStarRecord& r : records)
        catalog::WriteCatalogStarRecord(file, r);
}

// A field of `records` stars in a disc of the frame about RA 10 h, Dec 30
// degrees, at 2 "/px, turned by 40 degrees; the image stars are the n
// brightest at their exact pixel positions (tangent plane about the field
// centre; the identifier's own tangent point lies a few arc seconds away,
// far below the residual limit).
struct SyntheticField {
    std::vector<catalog::CatalogStarRecord> records;
    std::vector<double> x, y; // image stars, brightest first
};

SyntheticField MakeField(int records, int n, unsigned seed)
{
    constexpr double ra0 = 10.0 * 15 * astro::Rad, dec0 = 30.0 * astro::Rad, scale = 2.0, rotation = 40 * astro::Rad;
    constexpr int size = 1000;
    SyntheticField f;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Star {
        double x, y, mag;
    };
    std::vector<Star> stars;
    const double radius = (size / 2.0 - 10) * scale / astro::Arcs206265;
    for (int k = 0; k < records; ++k) {
        const double r = radius * std::sqrt(unit(rng)), phi = 2 * astro::pi * unit(rng);
        const double xi = r * std::cos(phi), eta = r * std::sin(phi);
        // Inverse gnomonic projection.
        const double a = ra0 + std::atan2(xi, std::cos(dec0) - eta * std::sin(dec0));
        const double d = std::atan2((std::sin(dec0) + eta * std::cos(dec0)) * std::cos(a - ra0),
                                    std::cos(dec0) - eta * std::sin(dec0));
        catalog::CatalogStarRecord rec;
        rec.RaMinutes = a / astro::Rad / 15 * 60;
        rec.DecArcmin = d / astro::Rad * 60;
        rec.Mag1 = 8 + 8 * unit(rng);
        f.records.push_back(rec);
        const double u = xi * astro::Arcs206265 / scale, v = eta * astro::Arcs206265 / scale;
        stars.push_back({size / 2.0 + std::cos(rotation) * u + std::sin(rotation) * v,
                         size / 2.0 - std::sin(rotation) * u + std::cos(rotation) * v, rec.Mag1});
    }
    std::stable_sort(stars.begin(), stars.end(), [](const Star& a, const Star& b) { return a.mag < b.mag; });
    for (int k = 0; k < n && k < records; ++k) {
        f.x.push_back(stars[static_cast<std::size_t>(k)].x);
        f.y.push_back(stars[static_cast<std::size_t>(k)].y);
    }
    return f;
}

struct Identification {
    CImageFrame frame;
    CProperties settings;
    std::unique_ptr<catalog::CFieldIdentifier> id;

    Identification(int n, int m, const std::vector<double>& xs, const std::vector<double>& ys)
    {
        frame.m_nCols = frame.m_nRows = 1000;
        settings.m_nFrameStars = n;
        settings.m_nCatalogStars = m;
        settings.m_bNewScale = 0;
        settings.m_bUseOrientation = false;
        id = std::make_unique<catalog::CFieldIdentifier>(&frame, &settings);
        Offer(xs, ys);
    }
    void Offer(const std::vector<double>& xs, const std::vector<double>& ys)
    {
        const int n = std::min<int>(static_cast<int>(xs.size()), id->m_nAllocatedImageStars);
        for (int i = 0; i < n; ++i) {
            id->m_pImageX[static_cast<std::size_t>(i)] = xs[static_cast<std::size_t>(i)];
            id->m_pImageY[static_cast<std::size_t>(i)] = ys[static_cast<std::size_t>(i)];
        }
        id->m_nImageStars = n;
    }
    // One identification; m is set again since the call narrows it to the
    // extract's size.
    int Run(int m, double scale)
    {
        id->m_nCatalogStars = m;
        platform::CProgressTracker tracker;
        return id->IdentifyField(scale, scale, 5, true, &tracker, 1, 1, 1, 10, 0);
    }
};

void Report(benchmark::State& state, const catalog::CFieldIdentifier& id, bool shouldIdentify)
{
    if (id.m_bIdentified != (shouldIdentify ? 1 : 0))
        state.SkipWithError(shouldIdentify ? "not identified" : "identified");
    state.counters["runs"] = id.m_trial.runs;
    state.counters["matched"] = id.m_trial.identifiedCount;
}

// One more identification with the answer file's drive mapped into the data
// folder: the hash of the answer it writes and of the frame's marks, for
// comparing runs before and after a change. The timed runs write no answer.
double AnswerHash(Identification& ident, int m)
{
    UseDataFolder();
    const fs::path data = platform::DataFolder();
    const fs::path registry = data / "registry.ini", drive = data / "drive-h";
    fs::create_directories(drive / "CmnFls");
    std::ofstream(registry) << "[Drives]\nH=" << drive.string() << "\n";
    ::setenv("ORVELA_REGISTRY", registry.c_str(), 1);
    ident.Run(m, 2.0);
    ::unsetenv("ORVELA_REGISTRY");
    bench::OutputHash hash;
    hash.AddFile((drive / "CmnFls" / "ans.ini").string());
    const CImageFrame& f = ident.frame;
    const auto marks = static_cast<std::size_t>(std::max(f.m_nMarkedObjects, 0));
    hash.AddRows(f.m_MarkedObjects.x, marks);
    hash.AddRows(f.m_MarkedObjects.y, marks);
    hash.AddRows(f.m_MarkedObjects.catalogIndex, marks);
    fs::remove_all(drive);
    fs::remove(registry);
    return hash.Value();
}

// One trial: the extract read, the magnitude sort, the pair table and its
// sort, and one run of both voting passes and the solution.
void BM_OneTrial(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0)), m = static_cast<int>(state.range(1));
    const SyntheticField f = MakeField(400, n, 7);
    WriteExtract(f.records);
    Identification ident(n, m, f.x, f.y);
    for (auto _ : state)
        benchmark::DoNotOptimize(ident.Run(m, 2.0));
    Report(state, *ident.id, true);
}
BENCHMARK(BM_OneTrial)
    ->ArgsProduct({{20, 50, 100}, {50, 100, 200}})
    ->ArgNames({"n", "m"})
    ->Unit(benchmark::kMillisecond);

// The extract's size at the default n = 30, m = 60: from 1000 records on,
// the magnitude cut keeps 101 to 399 candidates.
void BM_ExtractSize(benchmark::State& state)
{
    const int records = static_cast<int>(state.range(0));
    const SyntheticField f = MakeField(records, 30, 11);
    WriteExtract(f.records);
    Identification ident(30, 60, f.x, f.y);
    for (auto _ : state)
        benchmark::DoNotOptimize(ident.Run(60, 2.0));
    Report(state, *ident.id, true);
    state.counters["hash"] = AnswerHash(ident, 60);
}
BENCHMARK(BM_ExtractSize)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond);

// The whole scale search at the default n = 30, m = 60 on 30 spots that are
// no stars of the extract: every trial runs both of its runs.
void BM_FullSearchNotIdentified(benchmark::State& state)
{
    const SyntheticField f = MakeField(400, 0, 13);
    WriteExtract(f.records);
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> pos(20, 980);
    std::vector<double> xs, ys;
    for (int k = 0; k < 30; ++k) {
        xs.push_back(pos(rng));
        ys.push_back(pos(rng));
    }
    Identification ident(30, 60, xs, ys);
    ident.settings.m_bNewScale = 1;
    for (auto _ : state)
        benchmark::DoNotOptimize(ident.Run(60, 2.0));
    Report(state, *ident.id, false);
}
BENCHMARK(BM_FullSearchNotIdentified)->Unit(benchmark::kMillisecond);

// ---- The real frame -------------------------------------------------------

std::string TestData(const std::string& name)
{
    const char* root = std::getenv("ORVELA_TESTDATA");
    return root ? std::string(root) + "/" + name : std::string();
}

// The thumbnail's Tycho-2 stars as the extract; false when the test data is
// missing.
bool WriteEyUmaExtract()
{
    std::ifstream in(TestData("idresults/stars.txt"));
    std::vector<catalog::CatalogStarRecord> records;
    std::string field;
    double ra, dec, vt;
    while (in >> field >> ra >> dec >> vt) {
        if (field != "eyuma")
            continue;
        catalog::CatalogStarRecord r;
        r.RaMinutes = ra / 15 * 60;
        r.DecArcmin = dec * 60;
        r.Mag1 = vt;
        records.push_back(r);
    }
    if (records.empty())
        return false;
    WriteExtract(records);
    return true;
}

// Detection of the frame's stars and identification with the default
// settings at the frame's scale (9 "/px), the identifier made afresh as the
// command makes it; the detected peaks, whole pixels, are the image stars.
// The frame is a copy in the temporary folder: the results of an identified
// field go into its file (WCS cards).
void BM_EyUmaDetectAndIdentify(benchmark::State& state)
{
    CImageFrame frame;
    const fs::path fixture = TestData("idresults/eyuma.fits");
    std::error_code error;
    if (!WriteEyUmaExtract() || !fs::is_regular_file(fixture, error)) {
        state.SkipWithError("ORVELA_TESTDATA must name the test-data folder (tools/testdata.sh)");
        return;
    }
    const fs::path copy = fs::path(platform::DataFolder()) / "eyuma.fits";
    fs::copy_file(fixture, copy, fs::copy_options::overwrite_existing);
    if (frame.ReadFits(copy.string()) != 0) {
        state.SkipWithError("the frame could not be read");
        return;
    }
    CProperties settings;
    settings.m_dScaleX = settings.m_dScaleY = 9.0;
    int identified = 0, matched = 0;
    double mx = 0;
    for (auto _ : state) {
        catalog::CFieldIdentifier id(&frame, &settings);
        id.DetectStars(nullptr, 1, 1);
        int n = 0;
        for (; n < id.m_nAllocatedImageStars && id.m_pDetCol[static_cast<std::size_t>(n)] != -1; ++n) {
            id.m_pImageX[static_cast<std::size_t>(n)] = id.m_pDetCol[static_cast<std::size_t>(n)];
            id.m_pImageY[static_cast<std::size_t>(n)] = id.m_pDetRow[static_cast<std::size_t>(n)];
        }
        id.m_nImageStars = n;
        platform::CProgressTracker tracker;
        benchmark::DoNotOptimize(
            id.IdentifyField(settings.m_dScaleX, settings.m_dScaleY, 5, true, &tracker, 1, 1, 1, 10, 0));
        identified = id.m_bIdentified;
        matched = id.m_trial.identifiedCount;
        mx = id.m_trial.mx;
    }
    if (!identified)
        state.SkipWithError("the thumbnail was not identified");
    state.counters["matched"] = matched;
    state.counters["scale"] = mx;
}
BENCHMARK(BM_EyUmaDetectAndIdentify)->Unit(benchmark::kMillisecond);

} // namespace

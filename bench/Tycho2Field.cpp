// A 2° x 2° field extracted from a synthetic Tycho-2 `catalog.dat` of 0.5
// million lines, beside a plain read of the bytes of the regions that the
// field selects. The catalogue and its index are generated here, once per
// run, in a temporary folder: 100 regions of 2° x 2° with 5000 stars each, so
// that the field reads four regions (4 MB) and writes about 5000 records.
// The counter "hash" of the extraction covers the extract's bytes.
#include "OutputHash.h"
#include "settings/Properties.h"
#include "catalog/CatalogExtractor.h"
#include "catalog/CatalogStarRecord.h"
#include "catalog/TextCatalogues.h"
#include "platform/AtomicFile.h"
#include "platform/File.h"
#include "platform/Folders.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

constexpr int kRegionSide = 10;       // regions per side
constexpr int kStarsPerRegion = 5000; // 0.5 million lines in all
constexpr double kRegionDegrees = 2.0;

// Builds the files on disk, the index in memory and the request that the benchmarks share. The
// constructor's order matters: the lines are generated first because the index takes its line
// numbers from them, and both files are written before any extraction can open them.
struct Synthetic {
    fs::path folder;
    std::unique_ptr<CProperties> settings;
    catalog::Tycho2Index index;
    catalog::ExtractionRequest request;

    Synthetic()
    {
        // The process id keeps two runs at the same time out of each other's folder, which the
        // destructor removes whole.
        folder = fs::temp_directory_path() / ("orvela-bench-tycho2-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        platform::SetDataFolder(folder.string());
        std::string bytes;
        bytes.reserve(static_cast<std::size_t>(kRegionSide * kRegionSide * kStarsPerRegion) * 208);
        std::uint32_t state = 1;
        // A linear congruential step modulo 2^32 whose bits 16 to 30 give a value in [0, 1) in
        // steps of 1/32768. The fixed start state makes the catalogue, and so the hash, repeat
        // from run to run as long as the order of the draws stays the same.
        auto draw = [&state] {
            state = state * 214013u + 2531011u;
            return static_cast<double>((state >> 16) & 0x7fff) / 32768.0;
        };
        // Only the first 100 regions get a real box below; the rest keep these empty-box values.
        index.RaMin.fill(catalog::kEmptyBoxMin);
        index.DecMin.fill(catalog::kEmptyBoxMin);
        index.RaMax.fill(catalog::kEmptyBoxMax);
        index.DecMax.fill(catalog::kEmptyBoxMax);
        std::int32_t line = 1;
        for (int r = 0; r < kRegionSide * kRegionSide; ++r) {
            const double ra0 = (r % kRegionSide) * kRegionDegrees, dec0 = (r / kRegionSide) * kRegionDegrees;
            index.FirstLine[static_cast<std::size_t>(r)] = line;
            // Right ascension bounds are in minutes of time (4 per degree) and declination bounds
            // in arcminutes. Region 44 starts at 8° on both axes, which gives 32 to 40 and 480 to
            // 600.
            index.RaMin[static_cast<std::size_t>(r)] = static_cast<std::int16_t>(ra0 * 4);
            index.RaMax[static_cast<std::size_t>(r)] = static_cast<std::int16_t>((ra0 + kRegionDegrees) * 4);
            index.DecMin[static_cast<std::size_t>(r)] = static_cast<std::int16_t>(dec0 * 60);
            index.DecMax[static_cast<std::size_t>(r)] = static_cast<std::int16_t>((dec0 + kRegionDegrees) * 60);
            for (int s = 0; s < kStarsPerRegion; ++s, ++line) {
                const double ra = ra0 + draw() * kRegionDegrees, dec = dec0 + draw() * kRegionDegrees;
                const double vt = 7 + draw() * 5;
                std::string text(206, ' ');
                // Overwrites exactly as many characters as were formatted, so the line keeps its
                // 206 characters and, with the CR and LF, its 208 bytes. Columns count from 0.
                auto put = [&text](int column, const char* format, auto... values) {
                    char field[64];
                    const int n = std::snprintf(field, sizeof field, format, values...);
                    text.replace(static_cast<std::size_t>(column), static_cast<std::size_t>(n), field);
                };
                put(0, "%04d", r + 1);
                put(5, "%5d", s + 1);
                put(15, "%12.8f", ra);
                put(28, "%+12.8f", dec);
                put(41, "%7.1f", draw() * 100 - 50);
                put(49, "%7.1f", draw() * 100 - 50);
                put(57, "%3d", 30);
                put(61, "%3d", 31);
                put(65, "%4.1f", 2.5);
                put(70, "%4.1f", 2.6);
                put(110, "%6.3f", vt + 0.5);
                put(123, "%6.3f", vt);
                put(152, "%12.8f", ra);
                put(165, "%+12.8f", dec);
                bytes += text;
                bytes += "\r\n";
            }
        }
        for (int r = kRegionSide * kRegionSide; r < catalog::kTycho2IndexEntries; ++r)
            index.FirstLine[static_cast<std::size_t>(r)] = line;
        // Byte offsets are computed as line number times 208, so a single line of another length
        // would shift every region after it.
        if (bytes.size() != static_cast<std::size_t>(line - 1) * 208)
            throw std::runtime_error("synthetic lines are not 208 bytes");
        platform::ReplaceFileAtomically((folder / "catalog.dat").string(), bytes);
        platform::ReplaceFileAtomically((folder / catalog::kTycho2IndexName).string(),
                                        catalog::EncodeTycho2Index(index));
        settings = std::make_unique<CProperties>();
        settings->m_strTycho2Folder = folder.string();
        request.Code = catalog::CatalogTycho2;
        // The centre at 9.3° on both axes makes the field run from 8.3° to 10.3°, across the
        // region borders at 10°. It therefore touches regions 44, 45, 54 and 55 rather than one.
        request.RaCenter = 9.3 * 4;
        request.DecCenter = 9.3 * 60;
        request.RaSize = 2 * 4;
        request.DecSize = 2 * 60;
        request.MagMin = 0;
        request.MagMax = 20;
        request.Source = catalog::SourceHardDisc;
    }
    ~Synthetic() { fs::remove_all(folder); }
};

// Built on the first call, before that benchmark's timed loop, and destroyed at program exit. The
// benchmarks share it, so a changed request must be a copy.
Synthetic& Data()
{
    static Synthetic data;
    return data;
}

// The argument is the number of tasks the lines are read in at once (0: as
// the reader decides, 1: the calling thread alone).
void BM_ReadTycho2Field(benchmark::State& state)
{
    Synthetic& d = Data();
    // This setting outlives the benchmark, hence the reset to 0 at the end.
    catalog::SetTycho2ReaderTasks(static_cast<int>(state.range(0)));
    int stars = 0;
    for (auto _ : state) {
        catalog::CCatalogExtractor extractor(d.settings.get());
        extractor.m_nSource = catalog::SourceHardDisc;
        if (extractor.ReadTycho2(d.request) != 1)
            state.SkipWithError("extraction failed");
        stars = extractor.GetStarCount();
    }
    state.counters["stars"] = stars;
    // Hashed after the loop, so the time excludes it; the file is the one that the last iteration
    // left. Equal hashes across the task counts show that the split does not change the extract.
    bench::OutputHash hash;
    hash.AddFile(catalog::CatalogExtractPath());
    state.counters["hash"] = hash.Value();
    catalog::SetTycho2ReaderTasks(0);
}
// Wall-clock time is needed because the CPU time of the calling thread would leave out work done
// on other threads.
BENCHMARK(BM_ReadTycho2Field)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same regions with a magnitude range that takes no star: the reading and
// the selection without the writing of the extract.
void BM_ReadTycho2FieldNoStars(benchmark::State& state)
{
    Synthetic& d = Data();
    catalog::ExtractionRequest request = d.request;
    // The generated VT magnitudes start at 7, so an upper limit of 0 lies below them all.
    request.MagMax = 0;
    catalog::SetTycho2ReaderTasks(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        catalog::CCatalogExtractor extractor(d.settings.get());
        extractor.m_nSource = catalog::SourceHardDisc;
        if (extractor.ReadTycho2(request) != 1)
            state.SkipWithError("extraction failed");
    }
    catalog::SetTycho2ReaderTasks(0);
}
BENCHMARK(BM_ReadTycho2FieldNoStars)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The floor: the bytes of the same regions, read and nothing else.
void BM_PlainReadOfTheFieldRegions(benchmark::State& state)
{
    Synthetic& d = Data();
    const catalog::FieldWindow w(d.request);
    std::string buffer;
    std::int64_t bytes = 0;
    for (auto _ : state) {
        platform::File file((d.folder / "catalog.dat").string(), platform::File::Mode::Read);
        // Reset in each pass, so the counter reports one pass: four regions of 5000 lines, or
        // 4,160,000 bytes.
        bytes = 0;
        const catalog::FieldRectangle field(w.Ra1, w.Dec1, w.Ra2, w.Dec2);
        for (int r = 0; r < catalog::kTycho2Regions; ++r) {
            if (!field.Overlaps(d.index, r))
                continue;
            const auto first = static_cast<std::int64_t>(d.index.FirstLine[static_cast<std::size_t>(r)]);
            const auto next = static_cast<std::int64_t>(d.index.FirstLine[static_cast<std::size_t>(r) + 1]);
            // The buffer lives outside the timed loop and keeps its capacity, so later passes do
            // not allocate again.
            buffer.resize(static_cast<std::size_t>((next - first) * 208));
            // Line numbers start at 1 but offsets at 0: region 44 begins at 220000 * 208 =
            // 45,760,000.
            file.Seek((first - 1) * 208);
            bytes += static_cast<std::int64_t>(file.Read(buffer.data(), buffer.size()));
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PlainReadOfTheFieldRegions)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace


// A 1° x 1° field extracted from a synthetic UCAC4 zone of 10^6 records,
// beside a plain read of the byte range of the zone file that the field's
// bins select. The catalogue is generated here, once per run, in a
// temporary folder: zone 451 (Dec 0° to +0.2°) holds the records, the other
// zones are empty files, and the index lies in the distribution's sibling
// folder u4i. The field reads five bins (about 3,500 records) and writes
// about 2,400 records. Beside it: the plain read of the same byte range, and
// the copy floor of the whole job (the field's zone files opened, the range
// read, the extract's bytes written).
#include "settings/Properties.h"
#include "catalog/CatalogExtractor.h"
#include "platform/AtomicFile.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Folders.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int kRecords = 1000000;
constexpr int kZone = 451;
constexpr int kRecordSize = 78;
constexpr std::uint32_t kMasPerBin = 900000; // one minute of time

struct Synthetic {
    fs::path folder;
    std::unique_ptr<CProperties> settings;
    std::vector<std::int32_t> starts; // zone 451's start numbers per bin, and the end
    catalog::ExtractionRequest request;

    Synthetic()
    {
        folder = fs::temp_directory_path() / ("orvela-bench-ucac4-" + std::to_string(::getpid()));
        fs::create_directories(folder / "u4b");
        fs::create_directories(folder / "u4i");
        platform::SetDataFolder(folder.string());
        std::uint32_t state = 1;
        auto draw = [&state] {
            state = state * 214013u + 2531011u;
            return static_cast<double>((state >> 16) & 0x7fff) / 32768.0;
        };
        std::string zone(static_cast<std::size_t>(kRecords) * kRecordSize, '\0');
        starts.assign(1441, kRecords);
        int bin = 0;
        for (int i = 0; i < kRecords; ++i) {
            const auto ra = static_cast<std::uint32_t>(static_cast<std::uint64_t>(i) * 1296000000u / kRecords);
            while (bin < 1440 && ra >= static_cast<std::uint32_t>(bin) * kMasPerBin)
                starts[static_cast<std::size_t>(bin++)] = i;
            unsigned char* r = reinterpret_cast<unsigned char*>(zone.data()) + static_cast<std::size_t>(i) * kRecordSize;
            platform::WriteLE<std::uint32_t>(r, ra);
            platform::WriteLE<std::uint32_t>(r + 4, 324000000u + static_cast<std::uint32_t>(draw() * 720000));
            platform::WriteLE<std::uint16_t>(r + 8, static_cast<std::uint16_t>(10000 + draw() * 7000));
            for (int at = 10; at < kRecordSize; ++at)
                r[at] = static_cast<unsigned char>(draw() * 256);
        }
        std::string index(static_cast<std::size_t>(1440) * 900 * 4 * 2, '\0');
        for (int b = 0; b < 1440; ++b)
            for (int z = 1; z <= 900; ++z)
                platform::WriteLE<std::int32_t>(index.data() + 4 * (static_cast<std::size_t>(b) * 900 + z - 1),
                                                z == kZone ? starts[static_cast<std::size_t>(b)] : 0);
        for (int z = 1; z <= 900; ++z)
            platform::ReplaceFileAtomically((folder / "u4b" / platform::Format("z%03d", z)).string(),
                                            z == kZone ? zone : std::string());
        platform::ReplaceFileAtomically((folder / "u4i" / "u4index.unf").string(), index);
        settings = std::make_unique<CProperties>();
        settings->m_strUcac4Folder1 = (folder / "u4b").string();
        request.Code = catalog::CatalogUcac4;
        request.RaCenter = 600;
        request.DecCenter = 6;
        request.RaSize = 4;
        request.DecSize = 60;
        request.MagMin = 0;
        request.MagMax = 16;
        request.Source = catalog::SourceHardDisc;
    }
    ~Synthetic() { fs::remove_all(folder); }
};

Synthetic& Data()
{
    static Synthetic data;
    return data;
}

void BM_ReadUcac4Field(benchmark::State& state)
{
    Synthetic& d = Data();
    int stars = 0;
    for (auto _ : state) {
        catalog::CCatalogExtractor extractor(d.settings.get());
        extractor.m_nSource = catalog::SourceHardDisc;
        if (extractor.ReadUcac4(d.request) != 1)
            state.SkipWithError("extraction failed");
        stars = extractor.GetStarCount();
    }
    state.counters["stars"] = stars;
}
BENCHMARK(BM_ReadUcac4Field)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same bins with a magnitude range that takes no star: the reading and
// the selection without the writing of the extract.
void BM_ReadUcac4FieldNoStars(benchmark::State& state)
{
    Synthetic& d = Data();
    catalog::ExtractionRequest request = d.request;
    request.MagMax = 0;
    for (auto _ : state) {
        catalog::CCatalogExtractor extractor(d.settings.get());
        extractor.m_nSource = catalog::SourceHardDisc;
        if (extractor.ReadUcac4(request) != 1)
            state.SkipWithError("extraction failed");
    }
}
BENCHMARK(BM_ReadUcac4FieldNoStars)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: the bytes of the field's bins in the zone file, read and nothing
// else.
void BM_PlainReadOfTheFieldBins(benchmark::State& state)
{
    Synthetic& d = Data();
    const catalog::FieldWindow w(d.request);
    const auto first = static_cast<std::int64_t>(d.starts[static_cast<std::size_t>(static_cast<int>(w.Ra1))]);
    const auto end = static_cast<std::int64_t>(d.starts[static_cast<std::size_t>(static_cast<int>(w.Ra2) + 1)]);
    std::string buffer(static_cast<std::size_t>((end - first) * kRecordSize), '\0');
    std::int64_t bytes = 0;
    for (auto _ : state) {
        platform::File file((d.folder / "u4b" / platform::Format("z%03d", kZone)).string(), platform::File::Mode::Read);
        bytes = static_cast<std::int64_t>(file.ReadAt(first * kRecordSize, buffer.data(), buffer.size()));
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PlainReadOfTheFieldBins)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The copy floor of the whole job: the field's six zone files opened, the
// same byte range read, and as many bytes as the extract holds written over a
// file of the DataFolder, without decoding or encoding anything.
void BM_CopyFloorOfTheField(benchmark::State& state)
{
    Synthetic& d = Data();
    const catalog::FieldWindow w(d.request);
    const auto first = static_cast<std::int64_t>(d.starts[static_cast<std::size_t>(static_cast<int>(w.Ra1))]);
    const auto end = static_cast<std::int64_t>(d.starts[static_cast<std::size_t>(static_cast<int>(w.Ra2) + 1)]);
    std::string buffer(static_cast<std::size_t>((end - first) * kRecordSize), '\0');
    catalog::CCatalogExtractor extractor(d.settings.get());
    extractor.m_nSource = catalog::SourceHardDisc;
    extractor.ReadUcac4(d.request);
    const std::string extract(static_cast<std::size_t>(extractor.GetStarCount()) * 160, 'r');
    const std::string out = (d.folder / "floor.bin").string();
    for (auto _ : state) {
        for (int z = 449; z <= 454; ++z) {
            platform::File file((d.folder / "u4b" / platform::Format("z%03d", z)).string(), platform::File::Mode::Read);
            if (z == kZone)
                file.ReadAt(first * kRecordSize, buffer.data(), buffer.size());
        }
        // Written over in place, as the extract writer does.
        platform::File file;
        if (!file.TryOpen(out, platform::File::Mode::Write))
            file.Open(out, platform::File::Mode::Create);
        file.Write(extract);
        file.Close();
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_CopyFloorOfTheField)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

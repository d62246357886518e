// The UCAC4 and UCAC3 readers: one binary file of fixed-size records per
// declination zone, sorted by RA, and an index of the first record of every
// RA bin of every zone. The two differ only in the sizes and names gathered
// in their format structs below.
#include "catalog/CatalogExtractor.h"
#include "catalog/ReaderSupport.h"

#include "settings/Properties.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace catalog {

namespace {

// The fields of a zone record beyond RA, Dec and magnitude, in the
// catalogue's units.
struct UcacFields {
    std::int32_t ErrRa = 0, ErrDec = 0;     // mas (RA x cos Dec)
    std::int32_t PmRa = 0, PmDec = 0;       // 0.1 mas per year (RA x cos Dec)
    std::int32_t ErrPmRa = 0, ErrPmDec = 0; // 0.1 mas per year
};

// A byte stored minus 128, back as the catalogue's 0 to 255: +128 modulo 256.
inline std::int32_t Plus128(unsigned char stored)
{
    return stored ^ 0x80;
}

struct Ucac4Format {
    static constexpr const char* kName = "UCAC4";
    static constexpr const char* kIndexName = "u4index.unf";
    // The distribution keeps the index in a sibling folder of the zone files.
    static constexpr const char* kIndexElsewhere = "../u4i/u4index.unf";
    // Where the zone files of the second disc lie within a folder.
    static constexpr const char* kSecondHalf = "";
    static constexpr const char* kIndexPrompt = "Insert DVD with catalog UCAC4.";
    static constexpr const char* kDisc1Prompt = "Insert DVD N1 with catalog UCAC4.";
    static constexpr const char* kDisc2Prompt = "Insert DVD N2 with catalog UCAC4.";
    static constexpr int kBins = 1440;
    static constexpr double kBinMinutes = 1.0;
    static constexpr int kZones = 900;
    static constexpr int kLastZoneOfFirstDisc = 398;
    static constexpr int kRecordSize = 78;
    static constexpr int kLabelOffset = 30, kLabelBytes = 48;
    static double ZonePosition(double decArcmin) { return (decArcmin / 60.0 + 90.0) * 5.0; }
    static void Decode(const unsigned char* r, UcacFields& f)
    {
        f.ErrRa = Plus128(r[15]);
        f.ErrDec = Plus128(r[16]);
        f.PmRa = platform::ReadLE<std::int16_t>(r + 24);
        f.PmDec = platform::ReadLE<std::int16_t>(r + 26);
        f.ErrPmRa = Plus128(r[28]);
        f.ErrPmDec = Plus128(r[29]);
    }
    static const std::string& Folder1(const CProperties& s) { return s.m_strUcac4Folder1; }
    static const std::string& Folder2(const CProperties& s) { return s.m_strUcac4Folder2; }
    static void Discover(CCatalogExtractor& extractor) { extractor.FindUcac4Folders(); }
};

struct Ucac3Format {
    static constexpr const char* kName = "UCAC3";
    static constexpr const char* kIndexName = "u3index.unf";
    static constexpr const char* kIndexElsewhere = "UCAC3B/u3index.unf";
    static constexpr const char* kSecondHalf = "UCAC3B/";
    static constexpr const char* kIndexPrompt = "Insert DVD with catalog UCAC3.";
    static constexpr const char* kDisc1Prompt = "Insert DVD N1 with catalog UCAC3.";
    static constexpr const char* kDisc2Prompt = "Insert DVD N2 with catalog UCAC3.";
    static constexpr int kBins = 240;
    static constexpr double kBinMinutes = 6.0;
    static constexpr int kZones = 360;
    static constexpr int kLastZoneOfFirstDisc = 144;
    static constexpr int kRecordSize = 84;
    static constexpr int kLabelOffset = 40, kLabelBytes = 44;
    static double ZonePosition(double decArcmin) { return (decArcmin / 60.0 + 90.0) / 0.5; }
    static void Decode(const unsigned char* r, UcacFields& f)
    {
        f.ErrRa = platform::ReadLE<std::uint16_t>(r + 16);
        f.ErrDec = platform::ReadLE<std::uint16_t>(r + 18);
        f.PmRa = platform::ReadLE<std::int32_t>(r + 28);
        f.PmDec = platform::ReadLE<std::int32_t>(r + 32);
        f.ErrPmRa = platform::ReadLE<std::uint16_t>(r + 36);
        f.ErrPmDec = platform::ReadLE<std::uint16_t>(r + 38);
    }
    static const std::string& Folder1(const CProperties& s) { return s.m_strUcac3Folder1; }
    static const std::string& Folder2(const CProperties& s) { return s.m_strUcac3Folder2; }
    static void Discover(CCatalogExtractor& extractor) { extractor.FindUcac3Folders(); }
};

// What a start of the extraction gives when it wants the folder discovery
// and a start from the beginning; never a reader's result.
constexpr int kRestart = 0;

// One RA pass over the zones: the RA limits of the stars it takes (minutes of
// time) and the bins whose records it reads, first to last (the last bin
// not read; a bin of kBins or more stands for the end of the zone file).
struct RaPass {
    double Low = 0, High = 0;
    int FirstBin = 0, LastBin = 0;
};

// The passes of a window whose centre lies in [0, 1440): one, or two for a
// field across 0 h, the part east of 0 h first.
template <class F>
std::vector<RaPass> RaPasses(const FieldWindow& w, double raSize)
{
    const auto bin = [](double minutes) { return TruncClamped(minutes / F::kBinMinutes); };
    // Both wraps at once: a field of 24 h or more, read once whole.
    if (raSize >= 1440.0)
        return {{0.0, 1440.0, 0, F::kBins}};
    if (w.Ra2 > 1440.0)
        return {{w.Ra1, 1440.0, bin(w.Ra1), F::kBins}, {0.0, w.Ra2 - 1440.0, 0, bin(w.Ra2 - 1440.0) + 1}};
    if (w.Ra1 < 0.0)
        return {{0.0, w.Ra2, 0, bin(w.Ra2) + 1}, {w.Ra1 + 1440.0, 1440.0, bin(w.Ra1 + 1440.0), F::kBins}};
    return {{w.Ra1, w.Ra2, bin(w.Ra1), bin(w.Ra2) + 1}};
}

// The start numbers of the index: entry b * zones + (z - 1) is the 0-based
// number of the first record of bin b in the file of zone z.
using UcacIndex = std::vector<std::int32_t>;

// Reads the start numbers of an index file; false when it cannot be opened or
// is too short to hold them (the counts that follow are not needed).
template <class F>
bool ReadUcacIndexFile(const std::string& path, UcacIndex& index)
{
    constexpr std::size_t kEntries = static_cast<std::size_t>(F::kBins) * F::kZones;
    platform::File file;
    if (!file.TryOpen(path, platform::File::Mode::Read) || file.Length() < static_cast<std::int64_t>(4 * kEntries))
        return false;
    std::string bytes(4 * kEntries, '\0');
    if (file.ReadAt(0, bytes.data(), bytes.size()) != bytes.size())
        return false;
    index.resize(kEntries);
    for (std::size_t i = 0; i < kEntries; ++i)
        index[i] = platform::ReadLE<std::int32_t>(bytes.data() + 4 * i);
    return true;
}

// The index of the catalogue in folder, under either of its names; null when
// neither is a whole index.
template <class F>
std::shared_ptr<const UcacIndex> LoadUcacIndex(const std::string& folder)
{
    static IndexMemo<UcacIndex> memo;
    std::shared_ptr<const UcacIndex> index;
    TryCataloguePaths(folder, {F::kIndexName, F::kIndexElsewhere}, [&](const std::string& path) {
        index = memo.Read(path, ReadUcacIndexFile<F>);
        return index != nullptr;
    });
    return index;
}

// Opens the file of zone z in folder (and, for UCAC3, in its second half).
template <class F>
bool OpenZone(const std::string& folder, int zone, platform::File& file)
{
    const std::string name = "z" + ZoneNumber(zone);
    const auto open = [&](const std::string& path) { return file.TryOpen(path, platform::File::Mode::Read); };
    if (*F::kSecondHalf)
        return TryCataloguePaths(folder, {name, F::kSecondHalf + name}, open);
    return TryCataloguePaths(folder, {name}, open);
}

// The record at which a bin starts in zone z, within the file's records.
template <class F>
std::int64_t BinStart(const UcacIndex& index, int bin, int zone, std::int64_t records)
{
    bin = std::max(bin, 0);
    if (bin >= F::kBins)
        return records;
    const std::int64_t start = index[static_cast<std::size_t>(bin) * F::kZones + static_cast<std::size_t>(zone - 1)];
    // An index that promises more than the file holds is read up to the end.
    return std::clamp<std::int64_t>(start, 0, records);
}

// A zone record's RA in minutes of time, Dec in arcminutes and magnitude.
inline double RaMinutesOfMas(std::int64_t mas)
{
    return static_cast<double>(mas) / 54000000.0 * 60.0;
}
inline double DecArcminOfPoleDistance(std::int64_t mas)
{
    return (static_cast<double>(mas) / 3600000.0 - 90.0) * 60.0;
}
inline double MagnitudeOfMillimag(std::int64_t millimag)
{
    return static_cast<double>(millimag) / 1000.0;
}

// The window of a pass as ranges of the stored RA, south pole distance and
// magnitude: the same stars, tested without converting each record.
struct StoredWindow {
    StoredRange Ra, PoleDistance, Mag;
    explicit StoredWindow(const FieldWindow& w)
        : Ra(StoredRangeOf(w.Ra1, w.Ra2, 0xFFFFFFFF, RaMinutesOfMas)),
          PoleDistance(StoredRangeOf(w.Dec1, w.Dec2, 0xFFFFFFFF, DecArcminOfPoleDistance)),
          Mag(StoredRangeOf(w.MagMin, w.MagMax, 0xFFFF, MagnitudeOfMillimag))
    {
    }
};

// The extract record of a zone record inside the window.
template <class F>
inline bool TakeStar(const unsigned char* r, const StoredWindow& window, ExtractWriter& out)
{
    const std::uint32_t raMas = platform::ReadLE<std::uint32_t>(r);
    const std::uint32_t poleDistance = platform::ReadLE<std::uint32_t>(r + 4);
    const std::uint16_t millimag = platform::ReadLE<std::uint16_t>(r + 8);
    // The three tests without a branch between them, as integers.
    if (!(static_cast<int>(window.Ra.Holds(raMas)) & static_cast<int>(window.PoleDistance.Holds(poleDistance)) &
          static_cast<int>(window.Mag.Holds(millimag))))
        return false;
    const double ra = RaMinutesOfMas(raMas);
    const double dec = DecArcminOfPoleDistance(poleDistance);
    const double mag = MagnitudeOfMillimag(millimag);
    UcacFields f;
    F::Decode(r, f);
    const double sec = DeclinationSecant(dec);
    CatalogStarRecord star;
    star.RaMinutes = ra;
    star.DecArcmin = dec;
    star.PmRa = PmRaTenthsToMsPerYear(f.PmRa, sec);
    star.PmDec = f.PmDec / 10.0;
    star.Mag2 = 0;
    star.Mag1 = mag;
    star.ErrRa = RaErrorToSeconds(f.ErrRa, sec);
    star.ErrDec = f.ErrDec / 1000.0;
    // Without both proper motions there are no errors of them either.
    if (f.PmRa != 0 && f.PmDec != 0) {
        star.ErrPmRa = PmRaTenthsToMsPerYear(f.ErrPmRa, sec);
        star.ErrPmDec = f.ErrPmDec / 10.0;
    }
    std::memcpy(star.StarLabel.data(), r + F::kLabelOffset, F::kLabelBytes);
    out.Add(star);
    return true;
}

// The records of one pass in an open zone file; the stars taken are counted
// into stars.
template <class F>
void ReadZone(platform::File& zone, int z, const UcacIndex& index, const RaPass& pass, const StoredWindow& window,
              ExtractWriter& out, int& stars)
{
    const std::int64_t records = zone.Length() / F::kRecordSize;
    const std::int64_t first = BinStart<F>(index, pass.FirstBin, z, records);
    const std::int64_t end = BinStart<F>(index, pass.LastBin, z, records);
    ForEachRecord(zone, F::kRecordSize, first, end, [&](const unsigned char* record) {
        stars += TakeStar<F>(record, window, out);
        return true;
    });
}

// One start of the extraction: 1, -6, or kRestart when the hard-disc source
// wants the folder discovery (not run yet when discovered is false).
template <class F>
int ReadUcacOnce(CCatalogExtractor& extractor, const ExtractionRequest& request, bool discovered)
{
    extractor.m_nStars = 0;
    ExtractionRequest centred = request;
    centred.RaCenter -= 1440.0 * std::trunc(centred.RaCenter / 1440.0);
    if (centred.RaCenter < 0)
        centred.RaCenter += 1440.0;
    const FieldWindow window(centred);
    const std::vector<RaPass> passes = RaPasses<F>(window, request.RaSize);
    const int z1 = std::max(TruncClamped(F::ZonePosition(window.Dec1)) + 1, 1);
    const int z2 = std::min(TruncClamped(F::ZonePosition(window.Dec2)) + 1, F::kZones);

    const bool disc = extractor.m_nSource == SourceDisc;
    const bool mayDiscover = extractor.m_nSource == SourceHardDisc && !discovered;
    static const std::string kNone;
    const std::string& folder1 = extractor.m_pSettings ? F::Folder1(*extractor.m_pSettings) : kNone;
    const std::string& folder2 = extractor.m_pSettings ? F::Folder2(*extractor.m_pSettings) : kNone;

    std::string folder = disc ? request.Folder : folder1;
    std::shared_ptr<const UcacIndex> index = LoadUcacIndex<F>(folder);
    if (!index) {
        if (disc)
            platform::ShowMessage(F::kIndexPrompt, platform::MessageButtons::Ok, platform::MessageIcon::Information);
        else
            folder = folder2;
        index = LoadUcacIndex<F>(folder);
    }
    if (!index)
        return mayDiscover ? kRestart : ReportMissingCatalogueFile(F::kName, CataloguePath(folder, F::kIndexName));

    int stars = 0;
    {
        ExtractWriter out;
        std::vector<bool> prompted(F::kZones + 1, false);
        for (const RaPass& pass : passes) {
            FieldWindow passWindow = window;
            passWindow.Ra1 = pass.Low;
            passWindow.Ra2 = pass.High;
            const StoredWindow stored(passWindow);
            for (int z = z1; z <= z2; ++z) {
                platform::File zone;
                std::string zoneFolder = disc ? request.Folder : folder1;
                if (!OpenZone<F>(zoneFolder, z, zone)) {
                    if (!disc) {
                        zoneFolder = folder2;
                    } else if (!prompted[static_cast<std::size_t>(z)]) {
                        prompted[static_cast<std::size_t>(z)] = true;
                        platform::ShowMessage(z <= F::kLastZoneOfFirstDisc ? F::kDisc1Prompt : F::kDisc2Prompt,
                                              platform::MessageButtons::Ok, platform::MessageIcon::Information);
                    }
                    if (!OpenZone<F>(zoneFolder, z, zone)) {
                        if (mayDiscover)
                            return kRestart;
                        const bool secondDisc = z > F::kLastZoneOfFirstDisc;
                        const std::string& expected = disc ? request.Folder : secondDisc ? folder2 : folder1;
                        return ReportMissingCatalogueFile(
                            F::kName,
                            CataloguePath(expected, std::string(secondDisc ? F::kSecondHalf : "") + "z" + ZoneNumber(z)));
                    }
                }
                ReadZone<F>(zone, z, *index, pass, stored, out, stars);
            }
        }
        out.Finish();
    }
    extractor.m_nStars = stars;
    return kExtractOk;
}

// The extraction with at most one folder discovery, after which it starts
// again from the beginning.
template <class F>
int ReadUcac(CCatalogExtractor& extractor, const ExtractionRequest& request)
{
    for (bool discovered = false;; discovered = true) {
        const int result = ReadUcacOnce<F>(extractor, request, discovered);
        if (result != kRestart)
            return result;
        F::Discover(extractor);
    }
}

} // namespace

int CCatalogExtractor::ReadUcac4(const ExtractionRequest& request)
{
    return ReadUcac<Ucac4Format>(*this, request);
}

int CCatalogExtractor::ReadUcac3(const ExtractionRequest& request)
{
    return ReadUcac<Ucac3Format>(*this, request);
}

} // namespace catalog

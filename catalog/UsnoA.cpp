// USNO-A: 24 zones of 7.5° of Dec on eleven CDs, each a data file of 12-byte
// big-endian records sorted by RA and an accelerator file that gives the
// first record of every quarter hour of RA.
#include "catalog/CatalogExtractor.h"
#include "catalog/ReaderSupport.h"

#include "settings/Properties.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace catalog {

namespace {

constexpr int kZones = 24;
constexpr double kZoneDegrees = 7.5;
// The CD of each zone, zones 0 to 23.
constexpr std::array<int, kZones> kDiscOfZone = {1, 1, 9, 7, 5, 4, 3, 2, 1, 6, 7, 10,
                                                 9, 8, 8, 11, 10, 11, 6, 4, 2, 3, 3, 2};
constexpr int kRecordSize = 12;
// The accelerator: one line of 30 bytes per quarter hour; columns 8 to 16
// hold the 1-based number of the quarter hour's first record.
constexpr int kQuarterHours = 96;
constexpr int kAcceleratorLine = 30;

// A magnitude of the photometry word: the digit group in tenths of a
// magnitude; above 25 it is no measurement and counts as 0.
double UsnoMagnitude(std::int64_t tenths)
{
    const double mag = static_cast<double>(tenths) / 10.0;
    return mag > 25.0 ? 0.0 : mag;
}

// The first record of each quarter hour (0-based) from an accelerator file; a
// line that is missing or holds no number gives -1.
std::array<std::int64_t, kQuarterHours> ReadAccelerator(platform::File& file)
{
    std::string bytes(kQuarterHours * kAcceleratorLine, ' ');
    bytes.resize(file.ReadAt(0, bytes.data(), bytes.size()));
    std::array<std::int64_t, kQuarterHours> entries{};
    for (int q = 0; q < kQuarterHours; ++q) {
        const std::string_view line =
            std::string_view(bytes).substr(std::min<std::size_t>(bytes.size(), std::size_t{kAcceleratorLine} * q),
                                           kAcceleratorLine);
        entries[static_cast<std::size_t>(q)] = std::int64_t{platform::CrtAtoi(Substring(line, 8, 16))} - 1;
    }
    return entries;
}

} // namespace

int CCatalogExtractor::ReadUsno(const ExtractionRequest& request)
{
    m_nStars = 0;
    const FieldWindow w(request);
    const double dec1 = w.Dec1 / 60.0, dec2 = w.Dec2 / 60.0;
    FirstStarsExtract out(*this);
    int lastDisc = 0;
    bool discovered = false;
    for (int i = 0; i < kZones; ++i) {
        const double low = i * kZoneDegrees - 90.0, high = (i + 1) * kZoneDegrees - 90.0;
        const bool overlaps = (low < dec1 && dec1 < high) || (low < dec2 && dec2 < high) ||
                              (dec1 < low && low < dec2) || (dec1 < high && high < dec2);
        if (!overlaps)
            continue;
        const int disc = kDiscOfZone[static_cast<std::size_t>(i)];
        if (disc != lastDisc && !m_bScanDrives) {
            lastDisc = disc;
            if (m_nSource == SourceDisc)
                platform::ShowMessage(platform::Format("Insert CD N %d", disc), platform::MessageButtons::Ok,
                                      platform::MessageIcon::Information);
        }
        const std::string name = platform::Format("zone%04d", i * 75);
        platform::File data, accelerator;
        std::string dataPath;
        for (;;) {
            // A disc given as a drive root takes the names at its root.
            const std::string& folder =
                m_nSource == SourceHardDisc && m_pSettings ? m_pSettings->m_strUsnoFolder : request.Folder;
            dataPath = CataloguePath(folder, name + ".cat");
            if (data.TryOpen(dataPath, platform::File::Mode::Read) &&
                accelerator.TryOpen(CataloguePath(folder, name + ".acc"), platform::File::Mode::Read))
                break;
            data = platform::File();
            if (m_nSource == SourceHardDisc && !discovered) {
                FindUsnoFolder();
                discovered = true;
                continue;
            }
            return ReportMissingCatalogueFile("USNO", dataPath);
        }
        out.Open();
        const std::array<std::int64_t, kQuarterHours> entries = ReadAccelerator(accelerator);
        const int quarter = std::clamp(platform::TruncToInt(w.Ra1 / 60.0 * 4.0), 0, kQuarterHours - 1);
        const std::int64_t records = data.Length() / kRecordSize;
        const std::int64_t first = std::clamp<std::int64_t>(entries[static_cast<std::size_t>(quarter)], 0, records);
        // Read up to the first star east of the field.
        ForEachRecord(
            data, kRecordSize, first, records,
            [&](const unsigned char* record) {
                const double ra = platform::ReadBE<std::uint32_t>(record) / 90000.0;
                const double dec = platform::ReadBE<std::uint32_t>(record + 4) / 6000.0 - 5400.0;
                const std::int64_t word = std::llabs(std::int64_t{platform::ReadBE<std::int32_t>(record + 8)});
                const double blue = UsnoMagnitude(word / 1000 % 1000);
                const double red = UsnoMagnitude(word % 1000);
                if (w.Accepts(ra, dec, blue)) {
                    CatalogStarRecord star;
                    star.RaMinutes = ra;
                    star.DecArcmin = dec;
                    star.Mag2 = red;
                    star.Mag1 = blue;
                    star.ErrRa = star.ErrDec = star.ErrPmRa = star.ErrPmDec = 1.0;
                    out.Add(star);
                }
                return ra <= w.Ra2;
            },
            256);
    }
    return out.Finish();
}

} // namespace catalog

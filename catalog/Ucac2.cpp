// UCAC2: the zone files of its three CDs (44-byte records, zones of 0.5°)
// and the compact form of zones 108 to 288 that the compaction builds from
// them in the DataFolder (22-byte records, a start table and a half-degree RA
// index per zone), and the reader that takes a field from either.
#include "catalog/CatalogExtractor.h"
#include "catalog/ReaderSupport.h"

#include "settings/Properties.h"
#include "platform/ByteOrder.h"
#include "platform/CRuntime.h"
#include "platform/File.h"
#include "platform/FileError.h"
#include "platform/Folders.h"
#include "platform/Prompter.h"

#include <cmath>
#include <filesystem>

namespace catalog {

namespace {

constexpr int kDistributionRecordSize = 44;
constexpr int kCompactRecordSize = 22;
constexpr int kFirstCompactZone = 108;
constexpr int kLastZone = 288;
// Half-degree RA entries per zone of the index, and its block size.
constexpr int kIndexEntries = 719;
constexpr std::int64_t kIndexBlockBytes = 4 * kIndexEntries;
// The label bytes of a distribution record.
constexpr int kLabelOffset = 30, kLabelBytes = 14;

constexpr const char* kCompactName = "ucac2.dat";
constexpr const char* kStartsName = "ucac2sd.bin";
constexpr const char* kIndexName = "ucac2us.bin";

// The CD of a zone: 1 up to zone 106, 2 to 182, 3 to 288, 4 above (no such
// disc: the catalogue ends with zone 288).
int DiscOfZone(int zone)
{
    return zone <= 106 ? 1 : zone <= 182 ? 2 : zone <= kLastZone ? 3 : 4;
}

// The disc prompts: a notice, left out for identifications without a user.
void Notice(const CCatalogExtractor& extractor, const std::string& text)
{
    if (!extractor.m_bScanDrives)
        platform::ShowMessage(text, platform::MessageButtons::Ok, platform::MessageIcon::Information);
}

// The fields of a record that the reader uses. The compact record holds the
// distribution record's bytes 0 to 11 and 20 to 29, in this order.
struct Ucac2Star {
    std::int32_t Ra = 0, Dec = 0;  // mas
    std::uint16_t Mag = 0;         // 0.01 mag
    unsigned char Err[4] = {};     // RA, Dec (mas), PM RA, PM Dec (0.1 mas per year); stored minus 127
    std::int32_t PmRa = 0, PmDec = 0; // 0.1 mas per year
};

Ucac2Star DecodeStar(const unsigned char* r, bool compact)
{
    Ucac2Star s;
    s.Ra = platform::ReadLE<std::int32_t>(r);
    s.Dec = platform::ReadLE<std::int32_t>(r + 4);
    s.Mag = platform::ReadLE<std::uint16_t>(r + 8);
    const unsigned char* motion = r + (compact ? 12 : 20);
    s.Err[0] = r[10];
    s.Err[1] = r[11];
    s.PmRa = platform::ReadLE<std::int32_t>(motion);
    s.PmDec = platform::ReadLE<std::int32_t>(motion + 4);
    s.Err[2] = motion[8];
    s.Err[3] = motion[9];
    return s;
}

// A byte stored minus 127, back as the catalogue's value: +127 modulo 256.
double Plus127(unsigned char stored)
{
    return static_cast<unsigned char>(stored + 127);
}

// ---------------------------------------------------------------- compaction

// The compact form being written; on failure its files are removed.
struct CompactFiles {
    platform::File index, data, starts;
    std::string indexBytes, dataBytes, startBytes; // waiting to be written

    void Flush()
    {
        index.Write(indexBytes);
        data.Write(dataBytes);
        starts.Write(startBytes);
        indexBytes.clear();
        dataBytes.clear();
        startBytes.clear();
    }
};

// Copies one distribution zone into the compact form: its records, its 719
// entries (also into its own file "ucac2/us/NNN"). Returns the zone's records.
std::int64_t CompactZone(const std::string& zonePath, int zone, CompactFiles& out)
{
    platform::File file(zonePath, platform::File::Mode::Read);
    const std::int64_t records = file.Length() / kDistributionRecordSize;
    std::string entries;
    int k = 1;          // the next half-degree boundary, k x 0.5 degree
    std::int32_t r = 0; // the record read
    ForEachRecord(file, kDistributionRecordSize, 0, records, [&](const unsigned char* record) {
        out.dataBytes.append(reinterpret_cast<const char*>(record), 12);
        out.dataBytes.append(reinterpret_cast<const char*>(record) + 20, 10);
        const double raDegrees = platform::ReadLE<std::int32_t>(record) / 60000.0 / 60.0;
        for (; k * 0.5 < raDegrees && k < 720; ++k)
            platform::AppendLE<std::int32_t>(entries, r);
        ++r;
        return true;
    });
    if (r < records)
        throw platform::FileError(zonePath, "the file became shorter while it was read");
    // Boundaries beyond the last star hold the last record; an empty zone
    // points at its own start, not at the zone before it.
    const std::int32_t last = r > 0 ? r - 1 : 0;
    for (; k < 720; ++k)
        platform::AppendLE<std::int32_t>(entries, last);
    platform::File own(platform::DataFolder() + "ucac2/us/" + ZoneNumber(zone), platform::File::Mode::Create);
    own.Write(entries);
    own.Close();
    out.indexBytes += entries;
    return records;
}

// ---------------------------------------------------------------- reader

// Where the compact data file is looked for, in order: the DataFolder, where
// the compaction writes it, then its "ucac2" sub-folder and the UCAC2
// folders (on a disc, its "ucac2" folder).
bool OpenCompactForm(const CCatalogExtractor& extractor, const ExtractionRequest& request, platform::File& file)
{
    if (extractor.m_nSource == SourceDisc)
        return file.TryOpen(CataloguePath(request.Folder, "ucac2/ucac2.dat"), platform::File::Mode::Read);
    std::vector<std::string> paths = {platform::DataFolder() + kCompactName,
                                      platform::DataFolder() + "ucac2/" + kCompactName};
    if (const CProperties* s = extractor.m_pSettings)
        for (const std::string* folder : {&s->m_strUcac2Folder1, &s->m_strUcac2Folder2, &s->m_strUcac2Folder3})
            paths.push_back(CataloguePath(*folder, kCompactName));
    for (const std::string& path : paths)
        if (file.TryOpen(path, platform::File::Mode::Read))
            return true;
    return false;
}

// The first record of a compacted zone in the compact file and the first of
// the zone after it (the end of the file for the last zone), from
// `ucac2sd.bin`. False when the table cannot be opened (path names it).
bool CompactZoneRange(int zone, std::int64_t fileRecords, std::int64_t& first, std::int64_t& end, std::string& path)
{
    path = platform::DataFolder() + kStartsName;
    platform::File starts;
    if (!starts.TryOpen(path, platform::File::Mode::Read))
        return false;
    std::string bytes(static_cast<std::size_t>(std::min<std::int64_t>(starts.Length(), 8 * 1024)), '\0');
    bytes.resize(starts.ReadAt(0, bytes.data(), bytes.size()));
    first = 0;
    end = fileRecords;
    bool found = false;
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
        const std::int32_t z = platform::ReadLE<std::int32_t>(bytes.data() + at);
        const std::int32_t start = platform::ReadLE<std::int32_t>(bytes.data() + at + 4);
        if (found) {
            // The zone's records end where the next zone's begin: a scan
            // reaching the end of its zone does not go on into the next.
            end = std::clamp<std::int64_t>(start, first, fileRecords);
            break;
        }
        if (z == zone) {
            first = std::clamp<std::int64_t>(start, 0, fileRecords);
            found = true;
        }
    }
    return true;
}

// Entry k (0 to 718) of a compacted zone's RA index in `ucac2us.bin`; 0 when
// the file is missing or too short.
std::int64_t CompactIndexEntry(int zone, int k)
{
    platform::File index;
    if (!index.TryOpen(platform::DataFolder() + kIndexName, platform::File::Mode::Read))
        return 0;
    unsigned char bytes[4];
    const std::int64_t at = (zone - kFirstCompactZone) * kIndexBlockBytes + 4 * std::int64_t{k};
    if (index.ReadAt(at, bytes, 4) != 4)
        return 0;
    return platform::ReadLE<std::int32_t>(bytes);
}

} // namespace

void CCatalogExtractor::CompactUcac2(const ExtractionRequest& request)
{
    m_nStars = 0;
    const std::string data = platform::DataFolder();
    const std::string paths[3] = {data + kIndexName, data + kCompactName, data + kStartsName};
    try {
        std::error_code ignored;
        std::filesystem::create_directories(data + "ucac2/us", ignored);
        CompactFiles out;
        out.index.Open(paths[0], platform::File::Mode::Create);
        out.data.Open(paths[1], platform::File::Mode::Create);
        out.starts.Open(paths[2], platform::File::Mode::Create);
        std::int64_t count = 0;
        int lastDisc = 0;
        for (int zone = kFirstCompactZone; zone <= kLastZone; ++zone) {
            platform::AppendLE<std::int32_t>(out.startBytes, zone);
            platform::AppendLE<std::int32_t>(out.startBytes, static_cast<std::int32_t>(count));
            const int disc = DiscOfZone(zone);
            if (disc != lastDisc && m_nSource == SourceDisc)
                Notice(*this, platform::Format("Insert CD N %d", disc));
            lastDisc = disc;
            const std::string name = "u2/z" + ZoneNumber(zone);
            const std::string zonePath = m_nSource == SourceDisc
                                             ? CataloguePath(request.Folder, name)
                                             : CataloguePath(data + "ucac2/" + std::to_string(disc) + "cd", name);
            count += CompactZone(zonePath, zone, out);
            if (count > 0x7fffffff)
                throw platform::FileError(paths[1], "more records than its start table can number");
            out.Flush();
        }
        out.index.Close();
        out.data.Close();
        out.starts.Close();
    } catch (const platform::FileError& error) {
        // A half-built compact form would be taken for a whole one.
        for (const std::string& path : paths)
            platform::RemoveFile(path);
        platform::ShowMessage(std::string("Ошибка! ") + error.what(), platform::MessageButtons::Ok,
                              platform::MessageIcon::Stop);
    }
}

int CCatalogExtractor::ReadUcac2(const ExtractionRequest& request)
{
    m_nStars = 0;
    const FieldWindow w(request);
    const int z1 = TruncClamped((w.Dec1 / 60.0 + 90.0) / 0.5) + 1;
    const int z2 = TruncClamped((w.Dec2 / 60.0 + 90.0) / 0.5) + 1;
    if (z1 > kLastZone - 1) {
        if (!m_bScanDrives) {
            Notice(*this, platform::Format("UCAC2 not cover this zone (declination= %3.0f).", w.Dec1 / 60.0));
            platform::RemoveFile(CatalogExtractPath());
        }
        return kExtractNotCovered;
    }
    // The half-degree boundary at or below the field's western edge.
    const double ra1 = w.Ra1 * 15.0 / 60.0 >= 360.0 ? 1439.999999 : w.Ra1;
    const int k = TruncClamped(std::floor(ra1 * 15.0 / 60.0 * 2.0)) - 1;

    FirstStarsExtract out(*this);
    int lastDisc = 0;
    bool discovered = false;
    for (int zone = std::max(z1, 1); zone <= z2; ++zone) {
        platform::File file;
        const bool compact = zone >= kFirstCompactZone && OpenCompactForm(*this, request, file);
        // The compact form ends with zone 288: nothing lies north of it.
        if (compact && zone > kLastZone)
            break;
        const int disc = DiscOfZone(zone);
        if (disc != lastDisc && m_nSource == SourceDisc && !compact) {
            Notice(*this, platform::Format("Insert CD with original UCAC2 N %d", disc));
            lastDisc = disc;
        }
        std::int64_t first = 0, end = 0;
        if (compact) {
            std::string startsPath;
            if (!CompactZoneRange(zone, file.Length() / kCompactRecordSize, first, end, startsPath))
                return ReportMissingCatalogueFile("UCAC2", startsPath);
            first = std::clamp<std::int64_t>(first + (k < 0 ? 0 : CompactIndexEntry(zone, k)), first, end);
        } else {
            const std::string name = ZoneNumber(zone);
            std::string firstPath;
            if (m_nSource == SourceDisc) {
                firstPath = CataloguePath(request.Folder, "u2/z" + name);
                file.TryOpen(firstPath, platform::File::Mode::Read);
            } else {
                const CProperties* s = m_pSettings;
                const std::string* folder = !s          ? nullptr
                                            : disc == 1 ? &s->m_strUcac2Folder1
                                            : disc == 2 ? &s->m_strUcac2Folder2
                                            : disc == 3 ? &s->m_strUcac2Folder3
                                                        : nullptr;
                firstPath = CataloguePath(folder ? *folder : std::string(), "u2/z" + name);
                if (folder && !file.TryOpen(firstPath, platform::File::Mode::Read))
                    file.TryOpen(CataloguePath(*folder, "z" + name), platform::File::Mode::Read);
            }
            if (!file.IsOpen()) {
                if (m_nSource == SourceHardDisc && !discovered) {
                    FindUcac2Folders();
                    discovered = true;
                    --zone; // this zone again, with the folders found
                    continue;
                }
                return ReportMissingCatalogueFile("UCAC2", firstPath);
            }
            end = file.Length() / kDistributionRecordSize;
        }
        out.Open();
        const int size = compact ? kCompactRecordSize : kDistributionRecordSize;
        // Read up to the first star east of the field.
        ForEachRecord(
            file, size, first, end,
            [&](const unsigned char* record) {
                const Ucac2Star s = DecodeStar(record, compact);
                const double dec = s.Dec / 60000.0;
                const double ra = s.Ra / 60000.0 / 15.0;
                const double mag = s.Mag / 100.0;
                if (w.Accepts(ra, dec, mag)) {
                    const double sec = DeclinationSecant(dec);
                    CatalogStarRecord star;
                    star.RaMinutes = ra;
                    star.DecArcmin = dec;
                    // The catalogue's motion of the RA itself: no secant.
                    star.PmRa = s.PmRa / 10.0 / 15.0;
                    star.PmDec = s.PmDec / 10.0;
                    star.Mag2 = 0;
                    star.Mag1 = mag;
                    star.ErrRa = RaErrorToSeconds(Plus127(s.Err[0]), sec);
                    star.ErrDec = Plus127(s.Err[1]) / 1000.0;
                    star.ErrPmRa = PmRaTenthsToMsPerYear(Plus127(s.Err[2]), sec);
                    star.ErrPmDec = Plus127(s.Err[3]) / 10.0;
                    if (!compact)
                        std::copy_n(record + kLabelOffset, kLabelBytes, star.StarLabel.begin());
                    out.Add(star);
                }
                return ra <= w.Ra2;
            },
            256);
    }
    return out.Finish();
}

} // namespace catalog

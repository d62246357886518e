/*
 * Converts star records to and from their 160-byte disc form, reads whole extracts into memory and
 * moves a star's position to an observation year. The encoder and decoder each hold a table of the
 * ten numeric fields, and the two tables must keep the same order. The label is copied as raw
 * bytes because RecordEpoch reads the position's epoch from its start.
 */
#include "catalog/CatalogStarRecord.h"

#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/Folders.h"

#include <algorithm>
#include <cstring>

namespace catalog {

double RecordEpoch(const CatalogStarRecord& record)
{
    const auto& label = record.StarLabel;
    // The label is compared as bytes, without needing a terminator. With any other start the
    // position counts as J2000.0.
    if (std::memcmp(label.data(), kEpochMarker.data(), kEpochMarker.size()) != 0)
        return 2000.0;
    switch (label[4]) {
    case '7':
    case '8': return 2015.0;
    case '9': return 2015.5;
    default: return 2000.0;
    }
}

void RecordPositionAt(const CatalogStarRecord& record, double observationYear, double& raHours,
                      double& decDegrees)
{
    // Negative for an observation before the epoch, which moves the star backwards.
    const double years = observationYear - RecordEpoch(record);
    // An hour holds 3600000 ms, so 3600 ms per year over 10 years adds 0.01 h. The result is not
    // wrapped to 0..24.
    raHours = record.RaMinutes / 60.0 + record.PmRa * years / 3600000.0;
    decDegrees = record.DecArcmin / 60.0 + record.PmDec * years / 3600000.0;
}

void EncodeCatalogStarRecord(const CatalogStarRecord& r, unsigned char* out)
{
    // Mag2 comes before Mag1, as on disc.
    const double fields[10] = {r.RaMinutes, r.DecArcmin, r.PmRa,   r.PmDec,   r.Mag2,
                               r.Mag1,      r.ErrRa,     r.ErrDec, r.ErrPmRa, r.ErrPmDec};
    for (int i = 0; i < 10; ++i)
        platform::WriteLE<double>(out + 8 * i, fields[i]);
    std::memcpy(out + 80, r.StarLabel.data(), kStarLabelSize);
}

std::array<unsigned char, kCatalogStarRecordSize> EncodeCatalogStarRecord(const CatalogStarRecord& r)
{
    // Left uninitialised because the call below fills all of it: 80 bytes of doubles, then 80 of
    // label.
    std::array<unsigned char, kCatalogStarRecordSize> out;
    EncodeCatalogStarRecord(r, out.data());
    return out;
}

CatalogStarRecord DecodeCatalogStarRecord(const unsigned char* in)
{
    CatalogStarRecord r;
    double* fields[10] = {&r.RaMinutes, &r.DecArcmin, &r.PmRa,   &r.PmDec,   &r.Mag2,
                          &r.Mag1,      &r.ErrRa,     &r.ErrDec, &r.ErrPmRa, &r.ErrPmDec};
    for (int i = 0; i < 10; ++i)
        *fields[i] = platform::ReadLE<double>(in + 8 * i);
    std::memcpy(r.StarLabel.data(), in + 80, kStarLabelSize);
    return r;
}

void WriteCatalogStarRecord(platform::File& file, const CatalogStarRecord& record)
{
    const auto bytes = EncodeCatalogStarRecord(record);
    file.Write(bytes.data(), bytes.size());
}

std::int64_t CatalogExtractStarCount(std::int64_t fileLength)
{
    if (fileLength <= 0)
        return 0;
    // Integer division drops a partial record: 500 bytes give 3.
    return fileLength / static_cast<std::int64_t>(kCatalogStarRecordSize);
}

std::string CatalogExtractPath()
{
    return platform::DataFolder() + kCatalogExtractName;
}

std::vector<CatalogStarRecord> ReadCatalogExtract(const std::string& path)
{
    platform::File file(path, platform::File::Mode::Read);
    const auto count = static_cast<std::size_t>(CatalogExtractStarCount(file.Length()));
    // Blocks of records read straight past the file's buffer and decoded
    // while they are still in the cache.
    constexpr std::size_t kBlockRecords = 4096;
    std::vector<unsigned char> block(std::min(count, kBlockRecords) * kCatalogStarRecordSize);
    std::vector<CatalogStarRecord> stars;
    stars.reserve(count);
    while (stars.size() < count) {
        // With 5000 records the first pass asks for 4096 and the second for 904.
        const std::size_t wanted = std::min(kBlockRecords, count - stars.size());
        // The file may shrink under us; only the whole records read count.
        const std::size_t got = file.Read(block.data(), wanted * kCatalogStarRecordSize) / kCatalogStarRecordSize;
        for (std::size_t i = 0; i < got; ++i)
            stars.push_back(DecodeCatalogStarRecord(block.data() + i * kCatalogStarRecordSize));
        // Without this stop, a file that has shrunk could keep the loop running with nothing read.
        if (got < wanted)
            break;
    }
    return stars;
}

} // namespace catalog

#pragma once
// The catalogue extract: `vyb3.bin` in the DataFolder, a bare sequence of
// 160-byte star records with no header. Every producer of reference stars
// (the local catalogue readers, the downloader, the conversion of the outside
// catalogue module's answer) writes this layout, and field identification
// reads it, so it is kept byte for byte: ten little-endian IEEE doubles, then
// an 80-byte label, no padding.
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {
class File;
}

namespace catalog {

inline constexpr std::size_t kCatalogStarRecordSize = 160;
inline constexpr std::size_t kStarLabelSize = 80;

// The file name of the extract, in the DataFolder.
inline constexpr const char* kCatalogExtractName = "vyb3.bin";

// One reference star. Field order is the order on disc.
struct CatalogStarRecord {
    double RaMinutes = 0;  // RA, equinox J2000, minutes of time, at the record's epoch
    double DecArcmin = 0;  // Dec, arcminutes, same epoch
    double PmRa = 0;       // motion of the RA coordinate itself, ms of time per year (no cos(Dec))
    double PmDec = 0;      // mas per year
    double Mag2 = 0;       // second magnitude; 0 when the catalogue gives one only
    double Mag1 = 0;       // main magnitude, the one an extraction selects by
    double ErrRa = 0;      // seconds of time
    double ErrDec = 0;     // arcseconds
    double ErrPmRa = 0;    // ms of time per year
    double ErrPmDec = 0;   // mas per year
    // Label bytes. The local readers leave a zero filler where they put no
    // catalogue bytes, so a label of theirs never starts with the epoch marker.
    std::array<unsigned char, kStarLabelSize> StarLabel{};
};

// The four label bytes that, followed by the catalogue code as a digit, mark a
// record whose position is not at J2000.0 (see RecordEpoch).
inline constexpr std::array<unsigned char, 4> kEpochMarker = {0xD2, 0xE0, 0xE4, 0xE9};

// Epoch of a record's position, as a year: 2015.0 when the label begins with
// kEpochMarker followed by '7' or '8', 2015.5 when followed by '9', otherwise
// 2000.0 (J2000.0).
double RecordEpoch(const CatalogStarRecord& record);

// The record's position moved by its proper motion to observationYear
// (Julian years, e.g. 2021.3), counted from RecordEpoch: RA in hours
// (RaMinutes/60 + PmRa*years/3600000), Dec in degrees
// (DecArcmin/60 + PmDec*years/3600000).
void RecordPositionAt(const CatalogStarRecord& record, double observationYear, double& raHours,
                      double& decDegrees);

// The factor of the declination secant, 3.1415926535 / 180: every producer
// of records (the local readers and the downloader) uses it, so they write
// byte-identical records.
inline constexpr double kSecantRadiansPerDegree = 3.1415926535 / 180.0;

// sec(Dec) of a declination in degrees: 1 / cos(decDegrees * kSecantRadiansPerDegree).
// The helpers below run once per star of the readers' hot loops, so they are
// defined here, where the loops can inline them.
inline double DeclinationSecantOfDegrees(double decDegrees)
{
    return 1.0 / std::cos(decDegrees * kSecantRadiansPerDegree);
}
// sec(Dec) of a declination in arcminutes: 1 / cos(decArcmin / 60 * kSecantRadiansPerDegree).
inline double DeclinationSecant(double decArcmin)
{
    return DeclinationSecantOfDegrees(decArcmin / 60.0);
}
// An RA error in mas of RA x cos(Dec) as seconds of time: value * sec / 15000.
inline double RaErrorToSeconds(double masCosDec, double secant)
{
    return masCosDec * secant / 15000.0;
}
// A proper motion in RA x cos(Dec), mas per year, as ms of time per year of the
// RA coordinate: value * sec / 15.
inline double PmRaToMsPerYear(double masPerYearCosDec, double secant)
{
    return masPerYearCosDec * secant / 15.0;
}

// The 160 bytes of a record, little-endian, field by field.
std::array<unsigned char, kCatalogStarRecordSize> EncodeCatalogStarRecord(const CatalogStarRecord& record);
// The same into the 160 bytes at out.
void EncodeCatalogStarRecord(const CatalogStarRecord& record, unsigned char* out);
// The record held in 160 bytes (the inverse of EncodeCatalogStarRecord).
CatalogStarRecord DecodeCatalogStarRecord(const unsigned char* bytes);

// Appends one record at the file's position; throws platform::FileError when
// the write fails.
void WriteCatalogStarRecord(platform::File& file, const CatalogStarRecord& record);

// Number of whole records in a file of the given length: length / 160,
// truncated; 0 for a negative length.
std::int64_t CatalogExtractStarCount(std::int64_t fileLength);

// The full path of `vyb3.bin` in the DataFolder.
std::string CatalogExtractPath();

// Reads every whole record of an extract (length / 160 of them; trailing bytes
// of a partial record are ignored). Throws platform::FileError when the file
// cannot be opened.
std::vector<CatalogStarRecord> ReadCatalogExtract(const std::string& path);

} // namespace catalog

#pragma once
// The search by coordinates without its window: the remembered input
// `SCoor.prp`, the padding of the object number and designation, and the
// checks and value of an accepted position.
#include "astro/MpcDesignations.h"
#include "catalog/CatalogQuery.h"

#include <array>
#include <cstddef>
#include <string>

namespace catalog {

inline constexpr const char* kCoordSearchFileName = "SCoor.prp";
inline constexpr std::size_t kCoordSearchFileSize = 28;

// The remembered input, in the order of `SCoor.prp` (28 bytes, packed, no
// header): 5 characters of the minor-planet number, 7 of the designation of
// an unnumbered object (both zero-padded on the left, all zeros for none;
// CP1251 bytes in the file, UTF-8 here),
// the RA in hours and the Dec in degrees (south negative) as little-endian
// doubles.
struct CoordSearchSettings {
    std::string Number = "00000";        // 5 characters
    std::string Designation = "0000000"; // 7 characters
    double Ra = 0;                       // hours
    double Dec = 0;                      // degrees, south negative
};

// Number and designation are written as PadWithZeros of 5 and 7 characters.
std::array<unsigned char, kCoordSearchFileSize> EncodeCoordSearchSettings(const CoordSearchSettings& s);
// False (s unchanged) when fewer than 28 bytes are given.
bool DecodeCoordSearchSettings(const unsigned char* bytes, std::size_t size, CoordSearchSettings& s);

// The full path of `SCoor.prp` in the DataFolder.
std::string CoordSearchSettingsPath();
// Reads `SCoor.prp` from the DataFolder. A missing, unreadable or short file
// gives the defaults ("00000", "0000000", 0, 0) and false; never throws.
bool LoadCoordSearchSettings(CoordSearchSettings& s);
// Replaces `SCoor.prp` in the DataFolder whole (atomic replace); throws
// platform::FileError when it cannot be written.
void SaveCoordSearchSettings(const CoordSearchSettings& s);

using astro::PadWithZeros;

// The first failing check of a typed position, or an empty text when it is
// valid, in this order: "Invalid R. a. hour" (hours outside 0..24),
// "Invalid R. a. minutes" (0..60), "Invalid R. a. seconds" (0..60, NaN
// refused), "Invalid Dec. deg." (-90..90), "Invalid Dec. minutes" (0..60),
// "Invalid Dec. seconds" (0..60, NaN refused).
std::string CheckCoordSearchPosition(const CentrePosition& p);

// RA in hours (h + m/60 + s/3600) and Dec in degrees (|d| + |m|/60 + |s|/3600,
// negated when south) of a typed position.
void CoordSearchPositionValue(const CentrePosition& p, double& raHours, double& decDegrees);

// The position of remembered values: the RA split into hours, minutes,
// seconds; the Dec split into absolute degrees, arcminutes, arcseconds, with
// South from the sign of the value (so -0.5 degrees stays south).
CentrePosition CoordSearchPositionFromValues(double raHours, double decDegrees);

} // namespace catalog

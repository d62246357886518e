#pragma once
// The kept minor-planet positions of "mpfmpc.bin" in the DataFolder: 74-byte
// records, little-endian, packed, no file header. Marking the known minor
// planets of a frame appends one record per object; the identification of
// later frames reads them back to predict where the same objects stand.
//
//   offset  0  double  modified Julian date (UTC) the position holds for
//   offset  8  double  right ascension [h]
//   offset 16  double  declination [deg]
//   offset 24  double  apparent motion [arcsec/min]
//   offset 32  double  position angle of the motion [deg]
//   offset 40  char[34] the object's label ("MP - " ...), no terminating zero
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace frame {

inline constexpr std::size_t kMinorPlanetRecordSize = 74;
inline constexpr std::size_t kMinorPlanetLabelSize = 34;

struct MinorPlanetPositionRecord {
    double mjd = 0;           // modified Julian date
    double ra = 0;            // [h]
    double dec = 0;           // [deg]
    double motion = 0;        // ["/min]
    double positionAngle = 0; // [deg]
    std::array<char, kMinorPlanetLabelSize> label{}; // exactly 34 bytes, no terminator

    // The label as text of its 34 bytes (blanks and zeros kept as stored).
    std::string LabelText() const { return std::string(label.data(), label.size()); }
};

// Copies the first 34 bytes of text into a label, padding with blanks.
std::array<char, kMinorPlanetLabelSize> MinorPlanetLabel(std::string_view text);

// The 74 bytes of one record.
std::string PackMinorPlanetRecord(const MinorPlanetPositionRecord& record);

// The record in the 74 bytes at data (no alignment needed; the caller
// guarantees that 74 bytes are there).
MinorPlanetPositionRecord UnpackMinorPlanetRecord(const void* data);

// Every whole record of a file's bytes, in file order; a partial record at
// the end (a length not a multiple of 74) is ignored.
std::vector<MinorPlanetPositionRecord> UnpackMinorPlanetRecords(std::string_view bytes);

} // namespace frame

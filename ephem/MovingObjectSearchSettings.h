#pragma once
// The remembered inputs of the moving-object search, `dlgss.prp` of the
// DataFolder: per image the noise and minimal signal and pixel number, the
// two shift limits and the wanted number of candidates. The fixed-count
// switch is not kept.
#include <array>
#include <cstddef>
#include <string>

namespace ephem {

inline constexpr const char* kObjectSearchFileName = "dlgss.prp";
inline constexpr std::size_t kObjectSearchFileSize = 52;

struct ObjectSearchValues {
    int noise1 = 0;
    double signal1 = 0;
    int pixels1 = 0;
    int noise2 = 0;
    double signal2 = 0;
    int pixels2 = 0;
    double minShift = 0; // pixels
    double maxShift = 0; // arc seconds
    int count = 0;
};

// The 52 bytes, little-endian, no header: int32 noise1, f64 signal1, int32
// pixels1, int32 noise2, f64 signal2, int32 pixels2, f64 minShift, f64
// maxShift, int32 count.
std::array<unsigned char, kObjectSearchFileSize> EncodeObjectSearchValues(const ObjectSearchValues& v);
// False (v unchanged) when fewer than 52 bytes are given.
bool DecodeObjectSearchValues(const unsigned char* bytes, std::size_t size, ObjectSearchValues& v);

// The full path of `dlgss.prp` in the DataFolder.
std::string ObjectSearchFilePath();
// Reads `dlgss.prp`; false when it is missing, unreadable or shorter than 52
// bytes (v is then zero). Never throws.
bool LoadObjectSearchValues(ObjectSearchValues& v);
// Replaces `dlgss.prp` whole; false, writing nothing, when it cannot be
// written.
bool SaveObjectSearchValues(const ObjectSearchValues& v);

} // namespace ephem

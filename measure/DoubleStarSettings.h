#pragma once
// The stored values of a double or multiple star, `dlgrhoth.bin` of the
// DataFolder: the number of components and the separations and position
// angles of the companions B, C and D from the primary A.
#include <array>
#include <cstddef>
#include <string>

namespace measure {

inline constexpr const char* kDoubleStarFileName = "dlgrhoth.bin";
inline constexpr std::size_t kDoubleStarFileSize = 52;

// Components including the primary (1 to 4), separations [arcsec] and
// position angles [deg] of AB, AC and AD. The defaults are the first use's.
struct DoubleStarValues {
    int components = 1;
    double rho[3] = {10, 10, 10};
    double theta[3] = {180, 180, 180};
};

// The components limited to 1 to 4.
int ClampComponents(int components);

// The 52 bytes, little-endian, without header: int32 components (limited to
// 1 to 4), then rho AB, AC, AD and theta AB, AC, AD as doubles.
std::array<unsigned char, kDoubleStarFileSize> EncodeDoubleStarValues(const DoubleStarValues& v);
// False (v unchanged) when fewer than 52 bytes are given; the components
// read are limited to 1 to 4.
bool DecodeDoubleStarValues(const unsigned char* bytes, std::size_t size, DoubleStarValues& v);

// The full path of `dlgrhoth.bin` in the DataFolder.
std::string DoubleStarFilePath();

// Reads `dlgrhoth.bin`. A missing, unreadable or short file gives the
// defaults, which are written at once (SaveDoubleStarValues). Never throws.
void LoadDoubleStarValues(DoubleStarValues& v);

// Limits the components of v to 1 to 4 and replaces `dlgrhoth.bin` whole.
// Returns false, writing nothing and showing nothing, when the file cannot
// be written.
bool SaveDoubleStarValues(DoubleStarValues& v);

} // namespace measure

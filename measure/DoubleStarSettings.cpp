// The stored double-star values `dlgrhoth.bin`.
#include "measure/DoubleStarSettings.h"

#include "platform/ByteOrder.h"
#include "platform/FileError.h"
#include "platform/FixedSettingsFile.h"
#include "platform/Folders.h"

#include <algorithm>
#include <cstdint>

namespace measure {

int ClampComponents(int components) { return std::clamp(components, 1, 4); }

std::array<unsigned char, kDoubleStarFileSize> EncodeDoubleStarValues(const DoubleStarValues& v)
{
    // The fields fill the array exactly: 4 + 3 * 8 + 3 * 8 = 52 bytes, with rho at offsets 4, 12
    // and 20 and theta at 28, 36 and 44. DecodeDoubleStarValues reads the same offsets, so both
    // must change together.
    std::array<unsigned char, kDoubleStarFileSize> b{};
    platform::WriteLE<std::int32_t>(b.data(), ClampComponents(v.components));
    for (int i = 0; i < 3; ++i) {
        platform::WriteLE<double>(b.data() + 4 + 8 * i, v.rho[i]);
        platform::WriteLE<double>(b.data() + 28 + 8 * i, v.theta[i]);
    }
    return b;
}

bool DecodeDoubleStarValues(const unsigned char* bytes, std::size_t size, DoubleStarValues& v)
{
    if (size < kDoubleStarFileSize)
        return false;
    v.components = ClampComponents(platform::ReadLE<std::int32_t>(bytes));
    for (int i = 0; i < 3; ++i) {
        v.rho[i] = platform::ReadLE<double>(bytes + 4 + 8 * i);
        v.theta[i] = platform::ReadLE<double>(bytes + 28 + 8 * i);
    }
    return true;
}

std::string DoubleStarFilePath() { return platform::DataFolder() + kDoubleStarFileName; }

// The result of the save is ignored, so a folder that cannot be written does not make the load
// fail.
void LoadDoubleStarValues(DoubleStarValues& v)
{
    // A short file would leave zeros behind its end: it counts as missing.
    if (!platform::LoadFixedSettingsFile<kDoubleStarFileSize>(DoubleStarFilePath(), v, DecodeDoubleStarValues))
        SaveDoubleStarValues(v);
}

bool SaveDoubleStarValues(DoubleStarValues& v)
{
    // Clamped in v itself, since EncodeDoubleStarValues limits just the value it writes; the
    // caller's v stays limited even when the write fails.
    v.components = ClampComponents(v.components);
    try {
        platform::SaveFixedSettingsFile(DoubleStarFilePath(), EncodeDoubleStarValues(v));
        return true;
    } catch (const platform::FileError&) {
        return false;
    }
}

} // namespace measure

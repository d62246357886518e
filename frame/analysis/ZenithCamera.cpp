// The zenith-camera correction: frames of the zenith camera on the 26-inch
// refractor carry fixed column and row patterns, removed with the two
// profiles kept on the observing computer, which also holds the camera's
// bright-star tables.
#include "frame/ImageFrame.h"

#include "app/settings/Properties.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/Registry.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int kZenithStars = 9110;
constexpr std::int64_t kStarColumnBytes = kZenithStars * 8;

// The whole file as little-endian doubles, or empty when it is missing,
// cannot be read, or holds fewer than count values.
std::vector<double> ReadDoubles(const std::string& windowsPath, std::size_t count)
{
    const std::string path = platform::MapDrivePath(windowsPath);
    platform::File file;
    if (path.empty() || !file.TryOpen(path, platform::File::Mode::Read))
        return {};
    if (file.Length() < static_cast<std::int64_t>(count * 8))
        return {};
    std::vector<unsigned char> bytes(count * 8);
    if (file.Read(bytes.data(), bytes.size()) != bytes.size())
        return {};
    std::vector<double> values(count);
    for (std::size_t i = 0; i < count; ++i)
        values[i] = platform::ReadLE<double>(bytes.data() + 8 * i);
    return values;
}

} // namespace

void CImageFrame::ApplyZenithCameraCorrection()
{
    if (m_strHeader.empty())
        return;
    const std::size_t instrument = m_strHeader.find("INSTRUME= 'Zenith camera'");
    const std::size_t telescope = m_strHeader.find("TELESCOP= '26-inch refractor'");
    if (instrument == std::string::npos || telescope == std::string::npos || telescope == 0)
        return;
    // Every header this program saves says so ("File was saved by Orvela"):
    // such a frame was corrected before it was saved.
    if (m_strHeader.find("rvela") != std::string::npos)
        return;
    // The profiles describe the whole sensor, so a part cannot be corrected
    // with them; a frame without pixels has nothing to correct.
    if (m_pixels.Empty() || m_nRows < 1 || m_nCols < 1 || m_nPartLeft != 0 || m_nPartTop != 0)
        return;

    // Everything is read and checked before the first pixel changes.
    const std::vector<double> columns = ReadDoubles("D:\\zencam\\stlb.bin", static_cast<std::size_t>(m_nCols));
    if (columns.empty())
        return;
    const std::vector<double> rows = ReadDoubles("D:\\zencam\\strk.bin", static_cast<std::size_t>(m_nRows));
    if (rows.empty())
        return;
    if (m_zenithStarTables[0].empty()) {
        const std::vector<double> bsc = ReadDoubles("d:\\zencam\\bsc.bin", 4 * kZenithStars);
        const std::vector<double> bsch = ReadDoubles("d:\\zencam\\bsch.bin", 4 * kZenithStars);
        if (bsc.empty() || bsch.empty())
            return;
        for (int t = 0; t < 4; ++t) {
            m_zenithStarTables[t].assign(bsc.begin() + t * kZenithStars, bsc.begin() + (t + 1) * kZenithStars);
            m_zenithStarTables[4 + t].assign(bsch.begin() + t * kZenithStars,
                                             bsch.begin() + (t + 1) * kZenithStars);
        }
    }

    // One stage: the profile of each column (or row) is taken off, offset is
    // added and the result clamped to 0..65535; the range is widened so that
    // SetPixel does not clamp to the old one, and then set from what was
    // actually stored (the element type saturates values it cannot hold).
    auto stage = [&](auto profileAt, double offset) {
        m_dMaxValue = 65535;
        m_dMinValue = -65535;
        double low = 1e39, high = -1e39;
        for (int r = 0; r < m_nRows; ++r)
            for (int c = 0; c < m_nCols; ++c) {
                const double v = std::clamp(GetPixel(r, c) - profileAt(r, c) + offset, 0.0, 65535.0);
                SetPixel(r, c, v);
                const double stored = GetRawPixel(r, c);
                low = std::min(low, stored);
                high = std::max(high, stored);
            }
        m_dMaxValue = high;
        m_dMinValue = low;
        m_dDisplayBackground = low;
        m_dDisplayRange = high - low;
    };
    stage([&](int, int c) { return m_nSnapshots * columns[c] * m_dResponse; }, 10000);
    stage([&](int r, int) { return m_nSnapshots * rows[r]; }, 1000);
    ComputeDisplayLevels(m_pSettings ? m_pSettings->m_nAutoContrastStyle : 0);
}

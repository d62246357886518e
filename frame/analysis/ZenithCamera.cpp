// The zenith-camera correction: frames of the zenith camera on the 26-inch
// refractor carry fixed column and row patterns, removed with the two
// profiles kept on the observing computer, which also holds the camera's
// bright-star tables. The median levelling of columns and rows and the
// camera model's file layout live here too.
#include "frame/analysis/ZenithCamera.h"
#include "frame/ImageFrame.h"
#include "frame/PixelLoops.h"

#include "settings/Properties.h"
#include "platform/ByteOrder.h"
#include "platform/File.h"
#include "platform/Registry.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr int kZenithStars = 9110;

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

// Writes newValue(r, c) clamped to 0..65535 into every pixel. The range is
// widened first so that SetPixel does not clamp to the old one, and then set
// from what was actually stored (the element type saturates values it cannot
// hold); the lowest stored value also starts the display.
template <class NewValue>
void ReplaceClamped(CImageFrame& f, NewValue newValue)
{
    f.m_dMaxValue = 65535;
    f.m_dMinValue = -65535;
    double low = 1e39, high = -1e39;
    for (int r = 0; r < f.m_nRows; ++r)
        for (int c = 0; c < f.m_nCols; ++c) {
            f.SetPixel(r, c, std::clamp(newValue(r, c), 0.0, 65535.0));
            const double stored = f.GetRawPixel(r, c);
            low = std::min(low, stored);
            high = std::max(high, stored);
        }
    f.m_dMaxValue = high;
    f.m_dMinValue = low;
    f.m_dDisplayBackground = low;
    f.m_dDisplayRange = high - low;
}

int AutoContrastStyle(const CImageFrame& f)
{
    return f.m_pSettings ? f.m_pSettings->m_nAutoContrastStyle : 0;
}

// Every column (or row) minus its median plus 1000: element length / 2 of
// its values sorted largest first.
void SubtractLineMedians(CImageFrame& f, bool columns)
{
    if (!frame::HasPixels(f))
        return;
    const int lines = columns ? f.m_nCols : f.m_nRows, length = columns ? f.m_nRows : f.m_nCols;
    std::vector<double> medians(lines), values(length);
    for (int line = 0; line < lines; ++line) {
        for (int i = 0; i < length; ++i)
            values[i] = columns ? f.GetPixel(i, line) : f.GetPixel(line, i);
        CImageFrame::SortDescending(values.data(), length);
        medians[line] = values[length / 2];
    }
    ReplaceClamped(f, [&](int r, int c) { return f.GetPixel(r, c) - medians[columns ? c : r] + 1000; });
    f.ComputeDisplayLevels(AutoContrastStyle(f));
}

} // namespace

bool CImageFrame::LoadZenithStarTables()
{
    if (!m_zenithStarTables[0].empty())
        return true;
    const std::vector<double> bsc = ReadDoubles("d:\\zencam\\bsc.bin", 4 * kZenithStars);
    const std::vector<double> bsch = ReadDoubles("d:\\zencam\\bsch.bin", 4 * kZenithStars);
    if (bsc.empty() || bsch.empty())
        return false;
    for (int t = 0; t < 4; ++t) {
        m_zenithStarTables[t].assign(bsc.begin() + t * kZenithStars, bsc.begin() + (t + 1) * kZenithStars);
        m_zenithStarTables[4 + t].assign(bsch.begin() + t * kZenithStars, bsch.begin() + (t + 1) * kZenithStars);
    }
    return true;
}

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
    if (!frame::HasPixels(*this) || m_nPartLeft != 0 || m_nPartTop != 0)
        return;

    // Everything is read and checked before the first pixel changes.
    const std::vector<double> columns = ReadDoubles("D:\\zencam\\stlb.bin", static_cast<std::size_t>(m_nCols));
    if (columns.empty())
        return;
    const std::vector<double> rows = ReadDoubles("D:\\zencam\\strk.bin", static_cast<std::size_t>(m_nRows));
    if (rows.empty() || !LoadZenithStarTables())
        return;

    ReplaceClamped(*this, [&](int r, int c) { return GetPixel(r, c) - m_nSnapshots * columns[c] * m_dResponse + 10000; });
    ReplaceClamped(*this, [&](int r, int c) { return GetPixel(r, c) - m_nSnapshots * rows[r] + 1000; });
    ComputeDisplayLevels(AutoContrastStyle(*this));
}

void CImageFrame::SubtractColumnMedians()
{
    SubtractLineMedians(*this, true);
}

void CImageFrame::SubtractRowMedians()
{
    SubtractLineMedians(*this, false);
}

double CImageFrame::IntegerPower(double x, int n)
{
    double p = 1;
    for (int i = 0; i < n; ++i)
        p *= x;
    return p;
}

void ZenithPolynomialTerms(int count, double u, double v, double* terms)
{
    int k = 0;
    for (int degree = 0; k < count; ++degree)
        for (int j = 0; j <= degree && k < count; ++j, ++k)
            terms[k] = CImageFrame::IntegerPower(u, degree - j) * CImageFrame::IntegerPower(v, j);
}

double EvaluateZenithPolynomial(const double* coefficients, int count, double u, double v)
{
    std::array<double, ZenithCameraModel::kTerms> terms{};
    count = std::min(count, ZenithCameraModel::kTerms);
    ZenithPolynomialTerms(count, u, v, terms.data());
    double sum = 0;
    for (int k = 0; k < count; ++k)
        sum += coefficients[k] * terms[k];
    return sum;
}

std::string ZenithCameraModelBytes(const ZenithCameraModel& model)
{
    std::string bytes;
    platform::AppendLE(bytes, model.hourAngle);
    platform::AppendLE(bytes, model.dec);
    for (const auto* terms : {&model.x, &model.y, &model.xi, &model.eta})
        for (double v : *terms)
            platform::AppendLE(bytes, v);
    return bytes;
}

bool ReadZenithCameraModel(const std::string& windowsPath, ZenithCameraModel& model)
{
    const std::vector<double> v = ReadDoubles(windowsPath, 2 + 4 * ZenithCameraModel::kTerms);
    if (v.empty())
        return false;
    auto next = v.begin();
    model.hourAngle = *next++;
    model.dec = *next++;
    for (auto* terms : {&model.x, &model.y, &model.xi, &model.eta})
        for (double& t : *terms)
            t = *next++;
    return true;
}

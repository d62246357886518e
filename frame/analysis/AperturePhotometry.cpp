// Aperture photometry of a star list: one line of "fotom.txt" per star.
#include "frame/ImageFrame.h"
#include "frame/analysis/ResultFiles.h"

#include "platform/CRuntime.h"
#include "platform/Folders.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace {

constexpr double kNoMagnitude = -99.99999;
constexpr double kNoCatalogValue = 99.99999;

double Magnitude(double flux)
{
    return flux > 0 ? 23.619 - std::log(flux) / std::log(2.512) : kNoMagnitude;
}

// The aperture of radius r about (x, y): per column x - r .. x + r the rows
// trunc(y - h) .. trunc(y + h); sum of (pixel - B) over the pixels in the
// frame, and the counts in and off the frame.
struct ApertureResult {
    double flux = 0;
    int inside = 0, outside = 0;
};

ApertureResult MeasureAperture(const CImageFrame& f, int x, int y, int r, double B)
{
    ApertureResult a;
    for (long long c = static_cast<long long>(x) - r; c <= static_cast<long long>(x) + r; ++c) {
        const double dx = static_cast<double>(x) - static_cast<double>(c);
        const double h = std::sqrt(std::max(0.0, static_cast<double>(r) * r - dx * dx));
        const long long r0 = static_cast<long long>(std::trunc(y - h)), r1 = static_cast<long long>(std::trunc(y + h));
        for (long long row = r0; row <= r1; ++row) {
            if (row >= 0 && row < f.m_nRows && c >= 0 && c < f.m_nCols) {
                a.flux += f.GetPixel(static_cast<int>(row), static_cast<int>(c)) - B;
                ++a.inside;
            } else {
                ++a.outside;
            }
        }
    }
    return a;
}

// The filter in exactly five characters and a blank: leading blanks
// removed, padded with blanks or cut.
std::string FilterPiece(const std::string& filter)
{
    const std::size_t first = filter.find_first_not_of(' ');
    std::string text = first == std::string::npos ? std::string() : filter.substr(first);
    text.resize(5, ' ');
    return text + " ";
}

double CatalogValue(double v)
{
    return std::fabs(v) < 0.0001 ? kNoCatalogValue : v;
}

} // namespace

void CImageFrame::WriteAperturePhotometry(const int* xs, const int* ys, const int* radii, int count,
                                          const std::uint8_t* kinds, int kindLast, const double* catalog1,
                                          const double* catalog2, const double* catalog3, const double* catalog4,
                                          int tag)
{
    const std::string stamp = platform::Format(" 10  0 %4d %2d %2d %2d %2d", m_nYear, m_nMonth, m_nDay, m_nHour,
                                               m_nMinute) +
                              platform::Format(" %2d", platform::TruncToInt(m_dSecond)) +
                              platform::Format(" %6d", m_nExposure);
    const std::string tail = FilterPiece(m_strFilter) + platform::Format("%2d ", tag) + m_strPath + "\r\n";
    std::string lines;
    for (int i = 0; i < count; ++i) {
        const int x = xs[i], y = ys[i], r = radii[i];
        const double B = RingBackground(x, y, r);
        const ApertureResult a = MeasureAperture(*this, x, y, r, B);
        double magnitude2 = kNoMagnitude;
        double starValue = -1.0;
        // A star without a row of the last profile measurement has neither.
        if (i < m_nApertureSums) {
            const auto row = static_cast<std::size_t>(i);
            const double F2 = m_ApertureSums.sum[row] - m_ApertureSums.pixelCount[row] * B;
            if (F2 > 0)
                magnitude2 = Magnitude(F2 / 100);
            const double v = m_ApertureSums.starValue[row];
            starValue = (v > 100000 || !(v >= 0)) ? -1.0 : v;
        }
        const double noise = EstimateBackgroundAndNoise();
        const int kind = (kinds && i + 1 <= kindLast) ? kinds[i + 1] : 0;
        lines += stamp;
        lines += platform::Format(" %3d %1d %5.0f %5.0f %9.5f %9.5f %3.0f %5d %5d %8.1f %7.1f %7.1f ", i + 1, kind,
                                  static_cast<double>(x), static_cast<double>(y), Magnitude(a.flux), magnitude2,
                                  static_cast<double>(r), a.inside, a.outside, B, noise, starValue);
        lines += platform::Format("%9.5f %9.5f %9.5f %9.5f ", CatalogValue(catalog1[i]), CatalogValue(catalog2[i]),
                                  CatalogValue(catalog3[i]), CatalogValue(catalog4[i]));
        lines += tail;
    }
    frame::AppendToResultFile(platform::ResultsFolder() + "fotom.txt", lines);
}

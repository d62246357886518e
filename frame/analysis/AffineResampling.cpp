// Carrying a frame onto another frame's pixel grid through an affine map,
// and the brightest pixel of a circle.
#include "frame/ImageFrame.h"

#include "frame/PixelLoops.h"
#include "platform/CRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// The fill value in the element type: integers truncated and saturated
// (a background beyond the type must not wrap), floats limited to the float
// range.
template <class T>
T FillValue(double stored)
{
    if constexpr (std::is_integral_v<T>) {
        return frame::TruncSaturate<T>(stored);
    } else if constexpr (std::is_same_v<T, float>) {
        constexpr double hi = std::numeric_limits<float>::max();
        if (stored > hi)
            return std::numeric_limits<float>::max();
        if (stored < -hi)
            return -std::numeric_limits<float>::max();
        return static_cast<float>(stored);
    } else {
        return stored;
    }
}

// New rows of the frame's type: pixel (i, j) from old (trunc(f + d j + e i),
// trunc(c + a j + b i)) strictly inside the frame, else fill.
template <class T>
frame::PixelBlock ResampleRows(const T* const* old, int rows, int cols, const double (&map)[6], double fillStored)
{
    const auto [a, b, c, d, e, f] = map;
    frame::PixelBlock block;
    T** out = block.Allocate<T>(rows, cols);
    if (!out)
        return block;
    const T fill = FillValue<T>(fillStored);
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            const double sc = std::trunc(c + a * j + b * i);
            const double sr = std::trunc(f + d * j + e * i);
            // Compared as doubles: a NaN or a far source fails, never converts.
            if (sc > 0 && sc < cols && sr > 0 && sr < rows)
                out[i][j] = old[static_cast<int>(sr)][static_cast<int>(sc)];
            else
                out[i][j] = fill;
        }
    return block;
}

template <class X>
void MovePositions(std::vector<X>& xs, std::vector<X>& ys, int count, double g, double h, double l, double m,
                   double o, double t)
{
    for (std::size_t k = 0; k < static_cast<std::size_t>(count < 0 ? 0 : count); ++k) {
        const double x = static_cast<double>(xs[k]);
        const double y = static_cast<double>(ys[k]);
        const double nx = l + g * x + h * y;
        const double ny = t + m * x + o * y;
        if constexpr (std::is_integral_v<X>) {
            xs[k] = platform::TruncToInt(nx);
            ys[k] = platform::TruncToInt(ny);
        } else {
            xs[k] = nx;
            ys[k] = ny;
        }
    }
}

} // namespace

void CImageFrame::ResampleAffine(double a, double b, double c, double d, double e, double f, double g, double h,
                                 double l, double m, double o, double t, double x_xi, double x_eta, double x_0,
                                 double y_xi, double y_eta, double y_0, double xi_x, double xi_y, double xi_0,
                                 double eta_x, double eta_y, double eta_0, double centreRa, double centreDec)
{
    if (frame::HasPixels(*this)) {
        EstimateBackgroundAndNoise();
        // Type 17 holds physical values; the others are stored through BZERO
        // and BSCALE.
        const double fill = m_nBitpix == 17 ? m_dSampleMean : (m_dSampleMean - m_dBZero) / m_dBScale;
        const double map[6] = {a, b, c, d, e, f};
        frame::PixelBlock block;
        frame::WithTypedRows(*this, [&](auto rows) { block = ResampleRows(rows, m_nRows, m_nCols, map, fill); });
        if (!block.Empty())
            AdoptPixels(m_nBitpix, std::move(block));
    }

    MovePositions(m_MeasuredObjects.x, m_MeasuredObjects.y, m_nMeasuredObjects, g, h, l, m, o, t);
    MovePositions(m_MarkedObjects.x, m_MarkedObjects.y, m_nMarkedObjects, g, h, l, m, o, t);
    MovePositions(m_SolvedObjects.x, m_SolvedObjects.y, m_nSolvedObjects, g, h, l, m, o, t);
    MovePositions(m_ReferenceStars.x, m_ReferenceStars.y, m_nReferenceStars, g, h, l, m, o, t);
    MovePositions(m_OutlinePixels.x, m_OutlinePixels.y, m_nOutlinePixels, g, h, l, m, o, t);
    MovePositions(m_ObjectLabels.x, m_ObjectLabels.y, m_nObjectLabels, g, h, l, m, o, t);

    m_inversePlate.x_xi = x_xi;
    m_inversePlate.x_eta = x_eta;
    m_inversePlate.x_0 = x_0;
    m_inversePlate.y_xi = y_xi;
    m_inversePlate.y_eta = y_eta;
    m_inversePlate.y_0 = y_0;
    m_plate.xi_x = xi_x;
    m_plate.xi_y = xi_y;
    m_plate.xi_0 = xi_0;
    m_plate.eta_x = eta_x;
    m_plate.eta_y = eta_y;
    m_plate.eta_0 = eta_0;
    m_dCentreRa = centreRa;
    m_dCentreDec = centreDec;
}

int CImageFrame::WindowMaximum(double x, double y, double radius) const
{
    const double X = std::trunc(x);
    const double Y = std::trunc(y);
    const double r = radius;
    double largest = -1e39;
    if (!frame::HasPixels(*this) || !(std::fabs(X) < 1e9 && std::fabs(Y) < 1e9 && std::fabs(r) < 1e9))
        return platform::TruncToInt(largest);
    // Only columns and rows 1 .. size - 1 can count: the walk is limited to
    // them, so a huge radius costs no more than the frame.
    const double firstCol = std::max(std::trunc(X - r), 1.0), endCol = std::min(std::trunc(X + r), static_cast<double>(m_nCols));
    for (int i = static_cast<int>(firstCol); i < endCol; ++i) {
        const double hh = std::sqrt(std::max(0.0, r * r - (X - i) * (X - i)));
        const double firstRow = std::max(std::trunc(Y - hh) + 1, 1.0), endRow = std::min(std::trunc(Y + hh), static_cast<double>(m_nRows));
        for (int k = static_cast<int>(firstRow); k < endRow; ++k)
            if (i > 0 && i < m_nCols && k > 0 && k < m_nRows) {
                const double v = GetPixel(k, i);
                if (v > largest)
                    largest = v;
            }
    }
    // A circle without a pixel in the frame keeps -1e39, which TruncToInt
    // turns into INT_MIN instead of an undefined conversion.
    return platform::TruncToInt(largest);
}

// Centroids of a star image: over a disc about a position, and the iterated
// centroid of a box that follows the star.
#include "frame/ImageFrame.h"

#include "frame/PixelLoops.h"

#include <algorithm>
#include <cmath>

int CImageFrame::CentroidInCircle(double x, double y, double radius, double background, double& cx, double& cy,
                                  double& sum) const
{
    if (!frame::HasPixels(*this) || !std::isfinite(x) || !std::isfinite(y) || !(radius >= 0) ||
        !std::isfinite(radius))
        return 0;
    if (std::trunc(x - radius) <= 0 || std::trunc(y - radius) <= 0 || std::trunc(x + radius) >= m_nCols - 1 ||
        std::trunc(y + radius) >= m_nRows - 1)
        return 0;
    // The disc is symmetric about the start pixel, and every pixel counts at
    // its own column and row: a fractional start measures the pixels of its
    // whole part, and a symmetric star comes out at its centre.
    const int col0 = static_cast<int>(std::trunc(x));
    const int row0 = static_cast<int>(std::trunc(y));
    const int rows = static_cast<int>(std::trunc(radius));
    double s = 0, sx = 0, sy = 0;
    for (int i = -rows; i <= rows; ++i) {
        const int half = static_cast<int>(std::trunc(std::sqrt(std::max(radius * radius - static_cast<double>(i) * i, 0.0))));
        const int row = row0 + i;
        for (int j = -half; j <= half; ++j) {
            const int col = col0 + j;
            const double value = GetPixel(row, col) - background;
            s += value;
            sx += col * value;
            sy += row * value;
        }
    }
    if (s == 0)
        return 0;
    cx = sx / s;
    cy = sy / s;
    sum = s;
    return 1;
}

namespace {

// A box corner moved to a centroid, kept within the int range (a box that
// far out lies outside the frame all the same).
int ToBoxEdge(double v)
{
    return static_cast<int>(std::clamp(std::trunc(v), -1e9, 1e9));
}

} // namespace

void CImageFrame::CentroidInBox(int x0, int y0, int x1, int y1, double& cx, double& cy)
{
    EstimateBackgroundAndNoise(1, 1);

    // Pixels outside the frame are left out (GetPixelChecked gives -1e308
    // there): only the part of a box inside the frame is read.
    const auto clipCols = [this](int a, int b, int& lo, int& hi) {
        lo = std::max(a, 0);
        hi = std::min(b, m_nCols - 1);
    };
    const auto clipRows = [this](int a, int b, int& lo, int& hi) {
        lo = std::max(a, 0);
        hi = std::min(b, m_nRows - 1);
    };
    const auto counted = [](double v) { return v > -1e39; };

    // Level: the border pixels, rows y0 and y1, then columns x0 and x1 (the
    // corners twice).
    double borderSum = 0;
    long long borderCount = 0;
    int lo = 0, hi = 0;
    clipCols(x0, x1, lo, hi);
    for (int row : {y0, y1})
        if (row >= 0 && row < m_nRows)
            for (int c = lo; c <= hi; ++c) {
                const double v = GetPixelChecked(row, c);
                if (counted(v)) {
                    borderSum += v;
                    ++borderCount;
                }
            }
    clipRows(y0, y1, lo, hi);
    for (int col : {x0, x1})
        if (col >= 0 && col < m_nCols)
            for (int r = lo; r <= hi; ++r) {
                const double v = GetPixelChecked(r, col);
                if (counted(v)) {
                    borderSum += v;
                    ++borderCount;
                }
            }
    const double level = borderSum / static_cast<double>(borderCount);

    const long long halfWidth = (static_cast<long long>(x1) - x0) / 2;
    const long long halfHeight = (static_cast<long long>(y1) - y0) / 2;
    // Without a positive signal sum there is no centroid: the centre stays
    // where the last pass put it, the first box's centre at first.
    double lastX = (static_cast<double>(x0) + x1) / 2;
    double lastY = (static_cast<double>(y0) + y1) / 2;
    double previousX = 0, previousY = 0;
    for (int pass = 0; pass < 100; ++pass) {
        double s = 0, sx = 0, sy = 0;
        int r0 = 0, r1 = 0, c0 = 0, c1 = 0;
        clipRows(y0, y1, r0, r1);
        clipCols(x0, x1, c0, c1);
        for (int r = r0; r <= r1; ++r)
            for (int c = c0; c <= c1; ++c) {
                const double d = GetPixelChecked(r, c) - level;
                if (!counted(d))
                    continue;
                s += d;
                sx += c * d;
                sy += r * d;
            }
        if (!(s > 0))
            break;
        const double nx = sx / s, ny = sy / s;
        if (!std::isfinite(nx) || !std::isfinite(ny))
            break;
        lastX = nx;
        lastY = ny;
        x0 = ToBoxEdge(nx - static_cast<double>(halfWidth));
        x1 = ToBoxEdge(nx + static_cast<double>(halfWidth));
        y0 = ToBoxEdge(ny - static_cast<double>(halfHeight));
        y1 = ToBoxEdge(ny + static_cast<double>(halfHeight));
        const bool settled = std::fabs(nx - previousX) <= 1 && std::fabs(ny - previousY) <= 1;
        previousX = nx;
        previousY = ny;
        if (settled)
            break;
    }
    cx = lastX;
    cy = lastY;
}

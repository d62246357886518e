// The brightest pixel of a cell, with a fast pass for integer pixels.
#include "frame/analysis/CellMaximum.h"

#include "frame/ImageFrame.h"
#include "frame/PixelLoops.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace frame {

namespace {

constexpr double kNoValue = -1e39;

// Any element type: the physical value of every pixel, compared in scan
// order exactly as GetPixel gives it.
template <class T>
CellPeak ScanCellDirect(const T* const* rows, int r0, int r1, int c0, int c1, double bzero, double bscale)
{
    CellPeak best;
    double bestValue = kNoValue;
    for (int r = r0; r < r1; ++r) {
        const T* row = rows[r];
        for (int c = c0; c < c1; ++c) {
            const double v = bzero + bscale * static_cast<double>(row[c]);
            if (v > bestValue) {
                bestValue = v;
                best = {true, r, c, v};
            }
        }
    }
    return best;
}

// The largest (rising) or smallest value of p[0 .. n-1], n >= 1. Sixteen
// independent lanes of a fixed width, so that the compiler keeps them in
// vector registers instead of one compare chain per pixel.
template <bool rising, class T>
T SegmentExtreme(const T* p, int n)
{
    constexpr int kLanes = 16;
    auto pick = [](T a, T b) { return rising ? std::max(a, b) : std::min(a, b); };
    T best = p[0];
    int i = 0;
    if (n >= kLanes) {
        T lanes[kLanes];
        for (int j = 0; j < kLanes; ++j)
            lanes[j] = p[j];
        for (i = kLanes; i + kLanes <= n; i += kLanes)
            for (int j = 0; j < kLanes; ++j)
                lanes[j] = pick(lanes[j], p[i + j]);
        for (int j = 0; j < kLanes; ++j)
            best = pick(best, lanes[j]);
    }
    for (; i < n; ++i)
        best = pick(best, p[i]);
    return best;
}

// Integer element types with a finite scaling: the physical value is then
// monotonic in the stored one, so the extreme stored value of each row
// segment decides the row's largest physical value, and only the first row
// reaching the cell's maximum is scanned a second time, for its first pixel
// of that value (several stored values may round to it). Same answer as
// ScanCellDirect, at the speed of a plain pass over the stored values.
template <class T>
CellPeak ScanCellMonotone(const T* const* rows, int r0, int r1, int c0, int c1, double bzero, double bscale)
{
    const bool rising = bscale >= 0;
    double bestValue = kNoValue;
    int bestRow = -1;
    for (int r = r0; r < r1; ++r) {
        const T* row = rows[r];
        const T extreme = rising ? SegmentExtreme<true>(row + c0, c1 - c0) : SegmentExtreme<false>(row + c0, c1 - c0);
        const double v = bzero + bscale * static_cast<double>(extreme);
        if (v > bestValue) {
            bestValue = v;
            bestRow = r;
        }
    }
    CellPeak best;
    if (bestRow < 0)
        return best;
    const T* row = rows[bestRow];
    for (int c = c0; c < c1; ++c)
        if (bzero + bscale * static_cast<double>(row[c]) == bestValue)
            return {true, bestRow, c, bestValue};
    return best;
}

} // namespace

CellPeak CellMaximum(const CImageFrame& f, int r0, int r1, int c0, int c1)
{
    if (r0 < 0 || c0 < 0 || r1 > f.m_nRows || c1 > f.m_nCols || r0 >= r1 || c0 >= c1)
        return CellPeak{};
    // Type 17 is physical as stored.
    const double bzero = f.m_nBitpix == 17 ? 0.0 : f.m_dBZero;
    const double bscale = f.m_nBitpix == 17 ? 1.0 : f.m_dBScale;
    const bool monotone = std::isfinite(bzero) && std::isfinite(bscale);
    CellPeak peak;
    WithTypedRows(f, [&](auto rows) {
        using T = std::remove_cv_t<std::remove_pointer_t<std::remove_cv_t<std::remove_pointer_t<decltype(rows)>>>>;
        if constexpr (std::is_integral_v<T>) {
            if (monotone) {
                peak = ScanCellMonotone(rows, r0, r1, c0, c1, bzero, bscale);
                return;
            }
        }
        peak = ScanCellDirect(rows, r0, r1, c0, c1, bzero, bscale);
    });
    return peak;
}

} // namespace frame

// Peak pairs at a position angle: the peaks of a frame, a cell grid over
// them, and the peaks with at least two partners in a given direction.
#include "frame/analysis/PeakPairs.h"

#include "frame/ImageFrame.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace frame {

PeakCellGrid::PeakCellGrid(int cellsX_, int cellsY_, int capacity_, double cellSize_)
    : cellsX(std::max(cellsX_, 0)), cellsY(std::max(cellsY_, 0)), capacity(std::max(capacity_, 0)), cellSize(cellSize_)
{
    const std::size_t cells = static_cast<std::size_t>(cellsX) * static_cast<std::size_t>(cellsY);
    count.assign(cells, 0);
    x.assign(cells * static_cast<std::size_t>(capacity), 0.0);
    y.assign(x.size(), 0.0);
    value.assign(x.size(), 0.0);
    partners.assign(x.size(), 0);
}

} // namespace frame

namespace {

// Whether the pixel at (x, y) of value P is a peak for rings 1 .. r: no
// ring pixel brighter (left and right columns first, then the top and
// bottom rows); flat when a ring-1 pixel equals it.
bool IsRingPeak(const CImageFrame& f, int x, int y, double r, double P, bool& flat)
{
    flat = false;
    for (int j = 1; j <= r; ++j) {
        auto brighter = [&](int row, int col) {
            const double v = f.GetPixel(row, col);
            if (j == 1 && v == P)
                flat = true;
            return v > P;
        };
        for (int row = y - j; row <= y + j; ++row)
            if (brighter(row, x - j) || brighter(row, x + j))
                return false;
        for (int col = x - j + 1; col <= x + j - 1; ++col)
            if (brighter(y - j, col) || brighter(y + j, col))
                return false;
    }
    return true;
}

// Direction from p to q from the +y axis toward +x, 0 .. 360 degrees.
double Direction(double dx, double dy)
{
    if (std::fabs(dy) <= 1e-8)
        return dx < 0 ? 270 : 90;
    double a = std::atan2(dx, dy) * 180 / M_PI;
    if (a < 0)
        a += 360;
    return a;
}

} // namespace

int CImageFrame::FindPeaks(double* x, double* y, double* value, int& count, double r, int maxCount,
                           platform::CProgressTracker* tracker)
{
    int stored = 0;
    count = 0;
    // A ring reach beyond the frame leaves no pixel to scan.
    if (!frame::HasPixels(*this) || !(r < static_cast<double>(m_nRows) + m_nCols))
        return 1;
    const int first = static_cast<int>(std::trunc(std::max(r, 0.0) + 1));
    for (int cx = first; cx < m_nCols - r - 1; ++cx) {
        if (tracker && !tracker->Step(0.5 * cx / m_nCols)) {
            count = stored; // the peaks stored so far stay usable
            return 0;
        }
        for (int cy = first; cy < m_nRows - r - 1; ++cy) {
            const double P = GetPixel(cy, cx);
            bool flat = false;
            if (!IsRingPeak(*this, cx, cy, r, P, flat) || stored >= maxCount)
                continue;
            bool keep = true;
            if (flat)
                for (int k = 0; k < stored && keep; ++k)
                    keep = (x[k] - cx) * (x[k] - cx) + (y[k] - cy) * (y[k] - cy) > r * r;
            if (!keep)
                continue;
            x[stored] = cx;
            y[stored] = cy;
            value[stored] = P;
            ++stored;
        }
    }
    count = stored;
    return 1;
}

int CImageFrame::BinPointsIntoCells(const double* x, const double* y, const double* value, int n,
                                    frame::PeakCellGrid& grid)
{
    for (int p = 0; p < n; ++p) {
        const double fi = std::trunc(x[p] / grid.cellSize);
        const double fj = std::trunc(y[p] / grid.cellSize);
        // A point beyond the grid has no cell: dropped, never written.
        if (!(fi >= 0 && fi < grid.cellsX && fj >= 0 && fj < grid.cellsY))
            continue;
        const int i = static_cast<int>(fi), j = static_cast<int>(fj);
        int& c = grid.count[grid.Cell(i, j)];
        if (c >= grid.capacity)
            continue;
        const std::size_t s = grid.Slot(i, j, c);
        grid.x[s] = x[p];
        grid.y[s] = y[p];
        grid.value[s] = value[p];
        ++c;
    }
    return 1;
}

int CImageFrame::FindPeakPairsAtAngle(double angle, double /*secondAngle*/, double tolerance,
                                      frame::PeakCellGrid& grid, platform::CProgressTracker* tracker)
{
    // A window crossing 0 or 360 degrees is cut there.
    const double lo = std::max(angle - tolerance, 0.0);
    const double hi = std::min(angle + tolerance, 360.0);
    const int all = grid.cellsX * grid.cellsY;
    int done = 0;
    for (int i = 0; i < grid.cellsX; ++i)
        for (int j = 0; j < grid.cellsY; ++j, ++done) {
            if (tracker && !tracker->Step(0.5 + 0.5 * done / all))
                return 0;
            for (int p = 0; p < grid.count[grid.Cell(i, j)]; ++p) {
                const std::size_t ps = grid.Slot(i, j, p);
                for (int ni = std::max(i - 2, 0); ni <= std::min(i + 2, grid.cellsX - 1); ++ni)
                    for (int nj = std::max(j - 2, 0); nj <= std::min(j + 2, grid.cellsY - 1); ++nj)
                        for (int q = 0; q < grid.count[grid.Cell(ni, nj)]; ++q) {
                            const std::size_t qs = grid.Slot(ni, nj, q);
                            if (qs == ps)
                                continue;
                            const double dir = Direction(grid.x[qs] - grid.x[ps], grid.y[qs] - grid.y[ps]);
                            if (dir < lo || dir > hi)
                                continue;
                            if (grid.partners[ps] == 1) {
                                AddMarkedObject(grid.x[ps], grid.y[ps], 10);
                                AddOutlinePixel(static_cast<int>(std::trunc(grid.x[qs])),
                                                static_cast<int>(std::trunc(grid.y[qs])));
                            }
                            ++grid.partners[ps];
                        }
            }
        }
    return 1;
}

// Coarse registration of two frames of one field: the bright points of a
// frame (one local maximum per cell of a 20 × 20 grid) and the integer shift
// that carries the bright points of one frame onto those of another.
#include "frame/ImageFrame.h"

#include "frame/analysis/CellMaximum.h"

#include "astro/DescendingSort.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kGrid = 20;          // cells per side of the bright-point grid
constexpr int kLongSide = 5000;    // a longer side gets cells of kLongCell
constexpr int kLongCell = 250;
constexpr int kUsedPoints = 20;    // bright points refined and matched
constexpr int kShiftGrid = 100;    // cells per side of the matching grid
constexpr double kMatchDistance = 4.0;
constexpr double kNoMatch = 1000.0;
constexpr double kFoundScore = 15500.0; // at least 5 of 20 points matched

bool IsPlaceholder(double x, double y)
{
    return x == -1.0 && y == -1.0;
}

// A cell index of the matching grid, truncated toward zero; far-off values
// are held at ±1000 so that the neighbour arithmetic stays in range.
int CellIndex(double position, double cellSize)
{
    const double t = position / cellSize;
    if (!(t > -1000.0))
        return -1000;
    if (t > 1000.0)
        return 1000;
    return static_cast<int>(t);
}

// Integer part toward zero of a point coordinate, held within ±1e9 (a
// centroid of mixed-sign values may land far off) so that differences fit.
int IntegerPart(double position)
{
    return static_cast<int>(std::clamp(position, -1e9, 1e9));
}

} // namespace

int CImageFrame::FindBrightPoints()
{
    BrightPoints& bp = m_BrightPoints;
    bp.x.assign(BrightPoints::kCount, -1.0);
    bp.y.assign(BrightPoints::kCount, -1.0);
    bp.value.assign(BrightPoints::kCount, 0.0);

    const int cellHeight = m_nRows > kLongSide ? kLongCell : m_nRows / kGrid;
    const int cellWidth = m_nCols > kLongSide ? kLongCell : m_nCols / kGrid;
    const bool pixels = frame::HasPixels(*this) && cellHeight > 0 && cellWidth > 0;

    platform::CProgressTracker progress;
    int found = 0;
    for (int band = 0; band < kGrid; ++band) {
        for (int cell = 0; cell < kGrid; ++cell) {
            if (!progress.Step((band * kGrid + cell) / static_cast<double>(kGrid * kGrid)))
                return platform::kStoppedByUser;
            if (!pixels)
                continue;
            const frame::CellPeak brightest = frame::CellMaximum(*this, band * cellHeight, (band + 1) * cellHeight,
                                                                 cell * cellWidth, (cell + 1) * cellWidth);
            const int row = brightest.row;
            const int col = brightest.col;
            if (!brightest.found || !(row > 1 && row < m_nRows - 3 && col > 1 && col < m_nCols - 3))
                continue;
            const double peak = GetPixel(row, col);
            double floor = 1e308;
            bool isPeak = true;
            for (int dr = -1; dr <= 1 && isPeak; ++dr)
                for (int dc = -1; dc <= 1; ++dc) {
                    if (dr == 0 && dc == 0)
                        continue;
                    const double v = GetPixel(row + dr, col + dc);
                    if (!(peak > v)) {
                        isPeak = false;
                        break;
                    }
                    floor = std::min(floor, v);
                }
            if (!isPeak)
                continue;
            bp.x[static_cast<std::size_t>(found)] = col;
            bp.y[static_cast<std::size_t>(found)] = row;
            bp.value[static_cast<std::size_t>(found)] = floor;
            ++found;
        }
    }

    std::vector<int> order(static_cast<std::size_t>(found));
    for (int i = 0; i < found; ++i)
        order[static_cast<std::size_t>(i)] = i;
    astro::SortDescendingWithIndex(bp.value.data(), order.data(), found);
    const std::vector<double> xs(bp.x.begin(), bp.x.begin() + found);
    const std::vector<double> ys(bp.y.begin(), bp.y.begin() + found);
    for (int i = 0; i < found; ++i) {
        bp.x[static_cast<std::size_t>(i)] = xs[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
        bp.y[static_cast<std::size_t>(i)] = ys[static_cast<std::size_t>(order[static_cast<std::size_t>(i)])];
    }

    for (int i = 0; i < kUsedPoints; ++i) {
        const double x = bp.x[static_cast<std::size_t>(i)];
        const double y = bp.y[static_cast<std::size_t>(i)];
        if (!(x > 1 && x < m_nCols - 3 && y > 1 && y < m_nRows - 3))
            continue;
        const int col = static_cast<int>(x);
        const int row = static_cast<int>(y);
        double sum = 0;
        double sx = 0;
        double sy = 0;
        for (int r = row - 1; r <= row + 1; ++r)
            for (int c = col - 1; c <= col + 1; ++c) {
                const double v = GetPixel(r, c);
                sum += v;
                sx += c * v;
                sy += r * v;
            }
        // A block whose values cancel (a zero sum) has no centroid: the point
        // keeps its pixel position.
        if (sum == 0 || !std::isfinite(sx / sum) || !std::isfinite(sy / sum))
            continue;
        bp.x[static_cast<std::size_t>(i)] = sx / sum;
        bp.y[static_cast<std::size_t>(i)] = sy / sum;
    }
    return 0;
}

int CImageFrame::FindShift(CImageFrame* other, double* dx, double* dy)
{
    if (!other || m_BrightPoints.Empty() || other->m_BrightPoints.Empty())
        return 0;
    const ShiftCache& cached = other->m_shiftCache;
    if (cached.ownPath == other->m_strPath && cached.askingPath == m_strPath) {
        *dx = cached.dx;
        *dy = cached.dy;
        return m_shiftCache.found;
    }
    if (m_strPath == other->m_strPath) {
        *dx = 0;
        *dy = 0;
        return 1;
    }

    // Only points actually found take part: the (-1, -1) rows of a frame
    // with fewer than 20 points would otherwise match each other and give a
    // "found" shift of 0, 0 between unrelated frames.
    struct Point {
        double x, y;
        int cellRow, cellCol;
    };
    const double cellHeight = std::max(1.0, m_nRows / 97.0 + 0.5);
    const double cellWidth = std::max(1.0, m_nCols / 97.0 + 0.5);
    auto realPoints = [&](const BrightPoints& bp) {
        std::vector<Point> points;
        const int n = std::min<int>(kUsedPoints, static_cast<int>(std::min(bp.x.size(), bp.y.size())));
        for (int i = 0; i < n; ++i) {
            const double x = bp.x[static_cast<std::size_t>(i)];
            const double y = bp.y[static_cast<std::size_t>(i)];
            if (IsPlaceholder(x, y))
                continue;
            const int cr = std::clamp(CellIndex(y, cellHeight), 0, kShiftGrid - 1);
            const int cc = std::clamp(CellIndex(x, cellWidth), 0, kShiftGrid - 1);
            points.push_back({x, y, cr, cc});
        }
        return points;
    };
    const std::vector<Point> own = realPoints(m_BrightPoints);
    const std::vector<Point> theirs = realPoints(other->m_BrightPoints);
    if (own.empty() || theirs.empty())
        return 0;
    const double missing = kNoMatch * (kUsedPoints - static_cast<int>(theirs.size()));

    auto score = [&](int sdx, int sdy) {
        double total = missing;
        for (const Point& p : theirs) {
            const double tx = p.x - sdx;
            const double ty = p.y - sdy;
            const int cr = CellIndex(ty, cellHeight);
            const int cc = CellIndex(tx, cellWidth);
            const int r0 = std::max(cr - 1, 0), r1 = std::min(cr + 1, kShiftGrid - 1);
            const int c0 = std::max(cc - 1, 0), c1 = std::min(cc + 1, kShiftGrid - 1);
            double term = kNoMatch;
            for (const Point& q : own) {
                if (q.cellRow < r0 || q.cellRow > r1 || q.cellCol < c0 || q.cellCol > c1)
                    continue;
                const double d = std::max(std::fabs(q.x - tx), std::fabs(q.y - ty));
                if (d < kMatchDistance && d < term)
                    term = d;
            }
            total += term;
        }
        return total;
    };

    double best = 2000000;
    int bestDx = 0;
    int bestDy = 0;
    for (const Point& a : own)
        for (const Point& b : theirs) {
            const int sdx = IntegerPart(b.x) - IntegerPart(a.x);
            const int sdy = IntegerPart(b.y) - IntegerPart(a.y);
            const double s = score(sdx, sdy);
            if (s < best) {
                best = s;
                bestDx = sdx;
                bestDy = sdy;
            }
        }

    *dx = bestDx;
    *dy = bestDy;
    ShiftCache& theirCache = other->m_shiftCache;
    theirCache.ownPath = other->m_strPath;
    theirCache.askingPath = m_strPath;
    theirCache.dx = bestDx;
    theirCache.dy = bestDy;
    m_shiftCache.found = best <= kFoundScore ? 1 : 0;
    return m_shiftCache.found;
}

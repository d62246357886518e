// The pixels of discs about stars: their list, the centroid above the disc's
// median and the count of pixels above a level between its extremes.
#include "frame/ImageFrame.h"

#include "frame/PixelLoops.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <unordered_set>
#include <vector>

namespace {

// Discs reaching further hold no pixel: their columns and rows would not fit
// the integer types, and no frame is that large.
constexpr double kReach = 1e9;
// CountPixelsAboveLevel looks at this many pixels at most.
constexpr int kLevelPixels = 10000;

void MoveFirstCentre(int discs, double* xs, double* ys)
{
    if (discs <= 0 || xs == nullptr || ys == nullptr)
        return;
    xs[0] = std::trunc(xs[0]) + 0.5;
    ys[0] = std::trunc(ys[0]) + 0.5;
}

bool UsableDisc(double r, double ratio, double xc, double yc)
{
    return std::isfinite(r) && std::isfinite(ratio) && std::isfinite(xc) && std::isfinite(yc) &&
           std::fabs(xc) + std::fabs(r) <= kReach && std::fabs(yc) + std::fabs(ratio * r) <= kReach;
}

// Calls visit(column, first row, last row) for every column of the usable
// discs whose number lies in colMin .. colMax; the row range may be empty
// (last < first).
template <class Visit>
void WalkDiscs(const double* radii, double ratio, int discs, const double* xs, const double* ys, double colMin,
               double colMax, Visit visit)
{
    if (radii == nullptr || xs == nullptr || ys == nullptr)
        return;
    for (int i = 0; i < discs; ++i) {
        const double r = radii[i], xc = xs[i], yc = ys[i];
        if (!UsableDisc(r, ratio, xc, yc))
            continue;
        const auto first = static_cast<long long>(std::max(std::trunc(xc - r), colMin));
        const auto last = static_cast<long long>(std::min(std::trunc(xc + r), colMax));
        for (long long c = first; c <= last; ++c) {
            const double d = xc - static_cast<double>(c);
            const double h = ratio * std::sqrt(std::max(0.0, r * r - d * d));
            visit(c, std::trunc(yc - h), std::trunc(yc + h) - 1);
        }
    }
}

} // namespace

long long CImageFrame::CountDiscPixels(double* radii, double ratio, int discs, double* xs, double* ys)
{
    MoveFirstCentre(discs, xs, ys);
    long long count = 0;
    WalkDiscs(radii, ratio, discs, xs, ys, -kReach, kReach, [&count](long long, double first, double last) {
        if (last >= first)
            count += static_cast<long long>(last - first) + 1;
    });
    return count;
}

void CImageFrame::CollectDiscPixels(double* radii, double ratio, int discs, double* xs, double* ys, double* cols,
                                    double* rows, int capacity, int& count) const
{
    MoveFirstCentre(discs, xs, ys);
    count = 0;
    if (!frame::HasPixels(*this) || cols == nullptr || rows == nullptr || capacity <= 0)
        return;
    const double lastRow = m_nRows - 2;
    // One disc never repeats a pair (its columns and each column's rows are
    // distinct); with more, the pairs already listed are remembered so that
    // the list keeps its first occurrences in walking order.
    std::unordered_set<long long> listed;
    const bool overlaps = discs > 1;
    WalkDiscs(radii, ratio, discs, xs, ys, 0, m_nCols - 2, [&](long long c, double first, double last) {
        const auto top = static_cast<long long>(std::max(first, 0.0));
        const auto bottom = static_cast<long long>(std::min(last, lastRow));
        for (long long r = top; r <= bottom && count < capacity; ++r) {
            if (overlaps && !listed.insert(r * m_nCols + c).second)
                continue;
            cols[count] = static_cast<double>(c);
            rows[count] = static_cast<double>(r);
            ++count;
        }
    });
}

void CImageFrame::CentroidAboveMedian(int col, int row, int radius, double& cx, double& cy) const
{
    cx = -1.0;
    cy = -1.0;
    if (col <= 0 || col >= m_nCols || row <= 0 || row >= m_nRows || !frame::HasPixels(*this))
        return;
    // A radius past the frame's extent lists the same pixels (all but the
    // last row and column): capping it bounds the counting walk.
    double r = std::min(static_cast<double>(radius), static_cast<double>(m_nCols) + m_nRows);
    double x = col, y = row;
    const long long bound = std::min({CountDiscPixels(&r, 1.0, 1, &x, &y),
                                      static_cast<long long>(m_nCols - 1) * (m_nRows - 1),
                                      static_cast<long long>(INT_MAX)});
    std::vector<double> cols(static_cast<std::size_t>(std::max(bound, 0LL)));
    std::vector<double> rows(cols.size());
    int n = 0;
    CollectDiscPixels(&r, 1.0, 1, &x, &y, cols.data(), rows.data(), static_cast<int>(cols.size()), n);
    if (n == 0)
        return;

    std::vector<double> values(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        values[i] = GetPixel(static_cast<int>(rows[i]), static_cast<int>(cols[i]));
    std::vector<double> sorted = values;
    SortDescending(sorted.data(), n);
    const double median = sorted[n / 2];

    double sw = 0, swx = 0, swy = 0;
    for (int i = 0; i < n; ++i) {
        const double w = values[i] - median;
        if (!(w > 0))
            continue;
        sw += w;
        swx += w * cols[i];
        swy += w * rows[i];
    }
    // A flat disc has no weight: it has no centroid either.
    if (!(sw > 0) || !std::isfinite(sw))
        return;
    cx = swx / sw;
    cy = swy / sw;
}

double CImageFrame::CountPixelsAboveLevel(double x, double y, double radius, double fraction) const
{
    std::vector<double> cols(kLevelPixels), rows(kLevelPixels);
    double r = radius, xc = x, yc = y;
    int n = 0;
    CollectDiscPixels(&r, 1.0, 1, &xc, &yc, cols.data(), rows.data(), kLevelPixels, n);

    std::vector<double> values(static_cast<std::size_t>(n));
    double hi = -1e39, lo = 1e39;
    for (int i = 0; i < n; ++i) {
        values[i] = GetPixel(static_cast<int>(rows[i]), static_cast<int>(cols[i]));
        if (values[i] > hi)
            hi = values[i];
        if (values[i] < lo)
            lo = values[i];
    }
    const double level = lo + (hi - lo) * fraction;
    return static_cast<double>(std::count_if(values.begin(), values.end(), [level](double v) { return v > level; }));
}

// Star detection of the field identifier: one candidate per cell of a
// 20 x 20 grid, plateau centring, the optional aperture sums of crowded
// fields and the sort by brightness.
#include "catalog/FieldIdentifier.h"

#include "frame/analysis/CellMaximum.h"
#include "settings/Properties.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>

namespace catalog {

namespace {

// The eight neighbours of (row, col), which must lie inside the frame's
// border.
std::array<double, 8> Neighbours(const CImageFrame& f, int row, int col)
{
    return {f.GetPixel(row - 1, col - 1), f.GetPixel(row - 1, col), f.GetPixel(row - 1, col + 1),
            f.GetPixel(row, col - 1),     f.GetPixel(row, col + 1),     f.GetPixel(row + 1, col - 1),
            f.GetPixel(row + 1, col),     f.GetPixel(row + 1, col + 1)};
}

double Smallest(const std::array<double, 8>& values)
{
    double smallest = values[0];
    for (double v : values)
        if (v < smallest)
            smallest = v;
    return smallest;
}

// The aperture sum of a crowded field: the disc of radius 20 about the
// star, re-centred on its (pixel - background)-weighted centroid (whole
// pixels) until it no longer moves. 0 when the star lies within 22 pixels
// of the edge, the disc wanders there, the weights do not sum above 0, or
// the disc has not settled within 99 rounds.
double DiscSum(const CImageFrame& f, int x, int y, double background)
{
    const int cols = f.m_nCols;
    const int rows = f.m_nRows;
    auto inside = [&](int cx, int cy) { return cx > 21 && cx < cols - 22 && cy > 21 && cy < rows - 22; };
    if (!inside(x, y))
        return 0;
    double sum = 0;
    double shiftX = 1e39, shiftY = 1e39;
    int round = 0;
    while (round < 100 && (shiftX > 0.5 || shiftY > 0.5)) {
        ++round;
        double sw = 0, sxw = 0, syw = 0;
        for (int c = x - 20; c <= x + 20; ++c) {
            const double d = x - c;
            const double h = std::sqrt(std::max(400 - d * d, 0.0));
            const int top = static_cast<int>(std::trunc(y - h));
            const int bottom = static_cast<int>(std::trunc(y + h));
            for (int r = top; r <= bottom; ++r) {
                const double w = f.GetPixel(r, c) - background;
                sw += w;
                sxw += c * w;
                syw += r * w;
            }
        }
        // A disc of sky or less has no centroid: no division by a sum at or
        // below 0 (nor by a NaN).
        if (!(sw > 0))
            return 0;
        const double nx = std::trunc(sxw / sw);
        const double ny = std::trunc(syw / sw);
        if (!(nx > 21 && nx < cols - 22 && ny > 21 && ny < rows - 22))
            return 0;
        shiftX = std::fabs(nx - x);
        shiftY = std::fabs(ny - y);
        x = static_cast<int>(nx);
        y = static_cast<int>(ny);
        sum = sw;
    }
    // Settled means the last round did not move the disc, so its sum is the
    // sum at the final position.
    if (shiftX > 0.5 || shiftY > 0.5 || round > 99)
        return 0;
    return sum;
}

} // namespace

int CFieldIdentifier::DetectStars(platform::CProgressTracker* tracker, double share, double total)
{
    const CImageFrame& f = *m_pFrame;
    const CProperties& settings = *m_pSettings;
    const int rows = f.m_nRows;
    const int cols = f.m_nCols;
    m_dCellWidth = cols / static_cast<double>(kDetectionGrid);
    m_dCellHeight = rows / static_cast<double>(kDetectionGrid);

    m_pDetCol.assign(kDetectionCapacity, -1);
    m_pDetRow.assign(kDetectionCapacity, -1);
    m_pDetBrightness.assign(kDetectionCapacity, 0.0);
    std::vector<std::uint8_t> plateau(kDetectionCapacity, 0);
    int count = 0;

    const bool pixels = frame::HasPixels(f);
    const bool overexposed = settings.m_bUseOverexposed != 0;
    const bool fineScale = settings.m_dScaleX < 10 && settings.m_dScaleY < 10;
    constexpr int kCells = kDetectionGrid * kDetectionGrid;

    for (int k = 0; k < kDetectionGrid; ++k) {
        // trunc(k · rows / 20) in integers: exact, so the bands meet and the
        // last one ends at the last row.
        const int r0 = static_cast<int>(static_cast<long long>(k) * rows / kDetectionGrid);
        const int r1 = static_cast<int>(static_cast<long long>(k + 1) * rows / kDetectionGrid);
        for (int l = 0; l < kDetectionGrid; ++l) {
            if (tracker &&
                !tracker->Step(static_cast<double>(k * kDetectionGrid + l) / kCells * share / total))
                return platform::kStoppedByUser;
            const int c0 = static_cast<int>(static_cast<long long>(l) * cols / kDetectionGrid);
            const int c1 = static_cast<int>(static_cast<long long>(l + 1) * cols / kDetectionGrid);
            // A frame narrower or lower than the grid has empty cells: they
            // hold no brightest pixel to test.
            if (!pixels || r0 >= r1 || c0 >= c1)
                continue;
            const frame::CellPeak peak = frame::CellMaximum(f, r0, r1, c0, c1);
            if (!peak.found)
                continue;
            const int y0 = peak.row;
            const int x0 = peak.col;
            if (!(y0 > 1 && y0 < rows - 3 && x0 > 1 && x0 < cols - 3))
                continue;
            const double v = peak.value;
            const std::array<double, 8> around = Neighbours(f, y0, x0);
            bool star = true;
            bool flat = false;
            for (double n : around) {
                if (overexposed) {
                    if (!(v >= n))
                        star = false;
                    else if (v == n)
                        flat = true;
                } else if (!(v > n)) {
                    star = false;
                }
            }
            if (!star)
                continue;
            m_pDetCol[static_cast<std::size_t>(count)] = x0;
            m_pDetRow[static_cast<std::size_t>(count)] = y0;
            m_pDetBrightness[static_cast<std::size_t>(count)] = fineScale ? Smallest(around) : v;
            plateau[static_cast<std::size_t>(count)] = flat ? 1 : 0;
            ++count;
        }
    }

    // Flat-topped (saturated) maxima: centre them on their plateau.
    for (int u = 0; u < count; ++u) {
        const std::size_t iu = static_cast<std::size_t>(u);
        if (!plateau[iu])
            continue;
        int row = m_pDetRow[iu];
        int col = m_pDetCol[iu];
        double brightness = m_pDetBrightness[iu];
        GrowPlateau(row, col, brightness);
        if (!(row < 2 || row >= rows - 2 || col < 2 || col >= cols - 2)) {
            m_pDetRow[iu] = row;
            m_pDetCol[iu] = col;
        }
        m_pDetBrightness[iu] = brightness;
        const int y = m_pDetRow[iu];
        const int x = m_pDetCol[iu];
        const double p = f.GetPixel(y, x);
        const double smallest = Smallest(Neighbours(f, y, x));
        if (smallest != p && fineScale)
            m_pDetBrightness[iu] = smallest;
        for (int e = 0; e < u; ++e) {
            const std::size_t ie = static_cast<std::size_t>(e);
            if (plateau[ie] && m_pDetCol[ie] == x && m_pDetRow[ie] == y) {
                m_pDetBrightness[iu] = kDuplicateBrightness;
                break;
            }
        }
    }

    if (settings.m_bVeryManyStars) {
        m_pFrame->EstimateBackgroundAndNoise();
        // The physical level of the sampling: m_dBackground may hold the
        // histogram mode in stored units instead.
        const double background = m_pFrame->m_dSampleMean;
        for (int u = 0; u < count; ++u) {
            const std::size_t iu = static_cast<std::size_t>(u);
            m_pDetBrightness[iu] = DiscSum(f, m_pDetCol[iu], m_pDetRow[iu], background);
        }
    }

    SortDetectedStars(count);
    return 0;
}

void CFieldIdentifier::GrowPlateau(int& row, int& col, double& brightness) const
{
    const CImageFrame& f = *m_pFrame;
    const int rows = f.m_nRows;
    const int cols = f.m_nCols;
    int y = row;
    int x = col;
    int y1 = y, y2 = y, x1 = x, x2 = x;
    for (int pass = 0; pass < 2; ++pass) {
        const double v = f.GetPixel(y, x);
        // Each walk stops on the first pixel beyond the plateau, at its limit
        // or after 100 steps; the plateau lies strictly between the ends.
        y1 = y;
        for (int steps = 0; steps < 100;) {
            --y1;
            ++steps;
            if (y1 <= 2 || f.GetPixel(y1, x) != v)
                break;
        }
        y2 = y;
        for (int steps = 0; steps < 100;) {
            ++y2;
            ++steps;
            if (y2 >= rows - 4 || f.GetPixel(y2, x) != v)
                break;
        }
        x1 = x;
        for (int steps = 0; steps < 100;) {
            --x1;
            ++steps;
            if (x1 <= 2 || f.GetPixel(y, x1) != v)
                break;
        }
        x2 = x;
        for (int steps = 0; steps < 100;) {
            ++x2;
            ++steps;
            if (x2 >= cols - 4 || f.GetPixel(y, x2) != v)
                break;
        }
        y = (y1 + y2) / 2;
        x = (x1 + x2) / 2;
    }
    const int radius = std::max(y2 - y1, x2 - x1);
    double cx = 0, cy = 0, sum = 0;
    // A blank (NaN) or infinite pixel in the circle leaves no usable
    // centroid either.
    if (f.CentroidInCircle(x, y, radius, 0.0, cx, cy, sum) && std::isfinite(cx) && std::isfinite(cy)) {
        // The nearest whole pixel: cutting toward zero moved the centre by
        // half a pixel on average, up and to the left.
        row = static_cast<int>(std::floor(cy + 0.5));
        col = static_cast<int>(std::floor(cx + 0.5));
        brightness = sum;
    } else {
        // No centroid (the circle reaches the edge, sums to 0 or holds a
        // blank): the middle of the walks, with the brightness the cell gave.
        row = y;
        col = x;
    }
}

void SortDetectionsByBrightness(std::vector<std::int32_t>& detCol, std::vector<std::int32_t>& detRow,
                                std::vector<double>& detBrightness, int count)
{
    count = std::min({count, static_cast<int>(detBrightness.size()), static_cast<int>(detCol.size()),
                      static_cast<int>(detRow.size())});
    if (count < 2)
        return;
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    // NaN compares as the lowest value, so the order stays a strict weak one.
    auto key = [&detBrightness](int i) {
        const double b = detBrightness[static_cast<std::size_t>(i)];
        return std::isnan(b) ? -HUGE_VAL : b;
    };
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return key(a) > key(b); });
    std::vector<std::int32_t> col(order.size()), row(order.size());
    std::vector<double> brightness(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t from = static_cast<std::size_t>(order[k]);
        col[k] = detCol[from];
        row[k] = detRow[from];
        brightness[k] = detBrightness[from];
    }
    std::copy(col.begin(), col.end(), detCol.begin());
    std::copy(row.begin(), row.end(), detRow.begin());
    std::copy(brightness.begin(), brightness.end(), detBrightness.begin());
}

void CFieldIdentifier::SortDetectedStars(int count)
{
    SortDetectionsByBrightness(m_pDetCol, m_pDetRow, m_pDetBrightness, count);
}

} // namespace catalog

// Placing a known star pattern on a frame: a coarse offset over the binned
// grid, refined in pixels, then every star marked.
#include "frame/ImageFrame.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kSearchingStars = 15;

struct Offset {
    int dx = 0, dy = 0;
};

// The offset (j, k) in binned cells that maximises the sum of ln(G - Gmin)
// of the searching stars' shifted cells in the grid; the first on ties.
Offset CoarseOffset(const CImageFrame& f, const std::vector<int>& bx, const std::vector<int>& by)
{
    const auto [minX, maxX] = std::minmax_element(bx.begin(), bx.end());
    const auto [minY, maxY] = std::minmax_element(by.begin(), by.end());
    Offset best;
    double bestScore = -1e39;
    for (long long j = -static_cast<long long>(*maxX); j <= static_cast<long long>(f.m_nBinnedCols) - *minX - 1; ++j)
        for (long long k = -static_cast<long long>(*maxY); k <= static_cast<long long>(f.m_nBinnedRows) - *minY - 1; ++k) {
            double score = 0;
            for (std::size_t s = 0; s < bx.size(); ++s) {
                const long long c = bx[s] + j, r = by[s] + k;
                if (c >= 0 && c < f.m_nBinnedCols && r >= 0 && r < f.m_nBinnedRows)
                    score += std::log(f.GetBinnedValue(static_cast<int>(r), static_cast<int>(c)) - f.m_dBinnedMinSum);
            }
            if (score > bestScore) {
                bestScore = score;
                best = {static_cast<int>(j), static_cast<int>(k)};
            }
        }
    return best;
}

// The pixel offset within ±3 factors of the coarse one that maximises the
// sum of ln(P - Pmin) of the searching stars' shifted pixels in the frame.
Offset FineOffset(const CImageFrame& f, const int* xs, const int* ys, int n, Offset coarse, int factor)
{
    const double pmin = f.m_nBitpix == 17 ? f.m_dMinValue : f.m_dBZero + f.m_dBScale * f.m_dMinValue;
    Offset best;
    double bestScore = -1e39;
    const long long X0 = static_cast<long long>(coarse.dx) * factor, Y0 = static_cast<long long>(coarse.dy) * factor;
    for (long long X = X0 - 3LL * factor; X <= X0 + 3LL * factor; ++X)
        for (long long Y = Y0 - 3LL * factor; Y <= Y0 + 3LL * factor; ++Y) {
            double score = 0;
            for (int s = 0; s < n; ++s) {
                const long long c = xs[s] + X, r = ys[s] + Y;
                if (c >= 0 && c < f.m_nCols && r >= 0 && r < f.m_nRows)
                    score += std::log(f.GetPixel(static_cast<int>(r), static_cast<int>(c)) - pmin);
            }
            if (score > bestScore) {
                bestScore = score;
                best = {static_cast<int>(X), static_cast<int>(Y)};
            }
        }
    return best;
}

} // namespace

void CImageFrame::PlaceStarPattern(const int* xs, const int* ys, const int* radii, int count, std::uint8_t centre,
                                   const int* primaries, const int* companions, int links)
{
    // The coarse search needs the binned grid; without it the marks stay.
    if (!m_ppBinnedGrid || m_nBinnedFactor < 1 || m_nBinnedRows < 1 || m_nBinnedCols < 1 || !frame::HasPixels(*this))
        return;
    const int n = std::min(std::max(count, 0), kSearchingStars);
    Offset fine;
    if (n > 0) {
        std::vector<int> bx, by;
        for (int s = 0; s < n; ++s) {
            bx.push_back(xs[s] / m_nBinnedFactor);
            by.push_back(ys[s] / m_nBinnedFactor);
        }
        fine = FineOffset(*this, xs, ys, n, CoarseOffset(*this, bx, by), m_nBinnedFactor);
    }

    m_nMarkedObjects = 0;
    for (int s = 0; s < count; ++s) {
        double px = static_cast<double>(xs[s]) + fine.dx;
        double py = static_cast<double>(ys[s]) + fine.dy;
        if (centre) {
            double cx = -1, cy = -1;
            CentroidAboveMedian(static_cast<int>(px), static_cast<int>(py), radii[s], cx, cy);
            // A failed centring keeps the placed position instead of (0, 0).
            if (!(cx == -1 && cy == -1)) {
                px = std::trunc(cx + 0.5);
                py = std::trunc(cy + 0.5);
            }
        }
        AddMarkedObject(px, py, radii[s]);
    }
    m_nCompanionLinks = 0;
    for (int l = 0; l < links; ++l)
        AddCompanionLink(primaries[l], companions[l]);
}

// The fit regions: circles, circle minus second, trail and segment, and the
// outline of a trail region.
#include "astro/AstroConstants.h"
#include "frame/ImageFrame.h"
#include "measure/ProfileFitter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// Truncation toward zero to a pixel index. Wild coordinates are clamped first
// so that the conversion is defined; no frame comes near these sizes.
int Trunc(double v)
{
    // 1e9 fits an int and leaves room to add a pixel offset afterwards. NaN passes both
    // comparisons below, so it has to be excluded beforehand, as the collectors do with AllFinite.
    constexpr double kLimit = 1e9;
    if (v > kLimit)
        return static_cast<int>(kLimit);
    if (v < -kLimit)
        return -static_cast<int>(kLimit);
    return static_cast<int>(v);
}

bool AllFinite(const double* v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// A bit per pixel of a rectangle, for "is it in the list already" at a
// constant cost.
class PixelMask {
public:
    // Both corners are inclusive. An inverted box leaves width and height at 0, so Test answers
    // false and Set does nothing; callers rely on this when their box stayed empty.
    PixelMask(int x0, int y0, int x1, int y1) : m_x0(x0), m_y0(y0)
    {
        if (x1 >= x0 && y1 >= y0) {
            m_w = static_cast<std::int64_t>(x1) - x0 + 1;
            m_h = static_cast<std::int64_t>(y1) - y0 + 1;
            m_bits.assign(static_cast<std::size_t>(m_w * m_h), false);
        }
    }
    bool Test(int x, int y) const
    {
        const std::int64_t i = Index(x, y);
        return i >= 0 && m_bits[static_cast<std::size_t>(i)];
    }
    void Set(int x, int y)
    {
        const std::int64_t i = Index(x, y);
        if (i >= 0)
            m_bits[static_cast<std::size_t>(i)] = true;
    }

private:
    // Gives -1 outside the box. The differences are taken in 64 bits because an empty box may have
    // its corner at the int limits. Storage runs column by column: in a box from (10, 5) to (12,
    // 8) the height is 4, and pixel (11, 7) gets 1 * 4 + 2 = 6.
    std::int64_t Index(int x, int y) const
    {
        const std::int64_t dx = static_cast<std::int64_t>(x) - m_x0, dy = static_cast<std::int64_t>(y) - m_y0;
        if (dx < 0 || dy < 0 || dx >= m_w || dy >= m_h)
            return -1;
        return dx * m_h + dy;
    }
    int m_x0, m_y0;
    std::int64_t m_w = 0, m_h = 0;
    std::vector<bool> m_bits;
};

void Clear(std::vector<double>& regionX, std::vector<double>& regionY, int& count)
{
    regionX.clear();
    regionY.clear();
    count = 0;
}

} // namespace

// Lists the union of n apertures, each pixel once, in the order of the apertures and column by
// column within each. aspect stretches an aperture's height. The caller's centres are overwritten
// with their truncated values, and invalid input leaves an empty region.
void CProfileFitter::CollectCirclePixels(const double* r, double aspect, int n, double* x, double* y,
                                         std::vector<double>& regionX, std::vector<double>& regionY, int& count)
{
    m_nPixelsOffFrame = 0;
    Clear(regionX, regionY, count);
    if (n < 1 || !AllFinite(r, n) || !AllFinite(x, n) || !AllFinite(y, n) || !std::isfinite(aspect))
        return;
    // The usable area stops one column and one row before the frame's last: 100 columns give
    // indices 0 to 98.
    const int lastCol = m_pFrame->m_nCols - 2, lastRow = m_pFrame->m_nRows - 2;

    // Only pixels of the usable area enter the list, so the mask covers the
    // apertures' box inside that area. Truncating every centre first is the
    // same as truncating each one before its aperture: an aperture reads only
    // its own centre.
    int boxX0 = std::numeric_limits<int>::max(), boxY0 = boxX0;
    // Starting inverted, the box stays empty when no radius is zero or more, and the mask then
    // allocates nothing.
    int boxX1 = std::numeric_limits<int>::min(), boxY1 = boxX1;
    for (int j = 0; j < n; ++j) {
        x[j] = std::trunc(x[j]);
        y[j] = std::trunc(y[j]);
        if (!(r[j] >= 0.0))
            continue;
        const double hMax = r[j] * aspect;
        boxX0 = std::min(boxX0, Trunc(x[j] - r[j]));
        boxX1 = std::max(boxX1, Trunc(x[j] + r[j]));
        boxY0 = std::min(boxY0, Trunc(y[j] - std::fabs(hMax)));
        boxY1 = std::max(boxY1, Trunc(y[j] + std::fabs(hMax)));
    }
    // Clipping to the usable area keeps the mask no larger than the frame, however large a radius
    // is.
    PixelMask listed(std::max(boxX0, 0), std::max(boxY0, 0), std::min(boxX1, lastCol), std::min(boxY1, lastRow));

    for (int j = 0; j < n; ++j) {
        const double cx = x[j], cy = y[j], rj = r[j];
        const int i1 = Trunc(cx + rj);
        for (int i = Trunc(cx - rj); i <= i1; ++i) {
            // Half the aperture's height in column i: radius 5 and a column 3 away give sqrt(25 -
            // 9) = 4 times aspect. The max is needed because truncation toward zero can admit a
            // column outside the circle: centre -5 and radius 2.5 end at column -2, 3 away, where
            // 6.25 - 9 is negative.
            const double h = std::sqrt(std::max(0.0, rj * rj - (cx - i) * (cx - i))) * aspect;
            const int k1 = Trunc(cy + h);
            for (int k = Trunc(cy - h); k <= k1; ++k) {
                if (listed.Test(i, k))
                    continue;
                if (i >= 0 && i <= lastCol && k >= 0 && k <= lastRow) {
                    regionX.push_back(i);
                    regionY.push_back(k);
                    listed.Set(i, k);
                } else {
                    // Off-area pixels are not marked in the mask, so one covered by two apertures
                    // is counted twice.
                    ++m_nPixelsOffFrame;
                }
            }
        }
    }
    count = static_cast<int>(regionX.size());
}

// Lists the first aperture and then takes out the pixels of the second; further apertures are
// ignored. The off-frame count covers the first aperture alone, and the second centre is used as
// given, neither truncated nor shifted.
void CProfileFitter::CollectCircleMinusSecondPixels(const double* r, double aspect, int n, double* x, double* y,
                                                    std::vector<double>& regionX, std::vector<double>& regionY,
                                                    int& count)
{
    m_nPixelsOffFrame = 0;
    Clear(regionX, regionY, count);
    const int used = std::min(n, 2);
    if (n < 1 || !AllFinite(r, used) || !AllFinite(x, used) || !AllFinite(y, used) || !std::isfinite(aspect))
        return;
    const int lastCol = m_pFrame->m_nCols - 2, lastRow = m_pFrame->m_nRows - 2;
    // The first centre moves to the middle of its pixel, also in the caller's array. With x = 10.7
    // and radius 3 the centre becomes 10.5 and the columns run from 7 to 13.
    x[0] = std::trunc(x[0]) + 0.5;
    y[0] = std::trunc(y[0]) + 0.5;

    const double cx = x[0], cy = y[0], r0 = r[0];
    const int i1 = Trunc(cx + r0);
    for (int i = Trunc(cx - r0); i <= i1; ++i) {
        const double h = std::sqrt(std::max(0.0, r0 * r0 - (cx - i) * (cx - i))) * aspect;
        // The last row is one below the truncated edge: centre 10.5 and half-height 3 give rows 7
        // to 12. A column whose half-height is under 0.5 gets no row there.
        const int k1 = Trunc(cy + h) - 1;
        for (int k = Trunc(cy - h); k <= k1; ++k) {
            if (i >= 0 && i <= lastCol && k >= 0 && k <= lastRow) {
                regionX.push_back(i);
                regionY.push_back(k);
            } else {
                ++m_nPixelsOffFrame;
            }
        }
    }
    count = static_cast<int>(regionX.size());
    // Leaving on an empty list also protects the box below, which is built from the listed pixels.
    if (n < 2 || count == 0)
        return;

    // Removing each pixel of the second aperture with the later entries
    // moving up is the same as dropping every marked pixel once, in order.
    int boxX0 = std::numeric_limits<int>::max(), boxY0 = boxX0;
    int boxX1 = std::numeric_limits<int>::min(), boxY1 = boxX1;
    for (int m = 0; m < count; ++m) {
        boxX0 = std::min(boxX0, static_cast<int>(regionX[m]));
        boxX1 = std::max(boxX1, static_cast<int>(regionX[m]));
        boxY0 = std::min(boxY0, static_cast<int>(regionY[m]));
        boxY1 = std::max(boxY1, static_cast<int>(regionY[m]));
    }
    // The mask needs to cover just the listed pixels; Set ignores those of the second aperture
    // that fall outside.
    PixelMask removed(boxX0, boxY0, boxX1, boxY1);
    const double sx = x[1], sy = y[1], r1 = r[1];
    const int j1 = Trunc(sx + r1);
    for (int i = Trunc(sx - r1); i <= j1; ++i) {
        const double h = std::sqrt(std::max(0.0, r1 * r1 - (sx - i) * (sx - i))) * aspect;
        const int k1 = Trunc(sy + h) - 1;
        for (int k = Trunc(sy - h); k <= k1; ++k)
            if (i >= 0 && i <= lastCol && k >= 0 && k <= lastRow)
                removed.Set(i, k);
    }
    // Compacts in place: kept never passes m, so no entry is overwritten before it has been read,
    // and the order is preserved.
    int kept = 0;
    for (int m = 0; m < count; ++m) {
        if (removed.Test(static_cast<int>(regionX[m]), static_cast<int>(regionY[m])))
            continue;
        regionX[kept] = regionX[m];
        regionY[kept] = regionY[m];
        ++kept;
    }
    regionX.resize(static_cast<std::size_t>(kept));
    regionY.resize(static_cast<std::size_t>(kept));
    count = kept;
}

// Finds the trail through the first point and returns its number of usable pixels. It picks the
// brightest direction, walks both ways until the signal drops, then takes the pixels near that
// line. Null vectors mean counting only; otherwise both must be given, and pixels are appended
// without clearing them. Counting and collecting share this code, so their results agree for the
// same input and frame.
int CProfileFitter::SearchTrail(const double* r, double aspect, const double* x, const double* y,
                                std::vector<double>* regionX, std::vector<double>* regionY)
{
    m_nPixelsOffFrame = 0;
    const double x0 = x[0], y0 = y[0], radius = r[0];
    // Below 1 the direction scan takes no samples and its threshold is 0/0.
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(radius) || !std::isfinite(aspect) ||
        radius < 1.0)
        return 0;
    const CImageFrame& frame = *m_pFrame;
    const int cols = frame.m_nCols, rows = frame.m_nRows;
    const int lastCol = cols - 2, lastRow = rows - 2;
    const auto usable = [&](int col, int row) { return col >= 0 && col <= lastCol && row >= 0 && row <= lastRow; };

    // Direction scan: samples off the frame count as -1, as in the walk.
    const auto scanSample = [&](int col, int row) {
        return col >= 0 && col < cols && row >= 0 && row < rows ? frame.GetPixel(row, col) : -1.0;
    };
    double sinA = 0.0, cosA = 1.0;
    double L = radius;
    int tStart = -Trunc(radius), tEnd = Trunc(radius);
    // Each round scans 1.5 times the length found before and repeats while the walk outgrows the
    // scan. Radius 5 starts with -5 to 5, so L is 15; a walk of length 20 leads to a round with L
    // = 30. The walk cannot leave the usable area, which bounds the growth.
    for (;;) {
        const double Lprev = L;
        L = 1.5 * (tEnd - tStart);
        const int nL = Trunc(L);
        double largest = 0.0, smallest = 0.0;
        bool first = true;
        // Half a turn is enough because t runs to both sides of the centre. The sine goes with x
        // and the cosine with y, so 0 degrees lies along a column.
        for (int deg = 0; deg < 180; ++deg) {
            const double rad = deg * astro::pi / 180.0;
            const double sa = std::sin(rad), ca = std::cos(rad);
            double sum = 0.0;
            for (int t = -nL; t <= nL - 1; ++t)
                sum += scanSample(Trunc(x0 + t * sa), Trunc(y0 + t * ca));
            if (first || sum > largest) {
                largest = sum;
                sinA = sa;
                cosA = ca;
            }
            if (first || sum < smallest)
                smallest = sum;
            first = false;
        }
        // Midway between the brightest and the darkest direction, as a mean per sample. With nL =
        // 15 and sums of 6000 and 3000 this is 4500 / 30 = 150.
        const double threshold = (largest + smallest) * 0.5 / (2.0 * nL);
        // The walk ends at the usable area's edge, whatever the threshold:
        // an off-area sample counts -1, and a threshold below -1 would
        // otherwise let it run on without end.
        const auto ends = [&](int t) {
            const int col = Trunc(x0 + t * sinA), row = Trunc(y0 + t * cosA);
            return !usable(col, row) || frame.GetPixel(row, col) <= threshold;
        };
        // The centre itself is not tested, so the ends are at least one step away on either side.
        // Each end is the first sample that fails, not the last that passes.
        int t = -1;
        while (!ends(t))
            --t;
        tStart = t;
        t = 1;
        while (!ends(t))
            ++t;
        tEnd = t;
        if (!(tEnd - tStart > L && L > Lprev))
            break;
    }
    // At most 100 steps on each side, which also limits the membership test below to 401 samples
    // per pixel.
    tStart = std::max(tStart, -100);
    tEnd = std::min(tEnd, 100);

    const double xa = x0 + tStart * sinA, xb = x0 + tEnd * sinA;
    const double ya = y0 + tStart * cosA, yb = y0 + tEnd * cosA;
    const int rx = Trunc(radius), ry = Trunc(radius * aspect);
    const int bx0 = Trunc(std::min(xa, xb)) - rx, bx1 = Trunc(std::max(xa, xb)) + rx;
    const int by0 = Trunc(std::min(ya, yb)) - ry, by1 = Trunc(std::max(ya, yb)) + ry;
    const double r2 = radius * radius;
    const int steps = 2 * (tEnd - tStart);
    int count = 0;
    for (int px = bx0; px <= bx1; ++px) {
        for (int py = by0; py <= by1; ++py) {
            bool member = false;
            // Half-unit steps include both ends: -3 to 4 gives 14 steps, and m = 14 lands on t =
            // 4. The loop stops at the first sample near enough, so a pixel is counted once
            // however many samples reach it.
            for (int m = 0; m <= steps && !member; ++m) {
                const double t = tStart + 0.5 * m;
                const double ddx = x0 + t * sinA - px;
                const double ddy = (y0 + t * cosA - py) * aspect;
                member = ddx * ddx + ddy * ddy <= r2;
            }
            if (!member)
                continue;
            if (usable(px, py)) {
                ++count;
                if (regionX) {
                    regionX->push_back(px);
                    regionY->push_back(py);
                }
            } else {
                ++m_nPixelsOffFrame;
            }
        }
    }
    return count;
}

// Runs the full search without storing pixels, so it also resets and refills the off-frame count.
int CProfileFitter::CountTrailPixels(const double* r, double aspect, int /*n*/, const double* x, const double* y,
                                     int& count)
{
    count = SearchTrail(r, aspect, x, y, nullptr, nullptr);
    return count;
}

void CProfileFitter::CollectTrailPixels(const double* r, double aspect, int /*n*/, const double* x,
                                        const double* y, std::vector<double>& regionX,
                                        std::vector<double>& regionY, int& count)
{
    // SearchTrail appends, and returns early on invalid input, so old entries have to go first.
    Clear(regionX, regionY, count);
    count = SearchTrail(r, aspect, x, y, &regionX, &regionY);
}

// An upper bound for CollectSegmentPixels, not the exact count: the whole rectangle, including
// corners and parts off the frame. Ends (10, 10) and (14, 12) with radius 2 give 9 * 7 = 63.
int CProfileFitter::CountSegmentPixels(const double* r, const double* x, const double* y) const
{
    if (!AllFinite(x, 2) || !AllFinite(y, 2) || !std::isfinite(r[0]))
        return 0;
    // The rectangle the collector walks, from the truncated ends: a bound
    // taken from the untruncated distance can fall one column or row short.
    const int X0 = Trunc(x[0]), Y0 = Trunc(y[0]), X1 = Trunc(x[1]), Y1 = Trunc(y[1]);
    const double rad = r[0];
    const std::int64_t w = static_cast<std::int64_t>(Trunc(std::max(X0, X1) + rad)) - Trunc(std::min(X0, X1) - rad) + 1;
    const std::int64_t h = static_cast<std::int64_t>(Trunc(std::max(Y0, Y1) + rad)) - Trunc(std::min(Y0, Y1) - rad) + 1;
    if (w <= 0 || h <= 0)
        return 0;
    // The product can exceed an int, so it is formed in 64 bits and capped.
    return static_cast<int>(std::min<std::int64_t>(w * h, std::numeric_limits<int>::max()));
}

// Lists the pixels within the radius of the segment between the two truncated ends, column by
// column. A pixel belongs when its perpendicular foot lies on the segment and is near enough, or
// when it is near enough to either end, which rounds off the ends.
void CProfileFitter::CollectSegmentPixels(const double* r, double /*aspect*/, int /*n*/, const double* x,
                                          const double* y, std::vector<double>& regionX,
                                          std::vector<double>& regionY, int& count)
{
    // Reset here too: the count of the previous region must not be reported
    // for this one.
    m_nPixelsOffFrame = 0;
    Clear(regionX, regionY, count);
    if (!AllFinite(x, 2) || !AllFinite(y, 2) || !std::isfinite(r[0]))
        return;
    const int cols = m_pFrame->m_nCols, rows = m_pFrame->m_nRows;
    const int X0 = Trunc(x[0]), Y0 = Trunc(y[0]), X1 = Trunc(x[1]), Y1 = Trunc(y[1]);
    const double rad = r[0];
    const int Xmin = std::min(X0, X1), Xmax = std::max(X0, X1), Ymin = std::min(Y0, Y1), Ymax = std::max(Y0, Y1);
    const bool vertical = X0 == X1, horizontal = Y0 == Y1;
    double k = 0.0, b = 0.0, kPerp = 0.0;
    // Vertical and horizontal segments are kept out: the slope would divide by zero for the one,
    // and the perpendicular would have no finite slope for the other.
    if (!vertical && !horizontal) {
        k = static_cast<double>(Y0 - Y1) / (X0 - X1);
        b = Y1 - k * X1;
        kPerp = std::tan(std::atan(k) + astro::pi / 2.0);
    }
    const int px1 = Trunc(Xmax + rad), py1 = Trunc(Ymax + rad);
    for (int px = Trunc(Xmin - rad); px <= px1; ++px) {
        for (int py = Trunc(Ymin - rad); py <= py1; ++py) {
            bool member = false;
            // When both ends fall on the same pixel there is no line to project on, and the
            // distance to the ends alone gives a disc.
            if (!(vertical && horizontal)) {
                double xf, yf;
                if (vertical) {
                    xf = X0, yf = py;
                } else if (horizontal) {
                    xf = px, yf = Y0;
                } else {
                    // Intersects the segment's line with the perpendicular through the pixel. For
                    // ends (0, 0) and (4, 4), k = 1, b = 0 and kPerp = -1; pixel (3, 1) gives xf =
                    // -4 / -2 = 2 and yf = 2, a distance of about 1.41.
                    xf = (b - (py - kPerp * px)) / (kPerp - k);
                    yf = k * xf + b;
                }
                if (Xmin <= xf && xf <= Xmax && Ymin <= yf && yf <= Ymax)
                    member = std::sqrt((px - xf) * (px - xf) + (py - yf) * (py - yf)) <= rad;
            }
            if (!member) {
                const double ax = X0 - static_cast<double>(px), ay = Y0 - static_cast<double>(py);
                const double bx = X1 - static_cast<double>(px), by = Y1 - static_cast<double>(py);
                const double d0 = ax * ax + ay * ay, d1 = bx * bx + by * by;
                member = std::sqrt(d0) <= rad || std::sqrt(d1) <= rad;
            }
            if (!member)
                continue;
            // The whole frame is accepted here, including the last column and row that the circle
            // and trail regions leave out.
            if (px >= 0 && px < cols && py >= 0 && py < rows) {
                regionX.push_back(px);
                regionY.push_back(py);
            } else {
                ++m_nPixelsOffFrame;
            }
        }
    }
    count = static_cast<int>(regionX.size());
}

// Marks the outermost pixels of each occupied column and row, so holes and inner edges stay
// unmarked. The same pixel may be passed to AddOutlinePixel repeatedly; a region of one pixel
// passes it four times.
void CProfileFitter::MarkRegionOutline(const double* regionX, const double* regionY, int count)
{
    if (count <= 0)
        return;
    int xMin = Trunc(regionX[0]), xMax = xMin, yMin = Trunc(regionY[0]), yMax = yMin;
    for (int m = 1; m < count; ++m) {
        xMin = std::min(xMin, Trunc(regionX[m]));
        xMax = std::max(xMax, Trunc(regionX[m]));
        yMin = std::min(yMin, Trunc(regionY[m]));
        yMax = std::max(yMax, Trunc(regionY[m]));
    }
    const std::size_t w = static_cast<std::size_t>(xMax - xMin) + 1, h = static_cast<std::size_t>(yMax - yMin) + 1;
    // Per column its least and greatest y, per row its least and greatest x.
    std::vector<int> colLo(w, std::numeric_limits<int>::max()), colHi(w, std::numeric_limits<int>::min());
    std::vector<int> rowLo(h, std::numeric_limits<int>::max()), rowHi(h, std::numeric_limits<int>::min());
    for (int m = 0; m < count; ++m) {
        const int px = Trunc(regionX[m]), py = Trunc(regionY[m]);
        const std::size_t c = static_cast<std::size_t>(px - xMin), r = static_cast<std::size_t>(py - yMin);
        colLo[c] = std::min(colLo[c], py);
        colHi[c] = std::max(colHi[c], py);
        rowLo[r] = std::min(rowLo[r], px);
        rowHi[r] = std::max(rowHi[r], px);
    }
    for (std::size_t c = 0; c < w; ++c) {
        // Least above greatest means that no pixel fell into this column, which happens when the
        // region has gaps.
        if (colLo[c] > colHi[c])
            continue;
        const int px = xMin + static_cast<int>(c);
        m_pFrame->AddOutlinePixel(px, colHi[c]);
        m_pFrame->AddOutlinePixel(px, colLo[c]);
    }
    // The columns alone would leave steep sides open: for a block 3 wide and 10 high they mark
    // just the top and bottom rows, and this pass adds the left and right sides.
    for (std::size_t r = 0; r < h; ++r) {
        if (rowLo[r] > rowHi[r])
            continue;
        const int py = yMin + static_cast<int>(r);
        m_pFrame->AddOutlinePixel(rowLo[r], py);
        m_pFrame->AddOutlinePixel(rowHi[r], py);
    }
}

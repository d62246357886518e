// Location of a double or multiple star of known separations and position
// angles: over the whole frame through the pixel-to-sky matrix, or inside a
// large search mark through the built-in matrix of the partial frames.
#include "measure/ProfileFitter.h"
#include "measure/MeasurementProfile.h"

#include "astro/AstroConstants.h"
#include "astro/LeastSquares.h"
#include "frame/ImageFrame.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

// The smallest search mark the search near a mark takes [px].
constexpr double kSearchMarkRadius = 150.0;

void SeparationComponents(double rho, double theta, double& s, double& c)
{
    s = rho * std::sin(theta * astro::pi / 180.0);
    c = rho * std::cos(theta * astro::pi / 180.0);
}

// trunc(v) as a whole number when it fits far inside the int range; false
// otherwise (a NaN or an absurd offset lies off every frame).
bool WholeOffset(double v, long long& whole)
{
    if (!(std::fabs(v) < 1e9))
        return false;
    whole = static_cast<long long>(std::trunc(v));
    return true;
}

// The pixel of GetPixelChecked at a position that may lie anywhere, taken
// as 0 when negative (off the frame reads -1e308).
double NonNegativePixel(const CImageFrame& frame, long long column, long long row)
{
    if (column < INT_MIN || column > INT_MAX || row < INT_MIN || row > INT_MAX)
        return 0.0;
    const double v = frame.GetPixelChecked(static_cast<int>(row), static_cast<int>(column));
    return v < 0 ? 0.0 : v;
}

// The smallest of the 8 neighbours of a point: the pixels at
// (trunc(x + ox), trunc(y + oy)) for the offsets around (0, 0). A single
// bright pixel does not raise it.
double NeighbourMinimum(const CImageFrame& frame, double x, double y)
{
    double smallest = 0.0;
    bool first = true;
    for (int oy = -1; oy <= 1; ++oy) {
        for (int ox = -1; ox <= 1; ++ox) {
            if (ox == 0 && oy == 0)
                continue;
            long long column = 0, row = 0;
            const double v = WholeOffset(x + ox, column) && WholeOffset(y + oy, row)
                                 ? NonNegativePixel(frame, column, row)
                                 : 0.0;
            if (first || v < smallest)
                smallest = v;
            first = false;
        }
    }
    return smallest;
}

} // namespace

void CProfileFitter::FindGroupOnFrame(const double* rho, const double* theta, int n, double* x, double* y)
{
    if (!m_pFrame || !frame::HasPixels(*m_pFrame) || n < 1)
        return;
    const CImageFrame& frame = *m_pFrame;
    x[0] = y[0] = 0;
    astro::CLeastSquares solver;
    solver.Allocate(2, 2);
    for (int i = 1; i < n; ++i) {
        double s = 0, c = 0;
        SeparationComponents(rho[i], theta[i], s, c);
        double** N = solver.m_ppNormal;
        N[0][0] = m_dPixelToSky[0];
        N[0][1] = m_dPixelToSky[1];
        N[0][2] = s;
        N[1][0] = m_dPixelToSky[2];
        N[1][1] = m_dPixelToSky[3];
        N[1][2] = c;
        solver.Eliminate(2);
        x[i] = solver.m_pSolution[0];
        y[i] = solver.m_pSolution[1];
    }

    // Candidate (X, Y) is eligible when every member's pixel lies on the
    // frame: X + ox[l] in [0, columns) and Y + oy[l] in [0, rows) for all l.
    // The scan keeps to those ranges, in row-major order.
    std::vector<int> ox(n), oy(n);
    long long xFrom = 0, xTo = frame.m_nCols, yFrom = 0, yTo = frame.m_nRows;
    for (int l = 0; l < n; ++l) {
        long long wx = 0, wy = 0;
        if (!WholeOffset(x[l], wx) || !WholeOffset(y[l], wy)) {
            xTo = xFrom;
            break;
        }
        xFrom = std::max(xFrom, -wx);
        xTo = std::min(xTo, frame.m_nCols - wx);
        yFrom = std::max(yFrom, -wy);
        yTo = std::min(yTo, frame.m_nRows - wy);
        ox[l] = static_cast<int>(wx);
        oy[l] = static_cast<int>(wy);
    }

    // Only a positive sum wins; on equal sums the first stays.
    double best = 0.0;
    long long bestX = 0, bestY = 0;
    for (long long Y = yFrom; Y < yTo && xFrom < xTo; ++Y) {
        for (long long X = xFrom; X < xTo; ++X) {
            double sum = 0.0;
            for (int l = 0; l < n; ++l)
                sum += frame.GetPixel(static_cast<int>(Y + oy[l]), static_cast<int>(X + ox[l]));
            if (sum > best) {
                best = sum;
                bestX = X;
                bestY = Y;
            }
        }
    }
    x[0] = static_cast<double>(bestX);
    y[0] = static_cast<double>(bestY);
    for (int i = 1; i < n; ++i) {
        x[i] += static_cast<double>(bestX);
        y[i] += static_cast<double>(bestY);
    }
}

void CProfileFitter::FindGroupNearMark(const double* rho, const double* theta, int n, double* x, double* y)
{
    if (!m_pFrame || !frame::HasPixels(*m_pFrame) || n < 1)
        return;
    const CImageFrame& frame = *m_pFrame;
    const int m = frame.m_nMarkedObjects;
    if (m <= 0)
        return;
    const MarkedObjectColumns& marks = frame.m_MarkedObjects;
    int mark = m - 1;
    if (marks.radius[mark] < kSearchMarkRadius)
        --mark;
    // A single small mark has no mark before it to search in.
    if (mark < 0)
        return;
    const double Xc = marks.x[mark], Yc = marks.y[mark], R = marks.radius[mark];
    long long xFirst = 0, xLast = 0;
    if (!WholeOffset(Xc - R, xFirst) || !WholeOffset(Xc + R, xLast) || !std::isfinite(Yc))
        return;

    std::vector<double> dx(n, 0.0), dy(n, 0.0);
    for (int i = 1; i < n; ++i)
        SeriesOffsetMatrix::Offset(rho[i], theta[i], 1.0, dx[i], dy[i]);

    double best = -1e39;
    long long bestX = 0, bestY = 0;
    for (long long X = xFirst; X <= xLast; ++X) {
        const double h = std::sqrt(std::max(0.0, R * R - (Xc - X) * (Xc - X)));
        long long yFirst = 0, yEnd = 0;
        if (!WholeOffset(Yc - h, yFirst) || !WholeOffset(Yc + h, yEnd))
            continue;
        for (long long Y = yFirst; Y < yEnd; ++Y) {
            const double cx = static_cast<double>(X), cy = static_cast<double>(Y);
            double score = NeighbourMinimum(frame, cx, cy);
            for (int i = 1; i < n; ++i)
                score += NeighbourMinimum(frame, cx + dx[i], cy + dy[i]);
            if (score > best) {
                best = score;
                bestX = X;
                bestY = Y;
            }
        }
    }
    if (bestX <= 0 || bestY <= 0)
        return;
    x[0] = static_cast<double>(bestX);
    y[0] = static_cast<double>(bestY);
    for (int i = 1; i < n; ++i) {
        x[i] = std::trunc(static_cast<double>(bestX) + dx[i]);
        y[i] = std::trunc(static_cast<double>(bestY) + dy[i]);
    }
}

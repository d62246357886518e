// Background surface fits: each cell of a grid gets the model of light
// falling off with the distance from a point source (which may lie far
// outside the frame), and the blended models are subtracted.
#include "frame/analysis/BackgroundSurface.h"

#include "astro/LeastSquares.h"
#include "frame/ImageFrame.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace frame {

namespace {

constexpr double kSaturated = 15000;   // physical values above take no part and end at B
constexpr double kMinDistance = 0.1;   // the model is defined beyond it only
constexpr double kNoWeight = 1e-6;     // blend weights below count as zero
constexpr int kCoefficients = 4;       // degree 3
constexpr int kMinEquations = 7;       // more than 6
constexpr int kMaxPasses = 1000;
constexpr int kTrialsPerSide = 5;
constexpr int kWholeFrameCells = 80;

// The area being fitted, in frame pixels, and its grid of cells.
struct SurfaceArea {
    int left = 0, top = 0, width = 0, height = 0;
    int cellsX = 0, cellsY = 0;
    double cellW = 0, cellH = 0;
    double reachX = 0, reachY = 0; // the source window starts at ±reach
};

// The state shared by the steps: the area's physical values and mask, one
// row per area row, and the background level added back.
struct SurfaceWork {
    SurfaceArea area;
    std::vector<double> values;
    std::vector<std::uint8_t> usable;
    double background = 0;
};

// A cell's model c0 + c1/d + c2/d² + c3/d³ about its source point.
struct CellModel {
    bool valid = false;
    double x = 0, y = 0;
    double c[kCoefficients] = {0, 0, 0, 0};

    double At(double px, double py) const
    {
        const double d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
        if (d <= kMinDistance)
            return 0;
        return c[0] + c[1] / d + c[2] / (d * d) + c[3] / (d * d * d);
    }
};

// Reads the area's physical values; pixels off the frame are unusable.
// Pixels above kSaturated are unusable, and so is every pixel whose squared
// distance to one of the avoided marks (from index firstAvoided on) is less
// than radius².
void ReadArea(const CImageFrame& f, SurfaceWork& w, int firstAvoided, double radius)
{
    const SurfaceArea& a = w.area;
    const std::size_t n = static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height);
    w.values.assign(n, 0.0);
    w.usable.assign(n, 0);
    for (int r = 0; r < a.height; ++r) {
        const int row = a.top + r;
        if (row < 0 || row >= f.m_nRows)
            continue;
        for (int c = 0; c < a.width; ++c) {
            const int col = a.left + c;
            if (col < 0 || col >= f.m_nCols)
                continue;
            const std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(c);
            w.values[k] = f.GetPixel(row, col);
            w.usable[k] = w.values[k] > kSaturated ? 0 : 1;
        }
    }
    const double r2 = radius * radius;
    for (int i = firstAvoided; i < f.m_nMarkedObjects; ++i) {
        const double mx = f.m_MarkedObjects.x[static_cast<std::size_t>(i)];
        const double my = f.m_MarkedObjects.y[static_cast<std::size_t>(i)];
        if (!(std::isfinite(mx) && std::isfinite(my) && std::isfinite(radius)))
            continue;
        // Only the pixels of the mark's bounding box can lie within radius.
        const double reach = std::fabs(radius) + 1;
        const int c0 = static_cast<int>(std::max(0.0, std::floor(mx - reach - a.left)));
        const int c1 = static_cast<int>(std::min(static_cast<double>(a.width), std::ceil(mx + reach - a.left) + 1));
        const int rr0 = static_cast<int>(std::max(0.0, std::floor(my - reach - a.top)));
        const int rr1 = static_cast<int>(std::min(static_cast<double>(a.height), std::ceil(my + reach - a.top) + 1));
        for (int r = rr0; r < rr1; ++r)
            for (int c = c0; c < c1; ++c) {
                const double dx = a.left + c - mx;
                const double dy = a.top + r - my;
                if (dx * dx + dy * dy < r2)
                    w.usable[static_cast<std::size_t>(r) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(c)] = 0;
            }
    }
}

// The usable pixels of a cell's fitting box (area coordinates), gathered
// once for the cell's trials.
struct BoxPixels {
    std::vector<double> x, y, v;
};

// Fitting box of cell (i, j): two cells wide and high about its centre,
// clamped to the area; its usable pixels in row-major order.
void GatherBox(const SurfaceWork& w, int i, int j, BoxPixels& box)
{
    const SurfaceArea& a = w.area;
    const double cx = (i + 0.5) * a.cellW;
    const double cy = (j + 0.5) * a.cellH;
    const int x0 = std::clamp(static_cast<int>(std::trunc(cx - a.cellW)), 0, a.width);
    const int x1 = std::clamp(static_cast<int>(std::trunc(cx + a.cellW)), 0, a.width);
    const int y0 = std::clamp(static_cast<int>(std::trunc(cy - a.cellH)), 0, a.height);
    const int y1 = std::clamp(static_cast<int>(std::trunc(cy + a.cellH)), 0, a.height);
    box.x.clear();
    box.y.clear();
    box.v.clear();
    for (int r = y0; r < y1; ++r)
        for (int c = x0; c < x1; ++c) {
            const std::size_t k = static_cast<std::size_t>(r) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(c);
            if (!w.usable[k])
                continue;
            box.x.push_back(c);
            box.y.push_back(r);
            box.v.push_back(w.values[k]);
        }
}

// Writes the equations of the box's pixels farther than kMinDistance from
// (X, Y) into the solver's rows; returns their number.
int WriteEquations(const BoxPixels& box, double X, double Y, astro::CLeastSquares& ls)
{
    int m = 0;
    const std::size_t n = box.v.size();
    for (std::size_t k = 0; k < n; ++k) {
        const double d = std::sqrt((box.x[k] - X) * (box.x[k] - X) + (box.y[k] - Y) * (box.y[k] - Y));
        if (d <= kMinDistance)
            continue;
        double* row = ls.m_ppRows[m++];
        row[0] = 1;
        row[1] = 1 / d;
        row[2] = 1 / (d * d);
        row[3] = 1 / (d * d * d);
        row[4] = box.v[k];
    }
    return m;
}

// Source-point search of one cell: 5 × 5 trial points on a window that
// moves to the best trial of each pass and halves its steps, while both
// steps exceed 2. The cell keeps the model of the best trial of the last
// pass that fitted anything.
CellModel SearchSource(const SurfaceArea& a, const BoxPixels& box, astro::CLeastSquares& ls, long long& solves)
{
    CellModel cell;
    double X0 = -a.reachX, X1 = a.reachX;
    double Y0 = -a.reachY, Y1 = a.reachY;
    double sx = (X1 - X0) / (kTrialsPerSide - 1);
    double sy = (Y1 - Y0) / (kTrialsPerSide - 1);
    for (int pass = 0; pass < kMaxPasses && sx > 2 && sy > 2; ++pass) {
        double best = 1e39;
        int bestA = -1, bestB = -1;
        for (int ta = 0; ta < kTrialsPerSide; ++ta)
            for (int tb = 0; tb < kTrialsPerSide; ++tb) {
                const double X = X0 + ta * sx;
                const double Y = Y0 + tb * sy;
                const int m = WriteEquations(box, X, Y, ls);
                if (m < kMinEquations)
                    continue;
                const double* sol = ls.Solve(m, kCoefficients);
                const double* sigma = ls.Errors(m, kCoefficients);
                ++solves;
                if (sigma[kCoefficients] < best) {
                    best = sigma[kCoefficients];
                    bestA = ta;
                    bestB = tb;
                    cell.valid = true;
                    cell.x = X;
                    cell.y = Y;
                    std::copy(sol, sol + kCoefficients, cell.c);
                }
            }
        // A pass without any fit leaves the index at -1: the window is then
        // centred one step before its start.
        const double Xc = X0 + bestA * sx;
        const double Yc = Y0 + bestB * sy;
        X0 = Xc - sx;
        X1 = Xc + sx;
        Y0 = Yc - sy;
        Y1 = Yc + sy;
        sx = (X1 - X0) / (kTrialsPerSide - 1);
        sy = (Y1 - Y0) / (kTrialsPerSide - 1);
    }
    return cell;
}

// Fits every cell, cell columns outer; progress by cells done.
std::vector<CellModel> FitCells(const SurfaceWork& w, long long& solves)
{
    const SurfaceArea& a = w.area;
    // Boxes are two cells wide and high; the bound leaves room for the
    // truncation of their edges.
    const int equations = static_cast<int>((std::ceil(2 * a.cellW) + 2) * (std::ceil(2 * a.cellH) + 2)) + 100;
    astro::CLeastSquares ls;
    ls.Allocate(std::max(equations, static_cast<int>(a.cellW * a.cellH * 8) + 100), 6);

    const int total = a.cellsX * a.cellsY;
    std::vector<CellModel> cells(static_cast<std::size_t>(total));
    platform::CProgressTracker tracker;
    BoxPixels box;
    int done = 0;
    for (int i = 0; i < a.cellsX; ++i)
        for (int j = 0; j < a.cellsY; ++j) {
            GatherBox(w, i, j, box);
            cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(a.cellsY) + static_cast<std::size_t>(j)] =
                SearchSource(a, box, ls, solves);
            // Abort is shown but not honoured: the fit always runs to the end.
            (void)tracker.Step(static_cast<double>(++done) / total);
        }
    return cells;
}

// Blend weights of one axis: the two neighbouring cells of position p in
// cells of the given size, cells the number along the axis.
struct AxisBlend {
    int i0, i1;
    double w0, w1;
};

AxisBlend BlendAxis(double p, double size, int cells)
{
    const double f = p / size - 0.5;
    AxisBlend b;
    b.i0 = f < 0 ? -1 : static_cast<int>(std::trunc(f));
    b.i1 = b.i0 + 1;
    b.w0 = 1 - (f - b.i0);
    b.w1 = 1 - b.w0;
    if (b.i0 < 0) {
        b.w0 = 0;
        b.w1 = 1;
    }
    if (b.i1 >= cells) {
        b.w0 = 1;
        b.w1 = 0;
    }
    return b;
}

// Rewrites the area's pixels: pixel - blended model + B; saturated pixels
// and pixels without a fitted cell about them become B.
void ApplySurface(CImageFrame& f, const SurfaceWork& w, const std::vector<CellModel>& cells)
{
    const SurfaceArea& a = w.area;
    const double B = w.background;
    auto cellAt = [&](int i, int j) -> const CellModel* {
        if (i < 0 || j < 0 || i >= a.cellsX || j >= a.cellsY)
            return nullptr;
        return &cells[static_cast<std::size_t>(i) * static_cast<std::size_t>(a.cellsY) + static_cast<std::size_t>(j)];
    };
    for (int c = 0; c < a.width; ++c) {
        const int col = a.left + c;
        if (col < 0 || col >= f.m_nCols)
            continue;
        const AxisBlend bx = BlendAxis(c, a.cellW, a.cellsX);
        for (int r = 0; r < a.height; ++r) {
            const int row = a.top + r;
            if (row < 0 || row >= f.m_nRows)
                continue;
            const AxisBlend by = BlendAxis(r, a.cellH, a.cellsY);
            // Upper row (j0) and lower row (j1) each start with the column weights.
            double wt[2][2] = {{bx.w0, bx.w1}, {bx.w0, bx.w1}};
            double val[2][2] = {{0, 0}, {0, 0}};
            const int ii[2] = {bx.i0, bx.i1};
            const int jj[2] = {by.i0, by.i1};
            for (int s = 0; s < 2; ++s)
                for (int t = 0; t < 2; ++t) {
                    const CellModel* cell = cellAt(ii[t], jj[s]);
                    if (!cell)
                        continue;
                    if (cell->valid)
                        val[s][t] = cell->At(c, r);
                    else
                        wt[s][t] = 0;
                }
            for (auto& rowWeights : wt) {
                if (rowWeights[0] > 0 && rowWeights[1] < kNoWeight)
                    rowWeights[0] = 1;
                if (rowWeights[1] > 0 && rowWeights[0] < kNoWeight)
                    rowWeights[1] = 1;
            }
            double wy0 = by.w0, wy1 = by.w1;
            const bool upper = wt[0][0] >= kNoWeight || wt[0][1] >= kNoWeight;
            const bool lower = wt[1][0] >= kNoWeight || wt[1][1] >= kNoWeight;
            if (!upper && lower) {
                wy0 = 0;
                wy1 = 1;
            }
            if (upper && !lower) {
                wy0 = 1;
                wy1 = 0;
            }
            const double model = wy0 * (wt[0][0] * val[0][0] + wt[0][1] * val[0][1]) +
                                 wy1 * (wt[1][0] * val[1][0] + wt[1][1] * val[1][1]);
            const double pixel = w.values[static_cast<std::size_t>(r) * static_cast<std::size_t>(a.width) + static_cast<std::size_t>(c)];
            double out = pixel - model + B;
            if (pixel > kSaturated || (!upper && !lower))
                out = B;
            f.SetPixel(row, col, out);
        }
    }
}

// The whole frame in 80 × 80 cells, the first mark's radius avoided about
// every mark.
bool WholeFrameArea(const CImageFrame& f, SurfaceArea& a, double& radius)
{
    a.left = 0;
    a.top = 0;
    a.width = f.m_nCols;
    a.height = f.m_nRows;
    a.cellsX = kWholeFrameCells;
    a.cellsY = kWholeFrameCells;
    a.cellW = static_cast<double>(f.m_nCols) / kWholeFrameCells;
    a.cellH = static_cast<double>(f.m_nRows) / kWholeFrameCells;
    a.reachX = 3.0 * f.m_nCols;
    a.reachY = 3.0 * f.m_nRows;
    radius = f.m_nMarkedObjects > 0 ? f.m_MarkedObjects.radius[0] : 0;
    return true;
}

// The rectangle of the first two marks; false when it holds no whole cell.
bool RectangleArea(const CImageFrame& f, SurfaceArea& a, double& radius)
{
    if (f.m_nMarkedObjects < 2)
        return false;
    const auto& m = f.m_MarkedObjects;
    const double xs = std::min(m.x[0], m.x[1]), xl = std::max(m.x[0], m.x[1]);
    const double ys = std::min(m.y[0], m.y[1]), yl = std::max(m.y[0], m.y[1]);
    // Marks are placed on the frame; anything else describes no rectangle.
    const double limit = 1e9;
    if (!(std::fabs(xs) < limit && std::fabs(xl) < limit && std::fabs(ys) < limit && std::fabs(yl) < limit))
        return false;
    radius = 0;
    for (int i = 2; i < f.m_nMarkedObjects; ++i)
        radius = std::max(radius, m.radius[static_cast<std::size_t>(i)]);
    const double cell = f.m_nMarkedObjects == 2 ? 60.0 : std::max(2 * radius, 30.0);
    a.left = static_cast<int>(std::trunc(xs));
    a.top = static_cast<int>(std::trunc(ys));
    a.width = static_cast<int>(std::trunc(xl - xs));
    a.height = static_cast<int>(std::trunc(yl - ys));
    a.cellsX = static_cast<int>(std::trunc(a.width / cell));
    a.cellsY = static_cast<int>(std::trunc(a.height / cell));
    // A rectangle narrower or lower than one cell has no cells to divide it
    // into: nothing is fitted and the marks stay.
    if (a.cellsX < 1 || a.cellsY < 1)
        return false;
    a.cellW = static_cast<double>(a.width) / a.cellsX;
    a.cellH = static_cast<double>(a.height) / a.cellsY;
    a.reachX = 5.0 * a.width;
    a.reachY = 5.0 * a.height;
    return true;
}

} // namespace

SurfaceFitCounts FitSurface(CImageFrame& f, SurfaceRegion region)
{
    SurfaceFitCounts counts;
    if (!HasPixels(f))
        return counts;
    SurfaceWork w;
    double radius = 0;
    const bool whole = region == SurfaceRegion::WholeFrame;
    if (!(whole ? WholeFrameArea(f, w.area, radius) : RectangleArea(f, w.area, radius)))
        return counts;
    f.EstimateBackgroundAndNoise();
    w.background = f.m_dSampleMean;
    ReadArea(f, w, whole ? 0 : 2, radius);
    const std::vector<CellModel> cells = FitCells(w, counts.solves);
    ApplySurface(f, w, cells);
    counts.cells = static_cast<int>(cells.size());
    for (const CellModel& c : cells)
        counts.validCells += c.valid ? 1 : 0;
    if (!whole)
        f.m_nMarkedObjects = 0;
    return counts;
}

} // namespace frame

void CImageFrame::FitBackgroundSurface()
{
    frame::FitSurface(*this, frame::SurfaceRegion::WholeFrame);
}

void CImageFrame::FitBackgroundSurfaceInRectangle()
{
    frame::FitSurface(*this, frame::SurfaceRegion::Rectangle);
}

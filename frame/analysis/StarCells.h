#pragma once
// Found stars selected above a signal threshold, as log-signals, and the
// cell grid that keeps a search for neighbours local: shared by the
// moving-object search and the detection-limit studies.
#include "frame/CompactColumn.h"

#include <cmath>
#include <cstddef>
#include <vector>

class CImageFrame;

namespace frame {

// Stars of one frame, brightest first: position, log-signal ln(max(peak, 0)
// + 1) and a mark for the search.
struct SelectedStars {
    std::vector<double> x, y, s, mark;
    int Size() const { return static_cast<int>(s.size()); }
};

// The stars whose peak exceeds threshold, sorted by log-signal (stable,
// largest first); marks 0.
SelectedStars SelectStars(ColumnView<double> xs, ColumnView<double> ys, ColumnView<double> peaks, int count,
                          double threshold);

// The bisection of CImageFrame::ThresholdForCount between lo and hi, the
// smallest and largest of count values: probes t = (lo + hi) / 2 while the
// counts above the two ends differ, fewer than 10000 passes have run, the
// last count is not n and lo != hi; returns the last probe.
// counter.Above(t) gives the number of values strictly above t; after it,
// counter.Lowered() says that hi moved to t, counter.Raised() that lo did.
template <typename Counter>
double BisectForCount(double lo, double hi, int count, int n, Counter& counter)
{
    int aboveHi = 0, aboveLo = count;
    double t = (lo + hi) / 2;
    int last = -1;
    for (int pass = 0; aboveHi != aboveLo && pass < 10000 && last != n && lo != hi; ++pass) {
        last = counter.Above(t);
        if (last == n)
            break;
        if (last < n) {
            hi = t;
            aboveHi = last;
            counter.Lowered();
        } else {
            lo = t;
            aboveLo = last;
            counter.Raised();
        }
        t = (lo + hi) / 2;
    }
    return t;
}

// A grid of cells over a frame for `stars` stars: g = trunc(sqrt(stars div 5)
// + 1) cells along each side, each at least 5 px, with three spare cells
// beyond the frame's far edges. Cells hold star indices in the order added.
struct StarCellGrid {
    double cellH = 5, cellW = 5;
    int rows = 0, cols = 0;
    std::vector<int> start; // per cell, its first entry in `members`; one more at the end
    std::vector<int> members;

    StarCellGrid(const CImageFrame& f, int stars);
    // Fills the cells with the stars i of xs, ys for which keep(i) holds, in
    // rising index order; stars outside the grid are left out.
    template <typename Keep>
    void Fill(const double* xs, const double* ys, int count, Keep keep);
    // Calls visit(index) for the stars of the cells from trunc((Y - reach) /
    // cell height) - 1 to trunc((Y + reach) / cell height) + 1 and the like
    // along x (clipped to the grid): cells by rising row, then column, then
    // in their stored order. A position or reach beyond any frame visits
    // nothing.
    template <typename Visit>
    void ForEachNear(double X, double Y, double reach, Visit visit) const;

private:
    // The cell of (x, y), -1 outside the grid.
    int CellOf(double x, double y) const;
    void CellRange(double lo, double hi, double size, int count, int& from, int& to) const;
};

template <typename Keep>
void StarCellGrid::Fill(const double* xs, const double* ys, int count, Keep keep)
{
    const std::size_t cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
    start.assign(cells + 1, 0);
    std::vector<int> cellOf(static_cast<std::size_t>(count > 0 ? count : 0), -1);
    for (int i = 0; i < count; ++i)
        if (keep(i)) {
            const int c = CellOf(xs[i], ys[i]);
            cellOf[static_cast<std::size_t>(i)] = c;
            if (c >= 0)
                ++start[static_cast<std::size_t>(c) + 1];
        }
    for (std::size_t c = 0; c < cells; ++c)
        start[c + 1] += start[c];
    members.assign(static_cast<std::size_t>(start[cells]), 0);
    std::vector<int> next(start.begin(), start.end() - 1);
    for (int i = 0; i < count; ++i)
        if (const int c = cellOf[static_cast<std::size_t>(i)]; c >= 0)
            members[static_cast<std::size_t>(next[static_cast<std::size_t>(c)]++)] = i;
}

template <typename Visit>
void StarCellGrid::ForEachNear(double X, double Y, double reach, Visit visit) const
{
    if (!(std::fabs(X) < 1e9 && std::fabs(Y) < 1e9 && std::fabs(reach) < 1e9) || start.empty())
        return;
    int r0 = 0, r1 = -1, c0 = 0, c1 = -1;
    CellRange(Y - reach, Y + reach, cellH, rows, r0, r1);
    CellRange(X - reach, X + reach, cellW, cols, c0, c1);
    for (int r = r0; r <= r1; ++r)
        for (int c = c0; c <= c1; ++c) {
            const std::size_t cell = static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c);
            for (int m = start[cell]; m < start[cell + 1]; ++m)
                visit(members[static_cast<std::size_t>(m)]);
        }
}

} // namespace frame

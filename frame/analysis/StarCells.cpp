/*
 * Turns peaks above a threshold into brightest-first log-signals, and sizes the cell grid whose
 * Fill and ForEachNear rely on CellOf and CellRange to stay within its bounds.
 */
#include "frame/analysis/StarCells.h"

#include "frame/ImageFrame.h"

#include <algorithm>

namespace frame {

SelectedStars SelectStars(ColumnView<double> xs, ColumnView<double> ys, ColumnView<double> peaks, int count,
                          double threshold)
{
    SelectedStars sel;
    for (int i = 0; i < count; ++i)
        if (const double peak = peaks[i]; peak > threshold) {
            sel.x.push_back(xs[i]);
            sel.y.push_back(ys[i]);
            // A negative threshold lets negative peaks in; the clamp gives them log-signal 0.
            sel.s.push_back(std::log(std::max(peak, 0.0) + 1));
        }
    sel.mark.assign(sel.s.size(), 0.0);
    CImageFrame::SortDescendingWith2(sel.s.data(), sel.x.data(), sel.y.data(), sel.Size());
    return sel;
}

StarCellGrid::StarCellGrid(const CImageFrame& f, int stars)
{
    // For 100 stars on 1000 rows, g = trunc(sqrt(20) + 1) = 5, so cells are 200 px high and rows =
    // 5 + 3 = 8.
    const int g = static_cast<int>(std::trunc(std::sqrt(static_cast<double>(std::max(stars, 0) / 5)) + 1));
    cellH = std::max(static_cast<double>(f.m_nRows / g), 5.0);
    cellW = std::max(static_cast<double>(f.m_nCols / g), 5.0);
    rows = static_cast<int>(std::trunc(f.m_nRows / cellH + 3));
    cols = static_cast<int>(std::trunc(f.m_nCols / cellW + 3));
}

int StarCellGrid::CellOf(double x, double y) const
{
    const double i = std::trunc(y / cellH), j = std::trunc(x / cellW);
    // The negated test also sends NaN to -1, before the casts to int.
    if (!(i >= 0 && i < rows && j >= 0 && j < cols))
        return -1;
    return static_cast<int>(i) * cols + static_cast<int>(j);
}

void StarCellGrid::CellRange(double lo, double hi, double size, int count, int& from, int& to) const
{
    const double a = std::trunc(lo / size) - 1, b = std::trunc(hi / size) + 1;
    from = static_cast<int>(std::max(a, 0.0));
    // A range wholly off the grid leaves to below from, so the caller's loop does nothing.
    to = static_cast<int>(std::min(b, static_cast<double>(count - 1)));
}

} // namespace frame

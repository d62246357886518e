#pragma once
// The cell grid of the peak-pair search (CImageFrame::BinPointsIntoCells,
// CImageFrame::FindPeakPairsAtAngle): per cell, first index
// trunc(x / cellSize) and second trunc(y / cellSize), a count and up to
// capacity peaks, and a partner counter per stored peak.
#include <cstddef>
#include <vector>

namespace frame {

struct PeakCellGrid {
    // An empty grid of cellsX × cellsY cells of cellSize px holding up to
    // capacity peaks each; counts and partner counters 0. Sizes below 0
    // count as 0.
    PeakCellGrid(int cellsX, int cellsY, int capacity, double cellSize);

    int cellsX = 0, cellsY = 0, capacity = 0;
    double cellSize = 1;
    std::vector<int> count;                // per cell
    std::vector<double> x, y, value;       // per stored peak
    std::vector<int> partners;             // per stored peak

    std::size_t Cell(int i, int j) const { return static_cast<std::size_t>(i) * static_cast<std::size_t>(cellsY) + static_cast<std::size_t>(j); }
    std::size_t Slot(int i, int j, int k) const { return Cell(i, j) * static_cast<std::size_t>(capacity) + static_cast<std::size_t>(k); }
};

} // namespace frame

#pragma once
// The brightest pixel of a rectangular cell by physical value: the grid
// scans of bright-point registration and of star detection share it.
class CImageFrame;

namespace frame {

// The cell's brightest pixel, its row, column and physical value; found is
// false when no value is strictly above -1e39 (NaN values never are).
struct CellPeak {
    bool found = false;
    int row = 0;
    int col = 0;
    double value = 0;
};

// The first pixel of rows r0 .. r1 - 1 and columns c0 .. c1 - 1 (scanning
// rows, columns inside rows) whose physical value (as GetPixel gives it) is
// strictly above every earlier one, starting from -1e39. Both ranges must be
// non-empty and inside a frame with pixels; otherwise none is found.
CellPeak CellMaximum(const CImageFrame& f, int r0, int r1, int c0, int c1);

} // namespace frame

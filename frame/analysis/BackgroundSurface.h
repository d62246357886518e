#pragma once
// The background surface fits behind CImageFrame::FitBackgroundSurface and
// FitBackgroundSurfaceInRectangle, open to the benchmark that compares the
// source-point search with the plain fits it is made of.
class CImageFrame;

namespace frame {

// Which surface fit to run.
enum class SurfaceRegion {
    WholeFrame, // 80 × 80 cells over the frame
    Rectangle,  // the rectangle of the first two marked objects
};

// What one surface fit did: the trial fits solved (more than 6 equations)
// and the cells that ended with a model.
struct SurfaceFitCounts {
    long long solves = 0;
    int cells = 0;
    int validCells = 0;
};

// Runs the fit as the members do; returns what it did (all 0 when nothing
// was changed).
SurfaceFitCounts FitSurface(CImageFrame& frame, SurfaceRegion region);

} // namespace frame

#pragma once
// The frame steps of the photometry run over the dialog's file list: the
// calibration of each frame with the dark and the flat of the libraries that
// suit it, and the finding of the run's stars on it, placed by their pattern
// or, on a turning field, carried over by a fit to the reference stars. The
// view implements PhotometryRunHost and keeps the run's states and dialog.
#include "measure/PhotometryCalibration.h"

#include <string>
#include <vector>

class CImageFrame;
class CProperties;

namespace ops {

// Stars detected for the marks of a new photometry dialog, the reference
// stars of a turning field, and the stars matched to them on each frame.
inline constexpr int kPhotometryDefaultMarks = 10;
inline constexpr int kPhotometryReferenceStars = 20;
inline constexpr int kPhotometryMatchedStars = 100;

// What the steps use of the view.
class PhotometryRunHost {
public:
    virtual ~PhotometryRunHost() = default;
    // The frame just opened for the run.
    virtual CImageFrame& CurrentFrame() = 0;
    virtual CProperties& Settings() = 0;
    virtual void Redraw() = 0;
};

// The run's stars as the dialog took them at Start (arrays not owned).
struct PhotometryRunStars {
    const int* startX = nullptr;  // marked positions [px], truncated
    const int* startY = nullptr;
    const int* radius = nullptr;  // aperture radii [px]
    int stars = 0;                // entries of the three arrays
    const int* linkPrimary = nullptr; // companion links, links entries each
    const int* linkCompanion = nullptr;
    int links = 0;
    const int* refX = nullptr;    // kPhotometryReferenceStars reference stars of a turning field
    const int* refY = nullptr;
    bool fieldRotates = false;
    bool apertureCentring = false;
};

// The count brightest stars the field identifier detects on frame, their
// columns and rows; (-1, -1) for the places it found no star for.
void DetectBrightestStars(CImageFrame& frame, CProperties& settings, int count, std::vector<int>& columns,
                          std::vector<int>& rows);

// Subtracts the dark (divides by the flat) of the library index that suits
// the current frame best, when one is chosen and opens (codes 0 and 21), and
// redraws; then appends the choice to the photometry log, libraryField being
// the library text as the dialog holds it.
void CalibrateRunFrame(PhotometryRunHost& host, measure::CalibrationKind kind, const measure::LibraryIndex& index,
                       const std::string& libraryField);

// Marks the run's stars on the current frame. A fixed field: the pattern
// placement of the start positions (CImageFrame::PlaceStarPattern). A
// turning field: the kPhotometryMatchedStars brightest stars matched to the
// reference stars, an affine fit of the matched ones, the start positions
// carried through it (with centring, onto the centroid above the median
// where there is one) and the companion links. Returns whether the stars
// were found: any marked by the pattern, more than 3 matched on a turning
// field (the marks are left as they were otherwise).
bool FindRunStars(PhotometryRunHost& host, const PhotometryRunStars& run);

} // namespace ops

#pragma once
// CFieldIdentifier: the working object of one field identification. A caller
// makes one on its stack for one frame and the view's settings block, uses it
// for one job and destroys it. It detects the stars of the frame (one
// candidate per cell of a 20 x 20 grid, brightest first), takes the frame's
// measured objects as the image stars of an identification, and identifies
// the field against the catalogue extract (IdentifyField). It owns every
// array it allocates; the frame and the settings block are only held.
//
// Detection (DetectStars) lives in catalog/StarDetection.cpp; construction,
// destruction and TakeMeasuredStars in catalog/FieldIdentifier.cpp.
#include "frame/ImageFrame.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class CProperties;
namespace platform { class CProgressTracker; }

namespace catalog {

class CFieldIdentifier {
public:
    // Detection keeps room for this many stars; entries past the last star
    // found hold column and row -1.
    static constexpr int kDetectionCapacity = 10000;
    // The detection grid: kDetectionGrid x kDetectionGrid cells.
    static constexpr int kDetectionGrid = 20;
    // Brightness of a plateau star that re-centred onto an earlier one.
    static constexpr double kDuplicateBrightness = -1e39;

    // Keeps frame and settings (neither may be null); n = the settings'
    // `m_nFrameStars`, m = `m_nCatalogStars` (negative values count as 0);
    // allocates the vote table (148 x n x m ints, one zeroed block), the
    // chosen-star table (148 x n) and the n image-star positions; copies the
    // identification's residual limit and fewest stars. Throws
    // std::bad_alloc when memory is short.
    CFieldIdentifier(CImageFrame* frame, CProperties* settings);
    virtual ~CFieldIdentifier();
    CFieldIdentifier(const CFieldIdentifier&) = delete;
    CFieldIdentifier& operator=(const CFieldIdentifier&) = delete;

    // Finds the stars of the frame: per cell of the 20 x 20 grid (rows
    // trunc(k · rows / 20) up to trunc((k + 1) · rows / 20), columns alike;
    // empty cells are skipped) the first brightest pixel (Y0, X0) by
    // GetPixel, kept when 1 < Y0 < rows - 3 and 1 < X0 < columns - 3 and it
    // is strictly above its eight neighbours, or, with the settings'
    // `m_bUseOverexposed`, at least each of them (a plateau when one equals
    // it). Brightness: the smallest neighbour when both scales of the
    // settings are below 10 "/px, else the peak. Plateau stars are re-centred
    // by GrowPlateau; one that lands on an earlier plateau star gets
    // kDuplicateBrightness and stays. With `m_bVeryManyStars` the brightness
    // becomes the sum of (pixel - the frame's physical sample mean) over a
    // re-centred disc of radius 20 (0 near the edge, when the re-centring
    // fails or the sum is not above 0). Finally the stars are sorted by
    // brightness, largest first, equal ones in cell order.
    //
    // Results in m_pDetCol, m_pDetRow, m_pDetBrightness (replaced on every
    // call, kDetectionCapacity entries); sets m_dCellWidth, m_dCellHeight.
    // tracker may be null (no progress, no abort); otherwise it is stepped
    // before each cell to (cells done / 400) · share / total. Returns 0, or
    // 21 when the user pressed Abort (the stars found so far stay, unsorted).
    int DetectStars(platform::CProgressTracker* tracker, double share, double total);

    // Takes the x and y of the frame's measured objects with x > 0, in list
    // order, into m_pImageX and m_pImageY until n are taken or the list
    // ends; n (m_nImageStars) becomes the number taken.
    void TakeMeasuredStars();

    // Identifies the field against the catalogue extract: defined with the
    // star-pair voting and plate solution, which is not part of the program
    // yet. Results: 0 empty extract, 21 stopped by the user, 1 otherwise.
    int IdentifyField(double scaleX, double scaleY, int markRadius, bool quiet,
                      platform::CProgressTracker* tracker, double sortShare, double pass1Share,
                      double pass2Share, double total, double start);

    // Re-centres a plateau (a flat-topped, saturated star image) that
    // contains (row, col): from the start pixel walks up, down, left and
    // right (at most 100 steps each, up to row 2 / rows - 4 and column 2 /
    // columns - 4) over pixels equal to it, takes the midpoints, walks once
    // more from there, and finishes with CentroidInCircle (background 0,
    // radius the larger extent of the second walks). On a centroid, row and
    // col become its position truncated toward zero and brightness its
    // summed signal; without one (circle at the frame edge, zero sum, a
    // centroid that is not finite) row and col become the walks' midpoint
    // and brightness stays.
    void GrowPlateau(int& row, int& col, double& brightness) const;

    // Sorts the first count detected stars by brightness, largest first;
    // equal brightness keeps its order, NaN sorts last. Columns and rows
    // move with their brightness.
    void SortDetectedStars(int count);

    // Vote of image star i for catalogue star j in rotation class c.
    int& Vote(int c, int i, int j)
    {
        return m_votes[(static_cast<std::size_t>(c) * static_cast<std::size_t>(m_nAllocatedImageStars) +
                        static_cast<std::size_t>(i)) *
                           static_cast<std::size_t>(m_nAllocatedCatalogStars) +
                       static_cast<std::size_t>(j)];
    }
    // Catalogue star chosen for image star i in class c; -1 for none.
    int& Best(int c, int i)
    {
        return m_best[static_cast<std::size_t>(c) * static_cast<std::size_t>(m_nAllocatedImageStars) +
                      static_cast<std::size_t>(i)];
    }

    // ======== Fields ========================================================

    CImageFrame* m_pFrame = nullptr;           // frame worked on (not owned)
    CProperties* m_pSettings = nullptr;        // settings block (not owned)
    std::vector<double> m_pImageX, m_pImageY;  // image stars [px], n each; filled by TakeMeasuredStars
    std::vector<std::int32_t> m_pPairFirst, m_pPairSecond; // catalogue star indexes of each pair
    std::vector<std::int32_t> m_pDistanceIndex; // bucket index into the sorted pairs
    CatalogStarColumns m_catalog;              // extract records at the frame epoch
    std::vector<double> m_pXi, m_pEta;         // standard coordinates of the catalogue stars [arcsec]
    std::vector<double> m_pPairDistance2;      // squared separation of each pair [arcsec²]
    std::int32_t m_nImageStars = 0;            // n
    std::int32_t m_nCatalogStars = 0;          // m
    std::vector<std::int32_t> m_votes;         // [148][n][m] as allocated, one block (Vote)
    std::vector<std::int32_t> m_best;          // [148][n] as allocated (Best)
    double m_dMaxResidual = 0;                 // the settings' `m_dIdentMaxResidual` [px]
    std::vector<double> m_pPairAngle;          // direction of each pair, 0 to 180 degrees
    std::vector<std::int32_t> m_pDetCol, m_pDetRow; // detected stars; -1 past the last one
    std::vector<double> m_pDetBrightness;      // brightness of each detected star
    double m_dCellHeight = 0, m_dCellWidth = 0; // rows / 20 and columns / 20 (DetectStars)
    std::int32_t m_nClasses = 0;               // rotation classes, 148
    std::int32_t m_nMirrorOffset = 0;          // first class of the mirror image, 74
    double m_dClassWindow = 0;                 // 5 degrees
    double m_dAngleOrigin = 0;                 // 0 degrees
    double m_dAngleSpan = 0;                   // 180 degrees
    std::int32_t m_nMinStars = 0;              // the settings' `m_nIdentMinStars`
    std::int32_t m_nAllocatedImageStars = 0;   // n as allocated (the vote table's second dimension)
    std::int32_t m_nAllocatedCatalogStars = 0; // m as allocated (the vote table's third dimension)
    double m_dImageCentreRa = 0, m_dImageCentreDec = 0; // frame centre after an identification
    std::array<double, 4> m_dCornerRa{}, m_dCornerDec{}; // frame corners after an identification
    std::int32_t m_bIdentified = 0;            // 1 when the last IdentifyField identified the field
};

} // namespace catalog

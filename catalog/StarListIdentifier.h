#pragma once
// CStarListIdentifier: ties the current frame to a fixed list of star
// positions in a text file of the DataFolder, without a catalogue extract.
// Three measured stars of the frame stand for three chosen list stars; the
// affine map from list coordinates to pixels through them predicts every list
// star on the frame, and each prediction is centred on the star image and
// marked. The developer commands make one on their stack for the current
// frame and the settings, call TakeMeasuredStars, then IdentifyByList or
// IdentifyByThreeStars. It shares the taking of measured stars, the sort of
// detections and the inverse projection with CFieldIdentifier.
#include "frame/ImageFrame.h"

#include <cstdint>
#include <string>
#include <vector>

class CProperties;

namespace catalog {

class CStarListIdentifier {
public:
    // The list of IdentifyByList: lines read and the list lines of the
    // basis stars (for image stars 0, 1, 2).
    static constexpr const char* kListFile = "bhabl3a.txt";
    static constexpr int kListLines = 264;
    static constexpr int kListBasis[3] = {0, 1, 2};
    // The list of IdentifyByThreeStars.
    static constexpr const char* kThreeStarFile = "z09653.con";
    static constexpr int kThreeStarLines = 805;
    static constexpr int kThreeStarBasis[3] = {563, 53, 88};
    // Disc radius of the centroids [px] and the lowest pixel value that
    // counts in them (physical units).
    static constexpr double kCentroidRadius = 50;
    static constexpr double kCentroidLevel = 90;
    // Detection of DetectStarsFromCentre: a kDetectionGrid x kDetectionGrid
    // grid, one star per cell.
    static constexpr int kDetectionGrid = 10;
    static constexpr int kDetectionCapacity = 100;

    // Keeps frame and settings (neither may be null); n = the settings'
    // `m_nFrameStars`, m = `m_nCatalogStars` (negative values count as 0);
    // the angle constants of CFieldIdentifier; copies the identification's
    // residual limit and fewest stars; n image-star positions.
    CStarListIdentifier(CImageFrame* frame, CProperties* settings);
    virtual ~CStarListIdentifier();
    CStarListIdentifier(const CStarListIdentifier&) = delete;
    CStarListIdentifier& operator=(const CStarListIdentifier&) = delete;

    // Replaces the detection arrays by fresh ones of kDetectionCapacity
    // entries, then takes the x and y of the frame's measured objects with
    // x > 0, in list order, until n are taken or the list ends. n stays;
    // m_nTakenStars says how many were taken.
    void TakeMeasuredStars();

    // Marks the stars of kListFile: reads its kListLines lines (x, y in the
    // list's plane) into the catalogue columns (RA and Dec columns hold the
    // list coordinates) and the standard coordinates, maps them through the
    // basis lines 0, 1, 2, empties the frame's measured and marked objects,
    // and marks the centroid (CentroidAboveLevel, radius kCentroidRadius;
    // the prediction itself when there is none) of every prediction on the
    // frame with radius markRadius. Writes the partial-frame file of the
    // marks, then reports: with a residual limit above 0 "%d звезд
    // отождествлено..." with 3 stars, the scales (not computed: 0), Gamma
    // and Theta, unless quiet; with a limit of 0 or below "Звездное поле не
    // отождествлено." quiet or not. scaleX and scaleY are not read.
    // A missing or short list, fewer than three measured stars taken, or a
    // basis that maps to no finite position: "Звездное поле не
    // отождествлено." and nothing changes. A partial-frame file that cannot
    // be written raises platform::FileError after the marks are made.
    void IdentifyByList(double scaleX, double scaleY, int markRadius, std::uint8_t quiet);

    // Marks the stars of kThreeStarFile (kThreeStarLines lines, basis lines
    // 563, 53, 88): every centroid that lies on the frame, or, without a
    // centroid, the prediction when it lies on the frame; no report, no
    // partial-frame file, the catalogue columns untouched. The scales and
    // the flag are not read. Failures as IdentifyByList.
    void IdentifyByThreeStars(double scaleX, double scaleY, int markRadius, std::uint8_t quiet);

    // Centroid of the disc of radius r about (x, y): per row offset i from
    // trunc(-r) while i < trunc(r + 1), the columns j from trunc(-s) while
    // j < trunc(s), s = sqrt(max(0, r² - i²)); the pixel (row trunc(y + i),
    // column trunc(x + j)) weighs its physical value, 0 below
    // kCentroidLevel, at the unrounded (x + j, y + i); no background is
    // subtracted. Returns 1 with cx, cy and the sum of weights; 0 and
    // nothing written when the disc reaches within a pixel of the edge
    // (trunc(x - r) <= 0, trunc(y - r) <= 0, trunc(x + r) >= columns - 1,
    // trunc(y + r) >= rows - 1), for a position or radius that is not
    // finite or a negative radius, and when the weights sum to 0.
    int CentroidAboveLevel(double x, double y, double r, double& cx, double& cy, double& sum) const;

    // A reduced detection (uncalled by the program): per cell of the
    // kDetectionGrid x kDetectionGrid grid (cells of rows / 10 by columns /
    // 10 px, kept in m_dCellHeight and m_dCellWidth) the first brightest
    // pixel, kept when 1 < row < rows - 3 and 1 < column < columns - 3 and
    // strictly brighter than its eight neighbours, measured by its distance
    // from the frame centre; sorted by that measure, largest first. The
    // detection arrays are replaced (kDetectionCapacity entries, -1 past the
    // last star).
    void DetectStarsFromCentre();

    // The exchange sort ascending (uncalled by the program): equal keys keep
    // their order and a NaN key stays where the passes leave it; ints1, ints2
    // and doubles move with their key (each may be null).
    static void SortAscending(double* key, int* ints1, int* ints2, double* doubles, int count);

    // ======== Fields ========================================================

    CImageFrame* m_pFrame = nullptr;           // frame worked on (not owned)
    CProperties* m_pSettings = nullptr;        // settings block (not owned)
    std::vector<double> m_pImageX, m_pImageY;  // image stars [px], n each; filled by TakeMeasuredStars
    CatalogStarColumns m_catalog;              // IdentifyByList's list (list coordinates in Ra, Dec)
    std::vector<double> m_pXi, m_pEta;         // list coordinates of IdentifyByList's stars
    std::int32_t m_nImageStars = 0;            // n
    std::int32_t m_nCatalogStars = 0;          // m
    double m_dMaxResidual = 0;                 // the settings' `m_dIdentMaxResidual` [px]
    std::vector<std::int32_t> m_pDetCol, m_pDetRow; // detected stars; -1 past the last one
    std::vector<double> m_pDetBrightness;      // measure of each detected star
    double m_dCellHeight = 0, m_dCellWidth = 0; // rows / 10 and columns / 10 (DetectStarsFromCentre)
    std::int32_t m_nClasses = 0;               // rotation classes, 148
    std::int32_t m_nMirrorOffset = 0;          // first class of the mirror image, 74
    double m_dClassWindow = 0;                 // 5 degrees
    double m_dAngleOrigin = 0;                 // 0 degrees
    double m_dAngleSpan = 0;                   // 180 degrees
    std::int32_t m_nMinStars = 0;              // the settings' `m_nIdentMinStars`
    std::int32_t m_nTakenStars = 0;            // image stars the last TakeMeasuredStars took

private:
    // The affine map x = a0 X + a1 Y + a2, y = b0 X + b1 Y + b2 from list
    // coordinates to pixels through the list lines basis[0..2] and image
    // stars 0, 1, 2. False when fewer than three stars were taken or the map
    // is not finite.
    bool SolveBasis(const std::vector<double>& listX, const std::vector<double>& listY, const int basis[3],
                    double a[3], double b[3]) const;
    // Marks the predictions of the list on the frame (see the two
    // identifications); predictionOnFrame: IdentifyByList's test of the
    // prediction before its centroid.
    void MarkPredictions(const std::vector<double>& listX, const std::vector<double>& listY, const double a[3],
                         const double b[3], int markRadius, bool predictionOnFrame);
};

// Reads the first `lines` lines of a star list (two numbers per line, the x
// and y of one star in the list's plane) from path into x and y. Returns
// false, with x and y emptied, when the file cannot be opened or ends before
// the last of those lines begins.
bool ReadStarList(const std::string& path, int lines, std::vector<double>& x, std::vector<double>& y);

} // namespace catalog

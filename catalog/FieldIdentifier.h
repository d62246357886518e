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
#include <string>
#include <vector>

class CProperties;
namespace platform { class CProgressTracker; }

namespace catalog {

// Pieces shared by the identifiers of a frame (CFieldIdentifier and
// CStarListIdentifier).

// Copies the x and y of the frame's measured objects with x > 0, in list
// order, into x[] and y[] until limit stars (at most the arrays' sizes) are
// taken or the list ends; returns the number taken.
int TakeMeasuredStarPositions(const CImageFrame& frame, int limit, std::vector<double>& x,
                              std::vector<double>& y);

// Sorts the first count detected stars by brightness, largest first; equal
// brightness keeps its order, NaN sorts last. Columns and rows move with
// their brightness. count is limited to the arrays.
void SortDetectionsByBrightness(std::vector<std::int32_t>& col, std::vector<std::int32_t>& row,
                                std::vector<double>& brightness, int count);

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

    // Identifies the field against the catalogue extract `vyb3.bin` in the
    // DataFolder, with no hint but the scales scaleX, scaleY ["/px], at any
    // rotation, direct or mirrored. Reads the extract at the frame epoch
    // (stored start time plus the settings' clock correction; a time of
    // 00:00:00 or a zero date part means undated, no proper motion), cuts
    // an extract of 1000 records or more to its brightest 100..400 by
    // bisection, sorts those by magnitude, projects every star about the
    // extract centre, pairs the first m, votes image pairs against catalogue
    // pairs of similar length over 148 rotation classes, solves the
    // inverse plate constants with rejection of the worst star, and takes a
    // plate that passes the acceptance only when its matches could not
    // arise by chance (VerifyTrial). With the
    // settings' `m_bNewScale` it searches the scale: trials t = 0..99, each
    // with the factor 1 - 0.01 t and radial term +t, then 1 + 0.01 t and -t.
    // The outcome of the trials is left in m_trial; CompleteIdentification
    // then hands it to the frame.
    //
    // tracker must not be null; sortShare, pass1Share, pass2Share and total
    // are the caller's time estimates, start the progress already reached.
    // Results: 0 when the extract holds no record or is missing (nothing
    // changes); 21 when the user pressed Abort (working arrays freed, frame
    // and settings unchanged); 1 otherwise, identified or not
    // (m_bIdentified tells).
    int IdentifyField(double scaleX, double scaleY, int markRadius, bool quiet,
                      platform::CProgressTracker* tracker, double sortShare, double pass1Share,
                      double pass2Share, double total, double start);

    // ---- The steps of IdentifyField (catalog/FieldIdentification.cpp) ----
    // Each works on the identifier's arrays; what they hand each other
    // besides is in one IdentificationWork.
    struct IdentificationWork;

    // Reads the extract into m_catalog at the frame epoch: RA [h] and Dec
    // [deg] moved by their proper motions from the record's epoch to the
    // frame's start time plus the settings' clock correction (a time of
    // 00:00:00 or a zero date part: undated, no motion). Resets m_trial and
    // sets its record count and modified Julian date (-1 undated). Returns
    // the number of records; 0 for a missing or empty extract, when nothing
    // is changed.
    int ReadExtractAtFrameEpoch();
    // The middle of the extract's RA and Dec ranges into m_trial.centreRa
    // [h, 0..24) and centreDec [deg], RAs taken about the first star's.
    void FindExtractCentre(int N);
    // Of an extract of 1000 records or more, moves the brightest (Mag1 below a
    // threshold bisected until 101..399 are below it) to the front, in
    // order; returns their count. A smaller extract is left: returns N.
    int CutToBrightest(int N);
    // The standard coordinates m_pXi, m_pEta ["] of every extract star about
    // the extract centre (gnomonic projection, 206265 "/rad); a star 90
    // degrees or more away gets not a number.
    void ProjectExtract(int N);
    // The pairs of the first m = min(m, N) catalogue stars: their stars,
    // squared separations, angles, sorted by length (progress to
    // start + sortShare / total), and the bucket index into them. Sets the
    // sizes of w and m_nCatalogStars. Returns 0, or 21 when the user pressed
    // Abort.
    int BuildPairTable(int N, IdentificationWork& w);
    // Zeroes the rows of the vote table that may hold votes of an earlier
    // identification with this object.
    void ClearCarriedVotes();
    // The orientation window of the settings (`m_bUseOrientation`, not with a
    // scale search): pair angle differences within the tolerance of
    // 180 - `m_dTheta`, split in two at 0 and 180 degrees.
    void SetOrientationWindow(IdentificationWork& w) const;
    // Allocates the voting's tables for w's sizes.
    void PrepareVoting(IdentificationWork& w) const;
    // One run's image pairs: the image stars moved by the radial term, each
    // pair's length and angle at the scale factor f, the walk of catalogue
    // pairs of similar length (within 1 % in length), then ClassifyWalks.
    void WalkImagePairs(IdentificationWork& w, double f, int coefficient);
    // The rotation classes of each catalogue pair of each walk, both
    // orientations, marked when the orientation window leaves them out.
    void ClassifyWalks(IdentificationWork& w);
    // The first pass: every image pair votes for the catalogue stars of the
    // pairs of its walk in their two classes; with the votes the second pass
    // of the previous run left, each image star chooses per class the
    // catalogue star of most votes (Best). Progress from base by
    // pass1Share / total. Returns false when the user pressed Abort.
    bool VoteAndChoose(IdentificationWork& w, double base);
    // The second pass: an image pair whose two stars chose the two stars of
    // a catalogue pair of its walk in the same class votes for them again
    // (carried to the next run's first pass). Returns false on Abort.
    bool ConfirmChoices(IdentificationWork& w, double base);
    // The class in which most image stars have a choice of 3 votes or more
    // (107 when none has); the choices below 3 votes become -1. Sets
    // w.flags to the image stars identified in it and their count.
    int ChooseWinningClass(IdentificationWork& w, int& identified);
    // The inverse plate constants (x = c0 + c1 xi + c2 eta, y = d0 + ...)
    // of the identified stars, dropping the star of the largest residual
    // while it exceeds the residual limit and more than 3 stars were solved.
    // Returns the largest residual U [px] (the limit + 1 for a solution that
    // is not a number); solved = the stars of the last solution.
    double FitWithRejection(IdentificationWork& w, int winner, int& identified, int& solved, double c[3],
                            double d[3]);
    // The forward plate constants from the measured positions of the stars
    // still identified, with the scales mx, my and the non-orthogonality
    // gamma, into m_trial.
    void SolveForward(IdentificationWork& w, int winner);
    // The acceptance rule of a plate: at least `m_nIdentMinStars` solved,
    // |mx / my - 1| <= 1.1 and |gamma| <= 5 degrees. A plate that passes is
    // verified (VerifyTrial) before it ends the search.
    bool IsPlausiblePlate(int solved) const;
    // The check of a trial that passed the acceptance: could its matches
    // have arisen by chance? The catalogue candidates (the first m, brightest
    // first) no fainter than the faintest star of the fit (the cut) that the
    // inverted forward solution puts on the frame are the predictions; one
    // is matched when an image star lies within the residual limit r of it.
    // By chance each prediction meets one of the n image stars with
    // p = 1 - exp(-n pi r^2 / A), A the frame's area. The six constants take
    // kFreeMatches (3) stars exactly: the chance is
    // P(X >= matched - 3), X ~ Binomial(predicted - 3, p), times the pair
    // correspondences the runs so far have tried (each a chance to meet a
    // coincidence). The trial passes when the odds against chance are at
    // least kMinimumOdds, 10^6 : 1. The counts and the chance go to m_trial.
    bool VerifyTrial(IdentificationWork& w, int winner);
    // Measured on real pictures and synthetic fields searched from wrong
    // scales (tests: IdentificationCheck, RealFrameIdentification): with
    // the correspondences of all runs, odds of 10^5.6 to 10^6.8 end no
    // search on a wrong field and refuse the fewest right ones; lower odds
    // take plates of the right centre but a scale 1 - 2 % off, whose matches
    // near the centre look as unlikely as a sparse right field's.
    static constexpr double kMinimumOdds = 1e6;
    static constexpr int kFreeMatches = 3;
    // What the check saw of a trial it judged: the record from which its
    // rule is calibrated on frames of known fields.
    struct CheckedTrial {
        int runs = 0;                   // runs made before this one
        int predicted = 0, matched = 0; // the check's counts
        int imageStars = 0;             // n
        double p = 0;                   // chance of one prediction meeting an image star
        double chance = 1;              // P(X >= matched - 3), X ~ Binomial(predicted - 3, p)
        double runHypotheses = 0;       // pair correspondences this run tried
        double hypotheses = 0;          // those of every run so far, this one's included
        double a[3] = {0, 0, 0}, b[3] = {0, 0, 0}; // its forward constants
        double mx = 0, my = 0;          // its scales ["/px]
        double centreRa = 0, centreDec = 0; // the tangent point [h], [deg]
    };
    // When not null, every trial the check judges is added here.
    std::vector<CheckedTrial>* m_pCheckedTrials = nullptr;
    // The odds the check asks for; a calibration sets them out of reach to
    // see every trial a search makes.
    double m_dMinimumOdds = kMinimumOdds;
    // P(X >= matched) for X binomial with `predicted` draws of probability p:
    // the chance that `matched` or more of `predicted` random places meet a
    // detection. 1 for matched <= 0.
    static double ChanceOfMatches(int predicted, int matched, double p);
    // One run at scale factor f and radial term coefficient: walks, both
    // voting passes, the class, the fits, the acceptance and its check; the
    // outcome in m_trial (identified when U < the residual limit and the
    // check passed; a refused run has U = the limit + 1). Returns false on
    // Abort.
    bool RunTrial(IdentificationWork& w, double f, int coefficient, int runIndex);
    // The runs: one without the settings' `m_bNewScale`; with it trials
    // t = 0..99, each f = 1 - 0.01 t with +t, then 1 + 0.01 t with -t, up to
    // the first run not above the residual limit. Returns 0, or 21 on Abort.
    int SearchScale(IdentificationWork& w);
    // Frees the pair table, and the projections when asked.
    void FreePairTable(bool projections);

    // What the trials of IdentifyField found, for the results step.
    struct TrialOutcome {
        bool identified = false;        // the last run had U < the residual limit
        int winner = 107;               // winning rotation class
        int identifiedCount = 0;        // image stars still identified in it
        std::vector<std::uint8_t> flags; // per image star: 1 = identified
        int trial = 0;                  // t of the last run
        double scaleFactor = 1;         // its scale factor f
        int radialCoefficient = 0;      // its radial term (+t, -t or 0)
        int runs = 0;                   // runs made (two per t at most)
        double residual = 0;            // U of the last run [px]
        double c[3] = {0, 0, 0};        // x = c[0] + c[1] xi + c[2] eta (inverse)
        double d[3] = {0, 0, 0};        // y = d[0] + d[1] xi + d[2] eta
        double a[3] = {0, 0, 0};        // xi = a[0] + a[1] x + a[2] y (forward, arcsec)
        double b[3] = {0, 0, 0};        // eta = b[0] + b[1] x + b[2] y
        double mx = 0, my = 0, gamma = 0; // scales ["/px] and non-orthogonality [deg]
        double centreRa = 0, centreDec = 0; // extract centre (tangent point) [h], [deg]
        double mjd = -1;                // modified Julian date of the frame, -1 undated
        int catalogStars = 0;           // N, records of the extract
        int verifyPredicted = 0;        // the check of the last accepted run (VerifyTrial): stars predicted,
        int verifyMatched = 0;          // those that met an image star,
        double verifyChance = 1;        // and the chance of as many matches by accident
    };
    TrialOutcome m_trial;

    // The results step of an identification, after the trials
    // (catalog/FieldIdentificationResults.cpp). An identified field gives the
    // frame both plate-constant sets about the extract centre, a marked
    // object (radius markRadius) for every extract star predicted on the
    // frame (on a synthetic frame, the catalogue index of the measured object
    // within 0.5 px instead), its pointing, field bounds and known minor
    // planets; WCS cards when the settings ask for them; after a scale
    // search, the new scales, rotation and focal length in the settings.
    // Then, identified or not: the tracker reaches 1.0, the report is shown
    // (quiet: the answer file is written instead), the catalogue columns of
    // the extract go to the frame, and the result is 1.
    int CompleteIdentification(int markRadius, bool quiet, platform::CProgressTracker* tracker);

    // ---- The steps of CompleteIdentification (catalog/FieldIdentificationResults.cpp) ----
    // An identified field's solution into the frame: the marks (MarkPredictedStars),
    // both plate-constant sets, the scale after a search (TakeScaleFromSearch),
    // the bounds (SetFieldBounds), the known minor planets and the WCS cards
    // (WriteWcsCards). theta [deg] is the plate's rotation. Returns why the
    // WCS cards asked for were not written, empty when they were or none
    // were asked for.
    std::string GiveFrameTheSolution(int markRadius, bool quiet, double theta);
    // Every extract star predicted through the inverse constants (moved back
    // by the trial's radial term): marked when on the frame (radius
    // markRadius), or, on a synthetic frame, given to the nearest of the
    // first `measured` measured objects within 0.5 px; the star predicted
    // nearest to the frame centre gives the frame's pointing.
    void MarkPredictedStars(int markRadius, int measured);
    // After a scale search (`m_bNewScale`, then cleared): the scales, the
    // rotation theta and the focal length into the settings, truncated.
    void TakeScaleFromSearch(double theta);
    // The frame's extract centre and its RA and Dec range over the four
    // pixel corners through the forward constants.
    void SetFieldBounds();
    // SaveWcs when the settings ask for WCS cards. Returns why none were
    // written (WcsSaveReportText, or in quiet mode a file error's text),
    // empty when they were; a file error outside quiet mode is shown.
    std::string WriteWcsCards(bool quiet);
    // The identified field's report: its centre and corners on the sky into
    // m_dImageCentreRa .. m_dCornerDec, then the message box, or in quiet
    // mode the answer file; wcsNotWritten, when not empty, is added to it.
    void ReportIdentified(bool quiet, double theta, const std::string& wcsNotWritten);

    // Sky position of the standard coordinates xi, eta [arcsec] about the
    // centre raCentre [h], decCentre [deg]: the inverse tangent projection.
    // ra [h] is not brought into 0 .. 24 h; points more than 90 degrees in
    // RA from the centre (fields containing a pole) land in the right
    // hemisphere.
    static void StandardToEquatorial(double xi, double eta, double raCentre, double decCentre, double& ra,
                                     double& dec);

    // Marks the minor planets that earlier field searches left in folder +
    // "mpfmpc.bin" and that stood within an hour of the frame's modified
    // Julian date mjd (-1 for an undated frame: none): each moved along its
    // motion to the frame's time, placed through the frame's inverse plate,
    // snapped to the brightest pixel within the settings' aperture radius,
    // and marked and labelled with its name when it lies on the frame and no
    // label of that name is there yet. A missing file marks nothing.
    void LoadKnownMinorPlanets(double mjd, const std::string& folder);

    // Sorts the first count catalogue records by their main magnitude,
    // brightest first, all ten columns together; equal magnitudes keep their
    // order, NaN sorts last.
    void SortCatalogByMagnitude(int count);

    // Sorts the first count pairs by squared separation, smallest first,
    // carrying first, second and angle; equal ones keep their order. Steps
    // the tracker once to start + share when done. Returns 0, or 21 when the
    // user pressed Abort.
    int SortWithProgress(int count, platform::CProgressTracker* tracker, double start, double share);

    // Moves (x, y) along its radius from the frame centre (columns / 2,
    // rows / 2, real halves) from distance r to r + coefficient · r³ / 1e9;
    // the centre and coefficient 0 leave it unchanged.
    void CorrectRadialDistortion(double& x, double& y, double coefficient) const;

    // Re-centres a plateau (a flat-topped, saturated star image) that
    // contains (row, col): from the start pixel walks up, down, left and
    // right (at most 100 steps each, up to row 2 / rows - 4 and column 2 /
    // columns - 4) over pixels equal to it, takes the midpoints, walks once
    // more from there, and finishes with CentroidInCircle (background 0,
    // radius the larger extent of the second walks). On a centroid, row and
    // col become its position rounded to the nearest pixel and brightness its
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
    std::vector<std::uint8_t> m_votesCarried;  // [148][n] as allocated (as Best): 1 when that row of m_votes may hold votes
    double m_dMaxResidual = 0;                 // the settings' `m_dIdentMaxResidual` [px]
    double m_dAssumedScaleX = 0, m_dAssumedScaleY = 0; // the scales of the last IdentifyField ["/px]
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
    std::int32_t m_bAnswerNotWritten = 0;      // quiet: 1 when its answer file could not be written (shown)
};

} // namespace catalog

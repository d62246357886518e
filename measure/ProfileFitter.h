#pragma once
// CProfileFitter: the star-image measurement engine. This header holds the
// profile model with its analytic derivatives, the starting values, the damped
// Gauss-Newton passes with their convergence tests and column map
// (ProfileModel.cpp, ProfileFit.cpp), and the fit regions with the trail
// outline (FitRegions.cpp), and the measurement driver that ties them to a
// frame (Attach, Measure: MeasureDriver.cpp) with its records and logs
// (WriteRecord: RecordWriter.cpp, MeasurementRecord.h), and the halo
// subtraction around a bright star (HaloSubtraction.cpp).
//
// Coordinates: X is the column and Y the row of a pixel, both whole numbers
// for region pixels; the frame's pixels are read as GetPixel(row, column).
#include "astro/LeastSquares.h"

#include <cstdint>
#include <string>
#include <vector>

class CImageFrame;
class CProperties;
class ProfileGraphTarget;
namespace platform {
class File;
}

// The parameter vector of one fit of n stars (star 0 the primary, 1..n-1
// companions placed by separation and position angle), 5n + 3 entries in this
// index order j:
//   0..n-1        a_i    width (enters squared) [1/px in the power form]
//   n..2n-1       e_i    axis factor, scales the row offset (enters squared)
//   2n..3n-1      A_i    amplitude (enters squared) [sqrt of pixel value]
//   3n            bg     background common to all stars [physical value]
//   3n+1          k      cross term dx·dy common to all stars (not squared)
//   3n+2, 3n+3    x0, y0 the primary's centre [px]
//   3n+4..4n+2    rho_1..rho_{n-1}    separations [px of the aspect-corrected frame]
//   4n+3..5n+1    theta_1..theta_{n-1} position angles from +row towards +column [rad]
//   5n+2          b      profile exponent common to all stars (not squared)
// Entry 0 of rho and theta is not used.
struct ProfileParameters {
    int n = 1;
    std::vector<double> a, e, A, rho, theta;
    double bg = 0, k = 0, x0 = 0, y0 = 0, b = 1;

    // Sets the star count and sizes the per-star arrays (new entries 0).
    void Resize(int stars);
    // Number of parameters, 5n + 3.
    int Count() const { return 5 * n + 3; }
    // The parameter of index j (0 <= j < Count()).
    double& At(int j);
    double At(int j) const;
};

// What a parameter index stands for; `star` is the star it belongs to (0 for
// the common parameters).
enum class ProfileParameterKind { Width, Axis, Amplitude, Background, Cross, X0, Y0, Rho, Theta, Exponent };
ProfileParameterKind ProfileParameterKindOf(int j, int n, int* star = nullptr);

// Per-star work arrays, refilled by every model evaluation at one sample
// point: offsets dx_i, dy_i of the point from star i, sin and cos of theta_i,
// r2_i, the star's model value M_i, D_i = dM_i/dq_i and W_i = dq_i/dr2_i
// (0 in the power form), and, kept so that the derivatives need no further
// powers, q_i and P_i (q_i^-b in the power form, r2_i^b in the rational
// form).
struct ProfileWork {
    std::vector<double> dx, dy, sinTheta, cosTheta, r2, M, D, W, q, P;
    void Resize(int stars);
};

// Column map: for each parameter the column of the sigma vector that belongs
// to it. Slots start at 0 and a fixed parameter keeps 0, so a reader must
// look at the free flags too (`CProfileFitter::ParameterSigma` does).
struct ProfileColumnMap {
    int bg = 0, k = 0, x0 = 0, y0 = 0, b = 0;
    std::vector<int> a, e, A, rho, theta;
    // n entries in each array, every slot 0.
    void Reset(int stars);
};

// The fixed inputs of one fit.
struct ProfileFitSetup {
    int n = 1;                    // stars, at least 1
    double s = 1;                 // aspect factor: pixel width / height; only the companions' row offset uses it
    double exponent = 1;          // starting (or fixed) exponent b
    bool variableExponent = false;// b is fitted when set
    bool powerForm = true;        // A²(a²r2 + 1)^-b when set, else A² / (a² r2^b + 1)
    std::vector<double> x, y;     // starting positions of the n stars [px]
};

// The pixels a fit works on: column, row and physical value of each region pixel.
struct FitSamples {
    const double* x = nullptr;
    const double* y = nullptr;
    const double* v = nullptr;
    int count = 0;
};

// How the last run of fit passes ended.
enum class ProfileFitEnd {
    NotRun,               // no pass yet
    Converged,            // a pass converged with the counter below the limit
    IterationLimit,       // the counter reached the limit (also when the last pass converged there)
    NotFinite,            // a correction that is not a number: stopped at once
    DegenerateRegion,     // starting values not finite (equal values, empty region) or no more pixels than free parameters
    DivergedFromStart     // the first pass from the starting values diverged: every restart repeats it
};

// The state of one fit, owned by the measurement driver for one measurement:
// parameters, work arrays, free flags, the last correction, the sigmas, the
// column map, the solver, the iteration counter and the damping factor.
struct ProfileFitState {
    ProfileParameters p;
    ProfileWork work;
    std::vector<std::uint8_t> free;   // one byte per parameter index: 1 fitted, 0 held
    int nFree = 0;                    // c: the number of free parameters (columns)
    std::vector<double> delta;        // correction of the last pass, by column (c entries)
    std::vector<double> sigma;        // sigma per column, then the sigma of unit weight at c (c + 1 entries)
    ProfileColumnMap columns;
    astro::CLeastSquares solver;
    int nIterations = 0;              // passes of this measurement, restarts included
    double lambda = 0.5;              // damping factor
    bool converged = false;           // the last pass converged
    ProfileFitEnd end = ProfileFitEnd::NotRun;
};

// What `CProfileFitter::WriteRecord` records of one measurement.
struct MeasurementRecordInput {
    int recordType = 3;                 // 0 profile logs, 1 orvela.log, 3 no file (other values: no file)
    int iterations = 0;                 // passes of the fit; at least the limit = not measured
    int iterationLimit = 200;
    double x0 = -1, y0 = -1;            // the primary's fitted (or centroid) position [px]
    const ProfileFitState* fit = nullptr; // parameters, sigmas and free flags; null = not measurable
    const int* catalogIndex = nullptr;  // per star, copied into the rows (null: 0)
    int n = 1;                          // stars
    // variable exponent, elliptic, common A,B, floating aperture, power form
    std::uint8_t flags[5] = {0, 0, 0, 0, 0};
    const double* starX = nullptr;      // x[], y[], r[] of the stars as measured (null: 0)
    const double* starY = nullptr;
    const double* starR = nullptr;
    int offFrame = 0;                   // region pixels off the usable area
    double s = 1;                       // aspect factor
    FitSamples region;                  // the region with its pixel values (count 0 when never read)
};

class CProfileFitter {
public:
    // Reads the pixel-to-sky matrix from const62.dt of the DataFolder
    // (ReadPixelToSky); iteration limit 200, nothing attached. Raises
    // platform::FileError when the file is missing or too short: the
    // program cannot measure star groups without it.
    CProfileFitter();
    // A fitter with the given pixel-to-sky matrix (row by row); no file read.
    explicit CProfileFitter(const double pixelToSky[4]);
    virtual ~CProfileFitter();
    CProfileFitter(const CProfileFitter&) = delete;
    CProfileFitter& operator=(const CProfileFitter&) = delete;

    // ---- Model ---------------------------------------------------------------

    // Fills the work arrays (sized for p.n) for the sample point (X, Y) and
    // returns the model value bg + sum of M_i. s is the aspect factor.
    //   dx_0 = X - x0, dy_0 = Y - y0; companions dx_i = dx_0 - rho_i sin theta_i,
    //   dy_i = dy_0 - rho_i cos theta_i · s;  r2_i = dx_i² + e_i² dy_i² + k dx_i dy_i;
    //   power form:    q = a² r2 + 1,   M = A² q^-b, D = -b A² q^(-b-1), W = 0;
    //   rational form: q = a² r2^b + 1, M = A² / q,  D = -A² / q²,       W = b a² r2^(b-1).
    // In the rational form at r2_i = 0 the limit is taken where the formula
    // has none: W_i = 0 for b < 1 (r2^(b-1) is infinite there), so that every
    // derivative product of the centre pixel is its limit 0.
    static double EvaluateModel(double X, double Y, const ProfileParameters& p, double s, ProfileWork& w,
                                bool powerForm);

    // Derivative of the model by parameter j at the point the work arrays
    // were last filled for (EvaluateModel first). Calls PowerFormDerivative or
    // RationalFormDerivative. The rho and theta derivatives take the
    // companion's row offset as rho cos theta without the aspect factor, so
    // they are exact only for s = 1.
    static double ModelDerivative(int j, const ProfileParameters& p, const ProfileWork& w, bool powerForm);
    static double PowerFormDerivative(int j, const ProfileParameters& p, const ProfileWork& w);
    static double RationalFormDerivative(int j, const ProfileParameters& p, const ProfileWork& w);

    // Parameter j -= lambda · delta[c].
    static void UpdateParameters(int j, int c, double lambda, const double* delta, ProfileParameters& p);

    // Convergence test of parameter j with its correction delta[c] and the
    // updated parameters: a_i, e_i relative |delta/value| < 1e-4; A_i, bg
    // |delta| < 0.01; k |delta/k| < 1e-4 relative to the current k (a zero k
    // never passes); x0, y0 |delta| < 0.001; rho, theta |delta| < 1e-4;
    // b |delta| < 0.01.
    static bool HasConverged(int j, int c, const double* delta, const ProfileParameters& p);

    // Stores column c in the slot of parameter j.
    static void RecordParameterColumn(int j, int c, int n, ProfileColumnMap& map);

    // Sum over the region of (model - value)².
    static double ResidualSum(const ProfileParameters& p, double s, bool powerForm, const FitSamples& region);

    // Mixed second derivative by forward difference: (dM/dj with parameter j2
    // raised by 1e-7 - dM/dj) / 1e-7 at (X, Y); 0 when j2 is bg.
    static double NumericDerivative(int j, int j2, double X, double Y, const ProfileParameters& p, double s,
                                    bool powerForm);

    // Adds d·0.1 to parameter j, d·10 when it is an amplitude, d·100 when bg.
    static void NudgeParameter(int j, double d, ProfileParameters& p);

    // True for 0, 2, 3 and 7: width, amplitude, background and exponent of a
    // one-star vector.
    static bool IsPhotometricParameter(int j);

    // ---- Fit -----------------------------------------------------------------

    // Sizes the state for setup.n stars, sets the free flags (all free, the
    // exponent only with a variable exponent), allocates the solver for the
    // region's pixels and every parameter (so any n fits its rows), zeroes
    // correction and sigmas, sets the counter to 0 and the damping to 0.5.
    void PrepareFit(const ProfileFitSetup& setup, int regionPixels, ProfileFitState& st) const;

    // Reallocates the solver for a rebuilt region of regionPixels pixels;
    // counter, damping and parameters stay.
    void ResizeRegion(int regionPixels, ProfileFitState& st) const;

    // Starting values from the region values and setup.x/y (see the
    // measurement's rules): b = exponent; x0, y0 = the first position; each
    // companion u = x_i - x_0, v = (y_i - y_0)/s, rho = sqrt(u² + v²),
    // theta = atan(u/v) (+pi when v < 0; 0 for a companion on the primary);
    // vmax from 0, vmin from 1e39 over the values, N = values above
    // (vmax + vmin)/2, rh = sqrt(N / 2pi); A = sqrt(vmax - vmin), e = 1,
    // a = sqrt((2^(1/b) - 1) / rh) (power) or sqrt(1 / rh^b) (rational);
    // k = 0, bg = vmin. Returns false when any value is not finite (a region
    // of equal values gives N = 0 and an infinite width).
    static bool SetStartingValues(const ProfileFitSetup& setup, const FitSamples& region, ProfileParameters& p);

    // One pass: counter + 1; the rows (derivatives of the free parameters in
    // increasing j, then model - value), the solve, p -= lambda·delta for
    // each free parameter, the convergence tests on the undamped delta;
    // when converged, the sigmas (Errors) if the counter is below the limit,
    // zeros otherwise. A correction beyond ±1e100 halves lambda and is
    // reported as divergence; a correction that is not finite is not applied.
    enum class PassResult { Converged, NotConverged, Diverged, NotFinite };
    PassResult RunFitPass(const FitSamples& region, double s, bool powerForm, ProfileFitState& st) const;

    // Runs passes until a pass converges or the counter reaches the limit.
    // fromStart sets the starting values first; otherwise the passes go on
    // from the current parameters (the floating aperture). A divergence
    // restarts from the starting values (counter and the halved lambda kept)
    // while the counter is below the limit. A correction that is not a
    // number, a region with no more pixels than free parameters, starting
    // values that are not finite, or a divergence of the very first pass
    // after the starting values (which every restart would repeat) end the
    // fit at once: the counter is set to the limit, so the fit counts as
    // failed, and `end` says why. Returns true when the fit succeeded
    // (counter below the limit).
    bool RunFitPasses(const ProfileFitSetup& setup, const FitSamples& region, bool fromStart,
                      ProfileFitState& st) const;

    // Clears the column map and gives each free parameter in increasing j its
    // column 0, 1, 2, ...
    static void BuildColumnMap(ProfileFitState& st);

    // Sigma of parameter j after the fit: the sigma of its column, 0 for a
    // fixed parameter (a fixed exponent has no sigma).
    static double ParameterSigma(const ProfileFitState& st, int j);

    // ---- Fit regions ---------------------------------------------------------
    // Region lists are cleared and filled from the first entry; count is their
    // size. Usable frame area for circles and trails: 0 <= x <= columns - 2,
    // 0 <= y <= rows - 2; for segments the whole frame. Coordinates are
    // truncated toward zero. A star position or radius that is not finite
    // gives an empty region. All read m_pFrame's size (and pixels for the
    // trail search); m_pFrame must be set.

    // Union of the n apertures (half-width r[j] in x, r[j]·aspect in y) in the
    // order star, column, row, each pixel at its first occurrence. Replaces
    // x[j], y[j] by their truncations. m_nPixelsOffFrame counts covered pixels
    // outside the usable area once per covering aperture.
    void CollectCirclePixels(const double* r, double aspect, int n, double* x, double* y,
                             std::vector<double>& regionX, std::vector<double>& regionY, int& count);

    // The first aperture (centre moved to trunc + 0.5, written back; its
    // upper row excluded) without the pixels of the second aperture (centre
    // unchanged, same row rule) when n >= 2. m_nPixelsOffFrame counts the
    // first aperture's pixels outside the usable area.
    void CollectCircleMinusSecondPixels(const double* r, double aspect, int n, double* x, double* y,
                                        std::vector<double>& regionX, std::vector<double>& regionY,
                                        int& count);

    // The trail search from (x[0], y[0]) with radius r[0]: the number of
    // trail-region pixels inside the usable area (also stored in count).
    int CountTrailPixels(const double* r, double aspect, int n, const double* x, const double* y, int& count);

    // The trail region: the brightest direction through the point, its ends
    // where the line falls to the mean of the brightest and faintest line
    // averages (at most 100 px each way, never past the usable area), and
    // every pixel within r of the centre line sampled at half-pixel steps
    // (row offsets scaled by aspect). Samples of the direction scan off the
    // frame count as -1. A radius below 1 gives an empty region.
    void CollectTrailPixels(const double* r, double aspect, int n, const double* x, const double* y,
                            std::vector<double>& regionX, std::vector<double>& regionY, int& count);

    // The number of pixels of the rectangle that bounds the segment region
    // from (x[0], y[0]) to (x[1], y[1]) with radius r[0].
    int CountSegmentPixels(const double* r, const double* x, const double* y) const;

    // The band of radius r[0] around the segment between the truncated ends
    // (perpendicular foot inside the ends' box and within r, or within r of
    // an end), column by column. Pixels inside the frame are appended;
    // m_nPixelsOffFrame counts the members outside it. aspect and n are not
    // read.
    void CollectSegmentPixels(const double* r, double aspect, int n, const double* x, const double* y,
                              std::vector<double>& regionX, std::vector<double>& regionY, int& count);

    // Appends the region's outline to the frame's outline pixels: per column
    // from the least to the greatest x that holds pixels (greatest y, then
    // least y), then per row (least x, then greatest x).
    void MarkRegionOutline(const double* regionX, const double* regionY, int count);

    // ---- Measurement driver --------------------------------------------------

    // Reads const62.dt at path: five numbers in fixed fields (23 bytes, then
    // four of 24 bytes), each converted on its own as atof does (leading
    // blanks and line breaks skipped; no number gives 0). matrix = (field 1,
    // field 2, field 4, field 5), row by row; field 3 is not used. Raises
    // platform::FileError when the file cannot be opened or holds fewer than
    // 119 bytes.
    static void ReadPixelToSky(const std::string& path, double matrix[4]);

    // Stores the frame, the profile window (null while it is closed) and the
    // settings for the next measurements and sets the iteration limit to 200.
    void Attach(CImageFrame* frame, ProfileGraphTarget* profileGraph, CProperties* settings);

    // Measures one object on the attached frame (MeasureObjects); returns 1.
    int Measure(const double* exponent, std::uint8_t variableExponent, std::uint8_t elliptic,
                std::uint8_t commonAB, std::uint8_t floatingAperture, std::uint8_t powerForm, int kind, double* x,
                double* y, const double* r, int n, double* rho, double* theta, const int* catalogIndex,
                int recordType, std::uint8_t circleMinusSecond);

    // One measurement of a single star, a star with up to three companions
    // (kind 0, circles), a trail found from one point (kind 1) or the band
    // between two trail ends x[0..1], y[0..1] (kind 2, fitted as one star):
    //   exponent      starting (or fixed) profile exponent b
    //   variableExponent  b is fitted; elliptic, commonAB: written into the
    //                 record only (elliptic becomes 1 for kinds 1 and 2)
    //   floatingAperture  move the apertures to the fit and fit again while
    //                 a centre moves by more than a pixel (the region is
    //                 rebuilt for kind 0)
    //   powerForm     A²(a²r2 + 1)^-b when set, else A² / (a² r2^b + 1)
    //   x[], y[]      star columns and rows [px], changed by the region
    //                 builders and the floating aperture; r[] aperture radii [px]
    //   n             stars, 1 to 4 (1 for kind 2 and circleMinusSecond)
    //   rho[], theta[]  out: fitted separations [px] and position angles [rad]
    //                 of the companions (entry 0 unused)
    //   catalogIndex  per star, copied into the measured-object rows
    //   recordType    0 profile logs, 1 orvela.log, 3 no file
    //   circleMinusSecond  kind 0: the first aperture without the second
    // Appends the measured-object rows and record lines (WriteRecord), the
    // pixel marks of every region pixel (model above or below the data), the
    // trail outline (kind 1), one aperture sum per star (sum of bg + the
    // star's model at 0.1-pixel steps over its aperture, the count of those
    // points and the sigma of unit weight), and sends the profile to the
    // profile window when one is attached.
    // Not measurable: an empty region, the first star off the frame, a radius
    // outside 0..100 or not finite, n outside 1..4: recorded at (-1, -1) with
    // zero fit values, and an aperture sum of -1 per star. A fit that ends at
    // the iteration limit, or whose centre leaves the frame or stops being a
    // number while the floating aperture follows it, is recorded at (-1, -1).
    // Returns 1. A log file that cannot be written raises platform::FileError
    // before anything of the measurement is recorded. Needs Attach with a
    // frame that holds pixels; without one nothing happens.
    int MeasureObjects(const double* exponent, std::uint8_t variableExponent, std::uint8_t elliptic,
                       std::uint8_t commonAB, std::uint8_t floatingAperture, std::uint8_t powerForm, int kind,
                       double* x, double* y, const double* r, int n, double* rho, double* theta,
                       const int* catalogIndex, int recordType, std::uint8_t circleMinusSecond);

    // Records one measurement: the field-corrected position (x0, y0, or -1,
    // -1 when the iteration count reached the limit), the local background
    // (the frame's sample mean, or the physical box level of half size
    // 4 × aperture about the position when that box lies inside the frame),
    // the flux (sum of region value - level over the region pixels inside
    // the frame), one measured-object row per star and, for record types 0
    // and 1, one MeasurementRecord line per star in the logs, with the
    // MillimetreRecord after the primary's line in the main log when the
    // frame has XPOSITION and YPOSITION. Companion j sits at x + rho_j sin
    // theta_j, y + rho_j cos theta_j · s from the corrected primary and is
    // corrected again. The log files are opened first: one that cannot be
    // opened raises platform::FileError and nothing is recorded.
    void WriteRecord(const MeasurementRecordInput& in);

    // Writes the MillimetreRecord of (x, y) for the attached frame's
    // XPOSITION and YPOSITION into file.
    void WritePixelMillimetres(double x, double y, platform::File& file) const;

    // ---- Star groups ---------------------------------------------------------
    // A double or multiple star of n members (the primary and n - 1
    // companions), companion i at separation rho[i] and position angle
    // theta[i] [deg] from the primary (entry 0 of rho and theta not read).
    // Both searches read the attached frame and do nothing without one that
    // holds pixels, or for n < 1.

    // Over the whole frame. The companions' pixel offsets (dx_i, dy_i) solve
    // m_dPixelToSky (dx, dy) = (rho sin theta, rho cos theta) by elimination
    // without pivoting, so they are in the unit of the matrix. Every pixel
    // (X, Y) in row-major order is a candidate whose sum is that of the
    // pixels at column trunc(x[l]) + X, row trunc(y[l]) + Y of all members,
    // eligible only with every member on the frame; the largest positive
    // sum wins, the first of equal ones. Out: x[0], y[0] the winner (0, 0
    // without one), x[i], y[i] the winner plus the offsets, fractions kept.
    void FindGroupOnFrame(const double* rho, const double* theta, int n, double* x, double* y);

    // Inside the search mark of a partial frame: the frame's last marked
    // object, or the one before it when the last has a radius below 150
    // pixels. The offsets come from the partial frames' built-in matrix. A
    // pixel's score is the smallest of its 8 neighbours (negatives and off
    // the frame as 0); a candidate (X, Y) of the disc, column by column,
    // rows trunc(Yc - h) to trunc(Yc + h) - 1, scores its own score plus, per
    // companion, the smallest of the 8 neighbours of (X + dx_i, Y + dy_i);
    // the first highest score wins. Out, only when the winner's X and Y are
    // positive: x[0], y[0] the winner, x[i], y[i] trunc(winner + offset).
    // The arrays stay untouched without marks, without a mark to search in
    // (a single mark smaller than 150) or without a positive winner.
    void FindGroupNearMark(const double* rho, const double* theta, int n, double* x, double* y);

    // ---- Halo subtraction (HaloSubtraction.cpp) ------------------------------
    // Both work on n marked objects (aperture radii r[] and positions x[],
    // y[] in pixels, in the order of marking) and change the attached frame:
    // area A, the first object's aperture (aspect 1), is replaced everywhere
    // by value - model + the frame's background level; the model is fitted
    // to the pixels of A outside B, the union of the second and third
    // apertures. x[0] and y[0] are truncated in the caller's arrays. Each
    // changed pixel is recorded as model above data or data above model.
    // Nothing happens with fewer than three objects, fewer than degree + 2
    // fit pixels, or no frame pixels. The background level is the frame's
    // `m_dBackground` after EstimateBackgroundAndNoise, 291 when that is
    // 65535.

    // Searches the halo centre over the whole pixels of the box from
    // x[0] - 0.1 dx to x[0] + 2 dx and y[0] - 0.1 dy to y[0] + 2 dy (dx, dy
    // from the first object to the third), shown by two found-star rows at
    // its corners; centres within aperture + 3 px of the first or second
    // object are not tried. At each centre it fits c0 + c1/rho + ... +
    // cD/rho^D (rho aspect-corrected) and keeps the centre of the strictly
    // smallest sigma of unit weight, marked by a third found-star row. It
    // then subtracts that profile over A and calls SubtractPolynomialSurface
    // with degree 3. Shows progress; Abort leaves the pixels unchanged (the
    // box rows stay).
    void SubtractRadialProfile(const double* r, int n, double* x, double* y, int degree);

    // Fits the surface sum of c(a, b) X^a Y^b, a and b = 0..degree, to the
    // fit pixels and subtracts it over A. X and Y are taken from the first
    // object's truncated centre, so that the normal equations stay
    // meaningful on large frames. A surface with fewer fit pixels than terms,
    // or whose solution is not finite, is not subtracted.
    void SubtractPolynomialSurface(const double* r, int n, double* x, double* y, int degree);

    // ---- State ---------------------------------------------------------------

    double m_dPixelToSky[4] = {1, 0, 0, 1}; // const62.dt: (rho sin theta, rho cos theta) = M (dx, dy)
    CImageFrame* m_pFrame = nullptr;   // the frame to measure (not owned)
    ProfileGraphTarget* m_pProfileGraph = nullptr; // the profile window, null when closed (not owned)
    CProperties* m_pSettings = nullptr; // the settings block (not owned)
    int m_nPixelsOffFrame = 0;         // region pixels of the last region built outside the usable area
    int m_nIterationLimit = 200;

private:
    // The trail search shared by CountTrailPixels and CollectTrailPixels;
    // appends to the lists when they are given.
    int SearchTrail(const double* r, double aspect, const double* x, const double* y,
                    std::vector<double>* regionX, std::vector<double>* regionY);
};

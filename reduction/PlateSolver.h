#pragma once
// The plate solver: the result block of the last plate solution and the small
// operations the global and local solutions are built from (refraction,
// horizontal coordinates, precession, apparent and mean places, the plate
// model, the magnitudes of the measured objects and the index sort).
//
// Units everywhere: pixel x is the column and y the row; right ascension in
// hours, declination, latitude, azimuth, hour angle and zenith distance in
// degrees; the plate model maps pixels to standard coordinates xi, eta in arc
// seconds; precession epochs are Julian centuries from J2000 (JD 2451545.0).
// The azimuth counts from the south through the west.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CImageFrame;
class CProperties;

namespace reduction {

// The result of the last plate solution. The residual table has one row per
// identified measured object (catalogue index >= 0, both pixel coordinates
// > 0), used or rejected, in the order of the frame's measured-object list;
// the solutions size its arrays to the frame's measured-object count and fill
// ResidualRowCount rows. The per-object arrays are indexed by the measured
// object's index in the frame. An empty ReferenceUsed means that no residual
// table exists (the residual arrays, ReferenceInSelection and RowObjectIndex
// are sized and cleared together with it).
struct PlateSolution {
    std::vector<double> dsx;        // per row: xi residual, model minus catalogue [arcsec]
    std::vector<double> dsy;        // per row: eta residual [arcsec]
    std::vector<double> ResidualX;  // per row: pixel x of the star
    std::vector<double> ResidualY;  // per row: pixel y of the star
    std::vector<double> m1;         // per row: catalogue Mag1
    std::vector<double> m2;         // per row: catalogue Mag2
    // Per measured object: magnitude from ComputeMagnitudes, 0 where none
    // could be computed; ObjectCount entries, empty when freed.
    std::vector<double> ObjectMagnitudes;
    // Per measured object: 1 = the identified object takes part in the solution.
    std::vector<std::uint8_t> ReferenceUsed;
    // Per measured object: 1 = in the reference selection of the last local solution.
    std::vector<std::uint8_t> ReferenceInSelection;
    std::vector<int> RowObjectIndex; // per row: index of the measured object
    int ResidualRowCount = 0;
    int FlagCount = 0;               // objects covered by ReferenceUsed and ReferenceInSelection
    // a11, b11, a10, b10, a00, b00, p, q: a11 and b11 multiply x, a10 and b10
    // multiply y, a00 and b00 are the constant terms of xi and eta, p and q the
    // tilt terms of the eight-constant model (0 otherwise).
    std::array<double, 8> PlateConstants{};
    // Errors of PlateConstants in the same order; the error of p is > 0 exactly
    // when the last solution used the eight-constant model (-1 otherwise).
    std::array<double, 8> PlateConstantErrors{};
    double Mx = 0, My = 0;           // scales along x and y [arcsec/px]
    double Sx = 0, Sy = 0;           // errors of unit weight in xi and eta [arcsec]
    double Gamma = 0, Theta = 0;     // orientation angles [deg]
    int ReferenceCount = 0;          // reference stars used by the last solution
    int SolutionOrder = 0;           // 1 to 4; 1 for the eight-constant model
    int TermsPerAxis = 0;            // (n+1)(n+2)/2 for order n, 4 for eight constants
    double RxLimit = 0, RyLimit = 0; // residual limits of the filtering [arcsec]
    int ObjectCount = 0;             // entries of ObjectMagnitudes
};

// The site and the refraction constant of an apparent-place conversion, as
// ApparentPlace and MeanPlace take them from the settings block.
struct ObservingSite {
    double Latitude = 0;   // degrees, north positive
    double Longitude = 0;  // hours, east positive
    double Refraction = 0; // refraction constant k [arcsec]
};

class CPlateSolver {
public:
    // Epoch J2000.0 (0 centuries), an empty result block, no distortion profile.
    CPlateSolver();
    virtual ~CPlateSolver();
    CPlateSolver(const CPlateSolver&) = delete;
    CPlateSolver& operator=(const CPlateSolver&) = delete;

    // Refraction constant k [arcsec] for a temperature [deg C] and a pressure
    // [mbar]: 17091.489 P / ((t + 273.15) 1002); 58.303 at 20 deg C, 1002 mbar.
    static double RefractionCoefficient(double temperature, double pressure);

    // The library's SplitDegrees: whole degrees (carrying the sign), minutes
    // and seconds cut to millionths after adding 1e-8, no carry; -0.5 gives
    // 0, 30, 0 (callers take the sign from the value).
    static void SplitDegrees(double value, int& degrees, int& minutes, double& seconds);

    // Hour angle, declination and latitude to azimuth (from the south through
    // the west, 0..360) and zenith distance (0..180), all in degrees. At the
    // zenith or the nadir the azimuth is 0.
    static void EquatorialToHorizontal(double hourAngle, double dec, double latitude, double& azimuth,
                                       double& zenithDistance);

    // Azimuth (from the south through the west), zenith distance and latitude
    // to hour angle (0..360) and declination, in degrees. At a celestial pole
    // the hour angle is 0.
    static void HorizontalToEquatorial(double azimuth, double zenithDistance, double latitude,
                                       double& hourAngle, double& dec);

    static double CosDeg(double angle);
    static double SinDeg(double angle);

    // Fills m_Precession with the IAU 1976 precession from epoch T0 to epoch T
    // (Julian centuries from J2000), the library's precession matrix.
    void PrecessionMatrix(double T0, double T);

    // Replaces (x, y, z) by m_Precession times the vector.
    void ApplyPrecession(double& x, double& y, double& z) const;

    // Unit vector (cos d cos a, cos d sin a, sin d) of a declination d and a
    // right ascension a, both in degrees.
    static void PolarToCartesian(double dec, double ra, double& x, double& y, double& z);

    // Length, latitude-like angle atan2(z, sqrt(x^2 + y^2)) and longitude-like
    // angle atan2(y, x) raised into 0..360, the angles in degrees.
    static void CartesianToPolar(double x, double y, double z, double& length, double& latitude,
                                 double& longitude);

    // Replaces a mean J2000 place (RA [h], Dec [deg]) by the observed place
    // at the frame's exposure start (plus the settings' time correction) and
    // site: precession and refraction only. The place stays unchanged when
    // the frame's time is 00:00:00 or the date (year, month, day) is missing.
    // The RA is not reduced into 0..24 h (it lies between -24 and 24).
    void ApparentPlace(double& ra, double& dec, const CProperties& settings, const CImageFrame& frame,
                       int year, int month, int day);

    // The inverse of ApparentPlace: an observed place back to the mean J2000
    // place, RA in 0..24 h. Unchanged under the same conditions.
    void MeanPlace(double& ra, double& dec, const CProperties& settings, const CImageFrame& frame,
                   int year, int month, int day);

    // The site of the settings block: latitude southern when the latitude was
    // entered with a minus sign or its whole degrees are negative, longitude
    // western when it was entered with a minus sign; k from the settings'
    // temperature and pressure.
    static ObservingSite SiteFromSettings(const CProperties& settings);

    // ApparentPlace and MeanPlace for a site and a moment given as values:
    // the date and the time of day UT [h] of the observation (the caller adds
    // any time correction). They do not test for a missing date or time.
    void ApparentPlaceAt(double& ra, double& dec, const ObservingSite& site, int day, int month, int year,
                         double ut);
    void MeanPlaceAt(double& ra, double& dec, const ObservingSite& site, int day, int month, int year,
                     double ut);

    // The plate model at pixel (x, y), in arc seconds. With eightConstants
    // set: xi = a11 x + a10 y + a00 + p x^2 + q x y, eta = b11 x + b10 y + b00
    // + p x y + q y^2 (the arrays and the order are not used). Otherwise the
    // polynomial of the given order (1 to 4): term m (from 0) of the sequence
    // 1; x, y; x^2, x y, y^2; x^3, ... multiplies coefficient m of xiCoeffs and
    // of etaCoeffs, which hold (order+1)(order+2)/2 values each; xPowers and
    // yPowers are work arrays of order + 1 doubles.
    static void EvaluateModel(double a11, double a10, double a00, double b11, double b10, double b00,
                              double p, double q, double x, double y, double& xi, double& eta,
                              const double* xiCoeffs, const double* etaCoeffs, int order,
                              double* xPowers, double* yPowers, bool eightConstants);

    // Fills PlateSolution.ObjectMagnitudes (one entry per measured object of
    // the frame, ObjectCount of them) by a linear photometric reduction of the
    // identified objects, applied to the unidentified ones; 0 where no
    // magnitude could be computed. A synthetic frame gives its unidentified
    // objects 1.0. The settings and the flag are not used.
    void ComputeMagnitudes(CImageFrame& frame, const CProperties* settings, int unused);

    // ComputeMagnitudes with the flux of the profile fit, the fitted peak
    // height A^2 above the background (the square of the third fit value of
    // the measured object), and without the extrapolation outside the flux
    // range of the reference stars: an unidentified object outside it gets 0.
    void ComputeMagnitudesFromProfile(CImageFrame& frame, const CProperties* settings, int unused);

    // The fit of ComputeMagnitudes on the profile-fit flux f (as in
    // ComputeMagnitudesFromProfile), then a calibration curve
    // a f + b f^2 + c ln(f + 1) = 2.512^(20 - Mag1) fitted to the reference
    // stars kept by that fit (fewer than 4 of them: every magnitude 0);
    // writes the curve for fluxes 8000..10499 as "%8.1f %8.1f" lines (flux,
    // curve value) to "otlm.res" in the current folder and gives the
    // unidentified objects 20 - log_2.512 of the curve's value (0 where the
    // flux or that value is not positive). A synthetic frame is treated as
    // by ComputeMagnitudes. A curve file that cannot be written is skipped
    // (the old one stays); the magnitudes do not depend on it.
    void ComputeMagnitudesNonlinear(CImageFrame& frame, const CProperties* settings, int unused);

    // The fit of a global solution without its writing: what FitGlobal
    // computes and the writing of SolveGlobal (or a local solution, or
    // automatic processing) takes from it.
    struct GlobalFit {
        // The model: eight constants, or the polynomial of `order` in x and y
        // with `terms` coefficients per axis.
        bool eightConstants = false;
        int order = 1;
        int terms = 3;
        // Coefficients in the order 1; x, y; x^2, x y, y^2; ... and their
        // errors (the eight-constant model keeps its joint system in xi).
        std::vector<double> xi, eta, xiErr, etaErr;
        int unknowns = 0;               // of the model
        int equations = 0;              // 2 x the reference candidates counted
        std::vector<int> candidates;    // identified objects on the image, object order
        int counted = 0;                // candidates the fit may use
        double centreRa = 0, centreDec = 0; // starting tangent point [h], [deg]
        double tangentRa = 0, tangentDec = 0; // final tangent point [rad]
        std::vector<double> dxi, deta;  // per object: model minus catalogue ["]
        int rejected = 0;               // stars the filtering dropped

        // Standard coordinates ["] of pixel (x, y) through the fitted model.
        void Evaluate(const PlateSolution& s, double x, double y, double& xiValue, double& etaValue) const;
        // Mean sky place of pixel (x, y): RA [h, 0..24), Dec [deg] about the
        // final tangent point (before any apparent-to-mean correction).
        void PixelToSky(const PlateSolution& s, double x, double y, double& raHours, double& decDegrees) const;
    };

    // The pure fit of the global solution: the settings' model fitted by
    // least squares to the identified objects on the image (catalogue places,
    // apparent ones with the settings' refraction, projected about the tangent
    // point: the middle of their places, or the extract centre of the
    // settings), the worst xi and eta star dropped while above the residual
    // limit and the fit keeps more equations than unknowns, and with
    // `m_bOpticalCentreAtImageCentre` the tangent point moved onto the image
    // centre (up to 10 passes, to 0.05"). Fills the constants, errors,
    // sigmas, scales, angles, limits, flags and the residual table of
    // m_PlateSolution and the rest of fit; writes no file, shows nothing and
    // changes no frame. rerun: as SolveGlobal. Returns false, with
    // m_PlateSolution unchanged, when 2 x the usable stars are not more than
    // the unknowns (fit.unknowns and fit.equations tell).
    bool FitGlobal(const CImageFrame& frame, const CProperties& settings, bool rerun, GlobalFit& fit);
    // The starting tangent point of FitGlobal [h], [deg]: the middle of the
    // identified objects' catalogue places (RAs about the first one, so that
    // a field across 0 h is not centred on the opposite side of the sky),
    // apparent with the settings' refraction; the settings' extract centre
    // instead when it is set (RA above 0).
    void FindStartingTangentPoint(const CImageFrame& frame, const CProperties& settings, double& centreRa,
                                  double& centreDec);

    // The global plate solution of an identified, measured frame: one plate
    // model (settings' order, or the eight-constant form) fitted by least
    // squares to the identified objects, with residual filtering and, when
    // the settings ask, the tangent point moved onto the image centre. Every
    // unidentified object gets RA, Dec and magnitude; the frame's reference-
    // star and solved-object lists are refilled; orvela.log, MpcReportOr.txt
    // and MpcReport.txt are appended to; a summary is shown unless automatic.
    // rerun: fit once with the ReferenceUsed flags as they stand (the
    // residuals window's edits) and reject nothing; a frame whose measured
    // list no longer matches the flags is solved afresh. Too few reference
    // stars: a stop message and nothing changes. False when a result file
    // could not be written (its appender told the user); what the others
    // took stays for the caller's step to take back.
    bool SolveGlobal(CImageFrame& frame, const CProperties& settings, std::uint8_t rerun, std::uint8_t automatic);

    // ---- Distortion and dispersion analyses of the last solution's residuals

    // The radial distortion model at pixel (x, y): dx = x - xc, dy = y - yc,
    // r = sqrt(dx^2 + e dy^2 + f dx dy), D = c0 r + c1 r^2 + ... + cn r^(n+1),
    // displacement (D dx / d, D dy / d) with d = sqrt(dx^2 + dy^2); zero at
    // the centre itself.
    static void RadialDistortion(double& mx, double& my, double& r, double& D, double x, double y, double xc,
                                 double yc, double e, double f, const double* c, int n);

    // A radial distortion about the image centre fitted to the residuals of
    // the reference stars in use (a linear start, then FitDistortion), written
    // to "distor.res" in the current folder. With a profile loaded the shape
    // comes from the profile and only the centre is fitted. Too few stars or
    // a fit that does not converge: a message and nothing changes.
    void WriteDistortionTable(CImageFrame& frame);

    // The damped Gauss-Newton fit of the model to the residuals of the stars
    // in use with m1 in [lower, upper): xc, yc, and e, f, c0..cn unless a
    // profile is loaded. Appends the star lines to out; a full fit appends its
    // parameters to "distorpr.res" and the (r, D) lines to "distorkr.res" in
    // the DataFolder. Then subtracts the model from dsx, dsy, marks the centre
    // and moves the frame's measured objects. False, with a message and
    // nothing changed, for too few stars, a fit that does not converge within
    // 20000 iterations, or a results file that cannot be written.
    bool FitDistortion(double& xc, double& yc, double& e, double& f, double* c, int n, std::string& out,
                       double lower, double upper, CImageFrame& frame);

    // The mean shape (e, f, c0, c1) of the two-coefficient fits recorded in
    // "distorpr.res", then WriteDistortionTable with that shape fixed, on the
    // star positions times 3 (the block keeps its own positions).
    void ReadDistortionProfile(CImageFrame& frame);

    // The colour dispersion: the residuals projected on the direction that a
    // quadratic in m1 fits best, fitted as a quadratic in B - A of the
    // nearest "otg.bin" record; the fit and the observed values go to
    // "disperF.res" in the current folder. The frame is not used.
    void FitDispersion(CImageFrame& frame);

    // The local plate solution: every unidentified object gets its own fit
    // of the settings' model to the reference stars nearest to it, completed
    // until no empty sector around the object is wider than the settings
    // allow (or than all the stars leave), one tangent point for the frame.
    // Writes as SolveGlobal does, per object, and always shows the summary
    // when an object was solved. The block keeps the last object's solution,
    // selection (ReferenceInSelection) and flags. rerun: only the flagged
    // stars count towards the enough-stars test.
    void SolveLocal(CImageFrame& frame, const CProperties& settings, std::uint8_t rerun);

    // Sorts values[0..n-1] into ascending order, stable (equal values keep
    // their order), moving indices[k] with values[k].
    static void SortWithIndex(double* values, int* indices, int n);

    // ---- Data members, in declaration order ---------------------------------

    double m_dEpochJ2000 = 0;         // J2000.0 in Julian centuries from J2000, i.e. 0
    double m_Precession[3][3] = {};   // the matrix of the last PrecessionMatrix call
    PlateSolution m_PlateSolution;    // result of the last plate solution
    std::uint8_t DistortionProfileLoaded = 0;   // 1 while a distortion profile is handed on
    double m_dProfileAxisWeight = 0;            // shape parameters of that profile
    double m_dProfileCrossWeight = 0;
    const double* m_pProfileCoefficients = nullptr; // its radial polynomial; not owned
    // Called before a solution replaces the arrays of the residual table
    // (a window that shows them must let go of them first); may be empty.
    std::function<void()> OnResidualTableReplaced;

private:
    // Where the flux of a measured object comes from, and what an object
    // outside the reference stars' flux range gets.
    enum class FluxSource { Aperture, Profile };
    void FitMagnitudes(CImageFrame& frame, FluxSource source, bool extrapolate);
};

} // namespace reduction

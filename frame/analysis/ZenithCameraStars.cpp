// The zenith camera's bright-star work: its reference positions, the fit of
// its sky-to-pixel model, the match of bright stars against a frame and the
// transparency measured from them. The star tables are "bsc.bin" (RA [h],
// Dec [deg], two more columns) and "bsch.bin" (RA [deg], Dec [deg],
// magnitude, a fourth value), one row per star in both.
#include "astro/AstroConstants.h"
#include "frame/analysis/ZenithCamera.h"
#include "frame/ImageFrame.h"
#include "frame/PixelLoops.h"

#include "astro/Dates.h"
#include "astro/LeastSquares.h"
#include "astro/Transforms.h"
#include "platform/AtomicFile.h"
#include "platform/FileError.h"
#include "platform/ProgressTracker.h"
#include "platform/Registry.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// The public methods take std::array<int, 30>, which matches the parameters of CheckReferences and
// PairReferences only while this stays 30.
constexpr int kReferenceStars = 30;
// Gives 29 values per axis, -14 to 14; MeasureZenithTransparency searches three axes, so one
// search makes 29³ = 24389 matches and the cost grows with the cube.
constexpr int kSearchSteps = 14; // each side of the search's centre

// Pixel positions (x, y) of the camera's 30 reference stars.
constexpr double kReferencePositions[kReferenceStars][2] = {
    {346, 123}, {444, 113}, {468, 30},  {591, 150}, {606, 190}, {541, 323}, {541, 351}, {538, 391},
    {525, 422}, {344, 421}, {120, 194}, {82, 214},  {74, 130},  {50, 161},  {71, 87},   {73, 51},
    {594, 436}, {529, 234}, {200, 322}, {102, 331}, {242, 39},  {242, 14},  {106, 386}, {528, 74},
    {323, 380}, {346, 123}, {346, 123}, {17, 326},  {565, 224}, {571, 195}};

// Columns of m_zenithStarTables.
enum : int { kBscRa = 0, kBscDec = 1, kRa = 4, kDec = 5, kMagnitude = 6, kFourth = 7 };

// Rows held by every column of the tables (they are public fields: a
// caller may have set columns of different lengths).
std::size_t StarCount(const CImageFrame& f)
{
    // The shortest column sets the count, so a row index below it is valid in whichever column is
    // read; one empty column makes it 0.
    std::size_t n = f.m_zenithStarTables[0].size();
    for (const auto& column : f.m_zenithStarTables)
        n = std::min(n, column.size());
    return n;
}

// Standard coordinates [arcsec] of (ra, dec) about (ra0, dec0), all in
// degrees; false for a point 90 degrees or more away, which has none.
bool StandardCoordinates(double ra0, double dec0, double ra, double dec, double& xi, double& eta)
{
    // Needs no wrapping at 0/360 because only its sine and cosine are used: 1 minus 359 gives
    // -358, which acts as 2 degrees.
    const double dra = (ra - ra0) * astro::Rad;
    const double s0 = std::sin(dec0 * astro::Rad), c0 = std::cos(dec0 * astro::Rad);
    const double s = std::sin(dec * astro::Rad), c = std::cos(dec * astro::Rad);
    // The cosine of the angular distance between the two positions. The test is written as !(q >
    // 0) so that a NaN coordinate is refused too.
    const double q = s0 * s + c0 * c * std::cos(dra);
    if (!(q > 0))
        return false;
    // Gnomonic projection, scaled from radians to arc seconds. A star 1 degree due north of the
    // tangent point gets xi = 0 and eta = tan(1°), about 3600.4 arcsec. Both outputs are written
    // only on success.
    xi = c * std::sin(dra) / q * astro::Arcs;
    eta = (c0 * s - s0 * c * std::cos(dra)) / q * astro::Arcs;
    return true;
}

// The point midway on the sky between two positions [deg].
void Midpoint(double ra1, double dec1, double ra2, double dec2, double& ra, double& dec)
{
    // Adds the two unit vectors and takes the direction of the sum, which averaging the angles
    // would get wrong across RA 0: 359 and 1 degrees on the equator give 0, not 180. The sum needs
    // no normalising, since atan2 depends only on ratios.
    const double x = std::cos(dec1 * astro::Rad) * std::cos(ra1 * astro::Rad) +
                     std::cos(dec2 * astro::Rad) * std::cos(ra2 * astro::Rad);
    const double y = std::cos(dec1 * astro::Rad) * std::sin(ra1 * astro::Rad) +
                     std::cos(dec2 * astro::Rad) * std::sin(ra2 * astro::Rad);
    const double z = std::sin(dec1 * astro::Rad) + std::sin(dec2 * astro::Rad);
    // The RA comes out between -180 and 180 degrees; the projection accepts that as it is.
    ra = std::atan2(y, x) / astro::Rad;
    dec = std::atan2(z, std::hypot(x, y)) / astro::Rad;
}

// Least-squares coefficients of the first count polynomial terms of (u, v)
// that give target.
void FitTerms(int count, const std::vector<double>& u, const std::vector<double>& v,
              const std::vector<double>& target, double* coefficients)
{
    // The length of target sets the number of equations; u and v must be at least as long.
    const int m = static_cast<int>(target.size());
    astro::CLeastSquares lsq;
    lsq.Allocate(m, count);
    for (int i = 0; i < m; ++i) {
        // Each solver row holds count term values followed by the right-hand side at index count,
        // so a row takes count + 1 numbers.
        ZenithPolynomialTerms(count, u[i], v[i], lsq.m_ppRows[i]);
        lsq.m_ppRows[i][count] = target[i];
    }
    const double* solution = lsq.Solve(m, count);
    std::copy(solution, solution + count, coefficients);
}

// Standard coordinates and pixel positions of the reference stars: rows of
// the table columns (raColumn in hours when raHours) paired with the first
// 30 measured objects (rows checked by CheckReferences). False when a
// measured position is not finite or a star has no projection.
struct ReferencePairs {
    // Parallel vectors: index i is the same reference star in all four.
    std::vector<double> xi, eta, x, y;
};
bool PairReferences(const CImageFrame& f, const std::array<int, kReferenceStars>& rows, int raColumn, bool raHours,
                    double ra0, double dec0, ReferencePairs& out)
{
    const auto& tables = f.m_zenithStarTables;
    out = ReferencePairs{};
    for (int i = 0; i < kReferenceStars; ++i) {
        // Pairing is purely by position: measured object i is taken to be the star in rows[i]. The
        // user's measuring order must therefore follow the order of the table rows.
        const double x = f.m_MeasuredObjects.x[i], y = f.m_MeasuredObjects.y[i];
        double xi = 0, eta = 0;
        // Hours become degrees by the factor 15. The declination is read from the column right
        // after the RA, which holds for both kBscRa/kBscDec and kRa/kDec.
        const double ra = tables[raColumn][rows[i]] * (raHours ? 15 : 1);
        if (!std::isfinite(x) || !std::isfinite(y) ||
            !StandardCoordinates(ra0, dec0, ra, tables[raColumn + 1][rows[i]], xi, eta))
            return false;
        out.xi.push_back(xi), out.eta.push_back(eta), out.x.push_back(x), out.y.push_back(y);
    }
    return true;
}

// What the calibration and the earlier marking need before anything changes.
ZenithStatus CheckReferences(CImageFrame& f, const std::array<int, kReferenceStars>& rows)
{
    if (!f.LoadZenithStarTables())
        return ZenithStatus::NoStarTables;
    // PairReferences reads the first 30 measured objects without a check of its own, so this test
    // has to come before it.
    if (f.m_nMeasuredObjects < kReferenceStars)
        return ZenithStatus::TooFewStars;
    // LoadZenithStarTables returns true as soon as the first column has values, so the rows are
    // still checked against the shortest column here.
    const std::size_t stars = StarCount(f);
    for (int row : rows)
        if (row < 0 || static_cast<std::size_t>(row) >= stars)
            return ZenithStatus::TooFewStars;
    return ZenithStatus::Done;
}

// A prediction of a failed fit is no position: nothing is marked.
void MarkAndLabel(CImageFrame& f, double x, double y, int row)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return;
    f.AddMarkedObject(x, y, 3);
    // Converting a double outside the int range is undefined behaviour; ±1e9 fits a 32-bit int.
    // The mark above keeps the unclamped position.
    x = std::clamp(x, -1e9, 1e9), y = std::clamp(y, -1e9, 1e9);
    char label[kLabelNameWidth];
    std::snprintf(label, sizeof label, "%d %3.1f", row, f.m_zenithStarTables[kMagnitude][row]);
    f.AddObjectLabel(static_cast<int>(x), static_cast<int>(y), label);
}

// Local sidereal time [h] of the frame's exposure at east longitude [h].
double ExposureSiderealTime(const CImageFrame& f, double longitude)
{
    // Adding 2400000.5 turns a Modified Julian Date into a Julian Date: 51544.5 becomes 2451545.0.
    return astro::LocalSiderealTimeJd(f.m_dExposureMjd + 2400000.5, longitude);
}

// Rows of "bsch.bin" north of Dec +30 degrees and brighter than limit.
std::vector<int> BrightNorthernStars(const CImageFrame& f, double limit)
{
    std::vector<int> rows;
    const auto& t = f.m_zenithStarTables;
    for (std::size_t j = 0, stars = StarCount(f); j < stars; ++j)
        if (t[kDec][j] > 30 && t[kMagnitude][j] < limit)
            rows.push_back(static_cast<int>(j));
    return rows;
}

// MatchZenithBrightStars over a chosen set of table rows.
double MatchStars(CImageFrame& f, const ZenithCameraModel& model, const std::vector<int>& stars,
                  double siderealTime, double offsetXi, double offsetEta, bool mark,
                  std::vector<ZenithStarPeak>* peaks)
{
    // A box pixel lies up to 3 from the star and its surroundings are sampled 6 further out, so
    // reads reach 9 pixels from the centre. Change the margin along with either one.
    constexpr int kBox = 3, kRing = 6, kMargin = kBox + kRing;
    const auto& t = f.m_zenithStarTables;
    // RA is sidereal time minus hour angle, times 15 for degrees. A later sidereal time thus moves
    // the tangent point east among the stars.
    const double ra0 = (siderealTime - model.hourAngle) * 15;
    const double cx = f.m_nCols / 2.0, cy = f.m_nRows / 2.0;
    double sum = 0;
    int count = 0;
    for (int j : stars) {
        double xi = 0, eta = 0;
        if (!StandardCoordinates(ra0, model.dec, t[kRa][j], t[kDec][j], xi, eta))
            continue;
        xi += offsetXi;
        eta += offsetEta;
        // The linear terms alone decide whether a star is near the frame. Far from the fitted
        // positions the fifth-order terms grow quickly and could throw a distant star back into
        // the picture.
        const double xl = model.x[0] + model.x[1] * xi + model.x[2] * eta;
        const double yl = model.y[0] + model.y[1] * xi + model.y[2] * eta;
        if (!(std::hypot(xl - cx, yl - cy) < 390))
            continue;
        const double xp = EvaluateZenithPolynomial(model.x.data(), ZenithCameraModel::kTerms, xi, eta);
        const double yp = EvaluateZenithPolynomial(model.y.data(), ZenithCameraModel::kTerms, xi, eta);
        // Rounded as doubles and converted to int only after the range test, so a huge or NaN
        // prediction never reaches the cast. With 640 columns, xr may run from 9 to 630.
        const double xr = std::floor(xp + 0.5), yr = std::floor(yp + 0.5);
        if (!(xr >= kMargin && xr <= f.m_nCols - 1 - kMargin && yr >= kMargin && yr <= f.m_nRows - 1 - kMargin))
            continue;
        const int x0 = static_cast<int>(xr), y0 = static_cast<int>(yr);
        double peak = -1e308;
        for (int y = y0 - kBox; y <= y0 + kBox; ++y)
            for (int x = x0 - kBox; x <= x0 + kBox; ++x) {
                // The surroundings belong to this box pixel, not to the star's centre: the mean of
                // the pixels 6 to the left, right, above and below. A pixel of 500 among 100, 110,
                // 90 and 100 counts as 400, so an even background cancels.
                const double around = (f.GetPixel(y, x - kRing) + f.GetPixel(y, x + kRing) + f.GetPixel(y - kRing, x) +
                                       f.GetPixel(y + kRing, x)) / 4;
                peak = std::max(peak, f.GetPixel(y, x) - around);
            }
        sum += peak;
        ++count;
        if (mark)
            f.AddMarkedObject(xp, yp, 3);
        // Only the first 100 stars are listed, while the returned mean covers every star measured.
        if (peaks && peaks->size() < 100)
            peaks->push_back({peak, t[kMagnitude][j], t[kFourth][j]});
    }
    return count ? sum / count : 0;
}

} // namespace

void CImageFrame::MarkZenithReferenceStars()
{
    // Index 27 is the position (17, 326), near the left edge, and gets the smaller radius. Marks
    // are added to those already present.
    for (int i = 0; i < kReferenceStars; ++i)
        AddMarkedObject(kReferencePositions[i][0], kReferencePositions[i][1], i == 27 ? 2 : 5);
}

// Fits the camera model from 30 measured stars, moving the tangent point step by step to the sky
// position of the frame's centre, then saves it and marks the bright stars it predicts.
// Preconditions are tested first, and marks are added only once the file is written, so a failure
// leaves the existing marks alone.
ZenithStatus CImageFrame::CalibrateZenithCamera(const std::array<int, 30>& tableRows, double longitude)
{
    if (const ZenithStatus s = CheckReferences(*this, tableRows); s != ZenithStatus::Done)
        return s;
    if (!(m_dExposureMjd > 0))
        return ZenithStatus::NoExposureTime;
    const std::string path = platform::MapDrivePath("D:\\zencam\\clbr.bin");
    if (path.empty())
        return ZenithStatus::NotWritten;

    const auto& t = m_zenithStarTables;
    constexpr int n = ZenithCameraModel::kTerms;
    const double cx = m_nCols / 2.0, cy = m_nRows / 2.0;
    double ra0 = 0, dec0 = 0;
    // Only a starting point: it must lie within 90 degrees of all reference stars, or
    // PairReferences fails.
    Midpoint(t[kRa][tableRows[0]], t[kDec][tableRows[0]], t[kRa][tableRows[1]], t[kDec][tableRows[1]], ra0, dec0);
    ZenithCameraModel model;
    // Each pass projects the stars about the current tangent point, fits both directions, and
    // sends the frame's centre through the pixel-to-sky polynomials. The sky position found there
    // is the next tangent point.
    for (int pass = 0; pass < 10; ++pass) {
        ReferencePairs p;
        if (!PairReferences(*this, tableRows, kRa, false, ra0, dec0, p))
            return ZenithStatus::TooFewStars;
        FitTerms(n, p.xi, p.eta, p.x, model.x.data());
        FitTerms(n, p.xi, p.eta, p.y, model.y.data());
        FitTerms(n, p.x, p.y, p.xi, model.xi.data());
        FitTerms(n, p.x, p.y, p.eta, model.eta.data());
        const double xi = EvaluateZenithPolynomial(model.xi.data(), n, cx, cy) / astro::Arcs;
        const double eta = EvaluateZenithPolynomial(model.eta.data(), n, cx, cy) / astro::Arcs;
        double ra = 0, dec = 0;
        astro::TangentPlaneToSky(ra0 * astro::Rad, dec0 * astro::Rad, xi, eta, ra, dec);
        // A fit that failed (too few distinct positions) leaves no tangent point.
        if (!std::isfinite(ra) || !std::isfinite(dec))
            return ZenithStatus::TooFewStars;
        // Brings the RA into 0 to 360 degrees: -10 becomes 350.
        ra0 = std::fmod(ra / astro::Rad + 360, 360);
        dec0 = dec / astro::Rad;
    }
    model.dec = dec0;
    // The remainder picks the hour angle nearest zero, within ±12 h: sidereal time 1 h and RA 345
    // degrees (23 h) differ by -22 h, stored as 2 h.
    model.hourAngle = std::remainder(ExposureSiderealTime(*this, longitude) - ra0 / 15, 24.0);
    try {
        platform::ReplaceFileAtomically(path, ZenithCameraModelBytes(model));
    } catch (const platform::FileError&) {
        return ZenithStatus::NotWritten;
    }

    for (int j : BrightNorthernStars(*this, 4)) {
        double xi = 0, eta = 0;
        if (!StandardCoordinates(ra0, dec0, t[kRa][j], t[kDec][j], xi, eta))
            continue;
        const double xl = model.x[0] + model.x[1] * xi + model.x[2] * eta;
        const double yl = model.y[0] + model.y[1] * xi + model.y[2] * eta;
        if (std::hypot(xl - cx, yl - cy) < 450)
            MarkAndLabel(*this, EvaluateZenithPolynomial(model.x.data(), n, xi, eta),
                         EvaluateZenithPolynomial(model.y.data(), n, xi, eta), j);
    }
    return ZenithStatus::Done;
}

// Does not load the star tables: with none loaded no star is selected and the result is 0. Entries
// are appended to peaks, which is not cleared.
double CImageFrame::MatchZenithBrightStars(const ZenithCameraModel& model, double siderealTime, double offsetXi,
                                           double offsetEta, bool mark, std::vector<ZenithStarPeak>* peaks)
{
    if (!frame::HasPixels(*this))
        return 0;
    return MatchStars(*this, model, BrightNorthernStars(*this, 3.5), siderealTime, offsetXi, offsetEta, mark, peaks);
}

// Finds the time shift and the two offsets at which the predicted stars are brightest on average,
// then fits a line through catalogue against measured magnitudes there. offsetStep is in arc
// seconds and timeStep in seconds. zeroPoint and slope are set only when the result is Done.
ZenithStatus CImageFrame::MeasureZenithTransparency(double longitude, double offsetStep, double timeStep,
                                                    double& zeroPoint, double& slope)
{
    if (!frame::HasPixels(*this))
        return ZenithStatus::NoPixels;
    if (!LoadZenithStarTables())
        return ZenithStatus::NoStarTables;
    ZenithCameraModel model;
    if (!ReadZenithCameraModel("D:\\zencam\\clbr2.bin", model))
        return ZenithStatus::NoModel;
    if (!(m_dExposureMjd > 0))
        return ZenithStatus::NoExposureTime;

    const double lst = ExposureSiderealTime(*this, longitude);
    // Selected once for the whole search; MatchZenithBrightStars would scan the tables again for
    // each trial.
    const std::vector<int> stars = BrightNorthernStars(*this, 3.5);
    double best = -1e308;
    int bestTime = 0, bestXi = 0, bestEta = 0;
    platform::CProgressTracker progress;
    for (int k = -kSearchSteps; k <= kSearchSteps; ++k) {
        if (!progress.Step((k + kSearchSteps) / (2.0 * kSearchSteps + 1)))
            return ZenithStatus::Stopped;
        for (int i = -kSearchSteps; i <= kSearchSteps; ++i)
            for (int j = -kSearchSteps; j <= kSearchSteps; ++j) {
                // Dividing by 3600 turns seconds into hours: a timeStep of 10 at k = -14 shifts
                // the sidereal time by -140 s. Marking stays off, or each trial would add its own
                // marks.
                const double mean = MatchStars(*this, model, stars, lst + k * timeStep / 3600, i * offsetStep,
                                               j * offsetStep, false, nullptr);
                // The strict comparison keeps the first of equal means, in the order time, xi,
                // eta.
                if (mean > best) {
                    best = mean;
                    bestTime = k, bestXi = i, bestEta = j;
                }
            }
    }
    std::vector<ZenithStarPeak> peaks;
    // The search kept only the winning steps, so the match is repeated there to collect the
    // individual peaks.
    MatchStars(*this, model, stars, lst + bestTime * timeStep / 3600, bestXi * offsetStep, bestEta * offsetStep, false,
               &peaks);

    // A star no brighter than its surroundings has no magnitude to fit.
    std::string lines;
    std::vector<double> first, second;
    for (const ZenithStarPeak& p : peaks) {
        if (!(p.peak > 0))
            continue;
        first.push_back(p.magnitude - 0.38394800721193 * p.fourth);
        // Measured brightness as a magnitude: a peak of 100 gives -5, one of 1000 gives -7.5. The
        // logarithm is why peaks of zero or less are skipped.
        second.push_back(-2.5 * std::log10(p.peak));
        char line[128];
        std::snprintf(line, sizeof line, " %10.5f %10.5f %10.5f\r\n", first.back(), second.back(), p.fourth);
        lines += line;
    }
    try {
        // The relative name puts the file in the current directory. It is replaced before the
        // stars are counted, so it is written even when too few remain for the line.
        platform::ReplaceFileAtomically("pf.res", lines);
    } catch (const platform::FileError&) {
        return ZenithStatus::NotWritten;
    }
    const int m = static_cast<int>(first.size());
    if (m < 2)
        return ZenithStatus::TooFewStars;
    astro::CLeastSquares lsq;
    lsq.Allocate(m, 2);
    for (int i = 0; i < m; ++i) {
        // One equation per star: second = zeroPoint + slope × first.
        lsq.m_ppRows[i][0] = 1;
        lsq.m_ppRows[i][1] = first[i];
        lsq.m_ppRows[i][2] = second[i];
    }
    const double* line = lsq.Solve(m, 2);
    if (!std::isfinite(line[0]) || !std::isfinite(line[1]))
        return ZenithStatus::TooFewStars;
    zeroPoint = line[0];
    slope = line[1];
    return ZenithStatus::Done;
}

// Marks bright stars from a fit made on the spot, without the model file or an exposure time. The
// reference stars come from the "bsc.bin" columns, whose RA is in hours, and the stars to mark
// from the "bsch.bin" ones, in degrees.
ZenithStatus CImageFrame::MarkZenithBrightStars(const std::array<int, 30>& tableRows)
{
    if (const ZenithStatus s = CheckReferences(*this, tableRows); s != ZenithStatus::Done)
        return s;
    const auto& t = m_zenithStarTables;
    double ra0 = 0, dec0 = 0;
    Midpoint(t[kBscRa][tableRows[0]] * 15, t[kBscDec][tableRows[0]], t[kBscRa][tableRows[1]] * 15,
             t[kBscDec][tableRows[1]], ra0, dec0);
    ReferencePairs p;
    if (!PairReferences(*this, tableRows, kBscRa, true, ra0, dec0, p))
        return ZenithStatus::TooFewStars;
    // Ten terms make a third-order polynomial, so the 30 pairs leave 20 to spare for each axis.
    constexpr int n = 10;
    double x[n], y[n];
    FitTerms(n, p.xi, p.eta, p.x, x);
    FitTerms(n, p.xi, p.eta, p.y, y);
    for (std::size_t j = 0, stars = StarCount(*this); j < stars; ++j) {
        double xi = 0, eta = 0;
        if (!(t[kMagnitude][j] < 4) || !StandardCoordinates(ra0, dec0, t[kRa][j], t[kDec][j], xi, eta))
            continue;
        const double xp = EvaluateZenithPolynomial(x, n, xi, eta), yp = EvaluateZenithPolynomial(y, n, xi, eta);
        // Only predictions inside the frame are marked; a NaN fails these comparisons as well.
        if (xp >= 0 && xp < m_nCols && yp >= 0 && yp < m_nRows)
            MarkAndLabel(*this, xp, yp, static_cast<int>(j));
    }
    return ZenithStatus::Done;
}

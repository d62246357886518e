// The global plate solution: the fit (FitGlobal: one plate model for the
// whole frame, fitted to every usable identified object, with residual
// filtering), then its writing (SolveGlobal: the unidentified objects get
// their places and magnitudes, and the results go to the frame, the log, the
// two report files and the summary).
#include "reduction/PlateSolver.h"

#include "settings/Properties.h"
#include "astro/AstroConstants.h"
#include "astro/Angles.h"
#include "astro/LeastSquares.h"
#include "astro/Transforms.h"
#include "frame/ImageFrame.h"
#include "platform/CRuntime.h"
#include "platform/Prompter.h"
#include "reduction/MpcReportLines.h"
#include "reduction/ResultsFiles.h"
#include "reduction/SolutionLog.h"
#include "reduction/SolutionSteps.h"
#include "reduction/SolutionSummary.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace reduction {

namespace solution {

using astro::Arcs206265;
using astro::pi;
// Limit on the rounds in which FitGlobal refits and moves the tangent point. A centre that keeps
// shifting by more than the tolerance stops here, and the last fit is used as it stands.
constexpr int kCentrePasses = 10;
constexpr double kCentreTolerance = 0.05; // arc seconds

// The difference a - b of two right ascensions [h] taken the short way round,
// in [-12, 12).
double HourDifference(double a, double b)
{
    // Example: 0.5 h minus 23.5 h is -23; adding 12 gives -11, which wraps to 13, and taking 12
    // off leaves +1 h instead of -23 h.
    return astro::WrapHours(a - b + 12.0) - 12.0;
}

// The measured objects of the frame that exist: the count, never more than
// the columns hold.
int MeasuredRows(const CImageFrame& frame)
{
    // The clamp works in a wide signed type, so a negative count becomes 0 instead of passing for
    // a huge unsigned one.
    const auto capacity = static_cast<long long>(frame.m_MeasuredObjects.Capacity());
    return static_cast<int>(std::clamp<long long>(frame.m_nMeasuredObjects, 0, capacity));
}

// The catalogue row of measured object i when it names one that exists, else
// -1: a row past the catalogue columns is treated as no identification.
int CatalogRow(const CImageFrame& frame, int i)
{
    // Ra and Dec must be equally long for any row to count, so callers may index both directly
    // once the row is not -1. The other catalogue columns carry no such promise and are read
    // through CatalogColumn.
    const int row = frame.m_MeasuredObjects.catalogIndex[static_cast<std::size_t>(i)];
    const auto stars = frame.m_CatalogStars.Ra.size();
    return row >= 0 && static_cast<std::size_t>(row) < stars && frame.m_CatalogStars.Dec.size() == stars ? row : -1;
}

// A position at or below zero on either axis rules the object out, both as a reference candidate
// and as an object to be solved.
bool OnImage(const CImageFrame& frame, int i)
{
    const auto k = static_cast<std::size_t>(i);
    return frame.m_MeasuredObjects.x[k] > 0.0 && frame.m_MeasuredObjects.y[k] > 0.0;
}

double CatalogColumn(const std::vector<double>& column, int row)
{
    // A row of -1 turns into the largest unsigned value and fails this test too, so it gives 0
    // just as a column that is too short does.
    return static_cast<std::size_t>(row) < column.size() ? column[static_cast<std::size_t>(row)] : 0.0;
}

// Fits the model to the used reference candidates (in object order) and
// fills the constants, errors, sigmas, scales and angles of the block.
void FitPlate(CPlateSolver::GlobalFit& fit, PlateSolution& s, const std::vector<int>& used, const CImageFrame& frame,
              const std::vector<double>& xiCat, const std::vector<double>& etaCat)
{
    const auto& mo = frame.m_MeasuredObjects;
    const int m = static_cast<int>(used.size());
    auto& c = s.PlateConstants;
    auto& e = s.PlateConstantErrors;
    // The terms p and q appear in both axes: xi gains p x^2 + q x y and eta gains p x y + q y^2.
    // The two axes therefore have to be solved as one system of 2m equations, with the xi rows
    // first and the eta rows from m on.
    if (fit.eightConstants) {
        astro::CLeastSquares lsq;
        lsq.Allocate(2 * m, 8);
        for (int r = 0; r < m; ++r) {
            const auto k = static_cast<std::size_t>(used[static_cast<std::size_t>(r)]);
            const double x = mo.x[k], y = mo.y[k];
            const double xiRow[9] = {1.0, x, y, x * x, x * y, 0.0, 0.0, 0.0, xiCat[k]};
            const double etaRow[9] = {0.0, 0.0, 0.0, x * y, y * y, 1.0, x, y, etaCat[k]};
            std::copy(xiRow, xiRow + 9, lsq.m_ppRows[r]);
            std::copy(etaRow, etaRow + 9, lsq.m_ppRows[m + r]);
        }
        const double* a = lsq.Solve(2 * m, 8);
        const double* sigma = lsq.Errors(2 * m, 8);
        // Solution order: a00, a11, a10, p, q, b00, b11, b10.
        c = {a[1], a[6], a[2], a[7], a[0], a[5], a[3], a[4]};
        e = {sigma[1], sigma[6], sigma[2], sigma[7], sigma[0], sigma[5], sigma[3], sigma[4]};
        // A joint fit yields one overall error, so both axes share it. The solution vector for
        // both axes goes into fit.xi, and fit.eta is not filled in this branch.
        s.Sx = s.Sy = sigma[8];
        fit.xi.assign(a, a + 8);
        fit.xiErr.assign(sigma, sigma + 8);
    } else {
        const int n = fit.terms;
        astro::CLeastSquares lx, ly;
        lx.Allocate(m, n);
        ly.Allocate(m, n);
        for (int r = 0; r < m; ++r) {
            const auto k = static_cast<std::size_t>(used[static_cast<std::size_t>(r)]);
            const double x = mo.x[k], y = mo.y[k];
            double* rowX = lx.m_ppRows[r];
            double* rowY = ly.m_ppRows[r];
            int t = 0;
            // The terms run by rising degree with the power of x falling: 1, x, y, x^2, x y, y^2
            // and so on. Entries 1 and 2 are thus the linear terms in x and y, on which the
            // picking of plate constants below relies.
            for (int deg = 0; deg <= fit.order; ++deg)
                for (int j = 0; j <= deg; ++j, ++t)
                    rowX[t] = rowY[t] = std::pow(x, deg - j) * std::pow(y, j);
            rowX[n] = xiCat[k];
            rowY[n] = etaCat[k];
        }
        const double* a = lx.Solve(m, n);
        const double* sa = lx.Errors(m, n);
        const double* b = ly.Solve(m, n);
        const double* sb = ly.Errors(m, n);
        fit.xi.assign(a, a + n);
        fit.xiErr.assign(sa, sa + n);
        fit.eta.assign(b, b + n);
        fit.etaErr.assign(sb, sb + n);
        // Only the constant and linear terms fit into the block; higher ones live in fit.xi and
        // fit.eta, which Evaluate hands on as well. The errors of -1 mark the two constants that
        // this model does not have.
        c = {a[1], b[1], a[2], b[2], a[0], b[0], 0.0, 0.0};
        e = {sa[1], sb[1], sa[2], sb[2], sa[0], sb[0], -1.0, -1.0};
        s.Sx = sa[n];
        s.Sy = sb[n];
    }
    const double a11 = c[0], b11 = c[1], a10 = c[2], b10 = c[3];
    // Mx and My are the lengths of the steps on the sky for one pixel along x and along y. With
    // a11 = 0.6 and b11 = 0.8, Mx is 1 arc second per pixel.
    s.Mx = std::sqrt(a11 * a11 + b11 * b11);
    s.My = std::sqrt(a10 * a10 + b10 * b10);
    // The numerator is the scalar product of the two axis vectors, so Gamma is zero when the axes
    // are at right angles and otherwise gives their departure from that in degrees.
    s.Gamma = std::atan(-(a11 * a10 + b11 * b10) / (a11 * b10 - b11 * a10)) * 180.0 / pi;
    s.Theta = std::atan(a10 / b10) * 180.0 / pi;
}

// Standard coordinates (model or catalogue, arc seconds) back to RA [h, 0..24)
// and Dec [deg] about the tangent point (a0, d0) [rad]. The two-argument
// inverse keeps fields that hold a pole on the right side of it.
void ToSky(double xi, double eta, double a0, double d0, double& raHours, double& decDegrees)
{
    double ra, dec;
    astro::TangentPlaneToSky(a0, d0, xi / Arcs206265, eta / Arcs206265, ra, dec);
    raHours = astro::WrapHours(ra * 180.0 / pi / 15.0);
    decDegrees = dec * 180.0 / pi;
}

} // namespace solution

using namespace solution;

// Needs the plate constants that FitPlate last wrote into s together with this object's own
// coefficient vectors; mixing two fits would give a wrong position. The power buffers hold five
// values, enough for powers 0 to 4, which is why CountCandidates limits the order to 4.
void CPlateSolver::GlobalFit::Evaluate(const PlateSolution& s, double x, double y, double& xiValue,
                                       double& etaValue) const
{
    const auto& c = s.PlateConstants;
    double xPowers[5], yPowers[5];
    CPlateSolver::EvaluateModel(c[0], c[2], c[4], c[1], c[3], c[5], c[6], c[7], x, y, xiValue, etaValue, xi.data(),
                                eta.data(), order, xPowers, yPowers, eightConstants);
}

void CPlateSolver::GlobalFit::PixelToSky(const PlateSolution& s, double x, double y, double& raHours,
                                         double& decDegrees) const
{
    double xiValue, etaValue;
    Evaluate(s, x, y, xiValue, etaValue);
    ToSky(xiValue, etaValue, tangentRa, tangentDec, raHours, decDegrees);
}

namespace solution {

void ShowNotEnoughStars(int unknowns, int equations)
{
    platform::ShowMessage("Not enough reference stars\r\n" +
                              platform::Format("Number of variable=%d\r\nNumber of equations=%d", unknowns, equations),
                          platform::MessageButtons::Ok, platform::MessageIcon::Stop);
}

// The limits of the residual filtering [arcsec] in the settings' unit:
// pixels (times the scales), arc seconds, or sigmas of the last fit.
void SetResidualLimits(PlateSolution& s, const CProperties& settings)
{
    const double limit = settings.m_dCoordMaxResidual;
    // A limit of 2 with a scale of 1.5 gives 3 arc seconds in the pixel unit. In the sigma unit
    // the limits depend on Sx and Sy, so they are computed anew after each fit and tighten as poor
    // stars drop out. An unknown unit leaves the limits as they were.
    switch (settings.m_nResidualUnit) {
    case 0:
        s.RxLimit = limit * settings.m_dScaleX;
        s.RyLimit = limit * settings.m_dScaleY;
        break;
    case 1:
        s.RxLimit = s.RyLimit = limit;
        break;
    case 2:
        s.RxLimit = limit * s.Sx;
        s.RyLimit = limit * s.Sy;
        break;
    default:
        break;
    }
}

void FitWithRejection(CPlateSolver::GlobalFit& fit, PlateSolution& s, const CImageFrame& frame,
                      const CProperties& settings, bool rerun, const std::vector<double>& xiCat,
                      const std::vector<double>& etaCat, const std::function<void(std::vector<int>&)>& gather,
                      std::vector<int>& used)
{
    const auto& mo = frame.m_MeasuredObjects;
    // Fewest stars a fit may keep: twice the stars must exceed the unknowns.
    const std::size_t fewestStars = static_cast<std::size_t>(fit.unknowns / 2 + 1);
    // Each turn fits, finds the largest residual on each axis and drops at most one star per axis
    // before fitting again, because one bad star can inflate the residuals of good ones. A turn
    // that drops nothing ends the loop, and since the stars are finite it must come to that.
    for (;;) {
        used.clear();
        gather(used);
        FitPlate(fit, s, used, frame, xiCat, etaCat);
        double worstXi = 0.0, worstEta = 0.0;
        int worstXiStar = -1, worstEtaStar = -1;
        for (int i : used) {
            const auto k = static_cast<std::size_t>(i);
            double xi, eta;
            fit.Evaluate(s, mo.x[k], mo.y[k], xi, eta);
            if (std::fabs(xi - xiCat[k]) > worstXi) {
                worstXi = std::fabs(xi - xiCat[k]);
                worstXiStar = i;
            }
            if (std::fabs(eta - etaCat[k]) > worstEta) {
                worstEta = std::fabs(eta - etaCat[k]);
                worstEtaStar = i;
            }
        }
        SetResidualLimits(s, settings);
        // A rerun respects the flags as they stand: one fit, with the limits filled in but no star
        // dropped.
        if (rerun)
            break;
        std::size_t left = used.size();
        bool dropped = false;
        // The same star may be the worst on both axes. Its flag is already 0 at the second call,
        // so it is counted once. The bound on left keeps the next fit overdetermined: with 6
        // unknowns, 4 stars must remain.
        auto reject = [&](int star) {
            if (star < 0 || left <= fewestStars || !s.ReferenceUsed[static_cast<std::size_t>(star)])
                return;
            s.ReferenceUsed[static_cast<std::size_t>(star)] = 0;
            --left;
            ++fit.rejected;
            dropped = true;
        };
        if (worstXi > s.RxLimit)
            reject(worstXiStar);
        if (worstEta > s.RyLimit)
            reject(worstEtaStar);
        if (!dropped)
            break;
    }
}

// Every candidate's residual (model minus catalogue) into fit, the residual
// table and the count of the reference stars used into s.
void FillResiduals(CPlateSolver::GlobalFit& fit, PlateSolution& s, const CImageFrame& frame,
                   const std::vector<double>& xiCat, const std::vector<double>& etaCat)
{
    const auto& mo = frame.m_MeasuredObjects;
    const auto& cat = frame.m_CatalogStars;
    const auto objects = xiCat.size();
    // The count starts anew, as it covers the stars still used after filtering, while the table
    // below also gets the rejected candidates.
    s.ReferenceCount = 0;
    fit.dxi.assign(objects, 0.0);
    fit.deta.assign(objects, 0.0);
    for (int i : fit.candidates) {
        const auto k = static_cast<std::size_t>(i);
        double xi, eta;
        fit.Evaluate(s, mo.x[k], mo.y[k], xi, eta);
        fit.dxi[k] = xi - xiCat[k];
        fit.deta[k] = eta - etaCat[k];
        if (s.ReferenceUsed[k])
            ++s.ReferenceCount;
    }
    for (int i : fit.candidates) {
        const auto k = static_cast<std::size_t>(i);
        // Rows are appended from ResidualRowCount on, so ResetSolutionTables must have set it to 0
        // and sized the columns. Table rows are packed, unlike fit.dxi and fit.deta, which are
        // indexed by object; RowObjectIndex leads from one to the other.
        const auto row = static_cast<std::size_t>(s.ResidualRowCount++);
        const int catRow = CatalogRow(frame, i);
        s.dsx[row] = fit.dxi[k];
        s.dsy[row] = fit.deta[k];
        s.ResidualX[row] = mo.x[k];
        s.ResidualY[row] = mo.y[k];
        s.m1[row] = CatalogColumn(cat.Mag1, catRow);
        s.m2[row] = CatalogColumn(cat.Mag2, catRow);
        s.RowObjectIndex[row] = i;
    }
}

// The frame's reference stars (the stars the fit kept).
void AddReferenceStars(CImageFrame& frame, const PlateSolution& s, const CPlateSolver::GlobalFit& fit)
{
    const auto& mo = frame.m_MeasuredObjects;
    for (int i : fit.candidates) {
        const auto k = static_cast<std::size_t>(i);
        if (!s.ReferenceUsed[k])
            continue;
        frame.AddReferenceStar(mo.x[k], mo.y[k], i, fit.dxi[k], fit.deta[k]);
    }
}

// The object must be a candidate: its catalogue row indexes Ra and Dec without a check, and a row
// of -1 would read outside them.
ReferenceStarValues ReferenceStarOf(const CImageFrame& frame, int i, bool used, double dxi, double deta)
{
    const auto& mo = frame.m_MeasuredObjects;
    const auto& cat = frame.m_CatalogStars;
    const auto k = static_cast<std::size_t>(i);
    const int row = CatalogRow(frame, i);
    ReferenceStarValues star;
    star.used = used;
    star.number = i + 1;
    star.dxi = dxi;
    star.deta = deta;
    star.x = mo.x[k];
    star.y = mo.y[k];
    star.mag1 = CatalogColumn(cat.Mag1, row);
    star.mag2 = CatalogColumn(cat.Mag2, row);
    star.ra = cat.Ra[static_cast<std::size_t>(row)];
    star.dec = cat.Dec[static_cast<std::size_t>(row)];
    star.pmRa = CatalogColumn(cat.PmRa, row);
    star.pmDec = CatalogColumn(cat.PmDec, row);
    star.errRa = CatalogColumn(cat.ErrRa, row);
    star.errDec = CatalogColumn(cat.ErrDec, row);
    star.errPmRa = CatalogColumn(cat.ErrPmRa, row);
    star.errPmDec = CatalogColumn(cat.ErrPmDec, row);
    return star;
}

namespace {

// The reference-star records of the log, used ones first, then the rejected.
std::string LogReferenceStars(const CImageFrame& frame, const PlateSolution& s, const CPlateSolver::GlobalFit& fit)
{
    std::string text;
    // The pass number doubles as the flag value looked for, so each candidate with a flag of 1 or
    // 0 is written in exactly one of the two passes.
    for (int usedPass = 1; usedPass >= 0; --usedPass)
        for (int i : fit.candidates) {
            const auto k = static_cast<std::size_t>(i);
            if (s.ReferenceUsed[k] == usedPass)
                text += LogReferenceStar(ReferenceStarOf(frame, i, usedPass == 1, fit.dxi[k], fit.deta[k]));
        }
    return text;
}

} // namespace

// Selects the model and the candidates and decides whether a fit is possible. On failure fit still
// holds the numbers of unknowns and equations, which the caller shows to the user. With rerun set,
// the flags must already cover the frame's objects, since they are indexed here.
bool CountCandidates(const CImageFrame& frame, const CProperties& settings, bool rerun, PlateSolution& s,
                     CPlateSolver::GlobalFit& fit)
{
    const int rows = MeasuredRows(frame);
    fit.eightConstants = settings.m_bEightConstants != 0;
    fit.order = fit.eightConstants ? 1 : std::clamp(settings.m_nSolutionOrder, 1, 4);
    // Number of terms of a full polynomial in x and y: order 1 gives 3, order 2 gives 6 and order
    // 4 gives 15 per axis.
    fit.terms = (fit.order + 1) * (fit.order + 2) / 2;

    std::vector<int>& candidates = fit.candidates;
    candidates.clear();
    for (int i = 0; i < rows; ++i)
        if (CatalogRow(frame, i) >= 0 && OnImage(frame, i))
            candidates.push_back(i);
    int counted = 0;
    for (int i : candidates)
        if (!rerun || s.ReferenceUsed[static_cast<std::size_t>(i)])
            ++counted;
    fit.counted = counted;

    const int unknowns = fit.eightConstants ? 8 : 2 * fit.terms;
    fit.unknowns = unknowns;
    fit.equations = 2 * counted;
    // At least one equation more than unknowns is required. A linear model has 6 unknowns and
    // needs 4 stars, and the eight-constant model needs 5, since 4 stars give 8 equations where 9
    // are asked for.
    if (2 * counted < unknowns + 1)
        return false;
    // Changes the value for the eight-constant model alone, from the 3 terms of order 1 to 4 per
    // axis.
    fit.terms = unknowns / 2;
    s.SolutionOrder = fit.order;
    s.TermsPerAxis = fit.terms;
    return true;
}

void ResetSolutionTables(PlateSolution& s, const CImageFrame& frame, bool keepFlags)
{
    s.PlateConstants[6] = s.PlateConstants[7] = 0.0;
    // These limits stay in force if the settings name a unit that SetResidualLimits does not know.
    s.RxLimit = s.RyLimit = 100.0;
    const auto objects = static_cast<std::size_t>(std::max(frame.m_nMeasuredObjects, 0));
    for (auto* column : {&s.dsx, &s.dsy, &s.ResidualX, &s.ResidualY, &s.m1, &s.m2})
        column->assign(objects, 0.0);
    s.RowObjectIndex.assign(objects, 0);
    s.ResidualRowCount = 0;
    // Fresh flags mark all objects as used, including those that are no candidates, so the flags
    // mean something only together with the candidate list. FlagCount records the object count
    // they were made for, which FlagsFitTheFrame compares later.
    if (!keepFlags) {
        s.ReferenceUsed.assign(objects, 1);
        s.ReferenceInSelection.assign(objects, 1);
        s.FlagCount = frame.m_nMeasuredObjects;
    }
}

void ProjectCandidates(CPlateSolver& solver, const CImageFrame& frame, const CProperties& settings, double a0,
                       double d0, const std::vector<int>& candidates, std::vector<double>& xiCat,
                       std::vector<double>& etaCat)
{
    const auto& cat = frame.m_CatalogStars;
    for (int i : candidates) {
        const auto k = static_cast<std::size_t>(i);
        const auto row = static_cast<std::size_t>(CatalogRow(frame, i));
        double ra = cat.Ra[row], dec = cat.Dec[row];
        // With refraction on, the fit works in apparent places. SolveObject turns its results back
        // with MeanPlace under the same setting, so the two have to stay paired.
        if (settings.m_bRefraction)
            solver.ApparentPlace(ra, dec, settings, frame, frame.m_nYear, frame.m_nMonth, frame.m_nDay);
        double X, Y;
        astro::EquatorialToTangentPlane(a0, d0, ra * 15.0 * pi / 180.0, dec * pi / 180.0, X, Y);
        // The results are indexed by object and stored in arc seconds, with the sign of X
        // reversed; entries of objects that are not candidates are left untouched.
        xiCat[k] = -X * Arcs206265;
        etaCat[k] = Y * Arcs206265;
    }
}

void MidRangeCentre(const CImageFrame& frame, double& centreRa, double& centreDec)
{
    const auto& cat = frame.m_CatalogStars;
    const int rows = MeasuredRows(frame);
    // RAs are taken about the first one, so that a field across 0 h is not
    // centred on the opposite side of the sky.
    double raMax = 0.0, raMin = 48.0, decMax = -10000.0, decMin = 10000.0;
    double firstRa = 0.0;
    bool first = true;
    for (int i = 0; i < rows; ++i) {
        const int row = CatalogRow(frame, i);
        if (row < 0)
            continue;
        double ra = cat.Ra[static_cast<std::size_t>(row)];
        const double dec = cat.Dec[static_cast<std::size_t>(row)];
        if (first) {
            firstRa = ra;
            first = false;
        }
        // With a first star at 23.9 h, one at 0.1 h becomes 24.1 h. The middle is then 24.0 h and
        // wraps to 0 h, where plain values would have given 12 h.
        ra = firstRa + HourDifference(ra, firstRa);
        raMax = std::max(raMax, ra);
        raMin = std::min(raMin, ra);
        decMax = std::max(decMax, dec);
        decMin = std::min(decMin, dec);
    }
    // The middle of the extremes, not the mean of the stars, so a crowded corner does not pull the
    // centre towards it. Stars identified in the catalogue count here even when OnImage would
    // refuse them.
    centreRa = astro::WrapHours((raMax + raMin) / 2.0);
    centreDec = (decMax + decMin) / 2.0;
}

// Takes one object from pixels to the sky, adds it to the frame and writes its report lines; a
// null appender leaves out that report. The fit and the magnitudes must be ready beforehand, and
// an object without a stored magnitude gets 0.
SolvedPlace SolveObject(CPlateSolver& solver, CImageFrame& frame, const CProperties& settings,
                        const CPlateSolver::GlobalFit& fit, const OrLineValues& orValues, bool globalSolution, int i,
                        ResultsAppender* reportOr, ResultsAppender* report)
{
    const PlateSolution& s = solver.m_PlateSolution;
    const auto& mo = frame.m_MeasuredObjects;
    const auto k = static_cast<std::size_t>(i);
    SolvedPlace place;
    fit.PixelToSky(s, mo.x[k], mo.y[k], place.ra, place.dec);
    if (settings.m_bRefraction)
        solver.MeanPlace(place.ra, place.dec, settings, frame, frame.m_nYear, frame.m_nMonth, frame.m_nDay);
    place.magnitude = k < s.ObjectMagnitudes.size() ? s.ObjectMagnitudes[k] : 0.0;
    const MpcObservation observation =
        FrameObservation(frame, settings, mo.x[k], mo.y[k], place.ra, place.dec, place.magnitude, globalSolution);
    place.fields = observation.fields;
    if (reportOr || report)
        WarnOnceOfBlankObservatoryCode(observation.code);
    if (reportOr)
        reportOr->Append(MpcReportOrLine(observation, orValues, settings.m_bMpcExtraInfo != 0, frame.m_strPath));
    if (report)
        report->Append(
            MpcReportLine(observation, settings.m_bMpcExtraDigit != 0, settings.m_bMpcIncludeMagnitude != 0));
    frame.AddSolvedObject(mo.x[k], mo.y[k], i, place.ra, place.dec);
    return place;
}

void AddMag1Range(OrLineValues& values, const CImageFrame& frame, const std::vector<int>& stars)
{
    for (int i : stars) {
        const double mag = CatalogColumn(frame.m_CatalogStars.Mag1, CatalogRow(frame, i));
        values.minMag1 = std::min(values.minMag1, mag);
        values.maxMag1 = std::max(values.maxMag1, mag);
    }
}

// Guards a rerun against flags made for another set of objects: the count must match, and the
// column must reach as far as the rows that will be indexed.
bool FlagsFitTheFrame(const PlateSolution& s, const CImageFrame& frame)
{
    return s.FlagCount == frame.m_nMeasuredObjects && !s.ReferenceUsed.empty() &&
           s.ReferenceUsed.size() >= static_cast<std::size_t>(MeasuredRows(frame));
}

} // namespace solution

void CPlateSolver::FindStartingTangentPoint(const CImageFrame& frame, const CProperties& settings, double& centreRa,
                                            double& centreDec)
{
    MidRangeCentre(frame, centreRa, centreDec);
    if (settings.m_bRefraction) {
        ApparentPlace(centreRa, centreDec, settings, frame, frame.m_nYear, frame.m_nMonth, frame.m_nDay);
        centreRa = astro::WrapHours(centreRa);
    }
    // A centre given in the settings replaces the computed one and is used as it is, without the
    // conversion to the apparent place above.
    if (settings.m_dExtractCenterRa > 0.0) {
        centreRa = settings.m_dExtractCenterRa;
        centreDec = settings.m_dExtractCenterDec;
    }
}

// Fits without writing any file or changing the frame; all results go into fit and the solver's
// solution block. A false return comes before the residual table is touched, so the earlier table
// survives a frame with too few stars.
bool CPlateSolver::FitGlobal(const CImageFrame& frame, const CProperties& settings, bool rerun, GlobalFit& fit)
{
    PlateSolution& s = m_PlateSolution;
    if (!CountCandidates(frame, settings, rerun, s, fit))
        return false;
    const std::vector<int>& candidates = fit.candidates;

    double centreRa = 0, centreDec = 0;
    FindStartingTangentPoint(frame, settings, centreRa, centreDec);
    fit.centreRa = centreRa;
    fit.centreDec = centreDec;

    // The listener is told before the columns are reassigned, while the old table is still whole.
    if (OnResidualTableReplaced)
        OnResidualTableReplaced();
    ResetSolutionTables(s, frame, rerun);
    const auto objects = static_cast<std::size_t>(std::max(frame.m_nMeasuredObjects, 0));

    // The fit loop: each pass projects the catalogue about the current
    // tangent point, fits and filters, then (when asked) moves the tangent
    // point onto the image centre.
    std::vector<double> xiCat(objects, 0.0), etaCat(objects, 0.0);
    double tangentRa = centreRa, tangentDec = centreDec;
    double a0 = 0.0, d0 = 0.0;
    // Starting far above the tolerance makes sure that the first pass runs.
    double raCorrection = 10000.0, decCorrection = 10000.0;
    fit.rejected = 0;
    // The used candidates, in object order.
    auto gather = [&](std::vector<int>& used) {
        for (int i : candidates)
            if (s.ReferenceUsed[static_cast<std::size_t>(i)])
                used.push_back(i);
    };
    std::vector<int> used;
    // Stars rejected in one pass stay rejected in the next, because the flags are not reset in
    // between, and fit.rejected adds up over the passes.
    for (int pass = 0; pass < kCentrePasses && (raCorrection > kCentreTolerance || decCorrection > kCentreTolerance);
         ++pass) {
        a0 = tangentRa * 15.0 * pi / 180.0;
        d0 = tangentDec * pi / 180.0;
        ProjectCandidates(*this, frame, settings, a0, d0, candidates, xiCat, etaCat);

        FitWithRejection(fit, s, frame, settings, rerun, xiCat, etaCat, gather, used);

        if (settings.m_bOpticalCentreAtImageCentre) {
            double xi, eta;
            fit.Evaluate(s, frame.m_nCols / 2, frame.m_nRows / 2, xi, eta);
            double ra, dec;
            ToSky(xi, eta, a0, d0, ra, dec);
            // Hours become arc seconds on the sky through 3600, 15 and the cosine of the
            // declination. At 60 degrees a shift of 0.0001 h is 0.0001 * 54000 * 0.5 = 2.7 arc
            // seconds, well above the tolerance.
            raCorrection = std::fabs(HourDifference(ra, tangentRa)) * 3600.0 * 15.0 * std::cos(d0);
            decCorrection = std::fabs(dec - tangentDec) * 3600.0;
            tangentRa = ra;
            tangentDec = dec;
        } else {
            // Without the centring option the tangent point stays where it is, and zero
            // corrections end the loop after one pass.
            raCorrection = decCorrection = 0.0;
        }
    }
    // The point the last fit was made about is kept, not the one just derived from it: the
    // coefficients are valid only together with their own tangent point.
    fit.tangentRa = a0;
    fit.tangentDec = d0;

    FillResiduals(fit, s, frame, xiCat, etaCat);
    return true;
}

// The result tells whether the files could be written. Too few stars are reported to the user in a
// message and still return true, as no writing has been tried by then.
bool CPlateSolver::SolveGlobal(CImageFrame& frame, const CProperties& settings, std::uint8_t rerunFlag,
                               std::uint8_t automatic)
{
    PlateSolution& s = m_PlateSolution;
    const auto& mo = frame.m_MeasuredObjects;
    const int rows = MeasuredRows(frame);
    // A requested rerun quietly becomes a full solution with new flags when the old ones do not
    // belong to this frame.
    const bool rerun = rerunFlag && FlagsFitTheFrame(s, frame);

    GlobalFit fit;
    if (!FitGlobal(frame, settings, rerun, fit)) {
        ShowNotEnoughStars(fit.unknowns, fit.equations);
        return true;
    }
    // The magnitudes do not depend on the fit.
    ComputeMagnitudes(frame, &settings, 0);

    ResultsAppender log(kSolutionLogFile);

    frame.m_nReferenceStars = 0;
    frame.m_nSolvedObjects = 0;
    AddReferenceStars(frame, s, fit);

    // The solved objects.
    OrLineValues orValues = OrLineValuesFrom(s);
    orValues.candidates = fit.counted;
    orValues.exposure = frame.m_nExposure;
    std::vector<int> usedStars;
    for (int i : fit.candidates)
        if (s.ReferenceUsed[static_cast<std::size_t>(i)])
            usedStars.push_back(i);
    AddMag1Range(orValues, frame, usedStars);
    std::string summaryRows, objectRecords;
    int handled = 0;
    bool written = true;
    {
        ResultsAppender reportOr(kMpcReportOrFile);
        ResultsAppender report(kMpcReportFile);
        for (int i = 0; i < rows; ++i) {
            const auto k = static_cast<std::size_t>(i);
            // Identified objects served as reference stars or candidates, so the reports take just
            // the unidentified ones that have a valid position.
            if (mo.catalogIndex[k] >= 0 || !OnImage(frame, i))
                continue;
            const SolvedPlace place = SolveObject(*this, frame, settings, fit, orValues, true, i, &reportOr, &report);
            // The cap applies to the summary shown on screen; the log and both reports receive
            // each solved object.
            if (handled++ < kGlobalSummaryRows)
                summaryRows += SummaryTableRow(i + 1, place.ra, place.dec, place.magnitude);
            objectRecords += LogSolvedObject(place.fields, i + 1, place.ra, place.dec, place.magnitude);
        }
        written = !reportOr.Failed() && !report.Failed();
    }

    // The log: heading, centre and model size, the plate section, the
    // reference stars (used, then rejected) and the objects.
    std::string text = LogHeading(false) + LogOpticalCentre(fit.centreRa, fit.centreDec) +
                       LogModelSize(s.SolutionOrder, s.TermsPerAxis, fit.counted);
    text += LogPlateSection(s, fit.eightConstants, fit.xi.data(), fit.eta.data(), fit.xiErr.data(),
                            fit.etaErr.data());
    text += LogReferenceStars(frame, s, fit);
    text += LogObjectBlockHeading(false);
    text += objectRecords;
    // Append stands first so that the log is written even when a report has already failed.
    written = log.Append(text) && written;

    if (!automatic)
        ShowSummary(SummaryMessage(s, fit.eightConstants, fit.rejected, summaryRows));

    // The magnitudes served this one solution and are released with their memory; SolveObject
    // would find none after this point.
    s.ObjectMagnitudes.clear();
    s.ObjectMagnitudes.shrink_to_fit();
    s.ObjectCount = 0;
    return written;
}

} // namespace reduction

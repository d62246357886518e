/*
 * Registers the frames of a document on the current one by the catalogue stars identified in both.
 * Measured rows are paired by catalogue position, and the pixel positions of the pairs feed
 * least-squares fits in both directions, which are repeated without the worst star while its
 * residual is too large. The affine results go into tables indexed by term and slot, and the
 * resampling step reads these back, so it needs the tables made for the same slots and the same
 * current frame. The search gets polynomial maps from the same fitting loop instead, and no pixels
 * are resampled for it.
 */
#include "ops/FrameToFrame.h"

#include "astro/LeastSquares.h"
#include "frame/ImageFrame.h"
#include "frame/analysis/ZenithCamera.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace ops {

namespace {

// The terms of one position, in the order of the coefficients.
using TermsOf = std::function<void(double u, double v, double* terms)>;

// Whether the frame's measured row carries a catalogue star that its
// catalogue columns hold.
bool CataloguedRow(const CImageFrame& f, int row, double& ra, double& dec)
{
    // The row must be below MeasuredRows of this frame, since catalogIndex is read unchecked. A
    // negative index marks a row without a catalogue star, and ra and dec then keep the caller's
    // values.
    const int k = f.m_MeasuredObjects.catalogIndex[static_cast<std::size_t>(row)];
    if (k < 0)
        return false;
    const CatalogStarColumns& stars = f.m_CatalogStars;
    // An index past the columns (stale lists, a damaged identification)
    // would read beyond them.
    if (static_cast<std::size_t>(k) >= stars.Ra.size() || static_cast<std::size_t>(k) >= stars.Dec.size())
        return false;
    ra = stars.Ra[static_cast<std::size_t>(k)];
    dec = stars.Dec[static_cast<std::size_t>(k)];
    return true;
}

// Rows of the measured list that the columns really hold.
int MeasuredRows(const CImageFrame& f)
{
    const MeasuredObjectColumns& m = f.m_MeasuredObjects;
    const std::size_t held = std::min({m.x.size(), m.y.size(), m.catalogIndex.size()});
    // The stored count may exceed the shortest column, so the smaller one wins: a count of 50 with
    // 40 values in y gives 40 rows. A negative count gives 0.
    return std::max(0, std::min(f.m_nMeasuredObjects, static_cast<int>(held)));
}

// The positions of matched row l on both frames when both lie above 0.
bool UsablePair(const CImageFrame& reference, const CImageFrame& frame, const StarMatches& matches, int l,
                double& x, double& y, double& xs, double& ys)
{
    const int m = matches.row[static_cast<std::size_t>(l)];
    if (m < 0)
        return false;
    x = reference.m_MeasuredObjects.x[static_cast<std::size_t>(l)];
    y = reference.m_MeasuredObjects.y[static_cast<std::size_t>(l)];
    xs = frame.m_MeasuredObjects.x[static_cast<std::size_t>(m)];
    ys = frame.m_MeasuredObjects.y[static_cast<std::size_t>(m)];
    return x > 0 && y > 0 && xs > 0 && ys > 0;
}

// Sum of coefficient times term; terms must hold at least as many values as coefficients.
double Evaluate(const std::vector<double>& coefficients, const std::vector<double>& terms)
{
    double sum = 0;
    for (std::size_t k = 0; k < coefficients.size(); ++k)
        sum += coefficients[k] * terms[k];
    return sum;
}

// The passes of FitAffinePair and FitPolynomialPair over `terms` unknowns.
bool FitPair(const CImageFrame& reference, const CImageFrame& frame, const StarMatches& matches, int terms,
             const TermsOf& termsOf, int minimumEquations, PairMaps& maps)
{
    if (matches.count <= kFewestMatches)
        return false;
    const int nR = matches.referenceRows;
    std::array<astro::CLeastSquares, kPairMaps> fits;
    // One equation row per catalogued reference star is enough, because the filling loop stops at
    // matches.catalogued. The max keeps the allocation at one row or more.
    for (astro::CLeastSquares& fit : fits)
        fit.Allocate(std::max(matches.catalogued, 1), terms);
    // Indexed by reference row and shared by the four fits, so a rejected star leaves both
    // directions together.
    std::array<std::uint8_t, kMaxMatchedRows> use;
    use.fill(1);
    std::vector<double> t(static_cast<std::size_t>(terms)), ts(static_cast<std::size_t>(terms));
    PairMaps fitted;
    double largest = 0;
    int e = 0;
    do {
        e = 0;
        for (int l = 0; l < nR && e < kMaxMatchedRows && e < matches.catalogued; ++l) {
            double x, y, xs, ys;
            if (!use[static_cast<std::size_t>(l)] || !UsablePair(reference, frame, matches, l, x, y, xs, ys))
                continue;
            termsOf(x, y, t.data());
            termsOf(xs, ys, ts.data());
            // The forward maps take a reference position to the frame, the inverse maps a frame
            // position back. A star at (100, 200) here and (103, 198) there gives right sides 103
            // and 198 on the terms of (100, 200), and 100 and 200 on the terms of (103, 198).
            const double rhs[kPairMaps] = {xs, ys, x, y};
            for (int map = 0; map < kPairMaps; ++map) {
                const std::vector<double>& row = map < kInverseX ? t : ts;
                for (int k = 0; k < terms; ++k)
                    fits[map].SetCoefficient(e, k, row[static_cast<std::size_t>(k)]);
                fits[map].SetCoefficient(e, terms, rhs[map]);
            }
            ++e;
        }
        // Only the first pass can fail here: another pass needs e > terms + 1, so after the loss
        // of one star at least terms + 1 equations remain.
        if (e < minimumEquations)
            return false;
        for (int map = 0; map < kPairMaps; ++map) {
            const double* s = fits[map].Solve(e, terms);
            if (!std::all_of(s, s + terms, [](double v) { return std::isfinite(v); }))
                return false;
            fitted[map].assign(s, s + terms);
        }
        largest = 0;
        int worst = -1;
        for (int l = 0; l < nR; ++l) {
            double x, y, xs, ys;
            if (!use[static_cast<std::size_t>(l)] || !UsablePair(reference, frame, matches, l, x, y, xs, ys))
                continue;
            termsOf(x, y, t.data());
            // The x and y residuals count separately, not as a distance: errors of 3 and 4 make 4,
            // not 5. Only the forward maps are judged.
            for (const double r : {std::fabs(Evaluate(fitted[kForwardX], t) - xs),
                                   std::fabs(Evaluate(fitted[kForwardY], t) - ys)})
                if (r > largest) {
                    largest = r;
                    worst = l;
                }
        }
        // At most one star goes per pass, as a bad one also distorts the residuals of the others.
        // With 3 terms, 5 equations allow another pass with 4; after that the fit stands whatever
        // its largest residual, and a mark set in the last pass has no effect.
        if (largest >= kRejectionResidual && worst >= 0)
            use[static_cast<std::size_t>(worst)] = 0;
    } while (largest > kRejectionResidual && e > terms + 1);
    // Written only on success, so a failed fit leaves the caller's maps as they were.
    maps = std::move(fitted);
    return true;
}

} // namespace

// Stars are compared by position, not by catalogue index, so the two frames may hold their
// catalogue columns in different orders. Reference rows without a partner keep -1.
StarMatches MatchCatalogueStars(const CImageFrame& reference, const CImageFrame& frame)
{
    StarMatches matches;
    matches.row.fill(-1);
    const int nR = std::min(MeasuredRows(reference), kMaxMatchedRows);
    int nF = MeasuredRows(frame);
    matches.referenceRows = nR;
    for (int l = 0; l < nR; ++l) {
        double ra = 0, dec = 0;
        if (!CataloguedRow(reference, l, ra, dec))
            continue;
        // Counts stars with or without a partner, so it is never below matches.count; FitPair
        // sizes its equations by it.
        ++matches.catalogued;
        double nearest = 1e300;
        int winner = -1, met = 0;
        for (int m = 0; m < nF; ++m) {
            double ra2 = 0, dec2 = 0;
            if (!CataloguedRow(frame, m, ra2, dec2))
                continue;
            // Differences of 0.001 in ra and 0.002 in dec give 0.015 + 0.002 = 0.017. Of equal
            // distances the first row wins, and one frame row may win for several reference rows.
            const double d = std::fabs(ra2 - ra) * 15 + std::fabs(dec2 - dec);
            if (d < nearest) {
                nearest = d;
                winner = m;
            }
            // By now m is at least kMaxMatchedRows, so lowering nF ends this scan. The lower bound
            // also holds for the reference stars that follow.
            if (++met > kMaxMatchedRows)
                nF = std::min(nF, kMaxMatchedRows);
        }
        if (winner >= 0 && nearest <= kSameStarDistance) {
            matches.row[static_cast<std::size_t>(l)] = winner;
            ++matches.count;
        }
    }
    return matches;
}

// The solution order follows the terms u, v, 1, so xs = forward[kXx] * x + forward[kXy] * y +
// forward[kX0]. On false neither map is touched.
bool FitAffinePair(const CImageFrame& reference, const CImageFrame& frame, const StarMatches& matches,
                   AffineMap& forward, AffineMap& inverse)
{
    PairMaps maps;
    const auto affineTerms = [](double u, double v, double* t) {
        t[0] = u;
        t[1] = v;
        t[2] = 1;
    };
    if (!FitPair(reference, frame, matches, 3, affineTerms, 3, maps))
        return false;
    auto store = [](const std::vector<double>& s, AffineMap& map, AffineTerm ofX, AffineTerm ofY, AffineTerm c) {
        map[ofX] = s[0];
        map[ofY] = s[1];
        map[c] = s[2];
    };
    store(maps[kForwardX], forward, kXx, kXy, kX0);
    store(maps[kForwardY], forward, kYx, kYy, kY0);
    store(maps[kInverseX], inverse, kXx, kXy, kX0);
    store(maps[kInverseY], inverse, kYx, kYy, kY0);
    return true;
}

// Asks for one equation more than there are unknowns: order 2 has 6 terms and needs 7 usable
// stars.
bool FitPolynomialPair(const CImageFrame& reference, const CImageFrame& frame, const StarMatches& matches,
                       int order, PairMaps& maps)
{
    if (order < 0 || order > 20)
        return false;
    const int terms = PolynomialTermCount(order);
    const auto polynomialTerms = [terms](double u, double v, double* t) { ZenithPolynomialTerms(terms, u, v, t); };
    return FitPair(reference, frame, matches, terms, polynomialTerms, terms + 1, maps);
}

// Counts the products of powers of u and v up to the total degree order: 1 gives 3, 3 gives 4 * 5
// / 2 = 10.
int PolynomialTermCount(int order)
{
    return (order + 1) * (order + 2) / 2;
}

int ReduceFrameToFrame(const std::vector<CImageFrame*>& slots, const CImageFrame* current, TransformTables& forward,
                       TransformTables& inverse)
{
    const std::size_t count = slots.size();
    forward.assign(kAffineTerms, std::vector<double>(count, 0.0));
    inverse.assign(kAffineTerms, std::vector<double>(count, 0.0));
    // Set for every slot first, so that empty slots, the current frame and failed fits keep the
    // mark; a successful fit overwrites it below.
    for (std::size_t s = 0; s < count; ++s)
        forward[kXx][s] = kNoFrameTransform;
    if (!current)
        return static_cast<int>(count);
    for (std::size_t s = 0; s < count; ++s) {
        const CImageFrame* frame = slots[s];
        if (!frame || frame == current)
            continue;
        AffineMap f{}, i{};
        // A slot that cannot be fitted goes on without transform; the others
        // are fitted all the same.
        if (!FitAffinePair(*current, *frame, MatchCatalogueStars(*current, *frame), f, i))
            continue;
        for (int t = 0; t < kAffineTerms; ++t) {
            forward[t][s] = f[t];
            inverse[t][s] = i[t];
        }
    }
    return static_cast<int>(count);
}

int ResampleOntoReference(const std::vector<CImageFrame*>& slots, CImageFrame& current,
                          const TransformTables& forward, const TransformTables& inverse)
{
    // References into current, which the loop skips, so the frames are resampled with the plate
    // constants of the one reference.
    const InversePlateConstants& ip = current.m_inversePlate;
    const FramePlateConstants& p = current.m_plate;
    for (std::size_t s = 0; s < slots.size(); ++s) {
        CImageFrame* frame = slots[s];
        if (!frame || frame == &current || !HasFrameTransform(forward, inverse, s))
            continue;
        frame->ResampleAffine(forward[kXx][s], forward[kXy][s], forward[kX0][s], forward[kYx][s], forward[kYy][s],
                              forward[kY0][s], inverse[kXx][s], inverse[kXy][s], inverse[kX0][s], inverse[kYx][s],
                              inverse[kYy][s], inverse[kY0][s], ip.x_xi, ip.x_eta, ip.x_0, ip.y_xi, ip.y_eta,
                              ip.y_0, p.xi_x, p.xi_y, p.xi_0, p.eta_x, p.eta_y, p.eta_0, current.m_dCentreRa,
                              current.m_dCentreDec);
    }
    // Runs over all non-null slots, including the current frame and those that were not resampled.
    for (CImageFrame* frame : slots) {
        if (!frame)
            continue;
        frame->m_shiftCache.ownPath.clear();
        frame->m_shiftCache.askingPath.clear();
        frame->FindBrightPoints();
    }
    return static_cast<int>(slots.size());
}

int ReduceFramesForSearch(const std::vector<CImageFrame*>& slots, const CImageFrame* current, int order,
                          PolynomialTransforms& tables)
{
    // The slots start with empty coefficient lists, and those of null slots, the current frame and
    // failed fits stay empty.
    tables.assign(kPolyTables, std::vector<std::vector<double>>(slots.size()));
    if (!current)
        return 0;
    // Becomes 0 as soon as one frame fails; null slots and the current frame do not count as
    // failures.
    int result = 1;
    for (std::size_t s = 0; s < slots.size(); ++s) {
        const CImageFrame* frame = slots[s];
        if (!frame || frame == current)
            continue;
        PairMaps maps;
        if (!FitPolynomialPair(*current, *frame, MatchCatalogueStars(*current, *frame), order, maps)) {
            // No registration for this slot; the search takes it unmapped,
            // and the others are registered all the same.
            result = 0;
            continue;
        }
        tables[kPolyFwdX][s] = std::move(maps[kForwardX]);
        tables[kPolyFwdY][s] = std::move(maps[kForwardY]);
        tables[kPolyInvX][s] = std::move(maps[kInverseX]);
        tables[kPolyInvY][s] = std::move(maps[kInverseY]);
    }
    return result;
}

} // namespace ops

#include "astro/AstroConstants.h"
#include "astro/LeastSquares.h"
#include "platform/CRuntime.h"
#include "skychart/ConstellationChart.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

constexpr int kBins = 148;         // 74 direct rotation bins, then 74 mirrored
constexpr int kMirrored = 74;
constexpr double kRatioLow = 0.9801;  // 0.99 squared
constexpr double kRatioHigh = 1.0201; // 1.01 squared
constexpr int kVoteFloor = 3;
constexpr double kFitLimit = 2.0;  // grid cells
constexpr int kFewestFitStars = 6;
constexpr double kAxisTolerance = 1.1;
constexpr double kSkewTolerance = 5.0; // deg
constexpr double kVerticalPair = 1e-8;

// Position angle 90 + atan(dx / dy) in degrees, in (0, 180]; 180 for a pair
// with no extent in the second coordinate.
double PairAngle(double dx, double dy)
{
    if (std::fabs(dy) <= kVerticalPair)
        return 180.0;
    return 90.0 + std::atan(dx / dy) * astro::Deg;
}

// The rotation bin of an angle difference d (degrees): bins of 2 and 3
// degrees in turn from the double truncation.
int RotationBin(double t, double ta)
{
    double d = t - ta;
    if (d < 0)
        d += 180.0;
    d = std::isnan(d) ? 0.0 : std::clamp(d, 0.0, 180.0);
    return platform::TruncToInt(platform::TruncToInt(d + 2.5) / 2.5);
}

// The state of one call: the pairs' bucket index and the vote tables.
struct MatchState {
    int nCat = 0, nDet = 0, nBuckets = 0;
    double step = 0;
    std::vector<int> bucket;      // first pair at least k x step apart
    std::vector<int> votes;       // [kBins][nDet][nCat]
    std::vector<int> best;        // [kBins][nDet]
    int& Vote(int bin, int i, int a) { return votes[(static_cast<std::size_t>(bin) * nDet + i) * nCat + a]; }
    int& Best(int bin, int i) { return best[static_cast<std::size_t>(bin) * nDet + i]; }
};

} // namespace

void SortPairsByDistance(double* dist2, int* first, int* second, double* angle, int n)
{
    if (n <= 1)
        return;
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    // Equal separations keep their order, as the exchange sort this replaces did.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return dist2[a] < dist2[b]; });
    auto permute = [&](auto* values) {
        std::vector<std::remove_pointer_t<decltype(values)>> copy(values, values + n);
        for (int k = 0; k < n; ++k)
            values[k] = copy[static_cast<std::size_t>(order[k])];
    };
    permute(dist2);
    permute(first);
    permute(second);
    permute(angle);
}

namespace {

// The catalogue pairs of the centre, sorted by separation; only entries with
// a positive RA (when given) take part.
void BuildCataloguePairs(CConstellationChart& c, int nCat, const double* xi, const double* eta,
                         const std::int32_t* ra)
{
    const std::size_t room = static_cast<std::size_t>(nCat) * nCat / 2 + 1;
    c.m_pPairFirst.assign(room, 0);
    c.m_pPairSecond.assign(room, 0);
    c.m_pPairDist2.assign(room, 0.0);
    c.m_pPairAngle.assign(room, 0.0);
    int n = 0;
    for (int i = 0; i < nCat; ++i) {
        if (ra && ra[i] <= 0)
            continue;
        for (int j = i + 1; j < nCat; ++j) {
            if (ra && ra[j] <= 0)
                continue;
            const double dxi = xi[i] - xi[j], deta = eta[i] - eta[j];
            c.m_pPairFirst[n] = i;
            c.m_pPairSecond[n] = j;
            c.m_pPairDist2[n] = dxi * dxi + deta * deta;
            c.m_pPairAngle[n] = PairAngle(dxi, deta);
            ++n;
        }
    }
    c.m_nPairs = n;
    SortPairsByDistance(c.m_pPairDist2.data(), c.m_pPairFirst.data(), c.m_pPairSecond.data(),
                        c.m_pPairAngle.data(), n);
}

// The bucket index over the sorted pairs; false when the pairs span no
// separation at all (no pairs, or every pair at zero separation).
bool BuildBucketIndex(const CConstellationChart& c, MatchState& s)
{
    s.nBuckets = std::max(s.nCat * s.nCat / 2, 1);
    if (c.m_nPairs == 0)
        return false;
    s.step = c.m_pPairDist2[c.m_nPairs - 1] / s.nBuckets;
    if (!(s.step > 0) || !std::isfinite(s.step))
        return false;
    s.bucket.assign(static_cast<std::size_t>(s.nBuckets), c.m_nPairs - 1);
    int p = 0;
    for (int k = 0; k < s.nBuckets; ++k) {
        while (p < c.m_nPairs - 1 && c.m_pPairDist2[p] < k * s.step)
            ++p;
        s.bucket[k] = p;
    }
    return true;
}

// Calls vote(i, j, a, b, t1, t2, pair angle) for every detected pair (i, j)
// and every catalogue pair (a, b) of nearly its separation at scale factor f.
template <class Vote>
void ScanPairs(const CConstellationChart& c, const MatchState& s, double scaleX, double scaleY, double f,
               const double* X, const double* Y, Vote vote)
{
    const int last = c.m_nPairs - 1;
    for (int i = 0; i < s.nDet; ++i) {
        for (int j = i + 1; j < s.nDet; ++j) {
            const double dX = (X[i] - X[j]) * scaleX * f, dY = (Y[i] - Y[j]) * scaleY * f;
            const double D = dX * dX + dY * dY;
            const double t1 = PairAngle(dX, dY), t2 = PairAngle(-dX, dY);
            int k = platform::TruncToInt(D / s.step);
            if (k < 0 || k > s.nBuckets - 1)
                k = s.nBuckets - 1; // beyond the largest separation (or not a number)
            const int p0 = s.bucket[k];
            auto cast = [&](int p) { vote(i, j, c.m_pPairFirst[p], c.m_pPairSecond[p], t1, t2, c.m_pPairAngle[p]); };
            cast(p0);
            for (int p = p0 - 1; p > 0 && c.m_pPairDist2[p] / D > kRatioLow; --p)
                cast(p);
            const int q0 = p0 < last ? p0 + 1 : last;
            cast(q0);
            for (int q = q0 + 1; q < last && c.m_pPairDist2[q] / D < kRatioHigh; ++q)
                cast(q);
        }
    }
}

// The four bins a vote goes to: two direct, two mirrored.
void VoteBins(double t1, double t2, double ta, int bins[4])
{
    const int b1 = RotationBin(t1, ta), b2 = RotationBin(t2, ta);
    bins[0] = b1;
    bins[1] = b1 + 1;
    bins[2] = kMirrored + b2;
    bins[3] = kMirrored + 1 + b2;
}

void AddVote(MatchState& s, int bin, int i, int j, int a, int b)
{
    ++s.Vote(bin, i, a);
    ++s.Vote(bin, i, b);
    ++s.Vote(bin, j, a);
    ++s.Vote(bin, j, b);
}

// Per bin and detected star the catalogue star with the most votes (lowest
// index on ties, 0 for an empty row); the rows are cleared as they are read.
void FirstChoice(MatchState& s)
{
    for (int bin = 0; bin < kBins; ++bin) {
        for (int i = 0; i < s.nDet; ++i) {
            int choice = 0, most = 0;
            for (int a = 0; a < s.nCat; ++a) {
                int& v = s.Vote(bin, i, a);
                if (v > most) {
                    most = v;
                    choice = a;
                }
                v = 0;
            }
            s.Best(bin, i) = choice;
        }
    }
}

// The bin whose chosen stars most often reach the vote floor (lower bin on
// ties); fills match from it. False when no star reaches it in any bin.
bool ChooseBin(MatchState& s, int* match)
{
    int winner = -1, most = 0;
    for (int bin = 0; bin < kBins; ++bin) {
        int counted = 0;
        for (int i = 0; i < s.nDet; ++i) {
            if (s.Vote(bin, i, s.Best(bin, i)) >= kVoteFloor)
                ++counted;
            else
                s.Best(bin, i) = -1;
        }
        if (counted > most) {
            most = counted;
            winner = bin;
        }
    }
    if (winner < 0)
        return false;
    for (int i = 0; i < s.nDet; ++i)
        match[i] = s.Best(winner, i);
    return true;
}

// The linear fit X, Y = f(xi, eta) over the matched stars with rejection of
// the worst (over 2 cells), then the checks of the inverse fit's axes and
// skew. True when the attempt is accepted.
bool ConsistentFit(int nDet, const int* match, const double* xi, const double* eta, const double* X,
                   const double* Y)
{
    std::vector<std::uint8_t> inFit(static_cast<std::size_t>(nDet), 0);
    int n = 0;
    for (int i = 0; i < nDet; ++i)
        if (match[i] >= 0) {
            inFit[i] = 1;
            ++n;
        }
    if (n < kFewestFitStars)
        return false;
    astro::CLeastSquares fx, fy;
    fx.Allocate(nDet, 3);
    fy.Allocate(nDet, 3);
    double worst = 0;
    const double *cx = nullptr, *cy = nullptr;
    for (;;) {
        int m = 0;
        for (int i = 0; i < nDet; ++i) {
            if (!inFit[i])
                continue;
            const int a = match[i];
            for (auto* f : {&fx, &fy}) {
                f->SetCoefficient(m, 0, xi[a]);
                f->SetCoefficient(m, 1, eta[a]);
                f->SetCoefficient(m, 2, 1.0);
            }
            fx.SetCoefficient(m, 3, X[i]);
            fy.SetCoefficient(m, 3, Y[i]);
            ++m;
        }
        n = m;
        cx = fx.Solve(m, 3);
        cy = fy.Solve(m, 3);
        worst = 0;
        int worstStar = -1;
        for (int i = 0; i < nDet; ++i) {
            if (!inFit[i])
                continue;
            const int a = match[i];
            const double rx = std::fabs(cx[0] * xi[a] + cx[1] * eta[a] + cx[2] - X[i]);
            const double ry = std::fabs(cy[0] * xi[a] + cy[1] * eta[a] + cy[2] - Y[i]);
            if (rx > worst) {
                worst = rx;
                worstStar = i;
            }
            if (ry > worst) {
                worst = ry;
                worstStar = i;
            }
        }
        if (!(worst > kFitLimit) || n <= 3)
            break;
        inFit[worstStar] = 0; // keeps its match
    }
    if (!(worst < kFitLimit) || n < kFewestFitStars)
        return false;

    astro::CLeastSquares gx, gy;
    gx.Allocate(nDet, 3);
    gy.Allocate(nDet, 3);
    int m = 0;
    for (int i = 0; i < nDet; ++i) {
        if (!inFit[i])
            continue;
        for (auto* g : {&gx, &gy}) {
            g->SetCoefficient(m, 0, X[i]);
            g->SetCoefficient(m, 1, Y[i]);
            g->SetCoefficient(m, 2, 1.0);
        }
        gx.SetCoefficient(m, 3, xi[match[i]]);
        gy.SetCoefficient(m, 3, eta[match[i]]);
        ++m;
    }
    const double* p = gx.Solve(m, 3);
    const double* q = gy.Solve(m, 3);
    const double sx = std::sqrt(p[0] * p[0] + q[0] * q[0]);
    const double sy = std::sqrt(p[1] * p[1] + q[1] * q[1]);
    const double axes = sx / sy - 1.0;
    if (!std::isfinite(axes) || std::fabs(axes) >= 1e39 || std::fabs(axes) > kAxisTolerance)
        return false;
    const double skew = std::atan(-(p[0] * p[1] + q[0] * q[1]) / (p[0] * q[1] - q[0] * p[1])) * astro::Deg;
    return std::fabs(skew) <= kSkewTolerance;
}

} // namespace

int CConstellationChart::MatchFieldCentre(int /*centre*/, double scaleX, double scaleY, int nCat, int nDet,
                                          bool scaleSearch, const double* catXi, const double* catEta,
                                          const double* detX, const double* detY, int* match,
                                          const std::int32_t* catRa)
{
    for (int i = 0; i < nDet; ++i)
        match[i] = -1;
    MatchState s;
    s.nCat = std::max(nCat, 0);
    s.nDet = std::max(nDet, 0);
    BuildCataloguePairs(*this, s.nCat, catXi, catEta, catRa);
    // Pairs that span no separation give no step for the index: no match.
    if (s.nDet < 2 || !BuildBucketIndex(*this, s))
        return 1;
    s.votes.assign(static_cast<std::size_t>(kBins) * s.nDet * s.nCat, 0);
    s.best.assign(static_cast<std::size_t>(kBins) * s.nDet, 0);
    std::vector<int> trial(static_cast<std::size_t>(s.nDet));

    const int steps = scaleSearch ? 10 : 1;
    for (int st = 0; st < steps; ++st) {
        for (const double f : {1.0 - 0.01 * st, 1.0 + 0.01 * st}) {
            std::fill(s.votes.begin(), s.votes.end(), 0);
            ScanPairs(*this, s, scaleX, scaleY, f, detX, detY,
                      [&](int i, int j, int a, int b, double t1, double t2, double ta) {
                          int bins[4];
                          VoteBins(t1, t2, ta, bins);
                          for (int bin : bins)
                              AddVote(s, bin, i, j, a, b);
                      });
            FirstChoice(s);
            ScanPairs(*this, s, scaleX, scaleY, f, detX, detY,
                      [&](int i, int j, int a, int b, double t1, double t2, double ta) {
                          int bins[4];
                          VoteBins(t1, t2, ta, bins);
                          for (int bin : bins) {
                              const int bi = s.Best(bin, i), bj = s.Best(bin, j);
                              if ((a == bi && b == bj) || (a == bj && b == bi))
                                  AddVote(s, bin, i, j, a, b);
                          }
                      });
            if (!ChooseBin(s, trial.data()))
                continue;
            if (ConsistentFit(s.nDet, trial.data(), catXi, catEta, detX, detY)) {
                std::copy(trial.begin(), trial.end(), match);
                return 1;
            }
        }
    }
    return 1;
}

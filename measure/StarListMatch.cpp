#include "measure/StarListMatch.h"

#include "measure/PairVote.h"

#include "astro/AstroConstants.h"
#include "astro/LeastSquares.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace measure {

namespace {

using pairvote::kClasses;
using pairvote::kClassesPerSide;
using pairvote::PairDirection;
constexpr double kLowSeparation = 0.9801;                             // 0.99²
constexpr double kHighSeparation = 1.0201;                            // 1.01²
constexpr double kResidualLimit = 1.0; // pixels
constexpr double kAspectLimit = 1.1;
constexpr double kSkewLimit = 5.0; // degrees
constexpr double kScaleStep = 0.01;
constexpr int kScaleSteps = 100;

// a / b, without a division by zero: a pair of B stars at one place has no
// length, and every A pair is then infinitely longer (or as long, 0 / 0).
double SeparationRatio(double a, double b)
{
    if (b != 0)
        return a / b;
    return a > 0 ? HUGE_VAL : std::nan("");
}

struct APair {
    double d2;
    double theta;
    int a1, a2;
};

struct MatchWork {
    int nA = 0, nB = 0;
    std::vector<APair> pairs;       // sorted by squared separation
    std::vector<int> bucket;        // first pair at or beyond k · step
    double step = 0;
    std::vector<int> votes;         // [class][nB][nA]
    std::vector<int> choice;        // [class][nB]
    std::vector<std::uint8_t> chosen; // [class][nA]

    int* Votes(int c, int i) { return &votes[(static_cast<std::size_t>(c) * nB + i) * nA]; }
    int& Choice(int c, int i) { return choice[static_cast<std::size_t>(c) * nB + i]; }
    bool Chosen(int c, int a) const { return chosen[static_cast<std::size_t>(c) * nA + a] != 0; }
};

// Every pair of list A with its squared separation and direction, shortest
// first; pairs of equal length keep the order in which they were made.
void BuildPairTable(MatchWork& w, const double* xA, const double* yA)
{
    w.pairs.clear();
    w.pairs.reserve(static_cast<std::size_t>(w.nA) * (w.nA - 1) / 2);
    for (int i = 0; i < w.nA; ++i)
        for (int j = i + 1; j < w.nA; ++j) {
            const double dx = xA[i] - xA[j];
            const double dy = yA[i] - yA[j];
            w.pairs.push_back({dx * dx + dy * dy, PairDirection(dx, dy), i, j});
        }
    // NaN lengths go last, so that the order stays a strict weak one.
    std::stable_sort(w.pairs.begin(), w.pairs.end(), [](const APair& p, const APair& q) {
        if (std::isnan(p.d2))
            return false;
        return std::isnan(q.d2) || p.d2 < q.d2;
    });
}

// trunc(nA² / 2) buckets of equal width over the squared separations; false
// when the longest separation gives no width to divide by.
bool BuildSeparationIndex(MatchWork& w)
{
    const int buckets = static_cast<int>(static_cast<long long>(w.nA) * w.nA / 2);
    const double longest = w.pairs.back().d2;
    w.step = longest / buckets;
    if (!(w.step > 0) || !std::isfinite(w.step))
        return false;
    w.bucket.assign(static_cast<std::size_t>(buckets), 0);
    const int last = static_cast<int>(w.pairs.size()) - 1;
    int p = 0;
    for (int k = 0; k < buckets; ++k) {
        while (p < last && w.pairs[static_cast<std::size_t>(p)].d2 < k * w.step)
            ++p;
        w.bucket[static_cast<std::size_t>(k)] = p;
    }
    return true;
}

// The candidate A pairs of a B pair of squared separation d2: the pair its
// bucket names and the next one always, and the neighbours on either side
// while they stay within the separation window. visit(position) for each;
// the bucket's pair is visited twice when it is the last.
template <typename Visit>
void ScanCandidates(const MatchWork& w, double d2, Visit&& visit)
{
    const int buckets = static_cast<int>(w.bucket.size());
    const double where = d2 / w.step;
    // Compared as a double first: a pair far beyond list A's longest would
    // overflow the conversion.
    const int k = !(where < buckets - 1) ? buckets - 1 : static_cast<int>(std::trunc(where));
    const int p0 = w.bucket[static_cast<std::size_t>(std::max(k, 0))];
    const int last = static_cast<int>(w.pairs.size()) - 1;
    visit(p0);
    for (int p = p0 - 1; p > 0 && SeparationRatio(w.pairs[static_cast<std::size_t>(p)].d2, d2) > kLowSeparation; --p)
        visit(p);
    const int p1 = p0 == last ? last : p0 + 1;
    visit(p1);
    for (int p = p1 + 1; p < last && SeparationRatio(w.pairs[static_cast<std::size_t>(p)].d2, d2) < kHighSeparation; ++p)
        visit(p);
}

// One pass over the pairs of list B at scale s. In the first pass every
// candidate votes; in the second (confirm) a candidate votes in a class only
// when it joins the two A stars that B stars i and j chose there.
void VotePass(MatchWork& w, double sx, double sy, double s, const double* xB, const double* yB, bool confirm)
{
    for (int i = 0; i < w.nB; ++i)
        for (int j = i + 1; j < w.nB; ++j) {
            const double dx = (xB[i] - xB[j]) * sx * s;
            const double dy = (yB[i] - yB[j]) * sy * s;
            const double d2 = dx * dx + dy * dy;
            const double theta1 = PairDirection(dx, dy);
            const double theta2 = PairDirection(-dx, dy);
            ScanCandidates(w, d2, [&](int p) {
                const APair& pair = w.pairs[static_cast<std::size_t>(p)];
                const pairvote::ClassPair direct = pairvote::VoteClasses(pairvote::RotationClass(theta1, pair.theta), 0);
                const pairvote::ClassPair mirrored =
                    pairvote::VoteClasses(pairvote::RotationClass(theta2, pair.theta), kClassesPerSide);
                for (const int c : {direct.first, direct.second, mirrored.first, mirrored.second}) {
                    if (confirm) {
                        if (!w.Chosen(c, pair.a1) || !w.Chosen(c, pair.a2))
                            continue;
                        const int ci = w.Choice(c, i), cj = w.Choice(c, j);
                        if (!((pair.a1 == ci && pair.a2 == cj) || (pair.a1 == cj && pair.a2 == ci)))
                            continue;
                    }
                    // Either A star may be the image of either B star.
                    ++w.Votes(c, i)[pair.a1];
                    ++w.Votes(c, i)[pair.a2];
                    ++w.Votes(c, j)[pair.a1];
                    ++w.Votes(c, j)[pair.a2];
                }
            });
        }
}

// In every class, each B star chooses the A star with the most votes (the
// lowest index among equals); the counts are cleared for the confirming pass.
void ChooseInClasses(MatchWork& w)
{
    std::fill(w.chosen.begin(), w.chosen.end(), 0);
    for (int c = 0; c < kClasses; ++c)
        for (int i = 0; i < w.nB; ++i) {
            int* v = w.Votes(c, i);
            int best = 0, bestCount = v[0];
            for (int a = 0; a < w.nA; ++a) {
                if (v[a] > bestCount) {
                    best = a;
                    bestCount = v[a];
                }
                v[a] = 0;
            }
            w.Choice(c, i) = best;
            w.chosen[static_cast<std::size_t>(c) * w.nA + best] = 1;
        }
}

// The class in which most B stars have a confirmed choice (at least three
// confirming votes; weaker choices become -1), the lowest among equals; its
// choices into match.
void PickWinningClass(MatchWork& w, int* match)
{
    // Class 0 when none keeps a choice: its choices are then all -1.
    const int winner = pairvote::WinningClass(w.nB, 0, [&](int c, int i) {
        int& choice = w.Choice(c, i);
        if (w.Votes(c, i)[choice] >= pairvote::kMinimumSupport)
            return true;
        choice = -1;
        return false;
    });
    for (int i = 0; i < w.nB; ++i)
        match[i] = w.Choice(winner, i);
}

// Fits x ≈ c0 u + c1 v + c2 and y alike over the used stars; returns the
// number of equations.
int FitAffine(astro::CLeastSquares& lx, astro::CLeastSquares& ly, const std::vector<std::uint8_t>& used,
              const int* match, const double* u, const double* v, const double* x, const double* y,
              bool fromA)
{
    int n = 0;
    for (std::size_t i = 0; i < used.size(); ++i) {
        if (!used[i])
            continue;
        const int m = match[i];
        const double uu = fromA ? u[m] : u[i], vv = fromA ? v[m] : v[i];
        const double xx = fromA ? x[i] : x[m], yy = fromA ? y[i] : y[m];
        for (auto [solver, rhs] : {std::pair{&lx, xx}, std::pair{&ly, yy}}) {
            solver->SetCoefficient(n, 0, uu);
            solver->SetCoefficient(n, 1, vv);
            solver->SetCoefficient(n, 2, 1.0);
            solver->SetCoefficient(n, 3, rhs);
        }
        ++n;
    }
    lx.Solve(n, 3);
    ly.Solve(n, 3);
    return n;
}

// The affine fit from A to B, dropping the worst star while it is off by
// more than a pixel and more than three stars were fitted; then the reverse
// fit's aspect and skew. True when accepted.
bool ConfirmByFit(int nB, const int* match, const double* xA, const double* yA, const double* xB, const double* yB)
{
    astro::CLeastSquares lx, ly;
    lx.Allocate(nB, 4);
    ly.Allocate(nB, 4);
    std::vector<std::uint8_t> used(static_cast<std::size_t>(nB));
    for (int i = 0; i < nB; ++i)
        used[static_cast<std::size_t>(i)] = match[i] >= 0;

    int n = 0;
    double worst = 0;
    do {
        n = FitAffine(lx, ly, used, match, xA, yA, xB, yB, true);
        const double* c = lx.m_pSolution;
        const double* d = ly.m_pSolution;
        worst = 0;
        int worstStar = -1;
        for (int i = 0; i < nB; ++i) {
            if (!used[static_cast<std::size_t>(i)])
                continue;
            const int m = match[i];
            const double rx = std::fabs(c[0] * xA[m] + c[1] * yA[m] + c[2] - xB[i]);
            const double ry = std::fabs(d[0] * xA[m] + d[1] * yA[m] + d[2] - yB[i]);
            const double r = std::max(rx, ry);
            if (r > worst) {
                worst = r;
                worstStar = i;
            }
        }
        if (worst > kResidualLimit)
            used[static_cast<std::size_t>(worstStar)] = 0;
    } while (worst > kResidualLimit && n > 3);

    FitAffine(lx, ly, used, match, xB, yB, xA, yA, false);
    const double* p = lx.m_pSolution;
    const double* q = ly.m_pSolution;
    const double scaleX = std::sqrt(p[0] * p[0] + q[0] * q[0]);
    const double scaleY = std::sqrt(p[1] * p[1] + q[1] * q[1]);
    const double aspect = std::fabs(scaleX / scaleY - 1);
    const double skew = std::atan(-(p[0] * p[1] + q[0] * q[1]) / (p[0] * q[1] - q[0] * p[1])) * 180.0 / astro::pi;
    const bool shapeFails = n <= 3 || aspect > kAspectLimit || !(std::fabs(aspect) <= 1e39) ||
                            std::fabs(skew) > kSkewLimit;
    if (shapeFails)
        worst = 2.0;
    return worst < kResidualLimit;
}

} // namespace

int MatchStarLists(double sx, double sy, int nA, int nB, std::uint8_t searchScale, const double* xA,
                   const double* yA, const double* xB, const double* yB, int* match)
{
    for (int i = 0; i < nB; ++i)
        match[i] = -1;
    // Fewer than two stars in a list give no pair to vote with.
    if (nA < 2 || nB < 2)
        return 1;

    MatchWork w;
    w.nA = nA;
    w.nB = nB;
    BuildPairTable(w, xA, yA);
    if (!BuildSeparationIndex(w))
        return 1;
    w.votes.assign(static_cast<std::size_t>(kClasses) * nB * nA, 0);
    w.choice.assign(static_cast<std::size_t>(kClasses) * nB, -1);
    w.chosen.assign(static_cast<std::size_t>(kClasses) * nA, 0);

    const int steps = searchScale ? kScaleSteps : 1;
    for (int k = 0; k < steps; ++k)
        for (int sign = 0; sign < 2; ++sign) {
            const double s = sign == 0 ? 1 - kScaleStep * k : 1 + kScaleStep * k;
            // The counts of a failed attempt's confirming pass stay: the next
            // attempt adds to them.
            VotePass(w, sx, sy, s, xB, yB, false);
            ChooseInClasses(w);
            VotePass(w, sx, sy, s, xB, yB, true);
            PickWinningClass(w, match);
            if (ConfirmByFit(nB, match, xA, yA, xB, yB))
                return 1;
        }
    for (int i = 0; i < nB; ++i)
        match[i] = -1;
    return 1;
}

} // namespace measure

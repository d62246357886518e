// Moving-object search between two frames: stars of either frame without a
// counterpart at their place in the other, paired within a window of
// plausible motion.
#include "frame/analysis/MovingObjects.h"
#include "frame/analysis/StarCells.h"
#include "frame/analysis/StarFinding.h"

#include "astro/DescendingSort.h"
#include "astro/LeastSquares.h"
#include "frame/ImageFrame.h"
#include "platform/ProgressTracker.h"
#include "platform/WorkerPool.h"
#include "settings/Properties.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

namespace {

const double kRatioLimit = std::log(1.5);
constexpr int kRank = 100;
constexpr int kCap = 10000;
constexpr int kBoxHalf = 2;
constexpr int kSkyHalf = 5;

template <typename... Arrays>
void SortDescendingWithAll(double* keys, int count, Arrays*... arrays)
{
    if (count < 2)
        return;
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    astro::SortDescendingWithIndex(keys, order.data(), count);
    (astro::detail::Permute(arrays, order), ...);
}

using Selection = frame::SelectedStars;

// to = slope · from + offset over the ranks from 100 on; 1, 0 when fewer
// than two ranks are shared or the fit is not finite.
void FitBrightness(const Selection& from, const Selection& to, double& slope, double& offset)
{
    slope = 1;
    offset = 0;
    const int m = std::max(0, std::min(from.Size(), to.Size()) - kRank);
    if (m < 2)
        return;
    astro::CLeastSquares ls;
    ls.Allocate(m, 2);
    for (int k = kRank; k < kRank + m; ++k) {
        double* row = ls.m_ppRows[k - kRank];
        row[0] = from.s[static_cast<std::size_t>(k)];
        row[1] = 1;
        row[2] = to.s[static_cast<std::size_t>(k)];
    }
    const double* sol = ls.Solve(m, 2);
    if (std::isfinite(sol[0]) && std::isfinite(sol[1])) {
        slope = sol[0];
        offset = sol[1];
    }
}

// Position through the tables, unmapped without them.
void MapOrKeep(int slot, double x, double y, double& X, double& Y, const frame::PolynomialTables* tx,
               const frame::PolynomialTables* ty, int order)
{
    X = x;
    Y = y;
    CImageFrame::MapPositionByPolynomial(slot, x, y, X, Y, tx, ty, order);
}

// Largest excess of a pixel over its box's sky level in the 5 × 5 boxes
// about the truncated mapped and unmapped positions in frame f; 0 when no
// pixel exceeded it.
double CounterpartExcess(const CImageFrame& f, double mx, double my, double x, double y)
{
    double m = 0;
    int seenX = 0, seenY = 0;
    bool seen = false;
    for (const auto& [px, py] : {std::pair{mx, my}, std::pair{x, y}}) {
        if (!(std::fabs(px) < 1e9 && std::fabs(py) < 1e9))
            continue;
        const int cx = static_cast<int>(std::trunc(px)), cy = static_cast<int>(std::trunc(py));
        // The same box twice gives the same largest excess: read it once.
        if (seen && cx == seenX && cy == seenY)
            continue;
        seen = true;
        seenX = cx;
        seenY = cy;
        const int left = std::max(cx - kBoxHalf, 0), right = std::min(cx + kBoxHalf, f.m_nCols - 1);
        const int top = std::max(cy - kBoxHalf, 0), bottom = std::min(cy + kBoxHalf, f.m_nRows - 1);
        if (left > right || top > bottom)
            continue;
        const double level = frame::StarSearchBoxLevel(f, (left + right) / 2, (top + bottom) / 2, kSkyHalf, kSkyHalf);
        const double sky = f.m_nBitpix == 17 ? level : f.m_dBZero + f.m_dBScale * level;
        for (int r = top; r <= bottom; ++r)
            for (int c = left; c <= right; ++c)
                m = std::max(m, f.GetPixel(r, c) - sky);
    }
    return m;
}

// The indices of sel's stars by rising truncated y, clipped to the rows
// (a counting sort).
std::vector<int> ByRow(const Selection& sel, int rows)
{
    const int M = sel.Size();
    const auto rowOf = [&](int k) {
        const double y = sel.y[static_cast<std::size_t>(k)];
        return y > 0 && y < rows ? static_cast<std::size_t>(y) : std::size_t{0};
    };
    std::vector<int> first(static_cast<std::size_t>(std::max(rows, 1)) + 1, 0);
    for (int k = 0; k < M; ++k)
        ++first[rowOf(k) + 1];
    for (std::size_t r = 1; r < first.size(); ++r)
        first[r] += first[r - 1];
    std::vector<int> order(static_cast<std::size_t>(M));
    for (int k = 0; k < M; ++k)
        order[static_cast<std::size_t>(first[rowOf(k)]++)] = k;
    return order;
}

// Marks the stars of sel that have no counterpart in other: -1 when no
// pixel there rose above its sky, else free mode 0 (when ln(m + 1) <=
// level - ln 1.5) and fixed-count mode slope · ln(m + 1) + offset (when
// that is <= its own log-signal - ln 1.5); -2 for the others. False when
// the user stopped it.
bool MarkCandidates(Selection& sel, const CImageFrame& other, int slot, const frame::PolynomialTables* tx,
                    const frame::PolynomialTables* ty, int order, bool fixedCount, double level, double slope,
                    double offset, platform::CProgressTracker& tracker, double start, double span, double part)
{
    const int M = sel.Size();
    auto markOne = [&](int k) {
        const auto i = static_cast<std::size_t>(k);
        double X = 0, Y = 0;
        MapOrKeep(slot, sel.x[i], sel.y[i], X, Y, tx, ty, order);
        const double excess = CounterpartExcess(other, X, Y, sel.x[i], sel.y[i]);
        if (!(excess > 0)) {
            sel.mark[i] = -1;
            return;
        }
        const double m = std::log(excess + 1);
        if (!fixedCount) {
            sel.mark[i] = m <= level - kRatioLimit ? 0 : -2;
        } else {
            const double mark = slope * m + offset;
            sel.mark[i] = mark <= sel.s[i] - kRatioLimit ? mark : -2;
        }
    };
    // Stars are independent: chunks of them go to the worker threads, and
    // progress (and Abort) is looked at as each chunk is done, in order.
    // They are taken row by row so that neighbouring boxes share the rows
    // already read, not in the brightness order the list has.
    const std::vector<int> byRow = ByRow(sel, other.m_nRows);
    constexpr int kChunk = 256;
    const int chunks = (M + kChunk - 1) / kChunk;
    if (!tracker.Step(start + span * part))
        return false;
    return platform::WorkerPool::Shared().RunInOrder(
        chunks,
        [&](int chunk) {
            for (int k = chunk * kChunk; k < std::min(M, (chunk + 1) * kChunk); ++k)
                markOne(byRow[static_cast<std::size_t>(k)]);
        },
        [&](int chunk) {
            const int k = std::min(M, (chunk + 1) * kChunk);
            return tracker.Step(start + span * (static_cast<double>(k) / (3.0 * M) + part)) != 0;
        });
}

struct Pair {
    double s2, x2, y2, s1, x1, y1;
};

// Calls visit(j) for each first-frame candidate j of the grid whose shift
// from (X, Y) is at least minShift and below D by both the larger axis
// difference and the distance, in the grid's visiting order.
template <typename Visit>
void ForEachReachable(const Selection& first, const frame::StarCellGrid& grid, double X, double Y, double minShift,
                      double D, Visit visit)
{
    grid.ForEachNear(X, Y, D, [&](int j) {
        const auto i1 = static_cast<std::size_t>(j);
        const double dx = std::fabs(X - first.x[i1]), dy = std::fabs(Y - first.y[i1]);
        const double larger = std::max(dx, dy), distance = std::sqrt(dx * dx + dy * dy);
        if (larger < D && larger >= minShift && distance < D && distance >= minShift)
            visit(j);
    });
}

// Per second-frame star that may pair (log-signal above 0), the first-frame
// candidates within reach of its mapped position, brightest first, the first
// met first among equals: star k's are entries[begin[k] .. begin[k + 1]).
// What a pass may pair does not depend on the level or on what is used, only
// the choice among the reachable does, so the lists are built once.
struct ReachLists {
    bool built = false; // false: the lists would be too long, passes scan the cells
    std::vector<std::size_t> begin;
    std::vector<int> entries;
};

// More entries than this (a window of thousands of pixels over a crowded
// field) and the passes scan the cells instead of keeping the lists.
std::atomic<std::size_t> g_reachCap{std::size_t{1} << 24};

// Stable, brightest first: lists are mostly a handful long.
void SortByLogSignal(const Selection& first, int* list, std::size_t count)
{
    const auto brighter = [&first](int p, int q) {
        return first.s[static_cast<std::size_t>(p)] > first.s[static_cast<std::size_t>(q)];
    };
    if (count > 32) {
        std::stable_sort(list, list + count, brighter);
        return;
    }
    for (std::size_t i = 1; i < count; ++i) {
        const int v = list[i];
        std::size_t j = i;
        for (; j > 0 && brighter(v, list[j - 1]); --j)
            list[j] = list[j - 1];
        list[j] = v;
    }
}

ReachLists BuildReach(const Selection& first, const Selection& second, const std::vector<double>& X,
                      const std::vector<double>& Y, const frame::StarCellGrid& grid, double minShift, double D)
{
    const int M2 = second.Size();
    constexpr int kChunk = 512;
    const int chunks = (M2 + kChunk - 1) / kChunk;
    std::vector<std::vector<int>> chunkEntries(static_cast<std::size_t>(chunks));
    std::vector<std::size_t> counts(static_cast<std::size_t>(M2), 0);
    const std::size_t cap = g_reachCap.load();
    std::atomic<std::size_t> total{0};
    std::atomic<bool> tooMany{false};
    platform::WorkerPool::Shared().Run(chunks, [&](int chunk) {
        std::vector<int>& list = chunkEntries[static_cast<std::size_t>(chunk)];
        for (int k = chunk * kChunk; k < std::min(M2, (chunk + 1) * kChunk) && !tooMany.load(); ++k) {
            const auto i2 = static_cast<std::size_t>(k);
            if (!(second.s[i2] > 0))
                continue;
            const std::size_t from = list.size();
            ForEachReachable(first, grid, X[i2], Y[i2], minShift, D, [&](int j) {
                if (list.size() - from <= cap)
                    list.push_back(j);
            });
            counts[i2] = list.size() - from;
            SortByLogSignal(first, list.data() + from, counts[i2]);
            if (total.fetch_add(counts[i2]) + counts[i2] > cap)
                tooMany.store(true);
        }
    });
    ReachLists reach;
    if (tooMany.load())
        return reach;
    reach.built = true;
    reach.begin.assign(static_cast<std::size_t>(M2) + 1, 0);
    for (std::size_t k = 0; k < counts.size(); ++k)
        reach.begin[k + 1] = reach.begin[k] + counts[k];
    reach.entries.reserve(reach.begin.back());
    for (const std::vector<int>& list : chunkEntries)
        reach.entries.insert(reach.entries.end(), list.begin(), list.end());
    return reach;
}

// What the pairing needs of the search.
struct PairingState {
    const Selection& first;
    const Selection& second;
    double a, b;
    bool fixedCount;
    int n;
    const frame::StarCellGrid& grid; // of the first-frame candidates
    double minShift, D;
    std::vector<double> X, Y; // second-frame stars in the first frame
    ReachLists reach;
};

// One pass at level L over the second-frame stars 0 .. K: each qualifying
// star takes the brightest unused first-frame candidate within reach.
std::vector<Pair> PairingPass(const PairingState& st, int K, double L)
{
    std::vector<Pair> pairs;
    std::vector<char> used(st.first.s.size(), 0);
    const auto pairable = [&](std::size_t i1) {
        if (used[i1])
            return false;
        const double p = st.a * st.first.s[i1] + st.b;
        const double q = st.first.mark[i1] < 0 ? -1 : st.a * st.first.mark[i1] + st.b;
        return st.fixedCount ? (p >= L && L >= q + kRatioLimit) : p > 0;
    };
    for (int k = 0; k <= K && static_cast<int>(pairs.size()) < st.n; ++k) {
        const auto i2 = static_cast<std::size_t>(k);
        const double s2 = st.second.s[i2];
        const bool qualifies = st.fixedCount ? (s2 >= L && L >= st.second.mark[i2] + kRatioLimit) : s2 > 0;
        if (!qualifies)
            continue;
        int best = -1;
        if (st.reach.built) {
            for (std::size_t e = st.reach.begin[i2]; e < st.reach.begin[i2 + 1]; ++e)
                if (pairable(static_cast<std::size_t>(st.reach.entries[e]))) {
                    best = st.reach.entries[e];
                    break;
                }
        } else {
            ForEachReachable(st.first, st.grid, st.X[i2], st.Y[i2], st.minShift, st.D, [&](int j) {
                const auto i1 = static_cast<std::size_t>(j);
                if ((best < 0 || st.first.s[i1] > st.first.s[static_cast<std::size_t>(best)]) && pairable(i1))
                    best = j;
            });
        }
        if (best < 0)
            continue;
        const auto i1 = static_cast<std::size_t>(best);
        used[i1] = 1;
        pairs.push_back({s2, std::trunc(st.second.x[i2]), std::trunc(st.second.y[i2]), st.first.s[i1],
                         std::trunc(st.first.x[i1]), std::trunc(st.first.y[i1])});
    }
    return pairs;
}

} // namespace

std::size_t frame::SetMovingObjectReachCap(std::size_t cap)
{
    return g_reachCap.exchange(cap);
}

void CImageFrame::SortDescendingWith2(double* keys, double* a, double* b, int count)
{
    SortDescendingWithAll(keys, count, a, b);
}

void CImageFrame::SortDescendingWith3(double* keys, double* a, double* b, double* c, int count)
{
    SortDescendingWithAll(keys, count, a, b, c);
}

double CImageFrame::ThresholdForCount(frame::ColumnView<double> values, int count, int n)
{
    if (count <= 0)
        return 0;
    // The first smallest and first largest, as min_element and max_element
    // give them (NaNs compare false).
    double lo = values[0], hi = values[0];
    for (int i = 1; i < count; ++i) {
        const double v = values[i];
        if (v < lo)
            lo = v;
        if (hi < v)
            hi = v;
    }
    if (n >= count)
        return lo - 1;
    // Every probe lies in [lo, hi]: the values above hi are counted once
    // (base) and only those in (lo, hi] are looked at again, a set that
    // shrinks with the bracket. The counts are those of a full count.
    struct ShrinkingCount {
        std::vector<double> open;
        std::vector<double>::iterator split;
        int base = 0, last = 0;
        int Above(double t)
        {
            split = std::partition(open.begin(), open.end(), [t](double v) { return v > t; });
            last = base + static_cast<int>(split - open.begin());
            return last;
        }
        void Lowered()
        {
            base = last;
            open.erase(open.begin(), split);
        }
        void Raised() { open.erase(split, open.end()); }
    } counter;
    // Only whether a count is below, at or above n steers the bisection,
    // and every probe below a level with more than n values above it counts
    // more than n: the values at or below such a level need never be
    // counted. A sample of the values gives one with about 3n above.
    double floor = lo;
    if (count >= 4096 && n < count / 8) {
        std::vector<double> sample;
        sample.reserve(static_cast<std::size_t>(count / 16 + 1));
        for (int i = 0; i < count; i += 16)
            if (const double v = values[i]; !std::isnan(v))
                sample.push_back(v);
        const std::size_t k = std::min(sample.size() - 1, static_cast<std::size_t>(3 * (n / 16) + 16));
        if (!sample.empty()) {
            std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(k), sample.end(),
                             std::greater<double>());
            floor = std::max(lo, sample[k]);
        }
    }
    for (int pass = 0; pass < 2; ++pass) {
        counter.open.clear();
        for (int i = 0; i < count; ++i)
            if (const double v = values[i]; v > floor && v <= hi)
                counter.open.push_back(v);
        if (static_cast<int>(counter.open.size()) > n || floor == lo)
            break;
        floor = lo; // the sample misled: count them all
    }
    return frame::BisectForCount(lo, hi, count, n, counter);
}

int CImageFrame::MapPositionByPolynomial(int slot, double x, double y, double& X, double& Y,
                                         const frame::PolynomialTables* tablesX,
                                         const frame::PolynomialTables* tablesY, int order)
{
    if (!tablesX || !tablesY || slot < 0 || order < 0 || order > 20)
        return 0;
    if (static_cast<std::size_t>(slot) >= tablesX->size() || static_cast<std::size_t>(slot) >= tablesY->size())
        return 0;
    const std::vector<double>& cx = (*tablesX)[static_cast<std::size_t>(slot)];
    const std::vector<double>& cy = (*tablesY)[static_cast<std::size_t>(slot)];
    const std::size_t terms = static_cast<std::size_t>((order + 1) * (order + 2) / 2);
    if (cx.size() < terms || cy.size() < terms)
        return 0;
    double sx = 0, sy = 0;
    std::size_t k = 0;
    for (int i = 0; i <= order; ++i)
        for (int j = 0; j <= i; ++j, ++k) {
            const double term = IntegerPower(x, i - j) * IntegerPower(y, j);
            sx += cx[k] * term;
            sy += cy[k] * term;
        }
    X = sx;
    Y = sy;
    return 1;
}

int CImageFrame::SearchMovingObjects(double& level1, double& level2, frame::ColumnView<double> x2,
                                     frame::ColumnView<double> y2, frame::ColumnView<double> peak2, int count2, CImageFrame* second, int slot,
                                     const frame::FrameRegistration& registration, double minimalShift,
                                     double maximalShift, bool fixedCount, int n, double minimalSignal1,
                                     double minimalSignal2, platform::CProgressTracker* tracker, double progressStart,
                                     double progressSpan)
{
    // Without a scale the maximal shift in pixels means nothing.
    if (!second || !m_pSettings || !(m_pSettings->m_dScaleX > 0) || m_nFoundStars <= 0 || count2 <= 0 ||
        !frame::HasPixels(*this) || !frame::HasPixels(*second))
        return 0;
    const double D = maximalShift / m_pSettings->m_dScaleX;
    double L1 = 0, L2 = 0;
    if (!fixedCount) {
        n = kCap;
        L1 = std::log(std::max(minimalSignal1, 0.0) + 1);
        L2 = std::log(std::max(minimalSignal2, 0.0) + 1);
    }
    // The frames' selections, and below their two fits, are independent.
    Selection first, sec;
    platform::WorkerPool::Shared().Run(2, [&](int which) {
        if (which == 0) {
            const double t1 =
                fixedCount ? ThresholdForCount(m_FoundStars.peak, m_nFoundStars, kCap) : minimalSignal1;
            first = frame::SelectStars(m_FoundStars.x, m_FoundStars.y, m_FoundStars.peak,
                                       m_nFoundStars, t1);
        } else {
            const double t2 = fixedCount ? ThresholdForCount(peak2, count2, kCap) : minimalSignal2;
            sec = frame::SelectStars(x2, y2, peak2, count2, t2);
        }
    });
    const int M1 = first.Size(), M2 = sec.Size();

    double a = 1, b = 0, c = 1, d = 0;
    platform::WorkerPool::Shared().Run(2, [&](int fit) {
        if (fit == 0)
            FitBrightness(first, sec, a, b);
        else
            FitBrightness(sec, first, c, d);
    });
    frame::StarCellGrid grid(*this, M1);
    std::unique_ptr<platform::CProgressTracker> own;
    if (!tracker) {
        own = std::make_unique<platform::CProgressTracker>();
        tracker = own.get();
    }
    if (!MarkCandidates(sec, *this, slot, registration.fromSlotX, registration.fromSlotY, registration.order,
                        fixedCount, L1, a, b, *tracker, progressStart, progressSpan, 0.0))
        return 0;
    if (!MarkCandidates(first, *second, slot, registration.toSlotX, registration.toSlotY, registration.order,
                        fixedCount, L2, c, d, *tracker, progressStart, progressSpan, 1.0 / 3.0))
        return 0;
    for (std::size_t i = 0; i < first.s.size(); ++i)
        if (first.mark[i] == -2) {
            first.s[i] = -1;
            first.mark[i] = -1;
        }
    grid.Fill(first.x.data(), first.y.data(), M1, [&](int j) { return first.s[static_cast<std::size_t>(j)] > 0; });
    for (std::size_t i = 0; i < sec.s.size(); ++i)
        if (sec.mark[i] < -1.5)
            sec.s[i] = -1;
    SortDescendingWith3(sec.s.data(), sec.x.data(), sec.y.data(), sec.mark.data(), M2);

    PairingState st{first, sec, a, b, fixedCount, n, grid, minimalShift, D, {}, {}, {}};
    st.X.resize(sec.s.size());
    st.Y.resize(sec.s.size());
    for (std::size_t i = 0; i < sec.s.size(); ++i)
        MapOrKeep(slot, sec.x[i], sec.y[i], st.X[i], st.Y[i], registration.fromSlotX, registration.fromSlotY,
                  registration.order);
    st.reach = BuildReach(first, sec, st.X, st.Y, grid, minimalShift, D);
    std::vector<Pair> pairs;
    double L = 0;
    bool levelSet = false;
    int K = 0;
    if (!fixedCount) {
        K = M2 - 1;
        L = L2;
        levelSet = true;
    } else if (M2 > n && n >= 0) {
        K = n;
        L = sec.s[static_cast<std::size_t>(K)];
        levelSet = true;
    }
    // Fixed-count mode with no more selected stars than n runs no pass: it
    // ends with no pairs and levels 0.
    while (levelSet && K < M2 && L > 0 && static_cast<int>(pairs.size()) < n) {
        pairs = PairingPass(st, K, L);
        ++K;
        // After the last candidate the level stays where the last pass had it.
        if (K < M2)
            L = sec.s[static_cast<std::size_t>(K)];
    }

    m_nFoundStars = 0;
    second->m_nFoundStars = 0;
    for (const Pair& p : pairs) {
        AddFoundStar(p.x1, p.y1, 1, 1, 1, 1, 1, 1, 0, 0, std::exp(p.s1) - 1);
        second->AddFoundStar(p.x2, p.y2, 1, 1, 1, 1, 1, 1, 0, 0, std::exp(p.s2) - 1);
    }
    tracker->Step(progressStart + progressSpan);
    level1 = levelSet ? std::exp(c * L + d) - 1 : 0;
    level2 = levelSet ? std::exp(L) - 1 : 0;
    return 1;
}

// Star finding: the scan for local maxima above the local sky that fills the
// found-star list, the list's filters, the local-maximum test and the
// region-growing search.
#include "frame/analysis/StarFinding.h"

#include "frame/PixelLoops.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <thread>
#include <vector>

namespace {

constexpr double kNoLevel = 1e39;
constexpr double kNoLevelLimit = 5e38;

// Widest value range of a box that the histogram level takes; wider boxes
// (a bright star on the sky) go to LocalBackground itself.
constexpr int kMaxBins = 4096;
// Integral values up to this magnitude keep every partial sum of a box exact.
constexpr double kMaxExact = 1099511627776.0; // 2^40

std::atomic<int> g_threads{0};

// The stored values of the box, row by row, with their extremes and sum in
// that order (the order LocalBackground adds them in). integral tells
// whether every value is a whole number.
template <class T>
void ReadBox(const T* const* rows, int x, int y, int w, int h, double* out, double& smallest, double& largest,
             double& sum, bool& integral)
{
    smallest = static_cast<double>(rows[y - h][x - w]);
    largest = smallest;
    sum = 0;
    integral = true;
    int k = 0;
    for (int r = y - h; r <= y + h; ++r) {
        const T* row = rows[r];
        for (int c = x - w; c <= x + w; ++c) {
            const double v = static_cast<double>(row[c]);
            out[k++] = v;
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
            sum += v;
            if constexpr (std::is_floating_point_v<T>)
                integral = integral && v == std::floor(v);
        }
    }
}

// A box of integral values as a cumulative histogram: Cum(k) values are at
// most smallest + k.
class BoxHistogram {
public:
    void Build(const double* values, int n, double smallest, int bins)
    {
        m_smallest = smallest;
        m_bins = bins;
        m_n = n;
        m_count.assign(static_cast<std::size_t>(bins), 0);
        for (int i = 0; i < n; ++i)
            ++m_count[static_cast<std::size_t>(values[i] - smallest)];
        m_cum.resize(static_cast<std::size_t>(bins));
        int running = 0;
        for (int k = 0; k < bins; ++k) {
            running += m_count[static_cast<std::size_t>(k)];
            m_cum[static_cast<std::size_t>(k)] = running;
        }
    }
    // Values greater than p.
    int Above(double p) const
    {
        const double t = std::floor(p) - m_smallest;
        if (t < 0)
            return m_n;
        if (t >= m_bins - 1)
            return 0;
        return m_n - m_cum[static_cast<std::size_t>(t)];
    }
    // Bin range of the values in [lo, hi]; false when it is empty.
    bool Range(double lo, double hi, int& a, int& b) const
    {
        const double fa = std::max(std::ceil(lo) - m_smallest, 0.0);
        const double fb = std::min(std::floor(hi) - m_smallest, static_cast<double>(m_bins - 1));
        if (!(fa <= fb))
            return false;
        a = static_cast<int>(fa);
        b = static_cast<int>(fb);
        return true;
    }
    int Inside(double lo, double hi) const
    {
        int a = 0, b = 0;
        if (!Range(lo, hi, a, b))
            return 0;
        return m_cum[static_cast<std::size_t>(b)] - (a > 0 ? m_cum[static_cast<std::size_t>(a - 1)] : 0);
    }
    // Mean of the values in [lo, hi]; count = how many (0 gives 0).
    double Mean(double lo, double hi, int& count) const
    {
        count = 0;
        int a = 0, b = 0;
        if (!Range(lo, hi, a, b))
            return 0.0;
        double sum = 0;
        for (int k = a; k <= b; ++k) {
            const int c = m_count[static_cast<std::size_t>(k)];
            sum += c * (m_smallest + k);
            count += c;
        }
        return count ? sum / count : 0.0;
    }

private:
    std::vector<int> m_count, m_cum;
    double m_smallest = 0;
    int m_bins = 0;
    int m_n = 0;
};

int ThreadCount()
{
    const int set = g_threads.load();
    if (set > 0)
        return set;
    const unsigned hw = std::thread::hardware_concurrency();
    return hw ? static_cast<int>(std::min(hw, 64u)) : 1;
}

// Physical values of one row, as GetPixel gives them.
void ReadPhysicalRow(const CImageFrame& f, int row, double* out)
{
    const int cols = f.m_nCols;
    if (f.m_nBitpix == 17) {
        const std::uint16_t* p = f.m_ppUShortRows[row];
        for (int c = 0; c < cols; ++c)
            out[c] = p[c];
        return;
    }
    const double bzero = f.m_dBZero, bscale = f.m_dBScale;
    frame::WithTypedRows(f, [&](auto rows) {
        const auto* p = rows[row];
        for (int c = 0; c < cols; ++c)
            out[c] = bzero + bscale * static_cast<double>(p[c]);
    });
}

// A pixel that passed the local-maximum test, with its level and signal.
struct Candidate {
    int x;
    double value;      // physical value of the peak pixel
    double background; // physical level; kNoLevel when its box leaves the frame
    double signal;
};

// The candidates of one row, left to right: pixels that no 3 × 3 neighbour
// outshines and that at most five of their block equal.
void RowCandidates(const CImageFrame& f, int y, int x0, int x1, int h, int n, const double* above,
                   const double* row, const double* below, std::vector<Candidate>& out)
{
    out.clear();
    for (int x = x0; x < x1; ++x) {
        const double p = row[x];
        const double block[9] = {above[x - 1], above[x], above[x + 1], row[x - 1], p,
                                 row[x + 1],   below[x - 1], below[x], below[x + 1]};
        bool brighter = false;
        int equal = 0;
        for (double v : block) {
            brighter = brighter || v > p;
            equal += v == p;
        }
        if (brighter || equal > 5)
            continue;
        double sorted[9];
        std::copy(block, block + 9, sorted);
        std::nth_element(sorted, sorted + (n - 1), sorted + 9, [](double a, double b) { return a > b; });
        const double level = frame::StarSearchBoxLevel(f, x, y, h, h);
        Candidate c{x, p, kNoLevel, 0.0};
        if (level < kNoLevelLimit) {
            c.background = f.m_dBZero + f.m_dBScale * level;
            c.signal = sorted[n - 1] - c.background;
        }
        out.push_back(c);
    }
}

// Finds the candidates of rows first, first + stride, ... below end into
// rowsOut[(row - bandStart)].
void BandCandidates(const CImageFrame& f, int first, int end, int stride, int bandStart, int x0, int x1, int h,
                    int n, std::vector<std::vector<Candidate>>& rowsOut)
{
    const std::size_t cols = static_cast<std::size_t>(f.m_nCols);
    std::vector<double> buffer(3 * cols);
    double* above = buffer.data();
    double* row = above + cols;
    double* below = row + cols;
    for (int y = first; y < end; y += stride) {
        ReadPhysicalRow(f, y - 1, above);
        ReadPhysicalRow(f, y, row);
        ReadPhysicalRow(f, y + 1, below);
        RowCandidates(f, y, x0, x1, h, n, above, row, below, rowsOut[static_cast<std::size_t>(y - bandStart)]);
    }
}

} // namespace

namespace frame {

double StarSearchBoxLevel(const CImageFrame& f, int x, int y, int w, int h)
{
    if (w < 0 || h < 0 || !HasPixels(f) || x < w || y < h || x >= f.m_nCols - w || y >= f.m_nRows - h)
        return kNoLevel;
    const long long boxSize = (2LL * w + 1) * (2LL * h + 1);
    if (boxSize > INT_MAX / 2)
        return f.LocalBackground(x, y, w, h);
    const int n = static_cast<int>(boxSize);
    thread_local std::vector<double> values;
    thread_local BoxHistogram histogram;
    values.resize(static_cast<std::size_t>(n));
    double smallest = 0, largest = 0, sum = 0;
    bool integral = true;
    WithTypedRows(f, [&](auto rows) { ReadBox(rows, x, y, w, h, values.data(), smallest, largest, sum, integral); });
    if (!integral || !(largest - smallest < kMaxBins) || !(std::fabs(smallest) < kMaxExact) ||
        !(std::fabs(largest) < kMaxExact))
        return f.LocalBackground(x, y, w, h);
    const double mean = sum / n;
    histogram.Build(values.data(), n, smallest, static_cast<int>(largest - smallest) + 1);

    // The two bisections of LocalBackground, each count now a lookup.
    double probe = mean + 0.4 * (largest - smallest) / 2;
    double low = smallest;
    double high = largest;
    int passes = 0;
    do {
        const int above = histogram.Above(probe);
        if (above > n - above)
            low = probe;
        else
            high = probe;
        probe = (low + high) / 2;
        ++passes;
    } while (passes < 100 && high - low > 1.0);
    const double m = probe;

    const double range = std::max(std::fabs(m - largest), std::fabs(m - smallest));
    double q = range / 2;
    low = 0;
    high = range;
    double lastFull = -1;
    passes = 0;
    do {
        const int inside = histogram.Inside(m - q, m + q);
        if (inside < 0.4 * n) {
            low = q;
        } else {
            high = q;
            lastFull = q;
        }
        q = (low + high) / 2;
        ++passes;
    } while (passes < 100 && high - low > 1.0);

    int count = 0;
    double level = (q < 1.5) ? histogram.Mean(std::trunc(m) - 1.5, std::trunc(m) + 1.5, count)
                             : histogram.Mean(m - q, m + q, count);
    if (count == 0 && lastFull >= 0)
        level = histogram.Mean(m - lastFull, m + lastFull, count);
    if (count == 0)
        level = mean;
    return level;
}

void SetStarSearchThreads(int threads)
{
    g_threads.store(std::max(threads, 0));
}

int StarSearchThreads()
{
    return ThreadCount();
}

} // namespace frame

int CImageFrame::FindStars(int size, int h, double n, int margin, platform::CProgressTracker* tracker, double start,
                           double span)
{
    m_nFoundStars = 0;
    if (!(n >= 1))
        n = 1; // NaN too
    if (n > 9)
        n = 9;
    const int rank = static_cast<int>(n);
    if (!frame::HasPixels(*this))
        return 1;
    std::optional<platform::CProgressTracker> ownTracker;
    if (!tracker)
        tracker = &ownTracker.emplace();
    platform::CProgressTracker& progress = *tracker;

    // Every 3 × 3 block must lie inside the frame, whatever the margin.
    const long long lowMargin = static_cast<long long>(margin) + 1;
    const int y0 = static_cast<int>(std::clamp<long long>(lowMargin, 1, m_nRows));
    const int y1 = static_cast<int>(std::clamp<long long>(m_nRows - lowMargin, 0, m_nRows - 1LL));
    const int x0 = static_cast<int>(std::clamp<long long>(lowMargin, 1, m_nCols));
    const int x1 = static_cast<int>(std::clamp<long long>(m_nCols - lowMargin, 0, m_nCols - 1LL));

    // Only the stars of the row above and of this row can block a
    // candidate: two rows of flags stand for the frame-sized index grid.
    const std::size_t cols = static_cast<std::size_t>(m_nCols);
    std::vector<std::uint8_t> starAbove(cols, 0), starHere(cols, 0);

    const int threads = frame::StarSearchThreads();
    const int band = std::max(32, 8 * threads);
    std::vector<std::vector<Candidate>> candidates(static_cast<std::size_t>(band));

    for (int bandStart = y0; bandStart < y1; bandStart += band) {
        const int bandEnd = std::min(y1, bandStart + band);
        // The pure computation of the band, on worker threads that are all
        // joined before the tracker is stepped again.
        const int workers = std::min(threads, bandEnd - bandStart);
        if (workers <= 1) {
            BandCandidates(*this, bandStart, bandEnd, 1, bandStart, x0, x1, h, rank, candidates);
        } else {
            std::vector<std::thread> pool;
            pool.reserve(static_cast<std::size_t>(workers - 1));
            for (int t = 1; t < workers; ++t)
                pool.emplace_back(BandCandidates, std::cref(*this), bandStart + t, bandEnd, workers, bandStart, x0,
                                  x1, h, rank, std::ref(candidates));
            BandCandidates(*this, bandStart, bandEnd, workers, bandStart, x0, x1, h, rank, candidates);
            for (std::thread& t : pool)
                t.join();
        }

        // The acceptance scan, in scan order.
        for (int y = bandStart; y < bandEnd; ++y) {
            if (!progress.Step(start + span * y / m_nRows))
                return 0;
            std::swap(starAbove, starHere);
            std::fill(starHere.begin(), starHere.end(), 0);
            if (y == y0)
                std::fill(starAbove.begin(), starAbove.end(), 0);
            for (const Candidate& c : candidates[static_cast<std::size_t>(y - bandStart)]) {
                if (c.background >= kNoLevelLimit || !(c.signal > 0) ||
                    !(std::log(c.signal + 1) >= m_dStarThreshold))
                    continue;
                const std::size_t x = static_cast<std::size_t>(c.x);
                if (starAbove[x - 1] || starAbove[x] || starAbove[x + 1] || starHere[x - 1])
                    continue;
                starHere[x] = 1;
                AddFoundStar(c.x, y, size, c.background, 0, 0, 0, 1, c.value, rank, c.signal);
            }
        }
    }
    return 1;
}

void CImageFrame::GetFoundStarSignalRange(double& smallest, double& largest) const
{
    smallest = 1e39;
    largest = -1e39;
    const int rows = std::min<long long>(std::max(m_nFoundStars, 0), static_cast<long long>(m_FoundStars.Capacity()));
    for (int i = 0; i < rows; ++i) {
        const double p = m_FoundStars.peak[static_cast<std::size_t>(i)];
        if (p < smallest)
            smallest = p;
        if (p > largest)
            largest = p;
    }
}

namespace {

// Rows of the list that exist: the count, never past the columns.
int ListRows(const FoundStarColumns& l, int count)
{
    return static_cast<int>(std::clamp<long long>(count, 0, static_cast<long long>(l.Capacity())));
}

void SwapRows(FoundStarColumns& l, std::size_t a, std::size_t b)
{
    for (auto* c : {&l.x, &l.y, &l.size, &l.background, &l.centroidX, &l.centroidY, &l.flux, &l.value, &l.peak})
        std::swap((*c)[a], (*c)[b]);
    std::swap(l.selected[a], l.selected[b]);
    std::swap(l.count[a], l.count[b]);
}

// Orders the first rows of the list by peak, largest first, equal peaks in
// their former order (what the exchange sort of adjacent rows gives).
void SortRowsByPeak(FoundStarColumns& l, int rows)
{
    if (rows < 2)
        return;
    const std::size_t n = static_cast<std::size_t>(rows);
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    const std::vector<double>& peak = l.peak;
    std::stable_sort(order.begin(), order.end(), [&peak](std::uint32_t a, std::uint32_t b) { return peak[a] > peak[b]; });
    auto permute = [&order, n](auto& column) {
        using T = typename std::decay_t<decltype(column)>::value_type;
        std::vector<T> sorted(n);
        for (std::size_t i = 0; i < n; ++i)
            sorted[i] = column[order[i]];
        std::copy(sorted.begin(), sorted.end(), column.begin());
    };
    permute(l.x), permute(l.y), permute(l.size), permute(l.background), permute(l.centroidX);
    permute(l.centroidY), permute(l.flux), permute(l.selected), permute(l.value), permute(l.count);
    permute(l.peak);
}

} // namespace

void CImageFrame::FlagFoundStarsAboveThreshold(double t)
{
    FoundStarColumns& l = m_FoundStars;
    const int rows = ListRows(l, m_nFoundStars);
    const bool pixels = frame::HasPixels(*this);
    for (int i = 0; i < rows; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (!(l.peak[k] > t)) {
            l.selected[k] = 0;
            continue;
        }
        l.selected[k] = 1;
        int count = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // Rows written by other searches may lie anywhere: pixels
                // outside the frame are not counted.
                const double fr = std::trunc(l.y[k] + dy);
                const double fc = std::trunc(l.x[k] + dx);
                if (!pixels || !(fr >= 0 && fr < m_nRows && fc >= 0 && fc < m_nCols))
                    continue;
                if (GetPixel(static_cast<int>(fr), static_cast<int>(fc)) - l.background[k] > t)
                    ++count;
            }
        l.count[k] = count;
    }
}

void CImageFrame::CompactFoundStars()
{
    FoundStarColumns& l = m_FoundStars;
    const int rows = ListRows(l, m_nFoundStars);
    std::size_t write = 0;
    for (int i = 0; i < rows; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (!l.selected[k])
            continue;
        if (write != k)
            SwapRows(l, write, k);
        ++write;
    }
    m_nSelectedFoundStars = static_cast<std::int32_t>(write);
}

void CImageFrame::TruncateFoundStars()
{
    const int rows = ListRows(m_FoundStars, m_nFoundStars);
    for (int i = 0; i < rows; ++i)
        if (m_FoundStars.selected[static_cast<std::size_t>(i)] == 0) {
            m_nFoundStars = i;
            return;
        }
}

void CImageFrame::SortFoundStarsBySignal()
{
    SortRowsByPeak(m_FoundStars, ListRows(m_FoundStars, m_nSelectedFoundStars));
}

void CImageFrame::FlagWeakestFoundStars(int k)
{
    FoundStarColumns& l = m_FoundStars;
    const int rows = ListRows(l, m_nFoundStars);
    if (k >= rows)
        return;
    SortRowsByPeak(l, rows);
    const int weak = std::max(k, 0);
    for (int i = 0; i < rows; ++i) {
        const std::size_t r = static_cast<std::size_t>(i);
        l.peak[r] = 0;
        l.selected[r] = i >= rows - weak ? 1 : 0;
    }
}

bool CImageFrame::IsLocalMaximum(int row, int column, double& value) const
{
    if (!frame::HasPixels(*this) || row < 0 || row >= m_nRows || column < 0 || column >= m_nCols)
        return false;
    value = GetPixel(row, column);
    // A border pixel has neighbours outside the frame to compare with.
    if (row == 0 || row == m_nRows - 1 || column == 0 || column == m_nCols - 1)
        return false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx || dy) && GetPixel(row + dy, column + dx) >= value)
                return false;
    return true;
}

// ---- Region-growing search ------------------------------------------------

// The region being grown: a square grid of cells about the peak, the pixels
// joined and the brightest joined value.
struct StarRegion {
    int originRow = 0, originCol = 0; // frame position of cell (0, 0)
    int side = 0;
    std::vector<std::uint8_t> in;     // side × side cells
    std::vector<int> pixels;          // joined cells, row * side + column
    double brightest = -1e308;

    bool Holds(int row, int col) const
    {
        const int r = row - originRow, c = col - originCol;
        return r >= 0 && r < side && c >= 0 && c < side && in[static_cast<std::size_t>(r * side + c)];
    }
};

bool CImageFrame::AddRegionPixel(int row, int column, double minimum, const std::vector<std::uint8_t>& taken,
                                 StarRegion& region) const
{
    const int r = row - region.originRow, c = column - region.originCol;
    if (r < 0 || r >= region.side || c < 0 || c >= region.side)
        return false;
    if (row < 0 || row >= m_nRows || column < 0 || column >= m_nCols)
        return false;
    if (region.in[static_cast<std::size_t>(r * region.side + c)] ||
        taken[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_nCols) + static_cast<std::size_t>(column)])
        return false;
    const double v = GetPixel(row, column);
    if (!(v >= minimum))
        return false;
    bool touches = false;
    for (int dy = -1; dy <= 1 && !touches; ++dy)
        for (int dx = -1; dx <= 1 && !touches; ++dx)
            touches = (dx || dy) && region.Holds(row + dy, column + dx);
    if (!touches)
        return false;
    region.in[static_cast<std::size_t>(r * region.side + c)] = 1;
    region.pixels.push_back(r * region.side + c);
    region.brightest = std::max(region.brightest, v);
    return true;
}

int CImageFrame::FindStarsByRegion(int size, int h, double level, double smallest, double largest, int margin)
{
    if (!frame::HasPixels(*this))
        return 1;
    const long long smallestRegion = std::isfinite(smallest) ? static_cast<long long>(std::clamp(smallest, -1e15, 1e15)) : 0;
    const long long largestRegion = std::isfinite(largest) ? static_cast<long long>(std::clamp(largest, -1e15, 1e15))
                                                            : (largest > 0 ? LLONG_MAX : 0);
    const std::size_t cols = static_cast<std::size_t>(m_nCols);
    std::vector<std::uint8_t> taken(static_cast<std::size_t>(m_nRows) * cols, 0);
    auto isTaken = [&](int r, int c) { return taken[static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c)] != 0; };

    const long long lowMargin = static_cast<long long>(margin) + 1;
    const int y0 = static_cast<int>(std::clamp<long long>(lowMargin, 1, m_nRows));
    const int y1 = static_cast<int>(std::clamp<long long>(m_nRows - lowMargin, 0, m_nRows - 1LL));
    const int x0 = static_cast<int>(std::clamp<long long>(lowMargin, 1, m_nCols));
    const int x1 = static_cast<int>(std::clamp<long long>(m_nCols - lowMargin, 0, m_nCols - 1LL));
    // Rings stop before margin - 1, so the grid of 2 × margin cells about
    // the peak holds every ring that can grow.
    const int side = static_cast<int>(std::clamp<long long>(2LL * margin, 1, 1 << 14));
    StarRegion region;
    region.side = side;
    region.in.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);

    platform::CProgressTracker progress;
    for (int y = y0; y < y1; ++y) {
        if (!progress.Step(static_cast<double>(y) / m_nRows))
            return 0;
        for (int x = x0; x < x1; ++x) {
            const double p = GetPixel(y, x);
            bool peak = true;
            int equal = 0;
            for (int dy = -1; dy <= 1 && peak; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const double v = GetPixel(y + dy, x + dx);
                    if (v > p || isTaken(y + dy, x + dx)) {
                        peak = false;
                        break;
                    }
                    equal += v == p;
                }
            if (!peak || equal > 5)
                continue;
            const double boxLevel = HistogramBoxBackground(x, y, h, h);
            if (boxLevel >= kNoLevelLimit)
                continue;
            const double b = m_dBZero + m_dBScale * boxLevel;
            const double minimum = b + level;
            if (!(p >= minimum))
                continue;

            // Grow ring by ring about the peak.
            for (int cell : region.pixels)
                region.in[static_cast<std::size_t>(cell)] = 0;
            region.pixels.clear();
            region.originRow = y - side / 2;
            region.originCol = x - side / 2;
            region.brightest = p;
            region.in[static_cast<std::size_t>((side / 2) * side + side / 2)] = 1;
            region.pixels.push_back((side / 2) * side + side / 2);
            bool atMargin = false;
            for (int ring = 1;; ++ring) {
                if (ring >= margin - 1) {
                    atMargin = true;
                    break;
                }
                const std::size_t before = region.pixels.size();
                for (int c = x - ring; c <= x + ring; ++c)
                    AddRegionPixel(y - ring, c, minimum, taken, region);
                for (int c = x - ring; c <= x + ring; ++c)
                    AddRegionPixel(y + ring, c, minimum, taken, region);
                for (int r = y - ring + 1; r <= y + ring - 1; ++r)
                    AddRegionPixel(r, x + ring, minimum, taken, region);
                for (int r = y - ring + 1; r <= y + ring - 1; ++r)
                    AddRegionPixel(r, x - ring, minimum, taken, region);
                if (region.pixels.size() == before || static_cast<long long>(region.pixels.size()) >= largestRegion)
                    break;
            }
            const long long grown = static_cast<long long>(region.pixels.size());
            if (atMargin || grown < smallestRegion || grown >= largestRegion || region.brightest > p)
                continue;
            double cx = 0, cy = 0, sum = 0;
            CentroidInCircle(x, y, size, b, cx, cy, sum);
            AddFoundStar(x, y, size, b, cx, cy, sum, 1, p, static_cast<int>(grown), 0);
            for (int cell : region.pixels) {
                const int r = region.originRow + cell / side, c = region.originCol + cell % side;
                taken[static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c)] = 1;
            }
        }
    }
    return 1;
}

// Background and noise of a frame: the sampled estimate that the whole
// program shares, the clipped noise of the multi-frame code, the two box
// levels and the levelling by local background.
#include "frame/ImageFrame.h"

#include "settings/Properties.h"
#include "astro/DescendingSort.h"
#include "frame/PixelLoops.h"
#include "frame/analysis/LevelBisection.h"
#include "platform/ProgressTracker.h"
#include "platform/Random.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace {

constexpr double kNoLevel = 1e39;
constexpr double kNoLevelLimit = 5e38;
constexpr int kSamples = 1000;
constexpr int kSampleHalfBox = 5;

struct Sample {
    double value;    // physical pixel value
    double residual; // value minus the physical level of its 11 × 11 box
};

// Draws kSamples positions from the program's generator, r1 for the column
// and r2 for the row, each at least 5 pixels inside the frame, and keeps the
// samples whose box has a level and whose value and residual are finite. A
// frame narrower or lower than 11 pixels gives positions whose boxes leave
// the frame, so it yields none; the numbers are drawn all the same, as the
// sequence is shared.
std::vector<Sample> DrawSamples(const CImageFrame& f)
{
    std::vector<Sample> samples;
    samples.reserve(kSamples);
    for (int i = 0; i < kSamples; ++i) {
        const int r1 = platform::Rand();
        const int r2 = platform::Rand();
        const int col = static_cast<int>(std::trunc((static_cast<double>(f.m_nCols) - 11.0) * r1 /
                                                    static_cast<double>(platform::kRandMax))) +
                        kSampleHalfBox;
        const int row = static_cast<int>(std::trunc((static_cast<double>(f.m_nRows) - 11.0) * r2 /
                                                    static_cast<double>(platform::kRandMax))) +
                        kSampleHalfBox;
        const double level = f.LocalBackground(col, row, kSampleHalfBox, kSampleHalfBox);
        if (level >= kNoLevelLimit)
            continue;
        const double value = f.GetPixel(row, col);
        const double residual = value - (f.m_dBZero + f.m_dBScale * level);
        // A blank (NaN) or infinite pixel of a float frame would make the
        // mean, the order of the residuals and so the noise meaningless.
        if (!std::isfinite(value) || !std::isfinite(residual))
            continue;
        samples.push_back({value, residual});
    }
    return samples;
}

// Median of values (the mean of the two middle ones for an even count); 0
// for none. Reorders values.
double MedianOf(std::vector<double>& values)
{
    if (values.empty())
        return 0;
    const std::size_t n = values.size();
    const auto upper = values.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(values.begin(), upper, values.end());
    const double hi = *upper;
    if (n % 2)
        return hi;
    const double lo = *std::max_element(values.begin(), upper);
    return (lo + hi) / 2;
}

} // namespace

void CImageFrame::SortDescending(double* values, int count)
{
    astro::SortDescending(values, count);
}

double CImageFrame::EstimateBackgroundAndNoise(int /*unused1*/, int /*unused2*/)
{
    if (m_dSampleSigma > 0) {
        // The histogram noise estimate may have written its stored-unit mode
        // into m_dBackground since: callers read the physical level there.
        m_dBackground = m_dSampleMean;
        return m_dSampleSigma;
    }

    const std::vector<Sample> samples = DrawSamples(*this);
    const int n = static_cast<int>(samples.size());
    if (n == 0) {
        // No sample position has a box inside the frame: describe the frame
        // by all its pixels instead of reading samples that were never taken.
        std::vector<double> all;
        double sum = 0;
        if (frame::HasPixels(*this)) {
            all.reserve(static_cast<std::size_t>(m_nRows) * static_cast<std::size_t>(m_nCols));
            for (int r = 0; r < m_nRows; ++r)
                for (int c = 0; c < m_nCols; ++c) {
                    const double v = GetPixel(r, c);
                    all.push_back(v);
                    sum += v;
                }
        }
        m_dSampleMean = all.empty() ? 0.0 : sum / static_cast<double>(all.size());
        m_dBackground = m_dSampleMean;
        m_dSampleMedian = MedianOf(all);
        m_dSampleSigma = 0; // not kept: the next call looks again
        return 0;
    }

    std::vector<double> values(static_cast<std::size_t>(n));
    std::vector<double> residuals(static_cast<std::size_t>(n));
    double sum = 0;
    for (int i = 0; i < n; ++i) {
        values[static_cast<std::size_t>(i)] = samples[static_cast<std::size_t>(i)].value;
        residuals[static_cast<std::size_t>(i)] = samples[static_cast<std::size_t>(i)].residual;
        sum += samples[static_cast<std::size_t>(i)].value;
    }
    SortDescending(residuals.data(), n);
    SortDescending(values.data(), n);

    m_dSampleMean = sum / n;
    m_dBackground = m_dSampleMean;
    // Positions 499/500 and 158/841 of the full 1000 samples; scaled to the
    // samples actually kept when boxes without a level were skipped, so that
    // no index reaches past them.
    m_dSampleMedian = (values[static_cast<std::size_t>((n - 1) / 2)] + values[static_cast<std::size_t>(n / 2)]) / 2;
    const int low = static_cast<int>(static_cast<long long>(n) * 158 / kSamples);
    const int high = static_cast<int>(static_cast<long long>(n) * 841 / kSamples);
    m_dSampleSigma = std::fabs(residuals[static_cast<std::size_t>(high)] - residuals[static_cast<std::size_t>(low)]) / 2;
    return m_dSampleSigma;
}

double CImageFrame::EstimateClippedNoise()
{
    const std::vector<Sample> samples = DrawSamples(*this);
    const std::size_t n = samples.size();
    std::vector<char> in(n, 1);
    std::size_t left = n;
    double rms = 0;
    for (int pass = 0; pass < kSamples; ++pass) {
        double sum2 = 0;
        double largest = 0;
        std::size_t largestAt = n;
        for (std::size_t i = 0; i < n; ++i) {
            if (!in[i])
                continue;
            const double d = samples[i].residual;
            sum2 += d * d;
            if (largestAt == n || std::fabs(d) > largest) {
                largest = std::fabs(d);
                largestAt = i;
            }
        }
        rms = left ? std::sqrt(sum2 / static_cast<double>(left)) : 0.0;
        if (largestAt != n && rms * 2.0 < largest) {
            in[largestAt] = 0;
            --left;
            continue;
        }
        break;
    }
    return rms;
}

namespace {

// The box values of a level, read once: small boxes on the stack.
class BoxValues {
public:
    BoxValues(const CImageFrame& f, int x, int y, int w, int h)
    {
        m_n = (2 * w + 1) * (2 * h + 1);
        if (m_n > static_cast<int>(m_local.size())) {
            m_heap.resize(static_cast<std::size_t>(m_n));
            m_data = m_heap.data();
        } else {
            m_data = m_local.data();
        }
        int k = 0;
        frame::WithTypedRows(f, [&](auto rows) {
            for (int r = y - h; r <= y + h; ++r)
                for (int c = x - w; c <= x + w; ++c)
                    m_data[k++] = static_cast<double>(rows[r][c]);
        });
    }
    int Size() const { return m_n; }
    const double* begin() const { return m_data; }
    const double* end() const { return m_data + m_n; }

private:
    std::array<double, 1024> m_local;
    std::vector<double> m_heap;
    double* m_data = nullptr;
    int m_n = 0;
};

bool BoxInside(const CImageFrame& f, int x, int y, int w, int h)
{
    if (w < 0 || h < 0 || !frame::HasPixels(f))
        return false;
    return !(x < w || y < h || x >= f.m_nCols - w || y >= f.m_nRows - h);
}

// Mean of the values inside [lo, hi]; count is set to how many there were.
double WindowMean(const BoxValues& box, double lo, double hi, int& count)
{
    double sum = 0;
    count = 0;
    for (double v : box)
        if (v >= lo && v <= hi) {
            sum += v;
            ++count;
        }
    return count ? sum / count : 0.0;
}

} // namespace

double CImageFrame::LocalBackground(int x, int y, int w, int h) const
{
    if (!BoxInside(*this, x, y, w, h))
        return kNoLevel;
    const BoxValues box(*this, x, y, w, h);
    const int n = box.Size();

    double smallest = *box.begin();
    double largest = *box.begin();
    double sum = 0;
    for (double v : box) {
        smallest = std::min(smallest, v);
        largest = std::max(largest, v);
        sum += v;
    }
    const double mean = sum / n;

    const auto [m, q, lastFull] = frame::detail::BisectLevel(
        n, mean, smallest, largest,
        [&](double probe) {
            int above = 0;
            for (double v : box)
                if (v > probe)
                    ++above;
            return above;
        },
        [&](double lo, double hi) {
            int inside = 0;
            for (double v : box)
                if (v >= lo && v <= hi)
                    ++inside;
            return inside;
        });

    int count = 0;
    double level = (q < 1.5) ? WindowMean(box, std::trunc(m) - 1.5, std::trunc(m) + 1.5, count)
                             : WindowMean(box, m - q, m + q, count);
    if (count == 0 && lastFull >= 0)
        // Widely spread non-integral values can leave the final window
        // empty: the last window known to hold enough values serves.
        level = WindowMean(box, m - lastFull, m + lastFull, count);
    if (count == 0)
        level = mean;
    return level;
}

double CImageFrame::HistogramBoxBackground(int x, int y, int w, int h) const
{
    if (!BoxInside(*this, x, y, w, h))
        return kNoLevel;
    const BoxValues box(*this, x, y, w, h);
    const double n = box.Size();

    struct Bins {
        double start = 0, width = 0;
        std::array<int, 10> count{};
        std::array<double, 10> lo{}, hi{};
        int fullest = 0;
    };
    auto fill = [&box](double start, double end) {
        Bins b;
        b.start = start;
        b.width = (end - start) / 10;
        for (double v : box) {
            const double t = (v - start) / b.width;
            // trunc toward zero: values just below the start fall into bin 0.
            if (!(t > -1.0 && t < 10.0))
                continue;
            const int k = static_cast<int>(t);
            if (b.count[static_cast<std::size_t>(k)] == 0) {
                b.lo[static_cast<std::size_t>(k)] = v;
                b.hi[static_cast<std::size_t>(k)] = v;
            } else {
                b.lo[static_cast<std::size_t>(k)] = std::min(b.lo[static_cast<std::size_t>(k)], v);
                b.hi[static_cast<std::size_t>(k)] = std::max(b.hi[static_cast<std::size_t>(k)], v);
            }
            ++b.count[static_cast<std::size_t>(k)];
        }
        for (int k = 1; k < 10; ++k)
            if (b.count[static_cast<std::size_t>(k)] > b.count[static_cast<std::size_t>(b.fullest)])
                b.fullest = k;
        return b;
    };

    double start = *std::min_element(box.begin(), box.end());
    double end = *std::max_element(box.begin(), box.end());
    Bins used;
    Bins previous;
    double previousShare = -1;
    for (int pass = 0; pass < 100; ++pass) {
        const Bins bins = fill(start, end);
        const double share = bins.count[static_cast<std::size_t>(bins.fullest)] / n;
        used = bins;
        if (share <= 0.2)
            break;
        if (previousShare >= 0 && std::fabs(share - previousShare) <= 0.001) {
            used = previous;
            break;
        }
        if (share > 0.1) {
            start = bins.lo[static_cast<std::size_t>(bins.fullest)] - 0.001;
            end = bins.hi[static_cast<std::size_t>(bins.fullest)] + 0.001;
        }
        previous = bins;
        previousShare = share;
    }

    // Widen about the fullest bin until 40 % of the box are taken.
    int lo = used.fullest;
    int hi = used.fullest;
    double taken = used.count[static_cast<std::size_t>(lo)];
    while (taken / n < 0.4 && (lo > 0 || hi < 9)) {
        if (lo > 0)
            taken += used.count[static_cast<std::size_t>(--lo)];
        if (hi < 9)
            taken += used.count[static_cast<std::size_t>(++hi)];
    }
    // Window ends: the outermost taken bins with members; a bin edge when
    // none of the taken bins has one.
    double windowLo = used.start + lo * used.width;
    double windowHi = used.start + (hi + 1) * used.width;
    for (int k = lo; k <= hi; ++k)
        if (used.count[static_cast<std::size_t>(k)] > 0) {
            windowLo = used.lo[static_cast<std::size_t>(k)];
            break;
        }
    for (int k = hi; k >= lo; --k)
        if (used.count[static_cast<std::size_t>(k)] > 0) {
            windowHi = used.hi[static_cast<std::size_t>(k)];
            break;
        }
    int count = 0;
    const double level = WindowMean(box, windowLo - 1e-7, windowHi + 1e-7, count);
    return count ? level : kNoLevel;
}

int CImageFrame::LevelByLocalBackground(int halfSize)
{
    EstimateBackgroundAndNoise(1, 1);
    if (!frame::HasPixels(*this))
        return 1;
    constexpr float kMarked = 1e37f;
    const std::size_t cols = static_cast<std::size_t>(m_nCols);
    std::vector<float> levels(static_cast<std::size_t>(m_nRows) * cols);
    platform::CProgressTracker progress;
    for (int r = 0; r < m_nRows; ++r) {
        if (!progress.Step(r / (m_nRows * 1.1)))
            return 0;
        for (int c = 0; c < m_nCols; ++c) {
            const double level = LocalBackground(c, r, halfSize, halfSize);
            levels[static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c)] =
                level >= kNoLevelLimit ? kMarked : static_cast<float>(m_dBZero + m_dBScale * level);
        }
    }
    for (int r = 0; r < m_nRows; ++r) {
        if (!progress.Step(1 / 1.1 + (1 - 1 / 1.1) * r / m_nRows))
            return 0;
        for (int c = 0; c < m_nCols; ++c) {
            const float level = levels[static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c)];
            SetPixel(r, c, level == kMarked ? m_dBackground : GetPixel(r, c) - level + m_dBackground);
        }
    }
    ComputeDisplayLevels(m_pSettings ? m_pSettings->m_nAutoContrastStyle : 0);
    return 1;
}

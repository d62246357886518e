// Display levels and histogram noise of the image frame, in stored values:
// the subsampled display histogram with its four level statistics, the three
// auto-contrast styles, and the two histogram noise estimators.
#include "frame/ImageFrame.h"

#include "frame/PixelLoops.h"
#include "platform/CRuntime.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>
#include <type_traits>
#include <vector>

namespace {

constexpr int kScale = 100000;      // highest display bin
constexpr int kBins = kScale + 1;   // display bins
// Integer bins of the 16-bit types: they hold at most 65536 distinct values.
constexpr double kMaxIntBins = 65536;

// The display bin of a stored value: trunc(100000 (v - min) / (max - min)),
// bin 0 for every finite value when the range is 0; -1 when that falls
// outside 0 .. 100000 or the value is not finite.
struct DisplayBins {
    double min, max;
    bool flat;
    // The arithmetic runs on min, max and the values times scale: 1, or
    // 2^-20 when 100000 times the range passes the largest double (values
    // near both limits of the type). A power of two changes no bin and no
    // level, only keeps them finite.
    double scale, low, span;
    DisplayBins(double minValue, double maxValue)
        : min(minValue), max(maxValue), flat(maxValue == minValue),
          scale(std::isfinite(minValue) && std::isfinite(maxValue) &&
                        !std::isfinite((maxValue - minValue) * kScale)
                    ? 0x1p-20
                    : 1.0),
          low(minValue * scale), span(maxValue * scale - minValue * scale)
    {
    }
    int Bin(double v) const
    {
        if (flat)
            return std::isfinite(v) ? 0 : -1;
        const double t = kScale * (v * scale - low) / span;
        // trunc toward zero: values just below the minimum land in bin 0.
        if (!(t > -1.0 && t < static_cast<double>(kBins)))
            return -1;
        return static_cast<int>(t);
    }
    double Level(double k) const { return (low + span * k / kScale) / scale; }
};

// Row and column step of the noise estimators: size / divisor for a positive
// divisor, otherwise the divisor itself; at least 1.
int NoiseStep(int size, int divisor)
{
    return std::max(1, divisor > 0 ? size / divisor : divisor);
}

// The mode and the 68.3 % interval walked from it, as both noise estimators
// compute them: the first bin of the largest count from bin 0; a downward
// walk (bin 0 never counted) to half of 68.3 % of n, then an upward walk
// from the mode (counted again) to the whole of it.
struct NoiseWalk {
    std::size_t mode = 0, lower = 0, upper = 0;
};

NoiseWalk WalkNoise(const std::vector<std::int64_t>& counts, std::int64_t n)
{
    NoiseWalk w;
    for (std::size_t k = 1; k < counts.size(); ++k)
        if (counts[k] > counts[w.mode])
            w.mode = k;
    const std::int64_t half = static_cast<std::int64_t>(static_cast<double>(n) * 0.68268 / 2);
    std::int64_t sum = 0;
    for (std::size_t j = w.mode; sum < half && j > 0; --j) {
        w.lower = j;
        sum += counts[j];
    }
    for (std::size_t i = w.mode; sum < 2 * half && i < counts.size(); ++i) {
        w.upper = i;
        sum += counts[i];
    }
    return w;
}

// The pixels the display histogram counts: every rowStep-th row and
// colStep-th column; a partial frame of type 8 or 16 skips its background
// fill.
struct SampleGrid {
    int rowStep, colStep;
    bool skipFill;
    std::int16_t fill;
};

// A bin of the display histogram that holds values, in ascending bin order.
struct UsedBin {
    int bin;
    std::int32_t count;
};

template <class Elem>
bool Skipped(const SampleGrid& grid, Elem stored)
{
    if constexpr (sizeof(Elem) == 2 && std::is_signed_v<Elem>)
        return grid.skipFill && stored == grid.fill;
    else
        return false;
}

// The display histogram of an integer frame whose value range spans at most
// 100000 values, in work proportional to that range: the values are counted
// one counter per stored value, and only the values present are binned (in
// value order, which is bin order). False, with nothing counted, for
// frames of real values or of a wider or fractional range.
bool CountIntegerValues(const CImageFrame& f, const SampleGrid& grid, const DisplayBins& bins, std::int32_t* counts,
                        std::vector<UsedBin>& used, std::int64_t& n)
{
    const double span = bins.max - bins.min;
    if (f.m_nBitpix < 0 || !(span >= 1 && span <= kScale) || bins.min != std::trunc(bins.min) ||
        bins.max != std::trunc(bins.max) || std::fabs(bins.min) > 0x1p62 || std::fabs(bins.max) > 0x1p62)
        return false;
    const auto low = static_cast<std::int64_t>(bins.min), high = static_cast<std::int64_t>(bins.max);
    static thread_local std::vector<std::int32_t> values;
    values.assign(static_cast<std::size_t>(high - low + 1), 0);
    const int rowCount = f.m_nRows, colCount = f.m_nCols;
    frame::WithTypedRows(f, [&](auto rows) {
        using Elem = std::remove_cv_t<std::remove_reference_t<decltype(rows[0][0])>>;
        if constexpr (std::is_integral_v<Elem>)
            for (int r = 0; r < rowCount; r += grid.rowStep)
                for (int c = 0; c < colCount; c += grid.colStep) {
                    const Elem stored = rows[r][c];
                    const auto v = static_cast<std::int64_t>(stored);
                    // Values outside the range fall outside the bins.
                    if (v < low || v > high || Skipped(grid, stored))
                        continue;
                    ++values[static_cast<std::size_t>(v - low)];
                }
    });
    n = 0;
    for (std::size_t k = 0; k < values.size(); ++k)
        if (values[k] > 0) {
            const int bin = bins.Bin(static_cast<double>(low + static_cast<std::int64_t>(k)));
            counts[bin] += values[k];
            if (!used.empty() && used.back().bin == bin)
                used.back().count += values[k];
            else
                used.push_back({bin, values[k]});
            n += values[k];
        }
    return true;
}

// The display histogram of any frame, a bin computed for every value
// counted; the used bins are then gathered from all 100001. Returns the
// number of values counted.
std::int64_t CountIntoBins(const CImageFrame& f, const SampleGrid& grid, const DisplayBins& bins,
                           std::int32_t* counts, std::vector<UsedBin>& used)
{
    std::int64_t n = 0;
    frame::WithTypedRows(f, [&](auto rows) {
        for (int r = 0; r < f.m_nRows; r += grid.rowStep)
            for (int c = 0; c < f.m_nCols; c += grid.colStep) {
                const auto stored = rows[r][c];
                if (Skipped(grid, stored))
                    continue;
                const int k = bins.Bin(static_cast<double>(stored));
                if (k >= 0) {
                    ++counts[k];
                    ++n;
                }
            }
    });
    for (int k = 0; k < kBins; ++k)
        if (counts[k] > 0)
            used.push_back({k, counts[k]});
    return n;
}

// The 90 % interval about the mode: lower = mode and upper = mode + 1 to
// start, each step adding the counts of bins lower and upper and moving them
// one bin apart, while the sum is below target, lower above 0 and upper
// below 100001. Returns the last step's (lower, upper), (0, 0) when no step
// was taken. Only the used bins change the sum: the walk goes from one to the
// next instead of bin by bin.
std::pair<int, int> NinetyPercentInterval(const std::vector<UsedBin>& used, int mode, std::int64_t target)
{
    // Step s takes bins mode - s and mode + 1 + s; steps 0 .. steps - 1 keep
    // within the bounds.
    const int steps = std::min(mode, kScale - mode);
    if (target <= 0 || steps <= 0)
        return {0, 0};
    const auto above = std::upper_bound(used.begin(), used.end(), mode,
                                        [](int m, const UsedBin& u) { return m < u.bin; });
    std::ptrdiff_t down = (above - used.begin()) - 1;  // last used bin at or below the mode
    std::size_t up = static_cast<std::size_t>(above - used.begin());
    constexpr int kNever = std::numeric_limits<int>::max();
    int last = steps - 1;
    std::int64_t sum = 0;
    for (;;) {
        const int sDown = down >= 0 ? mode - used[static_cast<std::size_t>(down)].bin : kNever;
        const int sUp = up < used.size() ? used[up].bin - mode - 1 : kNever;
        const int s = std::min(sDown, sUp);
        if (s >= steps)
            break;
        if (sDown == s)
            sum += used[static_cast<std::size_t>(down--)].count;
        if (sUp == s)
            sum += used[up++].count;
        if (sum >= target) {
            last = s;
            break;
        }
    }
    return {mode - last, mode + 1 + last};
}

} // namespace

void CImageFrame::ComputeDisplayLevels(int style)
{
    m_pHistogram.assign(static_cast<std::size_t>(kBins), 0);
    std::int32_t* counts = m_pHistogram.data();
    const DisplayBins bins(m_dMinValue, m_dMaxValue);

    const bool partial = m_bPartialFrame && (m_nBitpix == 8 || m_nBitpix == 16);
    const SampleGrid grid{partial ? 1 : std::max(1, m_nRows / 256), partial ? 1 : std::max(1, m_nCols / 256),
                          partial, static_cast<std::int16_t>(platform::TruncToInt(m_dBackground))};
    std::vector<UsedBin> used;
    std::int64_t n = 0;
    if (!CountIntegerValues(*this, grid, bins, counts, used, n))
        n = CountIntoBins(*this, grid, bins, counts, used);

    // Mode: the first bin of the largest count among bins 1 to 100000; bin 0
    // when none of them has a count.
    int mode = 0;
    std::int32_t modeCount = 0;
    for (const UsedBin& u : used)
        if (u.bin >= 1 && u.count > modeCount) {
            modeCount = u.count;
            mode = u.bin;
        }

    // The 90 % interval about the mode, widened one bin each way per step
    // until it holds 90 % of the values; only the used bins change the sum.
    const auto [lowBin, highBin] = NinetyPercentInterval(used, mode, static_cast<std::int64_t>(0.9 * static_cast<double>(n)));
    m_dLevel90Low = bins.Level(lowBin);
    m_dLevel90High = bins.Level(highBin);

    // The tails: the outermost bins that reach 1.25 % of the mode's count.
    const double threshold = 0.0125 * counts[mode];
    double running = counts[kScale];
    int highTail = kScale;
    for (auto u = used.rbegin(); running < threshold && u != used.rend(); ++u)
        if (u->bin >= 1 && u->bin < kScale && u->count > running) {
            running = u->count;
            highTail = u->bin;
        }
    running = counts[0];
    int lowTail = 0;
    for (auto u = used.begin(); running < threshold && u != used.end(); ++u)
        if (u->bin >= 1 && u->count > running) {
            running = u->count;
            lowTail = u->bin;
        }
    m_dLevelHighTail = bins.Level(highTail);
    m_dLevelLowTail = bins.Level(lowTail);
    m_dHighTailBin = highTail;
    m_dLowTailBin = lowTail;

    ApplyAutoContrast(style);
}

void CImageFrame::ApplyAutoContrast(int style)
{
    switch (style) {
    case 0:
        m_dDisplayBackground = m_dLevelLowTail;
        m_dDisplayRange = m_dLevelHighTail - m_dLevelLowTail;
        break;
    case 1: {
        const double low = m_dLevel90Low;
        const double high = m_dLevel90High;
        m_dDisplayBackground = (0.4 * low - 0.2 * high) / (0.4 - 0.2);
        m_dDisplayRange = (low - m_dDisplayBackground) / 0.2;
        break;
    }
    case 2:
        m_dDisplayBackground = m_dMinValue;
        m_dDisplayRange = m_dMaxValue - m_dMinValue;
        break;
    default:
        break;
    }
    if (m_dDisplayBackground < m_dMinValue)
        m_dDisplayBackground = m_dMinValue;
    if (m_dDisplayBackground + m_dDisplayRange > m_dMaxValue)
        m_dDisplayRange = m_dMaxValue - m_dMinValue;
    // Levels near both limits of the type are further apart than the
    // largest double: the range stops there.
    m_dDisplayRange = std::clamp(m_dDisplayRange, -std::numeric_limits<double>::max(),
                                 std::numeric_limits<double>::max());
}

double CImageFrame::GetNoise()
{
    if (m_dNoise > 0)
        return m_dNoise;
    if (m_nBitpix == 8 || m_nBitpix == 17)
        return EstimateNoiseIntHistogram(m_nRows, m_nCols);
    return EstimateNoiseBinnedHistogram(m_nRows, m_nCols);
}

double CImageFrame::EstimateNoiseIntHistogram(int rowDivisor, int colDivisor)
{
    const bool counted = m_nBitpix == 8 || m_nBitpix == 16 || m_nBitpix == 17;
    const double span = std::trunc(m_dMaxValue - m_dMinValue + 1);
    // One bin per stored integer value: a value range that is empty, not a
    // number, or wider than 16-bit values can be (a range never set, the
    // ±1e39 starting values of a scan that found nothing) sizes no histogram.
    if (!counted || !frame::HasPixels(*this) || !(span >= 1 && span <= kMaxIntBins)) {
        m_dNoise = 0;
        return 0;
    }
    std::vector<std::int64_t> counts(static_cast<std::size_t>(span), 0);
    const int rowStep = NoiseStep(m_nRows, rowDivisor);
    const int colStep = NoiseStep(m_nCols, colDivisor);
    std::int64_t n = 0;
    frame::WithTypedRows(*this, [&](auto rows) {
        for (int r = 0; r < m_nRows; r += rowStep)
            for (int c = 0; c < m_nCols; c += colStep) {
                const double t = std::trunc(static_cast<double>(rows[r][c]) - m_dMinValue);
                if (t >= 0 && t < span) {
                    ++counts[static_cast<std::size_t>(t)];
                    ++n;
                }
            }
    });
    if (n == 0) {
        m_dNoise = 0;
        return 0;
    }
    const NoiseWalk w = WalkNoise(counts, n);
    m_dBackground = m_dMinValue + static_cast<double>(w.mode);
    const long long width = std::llabs(static_cast<long long>(w.upper) - static_cast<long long>(w.lower));
    m_dNoise = static_cast<double>(width / 2);
    return m_dNoise;
}

double CImageFrame::EstimateNoiseBinnedHistogram(int rowDivisor, int colDivisor)
{
    const bool counted = m_nBitpix == 16 || m_nBitpix == 32 || m_nBitpix == 64 || m_nBitpix == -32 ||
                         m_nBitpix == -64;
    std::vector<std::int64_t> counts(static_cast<std::size_t>(kBins), 0);
    const DisplayBins bins(m_dMinValue, m_dMaxValue);
    const int rowStep = NoiseStep(m_nRows, rowDivisor);
    const int colStep = NoiseStep(m_nCols, colDivisor);
    std::int64_t n = 0;
    if (counted)
        frame::WithTypedRows(*this, [&](auto rows) {
            for (int r = 0; r < m_nRows; r += rowStep)
                for (int c = 0; c < m_nCols; c += colStep) {
                    const int k = bins.Bin(static_cast<double>(rows[r][c]));
                    if (k >= 0) {
                        ++counts[static_cast<std::size_t>(k)];
                        ++n;
                    }
                }
        });
    if (n == 0) {
        m_dNoise = 0;
        return 0;
    }
    const NoiseWalk w = WalkNoise(counts, n);
    m_dBackground = bins.Level(static_cast<double>(w.mode));
    m_dNoise = std::fabs(std::trunc(bins.Level(static_cast<double>(w.upper)) -
                                    bins.Level(static_cast<double>(w.lower)))) /
               2;
    return m_dNoise;
}

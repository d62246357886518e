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
#include <type_traits>
#include <vector>

namespace {

constexpr int kScale = 100000;      // highest display bin
constexpr int kBins = kScale + 1;   // display bins
// Integer bins of the 16-bit types: they hold at most 65536 distinct values.
constexpr double kMaxIntBins = 65536;

// The display bin of a stored value: trunc(100000 (v - min) / (max - min)),
// bin 0 for every value when the range is 0; -1 when that falls outside
// 0 .. 100000 (or is NaN).
struct DisplayBins {
    double min, max;
    bool flat;
    DisplayBins(double minValue, double maxValue)
        : min(minValue), max(maxValue), flat(maxValue == minValue) {}
    int Bin(double v) const
    {
        if (flat)
            return 0;
        const double t = kScale * (v - min) / (max - min);
        // trunc toward zero: values just below the minimum land in bin 0.
        if (!(t > -1.0 && t < static_cast<double>(kBins)))
            return -1;
        return static_cast<int>(t);
    }
    double Level(double k) const { return min + (max - min) * k / kScale; }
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

} // namespace

void CImageFrame::ComputeDisplayLevels(int style)
{
    m_pHistogram.assign(static_cast<std::size_t>(kBins), 0);
    std::int32_t* counts = m_pHistogram.data();
    const DisplayBins bins(m_dMinValue, m_dMaxValue);
    std::int64_t n = 0;

    const bool partial = m_bPartialFrame && (m_nBitpix == 8 || m_nBitpix == 16);
    const int rowStep = partial ? 1 : std::max(1, m_nRows / 256);
    const int colStep = partial ? 1 : std::max(1, m_nCols / 256);
    // The background fill of a partial frame, as a stored 16-bit value.
    const auto fill = static_cast<std::int16_t>(platform::TruncToInt(m_dBackground));
    frame::WithTypedRows(*this, [&](auto rows) {
        for (int r = 0; r < m_nRows; r += rowStep)
            for (int c = 0; c < m_nCols; c += colStep) {
                const auto stored = rows[r][c];
                if constexpr (sizeof(stored) == 2 && std::is_signed_v<decltype(stored)>)
                    if (partial && stored == fill)
                        continue;
                const int k = bins.Bin(static_cast<double>(stored));
                if (k >= 0) {
                    ++counts[k];
                    ++n;
                }
            }
    });

    // Mode: the first bin of the largest count among bins 1 to 100000; bin 0
    // when none of them has a count.
    int mode = 0;
    std::int32_t modeCount = 0;
    for (int k = 1; k <= kScale; ++k)
        if (counts[k] > modeCount) {
            modeCount = counts[k];
            mode = k;
        }

    // The 90 % interval about the mode.
    const std::int64_t target = static_cast<std::int64_t>(0.9 * static_cast<double>(n));
    std::int64_t sum = 0;
    int lower = mode;
    int upper = mode + 1;
    int lowBin = 0;
    int highBin = 0;
    while (sum < target && lower > 0 && upper < kBins) {
        lowBin = lower;
        highBin = upper;
        sum += counts[lower] + counts[upper];
        --lower;
        ++upper;
    }
    m_dLevel90Low = bins.Level(lowBin);
    m_dLevel90High = bins.Level(highBin);

    // The tails: the outermost bins that reach 1.25 % of the mode's count.
    const double threshold = 0.0125 * counts[mode];
    double running = -1e39;
    int highTail = kScale;
    for (int k = kScale; k >= 1; --k) {
        if (counts[k] > running) {
            running = counts[k];
            highTail = k;
        }
        if (running >= threshold)
            break;
    }
    running = -1e39;
    int lowTail = 0;
    for (int k = 0; k <= kScale; ++k) {
        if (counts[k] > running) {
            running = counts[k];
            lowTail = k;
        }
        if (running >= threshold)
            break;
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

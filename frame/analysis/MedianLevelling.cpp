// Levelling by a running median: each pixel minus the median of its
// (2n - 1)² window, plus the frame's background level.
#include "frame/ImageFrame.h"

#include "frame/PixelLoops.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

namespace {

// The levelled rows: row, column and window half-reach of the window.
struct LevelBand {
    int first = 0; // first and last levelled row and column
    int last = 0;
    int lastCol = 0;
    int reach = 0; // n - 1
    long long count = 0;
};

// Median (element count / 2 of the descending order) of every window,
// written as pixel - median + B into result. Generic path: the window's
// physical values gathered and partially ordered.
void LevelBySelection(const CImageFrame& f, const LevelBand& band, double B, std::vector<double>& result)
{
    const auto cols = static_cast<std::size_t>(f.m_nCols);
    std::vector<double> window(static_cast<std::size_t>(band.count));
    platform::CProgressTracker tracker;
    for (int row = band.first; row <= band.last; ++row) {
        for (int col = band.first; col <= band.lastCol; ++col) {
            std::size_t k = 0;
            for (int r = row - band.reach; r <= row + band.reach; ++r)
                for (int c = col - band.reach; c <= col + band.reach; ++c)
                    window[k++] = f.GetPixel(r, c);
            const auto mid = window.begin() + static_cast<std::ptrdiff_t>(band.count / 2);
            std::nth_element(window.begin(), mid, window.end(), std::greater<double>());
            result[static_cast<std::size_t>(row) * cols + static_cast<std::size_t>(col)] = f.GetPixel(row, col) - *mid + B;
        }
        (void)tracker.Step(static_cast<double>(row) / f.m_nRows);
    }
}

// The same for 16-bit integer pixels with a positive scale, where physical
// order is stored order: a histogram of the stored values slides along each
// row and a pointer follows the median, so a step costs one window column
// instead of a whole window.
template <class T>
void LevelByHistogram(const CImageFrame& f, T* const* rows, const LevelBand& band, double B,
                      std::vector<double>& result)
{
    constexpr int kOffset = std::is_signed_v<T> ? 32768 : 0;
    std::vector<std::int32_t> hist(65536, 0);
    const auto cols = static_cast<std::size_t>(f.m_nCols);
    const long long k = band.count / 2; // element k of the descending order
    platform::CProgressTracker tracker;
    for (int row = band.first; row <= band.last; ++row) {
        std::fill(hist.begin(), hist.end(), 0);
        const int top = row - band.reach, bottom = row + band.reach;
        auto addColumn = [&](int c, int delta) {
            for (int r = top; r <= bottom; ++r)
                hist[static_cast<std::size_t>(rows[r][c] + kOffset)] += delta;
        };
        for (int c = band.first - band.reach; c < band.first + band.reach; ++c)
            addColumn(c, 1);
        int v = 65535;     // median bin
        long long above = 0; // values in bins above v
        for (int col = band.first; col <= band.lastCol; ++col) {
            const int in = col + band.reach;
            for (int r = top; r <= bottom; ++r) {
                const int b = rows[r][in] + kOffset;
                ++hist[static_cast<std::size_t>(b)];
                above += b > v ? 1 : 0;
            }
            if (col > band.first) {
                const int out = col - band.reach - 1;
                for (int r = top; r <= bottom; ++r) {
                    const int b = rows[r][out] + kOffset;
                    --hist[static_cast<std::size_t>(b)];
                    above -= b > v ? 1 : 0;
                }
            }
            // Element k is the bin where the values above number at most k
            // and, with the bin's own, more than k.
            while (above > k) {
                ++v;
                above -= hist[static_cast<std::size_t>(v)];
            }
            while (above + hist[static_cast<std::size_t>(v)] <= k) {
                above += hist[static_cast<std::size_t>(v)];
                --v;
            }
            const double stored = v - kOffset;
            const double median = f.m_nBitpix == 17 ? stored : f.m_dBZero + f.m_dBScale * stored;
            result[static_cast<std::size_t>(row) * cols + static_cast<std::size_t>(col)] = f.GetPixel(row, col) - median + B;
        }
        (void)tracker.Step(static_cast<double>(row) / f.m_nRows);
    }
}

} // namespace

int CImageFrame::LevelBackground(int n)
{
    if (!frame::HasPixels(*this))
        return 1;
    EstimateBackgroundAndNoise();
    const double B = m_dSampleMean;
    const std::size_t size = static_cast<std::size_t>(m_nRows) * static_cast<std::size_t>(m_nCols);
    std::vector<double> result(size, B);

    LevelBand band;
    band.reach = std::max(n, 1) - 1;
    band.first = band.reach;
    band.last = m_nRows - band.reach - 2;
    band.lastCol = m_nCols - band.reach - 2;
    band.count = (2LL * band.reach + 1) * (2LL * band.reach + 1);
    // A window of 3 pixels or fewer (n of 1) levels nothing: every pixel
    // takes B. So does a window larger than the frame.
    if (band.count > 3 && band.first <= band.last && band.first <= band.lastCol) {
        // Type 17 has no scale; the others keep the stored order only with
        // a positive one.
        const bool histogram = m_nBitpix == 17 || ((m_nBitpix == 8 || m_nBitpix == 16) && m_dBScale > 0);
        if (histogram && m_nBitpix == 17)
            LevelByHistogram(*this, m_ppUShortRows, band, B, result);
        else if (histogram)
            LevelByHistogram(*this, m_ppShortRows, band, B, result);
        else
            LevelBySelection(*this, band, B, result);
    }
    for (int r = 0; r < m_nRows; ++r)
        for (int c = 0; c < m_nCols; ++c)
            SetPixel(r, c, result[static_cast<std::size_t>(r) * static_cast<std::size_t>(m_nCols) + static_cast<std::size_t>(c)]);
    return 1;
}

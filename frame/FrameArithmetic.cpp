// Frames computed from the pixels of other frames or from measured positions:
// flat division, dark subtraction, the aligned sum, block sums, the synthetic
// frame of a position file, and the frame's sky chart.
#include "frame/ImageFrame.h"
#include "frame/PixelLoops.h"
#include "frame/io/ImageReaderSupport.h"

#include "settings/Properties.h"
#include "platform/CRuntime.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>


// The row sum is also built for 256-bit vectors where the processor has them,
// chosen when the program loads; elsewhere the one plain build serves.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define ORVELA_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define ORVELA_AVX2_CLONES
#endif

namespace {

SkyChartMaker g_skyChartMaker = nullptr;

int AutoContrastStyle(const CImageFrame& frame)
{
    return frame.m_pSettings ? frame.m_pSettings->m_nAutoContrastStyle : 0;
}

// Whether the frame's pixel block is there and exactly the frame's size: a
// stricter test than frame::HasPixels (rows that cover the frame), which the
// arithmetic and the binned grid have always used.
bool HasWholeBlock(const CImageFrame& frame)
{
    return !frame.m_pixels.Empty() && frame.m_nRows > 0 && frame.m_nCols > 0 &&
           frame.m_pixels.Rows() == frame.m_nRows && frame.m_pixels.Cols() == frame.m_nCols;
}

// Reading the second frame row by row and column by column needs at least
// this frame's size; smaller frames would be read past their rows.
bool CheckOperands(const CImageFrame& frame, const CImageFrame& second, const char* what)
{
    if (!HasWholeBlock(frame)) {
        platform::ShowMessage("The image holds no pixels.", platform::MessageButtons::Ok,
                              platform::MessageIcon::Exclamation);
        return false;
    }
    if (!HasWholeBlock(second) || second.m_nRows < frame.m_nRows || second.m_nCols < frame.m_nCols) {
        platform::ShowMessage(std::string("The ") + what + " is smaller than the image.",
                              platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
        return false;
    }
    return true;
}

// A frame's stored values as GetPixel turns them into physical ones: zero +
// scale · v, unscaled for type 17 (0 + 1 · v is v exactly).
struct Physical {
    double zero, scale;
};

Physical PhysicalOf(const CImageFrame& frame)
{
    if (frame.m_nBitpix == 17)
        return {0.0, 1.0};
    return {frame.m_dBZero, frame.m_dBScale};
}

// The linear map of the aligned sum, X = fx·c + fy·r + f0 (column of the
// other frame), Y = gx·c + gy·r + g0 (its row), and the other frame's last
// column and row.
struct AlignedMap {
    double fx, fy, f0, gx, gy, g0;
    double xLast, yLast;
};

// The value range of a result, kept in locals by the row loops.
struct MinMax {
    double low, high;
};

// Whether column c of row terms (tx, ty) samples a pixel strictly inside the
// other frame: trunc(X + 0.5) in 1 .. cols - 2 exactly when X + 0.5 lies in
// [1, cols - 1), so no rounding call is needed, NaN fails, and the index is
// then a safe conversion. The sums keep the order (f·c + f·r) + f0.
inline bool SamplesInside(const AlignedMap& m, double c, double tx, double ty, double& xs, double& ys)
{
    xs = (m.fx * c + tx) + m.f0 + 0.5;
    ys = (m.gx * c + ty) + m.g0 + 0.5;
    return xs >= 1 && xs < m.xLast && ys >= 1 && ys < m.yLast;
}

// The columns [first, last) of a row that sample inside the other frame.
// Each of the four tests is monotone in the column (products and sums with
// fixed operands round monotonically), so the columns where all hold form
// one interval; its ends are found by bisection on the exact test. False
// when the map is not finite (the caller then tests every pixel).
bool InsideColumns(const AlignedMap& m, double tx, double ty, int cols, int& first, int& last)
{
    for (double v : {m.fx, m.fy, m.f0, m.gx, m.gy, m.g0, tx, ty})
        if (!(std::fabs(v) < 1e290))
            return false;
    first = 0;
    last = cols;
    bool none = false;
    // Narrows [first, last) to where test holds, a function of the column.
    auto narrow = [&](auto test) {
        const bool atFirst = test(0), atLast = test(cols - 1);
        if (atFirst && atLast)
            return;
        if (!atFirst && !atLast) {
            none = true;
            return;
        }
        // The switch lies between lo (value atFirst) and hi (value atLast).
        int lo = 0, hi = cols - 1;
        while (hi - lo > 1) {
            const int mid = lo + (hi - lo) / 2;
            (test(mid) == atFirst ? lo : hi) = mid;
        }
        if (atFirst)
            last = std::min(last, hi);
        else
            first = std::max(first, hi);
    };
    auto x = [&](int c) { return (m.fx * static_cast<double>(c) + tx) + m.f0 + 0.5; };
    auto y = [&](int c) { return (m.gx * static_cast<double>(c) + ty) + m.g0 + 0.5; };
    narrow([&](int c) { return x(c) >= 1; });
    narrow([&](int c) { return x(c) < m.xLast; });
    narrow([&](int c) { return y(c) >= 1; });
    narrow([&](int c) { return y(c) < m.yLast; });
    if (none || first > last)
        first = last = 0;
    return true;
}

// The end of the run of columns c .. end - 1 (at most to) whose sampled row
// (rowAt, monotone in the column) is y, for a map that changes the row along
// a line (gx not 0): where the line crosses the next row, rowStart and
// perRow locating the crossing, corrected by a column either way on the
// exact test, else found by bisection.
template <class RowAt>
inline int EndOfRowRun(const RowAt& rowAt, int c, int to, int y, double gx, double rowStart, double perRow)
{
    int end = to;
    const double crossing = std::floor(((gx > 0 ? y + 1 : y) - rowStart) * perRow) + 1;
    if (crossing > c && crossing < to)
        end = static_cast<int>(crossing);
    if (end > c + 1 && rowAt(end - 1) != y)
        --end;
    else if (end < to && rowAt(end) == y)
        ++end;
    if ((end > c + 1 && rowAt(end - 1) != y) || (end < to && rowAt(end) == y)) {
        int same = c, beyond = to;
        while (beyond - same > 1) {
            const int mid = same + (beyond - same) / 2;
            (rowAt(mid) == y ? same : beyond) = mid;
        }
        end = beyond;
    }
    return end;
}

// One row of the aligned sum: out[c] = this frame's physical pixel plus the
// other frame's nearest physical pixel, or its level where that pixel is not
// strictly inside it; the range takes the double sums. Built a second time
// for processors with 256-bit vectors, chosen when the program loads: the
// same operations in the same order, twice as many per instruction (no fused
// multiply-add).
template <class C, class O>
ORVELA_AVX2_CLONES void
AddAlignedRow(const C* in, Physical mine, const O* const* other, Physical theirs, double level, const AlignedMap& m,
              int r, int cols, float* out, MinMax& range)
{
    const double tx = m.fy * r, ty = m.gy * r;
    double lo = range.low, hi = range.high;
    auto put = [&](int c, double v) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
        out[c] = static_cast<float>(v);
    };
    int first = 0, last = 0;
    if (!InsideColumns(m, tx, ty, cols, first, last)) {
        for (int c = 0; c < cols; ++c) {
            double xs, ys;
            double v = mine.zero + mine.scale * static_cast<double>(in[c]);
            if (SamplesInside(m, c, tx, ty, xs, ys))
                v += theirs.zero + theirs.scale * static_cast<double>(other[static_cast<int>(ys)][static_cast<int>(xs)]);
            else
                v += level;
            put(c, v);
        }
    } else {
        for (int c = 0; c < first; ++c)
            put(c, (mine.zero + mine.scale * static_cast<double>(in[c])) + level);
        // The row goes in chunks whose sums stay in the nearest cache. The
        // map and levels are copied into locals, so that the stores cannot
        // make the compiler load them again per pixel.
        constexpr int kChunk = 512;
        constexpr int kLineStep = 64 / static_cast<int>(sizeof(O)), kAhead = 8;
        const int lastRow = static_cast<int>(m.yLast);
        int xi[kChunk];
        double v[kChunk];
        const double fx = m.fx, f0 = m.f0, gx = m.gx, g0 = m.g0;
        const double myZero = mine.zero, myScale = mine.scale, zero = theirs.zero, scale = theirs.scale;
        const bool unscaled = myScale == 1 && scale == 1;
        // The sampled row and column of column c, exactly as SamplesInside
        // has them.
        auto rowAt = [&](int c) { return static_cast<int>((gx * static_cast<double>(c) + ty) + g0 + 0.5); };
        auto columnAt = [&](int c) { return (fx * static_cast<double>(c) + tx) + f0 + 0.5; };
        // Where the line of the map leaves row y, about.
        const double rowStart = ty + g0 + 0.5, perRow = gx != 0 ? 1 / gx : 0;
        // A column's sampled position less the column is linear in the
        // column but for the rounding of the four operations, which stays
        // far below this bound.
        const double slack =
            (std::fabs(fx) * static_cast<double>(cols) + std::fabs(tx) + std::fabs(f0) + 1) * 0x1p-44;
        // Four running minima and maxima, taken as std::min(l, v) and
        // std::max(h, v) do (NaN sums skipped, the first of equal values
        // kept): the extremes are the same, the chain of comparisons a
        // quarter as long. Chunks are whole quads, so each column keeps its
        // lane whatever the chunk.
        typedef double Quad __attribute__((vector_size(32)));
        typedef float FloatQuad __attribute__((vector_size(16)));
        Quad lows = {lo, lo, lo, lo}, highs = {hi, hi, hi, hi};
        for (int from = first; from < last; from += kChunk) {
            const int n = std::min(kChunk, last - from);
            const int to = from + n;
            // Sums columns c .. end - 1 with the other frame's pixels
            // src[0] .. src[end - 1 - c]; the compiler can vectorise it.
            auto addRun = [&](int c, int end, const O* src) {
                double* sums = v + (c - from);
                const C* own = in + c;
                // A factor of 1 changes no value, so it is left out.
                if (unscaled) {
                    for (int i = 0; i < end - c; ++i)
                        sums[i] = (myZero + static_cast<double>(own[i])) + (zero + static_cast<double>(src[i]));
                } else {
                    for (int i = 0; i < end - c; ++i)
                        sums[i] = (myZero + myScale * static_cast<double>(own[i])) +
                                  (zero + scale * static_cast<double>(src[i]));
                }
            };
            for (int c = from; c < to;) {
                // The sampled row is monotone in the column, so the columns
                // on the row of column c form one run. It ends where the
                // line of the map crosses the next row, within a column
                // either way on the exact test; else bisection finds it.
                const int y = rowAt(c);
                const int end = gx != 0 ? EndOfRowRun(rowAt, c, to, y, gx, rowStart, perRow) : to;
                // A turned frame is read in short runs on many of its rows,
                // each of which starts where the hardware has fetched nothing
                // ahead: the lines some rows below are asked for now, so that
                // they have come when those rows are summed.
                const O* row = other[y];
                const O* below = other[std::min(y + kAhead, lastRow)];
                // The run samples consecutive columns when its position less
                // the column stays, by more than the rounding, inside one
                // unit at both ends (and so between them).
                const double start = columnAt(c), stop = columnAt(end - 1);
                const int x = static_cast<int>(start);
                const double unit = static_cast<double>(x) - c;
                const double u0 = start - c, u1 = stop - (end - 1);
                if (std::min(u0, u1) - slack >= unit && std::max(u0, u1) + slack < unit + 1) {
                    for (int i = 0; i < end - c; i += kLineStep)
                        __builtin_prefetch(below + x + i);
                    addRun(c, end, row + x);
                    c = end;
                    continue;
                }
                // Else its columns one by one.
                for (int i = c; i < end; ++i)
                    xi[i - from] = static_cast<int>(columnAt(i));
                for (int i = c; i < end; i += kLineStep)
                    __builtin_prefetch(below + xi[i - from]);
                while (c < end) {
                    int next = c + 1;
                    while (next < end && xi[next - from] == xi[c - from] + (next - c))
                        ++next;
                    addRun(c, next, row + xi[c - from]);
                    c = next;
                }
            }
            // The range and the floats in one pass.
            float* outRow = out + from;
            int j = 0;
            for (; j + 3 < n; j += 4) {
                Quad q;
                std::memcpy(&q, v + j, sizeof q);
                lows = q < lows ? q : lows;
                highs = highs < q ? q : highs;
                const FloatQuad f = __builtin_convertvector(q, FloatQuad);
                std::memcpy(outRow + j, &f, sizeof f);
            }
            for (; j < n; ++j) {
                lows[0] = std::min(lows[0], v[j]);
                highs[0] = std::max(highs[0], v[j]);
                outRow[j] = static_cast<float>(v[j]);
            }
        }
        lo = std::min(std::min(lows[0], lows[1]), std::min(lows[2], lows[3]));
        hi = std::max(std::max(highs[0], highs[1]), std::max(highs[2], highs[3]));
        for (int c = last; c < cols; ++c)
            put(c, (mine.zero + mine.scale * static_cast<double>(in[c])) + level);
    }
    range.low = lo;
    range.high = hi;
}

// Swaps the float rows in and sets what a float result frame has.
void AdoptFloatResult(CImageFrame& frame, frame::PixelBlock&& block, double low, double high)
{
    frame.AdoptPixels(-32, std::move(block));
    frame.m_dBZero = 0;
    frame.m_dBScale = 1;
    frame.m_dMinValue = low;
    frame.m_dMaxValue = high;
    frame.ComputeDisplayLevels(AutoContrastStyle(frame));
}

template <class Op>
void CombinePixelwise(CImageFrame& frame, Op op)
{
    frame::PixelBlock block;
    float** rows = block.Allocate<float>(frame.m_nRows, frame.m_nCols);
    if (!rows) {
        platform::ShowMessage("Not enough memory for the result image.", platform::MessageButtons::Ok,
                              platform::MessageIcon::Stop);
        return;
    }
    double low = 1.7e308, high = -1.7e308;
    for (int r = 0; r < frame.m_nRows; ++r)
        for (int c = 0; c < frame.m_nCols; ++c) {
            const double v = op(r, c);
            low = std::min(low, v);
            high = std::max(high, v);
            rows[r][c] = static_cast<float>(v);
        }
    AdoptFloatResult(frame, std::move(block), low, high);
}

// "Sum" goes into the file-name part only: a '.' or "Sum" in a folder name
// must not move it there.
std::string SumPath(const std::string& path)
{
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (path.find("Sum", nameStart) != std::string::npos)
        return path;
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || dot < nameStart)
        return path + "Sum";
    return path.substr(0, dot) + "Sum" + path.substr(dot);
}

} // namespace

void SetSkyChartMaker(SkyChartMaker maker)
{
    g_skyChartMaker = maker;
}

SkyChartMaker GetSkyChartMaker()
{
    return g_skyChartMaker;
}

void CImageFrame::DivideByFlat(CImageFrame& flat)
{
    if (!CheckOperands(*this, flat, "flat field"))
        return;
    flat.EstimateBackgroundAndNoise();
    // The sample mean is already physical (BZERO and BSCALE applied).
    const double level = flat.m_dSampleMean;
    CombinePixelwise(*this, [&](int r, int c) {
        const double e = flat.GetPixel(r, c);
        return e > 0 ? level * GetPixel(r, c) / e : 0.0;
    });
}

void CImageFrame::SubtractDark(CImageFrame& dark)
{
    if (!CheckOperands(*this, dark, "dark frame"))
        return;
    dark.EstimateBackgroundAndNoise();
    CombinePixelwise(*this, [&](int r, int c) { return GetPixel(r, c) - dark.GetPixel(r, c); });
}

int CImageFrame::AddAligned(CImageFrame& other, double ax, double ay, double a0, double bx, double by, double b0,
                            double, double, double, double, double, double, platform::CProgressTracker& tracker,
                            int n, int k, frame::PixelBlock* spare)
{
    if (!CheckOperands(*this, other, "image added"))
        return 0;
    other.EstimateBackgroundAndNoise();
    const double level = other.m_dSampleMean;

    // Every pixel of the result is written, so a spare block needs no
    // clearing.
    frame::PixelBlock block;
    const bool reuse = spare && !spare->Empty() && spare->ElementSize() == sizeof(float) &&
                       spare->Rows() == m_nRows && spare->Cols() == m_nCols;
    if (reuse)
        block = std::move(*spare);
    float** rows = reuse ? block.Rows<float>() : block.Allocate<float>(m_nRows, m_nCols);
    if (!rows) {
        platform::ShowMessage("Not enough memory for the result image.", platform::MessageButtons::Ok,
                              platform::MessageIcon::Stop);
        return 0;
    }
    const double total = static_cast<double>(std::max(1, n - 1)) * m_nRows;
    const AlignedMap map{ax, ay, a0, bx, by, b0, static_cast<double>(other.m_nCols - 1),
                         static_cast<double>(other.m_nRows - 1)};
    const Physical mine = PhysicalOf(*this), theirs = PhysicalOf(other);
    double low = 1.7e308, high = -1.7e308;
    bool stopped = false, ran = false;
    // Bands of rows go to the worker threads, each with a range of its own;
    // the ranges are taken in row order, as one running range would have
    // them, and the progress steps row by row as each band is done.
    constexpr int kBand = 32;
    const int bands = (m_nRows + kBand - 1) / kBand;
    std::vector<MinMax> ranges(static_cast<std::size_t>(bands), MinMax{low, high});
    frame::WithTypedRows(*this, [&](auto cur) {
        frame::WithTypedRows(other, [&](auto oth) {
            ran = true;
            auto bandEnd = [&](int b) { return b * kBand + std::min(kBand, m_nRows - b * kBand); };
            auto band = [&](int b) {
                MinMax& range = ranges[static_cast<std::size_t>(b)];
                for (int r = b * kBand; r < bandEnd(b); ++r)
                    AddAlignedRow(cur[r], mine, oth, theirs, level, map, r, m_nCols, rows[r], range);
            };
            auto done = [&](int b) {
                for (int r = b * kBand; r < bandEnd(b); ++r)
                    if (tracker.Step((static_cast<double>(k) * m_nRows + r) / total) == 0)
                        return false;
                const MinMax& range = ranges[static_cast<std::size_t>(b)];
                low = std::min(low, range.low);
                high = std::max(high, range.high);
                return true;
            };
            stopped = !platform::WorkerPool::Shared().RunInOrder(bands, band, done);
        });
    });
    // The new rows go with the block when the user stopped (or a pixel type
    // had no rows to read): range and pixels stay.
    if (stopped || !ran) {
        if (spare)
            *spare = std::move(block);
        return 0;
    }
    frame::PixelBlock replaced = std::move(m_pixels);
    AdoptFloatResult(*this, std::move(block), low, high);
    if (spare && replaced.ElementSize() == sizeof(float))
        *spare = std::move(replaced);
    m_strPath = SumPath(m_strPath);
    return 1;
}

void CImageFrame::BuildBinnedGrid(int factor)
{
    if (factor < 1)
        factor = 1;
    m_nBinnedFactor = factor;
    const bool pixels = HasWholeBlock(*this);
    const int cols = pixels ? m_nCols / factor : 0;
    const int rows = pixels ? m_nRows / factor : 0;
    if (m_ppBinnedGrid && (m_nBinnedCols != cols || m_nBinnedRows != rows)) {
        m_binnedGridBlock.Release();
        m_ppBinnedGrid = nullptr;
    }
    m_dBinnedMinSum = 1e39;
    if (cols < 1 || rows < 1) {
        m_nBinnedCols = m_nBinnedRows = 0;
        return;
    }
    if (!m_ppBinnedGrid) {
        m_ppBinnedGrid = m_binnedGridBlock.Allocate<double>(rows, cols);
        if (!m_ppBinnedGrid) {
            m_nBinnedCols = m_nBinnedRows = 0;
            return;
        }
    }
    m_nBinnedCols = cols;
    m_nBinnedRows = rows;
    for (int i = 0; i < rows; ++i)
        for (int j = 0; j < cols; ++j) {
            double sum = 0;
            for (int r = factor * i; r < factor * i + factor; ++r)
                for (int c = factor * j; c < factor * j + factor; ++c)
                    sum += GetPixel(r, c);
            m_ppBinnedGrid[i][j] = sum;
            m_dBinnedMinSum = std::min(m_dBinnedMinSum, sum);
        }
}

int CImageFrame::BuildFromPositions(const std::string& path, CProperties*, int frames, int countA, int countB,
                                    int samples, const double* x, const double* y, int frameIndex, double day,
                                    double month, double year, double hour, double minute, double second)
{
    m_strHeader.clear();
    m_dRaMin = -100;
    m_nYear = 0;
    m_bPlateSolved = 0;
    m_bMarkedMeasured = 0;
    m_bFieldIdentified = 0;
    frame::ResetForNewImage(*this, path, 8);

    const int objects = std::max(0, countA) + std::max(0, countB);
    const int perObject = std::max(0, samples);
    auto at = [&](int o, int s) { return frameIndex + frames * (s + perObject * o); };
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    bool any = false;
    for (int o = 0; o < objects; ++o)
        for (int s = 0; s < perObject; ++s) {
            const int i = at(o, s);
            if (!any) {
                xmin = xmax = x[i];
                ymin = ymax = y[i];
                any = true;
            }
            xmin = std::min(xmin, x[i]);
            xmax = std::max(xmax, x[i]);
            ymin = std::min(ymin, y[i]);
            ymax = std::max(ymax, y[i]);
        }
    const double colsWanted = std::trunc((xmax - xmin) * 10 + 40);
    const double rowsWanted = std::trunc((ymax - ymin) * 10 + 40);
    if (!(colsWanted >= 1 && rowsWanted >= 1 && frame::ImageSizeAcceptable(static_cast<std::int64_t>(rowsWanted),
                                                                             static_cast<std::int64_t>(colsWanted))) ||
        !AllocatePixels(8, static_cast<int>(rowsWanted), static_cast<int>(colsWanted)))
        return 0;
    m_dMaxValue = 255;
    m_dMinValue = 0;
    m_dDisplayBackground = 0;
    m_dDisplayRange = 64;

    auto place = [&](int o) {
        double sx = 0, sy = 0;
        for (int s = 0; s < perObject; ++s) {
            sx += x[at(o, s)];
            sy += y[at(o, s)];
        }
        const double px = (sx / perObject - xmin) * 10 + 20;
        const double py = (sy / perObject - ymin) * 10 + 20;
        AddMeasuredObject(px, py, -1, -1, 1, 0, 0, 1.4, -1, 0, 0);
        const int r = std::clamp(static_cast<int>(std::trunc(py)), 0, m_nRows - 1);
        const int c = std::clamp(static_cast<int>(std::trunc(px)), 0, m_nCols - 1);
        m_ppShortRows[r][c] = 255;
    };
    if (perObject > 0) {
        for (int o = std::max(0, countA); o < objects; ++o)
            place(o);
        for (int o = 0; o < std::max(0, countA); ++o)
            place(o);
    }
    m_bLoaded = 1;

    const int d = static_cast<int>(std::trunc(day));
    const int mo = static_cast<int>(std::trunc(month));
    int yr = static_cast<int>(std::trunc(year));
    if (yr < 50)
        yr += 2000;
    else if (yr < 1900)
        yr += 1900;
    frame::SetObservationTime(*this, d, mo, yr, static_cast<int>(std::trunc(hour)),
                              static_cast<int>(std::trunc(minute)), second);
    m_bSynthetic = 1;
    return 0;
}

void CImageFrame::CreateSkyChart(void* owner)
{
    if (m_pSkyChart) {
        if (SkyChartReleaser release = GetSkyChartReleaser())
            release(m_pSkyChart);
        m_pSkyChart = nullptr;
    }
    if (SkyChartMaker make = GetSkyChartMaker())
        m_pSkyChart = make(*this, owner);
}

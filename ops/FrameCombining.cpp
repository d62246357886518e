#include "ops/FrameCombining.h"

#include "frame/ImageFrame.h"
#include "ops/PixelDraft.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

namespace ops {

namespace {

bool HoldsImage(const CImageFrame* frame)
{
    return frame && frame->IsLoaded() && frame::HasPixels(*frame);
}

// Up to this many values the median is found by ranks, without branches.
constexpr std::size_t kRankedMedianLimit = 32;
constexpr std::size_t kFewValues = 8;

// Element m / 2 of the descending order of values[0..m-1]: the value whose
// rank in the stable descending sort is m / 2, the rank of v[i] being the
// count of larger values plus that of equal ones before it. Branch-free
// counting beats a selection's unpredictable branches for the few values of
// one pixel.
double RankedMedian(const double* values, std::size_t m)
{
    const std::size_t wanted = m / 2;
    for (std::size_t i = 0; i < m; ++i) {
        const double v = values[i];
        // Two plain counting loops (equal values count only before i), which
        // the compiler turns into vector code.
        std::size_t rank = 0;
        for (std::size_t j = 0; j < i; ++j)
            rank += static_cast<std::size_t>(values[j] >= v);
        for (std::size_t j = i + 1; j < m; ++j)
            rank += static_cast<std::size_t>(values[j] > v);
        if (rank == wanted)
            return v;
    }
    return values[0]; // not reached: one value has each rank
}

// RankedMedian on float copies of the values, when each is a float exactly:
// they then compare as the values do, so the ranks are the same, and four
// compare in one vector instead of two.
double RankedMedianOfFloats(const double* values, std::size_t m)
{
    float keys[kRankedMedianLimit];
    bool exact = true;
    for (std::size_t i = 0; i < m; ++i) {
        keys[i] = static_cast<float>(values[i]);
        exact &= static_cast<double>(keys[i]) == values[i];
    }
    if (!exact)
        return RankedMedian(values, m);
    const std::uint32_t wanted = static_cast<std::uint32_t>(m / 2);
    for (std::size_t i = 0; i < m; ++i) {
        const float v = keys[i];
        std::uint32_t rank = 0;
        for (std::size_t j = 0; j < i; ++j)
            rank += static_cast<std::uint32_t>(keys[j] >= v);
        for (std::size_t j = i + 1; j < m; ++j)
            rank += static_cast<std::uint32_t>(keys[j] > v);
        if (rank == wanted)
            return values[i];
    }
    return values[0]; // not reached: one value has each rank
}

// Element k of the descending order of values[0..m-1], by three-way
// partitions whose stores do not branch: each pass keeps the values above or
// below the pivot, so the work stays linear in m, without the mispredicted
// branches of a selection by swaps. scratch holds 3 m values. Equal values
// are equal numbers, so the value is the one any selection gives, zeros
// aside (0 and -0 compare equal): the caller settles a zero.
double PartitionSelect(const double* values, std::size_t m, std::size_t k, double* scratch)
{
    const std::size_t region = m;
    const double* in = values;
    int inRegion = 2; // the partitions go into the two other regions
    for (;;) {
        double* above = scratch + region * static_cast<std::size_t>((inRegion + 1) % 3);
        double* below = scratch + region * static_cast<std::size_t>((inRegion + 2) % 3);
        // The median of the first, middle and last values as pivot.
        const double a = in[0], b = in[m / 2], c = in[m - 1];
        const double pivot = std::max(std::min(a, b), std::min(std::max(a, b), c));
        std::size_t na = 0, nb = 0;
        for (std::size_t i = 0; i < m; ++i) {
            const double v = in[i];
            above[na] = v;
            below[nb] = v;
            na += static_cast<std::size_t>(v > pivot);
            nb += static_cast<std::size_t>(v < pivot);
        }
        if (k < na) {
            in = above;
            inRegion = (inRegion + 1) % 3;
            m = na;
        } else if (k >= m - nb) {
            k -= m - nb;
            in = below;
            inRegion = (inRegion + 2) % 3;
            m = nb;
        } else {
            return pivot;
        }
    }
}

// Element m / 2 of the descending order of values[0..m-1] (reordered).
double Median(double* values, std::size_t m, double* scratch)
{
    // A handful of values: the float copies cost more than they save.
    if (m <= kFewValues)
        return RankedMedian(values, m);
    if (m <= kRankedMedianLimit)
        return RankedMedianOfFloats(values, m);
    const double result = PartitionSelect(values, m, m / 2, scratch);
    if (result != 0)
        return result;
    // Zeros of both signs compare equal: the sign is the one the selection
    // by swaps leaves in the middle.
    const auto middle = values + m / 2;
    std::nth_element(values, middle, values + m, std::greater<double>());
    return *middle;
}

// Calls exchange(high, low) for each comparator, in order, of Batcher's
// odd-even merge sort of n values (for any n, not only powers of two).
template <class Exchange>
constexpr void ForEachComparator(std::size_t n, Exchange exchange)
{
    for (std::size_t p = 1; p < n; p += p)
        for (std::size_t k = p; k >= 1; k /= 2)
            for (std::size_t j = k % p; j + k < n; j += 2 * k)
                for (std::size_t i = 0; i < std::min(k, n - j - k); ++i)
                    if ((i + j) / (2 * p) == (i + j + k) / (2 * p))
                        exchange(i + j, i + j + k);
}

struct Comparator {
    std::uint8_t high, low; // the larger value goes to high, the smaller to low
};

template <std::size_t N>
constexpr auto SortingNetwork()
{
    constexpr std::size_t count = [] {
        std::size_t c = 0;
        ForEachComparator(N, [&](std::size_t, std::size_t) { ++c; });
        return c;
    }();
    std::array<Comparator, count> network{};
    std::size_t next = 0;
    ForEachComparator(N, [&](std::size_t high, std::size_t low) {
        network[next++] = {static_cast<std::uint8_t>(high), static_cast<std::uint8_t>(low)};
    });
    return network;
}

template <std::size_t N>
constexpr auto kSortingNetwork = SortingNetwork<N>();

[[gnu::always_inline]] inline void CompareExchange(double& high, double& low)
{
    const double a = high, b = low;
    high = std::max(a, b);
    low = std::min(a, b);
}

// The network on v, written out comparator by comparator. Always inlined:
// the columns run side by side only when the whole network is in the loop.
template <std::size_t N, std::size_t... I>
[[gnu::always_inline]] inline void SortDescending(double (&v)[N], std::index_sequence<I...>)
{
    (CompareExchange(v[kSortingNetwork<N>[I].high], v[kSortingNetwork<N>[I].low]), ...);
}

// v[k] = rowValues[k * width + c]; returns their sum.
template <std::size_t N, std::size_t... K>
[[gnu::always_inline]] inline double LoadColumn(double (&v)[N], const double* rowValues, std::size_t width,
                                                std::size_t c, std::index_sequence<K...>)
{
    double sum = 0;
    ((v[K] = rowValues[K * width + c], sum += v[K]), ...);
    return sum;
}

// medians[c] = element N / 2 of the descending order of the N values
// rowValues[k * width + c], for every column c of a row; NaN where a value is
// NaN or infinite (their sum is then NaN or infinite). The network sorts
// the values of a column without a branch, and the compiler keeps only the
// comparisons that lead to the middle element and runs the columns side by
// side in vector registers. It finds the median's value but not which of
// the zeros of both signs it is (they compare equal): the caller settles a
// zero, as it settles NaN. The pointers are restrict: otherwise the compiler
// checks medians against each of the N rows at run time, and beyond ten
// such checks keeps the columns one by one.
template <std::size_t N>
void NetworkMedians(const double* __restrict rowValues, std::size_t width, double* __restrict medians)
{
    for (std::size_t c = 0; c < width; ++c) {
        double v[N];
        const double sum = LoadColumn(v, rowValues, width, c, std::make_index_sequence<N>());
        SortDescending(v, std::make_index_sequence<kSortingNetwork<N>.size()>());
        // sum - sum is 0 unless sum is NaN or infinite.
        medians[c] = v[N / 2] + (sum - sum);
    }
}

using NetworkMediansOfRow = void (*)(const double*, std::size_t, double*);

// NetworkMedians<n> for 1 <= n <= kRankedMedianLimit, else null.
NetworkMediansOfRow MedianNetwork(std::size_t n)
{
    static constexpr auto table = []<std::size_t... N>(std::index_sequence<N...>) {
        return std::array<NetworkMediansOfRow, sizeof...(N)>{&NetworkMedians<N + 1>...};
    }(std::make_index_sequence<kRankedMedianLimit>());
    return n >= 1 && n <= table.size() ? table[n - 1] : nullptr;
}

} // namespace

CombineResult CombineFrames(const std::vector<CImageFrame*>& frames, CImageFrame& current, CombineKind kind)
{
    if (!HoldsImage(&current))
        return CombineResult::NothingToDo;
    const int rows = current.m_nRows;
    const int cols = current.m_nCols;
    std::vector<const CImageFrame*> used;
    for (const CImageFrame* frame : frames) {
        if (!HoldsImage(frame))
            continue;
        if (frame->m_nRows < rows || frame->m_nCols < cols) {
            platform::ShowMessage("An image of the document is smaller than the current image: "
                                  "the images were not combined.",
                                  platform::MessageButtons::Ok, platform::MessageIcon::Exclamation);
            return CombineResult::Refused;
        }
        used.push_back(frame);
    }
    if (used.empty())
        return CombineResult::NothingToDo;

    PixelDraft draft;
    if (!draft.Begin(current)) {
        platform::ShowMessage("Not enough memory for the result image.", platform::MessageButtons::Ok,
                              platform::MessageIcon::Stop);
        return CombineResult::Refused;
    }
    const std::size_t n = used.size();
    const std::size_t width = static_cast<std::size_t>(cols);
    // Up to kRankedMedianLimit frames, the medians of a whole row at once,
    // for the pixels whose values are all numbers.
    const NetworkMediansOfRow network = kind == CombineKind::Median ? MedianNetwork(n) : nullptr;
    // One row of every frame as physical values, frame after frame: the pixel
    // type is tested once per row instead of once per value.
    const auto combineRow = [&](int r, std::vector<double>& rowValues, std::vector<double>& values,
                                std::vector<double>& scratch, std::vector<double>& medians) {
        rowValues.resize(n * width);
        values.resize(n);
        scratch.resize(3 * n);
        for (std::size_t k = 0; k < n; ++k) {
            double* out = rowValues.data() + k * width;
            for (int c = 0; c < cols; ++c)
                out[c] = used[k]->GetPixel(r, c);
        }
        if (network) {
            medians.resize(width);
            network(rowValues.data(), width, medians.data());
        }
        for (int c = 0; c < cols; ++c) {
            if (network) {
                // NaN (a value NaN or infinite) and zero (of which sign?)
                // take the way of a single pixel below.
                const double median = medians[static_cast<std::size_t>(c)];
                if (!std::isnan(median) && median != 0) {
                    draft.SetPixel(r, c, median);
                    continue;
                }
            }
            std::size_t m = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const double v = rowValues[k * width + static_cast<std::size_t>(c)];
                if (!std::isnan(v))
                    values[m++] = v;
            }
            if (m == 0)
                continue;
            double result;
            if (kind == CombineKind::Median)
                result = Median(values.data(), m, scratch.data());
            else {
                double sum = 0;
                for (std::size_t k = 0; k < m; ++k)
                    sum += values[k];
                result = sum / static_cast<double>(m);
            }
            draft.SetPixel(r, c, result);
        }
    };
    // Bands of rows on the worker threads, each writing its own rows of the
    // draft; the progress steps row by row, in row order, on this thread as
    // each band is done, and Abort there stops the bands not yet begun.
    constexpr int kBand = 16;
    const int bands = (rows + kBand - 1) / kBand;
    platform::CProgressTracker tracker;
    const auto band = [&](int b) {
        // Kept by each thread from band to band: fresh pages cost more than
        // the work of a band.
        thread_local std::vector<double> rowValues, values, scratch, medians;
        const int end = std::min(rows, (b + 1) * kBand);
        for (int r = b * kBand; r < end; ++r)
            combineRow(r, rowValues, values, scratch, medians);
    };
    const auto done = [&](int b) {
        const int end = std::min(rows, (b + 1) * kBand);
        for (int r = b * kBand; r < end; ++r)
            if (tracker.Step(static_cast<double>(r) / rows) == 0)
                return false;
        return true;
    };
    if (!platform::WorkerPool::Shared().RunInOrder(bands, band, done))
        return CombineResult::Stopped;
    draft.Commit(current);
    return CombineResult::Done;
}

} // namespace ops

#include "ops/FrameCombining.h"

#include "frame/ImageFrame.h"
#include "ops/PixelDraft.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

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
    // One row of every frame as physical values, frame after frame: the pixel
    // type is tested once per row instead of once per value.
    const auto combineRow = [&](int r, std::vector<double>& rowValues, std::vector<double>& values,
                                std::vector<double>& scratch) {
        rowValues.resize(n * width);
        values.resize(n);
        scratch.resize(3 * n);
        for (std::size_t k = 0; k < n; ++k) {
            double* out = rowValues.data() + k * width;
            for (int c = 0; c < cols; ++c)
                out[c] = used[k]->GetPixel(r, c);
        }
        for (int c = 0; c < cols; ++c) {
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
        thread_local std::vector<double> rowValues, values, scratch;
        const int end = std::min(rows, (b + 1) * kBand);
        for (int r = b * kBand; r < end; ++r)
            combineRow(r, rowValues, values, scratch);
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

#include "ops/FrameCombining.h"

#include "frame/ImageFrame.h"
#include "ops/PixelDraft.h"
#include "platform/ProgressTracker.h"
#include "platform/Prompter.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace ops {

namespace {

bool HoldsImage(const CImageFrame* frame)
{
    return frame && frame->IsLoaded() && frame::HasPixels(*frame);
}

// Up to this many values the median is found by ranks, without branches.
constexpr std::size_t kRankedMedianLimit = 32;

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
    // One row of every frame as physical values, frame after frame: the pixel
    // type is tested once per row instead of once per value.
    std::vector<double> rowValues(n * static_cast<std::size_t>(cols));
    std::vector<double> values(n);
    platform::CProgressTracker tracker;
    for (int r = 0; r < rows; ++r) {
        if (tracker.Step(static_cast<double>(r) / rows) == 0)
            return CombineResult::Stopped;
        for (std::size_t k = 0; k < n; ++k) {
            double* out = rowValues.data() + k * static_cast<std::size_t>(cols);
            for (int c = 0; c < cols; ++c)
                out[c] = used[k]->GetPixel(r, c);
        }
        for (int c = 0; c < cols; ++c) {
            std::size_t m = 0;
            for (std::size_t k = 0; k < n; ++k) {
                const double v = rowValues[k * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)];
                if (!std::isnan(v))
                    values[m++] = v;
            }
            if (m == 0)
                continue;
            double result;
            if (kind == CombineKind::Median && m <= kRankedMedianLimit) {
                result = RankedMedian(values.data(), m);
            } else if (kind == CombineKind::Median) {
                // The element the descending sort (CImageFrame::SortDescending)
                // puts at index m / 2; selecting it gives the same value.
                auto middle = values.begin() + static_cast<std::ptrdiff_t>(m / 2);
                std::nth_element(values.begin(), middle, values.begin() + static_cast<std::ptrdiff_t>(m),
                                 std::greater<double>());
                result = *middle;
            } else {
                double sum = 0;
                for (std::size_t k = 0; k < m; ++k)
                    sum += values[k];
                result = sum / static_cast<double>(m);
            }
            draft.SetPixel(r, c, result);
        }
    }
    draft.Commit(current);
    return CombineResult::Done;
}

} // namespace ops

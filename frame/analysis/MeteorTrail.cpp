// Meteor trail search: the strongest straight streak of a binned frame,
// found by the median brightness along short segments through every pixel.
#include "frame/analysis/MeteorTrail.h"

#include "frame/ImageFrame.h"
#include "frame/analysis/ResultFiles.h"
#include "platform/CRuntime.h"
#include "platform/Folders.h"
#include "platform/ProgressTracker.h"
#include "platform/WorkerPool.h"
#include "settings/Properties.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace frame {

std::vector<std::vector<RayOffset>> MeteorRayTable(double length)
{
    std::vector<std::vector<RayOffset>> rays;
    if (!(length > 0) || !std::isfinite(length))
        return rays;
    constexpr int kMaxSteps = 1000;
    const double step = 0.1 / length;
    RayOffset previousEnd;
    for (int k = 0; k < kMaxSteps; ++k) {
        // a and s as multiples, not running sums: the table must not drift.
        const double a = k * step;
        if (!(a < M_PI + step))
            break;
        const RayOffset end{platform::TruncToInt(length * std::sin(a)), platform::TruncToInt(length * std::cos(a))};
        const bool newDirection = k == 0 || !(end == previousEnd);
        previousEnd = end;
        if (!newDirection)
            continue;
        std::vector<RayOffset> ray{RayOffset{0, 0}};
        for (int i = 0; i < kMaxSteps; ++i) {
            const double s = i * 0.1;
            if (!(s < length))
                break;
            const RayOffset o{platform::TruncToInt(s * std::sin(a)), platform::TruncToInt(s * std::cos(a))};
            if (!(o == ray.back()))
                ray.push_back(o);
        }
        rays.push_back(std::move(ray));
    }
    return rays;
}

} // namespace frame

namespace {

// The frame binned by bin × bin blocks: means of stored values.
struct BinnedImage {
    int rows = 0, cols = 0;
    std::vector<double> v;
    double At(int r, int c) const { return v[static_cast<std::size_t>(r) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(c)]; }
};

BinnedImage BinFrame(const CImageFrame& f, int bin)
{
    BinnedImage b;
    b.rows = f.m_nRows / bin;
    b.cols = f.m_nCols / bin;
    b.v.assign(static_cast<std::size_t>(b.rows) * static_cast<std::size_t>(b.cols), 0.0);
    const double n = static_cast<double>(bin) * bin;
    for (int r = 0; r < b.rows; ++r)
        for (int c = 0; c < b.cols; ++c) {
            double sum = 0;
            for (int i = r * bin; i < (r + 1) * bin; ++i)
                for (int j = c * bin; j < (c + 1) * bin; ++j)
                    sum += f.GetRawPixel(i, j);
            b.v[static_cast<std::size_t>(r) * static_cast<std::size_t>(b.cols) + static_cast<std::size_t>(c)] = sum / n;
        }
    return b;
}

// Element count / 2 of values in descending order.
double DescendingMedian(std::vector<double>& values, std::size_t count)
{
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(count / 2);
    std::nth_element(values.begin(), mid, values.begin() + static_cast<std::ptrdiff_t>(count), std::greater<double>());
    return *mid;
}

// The best trail of the binned image: its score and ends in binned pixels.
struct Trail {
    bool found = false;
    double score = -1e39;
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};

// Scores the binned pixels of row o far enough from the edges and keeps the
// row's best, the last on ties.
Trail ScoreRow(const BinnedImage& b, const std::vector<std::vector<frame::RayOffset>>& rays, double length, int h,
               bool subtractLocal, int o)
{
    Trail best;
    std::size_t longest = 0;
    for (const auto& ray : rays)
        longest = std::max(longest, ray.size());
    std::vector<double> segment(2 * longest);
    const int hw = std::max(h, 0);
    std::vector<double> window(static_cast<std::size_t>(2 * hw + 1) * static_cast<std::size_t>(2 * hw + 1));
    const int first = static_cast<int>(std::trunc(length + 1));
    for (int k = first; k < b.cols - length - 1; ++k) {
        double J = -1e39;
        const frame::RayOffset* end = nullptr;
        bool any = false;
        for (const auto& ray : rays) {
            std::size_t n = 0;
            for (const frame::RayOffset& d : ray) {
                segment[n++] = b.At(o + d.dy, k + d.dx);
                segment[n++] = b.At(o - d.dy, k - d.dx);
            }
            // Only a median above J can win, and the median (element n / 2
            // of the descending order) is above J exactly when more than
            // n / 2 values are: a count spares most orderings.
            if (any) {
                std::size_t above = 0;
                for (std::size_t v = 0; v < n; ++v)
                    above += segment[v] > J ? 1 : 0;
                if (above <= n / 2)
                    continue;
            }
            const double value = DescendingMedian(segment, n);
            if (!any || value > J) {
                J = value;
                end = &ray.back();
                any = true;
            }
        }
        if (!any)
            continue;
        double score = J;
        if (subtractLocal) {
            std::size_t n = 0;
            for (int r = std::max(0, o - hw); r <= std::min(b.rows - 1, o + hw); ++r)
                for (int c = std::max(0, k - hw); c <= std::min(b.cols - 1, k + hw); ++c)
                    window[n++] = b.At(r, c);
            score = J - DescendingMedian(window, n) + 100;
        }
        if (!best.found || score >= best.score) {
            best.found = true;
            best.score = score;
            best.x1 = k + end->dx;
            best.y1 = o + end->dy;
            best.x2 = k - end->dx;
            best.y2 = o - end->dy;
        }
    }
    return best;
}

// Scores every row (rows are independent, so they are shared among the
// worker threads) and keeps the best pixel of the whole image, the last in
// row-major order on ties. false when the user stopped it.
bool ScorePixels(const BinnedImage& b, const std::vector<std::vector<frame::RayOffset>>& rays, double length,
                 int h, bool subtractLocal, Trail& best)
{
    const int first = static_cast<int>(std::trunc(length + 1));
    int rows = 0;
    while (first + rows < b.rows - length - 1)
        ++rows;
    if (rows <= 0 || first >= b.cols - length - 1)
        return true;
    std::vector<Trail> rowBest(static_cast<std::size_t>(rows));
    platform::CProgressTracker tracker;
    const bool done = platform::WorkerPool::Shared().RunInOrder(
        rows,
        [&](int task) { rowBest[static_cast<std::size_t>(task)] = ScoreRow(b, rays, length, h, subtractLocal, first + task); },
        [&](int task) { return tracker.Step(static_cast<double>(first + task) / b.rows) != 0; });
    if (!done)
        return false;
    for (const Trail& t : rowBest)
        if (t.found && (!best.found || t.score >= best.score))
            best = t;
    return true;
}

} // namespace

int CImageFrame::SearchMeteorTrail(double length, int bin, int h, std::uint8_t subtractLocal)
{
    EstimateBackgroundAndNoise();
    if (!frame::HasPixels(*this) || bin < 1)
        return 1;
    const BinnedImage binned = BinFrame(*this, bin);
    const auto rays = frame::MeteorRayTable(length);
    Trail best;
    if (!ScorePixels(binned, rays, length, h, subtractLocal != 0, best))
        return 0;
    // A frame too small for any scored pixel has no trail: nothing to write.
    if (!best.found)
        return 1;
    const int x1 = best.x1 * bin, y1 = best.y1 * bin, x2 = best.x2 * bin, y2 = best.y2 * bin;
    const std::string line = platform::Format("%18.10e %6d %6d %6d %6d ", best.score, x1, y1, x2, y2) + m_strPath + "\r\n";
    if (!frame::AppendToResultFile(platform::DataFolder() + "meteor.txt", line))
        return 1;

    const double radius = m_pSettings ? m_pSettings->m_nAperture : 0;
    const double mx = (x1 + x2) / 2.0, my = (y1 + y2) / 2.0;
    AddTrailPoint(x1, y1, radius);
    AddTrailPoint(mx, my, radius);
    AddTrailPoint(mx, my, radius);
    AddTrailPoint(x2, y2, radius);

    // The binned means are stored values: written back as physical values,
    // so that a frame with BZERO or BSCALE shows the binned image and not
    // the clamp value.
    for (int r = 0; r < binned.rows; ++r)
        for (int c = 0; c < binned.cols; ++c) {
            const double stored = std::clamp(binned.At(r, c), m_dMinValue, std::max(m_dMinValue, m_dMaxValue));
            SetPixel(r, c, m_nBitpix == 17 ? stored : m_dBZero + m_dBScale * stored);
        }
    return 1;
}

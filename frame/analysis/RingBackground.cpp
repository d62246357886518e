// Sky level about a star from rings of pixels that grow through the star's
// wings until their level stops falling.
#include "frame/ImageFrame.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// The values of the ring of radius R about (x, y) that lie in the frame:
// per column trunc(x - R) .. trunc(x + R) the rows trunc(y - h) and, when
// different, trunc(y + h). offFrame tells whether a ring pixel was left out.
void CollectRing(const CImageFrame& f, int x, int y, double R, std::vector<double>& values, bool& offFrame)
{
    values.clear();
    offFrame = false;
    auto take = [&](int row, int col) {
        if (row >= 0 && row < f.m_nRows && col >= 0 && col < f.m_nCols)
            values.push_back(f.GetPixel(row, col));
        else
            offFrame = true;
    };
    const int c0 = static_cast<int>(std::trunc(x - R)), c1 = static_cast<int>(std::trunc(x + R));
    for (int c = c0; c <= c1; ++c) {
        const double h = std::sqrt(std::max(0.0, R * R - (x - c) * (x - c)));
        const int r0 = static_cast<int>(std::trunc(y - h)), r1 = static_cast<int>(std::trunc(y + h));
        take(r0, c);
        if (r1 != r0)
            take(r1, c);
    }
}

// Element n / 2 of the values sorted largest first; false for none.
bool RingMedian(std::vector<double>& values, double& median)
{
    if (values.empty())
        return false;
    const auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), mid, values.end(), std::greater<double>());
    median = *mid;
    return true;
}

} // namespace

double CImageFrame::RingBackground(int x, int y, int radius)
{
    if (!frame::HasPixels(*this))
        return 0;
    std::vector<double> ring;
    bool offFrame = false;
    // The last median a ring with pixels gave: a ring without any keeps it.
    bool known = false;
    double last = 0;
    auto median = [&](double R) {
        CollectRing(*this, x, y, R, ring, offFrame);
        double m = 0;
        if (RingMedian(ring, m)) {
            last = m;
            known = true;
        }
        return last;
    };
    // Rings past the frame's size always leave it: the growth ends there,
    // and a larger radius would only walk columns off the frame.
    const double limit = 2.0 * (static_cast<double>(m_nRows) + m_nCols) + 3;
    double R = std::min(static_cast<double>(std::max(radius, 3)), limit);
    double previous = median(R);
    while (R < limit) {
        R += 1;
        const double m = median(R);
        if (m > previous || offFrame)
            break;
        previous = m;
    }
    const double result = median(2 * R);
    if (!known) {
        EstimateBackgroundAndNoise();
        return m_dSampleMean;
    }
    return result;
}

#pragma once
// The two bisections of the local background level, shared by the plain
// level and the star search's fast box levels so that they agree exactly:
// how the box is counted is theirs, the arithmetic is this one.
// The star search also runs this arithmetic on several narrow boxes in step
// (NarrowLevels in StarFinding.cpp): a change here goes there too; its
// tests hold the two to the same levels bit for bit.
#include <algorithm>
#include <cmath>

namespace frame::detail {

struct LevelWindow {
    double median = 0;    // the level that splits the box in halves
    double halfWidth = 0; // of the window about the median holding 40 % of the box
    double lastFull = -1; // last half-width seen to hold 40 %; -1 = none
};

// n values from smallest to largest with the given mean; above(p) counts the
// values greater than p, inside(lo, hi) those in [lo, hi].
template <class Above, class Inside>
LevelWindow BisectLevel(int n, double mean, double smallest, double largest, Above&& above, Inside&& inside)
{
    // Median by bisection.
    double probe = mean + 0.4 * (largest - smallest) / 2;
    double low = smallest;
    double high = largest;
    int passes = 0;
    do {
        const int count = above(probe);
        if (count > n - count)
            low = probe;
        else
            high = probe;
        probe = (low + high) / 2;
        ++passes;
    } while (passes < 100 && high - low > 1.0);
    LevelWindow window;
    const double m = probe;
    window.median = m;

    // Half-width of the window about the median that holds 40 % of the box.
    const double range = std::max(std::fabs(m - largest), std::fabs(m - smallest));
    double q = range / 2;
    low = 0;
    high = range;
    passes = 0;
    do {
        if (inside(m - q, m + q) < 0.4 * n) {
            low = q;
        } else {
            high = q;
            window.lastFull = q;
        }
        q = (low + high) / 2;
        ++passes;
    } while (passes < 100 && high - low > 1.0);
    window.halfWidth = q;
    return window;
}

} // namespace frame::detail

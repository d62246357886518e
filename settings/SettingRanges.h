#pragma once
// What the settings sheet's pages accept for the settings they bound. The
// pages check what is typed against these ranges and Load checks orvela.prp
// against them, so that the two cannot disagree: a file that the pages wrote
// always loads, and a file holding what a page would refuse is damaged.
#include <cstdint>

class CProperties;

namespace settings {

template <class T>
struct Range {
    T min, max;
    // Whether value lies in [min, max]; a NaN never does.
    constexpr bool Holds(T value) const { return value >= min && value <= max; }
};

inline constexpr Range<int> kApertureRange{0, 100};                   // pixels
inline constexpr Range<int> kFrameStarsRange{5, 100};
inline constexpr Range<int> kCatalogStarsRange{5, 200};
inline constexpr Range<double> kIdentMaxResidualRange{0.01, 100};      // pixels
inline constexpr Range<int> kIdentMinStarsRange{4, 100};
inline constexpr Range<double> kThetaRange{-90, 90};                   // degrees
inline constexpr Range<double> kThetaToleranceRange{0.1, 20};          // degrees
inline constexpr Range<double> kMinMotionRange{0.5, 200};              // pixels
inline constexpr Range<int> kBlinkFrequencyRange{1, 300};              // units of 10 ms
inline constexpr Range<double> kCoordMaxResidualRange{0, 100000};      // in the residual unit
inline constexpr Range<std::uint32_t> kLocalMinStarsRange{4, 1000};
inline constexpr Range<double> kLocalMaxEmptySectorRange{1, 180};      // degrees
// Seconds, a day either way: a day covers any clock's error, and a far
// larger correction loses the frames' times in the reports.
inline constexpr Range<double> kTimeCorrectionRange{-86400, 86400};

// Whether the pages would accept every value of p that Load checks: the
// ranges above, and a finite number in the number fields without a range
// (the profile exponent, height, pressure, temperature, motion residual and
// signal level). Not checked are the catalogue-star count, which the page
// clamps on the way in (its edit is hidden), and the fewest stars of a local
// solution, which the solution bounds by the stars it has.
bool AcceptedByThePages(const CProperties& p);

} // namespace settings

#pragma once
// The range of every number that orvela.prp holds. Whatever stores a setting
// (the settings sheet's pages, the dialogs, the view's messages) keeps it
// inside its range, and Load checks the file against the same ranges setting
// by setting, so that what the program stores always loads again and a
// number that nothing could have stored costs only itself.
#include <climits>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

class CProperties;

namespace settings {

template <class T>
struct Range {
    T min, max;
    // Whether value lies in [min, max]; a NaN never does.
    constexpr bool Holds(T value) const { return value >= min && value <= max; }
};

// Any finite number: the fields whose pages take what is typed (the profile
// exponent, the telescope's focal length, pixel sizes and scales, height,
// pressure, temperature, motion residual and signal level).
inline constexpr Range<double> kFiniteRange{-std::numeric_limits<double>::max(),
                                            std::numeric_limits<double>::max()};
inline constexpr Range<int> kApertureRange{0, 100};                   // pixels
// Degrees of the site's latitude and longitude, with the sign their texts
// give: a place on the Earth, the longitude counted either way round.
inline constexpr Range<int> kLatitudeDegreesRange{-90, 90};
inline constexpr Range<int> kLongitudeDegreesRange{-360, 360};
// Minutes and seconds of a latitude or longitude: the sign is the degrees',
// and every reader takes their magnitude, so a minus that earlier versions
// stored here reads as the value without it.
inline constexpr Range<int> kSexagesimalRange{-59, 59};

// Whether a latitude or longitude of the site lies within its range as a
// whole: degrees within degreesRange, minutes and seconds within
// kSexagesimalRange, and none of them past the degrees' limit (at most
// 90° 0′ 0″ for a latitude, 360° 0′ 0″ for a longitude).
constexpr bool CoordinateWithin(int degrees, int minutes, int seconds, Range<int> degreesRange)
{
    if (!degreesRange.Holds(degrees) || !kSexagesimalRange.Holds(minutes) || !kSexagesimalRange.Holds(seconds))
        return false;
    const bool atLimit = degrees == degreesRange.min || degrees == degreesRange.max;
    return !atLimit || (minutes == 0 && seconds == 0);
}
inline constexpr Range<int> kFrameStarsRange{5, 100};
// The page clamps the catalogue-star count into this range on the way in;
// the identifier allocates for this many stars.
inline constexpr Range<int> kCatalogStarsRange{5, 200};
inline constexpr Range<double> kIdentMaxResidualRange{0.01, 100};      // pixels
inline constexpr Range<int> kIdentMinStarsRange{4, 100};
inline constexpr Range<double> kThetaRange{-90, 90};                   // degrees
inline constexpr Range<double> kThetaToleranceRange{0.1, 20};          // degrees
inline constexpr Range<double> kMinMotionRange{0.5, 200};              // pixels
// Units of 10 ms: from the page's shortest period to the blink window's
// longest (5 s).
inline constexpr Range<int> kBlinkFrequencyRange{1, 500};
inline constexpr Range<int> kResidualUnitRange{0, 2};                  // the unit's list
inline constexpr Range<double> kCoordMaxResidualRange{0, 100000};      // in the residual unit
inline constexpr Range<int> kSolutionOrderRange{1, 4};                 // the order's radios
inline constexpr Range<std::uint32_t> kLocalMinStarsRange{4, 1000};
inline constexpr Range<double> kLocalMaxEmptySectorRange{1, 180};      // degrees
// Seconds, a day either way: a day covers any clock's error, and a far
// larger correction loses the frames' times in the reports.
inline constexpr Range<double> kTimeCorrectionRange{-86400, 86400};
inline constexpr Range<std::int16_t> kAutoContrastStyleRange{0, 2};   // the style's list

// A setting that was outside its range and took its default.
struct SettingReset {
    std::string name;  // as the settings sheet names it
    std::string read;  // the value outside the range
    std::string used;  // the default taken
};

// Puts every number of p that lies outside its range back to its value in
// defaults; gives those settings in the order of orvela.prp.
std::vector<SettingReset> ResetOutOfRange(CProperties& p, const CProperties& defaults);

} // namespace settings

#pragma once
// Whole-frame pixel loops for the statistics and analysis members: one test of
// the pixel type per loop instead of one per pixel. Internal to the frame
// library.
#include "frame/ImageFrame.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace frame {

// Truncation toward zero into an integer element, saturated at the limits of
// the element type; NaN gives 0. The value-range clamp of SetPixel normally
// keeps values inside the type, but a range widened beyond it (or NaN) must
// not reach an undefined conversion.
template <class I>
I TruncSaturate(double value)
{
    if (std::isnan(value))
        return 0;
    if constexpr (std::numeric_limits<I>::is_signed) {
        // -2^(bits-1) and 2^(bits-1) are exact doubles.
        constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
        if (value <= lo)
            return std::numeric_limits<I>::min();
        if (value >= -lo)
            return std::numeric_limits<I>::max();
    } else {
        constexpr double hi = static_cast<double>(std::numeric_limits<I>::max()) + 1.0;
        if (value <= -1.0)
            return 0;
        if (value >= hi)
            return std::numeric_limits<I>::max();
    }
    return static_cast<I>(value);
}

// Calls fn(rows) with the typed row array of the frame's pixel type: int16_t
// for 8 and 16, uint16_t for 17, int32_t, int64_t, float, double. Returns
// false (fn not called) for another type code or a frame without pixels.
template <class Fn>
bool WithTypedRows(const CImageFrame& f, Fn&& fn)
{
    if (!HasPixels(f))
        return false;
    switch (f.m_nBitpix) {
    case 8:
    case 16: fn(static_cast<const std::int16_t* const*>(f.m_ppShortRows)); return true;
    case 17: fn(static_cast<const std::uint16_t* const*>(f.m_ppUShortRows)); return true;
    case 32: fn(static_cast<const std::int32_t* const*>(f.m_ppIntRows)); return true;
    case 64: fn(static_cast<const std::int64_t* const*>(f.m_ppInt64Rows)); return true;
    case -32: fn(static_cast<const float* const*>(f.m_ppFloatRows)); return true;
    case -64: fn(static_cast<const double* const*>(f.m_ppDoubleRows)); return true;
    default: return false;
    }
}

} // namespace frame

#pragma once
// Whole-frame pixel loops for the statistics and analysis members: one test of
// the pixel type per loop instead of one per pixel. Internal to the frame
// library.
#include "frame/ImageFrame.h"
#include "platform/SaturatingCast.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace frame {

// Stores into integer elements truncate and saturate: the value-range clamp
// of SetPixel normally keeps values inside the type, but a range widened
// beyond it (or NaN) must not reach an undefined conversion.
using platform::TruncSaturate;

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

#pragma once
// Whole-frame pixel loops for the statistics and analysis members: one test of
// the pixel type per loop instead of one per pixel. Internal to the frame
// library.
#include "frame/ImageFrame.h"

#include <cstdint>

namespace frame {

// Whether the frame holds pixel rows for its type that cover m_nRows ×
// m_nCols: the loops may then read every pixel of the frame. A frame whose
// counts were set without pixels (a header-only read, an aborted read) holds
// none.
inline bool HasPixels(const CImageFrame& f)
{
    if (f.m_nRows <= 0 || f.m_nCols <= 0)
        return false;
    bool rows = false;
    switch (f.m_nBitpix) {
    case 8:
    case 16: rows = f.m_ppShortRows != nullptr; break;
    case 17: rows = f.m_ppUShortRows != nullptr; break;
    case 32: rows = f.m_ppIntRows != nullptr; break;
    case 64: rows = f.m_ppInt64Rows != nullptr; break;
    case -32: rows = f.m_ppFloatRows != nullptr; break;
    case -64: rows = f.m_ppDoubleRows != nullptr; break;
    default: return false;
    }
    if (!rows)
        return false;
    if (!f.m_pixels.Empty() && (f.m_pixels.Rows() < f.m_nRows || f.m_pixels.Cols() < f.m_nCols))
        return false;
    return true;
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

#pragma once
// Synthetic frames for the statistics and analysis tests: pixels set from a
// function of (row, column), Gaussian noise from a fixed-seed generator of
// the test's own (never the program's generator), and Gaussian stars.
#include "frame/ImageFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace synthetic {

// Stores a value in the frame's element type (no BZERO/BSCALE applied). An
// integer too large for the type wraps, as a sum that overflows the stored
// type does: through 64 bits first, since a double beyond the narrow type's
// range converts to nothing defined.
inline void SetStored(CImageFrame& f, int row, int col, double stored)
{
    switch (f.m_nBitpix) {
    case 8:
    case 16: f.m_ppShortRows[row][col] = static_cast<std::int16_t>(static_cast<std::int64_t>(stored)); break;
    case 17: f.m_ppUShortRows[row][col] = static_cast<std::uint16_t>(static_cast<std::int64_t>(stored)); break;
    case 32: f.m_ppIntRows[row][col] = static_cast<std::int32_t>(static_cast<std::int64_t>(stored)); break;
    case 64: f.m_ppInt64Rows[row][col] = static_cast<std::int64_t>(stored); break;
    case -32: f.m_ppFloatRows[row][col] = static_cast<float>(stored); break;
    case -64: f.m_ppDoubleRows[row][col] = stored; break;
    }
}

// Sets the value range from the stored values, as a reader does.
inline void TakeValueRange(CImageFrame& f)
{
    double lo = 1e300, hi = -1e300;
    for (int r = 0; r < f.m_nRows; ++r)
        for (int c = 0; c < f.m_nCols; ++c) {
            lo = std::min(lo, f.GetRawPixel(r, c));
            hi = std::max(hi, f.GetRawPixel(r, c));
        }
    f.m_dMinValue = lo;
    f.m_dMaxValue = hi;
}

// Allocates rows × cols pixels of bitpix, stores stored(row, col) in each and
// takes the value range.
inline void Fill(CImageFrame& f, int bitpix, int rows, int cols, const std::function<double(int, int)>& stored,
                 double bzero = 0, double bscale = 1)
{
    ASSERT_TRUE(f.AllocatePixels(bitpix, rows, cols));
    f.m_dBZero = bzero;
    f.m_dBScale = bscale;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            SetStored(f, r, c, stored(r, c));
    TakeValueRange(f);
}

// Normal deviates from a fixed seed (Box-Muller on the engine's own bits, so
// the sequence does not depend on the library's distributions).
class Noise {
public:
    explicit Noise(std::uint64_t seed) : m_engine(seed) {}
    double Next()
    {
        if (m_hasSpare) {
            m_hasSpare = false;
            return m_spare;
        }
        const double u1 = (static_cast<double>(m_engine() >> 11) + 0.5) / 9007199254740992.0;
        const double u2 = (static_cast<double>(m_engine() >> 11) + 0.5) / 9007199254740992.0;
        const double r = std::sqrt(-2 * std::log(u1));
        m_spare = r * std::sin(2 * M_PI * u2);
        m_hasSpare = true;
        return r * std::cos(2 * M_PI * u2);
    }
    std::uint64_t Bits() { return m_engine(); }

private:
    std::mt19937_64 m_engine;
    double m_spare = 0;
    bool m_hasSpare = false;
};

struct Star {
    double x, y, peak;
};

// A star field: sky plus Gaussian stars of sigma 1.2 px plus noise, values
// rounded to integers, in a type -64 frame.
inline void StarField(CImageFrame& f, int rows, int cols, const std::vector<Star>& stars, double sky,
                      double sigma, std::uint64_t seed)
{
    Noise noise(seed);
    Fill(f, -64, rows, cols, [&](int r, int c) {
        double v = sky + sigma * noise.Next();
        for (const Star& s : stars) {
            const double dx = c - s.x, dy = r - s.y;
            const double d2 = dx * dx + dy * dy;
            if (d2 < 100)
                v += s.peak * std::exp(-d2 / (2 * 1.2 * 1.2));
        }
        return std::round(v);
    });
}

} // namespace synthetic

#include "frame/io/SiteDarkSteps.h"

#include <algorithm>
#include <cmath>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace frame {

bool MakeSiteDarkSteps(const double* const* dark, int offset, int side, double scale,
                       std::vector<std::int16_t>& steps)
{
    // |p - q| stays below 2^16, where half a unit in the last place is
    // 2^-38: a fraction 2^-30 away from a whole number keeps the rounded
    // difference strictly between the two whole numbers around it.
    constexpr double kEdge = 1.0 / (1 << 30);
    steps.assign(static_cast<std::size_t>(side) * side, 0);
    std::int16_t* out = steps.data();
    for (int r = 0; r < side; ++r) {
        const double* row = dark[r + offset] + offset;
        for (int c = 0; c < side; ++c) {
            const double q = scale * row[c];
            const double whole = std::floor(q);
            const double f = q - whole;
            const bool fits = whole >= -16384 && whole <= 16383 && (f == 0 || (f >= kEdge && f <= 1 - kEdge));
            if (!fits) {
                steps.clear();
                return false;
            }
            *out++ = static_cast<std::int16_t>(static_cast<int>(whole) * 2 + (f != 0));
        }
    }
    return true;
}

void SubtractSiteDarkSteps(std::int16_t* values, const std::int16_t* steps, int count, int& low, int& high)
{
    int c = 0;
#ifdef __SSE2__
    // Eight values at a time in 16-bit lanes: c + 1 never overflows (c <
    // 16384), and the saturating subtraction is the limit to the 16-bit range.
    __m128i lanesLow = _mm_set1_epi16(32767), lanesHigh = _mm_set1_epi16(-32768);
    const __m128i one = _mm_set1_epi16(1);
    for (; c + 8 <= count; c += 8) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + c));
        const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(steps + c));
        const __m128i whole = _mm_srai_epi16(s, 1);
        const __m128i less = _mm_and_si128(_mm_and_si128(s, one), _mm_cmpgt_epi16(p, whole));
        const __m128i stored = _mm_subs_epi16(p, _mm_add_epi16(whole, less));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(values + c), stored);
        lanesLow = _mm_min_epi16(lanesLow, stored);
        lanesHigh = _mm_max_epi16(lanesHigh, stored);
    }
    alignas(16) std::int16_t lows[8], highs[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lows), lanesLow);
    _mm_store_si128(reinterpret_cast<__m128i*>(highs), lanesHigh);
    low = std::min<int>(low, *std::min_element(lows, lows + 8));
    high = std::max<int>(high, *std::max_element(highs, highs + 8));
#endif
    for (; c < count; ++c) {
        const int whole = steps[c] >> 1;
        const int p = values[c];
        const int stored = std::clamp(p - whole - (steps[c] & static_cast<int>(p > whole)), -32768, 32767);
        values[c] = static_cast<std::int16_t>(stored);
        low = std::min(low, stored);
        high = std::max(high, stored);
    }
}

} // namespace frame

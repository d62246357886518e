// Star finding: the scan for local maxima above the local sky that fills the
// found-star list, the list's filters, the local-maximum test and the
// region-growing search.
#include "frame/analysis/StarFinding.h"

#include "frame/PixelLoops.h"
#include "frame/analysis/LevelBisection.h"
#include "platform/ProgressTracker.h"
#include "platform/WorkerPool.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && defined(__x86_64__)
// The counts of the box levels also on 256-bit vectors, where the processor
// has them (chosen at run time; the counts are the same).
#define ORVELA_WIDE_COUNTS 1
#include <immintrin.h>
#endif
#include <atomic>
#include <bit>
#include <climits>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <optional>
#include <vector>

namespace {

constexpr double kNoLevel = 1e39;
constexpr double kNoLevelLimit = 5e38;

// Widest value range of a box that the histogram level takes; wider boxes
// (a bright star on the sky) go to LocalBackground itself.
constexpr int kMaxBins = 4096;
// Integral values up to this magnitude keep every partial sum of a box exact.
constexpr double kMaxExact = 1099511627776.0; // 2^40

std::atomic<int> g_threads{0};
std::atomic<bool> g_wideVectors{true};

// The stored values of the box, row by row, with their extremes and sum in
// that order (the order LocalBackground adds them in). integral tells
// whether every value is a whole number.
template <class T>
void ReadBox(const T* const* rows, int x, int y, int w, int h, double* out, double& smallest, double& largest,
             double& sum, bool& integral)
{
    smallest = static_cast<double>(rows[y - h][x - w]);
    largest = smallest;
    sum = 0;
    integral = true;
    int k = 0;
    for (int r = y - h; r <= y + h; ++r) {
        const T* row = rows[r];
        for (int c = x - w; c <= x + w; ++c) {
            const double v = static_cast<double>(row[c]);
            out[k++] = v;
            smallest = std::min(smallest, v);
            largest = std::max(largest, v);
            sum += v;
            if constexpr (std::is_floating_point_v<T>)
                integral = integral && v == std::floor(v);
        }
    }
}

// A box of integral values as counts per value: count[k] values equal
// smallest + k, cum[k] values are at most smallest + k (k < bins). The
// counts of a box of integers are exact, so every bisection pass of
// LocalBackground becomes a lookup with the same outcome.
struct CountedBox {
    const int* count = nullptr;
    int* cum = nullptr;
    double smallest = 0;
    int bins = 0;
    int n = 0;

    void Accumulate()
    {
        int running = 0;
        for (int k = 0; k < bins; ++k) {
            running += count[k];
            cum[k] = running;
        }
    }
    // Values greater than p.
    int Above(double p) const
    {
        const double t = std::floor(p) - smallest;
        if (t < 0)
            return n;
        if (t >= bins - 1)
            return 0;
        return n - cum[static_cast<int>(t)];
    }
    // Bin range of the values in [lo, hi]; false when it is empty.
    bool Range(double lo, double hi, int& a, int& b) const
    {
        const double fa = std::max(std::ceil(lo) - smallest, 0.0);
        const double fb = std::min(std::floor(hi) - smallest, static_cast<double>(bins - 1));
        if (!(fa <= fb))
            return false;
        a = static_cast<int>(fa);
        b = static_cast<int>(fb);
        return true;
    }
    int Inside(double lo, double hi) const
    {
        int a = 0, b = 0;
        if (!Range(lo, hi, a, b))
            return 0;
        return cum[b] - (a > 0 ? cum[a - 1] : 0);
    }
    // Mean of the values in [lo, hi]; count = how many (0 gives 0).
    double Mean(double lo, double hi, int& inside) const
    {
        inside = 0;
        int a = 0, b = 0;
        if (!Range(lo, hi, a, b))
            return 0.0;
        double sum = 0;
        for (int k = a; k <= b; ++k) {
            sum += count[k] * (smallest + k);
            inside += count[k];
        }
        return inside ? sum / inside : 0.0;
    }
};

// LocalBackground's two bisections and its window mean, on a counted box
// whose values sum to sum.
double CountedLevel(const CountedBox& box, double sum, double smallest, double largest)
{
    const int n = box.n;
    const double mean = sum / n;
    const auto [m, q, lastFull] = frame::detail::BisectLevel(
        n, mean, smallest, largest, [&](double p) { return box.Above(p); },
        [&](double lo, double hi) { return box.Inside(lo, hi); });

    int count = 0;
    double level = (q < 1.5) ? box.Mean(std::trunc(m) - 1.5, std::trunc(m) + 1.5, count)
                             : box.Mean(m - q, m + q, count);
    if (count == 0 && lastFull >= 0)
        level = box.Mean(m - lastFull, m + lastFull, count);
    if (count == 0)
        level = mean;
    return level;
}

// Per-thread work space of the box levels.
struct LevelScratch {
    std::vector<int> count = std::vector<int>(kMaxBins, 0);
    std::vector<int> cum = std::vector<int>(kMaxBins, 0);
    std::vector<double> values;
};

LevelScratch& Scratch()
{
    thread_local LevelScratch scratch;
    return scratch;
}

// floor and ceil of the bounded values met by the box levels (the box's
// values and probes between them), exact and without a library call.
double Floor(double v)
{
    if (!(std::fabs(v) < 4503599627370496.0))
        return std::floor(v);
    const double t = static_cast<double>(static_cast<long long>(v));
    return t > v ? t - 1 : t;
}
double Ceil(double v)
{
    if (!(std::fabs(v) < 4503599627370496.0))
        return std::ceil(v);
    const double t = static_cast<double>(static_cast<long long>(v));
    return t < v ? t + 1 : t;
}

#ifdef ORVELA_WIDE_COUNTS
// Whether the counts may run on 256-bit vectors.
bool WideVectors()
{
    static const bool present = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return present && g_wideVectors.load(std::memory_order_relaxed);
}
#endif

// A box of at most 128 16-bit values, held as signed 16-bit lanes (unsigned
// values moved down by 32768, which keeps their order) and padded with
// -32768 to whole vectors; each bisection pass of LocalBackground is then
// one compare-and-count over 16 vectors. The counts are exact, so every
// decision, and the level, is LocalBackground's.
class Lanes16 {
public:
    static constexpr int kLanes = 128;

    template <class T>
    void Read(const T* const* rows, int x, int y, int w, int h)
    {
        m_offset = std::is_signed_v<T> ? 0 : 32768;
        const int width = 2 * w + 1;
        int k = 0;
#ifdef __SSE2__
        if (width >= 8 && width <= 16) {
            // Each row segment as two overlapping vectors, both inside the
            // row; unsigned values moved down by flipping their top bit.
            const __m128i flip = _mm_set1_epi16(std::is_signed_v<T> ? 0 : static_cast<short>(0x8000));
            for (int r = y - h; r <= y + h; ++r, k += width) {
                const T* segment = rows[r] + (x - w);
                const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(segment));
                const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(segment + width - 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(m_v + k), _mm_xor_si128(head, flip));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(m_v + k + width - 8), _mm_xor_si128(tail, flip));
            }
        } else
#endif
        {
            for (int r = y - h; r <= y + h; ++r) {
                const T* row = rows[r];
                for (int c = x - w; c <= x + w; ++c)
                    m_v[k++] = static_cast<std::int16_t>(static_cast<int>(row[c]) - m_offset);
            }
        }
        m_n = k;
        for (; k < kLanes; ++k)
            m_v[k] = INT16_MIN;
        m_pads = kLanes - m_n;
    }
    // Read, with the extremes and sum of the values (as Extremes gives
    // them) taken on the way where the rows are read as vectors.
    template <class T>
    void ReadMeasured(const T* const* rows, int x, int y, int w, int h, double& smallest, double& largest,
                      double& sum)
    {
#ifdef __SSE2__
        const int width = 2 * w + 1;
        if (width >= 8 && width <= 16) {
            m_offset = std::is_signed_v<T> ? 0 : 32768;
            const __m128i flip = _mm_set1_epi16(std::is_signed_v<T> ? 0 : static_cast<short>(0x8000));
            // The tail's lanes that the head holds too count once.
            alignas(16) std::int16_t tailWeights[8];
            for (int k = 0; k < 8; ++k)
                tailWeights[k] = k >= 16 - width ? 1 : 0;
            const __m128i ones = _mm_set1_epi16(1);
            const __m128i tailOnes = _mm_load_si128(reinterpret_cast<const __m128i*>(tailWeights));
            __m128i vmin = _mm_set1_epi16(INT16_MAX), vmax = _mm_set1_epi16(INT16_MIN), sums = _mm_setzero_si128();
            int k = 0;
            for (int r = y - h; r <= y + h; ++r, k += width) {
                const T* segment = rows[r] + (x - w);
                const __m128i head =
                    _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(segment)), flip);
                const __m128i tail =
                    _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(segment + width - 8)), flip);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(m_v + k), head);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(m_v + k + width - 8), tail);
                vmin = _mm_min_epi16(vmin, _mm_min_epi16(head, tail));
                vmax = _mm_max_epi16(vmax, _mm_max_epi16(head, tail));
                sums = _mm_add_epi32(sums, _mm_add_epi32(_mm_madd_epi16(head, ones), _mm_madd_epi16(tail, tailOnes)));
            }
            m_n = k;
            for (; k < kLanes; ++k)
                m_v[k] = INT16_MIN;
            m_pads = kLanes - m_n;
            // Across the lanes: halves, quarters, pairs.
            vmin = _mm_min_epi16(vmin, _mm_shuffle_epi32(vmin, _MM_SHUFFLE(1, 0, 3, 2)));
            vmin = _mm_min_epi16(vmin, _mm_shuffle_epi32(vmin, _MM_SHUFFLE(2, 3, 0, 1)));
            vmin = _mm_min_epi16(vmin, _mm_shufflelo_epi16(vmin, _MM_SHUFFLE(2, 3, 0, 1)));
            vmax = _mm_max_epi16(vmax, _mm_shuffle_epi32(vmax, _MM_SHUFFLE(1, 0, 3, 2)));
            vmax = _mm_max_epi16(vmax, _mm_shuffle_epi32(vmax, _MM_SHUFFLE(2, 3, 0, 1)));
            vmax = _mm_max_epi16(vmax, _mm_shufflelo_epi16(vmax, _MM_SHUFFLE(2, 3, 0, 1)));
            sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(1, 0, 3, 2)));
            sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));
            const auto lo = static_cast<std::int16_t>(_mm_cvtsi128_si32(vmin));
            const auto hi = static_cast<std::int16_t>(_mm_cvtsi128_si32(vmax));
            smallest = lo + m_offset;
            largest = hi + m_offset;
            sum = static_cast<double>(static_cast<long long>(_mm_cvtsi128_si32(sums)) +
                                      static_cast<long long>(m_offset) * m_n);
            return;
        }
#endif
        Read(rows, x, y, w, h);
        Extremes(smallest, largest, sum);
    }
    int Size() const { return m_n; }
    const std::int16_t* Values() const { return m_v; }
    int Offset() const { return m_offset; }
    // Extremes and sum of the values (pads left out), in stored values.
    void Extremes(double& smallest, double& largest, double& sum)
    {
        long long total = 0;
        int lo = m_v[0], hi = m_v[0];
#ifdef __SSE2__
        // The pads stand in as copies of the first value for the extremes.
        for (int k = m_n; k < kLanes; ++k)
            m_v[k] = m_v[0];
        __m128i vmin = _mm_load_si128(reinterpret_cast<const __m128i*>(m_v)), vmax = vmin;
        __m128i sums = _mm_setzero_si128();
        const __m128i ones = _mm_set1_epi16(1);
        for (int k = 0; k < kLanes; k += 8) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(m_v + k));
            vmin = _mm_min_epi16(vmin, v);
            vmax = _mm_max_epi16(vmax, v);
            sums = _mm_add_epi32(sums, _mm_madd_epi16(v, ones));
        }
        alignas(16) std::int16_t mins[8], maxs[8];
        alignas(16) std::int32_t parts[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(mins), vmin);
        _mm_store_si128(reinterpret_cast<__m128i*>(maxs), vmax);
        _mm_store_si128(reinterpret_cast<__m128i*>(parts), sums);
        for (int k = 0; k < 8; ++k) {
            lo = std::min<int>(lo, mins[k]);
            hi = std::max<int>(hi, maxs[k]);
        }
        total = static_cast<long long>(parts[0]) + parts[1] + parts[2] + parts[3] -
                static_cast<long long>(m_v[0]) * m_pads;
        for (int k = m_n; k < kLanes; ++k)
            m_v[k] = INT16_MIN;
#else
        for (int k = 0; k < m_n; ++k) {
            lo = std::min<int>(lo, m_v[k]);
            hi = std::max<int>(hi, m_v[k]);
            total += m_v[k];
        }
#endif
        smallest = lo + m_offset;
        largest = hi + m_offset;
        sum = static_cast<double>(total + static_cast<long long>(m_offset) * m_n);
    }
    // Values greater than p. A pass whose threshold falls on the same
    // whole number as the last one's has the same count.
    int Above(double p)
    {
        const double t = Floor(p) - m_offset;
        if (t < INT16_MIN)
            return m_n;
        if (t >= INT16_MAX)
            return 0;
        // Pads equal INT16_MIN and never exceed t.
        const auto ti = static_cast<std::int16_t>(t);
        if (!m_aboveKnown || ti != m_aboveAt) {
            m_aboveAt = ti;
            m_above = CountAbove(ti);
            m_aboveKnown = true;
        }
        return m_above;
    }
    // Values in [lo, hi], and their sum when sum is given.
    int Inside(double lo, double hi, double* sum = nullptr)
    {
        const double fa = std::max(Ceil(lo) - m_offset, static_cast<double>(INT16_MIN));
        const double fb = std::min(Floor(hi) - m_offset, static_cast<double>(INT16_MAX));
        if (sum)
            *sum = 0;
        if (!(fa <= fb))
            return 0;
        const auto a = static_cast<std::int16_t>(fa), b = static_cast<std::int16_t>(fb);
        int count = 0;
        long long total = 0;
        if (!sum && m_insideKnown && a == m_insideFrom && b == m_insideTo) {
            count = m_inside;
        } else {
            count = CountInside(a, b, sum ? &total : nullptr);
            if (a == INT16_MIN) {
                // The pads lie in the window.
                count -= m_pads;
                total -= static_cast<long long>(INT16_MIN) * m_pads;
            }
            if (!sum) {
                m_insideKnown = true;
                m_insideFrom = a;
                m_insideTo = b;
                m_inside = count;
            }
        }
        if (sum)
            *sum = static_cast<double>(total + static_cast<long long>(m_offset) * count);
        return count;
    }

private:
    int CountAbove(std::int16_t t) const
    {
#ifdef ORVELA_WIDE_COUNTS
        if (WideVectors())
            return CountAboveWide(t);
#endif
#ifdef __SSE2__
        const __m128i tv = _mm_set1_epi16(t);
        __m128i acc = _mm_setzero_si128();
        for (int k = 0; k < kLanes; k += 8)
            acc = _mm_sub_epi16(acc, _mm_cmpgt_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(m_v + k)), tv));
        return HorizontalSum(acc);
#else
        int count = 0;
        for (int k = 0; k < kLanes; ++k)
            count += m_v[k] > t;
        return count;
#endif
    }
    int CountInside(std::int16_t a, std::int16_t b, long long* total) const
    {
#ifdef ORVELA_WIDE_COUNTS
        if (WideVectors())
            return CountInsideWide(a, b, total);
#endif
#ifdef __SSE2__
        const __m128i av = _mm_set1_epi16(a), bv = _mm_set1_epi16(b), ones = _mm_set1_epi16(1);
        __m128i acc = _mm_setzero_si128(), sums = _mm_setzero_si128();
        for (int k = 0; k < kLanes; k += 8) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(m_v + k));
            const __m128i out = _mm_or_si128(_mm_cmpgt_epi16(av, v), _mm_cmpgt_epi16(v, bv));
            acc = _mm_add_epi16(acc, _mm_andnot_si128(out, ones));
            if (total)
                sums = _mm_add_epi32(sums, _mm_madd_epi16(_mm_andnot_si128(out, v), ones));
        }
        if (total) {
            alignas(16) std::int32_t lanes[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(lanes), sums);
            *total = static_cast<long long>(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
        }
        return HorizontalSum(acc);
#else
        int count = 0;
        long long sum = 0;
        for (int k = 0; k < kLanes; ++k)
            if (m_v[k] >= a && m_v[k] <= b) {
                ++count;
                sum += m_v[k];
            }
        if (total)
            *total = sum;
        return count;
#endif
    }
#ifdef ORVELA_WIDE_COUNTS
    // The eight 32-bit lanes added up.
    __attribute__((target("avx2"))) static long long WideSum32(__m256i v)
    {
        alignas(32) std::int32_t lanes[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), v);
        long long total = 0;
        for (const std::int32_t lane : lanes)
            total += lane;
        return total;
    }
    __attribute__((target("avx2"))) int CountAboveWide(std::int16_t t) const
    {
        const __m256i tv = _mm256_set1_epi16(t);
        __m256i acc = _mm256_setzero_si256();
        for (int k = 0; k < kLanes; k += 16)
            acc = _mm256_sub_epi16(acc,
                                   _mm256_cmpgt_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(m_v + k)), tv));
        return static_cast<int>(WideSum32(_mm256_madd_epi16(acc, _mm256_set1_epi16(1))));
    }
    __attribute__((target("avx2"))) int CountInsideWide(std::int16_t a, std::int16_t b, long long* total) const
    {
        const __m256i av = _mm256_set1_epi16(a), bv = _mm256_set1_epi16(b), ones = _mm256_set1_epi16(1);
        __m256i acc = _mm256_setzero_si256(), sums = _mm256_setzero_si256();
        for (int k = 0; k < kLanes; k += 16) {
            const __m256i v = _mm256_load_si256(reinterpret_cast<const __m256i*>(m_v + k));
            const __m256i out = _mm256_or_si256(_mm256_cmpgt_epi16(av, v), _mm256_cmpgt_epi16(v, bv));
            acc = _mm256_add_epi16(acc, _mm256_andnot_si256(out, ones));
            if (total)
                sums = _mm256_add_epi32(sums, _mm256_madd_epi16(_mm256_andnot_si256(out, v), ones));
        }
        if (total)
            *total = WideSum32(sums);
        return static_cast<int>(WideSum32(_mm256_madd_epi16(acc, ones)));
    }
#endif
#ifdef __SSE2__
    static int HorizontalSum(__m128i acc)
    {
        const __m128i pairs = _mm_madd_epi16(acc, _mm_set1_epi16(1));
        alignas(16) std::int32_t lanes[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), pairs);
        return lanes[0] + lanes[1] + lanes[2] + lanes[3];
    }
#endif

    alignas(32) std::int16_t m_v[kLanes];
    int m_n = 0;
    int m_pads = 0;
    int m_offset = 0;
    bool m_aboveKnown = false, m_insideKnown = false;
    std::int16_t m_aboveAt = 0, m_insideFrom = 0, m_insideTo = 0;
    int m_above = 0, m_inside = 0;
};

// Narrow boxes whose levels are computed side by side, two to a vector.
constexpr int kBatch = 4;
constexpr int kPairs = kBatch / 2;

#ifdef __SSE2__
// Every byte value repeated over a vector: a load where SSE2 would take
// four steps to broadcast it.
struct ByteVectors {
    alignas(16) std::int8_t v[256][16];
};
constexpr ByteVectors MakeByteVectors()
{
    ByteVectors t{};
    for (int b = 0; b < 256; ++b)
        for (int k = 0; k < 16; ++k)
            t.v[b][k] = static_cast<std::int8_t>(b);
    return t;
}
constexpr ByteVectors kByteVectors = MakeByteVectors();

__m128i Bytes(int b)
{
    return _mm_load_si128(reinterpret_cast<const __m128i*>(kByteVectors.v[b & 0xFF]));
}
#endif

// A box of at most 128 16-bit values that span fewer than 256 stored values
// (the sky about most peaks), held as bytes: value - smallest, moved down by
// 128 to keep their order as signed bytes, padded with -128 (pads count as
// the smallest value, and are taken out where that matters). A count is
// then one pass over 8 vectors.
//
// The median bisection asks only whether more than half of the values lie
// above a probe, that is whether the (n/2 + 1)-th largest value does: that
// value is found once, and each pass of the bisection is a comparison.
class Lanes8 {
public:
    static constexpr int kLanes = Lanes16::kLanes;
    static constexpr int kRange = 256;

    // box: read, with its extremes and sum in stored values (the extremes
    // less than kRange apart).
    void Set(const Lanes16& box, double smallest, double largest, double sum)
    {
        m_n = box.Size();
        m_pads = kLanes - m_n;
        m_smallest = static_cast<int>(smallest);
        m_range = static_cast<int>(largest - smallest);
        m_sum = sum;
        const std::int16_t* v = box.Values();
        const int low = m_smallest - box.Offset(); // the smallest value in lanes
#ifdef __SSE2__
        // Saturating steps: the pads (-32768 in the lanes) end at -128.
        const __m128i lowv = _mm_set1_epi16(static_cast<short>(low)), half = _mm_set1_epi16(128);
        for (int k = 0; k < kLanes; k += 16) {
            const __m128i a = _mm_load_si128(reinterpret_cast<const __m128i*>(v + k));
            const __m128i b = _mm_load_si128(reinterpret_cast<const __m128i*>(v + k + 8));
            const __m128i ra = _mm_subs_epi16(_mm_subs_epi16(a, lowv), half);
            const __m128i rb = _mm_subs_epi16(_mm_subs_epi16(b, lowv), half);
            _mm_store_si128(reinterpret_cast<__m128i*>(m_v + k), _mm_packs_epi16(ra, rb));
        }
#else
        for (int k = 0; k < kLanes; ++k)
            m_v[k] = static_cast<std::int8_t>(k < m_n ? v[k] - low - 128 : -128);
#endif
    }
    // Finds the median value of each of boxes[0, count): the (n/2 + 1)-th
    // largest, bit by bit from the top of the widest range, the largest t
    // with at least that many values from t up. The boxes go side by side,
    // so that one box's counts wait on the last while the others' run.
    static void FindMedians(Lanes8* boxes, int count)
    {
        int widest = 0;
        int t[kBatch] = {}, rank[kBatch] = {};
        for (int i = 0; i < count; ++i) {
            widest = std::max(widest, boxes[i].m_range);
            rank[i] = boxes[i].m_n / 2 + 1;
        }
        // A bit above a box's range finds no value there and leaves it;
        // t + bit stays below 2 * HighestBit(widest), within a byte.
        for (int bit = HighestBit(widest); bit > 0; bit >>= 1)
            for (int i = 0; i < count; ++i)
                t[i] += boxes[i].CountFrom(t[i] + bit) >= rank[i] ? bit : 0;
        for (int i = 0; i < count; ++i)
            boxes[i].m_medianValue = static_cast<double>(boxes[i].m_smallest + t[i]);
    }
    int Size() const { return m_n; }
    double Smallest() const { return m_smallest; }
    double Largest() const { return m_smallest + m_range; }
    double Sum() const { return m_sum; }
    // The value that more than half of the values lie above exactly when a
    // probe lies below it (once FindMedians has found it).
    double MedianValue() const { return m_medianValue; }
    // Values from smallest + a to smallest + b, where a and b are
    // Inside's bounds less the smallest value, clamped to the range.
    int Window(double a, double b) const
    {
        if (!(a <= b))
            return 0;
        const int from = static_cast<int>(a);
        // Pads lie in the window when it starts at the smallest value.
        return CountInside(from, static_cast<int>(b), nullptr) - (from == 0 ? m_pads : 0);
    }
    // Values in [lo, hi], and their sum when sum is given.
    int Inside(double lo, double hi, double* sum = nullptr) const
    {
        const double a = std::max(Ceil(lo) - m_smallest, 0.0);
        const double b = std::min(Floor(hi) - m_smallest, static_cast<double>(m_range));
        if (!sum)
            return Window(a, b);
        *sum = 0;
        if (!(a <= b))
            return 0;
        int relative = 0;
        const int from = static_cast<int>(a);
        const int count = CountInside(from, static_cast<int>(b), &relative) - (from == 0 ? m_pads : 0);
        *sum = static_cast<double>(relative + static_cast<long long>(m_smallest) * count);
        return count;
    }

private:
    static int HighestBit(int v)
    {
        int bit = 0;
        for (int b = 1; b <= v; b <<= 1)
            bit = b;
        return bit;
    }
    // Values at least smallest + t (0 < t < kRange): pads never are;
    // none when t exceeds the range.
    int CountFrom(int t) const
    {
#ifdef __SSE2__
        const __m128i below = Bytes(t - 129);
        __m128i acc = _mm_setzero_si128();
        for (int k = 0; k < kLanes; k += 16)
            acc = _mm_sub_epi8(acc, _mm_cmpgt_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(m_v + k)), below));
        return ByteSum(acc);
#else
        int count = 0;
        for (int k = 0; k < kLanes; ++k)
            count += m_v[k] + 128 >= t;
        return count;
#endif
    }
    // Lanes (pads included) from smallest + a to smallest + b, and the sum of
    // their values less smallest when relative is given.
    int CountInside(int a, int b, int* relative) const
    {
#ifdef __SSE2__
        const __m128i av = Bytes(a - 128), bv = Bytes(b - 128);
        const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
        __m128i outside = _mm_setzero_si128(), sums = _mm_setzero_si128();
        for (int k = 0; k < kLanes; k += 16) {
            const __m128i v = _mm_load_si128(reinterpret_cast<const __m128i*>(m_v + k));
            const __m128i out = _mm_or_si128(_mm_cmpgt_epi8(av, v), _mm_cmpgt_epi8(v, bv));
            outside = _mm_sub_epi8(outside, out);
            if (relative)
                sums = _mm_add_epi64(sums, _mm_sad_epu8(_mm_andnot_si128(out, _mm_xor_si128(v, flip)),
                                                        _mm_setzero_si128()));
        }
        if (relative)
            *relative = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
        return kLanes - ByteSum(outside);
#else
        int count = 0, total = 0;
        for (int k = 0; k < kLanes; ++k) {
            const int v = m_v[k] + 128;
            if (v >= a && v <= b) {
                ++count;
                total += v;
            }
        }
        if (relative)
            *relative = total;
        return count;
#endif
    }
#ifdef __SSE2__
    // The 16 byte lanes added up.
    static int ByteSum(__m128i acc)
    {
        const __m128i halves = _mm_sad_epu8(acc, _mm_setzero_si128());
        return _mm_cvtsi128_si32(halves) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(halves, halves));
    }
#endif

    alignas(16) std::int8_t m_v[kLanes];
    int m_n = 0, m_pads = 0, m_smallest = 0, m_range = 0;
    double m_sum = 0, m_medianValue = 0;
};

// The level from the window about the median m that the second bisection
// left (half-width q, last full half-width lastFull), as LocalBackground
// takes it; Box counts as Lanes16's Inside.
template <class Box>
double WindowLevel(Box& box, double m, double q, double lastFull, double mean)
{
    double windowSum = 0;
    int count = (q < 1.5) ? box.Inside(std::trunc(m) - 1.5, std::trunc(m) + 1.5, &windowSum)
                          : box.Inside(m - q, m + q, &windowSum);
    if (count == 0 && lastFull >= 0)
        count = box.Inside(m - lastFull, m + lastFull, &windowSum);
    return count ? windowSum / count : mean;
}

// Pairs of doubles: the narrow boxes' bisections run side by side, two to a
// vector, so that the latency of one box's arithmetic hides behind the
// others' and no branch follows a box's data.
using Pair = double __attribute__((vector_size(16)));
using PairMask = long long __attribute__((vector_size(16)));
using PairInts = int __attribute__((vector_size(8)));

// floor and ceil (as Floor and Ceil) of values well inside int's range.
Pair FloorPair(Pair v)
{
    const Pair t = __builtin_convertvector(__builtin_convertvector(v, PairInts), Pair);
    return t - (t > v ? Pair{1, 1} : Pair{0, 0});
}
Pair CeilPair(Pair v)
{
    const Pair t = __builtin_convertvector(__builtin_convertvector(v, PairInts), Pair);
    return t + (t < v ? Pair{1, 1} : Pair{0, 0});
}

// LocalBackground's bisections (BisectLevel's arithmetic, decision for
// decision, its loops run in step over the boxes, each box's state frozen
// once its own loop would have ended) and window mean on up to kBatch
// narrow boxes at once, into out.
void NarrowLevels(Lanes8* boxes, int count, double* out)
{
    Lanes8::FindMedians(boxes, count);
    // Per box: smallest and largest value, mean, median value, 40 % of its
    // size, and whether it takes part; boxes past count repeat the first
    // and stay inactive.
    Pair smallest[kPairs], largest[kPairs], mean[kPairs], median[kPairs], need[kPairs];
    PairMask used[kPairs];
    for (int i = 0; i < kBatch; ++i) {
        const Lanes8& b = boxes[i < count ? i : 0];
        const int j = i / 2, lane = i % 2;
        smallest[j][lane] = b.Smallest();
        largest[j][lane] = b.Largest();
        mean[j][lane] = b.Sum() / b.Size();
        median[j][lane] = b.MedianValue();
        need[j][lane] = 0.4 * b.Size();
        used[j][lane] = i < count ? -1 : 0;
    }
    Pair low[kPairs], high[kPairs], probe[kPairs];
    PairMask active[kPairs];
    for (int j = 0; j < kPairs; ++j) {
        probe[j] = mean[j] + 0.4 * (largest[j] - smallest[j]) / 2;
        low[j] = smallest[j];
        high[j] = largest[j];
        active[j] = used[j];
    }
    // Median by bisection: more than half lie above the probe exactly when
    // the box's median value does.
    for (int passes = 1, any = 1; any; ++passes) {
        any = 0;
        const PairMask more = passes < 100 ? PairMask{-1, -1} : PairMask{0, 0};
        for (int j = 0; j < kPairs; ++j) {
            const PairMask above = median[j] > probe[j];
            const Pair l = above ? probe[j] : low[j], h = above ? high[j] : probe[j];
            low[j] = active[j] ? l : low[j];
            high[j] = active[j] ? h : high[j];
            probe[j] = active[j] ? (l + h) / 2 : probe[j];
            active[j] &= (h - l > 1.0) & more;
            any |= (active[j][0] | active[j][1]) != 0;
        }
    }
    // Half-width of the window about the median that holds 40 % of the box.
    Pair m[kPairs], q[kPairs], lastFull[kPairs], span[kPairs];
    for (int j = 0; j < kPairs; ++j) {
        m[j] = probe[j];
        const PairMask magnitude = {INT64_MAX, INT64_MAX};
        const Pair a = reinterpret_cast<Pair>(reinterpret_cast<PairMask>(m[j] - largest[j]) & magnitude);
        const Pair b = reinterpret_cast<Pair>(reinterpret_cast<PairMask>(m[j] - smallest[j]) & magnitude);
        const Pair range = a < b ? b : a;
        q[j] = range / 2;
        low[j] = Pair{0, 0};
        high[j] = range;
        lastFull[j] = Pair{-1, -1};
        active[j] = used[j];
        span[j] = largest[j] - smallest[j];
    }
    for (int passes = 1, any = 1; any; ++passes) {
        // Inside's bounds for every box, then the counts of the active ones.
        Pair inside[kPairs];
        for (int j = 0; j < kPairs; ++j) {
            Pair a = CeilPair(m[j] - q[j]) - smallest[j];
            a = a < 0.0 ? Pair{0, 0} : a;
            Pair b = FloorPair(m[j] + q[j]) - smallest[j];
            b = span[j] < b ? span[j] : b;
            for (int lane = 0; lane < 2; ++lane) {
                const int i = 2 * j + lane;
                inside[j][lane] = i < count && active[j][lane] ? boxes[i].Window(a[lane], b[lane]) : 0;
            }
        }
        any = 0;
        const PairMask more = passes < 100 ? PairMask{-1, -1} : PairMask{0, 0};
        for (int j = 0; j < kPairs; ++j) {
            const PairMask few = inside[j] < need[j];
            const Pair l = few ? q[j] : low[j], h = few ? high[j] : q[j];
            lastFull[j] = active[j] & ~few ? q[j] : lastFull[j];
            low[j] = active[j] ? l : low[j];
            high[j] = active[j] ? h : high[j];
            q[j] = active[j] ? (l + h) / 2 : q[j];
            active[j] &= (h - l > 1.0) & more;
            any |= (active[j][0] | active[j][1]) != 0;
        }
    }
    for (int i = 0; i < count; ++i)
        out[i] = WindowLevel(boxes[i], m[i / 2][i % 2], q[i / 2][i % 2], lastFull[i / 2][i % 2],
                             mean[i / 2][i % 2]);
}

// LocalBackground on boxes of 16-bit values of at most 128 pixels centred
// at (xs[i], y), every one inside the frame, into out.
template <class T>
void Levels16(const T* const* rows, const int* xs, int count, int y, int w, int h, double* out)
{
    Lanes8 narrow[kBatch];
    int where[kBatch];
    int waiting = 0;
    const auto flush = [&] {
        double levels[kBatch];
        NarrowLevels(narrow, waiting, levels);
        for (int i = 0; i < waiting; ++i)
            out[where[i]] = levels[i];
        waiting = 0;
    };
    for (int i = 0; i < count; ++i) {
        Lanes16 box;
        double smallest = 0, largest = 0, sum = 0;
        box.ReadMeasured(rows, xs[i], y, w, h, smallest, largest, sum);
        const int n = box.Size();
        if (largest - smallest < Lanes8::kRange) {
            narrow[waiting].Set(box, smallest, largest, sum);
            where[waiting++] = i;
            if (waiting == kBatch)
                flush();
            continue;
        }
        // A star in the box: its own bisections on the lanes.
        const double mean = sum / n;
        const auto [m, q, lastFull] = frame::detail::BisectLevel(
            n, mean, smallest, largest, [&](double p) { return box.Above(p); },
            [&](double lo, double hi) { return box.Inside(lo, hi); });
        out[i] = WindowLevel(box, m, q, lastFull, mean);
    }
    if (waiting > 0)
        flush();
}

int ThreadCount()
{
    const int set = g_threads.load();
    if (set > 0)
        return set;
    // The pool's own count, which follows the processors this process may
    // run on: more bands than workers only wait for one another.
    return platform::WorkerPool::Shared().Threads();
}

// Physical values of one row, as GetPixel gives them.
void ReadPhysicalRow(const CImageFrame& f, int row, double* out)
{
    const int cols = f.m_nCols;
    if (f.m_nBitpix == 17) {
        const std::uint16_t* p = f.m_ppUShortRows[row];
        for (int c = 0; c < cols; ++c)
            out[c] = p[c];
        return;
    }
    const double bzero = f.m_dBZero, bscale = f.m_dBScale;
    frame::WithTypedRows(f, [&](auto rows) {
        const auto* p = rows[row];
        for (int c = 0; c < cols; ++c)
            out[c] = bzero + bscale * static_cast<double>(p[c]);
    });
}

// A pixel that passed the local-maximum test, with its level and signal.
struct Candidate {
    int x;
    double value;      // physical value of the peak pixel
    double background; // physical level; kNoLevel when its box leaves the frame
    double signal;
};

// Whether the stored values order and tie as the physical ones do (the
// physical ones are the stored ones moved by a whole number), so that the
// local-maximum test can compare them directly.
bool StoredOrderIsPhysical(const CImageFrame& f)
{
    if (f.m_nBitpix == 17)
        return true;
    return (f.m_nBitpix == 8 || f.m_nBitpix == 16) && f.m_dBScale == 1.0 && std::fabs(f.m_dBZero) < 1099511627776.0 &&
           f.m_dBZero == std::trunc(f.m_dBZero);
}

// Columns x0 <= x < x1 of a row (stored values) that no 3 × 3 neighbour
// outshines, into peaks, left to right; eight columns a vector.
template <class T>
void StoredPeaks(const T* above, const T* row, const T* below, int x0, int x1, std::vector<int>& peaks)
{
    int x = x0;
#ifdef __SSE2__
    // Unsigned values compared as signed ones with their top bit flipped.
    const __m128i flip = _mm_set1_epi16(std::is_signed_v<T> ? 0 : static_cast<short>(0x8000));
    const auto at = [&flip](const T* r, int c) {
        return _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(r + c)), flip);
    };
    for (; x + 8 <= x1; x += 8) {
        const __m128i c = at(row, x);
        __m128i brighter = _mm_or_si128(_mm_cmpgt_epi16(at(row, x - 1), c), _mm_cmpgt_epi16(at(row, x + 1), c));
        for (const T* r : {above, below})
            brighter = _mm_or_si128(brighter, _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(at(r, x - 1), c),
                                                                         _mm_cmpgt_epi16(at(r, x), c)),
                                                            _mm_cmpgt_epi16(at(r, x + 1), c)));
        auto bits = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(brighter, brighter))) & 0xFFu;
        for (; bits; bits &= bits - 1)
            peaks.push_back(x + std::countr_zero(bits));
    }
#endif
    for (; x < x1; ++x) {
        const T p = row[x];
        if (!(row[x - 1] > p || row[x + 1] > p || above[x - 1] > p || above[x] > p || above[x + 1] > p ||
              below[x - 1] > p || below[x] > p || below[x + 1] > p))
            peaks.push_back(x);
    }
}

// The candidates of one row, left to right: pixels that no 3 × 3 neighbour
// outshines and that at most five of their block equal. peaks: work space.
void RowCandidates(const CImageFrame& f, int y, int x0, int x1, int h, int n, const double* above,
                   const double* row, const double* below, std::vector<int>& peaks, std::vector<Candidate>& out)
{
    out.clear();
    peaks.clear();
    if (StoredOrderIsPhysical(f)) {
        if (f.m_nBitpix == 17)
            StoredPeaks<std::uint16_t>(f.m_ppUShortRows[y - 1], f.m_ppUShortRows[y], f.m_ppUShortRows[y + 1], x0, x1,
                                       peaks);
        else
            StoredPeaks<std::int16_t>(f.m_ppShortRows[y - 1], f.m_ppShortRows[y], f.m_ppShortRows[y + 1], x0, x1,
                                      peaks);
    } else {
        for (int x = x0; x < x1; ++x) {
            const double p = row[x];
            // Most pixels have a brighter neighbour: test the neighbours one
            // by one and leave at the first.
            if (row[x - 1] > p || row[x + 1] > p || above[x] > p || below[x] > p || above[x - 1] > p ||
                above[x + 1] > p || below[x - 1] > p || below[x + 1] > p)
                continue;
            peaks.push_back(x);
        }
    }
    for (const int x : peaks) {
        const double p = row[x];
        const double block[9] = {above[x - 1], above[x], above[x + 1], row[x - 1], p,
                                 row[x + 1],   below[x - 1], below[x], below[x + 1]};
        int equal = 0;
        for (double v : block)
            equal += v == p;
        if (equal > 5)
            continue;
        // No neighbour outshines the centre, so it is the brightest of
        // the block; the n-th needs a sort only for n above 1.
        double nth = p;
        if (n > 1) {
            double sorted[9];
            std::copy(block, block + 9, sorted);
            std::nth_element(sorted, sorted + (n - 1), sorted + 9, [](double a, double b) { return a > b; });
            nth = sorted[n - 1];
        }
        // The n-th value waits in signal for the level.
        out.push_back(Candidate{x, p, kNoLevel, nth});
    }
    // The levels of the row's candidates, computed side by side.
    constexpr int kRun = 64;
    int xs[kRun];
    double levels[kRun];
    for (std::size_t first = 0; first < out.size(); first += kRun) {
        const int k = static_cast<int>(std::min<std::size_t>(kRun, out.size() - first));
        for (int i = 0; i < k; ++i)
            xs[i] = out[first + static_cast<std::size_t>(i)].x;
        frame::StarSearchBoxLevels(f, xs, k, y, h, h, levels);
        for (int i = 0; i < k; ++i) {
            Candidate& c = out[first + static_cast<std::size_t>(i)];
            const double nth = c.signal;
            c.signal = 0.0;
            if (levels[i] < kNoLevelLimit) {
                c.background = f.m_dBZero + f.m_dBScale * levels[i];
                c.signal = nth - c.background;
            }
        }
    }
}

// Finds the candidates of the band's rows into rowsOut[row - bandStart],
// taking runs of a few rows from next until end: every thread of the band
// draws from the same counter, so none waits on a slow one's share, and
// within a run each row is converted once for the three rows it serves.
void BandCandidates(const CImageFrame& f, std::atomic<int>& next, int end, int bandStart, int x0, int x1, int h,
                    int n, std::vector<std::vector<Candidate>>& rowsOut)
{
    constexpr int kRun = 8;
    const std::size_t cols = static_cast<std::size_t>(f.m_nCols);
    std::vector<double> buffer(3 * cols);
    std::vector<int> peaks;
    peaks.reserve(cols);
    double* above = buffer.data();
    double* row = above + cols;
    double* below = row + cols;
    for (int first = next.fetch_add(kRun); first < end; first = next.fetch_add(kRun)) {
        ReadPhysicalRow(f, first - 1, row);
        ReadPhysicalRow(f, first, below);
        for (int y = first; y < std::min(end, first + kRun); ++y) {
            std::swap(above, row);
            std::swap(row, below);
            ReadPhysicalRow(f, y + 1, below);
            RowCandidates(f, y, x0, x1, h, n, above, row, below, peaks, rowsOut[static_cast<std::size_t>(y - bandStart)]);
        }
    }
}

// Appends the stars the acceptance scan kept in rows[0, bandEnd - bandStart)
// (rows[y - bandStart] holding row y's, n in all) to the found-star list as
// AddFoundStar would one by one (same rows, count, multiplier and capacity),
// each column written in one sweep, the columns on `threads` threads.
// `likely` is the number of rows the whole search will probably give: the
// first growth makes room for them, so that the columns are seldom moved.
void AppendFoundStars(FoundStarColumns& l, std::int32_t& count, std::size_t block,
                      const std::vector<std::vector<Candidate>>& rows, int bandStart, int bandEnd, std::size_t n,
                      int size, int rank, std::size_t likely, int threads)
{
    if (n == 0)
        return;
    const std::size_t first = static_cast<std::size_t>(std::max(count, 0));
    const std::size_t capacity = GrownCapacity(l, block, first + n);
    if (first + n > l.x.capacity()) {
        // Geometric growth whatever the guess, so that a poor one costs no
        // more than doubling would.
        const std::size_t room = std::max({first + n, likely, l.x.capacity() + l.x.capacity() / 2, capacity});
        for (auto* c : {&l.x, &l.y, &l.size, &l.background, &l.centroidX, &l.centroidY, &l.flux, &l.value, &l.peak})
            c->reserve(room);
        l.selected.reserve(room);
        l.count.reserve(room);
    }
    // The columns in AddFoundStar's order of arguments; value(star, y).
    const auto writeColumn = [&](int column) {
        const auto constant = [](auto value) { return [value](const Candidate&, int) { return value; }; };
        const auto write = [&](auto& c, auto&& value) {
            std::size_t at = first;
            for (int y = bandStart; y < bandEnd; ++y) {
                const std::vector<Candidate>& row = rows[static_cast<std::size_t>(y - bandStart)];
                WriteColumnRows(c, at, row.size(), 0, [&](std::size_t k) { return value(row[k], y); });
                at += row.size();
            }
            if (c.size() < capacity)
                c.resize(capacity);
        };
        switch (column) {
        case 0: write(l.x, [](const Candidate& a, int) { return static_cast<double>(a.x); }); break;
        case 1: write(l.y, [](const Candidate&, int y) { return static_cast<double>(y); }); break;
        case 2: write(l.size, constant(static_cast<double>(size))); break;
        case 3: write(l.background, [](const Candidate& a, int) { return a.background; }); break;
        case 4: write(l.centroidX, constant(0.0)); break;
        case 5: write(l.centroidY, constant(0.0)); break;
        case 6: write(l.flux, constant(0.0)); break;
        case 7: write(l.selected, constant(std::int32_t{1})); break;
        case 8: write(l.value, [](const Candidate& a, int) { return a.value; }); break;
        case 9: write(l.count, constant(static_cast<std::int32_t>(rank))); break;
        default: write(l.peak, [](const Candidate& a, int) { return a.signal; }); break;
        }
    };
    constexpr int kColumns = 11;
    if (threads > 1) {
        platform::WorkerPool::Shared().Run(kColumns, writeColumn);
    } else {
        for (int c = 0; c < kColumns; ++c)
            writeColumn(c);
    }
    count = static_cast<std::int32_t>(first + n);
}

} // namespace

namespace frame {

namespace {

bool BoxInFrame(const CImageFrame& f, int x, int y, int w, int h)
{
    return w >= 0 && h >= 0 && HasPixels(f) && x >= w && y >= h && x < f.m_nCols - w && y < f.m_nRows - h;
}

// Whether the frame's boxes of this size go to Levels16.
bool LanesFit(const CImageFrame& f, int w, int h)
{
    return w >= 0 && h >= 0 && (2LL * w + 1) * (2LL * h + 1) <= Lanes16::kLanes &&
           (f.m_nBitpix == 8 || f.m_nBitpix == 16 || f.m_nBitpix == 17);
}

void Levels16Of(const CImageFrame& f, const int* xs, int count, int y, int w, int h, double* out)
{
    if (f.m_nBitpix == 17)
        Levels16(static_cast<const std::uint16_t* const*>(f.m_ppUShortRows), xs, count, y, w, h, out);
    else
        Levels16(static_cast<const std::int16_t* const*>(f.m_ppShortRows), xs, count, y, w, h, out);
}

} // namespace

void StarSearchBoxLevels(const CImageFrame& f, const int* xs, int count, int y, int w, int h, double* out)
{
    if (!LanesFit(f, w, h) || !HasPixels(f)) {
        for (int i = 0; i < count; ++i)
            out[i] = StarSearchBoxLevel(f, xs[i], y, w, h);
        return;
    }
    // The boxes inside the frame in runs, side by side.
    constexpr int kRun = 64;
    int inside[kRun], where[kRun];
    double levels[kRun];
    for (int first = 0; first < count; first += kRun) {
        const int last = std::min(count, first + kRun);
        int k = 0;
        for (int i = first; i < last; ++i) {
            if (BoxInFrame(f, xs[i], y, w, h)) {
                inside[k] = xs[i];
                where[k++] = i;
            } else {
                out[i] = kNoLevel;
            }
        }
        Levels16Of(f, inside, k, y, w, h, levels);
        for (int i = 0; i < k; ++i)
            out[where[i]] = levels[i];
    }
}

double StarSearchBoxLevel(const CImageFrame& f, int x, int y, int w, int h)
{
    if (!BoxInFrame(f, x, y, w, h))
        return kNoLevel;
    const long long boxSize = (2LL * w + 1) * (2LL * h + 1);
    if (boxSize > INT_MAX / 2)
        return f.LocalBackground(x, y, w, h);
    if (LanesFit(f, w, h)) {
        double level = 0;
        Levels16Of(f, &x, 1, y, w, h, &level);
        return level;
    }
    double level = 0;

    const int n = static_cast<int>(boxSize);
    LevelScratch& s = Scratch();
    s.values.resize(static_cast<std::size_t>(n));
    double smallest = 0, largest = 0, sum = 0;
    bool integral = true;
    WithTypedRows(f, [&](auto rows) { ReadBox(rows, x, y, w, h, s.values.data(), smallest, largest, sum, integral); });
    if (!integral || !(largest - smallest < kMaxBins) || !(std::fabs(smallest) < kMaxExact) ||
        !(std::fabs(largest) < kMaxExact))
        return f.LocalBackground(x, y, w, h);
    CountedBox box;
    box.count = s.count.data();
    box.cum = s.cum.data();
    box.smallest = smallest;
    box.bins = static_cast<int>(largest - smallest) + 1;
    box.n = n;
    for (double v : s.values)
        ++s.count[static_cast<std::size_t>(v - smallest)];
    box.Accumulate();
    level = CountedLevel(box, sum, smallest, largest);
    std::fill(s.count.begin(), s.count.begin() + box.bins, 0);
    return level;
}

void SetStarSearchWideVectors(bool allowed)
{
    g_wideVectors.store(allowed);
}

void SetStarSearchThreads(int threads)
{
    g_threads.store(std::max(threads, 0));
}

int StarSearchThreads()
{
    return ThreadCount();
}

} // namespace frame

int CImageFrame::FindStars(int size, int h, double n, int margin, platform::CProgressTracker* tracker, double start,
                           double span)
{
    m_nFoundStars = 0;
    if (!(n >= 1))
        n = 1; // NaN too
    if (n > 9)
        n = 9;
    const int rank = static_cast<int>(n);
    if (!frame::HasPixels(*this))
        return 1;
    std::optional<platform::CProgressTracker> ownTracker;
    if (!tracker)
        tracker = &ownTracker.emplace();
    platform::CProgressTracker& progress = *tracker;

    // Every 3 × 3 block must lie inside the frame, whatever the margin.
    const long long lowMargin = static_cast<long long>(margin) + 1;
    const int y0 = static_cast<int>(std::clamp<long long>(lowMargin, 1, m_nRows));
    const int y1 = static_cast<int>(std::clamp<long long>(m_nRows - lowMargin, 0, m_nRows - 1LL));
    const int x0 = static_cast<int>(std::clamp<long long>(lowMargin, 1, m_nCols));
    const int x1 = static_cast<int>(std::clamp<long long>(m_nCols - lowMargin, 0, m_nCols - 1LL));

    // Only the stars of the row above and of this row can block a
    // candidate: two rows of flags stand for the frame-sized index grid.
    const std::size_t cols = static_cast<std::size_t>(m_nCols);
    std::vector<std::uint8_t> starAbove(cols, 0), starHere(cols, 0);

    const int threads = frame::StarSearchThreads();
    // Bands of 32 rows a thread: waking the pool's threads costs little
    // beside a band, the Abort check per band stays well below a second, and
    // the candidates waiting in two bands stay a small part of the rows.
    const int band = 32 * threads;
    // Two sets of candidate rows: the workers fill one band's while the band
    // before is scanned for acceptance.
    std::vector<std::vector<Candidate>> candidates[2] = {std::vector<std::vector<Candidate>>(band),
                                                         std::vector<std::vector<Candidate>>(band)};

    // The acceptance scan of a band, in scan order: each row keeps the
    // candidates it accepts, in their order. It touches neither the list nor
    // the tracker, so it can run beside the workers.
    const auto accept = [&](int bandStart, int bandEnd, std::vector<std::vector<Candidate>>& rows) {
        for (int y = bandStart; y < bandEnd; ++y) {
            std::swap(starAbove, starHere);
            std::fill(starHere.begin(), starHere.end(), 0);
            if (y == y0)
                std::fill(starAbove.begin(), starAbove.end(), 0);
            std::vector<Candidate>& row = rows[static_cast<std::size_t>(y - bandStart)];
            std::size_t kept = 0;
            for (std::size_t i = 0; i < row.size(); ++i) {
                const Candidate c = row[i];
                // ln(signal + 1) >= 0 for every signal above 0.
                if (c.background >= kNoLevelLimit || !(c.signal > 0) ||
                    !(m_dStarThreshold <= 0 || std::log(c.signal + 1) >= m_dStarThreshold))
                    continue;
                const std::size_t x = static_cast<std::size_t>(c.x);
                if (starAbove[x - 1] || starAbove[x] || starAbove[x + 1] || starHere[x - 1])
                    continue;
                starHere[x] = 1;
                row[kept++] = c;
            }
            row.erase(row.begin() + static_cast<std::ptrdiff_t>(kept), row.end());
        }
    };
    // One tracker step per row of the scanned band, then its accepted rows
    // appended: all of them, or those of the rows before the one where the
    // user stopped (false then).
    const auto append = [&](int bandStart, int bandEnd, const std::vector<std::vector<Candidate>>& rows) {
        bool carryOn = true;
        int end = bandEnd;
        for (int y = bandStart; y < bandEnd; ++y) {
            if (!progress.Step(start + span * y / m_nRows)) {
                end = y;
                carryOn = false;
                break;
            }
        }
        std::size_t n = 0;
        for (int y = bandStart; y < end; ++y)
            n += rows[static_cast<std::size_t>(y - bandStart)].size();
        // The rows the whole frame is likely to give at this band's rate.
        const double scanned = static_cast<double>(bandEnd - y0);
        const double likely =
            static_cast<double>(static_cast<std::size_t>(std::max(m_nFoundStars, 0)) + n) * (y1 - y0) / scanned * 1.1;
        AppendFoundStars(m_FoundStars, m_nFoundStars, ListBlock(), rows, bandStart, end, n, size, rank,
                         static_cast<std::size_t>(likely), threads);
        return carryOn;
    };

    // The band whose candidates wait for their acceptance scan, if any.
    int scanStart = -1, scanEnd = -1;
    int fill = 0; // the set of candidate rows the next band goes into
    for (int bandStart = y0; bandStart < y1; bandStart += band, fill = 1 - fill) {
        const int bandEnd = std::min(y1, bandStart + band);
        std::vector<std::vector<Candidate>>& rows = candidates[fill];
        std::vector<std::vector<Candidate>>& waiting = candidates[1 - fill];
        const bool scan = scanStart >= 0;
        std::atomic<int> next{bandStart};
        if (threads == 1) {
            if (scan)
                accept(scanStart, scanEnd, waiting);
            BandCandidates(*this, next, bandEnd, bandStart, x0, x1, h, rank, rows);
        } else {
            // The pure computation of the band on the workers, each taking
            // rows until none is left, and the scan of the band before as
            // task 0; all are joined before the tracker is stepped again.
            const int workers = std::min(threads, bandEnd - bandStart);
            platform::WorkerPool::Shared().Run(workers + (scan ? 1 : 0), [&](int task) {
                if (scan && task == 0)
                    accept(scanStart, scanEnd, waiting);
                else
                    BandCandidates(*this, next, bandEnd, bandStart, x0, x1, h, rank, rows);
            });
        }
        if (scan && !append(scanStart, scanEnd, waiting))
            return 0;
        scanStart = bandStart;
        scanEnd = bandEnd;
    }
    if (scanStart >= 0) {
        accept(scanStart, scanEnd, candidates[1 - fill]);
        if (!append(scanStart, scanEnd, candidates[1 - fill]))
            return 0;
    }
    return 1;
}

void CImageFrame::GetFoundStarSignalRange(double& smallest, double& largest) const
{
    smallest = 1e39;
    largest = -1e39;
    const int rows = std::min<long long>(std::max(m_nFoundStars, 0), static_cast<long long>(m_FoundStars.Capacity()));
    for (int i = 0; i < rows; ++i) {
        const double p = m_FoundStars.peak[static_cast<std::size_t>(i)];
        if (p < smallest)
            smallest = p;
        if (p > largest)
            largest = p;
    }
}

namespace {

// Rows of the list that exist: the count, never past the columns.
int ListRows(const FoundStarColumns& l, int count)
{
    return static_cast<int>(std::clamp<long long>(count, 0, static_cast<long long>(l.Capacity())));
}

void SwapRows(FoundStarColumns& l, std::size_t a, std::size_t b)
{
    for (auto* c : {&l.x, &l.y, &l.size, &l.background, &l.centroidX, &l.centroidY, &l.flux, &l.value, &l.peak})
        c->Swap(a, b);
    l.selected.Swap(a, b);
    l.count.Swap(a, b);
}

// Orders the first rows of the list by peak, largest first, equal peaks in
// their former order (what the exchange sort of adjacent rows gives).
void SortRowsByPeak(FoundStarColumns& l, int rows)
{
    if (rows < 2)
        return;
    const std::size_t n = static_cast<std::size_t>(rows);
    std::vector<std::uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    // The peaks as stored: a narrower form orders them as their doubles do.
    l.peak.WithStored([&order](const auto& peak) {
        std::stable_sort(order.begin(), order.end(),
                         [&peak](std::uint32_t a, std::uint32_t b) { return peak[a] > peak[b]; });
    });
    for (auto* c : {&l.x, &l.y, &l.size, &l.background, &l.centroidX, &l.centroidY, &l.flux, &l.value, &l.peak})
        c->Permute(order.data(), n);
    l.selected.Permute(order.data(), n);
    l.count.Permute(order.data(), n);
}

} // namespace

void CImageFrame::FlagFoundStarsAboveThreshold(double t)
{
    FoundStarColumns& l = m_FoundStars;
    const int rows = ListRows(l, m_nFoundStars);
    const bool pixels = frame::HasPixels(*this);
    for (int i = 0; i < rows; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (!(l.peak[k] > t)) {
            l.selected[k] = 0;
            continue;
        }
        l.selected[k] = 1;
        int count = 0;
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                // Rows written by other searches may lie anywhere: pixels
                // outside the frame are not counted.
                const double fr = std::trunc(l.y[k] + dy);
                const double fc = std::trunc(l.x[k] + dx);
                if (!pixels || !(fr >= 0 && fr < m_nRows && fc >= 0 && fc < m_nCols))
                    continue;
                if (GetPixel(static_cast<int>(fr), static_cast<int>(fc)) - l.background[k] > t)
                    ++count;
            }
        l.count[k] = count;
    }
}

void CImageFrame::CompactFoundStars()
{
    FoundStarColumns& l = m_FoundStars;
    const int rows = ListRows(l, m_nFoundStars);
    std::size_t write = 0;
    for (int i = 0; i < rows; ++i) {
        const std::size_t k = static_cast<std::size_t>(i);
        if (!l.selected[k])
            continue;
        if (write != k)
            SwapRows(l, write, k);
        ++write;
    }
    m_nSelectedFoundStars = static_cast<std::int32_t>(write);
}

void CImageFrame::TruncateFoundStars()
{
    const int rows = ListRows(m_FoundStars, m_nFoundStars);
    for (int i = 0; i < rows; ++i)
        if (m_FoundStars.selected[static_cast<std::size_t>(i)] == 0) {
            m_nFoundStars = i;
            return;
        }
}

void CImageFrame::SortFoundStarsBySignal()
{
    SortRowsByPeak(m_FoundStars, ListRows(m_FoundStars, m_nSelectedFoundStars));
}

void CImageFrame::FlagWeakestFoundStars(int k)
{
    FoundStarColumns& l = m_FoundStars;
    const int rows = ListRows(l, m_nFoundStars);
    if (k >= rows)
        return;
    SortRowsByPeak(l, rows);
    const int weak = std::max(k, 0);
    for (int i = 0; i < rows; ++i) {
        const std::size_t r = static_cast<std::size_t>(i);
        l.peak[r] = 0;
        l.selected[r] = i >= rows - weak ? 1 : 0;
    }
}

bool CImageFrame::IsLocalMaximum(int row, int column, double& value) const
{
    if (!frame::HasPixels(*this) || row < 0 || row >= m_nRows || column < 0 || column >= m_nCols)
        return false;
    value = GetPixel(row, column);
    // A border pixel has neighbours outside the frame to compare with.
    if (row == 0 || row == m_nRows - 1 || column == 0 || column == m_nCols - 1)
        return false;
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if ((dx || dy) && GetPixel(row + dy, column + dx) >= value)
                return false;
    return true;
}

// ---- Region-growing search ------------------------------------------------

// The region being grown: a square grid of cells about the peak, the pixels
// joined and the brightest joined value.
struct StarRegion {
    int originRow = 0, originCol = 0; // frame position of cell (0, 0)
    int side = 0;
    std::vector<std::uint8_t> in;     // side × side cells
    std::vector<int> pixels;          // joined cells, row * side + column
    double brightest = -1e308;

    bool Holds(int row, int col) const
    {
        const int r = row - originRow, c = col - originCol;
        return r >= 0 && r < side && c >= 0 && c < side && in[static_cast<std::size_t>(r * side + c)];
    }
};

bool CImageFrame::AddRegionPixel(int row, int column, double minimum, const std::vector<std::uint8_t>& taken,
                                 StarRegion& region) const
{
    const int r = row - region.originRow, c = column - region.originCol;
    if (r < 0 || r >= region.side || c < 0 || c >= region.side)
        return false;
    if (row < 0 || row >= m_nRows || column < 0 || column >= m_nCols)
        return false;
    if (region.in[static_cast<std::size_t>(r * region.side + c)] ||
        taken[static_cast<std::size_t>(row) * static_cast<std::size_t>(m_nCols) + static_cast<std::size_t>(column)])
        return false;
    const double v = GetPixel(row, column);
    if (!(v >= minimum))
        return false;
    bool touches = false;
    for (int dy = -1; dy <= 1 && !touches; ++dy)
        for (int dx = -1; dx <= 1 && !touches; ++dx)
            touches = (dx || dy) && region.Holds(row + dy, column + dx);
    if (!touches)
        return false;
    region.in[static_cast<std::size_t>(r * region.side + c)] = 1;
    region.pixels.push_back(r * region.side + c);
    region.brightest = std::max(region.brightest, v);
    return true;
}

int CImageFrame::FindStarsByRegion(int size, int h, double level, double smallest, double largest, int margin)
{
    if (!frame::HasPixels(*this))
        return 1;
    const long long smallestRegion = std::isfinite(smallest) ? static_cast<long long>(std::clamp(smallest, -1e15, 1e15)) : 0;
    const long long largestRegion = std::isfinite(largest) ? static_cast<long long>(std::clamp(largest, -1e15, 1e15))
                                                            : (largest > 0 ? LLONG_MAX : 0);
    const std::size_t cols = static_cast<std::size_t>(m_nCols);
    std::vector<std::uint8_t> taken(static_cast<std::size_t>(m_nRows) * cols, 0);
    auto isTaken = [&](int r, int c) { return taken[static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c)] != 0; };

    const long long lowMargin = static_cast<long long>(margin) + 1;
    const int y0 = static_cast<int>(std::clamp<long long>(lowMargin, 1, m_nRows));
    const int y1 = static_cast<int>(std::clamp<long long>(m_nRows - lowMargin, 0, m_nRows - 1LL));
    const int x0 = static_cast<int>(std::clamp<long long>(lowMargin, 1, m_nCols));
    const int x1 = static_cast<int>(std::clamp<long long>(m_nCols - lowMargin, 0, m_nCols - 1LL));
    // Rings stop before margin - 1, so the grid of 2 × margin cells about
    // the peak holds every ring that can grow.
    const int side = static_cast<int>(std::clamp<long long>(2LL * margin, 1, 1 << 14));
    StarRegion region;
    region.side = side;
    region.in.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0);

    platform::CProgressTracker progress;
    for (int y = y0; y < y1; ++y) {
        if (!progress.Step(static_cast<double>(y) / m_nRows))
            return 0;
        for (int x = x0; x < x1; ++x) {
            const double p = GetPixel(y, x);
            bool peak = true;
            int equal = 0;
            for (int dy = -1; dy <= 1 && peak; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const double v = GetPixel(y + dy, x + dx);
                    if (v > p || isTaken(y + dy, x + dx)) {
                        peak = false;
                        break;
                    }
                    equal += v == p;
                }
            if (!peak || equal > 5)
                continue;
            const double boxLevel = HistogramBoxBackground(x, y, h, h);
            if (boxLevel >= kNoLevelLimit)
                continue;
            const double b = m_dBZero + m_dBScale * boxLevel;
            const double minimum = b + level;
            if (!(p >= minimum))
                continue;

            // Grow ring by ring about the peak.
            for (int cell : region.pixels)
                region.in[static_cast<std::size_t>(cell)] = 0;
            region.pixels.clear();
            region.originRow = y - side / 2;
            region.originCol = x - side / 2;
            region.brightest = p;
            region.in[static_cast<std::size_t>((side / 2) * side + side / 2)] = 1;
            region.pixels.push_back((side / 2) * side + side / 2);
            bool atMargin = false;
            for (int ring = 1;; ++ring) {
                if (ring >= margin - 1) {
                    atMargin = true;
                    break;
                }
                const std::size_t before = region.pixels.size();
                for (int c = x - ring; c <= x + ring; ++c)
                    AddRegionPixel(y - ring, c, minimum, taken, region);
                for (int c = x - ring; c <= x + ring; ++c)
                    AddRegionPixel(y + ring, c, minimum, taken, region);
                for (int r = y - ring + 1; r <= y + ring - 1; ++r)
                    AddRegionPixel(r, x + ring, minimum, taken, region);
                for (int r = y - ring + 1; r <= y + ring - 1; ++r)
                    AddRegionPixel(r, x - ring, minimum, taken, region);
                if (region.pixels.size() == before || static_cast<long long>(region.pixels.size()) >= largestRegion)
                    break;
            }
            const long long grown = static_cast<long long>(region.pixels.size());
            if (atMargin || grown < smallestRegion || grown >= largestRegion || region.brightest > p)
                continue;
            double cx = 0, cy = 0, sum = 0;
            CentroidInCircle(x, y, size, b, cx, cy, sum);
            AddFoundStar(x, y, size, b, cx, cy, sum, 1, p, static_cast<int>(grown), 0);
            for (int cell : region.pixels) {
                const int r = region.originRow + cell / side, c = region.originCol + cell % side;
                taken[static_cast<std::size_t>(r) * cols + static_cast<std::size_t>(c)] = 1;
            }
        }
    }
    return 1;
}

// Field identification as its steps: the catalogue extract at the frame
// epoch, its centre, the cut to the brightest, the projection, the table of
// catalogue star pairs, the voting of image pairs against catalogue pairs
// over 148 rotation classes, the choice of the class, the plate solution with
// rejection, the acceptance, and the trials of the scale search.
#include "catalog/FieldIdentifier.h"

#include "settings/Properties.h"
#include "astro/AstroConstants.h"
#include "astro/Dates.h"
#include "astro/LeastSquares.h"
#include "astro/Transforms.h"
#include "catalog/CatalogStarRecord.h"
#include "measure/PairVote.h"
#include "platform/FileError.h"
#include "platform/ProgressTracker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <type_traits>
#include <vector>

namespace catalog {

namespace {

using astro::Arcs206265;
constexpr double kDeg = astro::pi / 180.0;
namespace pairvote = measure::pairvote;
// Classes per image orientation; the mirror image follows.
constexpr int kMirror = pairvote::kClassesPerSide;
// The class reported when no class has any star.
constexpr int kEmptyWinner = 107;

// Adds one to the counts at p[0] and p[1] in one go. The first carries into
// the second only past 2^32 - 1, long after a 32-bit count has overflowed
// anyway: each visit of a catalogue pair adds at most one to a count.
inline void CountTwice(std::int32_t* p)
{
    std::uint64_t both;
    std::memcpy(&both, p, sizeof both);
    both += 0x0000000100000001ULL;
    std::memcpy(p, &both, sizeof both);
}

std::vector<double>* Columns(CatalogStarColumns& c, int k)
{
    std::vector<double>* all[10] = {&c.Ra,  &c.Dec,   &c.PmRa,   &c.PmDec,  &c.Mag1,
                                    &c.Mag2, &c.ErrRa, &c.ErrDec, &c.ErrPmRa, &c.ErrPmDec};
    return all[k];
}

// Reorders every column of the first order.size() entries by order.
void Permute(CatalogStarColumns& c, const std::vector<int>& order)
{
    std::vector<double> tmp(order.size());
    for (int k = 0; k < 10; ++k) {
        std::vector<double>& col = *Columns(c, k);
        for (std::size_t i = 0; i < order.size(); ++i)
            tmp[i] = col[static_cast<std::size_t>(order[i])];
        std::copy(tmp.begin(), tmp.end(), col.begin());
    }
}

// Orders a < b with NaN after every number; stable sorts keep equal ones.
bool LessNanLast(double a, double b)
{
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return a < b;
}

// Adds one to the counts of both classes of a vote: in one go when they lie
// side by side, as they do but at the wrap round the half turn.
inline void CountClasses(std::int32_t* p, pairvote::ClassPair c)
{
    if (c.second == c.first + 1) {
        CountTwice(p + c.first);
    } else {
        ++p[c.first];
        ++p[c.second];
    }
}

} // namespace

void CFieldIdentifier::SortCatalogByMagnitude(int count)
{
    count = std::clamp(count, 0, static_cast<int>(m_catalog.Mag1.size()));
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    const std::vector<double>& mag = m_catalog.Mag1;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return LessNanLast(mag[static_cast<std::size_t>(a)], mag[static_cast<std::size_t>(b)]);
    });
    Permute(m_catalog, order);
}

int CFieldIdentifier::SortWithProgress(int count, platform::CProgressTracker* tracker, double start,
                                       double share)
{
    count = std::clamp(count, 0, static_cast<int>(m_pPairDistance2.size()));
    std::vector<int> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    const std::vector<double>& d2 = m_pPairDistance2;
    // Squared lengths are numbers of no sign, whose bits order as they do:
    // a stable sort by bits, a byte at a time from the lowest, takes the
    // same order without comparisons. Bytes that all keys share are passed
    // over. Anything else takes the stable sort itself.
    const bool plain = std::all_of(d2.begin(), d2.begin() + count, [](double v) { return !std::signbit(v) && !std::isnan(v); });
    if (plain) {
        const std::size_t size = static_cast<std::size_t>(count);
        std::vector<std::uint64_t> bits(size), bitsNext(size);
        std::vector<int> orderNext(size);
        for (std::size_t i = 0; i < size; ++i)
            std::memcpy(&bits[i], &d2[i], sizeof(double));
        for (int shift = 0; shift < 64; shift += 8) {
            std::array<std::size_t, 257> start{};
            for (std::uint64_t b : bits)
                ++start[((b >> shift) & 0xFFu) + 1];
            if (size > 0 && start[((bits[0] >> shift) & 0xFFu) + 1] == size)
                continue;
            for (std::size_t k = 1; k < start.size(); ++k)
                start[k] += start[k - 1];
            for (std::size_t i = 0; i < size; ++i) {
                const std::size_t to = start[(bits[i] >> shift) & 0xFFu]++;
                bitsNext[to] = bits[i];
                orderNext[to] = order[i];
            }
            bits.swap(bitsNext);
            order.swap(orderNext);
        }
    } else {
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return LessNanLast(d2[static_cast<std::size_t>(a)], d2[static_cast<std::size_t>(b)]);
        });
    }
    auto apply = [&](auto& v) {
        using T = typename std::decay_t<decltype(v)>::value_type;
        std::vector<T> tmp(order.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            tmp[i] = v[static_cast<std::size_t>(order[i])];
        std::copy(tmp.begin(), tmp.end(), v.begin());
    };
    apply(m_pPairDistance2);
    apply(m_pPairFirst);
    apply(m_pPairSecond);
    apply(m_pPairAngle);
    if (tracker && tracker->Step(start + share) == 0)
        return platform::kStoppedByUser;
    return 0;
}

void CFieldIdentifier::CorrectRadialDistortion(double& x, double& y, double coefficient) const
{
    if (coefficient == 0)
        return;
    const double cx = m_pFrame->m_nCols / 2.0;
    const double cy = m_pFrame->m_nRows / 2.0;
    const double dx = x - cx, dy = y - cy;
    const double r2 = dx * dx + dy * dy;
    // r -> r + k r^3 / 1e9 along the radius is a factor 1 + k r^2 / 1e9.
    const double factor = 1.0 + coefficient * r2 / 1e9;
    x = cx + dx * factor;
    y = cy + dy * factor;
}

// What the steps of one identification hand each other: the call's scales
// and progress shares, the sizes of the pair table, the orientation window,
// and the working tables of the voting, made once and used by every run of
// the scale search.
struct CFieldIdentifier::IdentificationWork {
    // The walk of the vote around the start pair b of an image pair of
    // squared length D2: b, the pairs below it while their length is within
    // the window (pair 0 never), the pair above b (b again at the table's
    // end) and the pairs above that while within the window. They make one
    // run first..last of the sorted pairs, last visited twice when it is b
    // at the table's end. Each image pair is walked once a run, its votes
    // then cast from the run of pairs alone.
    struct PairWalk {
        double a1, a2;   // the image pair's direction, both orientations
        int first, last; // the catalogue pairs voted for
        bool again;      // last is voted for twice
        std::size_t at;  // where the classes of first..last start in walkClasses
    };

    double scaleX = 0, scaleY = 0; // ["/px]
    platform::CProgressTracker* tracker = nullptr;
    double sortShare = 0, pass1Share = 0, pass2Share = 0, total = 1, start = 0;

    int n = 0;              // image stars
    int m = 0;              // catalogue stars paired
    int pairs = 0;          // catalogue pairs, m (m - 1) / 2
    int buckets = 0;        // m^2 / 2 buckets of the length index
    double step = 0;        // bucket width [arcsec^2]
    bool bisect = false;    // no pair length is NaN: the walks' ends bisect
    int classes = 0;        // rotation classes
    double imagePairs = 0;  // n (n - 1) / 2

    bool useWindow = false; // the orientation window is on
    double window[2][2] = {{0, 0}, {-1, -1}}; // up to two ranges of pair angle difference [deg]

    // Where the catalogue pair of stars I and J stands among the sorted
    // pairs, by I m + J and J m + I alike, -1 for I = J: the second pass
    // looks up the pair each class chose instead of searching the walk for
    // it. There the choices of one image star over the classes lie
    // together, in chosen.
    std::vector<std::int32_t> pairAt, chosen;
    // One image star's first-pass counts, [catalogue star][class]; the
    // running maximum of each class while choosing.
    std::vector<std::int32_t> tally, most;
    std::vector<double> xs, ys;        // image stars of the run, radial term applied
    astro::CLeastSquares lsX, lsY;
    std::vector<std::uint8_t> flags;   // per image star: identified in the run
    // Image pairs (i < j) in order: i (2n - i - 1) / 2 + j - i - 1.
    std::vector<PairWalk> walks;
    // The rotation classes of each pair of each walk, as the walks lie,
    // taken round the half turn (0..71): the direct image's in the low
    // byte, the mirror image's in the high one, kOutsideWindow added when
    // the orientation window leaves the pair out. Worked out once a run,
    // they serve the walk at both its stars' turns and the second pass.
    std::unique_ptr<std::uint16_t[]> walkClasses;
    std::size_t walkClassesRoom = 0;
    std::vector<std::uint8_t> catalogInFit; // per catalogue star: used by the fit (VerifyTrial)
    double hypotheses = 0;                  // pair correspondences the runs so far examined
    double runHypotheses = 0;               // those of the run at hand

    static constexpr unsigned kOutsideWindow = 0x8000;

    const PairWalk& WalkOfPair(int i, int j) const
    {
        const std::size_t lo = static_cast<std::size_t>(std::min(i, j)), hi = static_cast<std::size_t>(std::max(i, j));
        return walks[lo * (2 * static_cast<std::size_t>(n) - lo - 1) / 2 + hi - lo - 1];
    }
    bool InWindow(double d) const
    {
        return (d >= window[0][0] && d <= window[0][1]) || (d >= window[1][0] && d <= window[1][1]);
    }
};

namespace {

// The walk of the vote for an image pair of squared length D2 [arcsec^2]
// among the sorted catalogue pairs (see IdentificationWork::PairWalk).
void FindWalk(const CFieldIdentifier::IdentificationWork& w, const std::vector<double>& pairDistance2,
              const std::vector<std::int32_t>& distanceIndex, double D2,
              CFieldIdentifier::IdentificationWork::PairWalk& pw)
{
    const int Q = w.pairs, buckets = w.buckets;
    const double step = w.step;
    double q = D2 / step;
    if (!(q < buckets - 1))
        q = buckets - 1;
    if (q < 0)
        q = 0;
    int b = distanceIndex[static_cast<std::size_t>(static_cast<int>(q))];
    b = std::clamp(b, 0, Q - 1);
    const int above = std::min(b + 1, Q - 1);
    pw.again = above == b;
    int p = b - 1;
    if (w.bisect && D2 > 0 && std::isfinite(D2)) {
        // The lengths rise and D2 is a positive number: the ratio rises
        // too, so each end of the window is found by widening steps from
        // b and a bisection of the last step, not pair by pair.
        const double* const d2 = pairDistance2.data();
        if (p > 0) {
            auto inside = [&](double v) { return v / D2 > 0.9801; };
            int from = b;
            for (long long reach = 8; (from = static_cast<int>(std::max<long long>(1, b - reach))) > 1 && inside(d2[from]); reach *= 4) {
            }
            p = static_cast<int>(std::partition_point(d2 + from, d2 + b, [&](double v) { return !inside(v); }) - d2) - 1;
        }
        pw.first = std::min(p + 1, b);
        p = above + 1;
        if (p < Q - 1) {
            auto inside = [&](double v) { return v / D2 < 1.0201; };
            int to = p;
            for (long long reach = 8; (to = static_cast<int>(std::min<long long>(Q - 1, p + reach))) < Q - 1 && inside(d2[to - 1]); reach *= 4) {
            }
            p = static_cast<int>(std::partition_point(d2 + p, d2 + to, inside) - d2);
        }
        pw.last = p - 1;
        return;
    }
    while (p > 0 && pairDistance2[static_cast<std::size_t>(p)] / D2 > 0.9801)
        --p;
    pw.first = std::min(p + 1, b);
    for (p = above + 1; p < Q - 1 && pairDistance2[static_cast<std::size_t>(p)] / D2 < 1.0201; ++p) {
    }
    pw.last = p - 1;
}

} // namespace

int CFieldIdentifier::ReadExtractAtFrameEpoch()
{
    const CProperties& settings = *m_pSettings;
    const CImageFrame& frame = *m_pFrame;

    // A missing file is an empty extract: nothing to match.
    std::vector<CatalogStarRecord> records;
    try {
        records = ReadCatalogExtract(CatalogExtractPath());
    } catch (const platform::FileError&) {
        records.clear();
    }
    const int N = static_cast<int>(records.size());
    if (N == 0)
        return 0;

    m_trial = TrialOutcome{};
    m_trial.catalogStars = N;

    // The stored start time plus the clock correction.
    double y2000 = -1e39;
    double mjd = -1;
    const bool timed = frame.m_nHour != 0 || frame.m_nMinute != 0 || frame.m_dSecond != 0;
    if (timed && frame.m_nDay != 0 && frame.m_nMonth != 0 && frame.m_nYear != 0) {
        const double hours = frame.m_nHour + frame.m_nMinute / 60.0 + frame.m_dSecond / 3600.0 +
                             settings.m_dTimeCorrection / 3600.0;
        const double jd = astro::JulianDate(frame.m_nDay, frame.m_nMonth, frame.m_nYear, hours);
        y2000 = (jd - 2451545.0) / 36525.0 * 100.0;
        mjd = astro::ModifiedJulianDate(frame.m_nDay, frame.m_nMonth, frame.m_nYear, hours);
    }
    m_trial.mjd = mjd;

    m_catalog.Clear();
    for (int k = 0; k < 10; ++k)
        Columns(m_catalog, k)->resize(static_cast<std::size_t>(N));
    for (int i = 0; i < N; ++i) {
        const CatalogStarRecord& r = records[static_cast<std::size_t>(i)];
        const std::size_t u = static_cast<std::size_t>(i);
        double ra = r.RaMinutes / 60.0, dec = r.DecArcmin / 60.0;
        if (y2000 > -1e38) {
            const double years = y2000 - (RecordEpoch(r) - 2000.0);
            ra += r.PmRa * years / 3600000.0;
            dec += r.PmDec * years / 3600000.0;
        }
        m_catalog.Ra[u] = ra;
        m_catalog.Dec[u] = dec;
        m_catalog.PmRa[u] = r.PmRa;
        m_catalog.PmDec[u] = r.PmDec;
        m_catalog.Mag1[u] = r.Mag1;
        m_catalog.Mag2[u] = r.Mag2;
        m_catalog.ErrRa[u] = r.ErrRa;
        m_catalog.ErrDec[u] = r.ErrDec;
        m_catalog.ErrPmRa[u] = r.ErrPmRa;
        m_catalog.ErrPmDec[u] = r.ErrPmDec;
    }
    return N;
}

void CFieldIdentifier::FindExtractCentre(int N)
{
    // The RAs are unwrapped about the first star so that a field across 0 h
    // gets its centre in the field, not 12 h away.
    const double ref = m_catalog.Ra[0];
    double raMax = -1e300, raMin = 1e300, decMax = -10000, decMin = 10000;
    for (int i = 0; i < N; ++i) {
        double ra = m_catalog.Ra[static_cast<std::size_t>(i)];
        if (ra - ref > 12)
            ra -= 24;
        else if (ra - ref < -12)
            ra += 24;
        raMax = std::max(raMax, ra);
        raMin = std::min(raMin, ra);
        decMax = std::max(decMax, m_catalog.Dec[static_cast<std::size_t>(i)]);
        decMin = std::min(decMin, m_catalog.Dec[static_cast<std::size_t>(i)]);
    }
    double ra0 = (raMax + raMin) / 2;
    if (ra0 < 0)
        ra0 += 24;
    else if (ra0 >= 24)
        ra0 -= 24;
    m_trial.centreRa = ra0;
    m_trial.centreDec = (decMax + decMin) / 2;
}

int CFieldIdentifier::CutToBrightest(int N)
{
    if (N < 1000)
        return N;
    double largest = m_catalog.Mag1[0], smallest = m_catalog.Mag1[0];
    for (double v : m_catalog.Mag1) {
        largest = std::max(largest, v);
        smallest = std::min(smallest, v);
    }
    double T = (largest + smallest) / 2;
    for (int pass = 0; pass < 1000; ++pass) {
        int count = 0;
        for (double v : m_catalog.Mag1)
            count += v < T;
        if (count > 100 && count < 400)
            break;
        if (count > 400)
            largest = T;
        else if (count < 100)
            smallest = T;
        T = (largest + smallest) / 2;
    }
    std::vector<int> order(static_cast<std::size_t>(N));
    std::iota(order.begin(), order.end(), 0);
    const auto mid = std::stable_partition(order.begin(), order.end(), [&](int i) {
        return m_catalog.Mag1[static_cast<std::size_t>(i)] < T;
    });
    Permute(m_catalog, order);
    return static_cast<int>(mid - order.begin());
}

void CFieldIdentifier::ProjectExtract(int N)
{
    m_pXi.assign(static_cast<std::size_t>(N), 0.0);
    m_pEta.assign(static_cast<std::size_t>(N), 0.0);
    const double A0 = m_trial.centreRa * 15.0 * kDeg, D0 = m_trial.centreDec * kDeg;
    for (int i = 0; i < N; ++i) {
        const std::size_t u = static_cast<std::size_t>(i);
        double xi = 0, eta = 0;
        // A star 90 degrees or more from the centre has no projection: it
        // stays not a number and pairs with nothing.
        astro::SkyToTangentPlane(A0, D0, m_catalog.Ra[u] * 15.0 * kDeg, m_catalog.Dec[u] * kDeg, xi, eta);
        m_pXi[u] = xi * Arcs206265;
        m_pEta[u] = eta * Arcs206265;
    }
}

int CFieldIdentifier::BuildPairTable(int N, IdentificationWork& w)
{
    const int m = std::min({m_nCatalogStars, N, m_nAllocatedCatalogStars});
    w.n = std::min(m_nImageStars, m_nAllocatedImageStars);
    w.m = m;
    m_nCatalogStars = m;
    w.buckets = m * m / 2;
    w.pairs = m * (m - 1) / 2;
    const int buckets = w.buckets, Q = w.pairs;
    m_pPairFirst.assign(static_cast<std::size_t>(buckets), 0);
    m_pPairSecond.assign(static_cast<std::size_t>(buckets), 0);
    m_pPairDistance2.assign(static_cast<std::size_t>(buckets), 0.0);
    m_pPairAngle.assign(static_cast<std::size_t>(buckets), 0.0);
    {
        int k = 0;
        for (int i = 0; i < m; ++i)
            for (int j = i + 1; j < m; ++j, ++k) {
                const std::size_t u = static_cast<std::size_t>(k);
                const double dXi = m_pXi[static_cast<std::size_t>(i)] - m_pXi[static_cast<std::size_t>(j)];
                const double dEta = m_pEta[static_cast<std::size_t>(i)] - m_pEta[static_cast<std::size_t>(j)];
                m_pPairFirst[u] = i;
                m_pPairSecond[u] = j;
                m_pPairDistance2[u] = dXi * dXi + dEta * dEta;
                m_pPairAngle[u] = pairvote::PairDirection(dXi, dEta);
            }
    }

    if (SortWithProgress(Q, w.tracker, w.start, w.sortShare / w.total) != 0)
        return platform::kStoppedByUser;
    if (Q < 1)
        return 0;

    w.step = m_pPairDistance2[static_cast<std::size_t>(Q - 1)] / buckets;
    m_pDistanceIndex.assign(static_cast<std::size_t>(buckets), 0);
    int p = 0;
    for (int k = 0; k < buckets; ++k) {
        while (p < Q - 1 && m_pPairDistance2[static_cast<std::size_t>(p)] < k * w.step)
            ++p;
        m_pDistanceIndex[static_cast<std::size_t>(k)] = p;
    }
    w.bisect = std::none_of(m_pPairDistance2.begin(), m_pPairDistance2.begin() + Q,
                            [](double v) { return std::isnan(v); });
    return 0;
}

void CFieldIdentifier::ClearCarriedVotes()
{
    // Only the rows (class, image star) that got votes since they were last
    // cleared can hold any: the rest of the table is left as it is, all zero.
    std::vector<std::uint8_t>& carried = m_votesCarried;
    const std::size_t rows = static_cast<std::size_t>(m_nClasses) * static_cast<std::size_t>(m_nAllocatedImageStars);
    const std::size_t rowLength = static_cast<std::size_t>(m_nAllocatedCatalogStars);
    if (carried.size() != rows) {
        std::fill(m_votes.begin(), m_votes.end(), 0);
        carried.assign(rows, 0);
    }
    for (std::size_t u = 0; u < rows; ++u)
        if (carried[u]) {
            carried[u] = 0;
            std::fill_n(m_votes.begin() + static_cast<std::ptrdiff_t>(u * rowLength), rowLength, 0);
        }
}

void CFieldIdentifier::SetOrientationWindow(IdentificationWork& w) const
{
    const CProperties& settings = *m_pSettings;
    w.useWindow = settings.m_bUseOrientation && !settings.m_bNewScale;
    if (!w.useWindow)
        return;
    double theta = 180.0 - settings.m_dTheta;
    if (theta > 180)
        theta -= 180;
    else if (theta < 0)
        theta += 180;
    const double tol = std::clamp(settings.m_dThetaTolerance, 0.1, 20.0);
    w.window[0][0] = theta - tol;
    w.window[0][1] = theta + tol;
    if (theta - tol < 0) {
        w.window[0][0] = 0;
        w.window[1][0] = theta - tol + 180;
        w.window[1][1] = 180;
    } else if (theta + tol > 180) {
        w.window[0][1] = 180;
        w.window[1][0] = 0;
        w.window[1][1] = theta + tol - 180;
    }
}

void CFieldIdentifier::PrepareVoting(IdentificationWork& w) const
{
    const int n = w.n, m = w.m;
    w.classes = m_nClasses;
    w.pairAt.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(m), -1);
    w.chosen.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(w.classes), 0);
    w.tally.assign(static_cast<std::size_t>(m) * static_cast<std::size_t>(w.classes), 0);
    w.most.assign(static_cast<std::size_t>(w.classes), 0);
    for (int k = 0; k < w.pairs; ++k) {
        const std::size_t I = static_cast<std::size_t>(m_pPairFirst[static_cast<std::size_t>(k)]);
        const std::size_t J = static_cast<std::size_t>(m_pPairSecond[static_cast<std::size_t>(k)]);
        w.pairAt[I * static_cast<std::size_t>(m) + J] = w.pairAt[J * static_cast<std::size_t>(m) + I] = k;
    }
    w.xs.assign(static_cast<std::size_t>(n), 0.0);
    w.ys.assign(static_cast<std::size_t>(n), 0.0);
    w.lsX.Allocate(std::max(n, 1), 3);
    w.lsY.Allocate(std::max(n, 1), 3);
    w.flags.assign(static_cast<std::size_t>(n), 0);
    w.imagePairs = n * (n - 1) / 2.0;
    w.walks.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(std::max(n - 1, 0)) / 2);
}

void CFieldIdentifier::WalkImagePairs(IdentificationWork& w, double f, int coefficient)
{
    using PairWalk = IdentificationWork::PairWalk;
    const int n = w.n;
    for (int i = 0; i < n; ++i) {
        w.xs[static_cast<std::size_t>(i)] = m_pImageX[static_cast<std::size_t>(i)];
        w.ys[static_cast<std::size_t>(i)] = m_pImageY[static_cast<std::size_t>(i)];
        CorrectRadialDistortion(w.xs[static_cast<std::size_t>(i)], w.ys[static_cast<std::size_t>(i)], coefficient);
    }
    const std::vector<double>& xs = w.xs;
    const std::vector<double>& ys = w.ys;
    const double scaleX = w.scaleX, scaleY = w.scaleY;
    std::size_t u = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j, ++u) {
            const double dx = scaleX * (xs[static_cast<std::size_t>(i)] - xs[static_cast<std::size_t>(j)]) * f;
            const double dy = f * scaleY * (ys[static_cast<std::size_t>(i)] - ys[static_cast<std::size_t>(j)]);
            PairWalk& pw = w.walks[u];
            pw.a1 = pairvote::PairDirection(dx, dy);
            pw.a2 = pairvote::PairDirection(-dx, dy);
            FindWalk(w, m_pPairDistance2, m_pDistanceIndex, dx * dx + dy * dy, pw);
        }
    ClassifyWalks(w);
}

void CFieldIdentifier::ClassifyWalks(IdentificationWork& w)
{
    using PairWalk = IdentificationWork::PairWalk;

    std::size_t visits = 0;
    for (PairWalk& pw : w.walks) {
        pw.at = visits;
        visits += static_cast<std::size_t>(pw.last - pw.first + 1);
    }
    w.runHypotheses = 2.0 * static_cast<double>(visits);
    w.hypotheses += w.runHypotheses;
    // Every entry is written before it is read: no clearing.
    if (visits > w.walkClassesRoom) {
        w.walkClasses.reset(new std::uint16_t[visits]);
        w.walkClassesRoom = visits;
    }
    std::uint16_t* out = w.walkClasses.get();
    const bool useWindow = w.useWindow;
    for (const PairWalk& pw : w.walks)
        for (int k = pw.first; k <= pw.last; ++k) {
            const double angle = m_pPairAngle[static_cast<std::size_t>(k)];
            const double d1 = pairvote::RotationDifference(pw.a1, angle);
            const double d2 = pairvote::RotationDifference(pw.a2, angle);
            const int c1 = pairvote::ClassOfDifference(d1) % pairvote::kClassesPerHalfTurn;
            const int c2 = pairvote::ClassOfDifference(d2) % pairvote::kClassesPerHalfTurn;
            const bool outside = useWindow && !w.InWindow(d1) && !w.InWindow(d2);
            *out++ = static_cast<std::uint16_t>(static_cast<unsigned>(c1) | static_cast<unsigned>(c2) << 8 |
                                                (outside ? IdentificationWork::kOutsideWindow : 0u));
        }
}

bool CFieldIdentifier::VoteAndChoose(IdentificationWork& w, double base)
{
    using PairWalk = IdentificationWork::PairWalk;
    const int n = w.n, m = w.m, classes = w.classes;
    platform::CProgressTracker* const tracker = w.tracker;
    const double share = w.pass1Share / w.total;
    std::vector<std::uint8_t>& carried = m_votesCarried;
    std::int32_t* const tally = w.tally.data();
    auto walk = [](const PairWalk& pw, auto&& visit) {
        for (int k = pw.first; k <= pw.last; ++k)
            visit(k);
        if (pw.again)
            visit(pw.last);
    };
    long long done = 0;
    const std::size_t C = static_cast<std::size_t>(classes);
    for (int r = 0; r < n; ++r) {
        for (int j = 0; j < n; ++j) {
            if (j == r)
                continue;
            // Progress counts each image pair once, at its first star's turn.
            if (j > r) {
                ++done;
                if (tracker->Step(base + share * done / w.imagePairs) == 0)
                    return false;
            }
            const PairWalk& pw = w.WalkOfPair(r, j);
            const std::uint16_t* const classesAt = &w.walkClasses[pw.at];
            walk(pw, [&](int k) {
                const unsigned v = classesAt[k - pw.first];
                if (v & IdentificationWork::kOutsideWindow)
                    return;
                const pairvote::ClassPair direct = pairvote::VoteClasses(static_cast<int>(v & 0xFFu), 0);
                const pairvote::ClassPair mirrored = pairvote::VoteClasses(static_cast<int>(v >> 8), kMirror);
                std::int32_t* const atI = &tally[static_cast<std::size_t>(m_pPairFirst[static_cast<std::size_t>(k)]) * C];
                std::int32_t* const atJ = &tally[static_cast<std::size_t>(m_pPairSecond[static_cast<std::size_t>(k)]) * C];
                for (const pairvote::ClassPair& c : {direct, mirrored}) {
                    CountClasses(atI, c);
                    CountClasses(atJ, c);
                }
            });
        }
        for (std::size_t c = 0; c < C; ++c) {
            std::uint8_t& rowCarried = carried[c * static_cast<std::size_t>(m_nAllocatedImageStars) + static_cast<std::size_t>(r)];
            if (rowCarried) {
                rowCarried = 0;
                std::int32_t* const row = &Vote(static_cast<int>(c), r, 0);
                for (std::size_t S = 0; S < static_cast<std::size_t>(m); ++S)
                    tally[S * C + c] += row[S];
                std::fill(row, row + m, 0);
            }
        }
        // The first star of the most votes in each class, star 0 when
        // none has any; the tally is cleared as it is read.
        std::fill(w.most.begin(), w.most.end(), 0);
        std::int32_t* const choice = &w.chosen[static_cast<std::size_t>(r) * C];
        std::fill(choice, choice + C, 0);
        std::int32_t* const top = w.most.data();
        for (int S = 0; S < m; ++S) {
            std::int32_t* const counts = &tally[static_cast<std::size_t>(S) * C];
            for (std::size_t c = 0; c < C; ++c) {
                const std::int32_t v = counts[c];
                const bool more = v > top[c];
                top[c] = more ? v : top[c];
                choice[c] = more ? S : choice[c];
                counts[c] = 0;
            }
        }
        for (int c = 0; c < classes; ++c)
            Best(c, r) = choice[c];
    }
    return true;
}

bool CFieldIdentifier::ConfirmChoices(IdentificationWork& w, double base)
{
    using PairWalk = IdentificationWork::PairWalk;
    const int n = w.n, classes = w.classes;
    platform::CProgressTracker* const tracker = w.tracker;
    const double share = w.pass2Share / w.total;
    std::vector<std::uint8_t>& carried = m_votesCarried;
    long long done = 0;
    for (int i = 0; i < n; ++i)
        for (int j = i + 1; j < n; ++j) {
            ++done;
            if (tracker->Step(base + share * done / w.imagePairs) == 0)
                return false;
            const PairWalk& pw = w.WalkOfPair(i, j);
            const std::int32_t* const chosenI = &w.chosen[static_cast<std::size_t>(i) * static_cast<std::size_t>(classes)];
            const std::int32_t* const chosenJ = &w.chosen[static_cast<std::size_t>(j) * static_cast<std::size_t>(classes)];
            const std::int32_t* const at = w.pairAt.data();
            const std::size_t stars = static_cast<std::size_t>(w.m);
            const int first = pw.first, last = pw.last;
            // Class c votes for the catalogue pair its choices make of i
            // and j, as often as the walk visits that pair, when the pair
            // falls into c for this image pair.
            for (int c = 0; c < classes; ++c) {
                const int k = at[static_cast<std::size_t>(chosenI[c]) * stars + static_cast<std::size_t>(chosenJ[c])];
                if (k < first || k > last)
                    continue;
                // A pair's first star precedes its second.
                const int I = m_pPairFirst[static_cast<std::size_t>(k)];
                const int J = m_pPairSecond[static_cast<std::size_t>(k)];
                const int times = 1 + (pw.again && k == pw.last);
                const unsigned v = w.walkClasses[pw.at + static_cast<std::size_t>(k - first)];
                const pairvote::ClassPair direct = pairvote::VoteClasses(static_cast<int>(v & 0xFFu), 0);
                const pairvote::ClassPair mirrored = pairvote::VoteClasses(static_cast<int>((v >> 8) & 0x7Fu), kMirror);
                if (c != direct.first && c != direct.second && c != mirrored.first && c != mirrored.second)
                    continue;
                carried[static_cast<std::size_t>(c) * static_cast<std::size_t>(m_nAllocatedImageStars) + static_cast<std::size_t>(i)] = 1;
                carried[static_cast<std::size_t>(c) * static_cast<std::size_t>(m_nAllocatedImageStars) + static_cast<std::size_t>(j)] = 1;
                Vote(c, i, I) += times;
                Vote(c, i, J) += times;
                Vote(c, j, I) += times;
                Vote(c, j, J) += times;
            }
        }
    return true;
}

int CFieldIdentifier::ChooseWinningClass(IdentificationWork& w, int& identified)
{
    const int n = w.n, m = w.m;
    const int winner = pairvote::WinningClass(n, kEmptyWinner, [&](int c, int i) {
        int& b = Best(c, i);
        if (m > 0 && Vote(c, i, b) >= pairvote::kMinimumSupport)
            return true;
        b = -1;
        return false;
    });
    identified = 0;
    for (int i = 0; i < n; ++i) {
        w.flags[static_cast<std::size_t>(i)] = Best(winner, i) != -1;
        identified += w.flags[static_cast<std::size_t>(i)];
    }
    return winner;
}

double CFieldIdentifier::FitWithRejection(IdentificationWork& w, int winner, int& identified, int& solved,
                                          double c[3], double d[3])
{
    const int n = w.n;
    std::vector<std::uint8_t>& flags = w.flags;
    double U = 0;
    for (;;) {
        solved = 0;
        for (int i = 0; i < n; ++i) {
            if (!flags[static_cast<std::size_t>(i)])
                continue;
            const std::size_t S = static_cast<std::size_t>(Best(winner, i));
            double* rx = w.lsX.m_ppRows[solved];
            double* ry = w.lsY.m_ppRows[solved];
            rx[0] = ry[0] = m_pXi[S];
            rx[1] = ry[1] = m_pEta[S];
            rx[2] = ry[2] = 1.0;
            rx[3] = w.xs[static_cast<std::size_t>(i)];
            ry[3] = w.ys[static_cast<std::size_t>(i)];
            ++solved;
        }
        const double* sx = w.lsX.Solve(solved, 3);
        const double* sy = w.lsY.Solve(solved, 3);
        c[1] = sx[0], c[2] = sx[1], c[0] = sx[2];
        d[1] = sy[0], d[2] = sy[1], d[0] = sy[2];
        U = 0;
        int worst = -1;
        for (int i = 0; i < n; ++i) {
            if (!flags[static_cast<std::size_t>(i)])
                continue;
            const std::size_t S = static_cast<std::size_t>(Best(winner, i));
            const double rx = std::fabs(c[1] * m_pXi[S] + c[2] * m_pEta[S] + c[0] - w.xs[static_cast<std::size_t>(i)]);
            const double ry = std::fabs(d[1] * m_pXi[S] + d[2] * m_pEta[S] + d[0] - w.ys[static_cast<std::size_t>(i)]);
            if (rx > U || (worst < 0 && std::isnan(rx))) {
                U = rx;
                worst = i;
            }
            if (ry > U || (worst < 0 && std::isnan(ry))) {
                U = ry;
                worst = i;
            }
        }
        // A solution that is not a number is as bad as can be.
        if (std::isnan(U))
            U = m_dMaxResidual + 1;
        if (U > m_dMaxResidual && worst >= 0) {
            flags[static_cast<std::size_t>(worst)] = 0;
            --identified;
        }
        if (!(U > m_dMaxResidual) || solved <= 3)
            break;
    }
    return U;
}

void CFieldIdentifier::SolveForward(IdentificationWork& w, int winner)
{
    int fwd = 0;
    for (int i = 0; i < w.n; ++i) {
        if (!w.flags[static_cast<std::size_t>(i)])
            continue;
        const std::size_t S = static_cast<std::size_t>(Best(winner, i));
        double* rx = w.lsX.m_ppRows[fwd];
        double* ry = w.lsY.m_ppRows[fwd];
        rx[0] = ry[0] = m_pImageX[static_cast<std::size_t>(i)];
        rx[1] = ry[1] = m_pImageY[static_cast<std::size_t>(i)];
        rx[2] = ry[2] = 1.0;
        rx[3] = m_pXi[S];
        ry[3] = m_pEta[S];
        ++fwd;
    }
    const double* sa = w.lsX.Solve(fwd, 3);
    const double* sb = w.lsY.Solve(fwd, 3);
    TrialOutcome& o = m_trial;
    o.a[1] = sa[0], o.a[2] = sa[1], o.a[0] = sa[2];
    o.b[1] = sb[0], o.b[2] = sb[1], o.b[0] = sb[2];
    o.mx = std::sqrt(o.a[1] * o.a[1] + o.b[1] * o.b[1]);
    o.my = std::sqrt(o.a[2] * o.a[2] + o.b[2] * o.b[2]);
    o.gamma = std::atan(-(o.a[1] * o.a[2] + o.b[1] * o.b[2]) / (o.a[1] * o.b[2] - o.b[1] * o.a[2])) / kDeg;
}

bool CFieldIdentifier::IsPlausiblePlate(int solved) const
{
    const TrialOutcome& o = m_trial;
    const double ratio = std::fabs(o.mx / o.my - 1);
    return !(solved < m_nMinStars || ratio > 1.1 || !(ratio <= 1e39) || std::fabs(o.gamma) > 5);
}

double CFieldIdentifier::ChanceOfMatches(int predicted, int matched, double p)
{
    // The upper tail summed term by term from its first term (never as
    // 1 - the rest), so that chances far below 10^-6 keep their digits.
    if (matched <= 0)
        return 1.0;
    if (matched > predicted || !(p > 0))
        return matched > predicted ? 0.0 : (p > 0 ? 1.0 : 0.0);
    if (p >= 1)
        return 1.0;
    double term = std::exp(std::lgamma(predicted + 1.0) - std::lgamma(matched + 1.0) -
                           std::lgamma(predicted - matched + 1.0) + matched * std::log(p) +
                           (predicted - matched) * std::log1p(-p));
    double sum = 0;
    for (int j = matched; j <= predicted && term > 0; ++j) {
        sum += term;
        term *= (predicted - j) / (j + 1.0) * p / (1 - p);
    }
    return std::min(sum, 1.0);
}

bool CFieldIdentifier::VerifyTrial(IdentificationWork& w, int winner)
{
    TrialOutcome& o = m_trial;
    const CImageFrame& frame = *m_pFrame;
    const int n = w.n, m = w.m;
    const double cols = frame.m_nCols, rows = frame.m_nRows;
    const double r = m_dMaxResidual;
    // The cut: the faintest catalogue star of the fit. The image stars are
    // the frame's brightest, so the catalogue stars as bright as those the
    // fit found are the ones a right field shows among them.
    double cut = -std::numeric_limits<double>::infinity();
    for (int i = 0; i < n; ++i)
        if (w.flags[static_cast<std::size_t>(i)]) {
            const int S = Best(winner, i);
            if (S >= 0 && S < m)
                cut = std::max(cut, m_catalog.Mag1[static_cast<std::size_t>(S)]);
        }
    // Pixels of standard coordinates through the forward solution, inverted.
    const double det = o.a[1] * o.b[2] - o.a[2] * o.b[1];
    int predicted = 0, matched = 0;
    if (std::isfinite(det) && det != 0) {
        for (int S = 0; S < m; ++S) {
            const std::size_t s = static_cast<std::size_t>(S);
            if (!(m_catalog.Mag1[s] <= cut))
                continue;
            const double dxi = m_pXi[s] - o.a[0], deta = m_pEta[s] - o.b[0];
            const double x = (o.b[2] * dxi - o.a[2] * deta) / det;
            const double y = (o.a[1] * deta - o.b[1] * dxi) / det;
            if (!(x >= 0 && x < cols && y >= 0 && y < rows))
                continue;
            ++predicted;
            for (int i = 0; i < n; ++i) {
                const double dx = m_pImageX[static_cast<std::size_t>(i)] - x;
                const double dy = m_pImageY[static_cast<std::size_t>(i)] - y;
                if (dx * dx + dy * dy <= r * r) {
                    ++matched;
                    break;
                }
            }
        }
    }
    const double area = cols * rows;
    const double p = area > 0 ? 1 - std::exp(-n * astro::pi * r * r / area) : 1.0;
    const double single = ChanceOfMatches(predicted - kFreeMatches, matched - kFreeMatches, p);
    const double chance = single * w.hypotheses;
    o.verifyPredicted = predicted;
    o.verifyMatched = matched;
    o.verifyChance = chance;
    if (m_pCheckedTrials) {
        CheckedTrial t;
        t.runs = o.runs;
        t.predicted = predicted;
        t.matched = matched;
        t.imageStars = n;
        t.p = p;
        t.chance = single;
        t.runHypotheses = w.runHypotheses;
        t.hypotheses = w.hypotheses;
        std::copy(o.a, o.a + 3, t.a);
        std::copy(o.b, o.b + 3, t.b);
        t.mx = o.mx;
        t.my = o.my;
        t.centreRa = o.centreRa;
        t.centreDec = o.centreDec;
        m_pCheckedTrials->push_back(t);
    }
    return chance * m_dMinimumOdds <= 1.0;
}

bool CFieldIdentifier::RunTrial(IdentificationWork& w, double f, int coefficient, int runIndex)
{
    const double base1 = w.start + w.sortShare / w.total + runIndex * (w.pass1Share + w.pass2Share) / w.total;
    const double base2 = base1 + w.pass1Share / w.total;
    WalkImagePairs(w, f, coefficient);
    if (!VoteAndChoose(w, base1) || !ConfirmChoices(w, base2))
        return false;
    int identified = 0;
    const int winner = ChooseWinningClass(w, identified);
    int solved = 0;
    double c[3] = {0, 0, 0}, d[3] = {0, 0, 0};
    double U = FitWithRejection(w, winner, identified, solved, c, d);
    SolveForward(w, winner);
    if (!IsPlausiblePlate(solved))
        U = m_dMaxResidual + 1;
    if (U < m_dMaxResidual && !VerifyTrial(w, winner))
        U = m_dMaxResidual + 1;

    TrialOutcome& o = m_trial;
    o.winner = winner;
    o.identifiedCount = identified;
    o.flags = w.flags;
    o.residual = U;
    std::copy(c, c + 3, o.c);
    std::copy(d, d + 3, o.d);
    o.scaleFactor = f;
    o.radialCoefficient = coefficient;
    o.identified = U < m_dMaxResidual;
    return true;
}

int CFieldIdentifier::SearchScale(IdentificationWork& w)
{
    const int trials = m_pSettings->m_bNewScale ? 100 : 1;
    int runIndex = 0;
    for (int t = 0; t < trials; ++t) {
        for (int run = 0; run < 2; ++run) {
            const double f = run == 0 ? 1 - 0.01 * t : 1 + 0.01 * t;
            const int coefficient = run == 0 ? t : -t;
            m_trial.trial = t;
            if (!RunTrial(w, f, coefficient, runIndex))
                return platform::kStoppedByUser;
            ++runIndex;
            m_trial.runs = runIndex;
            if (!(m_trial.residual > m_dMaxResidual))
                return 0;
        }
    }
    return 0;
}

void CFieldIdentifier::FreePairTable(bool projections)
{
    for (auto* v : {&m_pPairFirst, &m_pPairSecond, &m_pDistanceIndex})
        std::vector<std::int32_t>().swap(*v);
    for (auto* v : {&m_pPairDistance2, &m_pPairAngle})
        std::vector<double>().swap(*v);
    if (projections)
        for (auto* v : {&m_pXi, &m_pEta})
            std::vector<double>().swap(*v);
}

int CFieldIdentifier::IdentifyField(double scaleX, double scaleY, int markRadius, bool quiet,
                                    platform::CProgressTracker* tracker, double sortShare,
                                    double pass1Share, double pass2Share, double total, double start)
{
    m_dAssumedScaleX = scaleX;
    m_dAssumedScaleY = scaleY;
    const int N = ReadExtractAtFrameEpoch();
    if (N == 0)
        return 0;
    FindExtractCentre(N);
    SortCatalogByMagnitude(CutToBrightest(N));
    ProjectExtract(N);

    IdentificationWork w;
    w.scaleX = scaleX;
    w.scaleY = scaleY;
    w.tracker = tracker;
    w.sortShare = sortShare;
    w.pass1Share = pass1Share;
    w.pass2Share = pass2Share;
    w.total = total;
    w.start = start;
    auto abortCall = [&] {
        FreePairTable(true);
        m_catalog.Clear();
        return platform::kStoppedByUser;
    };
    if (BuildPairTable(N, w) != 0)
        return abortCall();
    // An extract of one star leaves no pair to vote for: not identified.
    if (w.pairs < 1) {
        FreePairTable(true);
        return CompleteIdentification(markRadius, quiet, tracker);
    }

    // The second pass of a run leaves its votes for the first pass of the
    // next run: the table is cleared once, here.
    ClearCarriedVotes();
    SetOrientationWindow(w);
    PrepareVoting(w);
    if (SearchScale(w) != 0)
        return abortCall();

    // The pairs are done with; the projections stay for the results step.
    FreePairTable(false);
    return CompleteIdentification(markRadius, quiet, tracker);
}

} // namespace catalog
